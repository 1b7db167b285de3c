#!/usr/bin/env python3
"""tvdev in its own window, under a private Xvfb display, driven with xdotool
and read back with xclip, xwd and the bytes it saves.

usage: tvdev_window_test.py TVDEV CASE
  (CASE: type_save colours bookmark stream_copy line_copy column_copy paste
         double_click drag_drop reload edit_status)
Exit 77 when Xvfb, xdotool, xclip or xwd is missing."""
import os, shutil, subprocess, sys, tempfile, time, traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402  (the shared Xvfb, xdotool and xwd helpers)

KEYWORD, KEYWORD_BACK = (0, 0, 255), (255, 251, 240)
COMMENT, COMMENT_BACK = (0, 0, 128), (255, 254, 240)
BOOKMARK = (0x00, 0x60, 0xC0)   # the bookmark icon's colour
GUTTER = 20                     # the gutter's width in pixels

CALIBRATION = "MMMMMMMMMM\nMMMMMMMMMM\nMMMMMMMMMM\n"


def xdo(env, *args):
    """xdotool; a focus on a window found a moment before it is mapped (X's
    BadMatch) is tried again for a few seconds."""
    if args and args[0] == "windowfocus":
        deadline = time.time() + 10
        while subprocess.run(["xdotool"] + [str(a) for a in args], env=env, capture_output=True).returncode != 0:
            if time.time() > deadline:
                break
            time.sleep(0.2)
        else:
            return
    wt.xdo(env, *args)


def wait_for(what, test, timeout=30, step=0.1):
    end = time.time() + timeout
    while True:
        value = test()
        if value:
            return value
        if time.time() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def saved(path, before):
    """The file's bytes once Ctrl+S has replaced them (its inode or bytes change)."""
    def changed():
        try:
            st = os.stat(path)
        except FileNotFoundError:
            return None
        if (st.st_ino, st.st_mtime_ns) != before:
            return read_bytes(path)
        return None
    return wait_for("the save of " + path, changed)


def stamp(path):
    st = os.stat(path)
    return (st.st_ino, st.st_mtime_ns)


def save(env, path):
    before = stamp(path)
    xdo(env, "key", "ctrl+s")
    return saved(path, before)


class Grid:
    """Where the text cells of the view lie in the window: measured from the
    three rows of ten "M" the calibration file starts with."""

    def __init__(self, env, window):
        def measure():
            w, h, rows = wt.grab(env, window)
            # The view's rows: where the gutter's face shows at its left edge.
            view = [y for y in range(h) if rows[y][2] == (0xE0, 0xE0, 0xE0)]
            if not view:
                return None
            ink = [(x, y) for y in range(view[0], view[-1] + 1) for x in range(GUTTER, min(w, 400))
                   if sum(rows[y][x]) < 200]
            if not ink:
                return None
            return ink
        # The same ink twice, 0.3 s apart: the frame may still be laying out
        # its tabs when the text is first painted.
        last = [None]
        def settled():
            ink = measure()
            if ink and ink == last[0]:
                return ink
            last[0] = ink
            time.sleep(0.3)
            return None
        ink = wait_for("the text to be painted", settled)
        ys = sorted(set(p[1] for p in ink))
        bands = [[ys[0]]]
        for y in ys[1:]:
            if y == bands[-1][-1] + 1:
                bands[-1].append(y)
            else:
                bands.append([y])
        assert len(bands) >= 3, "expected three rows of ink, got %d" % len(bands)
        # Rows 1 and 2 only: the caret stands on row 0, blinking.
        self.x0 = GUTTER
        second = set(bands[1])
        xs = [x for x, y in ink if y in second]
        self.cell = (max(xs) - GUTTER + 1) / 10.0
        self.pitch = bands[2][0] - bands[1][0]
        # The middle of a line: the middle of its capital letters' ink.
        self.mid0 = (bands[1][0] + bands[1][-1]) / 2.0 - self.pitch

    def point(self, line, col):
        """The window point over the left part of cell (line, col)."""
        return int(self.x0 + col * self.cell + self.cell * 0.3), int(self.mid0 + line * self.pitch)


def tab_strip(r):
    """The pixels of the 28 rows above the document view (its rows are
    where the gutter's face shows at the left edge): the document tabs."""
    w, h, rows = r.shot()
    view = [y for y in range(h) if rows[y][2] == (0xE0, 0xE0, 0xE0)]
    top = view[0] if view else h
    return rows[max(0, top - 28):top]


def steady_tab_strip(r):
    """The tabs once they are painted: the same pixels twice, 0.3 s apart."""
    last = [None]
    def steady():
        strip = tab_strip(r)
        if strip == last[0]:
            return strip
        last[0] = strip
        time.sleep(0.3)
        return None
    return wait_for("the tabs to be painted", steady)


def seed_profile(env, text="[settings]\nstartup help=no\n"):
    """The seed profile of the test's settings folder (copied into the
    user's profile on the first start): the start-up dialog stays away unless
    a test asks for it."""
    folder = os.path.join(env["XDG_CONFIG_HOME"], "tarvex")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    seed = os.path.join(folder, "tvdev_profile.ini")
    if not os.path.exists(seed):
        with open(seed, "w") as f:
            f.write(text)


class Run:
    def __init__(self, tvdev, work, env, display, text, args=None, name="prog.tvsrc"):
        seed_profile(env)
        self.path = os.path.join(work, name)
        if text is not None:
            with open(self.path, "wb") as f:
                f.write(text.encode() if isinstance(text, str) else text)
        self.env, self.display, self.work = env, display, work
        self.proc = subprocess.Popen([tvdev] + (args if args is not None else [self.path]), cwd=work, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.window = wt.find_window(env, self.proc)
        # The first paint, then focus to the window.
        wait_for("the window to be mapped",
                 lambda: subprocess.run(["xwininfo", "-id", self.window], env=env, capture_output=True,
                                        text=True).stdout.find("IsViewable") >= 0)
        xdo(env, "windowfocus", "--sync", self.window)

    def click(self, grid, line, col, *mods):
        x, y = grid.point(line, col)
        xdo(self.env, "mousemove", "--window", self.window, x, y)
        for m in mods:
            xdo(self.env, "keydown", m)
        xdo(self.env, "click", 1)
        for m in mods:
            xdo(self.env, "keyup", m)

    def drag(self, grid, a, b, mod=None, gutter=False):
        x0, y0 = grid.point(*a)
        x1, y1 = grid.point(*b)
        if gutter:
            x0 = x1 = GUTTER // 2
        xdo(self.env, "mousemove", "--window", self.window, x0, y0)
        if mod:
            xdo(self.env, "keydown", mod)
        xdo(self.env, "mousedown", 1)
        steps = 6
        for i in range(1, steps + 1):
            xdo(self.env, "mousemove", "--window", self.window, x0 + (x1 - x0) * i // steps,
                y0 + (y1 - y0) * i // steps)
            time.sleep(0.05)
        # The last move is handled before the button goes up (a busy
        # machine once let the release overtake it).
        time.sleep(0.3)
        xdo(self.env, "mouseup", 1)
        if mod:
            xdo(self.env, "keyup", mod)

    def copy(self):
        wt.mark_clipboard(self.env)
        xdo(self.env, "key", "ctrl+c")
        text = wt.copied(self.env)
        assert text, "nothing was copied"
        return text

    def targets(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"], env=self.env,
                              capture_output=True, text=True, timeout=20).stdout.split()

    def clip(self, target):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], env=self.env,
                              capture_output=True, text=True, timeout=20).stdout

    def shot(self):
        return wt.grab(self.env, self.window)


def pixels_in_row(rows, y0, y1, x0, x1):
    return [(x, y, rows[y][x]) for y in range(y0, y1) for x in range(x0, x1)]


# ---- the cases ---------------------------------------------------------------


def case_type_save(r, grid):
    """Typed lines are saved with the file's own line ends; undo and redo."""
    original = read_bytes(r.path)
    xdo(r.env, "key", "ctrl+End")
    xdo(r.env, "type", "--delay", "30", "abc")
    xdo(r.env, "key", "Return")
    xdo(r.env, "type", "--delay", "30", "def")
    full = original + b"abc\ndef"
    got = save(r.env, r.path)
    assert got == full, "saved %r, wanted %r" % (got, full)
    xdo(r.env, "key", "ctrl+z")
    undone = save(r.env, r.path)
    assert undone != full and full.startswith(undone) and undone.startswith(original), "after undo: %r" % undone
    xdo(r.env, "key", "ctrl+y")
    redone = save(r.env, r.path)
    assert redone == full, "after redo: %r" % redone


def case_colours(r, grid):
    """A keyword and a comment in their configured colours."""
    w, h, rows = r.shot()
    top = int(grid.mid0 + 3 * grid.pitch - grid.pitch / 2)
    row = pixels_in_row(rows, top, int(top + grid.pitch), GUTTER, w)
    def span(colour):
        xs = [x for x, y, px in row if px == colour]
        return (min(xs), max(xs)) if xs else None
    k, kb, c, cb = span(KEYWORD), span(KEYWORD_BACK), span(COMMENT), span(COMMENT_BACK)
    assert k and kb, "no keyword ink %s or background %s on the line" % (KEYWORD, KEYWORD_BACK)
    assert c and cb, "no comment ink %s or background %s on the line" % (COMMENT, COMMENT_BACK)
    # "print" in columns 0-4, the comment from column 8 on.
    assert k[1] < GUTTER + 5 * grid.cell + 1, "keyword ink beyond its five cells: %s" % (k,)
    assert c[0] >= GUTTER + 8 * grid.cell - 1, "comment ink before its column: %s" % (c,)


def case_bookmark(r, grid):
    """Ctrl+F2 puts the bookmark icon in the gutter of the caret's line."""
    def icon_rows():
        w, h, rows = r.shot()
        return sorted(set(y for x, y, px in pixels_in_row(rows, 0, h, 0, GUTTER) if px == BOOKMARK))
    assert not icon_rows(), "a bookmark icon before Ctrl+F2"
    r.click(grid, 1, 3)
    xdo(r.env, "key", "ctrl+F2")
    ys = wait_for("the bookmark icon", icon_rows)
    line = round((sum(ys) / len(ys) - grid.mid0) / grid.pitch)
    assert line == 1, "the icon is on line %d" % line
    xdo(r.env, "key", "ctrl+F2")
    wait_for("the icon to go", lambda: not icon_rows())


def case_stream_copy(r, grid):
    """A drag inside a line copies its characters; a drag down over lines of
    a source takes them whole."""
    for a, b, want in (((3, 0), (3, 5), "print"),
                       ((0, 2), (1, 4), "MMMMMMMMMM\nMMMMMMMMMM")):
        r.drag(grid, a, b)
        text = r.copy()
        assert text == want, "drag %s-%s copied %r, wanted %r" % (a, b, text, want)
        assert "MSDEVColumnSelect" not in r.targets(), "a stream offered as a column block"


def case_line_copy(r, grid):
    r.drag(grid, (0, 0), (1, 0), gutter=True)
    text = r.copy()
    assert text == "MMMMMMMMMM\nMMMMMMMMMM\n", "copied %r" % text


def case_column_copy(r, grid):
    """Alt+drag selects a column block; it goes out as text and under the
    column-block target; pasting it inserts it as a block."""
    r.drag(grid, (0, 2), (2, 5), mod="alt")
    text = r.copy()
    assert text == "MMM\nMMM\nMMM\n", "copied %r" % text
    assert "MSDEVColumnSelect" in r.targets(), "targets: %s" % r.targets()
    assert r.clip("MSDEVColumnSelect") == text, "column target %r" % r.clip("MSDEVColumnSelect")
    # The block pasted at line 3 column 0 (after the calibration lines).
    r.click(grid, 3, 0)
    xdo(r.env, "key", "ctrl+v")
    got = save(r.env, r.path).decode()
    lines = got.split("\n")
    assert lines[3] == "MMMprint x ! note" and lines[4].startswith("MMM") and lines[5].startswith("MMM"), \
        "after the block paste: %r" % got


def case_paste(r, grid):
    """Text from another program (xclip) is pasted at the caret."""
    feeder = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-quiet"], env=r.env,
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    feeder.stdin.write("héllo ".encode())
    feeder.stdin.close()
    try:
        wait_for("xclip to offer the text", lambda: wt.clipboard(r.env) == "héllo ")
        r.click(grid, 1, 0)
        xdo(r.env, "key", "ctrl+v")
        got = save(r.env, r.path).decode()
        assert got.split("\n")[1] == "héllo MMMMMMMMMM", "after paste: %r" % got
    finally:
        feeder.kill()
        feeder.wait()


def case_double_click(r, grid):
    """A double click selects the word under the mouse."""
    x, y = grid.point(3, 1)
    xdo(r.env, "mousemove", "--window", r.window, x, y)
    xdo(r.env, "click", "--repeat", "2", "--delay", "80", 1)
    text = r.copy()
    assert text == "print", "double click selected %r" % text


def case_drag_drop(r, grid):
    """A selection dragged inside the window moves there (Copy would clear
    the selection, so the moved text itself shows what was selected). A
    busy machine may let the drop overtake the drag's start, which leaves
    the text as it was: then selected and dragged again."""
    for attempt in range(3):
        r.drag(grid, (3, 0), (3, 5))   # "print"
        time.sleep(0.5)
        r.drag(grid, (3, 2), (4, 0))   # into the start of line 4
        try:
            got = wait_for("the moved text",
                           lambda: (lambda b: b if b.split(b"\n")[4].startswith(b"print") else None)(
                               save(r.env, r.path)), timeout=10)
            break
        except AssertionError:
            lines = save(r.env, r.path).decode().split("\n")
            assert lines[3:5] == ["print x ! note", "end"], "after a drag that moved nothing: %r" % lines
            if attempt == 2:
                raise
            time.sleep(1.0)   # the next press no double click
    lines = got.decode().split("\n")
    assert lines[3] == " x ! note" and lines[4] == "printend", "after the drag: %r" % lines


def case_reload(r, grid):
    """A file changed by another program is offered for reloading when the
    window is activated; Yes reads it again."""
    with open(r.path, "w") as f:
        f.write("changed outside\n")
    later = time.time() + 5
    os.utime(r.path, (later, later))
    # Another window takes the focus, then tvdev gets it back: activation.
    other = subprocess.Popen(["xterm", "-geometry", "20x5+600+600"], env=r.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        ids = wait_for("the other window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(other.pid)], env=r.env, capture_output=True,
            text=True).stdout.split())
        xdo(r.env, "windowfocus", "--sync", ids[0])
        time.sleep(0.3)
        xdo(r.env, "windowfocus", "--sync", r.window)
        dialog = wait_for("the later-version question", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "Check for Later Versions"], env=r.env,
            capture_output=True, text=True).stdout.split())
        xdo(r.env, "windowfocus", "--sync", dialog[0])
        xdo(r.env, "key", "Return")
        wait_for("the question to close", lambda: not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "Check for Later Versions"], env=r.env,
            capture_output=True, text=True).stdout.split())
    finally:
        other.kill()
        other.wait()
    xdo(r.env, "windowfocus", "--sync", r.window)
    xdo(r.env, "key", "ctrl+Home")
    xdo(r.env, "type", "Q")
    got = save(r.env, r.path)
    assert got == b"Qchanged outside\n", "after the reload: %r" % got


def case_edit_status(r, grid):
    """Edit mode: a saved line, then the close box: the answer file's four
    lines end "$status = CANCEL"."""
    xdo(r.env, "key", "ctrl+End")
    xdo(r.env, "type", "--delay", "30", "print 1")
    got = save(r.env, r.path)
    assert got.endswith(b"print 1"), "saved %r" % got
    wt.close_window(r.display, r.window)
    assert wt.wait_end(r.proc, 60) == 0, "tvdev ended with %d" % r.proc.returncode
    answer = read_bytes(os.path.join(r.work, "answer.txt")).decode()
    lines = answer.split("\r\n")
    assert len(lines) == 5 and lines[4] == "", "answer %r" % answer
    assert lines[0].startswith("!file status as of ") and lines[1] == "!", "answer %r" % answer
    assert lines[2] == "$file =  " + r.path and lines[3] == "$status = CANCEL", "answer %r" % answer
    assert (os.stat(os.path.join(r.work, "answer.txt")).st_mode & 0o777) == 0o600


CASES = {
    "type_save": case_type_save, "colours": case_colours, "bookmark": case_bookmark,
    "stream_copy": case_stream_copy, "line_copy": case_line_copy, "column_copy": case_column_copy,
    "paste": case_paste, "double_click": case_double_click, "drag_drop": case_drag_drop,
    "reload": case_reload, "edit_status": case_edit_status,
}


TOOLS = ("Xvfb", "xdotool", "xclip", "xwd", "xwininfo")


def window_setup(prefix, tools=(), needs_tv4gl=False):
    """The start of a tvdev window test run as TVDEV CASE: the tools it needs
    (`tools` beyond TOOLS) and, where `needs_tv4gl` says so for the case, the
    tv4gl built beside tvdev, then a private Xvfb display. Returns
    (tvdev, case, work, xvfb, display, env), or 77 when something is missing
    (the test is skipped)."""
    tvdev, case = sys.argv[1], sys.argv[2]
    tv4gl = os.path.join(os.path.dirname(os.path.abspath(tvdev)), "tv4gl")
    if needs_tv4gl and not os.access(tv4gl, os.X_OK):
        print("%s is not built: skipped" % tv4gl)
        return 77
    for tool in TOOLS + tuple(tools):
        if shutil.which(tool) is None:
            print("%s missing: skipped" % tool)
            return 77
    work = tempfile.mkdtemp(prefix=prefix)
    xvfb, display = wt.start_display(work)
    return tvdev, case, work, xvfb, display, wt.window_env(work, display)


def close_run(r):
    wt.close_window(r.display, r.window)
    wt.wait_end(r.proc, 60)


def window_main(prefix, cases, start, tools=(), needs_tv4gl=lambda case: False, finish=close_run,
                shot=lambda r: r.shot()):
    """Runs one case of a tvdev window test: `start(r, tvdev, case, work, env,
    display)` starts tvdev by calling Run.__init__ on `r` (made beforehand, so
    that a tvdev that ends at its start still has its output reported),
    `cases[case](r)` drives it and `finish(r)` ends a tvdev still running.
    `tools(case)` names the tools the case needs beyond TOOLS and
    `needs_tv4gl(case)` whether it needs tv4gl. On a failure while tvdev
    runs, TV_SHOT names a PNG file for `shot(r)`'s (w, h, rows). Returns the
    exit status."""
    case = sys.argv[2]
    setup = window_setup(prefix, tools(case) if callable(tools) else tools, needs_tv4gl(case))
    if setup == 77:
        return 77
    tvdev, case, work, xvfb, display, env = setup
    r = Run.__new__(Run)
    r.tvdev = tvdev
    failed = None
    try:
        start(r, tvdev, case, work, env, display)
        cases[case](r)
        if r.proc.poll() is None:
            finish(r)
    except Exception:
        failed = traceback.format_exc()
        if hasattr(r, "window") and os.environ.get("TV_SHOT") and r.proc.poll() is None:
            w, h, rows = shot(r)
            wt.write_png(os.environ["TV_SHOT"], w, h, rows)
    if not hasattr(r, "proc"):
        xvfb.terminate()
        xvfb.wait()
        print("FAILED: %s" % failed)
        return 1
    return wt.end_run(r.proc, xvfb, work, failed)


def start_window(r, tvdev, case, work, env, display):
    # The toolkit's drag loop keeps the names of its drag targets (a leak of
    # wxGTK's own, not of the view).
    with open(os.path.join(work, "lsan.supp"), "a") as f:
        f.write("leak:wxDropSource::DoDragDrop\n")
    args = None
    if case == "edit_status":
        args = ["/edit", os.path.join(work, "prog.tvsrc"), os.path.join(work, "answer.txt")]
    Run.__init__(r, tvdev, work, env, display, CALIBRATION + "print x ! note\nend\n", args)


def main():
    return window_main("tvdev_window_", {name: lambda r, f=f: f(r, Grid(r.env, r.window)) for name, f in CASES.items()},
                       start_window, tools=lambda case: ("xterm",) if case == "reload" else ())


if __name__ == "__main__":
    sys.exit(main())
