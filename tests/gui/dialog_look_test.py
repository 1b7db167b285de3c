#!/usr/bin/env python3
"""How dialog boxes and messages look in tv4gl's window, read back from
screenshots (xwd) on a private Xvfb display.

usage: dialog_look_test.py TV4GL CASE [SCREENSHOT.png]
  order    examples/order_dialog.tvsrc's "New order" dialog: no larger than
           its content and the layout's 4-pixel margins; the Customer
           drop-down shows ADAMS whole (letters, no ellipsis dots); its
           table's cells keep their padding between the label and the entry
           columns. SCREENSHOT, when given, receives the dialog's picture.
  balloon  MESSAGE's information balloon shows its text in a colour that
           reads on the balloon's background (dark ink on the pale colour).
Exit 77 when Xvfb, xwd or xdotool is missing."""
import os, shutil, subprocess, sys, tempfile, time, traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test as wt  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
MARGIN = 4  # the layout's margin on every side of a dialog's content


def windows_named(env, name):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name], env=env,
                          capture_output=True, text=True).stdout.split()


def wait_for(what, probe, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("%s: not within %d s" % (what, timeout))


def steady_grab(env, window):
    """A grab once two in a row agree (a grab can catch a paint half done)."""
    last = None
    end = time.time() + 30
    while time.time() < end:
        shot = wt.grab(env, window)
        if last is not None and shot == last:
            return shot
        last = shot
        time.sleep(0.4)
    return last


def ink_box(rows, background, x0=0, y0=0, x1=None, y1=None):
    """(left, top, right, bottom) bounding every pixel other than the
    background in the given part, right and bottom exclusive."""
    x1 = len(rows[0]) if x1 is None else x1
    y1 = len(rows) if y1 is None else y1
    xs, ys = [], []
    for y in range(y0, y1):
        row = rows[y]
        for x in range(x0, x1):
            if row[x] != background:
                xs.append(x)
                ys.append(y)
    assert xs, "nothing drawn in (%d, %d)-(%d, %d)" % (x0, y0, x1, y1)
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def runs(flags, gap=1):
    """[(start, end)] of the runs of true flags; runs closer than `gap`
    blank positions join."""
    out = []
    for i, f in enumerate(flags):
        if not f:
            continue
        if out and i - out[-1][1] < gap:
            out[-1][1] = i + 1
        else:
            out.append([i, i + 1])
    return [tuple(r) for r in out]


def dark(px):
    return sum(px) < 300


def inked(px):
    """Text ink, its antialiased edges included, on a light face."""
    return sum(px) < 600


def check_order(env, work, tv4gl, shot):
    folder = os.path.join(work, "order")
    os.makedirs(folder)
    for name in ("order_dialog.tvsrc", "orders.fdl", "orders.def", "orders.str"):
        shutil.copy(os.path.join(EXAMPLES, name), folder)
    fdl2kdx = os.path.join(os.path.dirname(tv4gl), "fdl2kdx")
    subprocess.run([fdl2kdx, "orders.fdl"], cwd=folder, env=env, capture_output=True, check=True)
    proc = subprocess.Popen([tv4gl, "order_dialog.tvsrc"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        menu = wait_for("the Orders menu", lambda: windows_named(env, "Orders"))[0]
        wt.xdo(env, "windowfocus", "--sync", menu)
        wt.xdo(env, "key", "Return")  # "New order"
        dialog = wait_for("the New order dialog", lambda: windows_named(env, "New order"))[0]
        time.sleep(0.5)
        width, height, rows = steady_grab(env, dialog)
        if shot:
            wt.write_png(shot, width, height, rows)
        background = rows[height - 1][width - 1]
        left, top, right, bottom = ink_box(rows, background)
        # The content starts at the margin and the dialog ends a margin past
        # it (a pixel either way for the controls' own frames).
        assert left <= MARGIN + 4 and top <= MARGIN + 4, "content starts at (%d, %d)" % (left, top)
        assert width - right <= MARGIN + 2 and height - bottom <= MARGIN + 2, \
            "a %dx%d dialog for content ending at (%d, %d)" % (width, height, right, bottom)

        # The rows of controls: bands of rows holding something drawn.
        band_rows = runs([any(px != background for px in row) for row in rows])
        assert len(band_rows) >= 6, "rows of controls %r" % band_rows
        # The drop-down is the second row's control right of the label:
        # inside its frame, the text left of the arrow.
        y0, y1 = band_rows[1]
        columns = runs([any(rows[y][x] != background for y in range(y0, y1)) for x in range(width)], gap=8)
        assert len(columns) >= 2, "the Customer row's parts %r" % columns
        cx0, cx1 = columns[-1]
        text_cols = [any(inked(rows[y][x]) for y in range(y0 + 3, y1 - 3)) for x in range(cx0 + 3, cx1 - 3)]
        glyphs = runs(text_cols)
        # The arrow is the last dark cluster; the option's letters come before it.
        letters = glyphs[:-1]
        heights = []
        for g0, g1 in letters:
            ys = [y for y in range(y0 + 3, y1 - 3) for x in range(cx0 + 3 + g0, cx0 + 3 + g1) if inked(rows[y][x])]
            heights.append(max(ys) - min(ys) + 1)
        # ADAMS whole: at least four clusters of ink (two letters may touch),
        # all letter-high; a cut text ends in the ellipsis's low dots.
        assert len(letters) >= 4 and min(heights) * 2 > max(heights), \
            "the drop-down shows %d marks of heights %r, not ADAMS" % (len(letters), heights)

        # Cell padding: the labels' column ends well before the entries begin.
        y0, y1 = band_rows[4]  # "Price in cents", the widest label
        # The entry's left frame is the first column drawn over most of the
        # row's height; the label is what is drawn left of it.
        entry_start = next(x for x in range(width)
                           if sum(rows[y][x] != background for y in range(y0, y1)) * 10 >= (y1 - y0) * 7)
        label_end = max(x for x in range(entry_start) if any(rows[y][x] != background for y in range(y0, y1))) + 1
        assert entry_start - label_end >= 4, \
            "the label ends at %d and its entry starts at %d" % (label_end, entry_start)
        wt.xdo(env, "windowfocus", "--sync", dialog)
        wt.xdo(env, "key", "Escape")
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.communicate()


BALLOON_PROGRAM = 'MESSAGE "Ready now"\nPRINT "x"\nDELAY 60\n'


def check_balloon(env, work, tv4gl, shot):
    program = os.path.join(work, "balloon.tvsrc")
    with open(program, "w") as f:
        f.write(BALLOON_PROGRAM)
    proc = subprocess.Popen([tv4gl, program], cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        frame = wt.find_window(env, proc)
        balloon = wait_for("the balloon", lambda: list(wt.visible_windows(env, proc) - {frame}))[0]
        time.sleep(0.5)
        width, height, rows = steady_grab(env, balloon)
        if shot:
            wt.write_png(shot, width, height, rows)
        # The text is in the lower half (the icon and close box above it),
        # inside the outline; the fill is the most common colour there.
        part = [row[3:width - 3] for row in rows[height // 2:height - 3]]
        counts = {}
        for row in part:
            for px in row:
                counts[px] = counts.get(px, 0) + 1
        fill = max(counts, key=counts.get)
        ink = sum(1 for row in part for px in row if abs(sum(px) - sum(fill)) > 300)
        assert ink >= 40, "%d pixels of text stand out from the balloon's %r" % (ink, fill)
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.communicate()


def main():
    tv4gl, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    shot = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    if not all(shutil.which(p) for p in ("Xvfb", "xwd", "xdotool")):
        print("Xvfb, xwd or xdotool missing")
        return 77
    work = tempfile.mkdtemp(prefix="tv_dialog_look_")
    xvfb, display = wt.start_display(work)
    env = wt.window_env(work, display)
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    failed = None
    try:
        {"order": check_order, "balloon": check_balloon}[case](env, work, tv4gl, shot)
    except AssertionError as e:
        failed = str(e) or "the check at line %d failed" % traceback.extract_tb(e.__traceback__)[-1].lineno
    finally:
        xvfb.terminate()
        xvfb.wait()
    if failed:
        print("FAILED:", failed)
        print("work folder kept:", work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
