#!/usr/bin/env python3
"""tv4gl in its own window, under a private Xvfb display: the window is read
back with xwd and its cells compared with what the program wrote (the cell
grid measured from a row of reverse blanks, text ink in written cells, the
background in blank ones, the colours of the colour table), and the process
ends without a terminal when the window is closed or on SIGTERM or SIGHUP.

usage: window_test.py TV4GL CASE [SCREENSHOT.png]
  (CASE: paint input trace delay resize fit lock debugfont messages hidden
         close sigterm sighup immediate immediate_run menu print)
Exit 77 when Xvfb is missing."""
import os, re, shutil, signal, struct, subprocess, sys, tempfile, time, traceback, zlib

TEXT = (0x00, 0x80, 0x43)        # colour 5 "text"
BACKGROUND = (0xFE, 0xFE, 0xFF)  # colour 4 "background"

PAINT_PROGRAM = '''PRINT AT 1, 1, ATTRIBUTES "reverse": "          "
PRINT AT 2, 1, ATTRIBUTES "normal": "Hello window"
PRINT AT 3, 5, ATTRIBUTES "bold": "bold"
PRINT AT 4, 1, ATTRIBUTES "normal": "A"; SPACE$(3%); "B"
PRINT AT 5, 5, ATTRIBUTES "normal": "bold"
DELAY 60
'''
WAIT_PROGRAM = 'PRINT "waiting"\nDELAY 120\n'
# The debug facility's output between two lines of the same text of the
# program's own (SHOW's word is upper-cased).
DEBUGFONT_PROGRAM = '''PRINT "unrecognized command: ZZ "
SHOW zz
PRINT "unrecognized command: ZZ "
DELAY 120
'''
# Ten reverse blanks at the top left and ten more ending at the console's
# bottom right cell (row 30, columns 71 to 80).
FIT_PROGRAM = '''PRINT AT 1, 1, ATTRIBUTES "reverse": "          "
PRINT AT 30, 71, ATTRIBUTES "reverse": "          ";
DELAY 120
'''
# A MESSAGE DELAY holds the screen: the CLEAR after it waits out the rest of
# its 3 seconds; a plain MESSAGE does not. The program writes what it saw.
DELAY_PROGRAM = '''MESSAGE DELAY: "Held"
T0 = _ELAPSED
CLEAR
T1 = _ELAPSED
MESSAGE "Not held"
CLEAR
T2 = _ELAPSED
OPEN #1: NAME "held.txt", ACCESS OUTPUT
PRINT #1: T1 - T0 >= 2.5; T2 - T1 < 2.5
CLOSE #1
DELAY 120
'''
TRACE_PROGRAM = '''DEBUG ON
TRACE ON
A% = 1%
A% = A% + 41%
PRINT A%
DELAY 120
'''
INPUT_PROGRAM = '''MESSAGE "Ready"
PRINT "Name?"
LINE INPUT A$
PRINT "got "; A$
FOR I% = 1% TO 80%
  PRINT "row"; I%
NEXT I%
DELAY 120
'''

MESSAGES_PROGRAM = '''MESSAGE "first"
MESSAGE "second"
PRINT "ready"
DELAY 120
'''

# Nothing for the console for a while, then output.
HIDDEN_PROGRAM = '''DELAY 3
PRINT "shown"
DELAY 120
'''

# Programs the immediate-mode cases RUN from the prompt.
SMALL_PROGRAM = 'A% = 6%\nPRINT "small "; A% * 7%\n'
LOOP_PROGRAM = 'PRINT "looping"\nDO\n  DELAY 0.1\nLOOP\n'


def start_display(work):
    """A private Xvfb on a display number it picks itself (-displayfd), so
    tests running side by side never share one."""
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(w,))
    os.close(w)
    number = b""
    with os.fdopen(r, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        proc.kill()
        proc.wait()
        raise SystemExit("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def window_env(work, display):
    """The environment of a tv4gl run on the private display: its settings,
    state and home inside work, X11 only, no accessibility bus."""
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_STATE_HOME=os.path.join(work, "state"), XDG_RUNTIME_DIR=work, HOME=work, NO_AT_BRIDGE="1",
               GDK_BACKEND="x11")
    env.pop("WAYLAND_DISPLAY", None)
    # fontconfig, pango, cairo and the accessibility and D-Bus libraries keep
    # caches for the life of the process, which a sanitizer build's leak
    # report names. Only the libraries that allocate them are listed: GLib,
    # GTK and wxWidgets are in every event handler's stack, so naming them
    # would hide the handlers' own leaks too.
    supp = os.path.join(work, "lsan.supp")
    with open(supp, "w") as f:
        for lib in ("libfontconfig.so", "libdbus-1.so", "libpango-1.0.so", "libpangoft2-1.0.so",
                    "libpangocairo-1.0.so", "libharfbuzz.so", "libcairo.so", "libatk-1.0.so",
                    "libatk-bridge-2.0.so", "libepoxy.so", "libX11.so"):
            f.write("leak:%s\n" % lib)
        # A copy from one of the toolkit's own text entries (Ctrl+C in a
        # dialog's field) leaves GTK holding the text until the clipboard
        # changes hands, which it never frees when the process ends with it.
        f.write("leak:gtk_clipboard_set_text\n")
    env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), "suppressions=" + supp]))
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "fast_unwind_on_malloc=0"]))
    return env


def end_run(proc, xvfb, work, failed, after=None, dump_files=False):
    """Ends a run: kills tv4gl if it is still running, stops the display and
    reports. `after(out)` may name a failure found in standard output;
    `dump_files` prints the work folder's .txt reports on failure. Returns
    the test's exit status."""
    if proc.poll() is None:
        proc.kill()
        failed = failed or "still running"
    out, err = proc.communicate()
    if after is not None and not failed:
        failed = after(out)
    xvfb.terminate()
    xvfb.wait()
    if failed or (b"ERROR: " in err and b"Sanitizer" in err):
        print("FAILED: %s\nstdout:\n%s\nstderr:\n%s" % (failed, out.decode(errors="replace"),
                                                      err.decode(errors="replace")))
        if dump_files:
            for name in sorted(os.listdir(work)):
                if name.endswith(".txt"):
                    print("%s: %r" % (name, open(os.path.join(work, name)).read()))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


def read_xwd(data):
    """(width, height, rows of (r, g, b)) of a 24/32-bit TrueColor xwd dump."""
    f = struct.unpack(">25I", data[:100])
    header, width, height, order, bpp, bpl, ncolors = f[0], f[4], f[5], f[7], f[11], f[12], f[19]
    pixels = data[header + ncolors * 12:]
    assert bpp in (24, 32), "expected 24 or 32 bits a pixel, got %d" % bpp
    step = bpp // 8
    rows = []
    for y in range(height):
        line = pixels[y * bpl:y * bpl + width * step]
        if order == 0:  # LSBFirst: B G R (x)
            rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, width * step, step)])
        else:
            off = step - 3
            rows.append([(line[i + off], line[i + off + 1], line[i + off + 2]) for i in range(0, width * step, step)])
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def find_window(env, proc, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if proc.poll() is not None:
            raise AssertionError("tv4gl ended early with %d" % proc.returncode)
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], env=env,
                           capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    raise AssertionError("no window appeared")


def grab(env, window):
    # A grab can fail while the window is being reconfigured (a busy machine
    # once gave one failed grab right after typed keys); try again briefly.
    end = time.time() + 5
    while True:
        r = subprocess.run(["xwd", "-id", window, "-silent"], env=env, capture_output=True)
        if r.returncode == 0 or time.time() > end:
            break
        time.sleep(0.2)
    if r.returncode != 0:
        raise AssertionError("xwd of window %s failed: %s" % (window, r.stderr.decode(errors="replace").strip()))
    return read_xwd(r.stdout)


def is_ink(px):
    # Text colour, or an antialiased mix of it with the background (green
    # clearly above red and blue).
    return px[1] - px[0] > 40 and px[1] - px[2] > 10


def measure_block(width, height, rows):
    """(x0, y0, cell width, row height) of the block of ten reverse blanks:
    from its top-left pixel, as far as it stays solid to the right and
    downwards; None while it is not painted."""
    solid = [(x, y) for y in range(min(height, 200)) for x in range(width) if rows[y][x] == TEXT]
    if not solid:
        return None
    x0, y0 = min(solid, key=lambda p: (p[1], p[0]))
    x1 = x0
    while x1 + 1 < width and rows[y0][x1 + 1] == TEXT:
        x1 += 1
    y1 = y0
    while y1 + 1 < height and rows[y1 + 1][x0] == TEXT:
        y1 += 1
    return x0, y0, (x1 - x0 + 1) / 10.0, y1 - y0 + 1


def check_paint(env, proc, shot):
    window = find_window(env, proc)
    # The console is painted at the toolkit's pace, and a grab can catch a
    # paint half done: look until the block of the ten reverse blanks measures
    # the same in two grabs one after the other.
    end = time.time() + 60
    last = None
    while True:
        width, height, rows = grab(env, window)
        found = measure_block(width, height, rows)
        if (found is not None and found == last) or time.time() > end:
            break
        last = found
        time.sleep(0.3)
    assert found is not None, "the row of reverse blanks was not painted"
    x0, y0, cw, rh = found
    assert x0 == 3 and y0 == 0, "the grid starts at (%d, %d)" % (x0, y0)
    assert cw >= 5 and rh >= 8 and abs(cw - round(cw)) < 0.01, "cell %.2f x %d" % (cw, rh)
    cw = int(round(cw))

    def cell(row, col):
        return [rows[y][x] for y in range((row - 1) * rh, row * rh) for x in range(3 + (col - 1) * cw, 3 + col * cw)]

    text = {2: "Hello window", 3: "    bold", 4: "A   B", 5: "    bold"}
    for row, line in text.items():
        for col, ch in enumerate(line, 1):
            ink = any(is_ink(px) for px in cell(row, col))
            if ch == " " or ch == "\0":
                assert all(px == BACKGROUND for px in cell(row, col)), "row %d col %d is not blank" % (row, col)
            else:
                assert ink, "row %d col %d (%r) has no text" % (row, col, ch)
    # Cells never written and the rest of the rows are the background.
    for row, col in ((2, 13), (6, 1), (10, 40)):
        assert all(px == BACKGROUND for px in cell(row, col)), "row %d col %d is not background" % (row, col)
    # BOLD draws heavier strokes than the same letters in the normal weight.
    bold_ink = sum(is_ink(px) for c in range(5, 9) for px in cell(3, c))
    normal_ink = sum(is_ink(px) for c in range(5, 9) for px in cell(5, c))
    assert bold_ink > normal_ink * 1.1, "bold %d against normal %d ink pixels" % (bold_ink, normal_ink)
    if shot:
        # The picture of docs/window.png: the status line has its mode word by now.
        time.sleep(1)
        write_png(shot, *grab(env, window))


def close_window(display, window):
    """What a window manager's close box does: a WM_DELETE_WINDOW message."""
    import ctypes, ctypes.util
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
    d = x.XOpenDisplay(display.encode())
    assert d, "cannot open the display"
    ev = ClientMessage()
    ev.type = 33  # ClientMessage
    ev.window = int(window)
    ev.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.format = 32
    ev.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XSendEvent(d, int(window), 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)


def xdo(env, *args):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=env, check=True)


def clipboard(env):
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True, text=True,
                       timeout=20)
    return r.stdout


NOTHING_COPIED = "nothing copied yet"


def mark_clipboard(env):
    """Puts a marker on the clipboard, so a copy that has not come yet is told
    from one that has (a busy machine may take seconds over a key)."""
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=NOTHING_COPIED, env=env, text=True,
                   timeout=20)


def copied(env, timeout=20):
    """The clipboard once it holds something other than the marker ("" if nothing came)."""
    end = time.time() + timeout
    while True:
        text = clipboard(env)
        if text != NOTHING_COPIED or time.time() > end:
            return "" if text == NOTHING_COPIED else text
        time.sleep(0.2)


def copy_first_row(env, window, width, wait=20):
    """Drags across the first row of the view and copies it (Ctrl+C); "" when
    nothing was copied within `wait` seconds."""
    mark_clipboard(env)
    xdo(env, "mousemove", "--window", window, 5, 2)
    xdo(env, "mousedown", 1)
    xdo(env, "mousemove", "--window", window, width - 40, 3)
    time.sleep(0.3)
    xdo(env, "mouseup", 1)
    xdo(env, "key", "ctrl+c")
    return copied(env, wait)


def first_row_becomes(env, window, width, want, what, timeout=40):
    """Copies the first row until it is row `want` or `timeout` seconds pass.
    A try may copy nothing or a row not yet scrolled to: a view still taking
    queued wheel or key events on a busy machine can move, and drop the
    selection, between the drag and the copy; the next try makes it again."""
    end = time.time() + timeout
    while True:
        text = copy_first_row(env, window, width, wait=5).strip()
        number = row_number(text) if is_row(text) else None
        if number == want or time.time() > end:
            break
        time.sleep(0.3)
    assert number == want, "%s: the first row reads %r, not row %d" % (what, text, want)


def is_row(text):
    words = text.split()
    return len(words) == 2 and words[0] == "row" and words[1].isdigit()


def row_number(text):
    assert is_row(text), "the first row reads %r" % text
    return int(text.split()[1])


def check_input(env, proc):
    window = find_window(env, proc)
    # The message line is shown in the title after the program and its PID.
    end = time.time() + 30
    title = ""
    while time.time() < end and not title.endswith(" - Ready"):
        title = subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True,
                               text=True).stdout.strip()
        time.sleep(0.2)
    assert title.endswith(" - Ready") and ("PID %d" % proc.pid) in title, "title %r" % title
    # Typed keys reach LINE INPUT; the program prints past the screen.
    xdo(env, "windowfocus", "--sync", window)
    time.sleep(0.3)
    # LINE INPUT shows the characters as they are typed, and their editing
    # (a Backspace), before Enter ends the line.
    xdo(env, "type", "--delay", 30, "abd")
    xdo(env, "key", "BackSpace")
    xdo(env, "type", "--delay", 30, "c")
    # The keys come right after "Ready": a Backspace typed before the
    # console had its screen used to be lost while the characters were kept.
    lines = wait_text(env, window, lambda ls: "abc" in ls)
    assert "abc" in lines and not any(l.startswith("got") for l in lines), lines[:4]
    xdo(env, "key", "Return")
    width = grab(env, window)[0]
    end = time.time() + 60
    while True:
        time.sleep(0.5)
        first = copy_first_row(env, window, width, wait=5).strip()
        if is_row(first) and row_number(first) >= 52 or time.time() > end:
            break
    newest = row_number(first)
    # Rows 52 to 80 and the empty row of the cursor fill the 30 rows.
    assert newest == 52, "the first row shows %r" % first
    # Two wheel notches back: three rows each.
    xdo(env, "mousemove", "--window", window, 100, 100)
    xdo(env, "click", 4)
    xdo(env, "click", 4)
    first_row_becomes(env, window, width, newest - 6, "two wheel notches back")
    # Select All takes the history too: the typed line came back from the program.
    # Tried again while nothing whole comes, as the drag above may still be
    # taken after the keys on a busy machine.
    end = time.time() + 40
    while True:
        mark_clipboard(env)
        xdo(env, "key", "ctrl+a")
        xdo(env, "key", "ctrl+c")
        everything = copied(env, 5)
        whole = "got abc" in everything and "row 80" in everything.replace("row  ", "row ")
        if whole or time.time() > end:
            break
        time.sleep(0.3)
    assert whole, everything[-300:]
    # A key typed while scrolled back returns to the newest rows.
    xdo(env, "key", "x")
    first_row_becomes(env, window, width, newest, "a key typed while scrolled back")


def check_trace(env, proc):
    """The program trace opens its "Program Trace" text window; every traced
    statement is a line of the time of day, its place and its text."""
    text = check_trace_window(env, "PRINT A%")
    lines = [l for l in text.splitlines() if l.strip()]
    assert any(l.strip() == "Trace on..." for l in lines), text
    traced = [l for l in lines if "A% = A% + 41%" in l]
    assert len(traced) == 1, text
    # "hh:mm:ss.hh " then the place and the statement.
    assert re.match(r"^\d\d:\d\d:\d\d\.\d\d ", traced[0]) and "  MAIN" in traced[0], traced[0]


def check_trace_window(env, wanted):
    """The "Program Trace" window's text once it holds `wanted`."""
    end = time.time() + 60
    ids = []
    while time.time() < end and not ids:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Program Trace$"], env=env,
                             capture_output=True, text=True).stdout.split()
        time.sleep(0.3)
    assert ids, "no Program Trace window"
    window = ids[0]
    text = ""
    end = time.time() + 30
    while time.time() < end and wanted not in text:
        xdo(env, "windowfocus", "--sync", window)
        xdo(env, "key", "--window", window, "ctrl+a", "ctrl+c")
        time.sleep(0.5)
        text = clipboard(env)
    assert wanted in text, text
    return text


def check_messages(env, proc):
    """Ctrl+M puts the message history on the clipboard: one line a message,
    oldest first, each after its time of day."""
    window = find_window(env, proc)
    end = time.time() + 30
    title = ""
    while time.time() < end and not title.endswith(" - second"):
        title = subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True,
                               text=True).stdout.strip()
        time.sleep(0.2)
    assert title.endswith(" - second"), "title %r" % title
    xdo(env, "windowfocus", "--sync", window)
    time.sleep(0.3)
    text = ""
    end = time.time() + 30
    while time.time() < end and "second" not in text:
        xdo(env, "key", "ctrl+m")
        time.sleep(0.5)
        text = clipboard(env)
    lines = text.split("\n")
    assert len(lines) == 2, repr(text)
    for line, word in zip(lines, ("first", "second")):
        assert re.match(r"^[ \d]\d:\d\d:\d\d  %s$" % word, line), repr(line)


def check_hidden(env, proc):
    """A "run" start keeps the window hidden until the program writes to the
    console; it then opens at the screen's right edge, a little above the
    middle."""
    time.sleep(1.5)
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], env=env,
                         capture_output=True, text=True).stdout.split()
    assert not ids, "a window showed before the program wrote anything"
    window = find_window(env, proc)
    time.sleep(0.5)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                              text=True).stdout
    g = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    x, y, width, height = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    assert abs(x + width - 1280) <= 12, geometry
    want = max(0, 512 - (height + 1) // 2 - 20)
    assert abs(y - want) <= 40, geometry


def block_width(env, window):
    """The width in pixels of the block of reverse blanks, once two grabs one
    after the other agree on it (a grab can catch a paint half done)."""
    end = time.time() + 30
    last = None
    while time.time() < end:
        width, height, rows = grab(env, window)
        found = measure_block(width, height, rows)
        if found is not None and found == last:
            return int(round(found[2] * 10))
        last = found
        time.sleep(0.3)
    raise AssertionError("the reverse blanks were not painted")


def check_resize(env, proc):
    """Resizing the window scales the console font with it."""
    window = find_window(env, proc)
    # The reverse block of ten cells, once the first paint has drawn it.
    before = block_width(env, window)
    end = time.time() + 30
    while before < 20 and time.time() < end:
        time.sleep(0.3)
        before = block_width(env, window)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", window], env=env, capture_output=True,
                              text=True).stdout
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
    xdo(env, "windowsize", window, w * 3 // 2, h * 3 // 2)
    end = time.time() + 30
    after = before
    while time.time() < end and after < before * 1.3:
        time.sleep(0.3)
        after = block_width(env, window)
    assert before * 1.3 <= after <= before * 1.7, "%d px before, %d after" % (before, after)


def solid_runs(rows, y0, y1):
    """(left, top, right, bottom) of the text-coloured pixels in rows y0..y1
    (exclusive ends); None when there are none."""
    xs, ys = [], []
    for y in range(y0, y1):
        for x, px in enumerate(rows[y]):
            if px == TEXT:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def fitted_blocks(env, window, before):
    """The two reverse blocks once the font has changed from the top block's
    width `before` and two grabs agree: (top block, bottom-right block or
    None, window width, window height)."""
    end = time.time() + 30
    last = None
    while time.time() < end:
        width, height, rows = grab(env, window)
        top = measure_block(width, height, rows)
        found = None
        if top is not None and int(round(top[2] * 10)) != before:
            found = (top, solid_runs(rows, top[1] + top[3], height), width, height)
        if found is not None and found == last:
            return found
        last = found
        time.sleep(0.3)
    raise AssertionError("the font did not change from %d pixels a block" % before)


def check_fit(env, proc):
    """Made a twelfth narrower, the window takes a font in which the console's
    80 columns fit: the block ending at column 80 of row 30 is drawn whole,
    as wide as the block at column 1, inside the window. (The mean of the
    width and height ratios alone keeps the font's size, which no longer
    fits.)"""
    window = find_window(env, proc)
    before = block_width(env, window)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", window], env=env, capture_output=True,
                              text=True).stdout
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
    xdo(env, "windowsize", window, w * 11 // 12, h)
    top, corner, width, height = fitted_blocks(env, window, before)
    block = int(round(top[2] * 10))
    assert corner is not None, "the block at row 30, column 71 is not drawn (top block %d px)" % block
    left, _, right, bottom = corner
    assert abs((right - left) - block) <= 1, "the corner block is %d px wide, the top one %d" % (right - left, block)
    assert right <= width and bottom <= height, "the corner block ends at (%d, %d) in %dx%d" % (right, bottom,
                                                                                                 width, height)


def check_lock(env, proc):
    """Made smaller than the minimum point size allows, the window keeps the
    minimum size's font and asks the window manager for the size it had at
    that moment as its minimum (less a pixel each way)."""
    window = find_window(env, proc)
    before = block_width(env, window)
    xdo(env, "windowsize", window, 200, 150)
    top, _, width, height = fitted_blocks(env, window, before)
    assert top[2] * 10 < before, "the font did not get smaller"
    end = time.time() + 20
    hints = ""
    while time.time() < end and "minimum size" not in hints:
        hints = subprocess.run(["xprop", "-id", window, "WM_NORMAL_HINTS"], env=env, capture_output=True,
                               text=True).stdout
        time.sleep(0.3)
    m = re.search(r"program specified minimum size: (\d+) by (\d+)", hints)
    assert m, "no minimum size in %r" % hints
    min_w, min_h = int(m.group(1)), int(m.group(2))
    assert 195 <= min_w <= 200 and 100 <= min_h <= 150, "minimum %dx%d for a 200x150 window" % (min_w, min_h)


def ink_lines(rows):
    """The bands of pixel rows holding text ink, each as the set of its inked
    pixels relative to the band's top."""
    bands, start = [], None
    for y, row in enumerate(rows + [[]]):
        inked = any(is_ink(px) for px in row)
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            bands.append({(x, yy - start) for yy in range(start, y) for x, px in enumerate(rows[yy]) if is_ink(px)})
            start = None
    return bands


def check_debugfont(env, proc, work):
    """The debug facility writes a command's output in the settings' "input
    font" (here DejaVu Serif) and gives channel 0 its own font back after
    it: of three lines of the same text the facility's middle one is drawn
    in other letters, the program's two around it alike."""
    window = find_window(env, proc)
    end = time.time() + 60
    bands = []
    while time.time() < end:
        width, height, rows = grab(env, window)
        # The console's rows, without the status bar's.
        bands = ink_lines(rows[:height - 30])
        if len(bands) >= 3 and bands == ink_lines(grab(env, window)[2][:height - 30]):
            break
        time.sleep(0.3)
    assert len(bands) == 3, "%d lines of text drawn" % len(bands)
    assert bands[0] == bands[2], "the program's two lines differ: the font was not given back"
    assert bands[1] != bands[0], "the facility's line is drawn in the program's font"


def check_delay(env, proc, work):
    path = os.path.join(work, "held.txt")
    end = time.time() + 60
    while time.time() < end and not (os.path.exists(path) and os.path.getsize(path) > 0):
        time.sleep(0.3)
    assert os.path.exists(path), "the program wrote nothing"
    with open(path) as f:
        held = f.read()
    assert held.split() == ["1", "1"], "held %r" % held


def console_text(env, window):
    """The console's whole text (Copy All Text, Ctrl+T), one line a row."""
    xdo(env, "windowfocus", "--sync", window)
    xdo(env, "key", "ctrl+t")
    time.sleep(0.4)
    return [l.rstrip() for l in clipboard(env).splitlines()]


def wait_text(env, window, done, timeout=60):
    """The console's lines once done(lines) holds (the last lines read otherwise)."""
    end = time.time() + timeout
    while True:
        lines = console_text(env, window)
        if done(lines) or time.time() > end:
            return lines
        time.sleep(0.3)


def ink_count(env, window):
    width, height, rows = grab(env, window)
    return sum(1 for row in rows for px in row if is_ink(px))


def type_line(env, text):
    xdo(env, "type", "--delay", 30, text)
    xdo(env, "key", "Return")


def check_immediate(env, proc, display):
    """tv4gl alone: the ">>> " prompt in the console view. A statement typed
    in the window runs and prints there; the line editor's keys (BackSpace,
    Up's recall) work on the window's keys; a compile error is reported on
    the console under the line; RUN runs a program file whose output follows;
    the close box ends the process."""
    window = find_window(env, proc)
    lines = wait_text(env, window, lambda l: l[-1:] == [">>>"])
    assert lines == ["Tarvex V011.024.10", ">>>"], lines
    before = ink_count(env, window)
    type_line(env, "PRINT 1+2")
    lines = wait_text(env, window, lambda l: "3" in [x.strip() for x in l])
    assert lines[1:] == [">>> PRINT 1+2", " 3", ">>>"], lines
    # What was typed and printed is painted (read back with xwd).
    assert ink_count(env, window) > before, "nothing new painted"
    # BackSpace takes back the typed 9; Up recalls the line, RETURN runs it again.
    xdo(env, "type", "--delay", 30, "PRINT 9*9")
    xdo(env, "key", "BackSpace")
    type_line(env, "8")
    xdo(env, "key", "Up")
    xdo(env, "key", "Return")
    lines = wait_text(env, window, lambda l: [x.strip() for x in l].count("72") == 2)
    assert lines[3:] == [">>> PRINT 9*8", " 72", ">>> PRINT 9*8", " 72", ">>>"], lines
    type_line(env, "PRINT 1 +* 2")
    lines = wait_text(env, window, lambda l: l[-1:] == [">>>"] and "^" in [x.strip() for x in l])
    at = lines.index(">>> PRINT 1 +* 2")
    assert lines[at + 1].startswith("An expression is missing"), lines
    assert lines[-3:] == ["PRINT 1 +* 2", "         ^", ">>>"], lines
    type_line(env, 'EXIT')  # ends the process: the error counted, status 1
    assert wait_end(proc) == 1


def check_immediate_run(env, proc, display):
    window = find_window(env, proc)
    wait_text(env, window, lambda l: l[-1:] == [">>>"])
    type_line(env, 'RUN "small"')
    lines = wait_text(env, window, lambda l: l[-1:] == [">>>"] and len(l) > 3)
    assert lines == ["Tarvex V011.024.10", '>>> RUN "small"', "small.tvsrc", "small  42", ">>>"], lines
    # INPUT edits its answer in the window: it shows as it is typed.
    type_line(env, 'INPUT "Name"; N$')
    wait_text(env, window, lambda l: l[-1:] == ["Name?"])
    xdo(env, "type", "--delay", 30, "Bob")
    lines = wait_text(env, window, lambda l: l[-1:] == ["Name? Bob"])
    assert lines[-1] == "Name? Bob", lines
    xdo(env, "key", "Return")
    type_line(env, 'PRINT "hi "; N$')
    lines = wait_text(env, window, lambda l: "hi Bob" in l and l[-1:] == [">>>"])
    assert lines[-3:] == ['>>> PRINT "hi "; N$', "hi Bob", ">>>"], lines
    # The close box at the prompt ends the process with the recorded status.
    close_window(display, window)
    assert wait_end(proc) == 0


def menu_titles(env, window):
    """The x centres of the menu bar's titles, from the dark text of the
    window's top rows (clusters of inked columns), in order."""
    width, height, rows = grab(env, window)
    dark = [any(sum(rows[y][x]) < 400 for y in range(2, 22)) for x in range(width)]
    titles, start, gap = [], None, 0
    for x, d in enumerate(dark + [False] * 12):
        if d:
            start = x if start is None else start
            gap, last = 0, x
        elif start is not None:
            gap += 1
            if gap > 12:
                titles.append((start + last) // 2)
                start = None
    return titles


def visible_windows(env, proc):
    return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], env=env,
                              capture_output=True, text=True).stdout.split())


def choose(env, proc, window, title, item):
    """Clicks the menu bar's title (0 File ... 3 Run) and, once its menu is
    up, picks its item (0 first) with the keys."""
    titles = menu_titles(env, window)
    assert len(titles) >= 5, "menu titles at %r" % titles
    before = visible_windows(env, proc)
    xdo(env, "mousemove", "--window", window, titles[title], 12)
    xdo(env, "click", 1)
    end = time.time() + 20
    while time.time() < end and not (visible_windows(env, proc) - before):
        time.sleep(0.2)
    time.sleep(0.3)
    for _ in range(item + 1):
        xdo(env, "key", "Down")
    xdo(env, "key", "Return")
    time.sleep(0.3)


def check_menu(env, proc, display):
    """The menu bar end to end: Run > Break stops a program RUN from the
    prompt, Run > Trace traces the next RUN in the "Program Trace" window,
    File > Exit ends the process."""
    window = find_window(env, proc)
    wait_text(env, window, lambda l: l[-1:] == [">>>"])
    type_line(env, 'RUN "loop"')
    wait_text(env, window, lambda l: "looping" in l)
    choose(env, proc, window, 3, 0)
    lines = wait_text(env, window, lambda l: "BREAK at loop.tvsrc" in l and l[-1:] == [">>>"])
    # One prompt after the break: the return it pushed is no empty line.
    assert lines[-2:] == ["BREAK at loop.tvsrc", ">>>"], lines
    choose(env, proc, window, 3, 1)
    type_line(env, 'RUN "small"')
    check_trace_window(env, "A% = 6%")
    choose(env, proc, window, 0, 3)  # File: Print Setup..., Print..., Print Preview, Exit
    assert wait_end(proc) == 0


def check_print(env, proc, display, work):
    """File > Print...: the GTK print dialog, answered as a person would
    (its "Print to File" printer, whose file is ~/output.pdf), prints the
    console's text into a PDF that pdftotext reads back."""
    window = find_window(env, proc)
    wait_text(env, window, lambda l: l[-1:] == [">>>"])
    type_line(env, 'PRINT "printed by the window"')
    wait_text(env, window, lambda l: "printed by the window" in l)
    choose(env, proc, window, 0, 1)
    end = time.time() + 60
    dialog = []
    while time.time() < end and not dialog:
        dialog = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Print$"], env=env,
                                capture_output=True, text=True).stdout.split()
        time.sleep(0.3)
    assert dialog, "no print dialog"
    # The printer list's first row is "Print to File": a double click prints.
    # The list fills once the print back ends have answered, so the click is
    # repeated while the dialog stays up.
    pdf = os.path.join(work, "output.pdf")
    end = time.time() + 90
    text = ""
    while time.time() < end and "printed by the window" not in text:
        if dialog[0] in visible_windows(env, proc):
            subprocess.run(["xdotool", "mousemove", "--window", dialog[0], "80", "86", "click", "--repeat", "2",
                            "--delay", "80", "1"], env=env, capture_output=True)
        time.sleep(2)
        if os.path.exists(pdf):
            text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
    assert "printed by the window" in text, "the PDF holds %r" % text
    # The console's lines in their order: the prompt line, then the output.
    assert re.search(r'>>> PRINT "printed by the window"\s+printed by the window', text), text
    # Print Preview opens its own window over the console.
    choose(env, proc, window, 0, 2)
    end = time.time() + 30
    preview = []
    while time.time() < end and not preview:
        preview = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Print Preview$"], env=env,
                                 capture_output=True, text=True).stdout.split()
        time.sleep(0.3)
    assert preview, "no print preview"
    if os.environ.get("TV_PREVIEW_SHOT"):
        time.sleep(1)
        write_png(os.environ["TV_PREVIEW_SHOT"], *grab(env, preview[0]))
    close_window(display, window)
    assert wait_end(proc) == 0


def wait_end(proc, timeout=30):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError("tv4gl did not end")


def main():
    tv4gl, case = sys.argv[1], sys.argv[2]
    shot = sys.argv[3] if len(sys.argv) > 3 else None
    if shutil.which("Xvfb") is None or shutil.which("xwd") is None or shutil.which("xdotool") is None:
        print("Xvfb, xwd or xdotool missing")
        return 77
    if case == "print" and shutil.which("pdftotext") is None:
        print("pdftotext missing")
        return 77
    work = tempfile.mkdtemp(prefix="tv_window_")
    xvfb, display = start_display(work)
    env = window_env(work, display)
    program = os.path.join(work, "window.tvsrc")
    with open(program, "w") as f:
        f.write({"paint": PAINT_PROGRAM, "input": INPUT_PROGRAM, "trace": TRACE_PROGRAM,
                 "delay": DELAY_PROGRAM, "resize": PAINT_PROGRAM, "fit": FIT_PROGRAM, "lock": FIT_PROGRAM,
                 "debugfont": DEBUGFONT_PROGRAM,
                 "messages": MESSAGES_PROGRAM, "hidden": HIDDEN_PROGRAM}.get(case, WAIT_PROGRAM))
    if case == "debugfont":
        # The settings' "input font".
        settings = os.path.join(work, "config", "tarvex")
        os.makedirs(settings, mode=0o700, exist_ok=True)
        with open(os.path.join(settings, "tv4gl.ini"), "w") as f:
            f.write("[fonts]\ninput font=DejaVu Serif\n")
    for name, text in (("small.tvsrc", SMALL_PROGRAM), ("loop.tvsrc", LOOP_PROGRAM)):
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    switches = ["-run"] if case == "hidden" else []
    immediate = case in ("immediate", "immediate_run", "menu", "print")
    # The immediate cases start tv4gl alone: its prompt is the window's.
    proc = subprocess.Popen([tv4gl] + ([] if immediate else switches + [program]), cwd=work, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    failed = None
    try:
        if immediate:
            {"immediate": check_immediate, "immediate_run": check_immediate_run,
             "menu": check_menu, "print": lambda e, p, d: check_print(e, p, d, work)}[case](env, proc, display)
        elif case in ("paint", "input", "trace", "delay", "resize", "fit", "lock", "debugfont", "messages", "hidden"):
            {"paint": lambda: check_paint(env, proc, shot), "input": lambda: check_input(env, proc),
             "trace": lambda: check_trace(env, proc), "delay": lambda: check_delay(env, proc, work),
             "resize": lambda: check_resize(env, proc), "fit": lambda: check_fit(env, proc),
             "lock": lambda: check_lock(env, proc), "debugfont": lambda: check_debugfont(env, proc, work),
             "messages": lambda: check_messages(env, proc),
             "hidden": lambda: check_hidden(env, proc)}[case]()
            proc.send_signal(signal.SIGTERM)
            wait_end(proc)
        else:
            window = find_window(env, proc)
            time.sleep(0.5)
            if case == "close":
                close_window(display, window)
                rc = wait_end(proc)
            else:
                proc.send_signal(signal.SIGTERM if case == "sigterm" else signal.SIGHUP)
                rc = wait_end(proc)
            # The window closed during a run: status 1.
            assert rc == 1, "exit status %d" % rc
    except AssertionError as e:
        # A check without its own text is named by its line.
        failed = str(e) or "the check at line %d failed" % traceback.extract_tb(e.__traceback__)[-1].lineno
    except BaseException:
        end_run(proc, xvfb, work, "interrupted")
        raise
    # The prompt and its output are the window's: none on standard output.
    return end_run(proc, xvfb, work, failed,
                   after=(lambda out: "standard output got %r" % out[-200:] if out else None) if immediate else None)


if __name__ == "__main__":
    sys.exit(main())
