#!/usr/bin/env python3
"""Editor latency under a private Xvfb display, for bench/bench_ide.sh.

  ide_latency.py type NAME KEYS [--keysym HEX] [--alternate HEX] [--ctrl] [--gold] [--prekeys "k1 k2"] -- COMMAND...
      An XTest press and release of one key (default 0x78, "x"; 0xff56 is
      Page Down; with --ctrl, Control held), then the window's pixels read back (XGetImage) until they
      differ: the time from the press to the first changed pixel, KEYS times.
      With --alternate, every second key is that one instead. With --gold,
      Escape (TVDEV's GOLD key) is pressed 0.2 s before each key, unmeasured,
      so the key measured is a GOLD command.
      After the first key only a band around the changed rows is read.
      Prints the median, the 95th percentile and the maximum.
  ide_latency.py open NAME [--again] -- COMMAND...
      The time from starting the command to its window painted: the last
      change of the window's pixels that touches more than 24 rows (a caret
      alone does not count) before 2 s without such a change. With --again,
      the command runs once first (not measured) in the same settings
      folder, so that the start measured finds the files a first start makes.

  ide_latency.py validate NAME RUNS -- TVDEV
      Validate from the window: a program with errors opened in TVDEV, Alt+V
      pressed (XTest) and the Build pane's rows read back (XGetImage) until
      they show the results: the time from the press to the filled pane,
      RUNS times. Between runs the file on disk is swapped between two
      versions with different errors (the document is not changed, so
      nothing is saved first), so each run's pane differs from the last
      one's. In the same run, tv4gl beside TVDEV validates the same files
      alone ("tv4gl /TVDEV /BUILD /VALIDATE", start to exit), RUNS times.
      Prints both medians and 95th percentiles and the difference.

  ide_latency.py find NAME RUNS --word W --other O -- TVDEV TREE
      Find in Files from the window over TREE (*.tvsrc, whole word, case
      ignored, subfolders): the dialog opened and W typed, then Return
      pressed (XTest) and the window read back until the Find pane shows
      W's filled pane (its picture taken in a warm-up run) and the toolbar's
      Find in Files button is back from "Stop Find in Files", which it
      shows until the last batch, the closing line, is in the pane: the
      time from the press to the filled pane. Between runs the
      word O is searched (not measured), so each run's pane starts from
      another picture. Prints the median and the 95th percentile of RUNS.
  ide_latency.py findtype NAME KEYS --word W -- TVDEV TREE
      Typing while Find in Files runs: a search for W (no whole word: a
      search of seconds) started, then KEYS characters typed into the
      document as in "type"; a key counts while the toolbar shows "Stop
      Find in Files" before and after it (the search is started again
      when it has ended). Prints the median, 95th percentile and
      maximum.

Every run has its own Xvfb and its own XDG_CONFIG_HOME, whose GTK settings
turn the caret's blinking off (a blink would count as a change) and whose
seed profile keeps tvdev's start-up dialog away.
"""
import ctypes
import ctypes.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

X = ctypes.CDLL(ctypes.util.find_library("X11"))
XT = ctypes.CDLL(ctypes.util.find_library("Xtst"))


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XCloseDisplay.argtypes = [ctypes.c_void_p]
X.XGetImage.restype = ctypes.POINTER(XImage)
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
X.XFree.argtypes = [ctypes.c_void_p]
X.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XKeysymToKeycode.restype = ctypes.c_ubyte
X.XFlush.argtypes = [ctypes.c_void_p]
XT.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
X.XSetErrorHandler.argtypes = [ctypes.c_void_p]

# A window that goes away between two reads is no reason to stop.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
X.XSetErrorHandler(ERROR_HANDLER)


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(w,))
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        c = os.read(r, 1)
        if not c:
            break
        number += c
    os.close(r)
    return proc, ":" + number.decode().strip()


def grab(display, window, x, y, w, h):
    img = X.XGetImage(display, window, x, y, w, h, 0xFFFFFFFF, 2)   # ZPixmap
    if not img:
        return None
    im = img.contents
    data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
    X.XFree(im.data)
    X.XFree(img)
    return data


def changed_rows(before, now, height):
    bpl = len(before) // height
    return [r for r in range(height) if before[r * bpl:(r + 1) * bpl] != now[r * bpl:(r + 1) * bpl]]


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout


def find_window(env, pid, timeout):
    end = time.perf_counter() + timeout
    while time.perf_counter() < end:
        ids = xdotool(env, "search", "--onlyvisible", "--pid", str(pid)).split()
        if ids:
            return int(ids[-1])
        time.sleep(0.005)
    return None


def geometry(env, window):
    g = dict(line.split("=") for line in xdotool(env, "getwindowgeometry", "--shell", str(window)).split())
    return int(g["WIDTH"]), int(g["HEIGHT"])


def measure_open(name, env, cmd, display, report=True):
    t0 = time.perf_counter()
    app = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL)
    try:
        window = find_window(env, app.pid, 60)
        if window is None:
            print("%-48s no window" % name)
            return
        w, h = geometry(env, window)
        last = grab(display, window, 0, 0, w, h)
        painted = time.perf_counter()
        quiet_since = painted
        while time.perf_counter() - quiet_since < 2.0 and time.perf_counter() - t0 < 120:
            now = grab(display, window, 0, 0, w, h)
            if now is None or last is None or len(now) != len(last):
                last = now
                continue
            if now != last:
                if len(changed_rows(last, now, h)) > 24:
                    painted = time.perf_counter()
                    quiet_since = painted
                last = now
        if report:
            print("%-48s painted %.0f ms after start (window %dx%d)" % (name, (painted - t0) * 1000, w, h))
    finally:
        stop(app)


def measure_keys(name, env, cmd, display, keys, keysym, prekeys, ctrl, gold=False, alternate=0):
    app = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL)
    try:
        window = find_window(env, app.pid, 60)
        if window is None:
            print("%-48s no window" % name)
            return
        time.sleep(3.0)
        w, h = geometry(env, window)
        xdotool(env, "windowactivate", "--sync", str(window))
        xdotool(env, "windowfocus", "--sync", str(window))
        for k in prekeys.split():
            xdotool(env, "key", k)   # XTest, to the focused window (xterm ignores sent events)
            time.sleep(0.3)
        time.sleep(1.5)
        codes = [X.XKeysymToKeycode(display, keysym), X.XKeysymToKeycode(display, alternate or keysym)]
        control = X.XKeysymToKeycode(display, 0xffe3)   # Control_L
        escape = X.XKeysymToKeycode(display, 0xff1b)
        band = (0, 0, w, h)
        times = []
        for i in range(keys):
            code = codes[i % 2]
            if gold:
                XT.XTestFakeKeyEvent(display, escape, 1, 0)
                XT.XTestFakeKeyEvent(display, escape, 0, 0)
                X.XFlush(display)
                time.sleep(0.2)   # the GOLD indicator is painted before the key measured
            x0, y0, bw, bh = band
            before = grab(display, window, x0, y0, bw, bh)
            t0 = time.perf_counter()
            if ctrl:
                XT.XTestFakeKeyEvent(display, control, 1, 0)
            XT.XTestFakeKeyEvent(display, code, 1, 0)
            XT.XTestFakeKeyEvent(display, code, 0, 0)
            if ctrl:
                XT.XTestFakeKeyEvent(display, control, 0, 0)
            X.XFlush(display)
            now = None
            while time.perf_counter() - t0 < 2.0:
                now = grab(display, window, x0, y0, bw, bh)
                if now is not None and now != before:
                    break
                now = None
            t1 = time.perf_counter()
            if now is None:
                print("%-48s key %d: no change in 2 s" % (name, i))
                continue
            times.append((t1 - t0) * 1000)
            if i == 0 and keysym == 0x78:
                rows = changed_rows(before, now, bh)
                top, bottom = max(0, rows[0] - 4), min(h, rows[-1] + 5)
                band = (0, top, w, bottom - top)
            time.sleep(0.05)   # the application goes idle between keys
        if times:
            times.sort()
            p95 = times[min(len(times) - 1, int(len(times) * 0.95))]
            print("%-48s keys %d  median %.1f ms  p95 %.1f ms  max %.1f ms" % (
                name, len(times), statistics.median(times), p95, times[-1]))
    finally:
        stop(app)


POLL_PAUSE = float(os.environ.get("TV_POLL_PAUSE", "0.002"))

# The two versions of the validated program: three errors, then one.
VALIDATE_A = "A = 1\nPRINT A\nD = \nPRINT \"x\"\nE = = 2\nF = \nend\n"
VALIDATE_B = "A = 1\nPRINT A\nD = 4\nPRINT \"x\"\nE = 2\nF = \nend\n"


def quiet_image(display, window, band, quiet=1.0, limit=30.0):
    """The band's pixels once they have not changed for `quiet` seconds."""
    x0, y0, bw, bh = band
    last = grab(display, window, x0, y0, bw, bh)
    since = time.perf_counter()
    end = since + limit
    while time.perf_counter() < end:
        time.sleep(0.02)
        now = grab(display, window, x0, y0, bw, bh)
        if now != last:
            last, since = now, time.perf_counter()
        elif time.perf_counter() - since >= quiet:
            return last
    return last


def percentile(times, q):
    times = sorted(times)
    return times[min(len(times) - 1, int(len(times) * q))]


def tv4gl_alone(tv4gl, program, runs, env):
    """tv4gl's own validate of the two versions in turn: start to exit, ms."""
    times = []
    result = program + ".result"
    for i in range(runs):
        with open(program, "w") as f:
            f.write(VALIDATE_A if i % 2 == 0 else VALIDATE_B)
        open(result, "w").close()
        t0 = time.perf_counter()
        subprocess.run([tv4gl, "/TVDEV", "/BUILD", "/VALIDATE", program, result], env=env, cwd=os.path.dirname(program),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - t0) * 1000)
    os.remove(result)
    return times


def measure_validate(name, env, cmd, display, runs):
    cmd = [os.path.abspath(cmd[0])] + cmd[1:]
    tvdev = cmd[0]
    tv4gl = os.path.join(os.path.dirname(os.path.abspath(tvdev)), "tv4gl")
    folder = tempfile.mkdtemp(prefix="tv_ide_validate_")
    program = os.path.join(folder, "bad.tvsrc")
    with open(program, "w") as f:
        f.write(VALIDATE_A)
    app = subprocess.Popen(cmd + [program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL, cwd=folder)
    try:
        window = find_window(env, app.pid, 60)
        if window is None:
            print("%-48s no window" % name)
            return
        time.sleep(3.0)
        w, h = geometry(env, window)
        xdotool(env, "windowactivate", "--sync", str(window))
        xdotool(env, "windowfocus", "--sync", str(window))
        # The Build pane lies between the document area and the pane's tabs:
        # the rows from 180 to 50 above the window's bottom edge.
        band = (0, h - 180, w, 130)
        alt = X.XKeysymToKeycode(display, 0xffe9)   # Alt_L
        vee = X.XKeysymToKeycode(display, 0x76)     # v

        def press():
            XT.XTestFakeKeyEvent(display, alt, 1, 0)
            XT.XTestFakeKeyEvent(display, vee, 1, 0)
            XT.XTestFakeKeyEvent(display, vee, 0, 0)
            XT.XTestFakeKeyEvent(display, alt, 0, 0)
            X.XFlush(display)

        filled = {}
        for text in (VALIDATE_B, VALIDATE_A):   # warm-up: each version's filled pane
            with open(program, "w") as f:
                f.write(text)
            press()
            filled[text] = quiet_image(display, window, band)
        if filled[VALIDATE_A] == filled[VALIDATE_B]:
            print("%-48s the two versions fill the pane alike" % name)
            return
        times = []
        x0, y0, bw, bh = band
        for i in range(runs):
            text = VALIDATE_B if i % 2 == 0 else VALIDATE_A
            with open(program, "w") as f:
                f.write(text)
            time.sleep(0.3)
            t0 = time.perf_counter()
            press()
            got = False
            while time.perf_counter() - t0 < 5.0:
                if grab(display, window, x0, y0, bw, bh) == filled[text]:
                    got = True
                    break
                # A pause between reads: reading the band back without one
                # keeps the X server busy, and TVDEV's drawing waits behind it.
                time.sleep(POLL_PAUSE)
            t1 = time.perf_counter()
            if got:
                times.append((t1 - t0) * 1000)
            else:
                # Not counted. Once TVDEV is quiet again: a pane still showing
                # the other version's results missed the key or waits behind
                # a stalled tv4gl (reported); any other picture is this
                # version's with the time stamp of the next minute.
                now = quiet_image(display, window, band, quiet=2.0)
                other = VALIDATE_A if text == VALIDATE_B else VALIDATE_B
                if now == filled[other]:
                    print("%-48s run %d: no results within 5 s" % (name, i))
                else:
                    filled[text] = now
        alone = tv4gl_alone(tv4gl, program, runs, env)
        if times:
            print("%-48s runs %d  median %.1f ms  p95 %.1f ms" % (name, len(times), statistics.median(times),
                                                                 percentile(times, 0.95)))
            print("%-48s runs %d  median %.1f ms  p95 %.1f ms" % ("tv4gl validate alone, same files", len(alone),
                                                                 statistics.median(alone),
                                                                 percentile(alone, 0.95)))
            print("%-48s %.1f ms (median against median)" % ("tvdev's part", statistics.median(times) -
                                                              statistics.median(alone)))
    finally:
        stop(app)
        shutil.rmtree(folder, ignore_errors=True)


FIND_PROFILE = ("[settings]\nstartup help=no\n[find]\nfind in=selected paths\nsearch directory=%s\n"
                "file filter=*.tvsrc\nmatch word=%s\nsearch subs=yes\nmatch case=no\n")


def find_dialog(env, window, word):
    """Edit > Find in Files with `word` typed in; returns once the dialog is shown."""
    xdotool(env, "windowfocus", "--sync", str(window))
    xdotool(env, "key", "alt+e")
    time.sleep(0.3)
    xdotool(env, "key", "i")
    end = time.perf_counter() + 30
    while time.perf_counter() < end:
        ids = xdotool(env, "search", "--onlyvisible", "--name", "^Find In Files$").split()
        if ids:
            xdotool(env, "windowfocus", "--sync", ids[-1])
            time.sleep(0.3)
            xdotool(env, "key", "ctrl+a")
            xdotool(env, "type", "--delay", "10", word)
            time.sleep(0.2)
            return True
        time.sleep(0.05)
    return False


def press_return(display):
    ret = X.XKeysymToKeycode(display, 0xff0d)
    XT.XTestFakeKeyEvent(display, ret, 1, 0)
    XT.XTestFakeKeyEvent(display, ret, 0, 0)
    X.XFlush(display)


def start_tvdev(env, cmd, display):
    folder = tempfile.mkdtemp(prefix="tv_ide_find_")
    program = os.path.join(folder, "prog.tvsrc")
    with open(program, "w") as f:
        f.write("print 1\n" * 40)
    app = subprocess.Popen([os.path.abspath(cmd[0]), program], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, cwd=folder)
    window = find_window(env, app.pid, 60)
    return app, window, folder


def measure_find(name, env, cmd, display, runs, word, other):
    app, window, folder = start_tvdev(env, cmd, display)
    try:
        if window is None:
            print("%-48s no window" % name)
            return
        time.sleep(3.0)
        w, h = geometry(env, window)
        # The Find pane: the rows from 180 to 50 above the window's bottom edge.
        band = (0, h - 180, w, 130)
        # The toolbars' rows: the Find in Files button shows "Stop Find in
        # Files" from the start of a search until its last batch is in the
        # pane (the pane itself shows its first lines all along).
        bars = (0, 0, w, 100)
        filled, done = {}, None
        for text in (other, word):   # warm-up: each word's filled pane, the bars at rest
            if not find_dialog(env, window, text):
                print("%-48s no dialog" % name)
                return
            press_return(display)
            filled[text] = quiet_image(display, window, band, quiet=2.0, limit=60)
            done = quiet_image(display, window, bars, quiet=1.0, limit=60)
        if filled[word] == filled[other]:
            print("%-48s the two words fill the pane alike" % name)
            return
        times = []
        x0, y0, bw, bh = band
        for i in range(runs):
            for text in (other, word):
                if not find_dialog(env, window, text):
                    continue
                if text == other:
                    press_return(display)
                    quiet_image(display, window, band, quiet=1.0, limit=60)
                    continue
                t0 = time.perf_counter()
                press_return(display)
                got = False
                while time.perf_counter() - t0 < 30.0:
                    if (grab(display, window, x0, y0, bw, bh) == filled[word] and
                            grab(display, window, *bars) == done):
                        got = True
                        break
                    time.sleep(POLL_PAUSE)
                t1 = time.perf_counter()
                if got:
                    times.append((t1 - t0) * 1000)
                else:
                    print("%-48s run %d: the pane did not fill within 30 s" % (name, i))
        if times:
            print("%-48s runs %d  median %.1f ms  p95 %.1f ms" % (name, len(times), statistics.median(times),
                                                                 percentile(times, 0.95)))
    finally:
        stop(app)
        shutil.rmtree(folder, ignore_errors=True)


def measure_find_typing(name, env, cmd, display, keys, word):
    app, window, folder = start_tvdev(env, cmd, display)
    try:
        if window is None:
            print("%-48s no window" % name)
            return
        time.sleep(3.0)
        w, h = geometry(env, window)
        # The document's first rows, where the typed characters show.
        band = (0, 60, w, 200)
        code = X.XKeysymToKeycode(display, 0x78)
        times = []
        searches = 0
        idle_bars = grab(display, window, 0, 0, w, 100)
        while len(times) < keys and searches < 20:
            if not find_dialog(env, window, word):
                break
            press_return(display)
            searches += 1
            time.sleep(0.3)   # the dialog gone, the search under way
            bars = (0, 0, w, 100)
            for _ in range(10):
                x0, y0, bw, bh = band
                before = grab(display, window, x0, y0, bw, bh)
                bars_before = grab(display, window, *bars)
                t0 = time.perf_counter()
                XT.XTestFakeKeyEvent(display, code, 1, 0)
                XT.XTestFakeKeyEvent(display, code, 0, 0)
                X.XFlush(display)
                now = None
                while time.perf_counter() - t0 < 2.0:
                    now = grab(display, window, x0, y0, bw, bh)
                    if now is not None and now != before:
                        break
                    now = None
                t1 = time.perf_counter()
                # Counted only while the search still runs (the toolbar
                # still shows "Stop Find in Files", as before the key).
                if now is not None and grab(display, window, *bars) == bars_before != idle_bars:
                    times.append((t1 - t0) * 1000)
                time.sleep(0.05)
            quiet_image(display, window, (0, h - 180, w, 130), quiet=1.0, limit=120)
        if times:
            times.sort()
            print("%-48s keys %d  median %.1f ms  p95 %.1f ms  max %.1f ms" % (
                name, len(times), statistics.median(times), percentile(times, 0.95), times[-1]))
        else:
            print("%-48s no key landed during a search" % name)
    finally:
        stop(app)
        shutil.rmtree(folder, ignore_errors=True)


def stop(app):
    app.terminate()
    try:
        app.wait(5)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()


def main():
    args = sys.argv[1:]
    cut = args.index("--")
    head, cmd = args[:cut], args[cut + 1:]
    mode, name = head[0], head[1]
    keysym, prekeys, keys, ctrl, again, gold, alternate = 0x78, "", 0, False, False, False, 0
    word, other = "", ""
    rest = head[2:]
    if mode in ("type", "validate", "find", "findtype"):
        keys = int(rest.pop(0))
    while rest:
        opt = rest.pop(0)
        if opt == "--keysym":
            keysym = int(rest.pop(0), 16)
        elif opt == "--ctrl":
            ctrl = True
        elif opt == "--gold":
            gold = True
        elif opt == "--alternate":
            alternate = int(rest.pop(0), 16)
        elif opt == "--again":
            again = True
        elif opt == "--prekeys":
            prekeys = rest.pop(0)
        elif opt == "--word":
            word = rest.pop(0)
        elif opt == "--other":
            other = rest.pop(0)
    xvfb, disp = start_xvfb()
    home = tempfile.mkdtemp(prefix="tv_ide_latency_")
    os.makedirs(os.path.join(home, "gtk-3.0"))
    with open(os.path.join(home, "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-cursor-blink=false\n")
    # tvdev's seed profile: no start-up dialog over the measured window.
    os.makedirs(os.path.join(home, "tarvex"), mode=0o700)
    with open(os.path.join(home, "tarvex", "tvdev_profile.ini"), "w") as f:
        if mode in ("find", "findtype"):
            f.write(FIND_PROFILE % (os.path.abspath(cmd[1]), "yes" if mode == "find" else "no"))
        else:
            f.write("[settings]\nstartup help=no\n")
    env = dict(os.environ, DISPLAY=disp, XDG_CONFIG_HOME=home, NO_AT_BRIDGE="1")
    display = None
    try:
        for _ in range(100):
            display = X.XOpenDisplay(disp.encode())
            if display:
                break
            time.sleep(0.05)
        if mode == "open":
            if again:
                measure_open(name, env, cmd, display, report=False)
            measure_open(name, env, cmd, display)
        elif mode == "validate":
            measure_validate(name, env, cmd, display, keys)
        elif mode == "find":
            measure_find(name, env, cmd, display, keys, word, other)
        elif mode == "findtype":
            measure_find_typing(name, env, cmd, display, keys, word)
        else:
            measure_keys(name, env, cmd, display, keys, keysym, prekeys, ctrl, gold, alternate)
    finally:
        if display:
            X.XCloseDisplay(display)
        xvfb.terminate()
        xvfb.wait(5)
        shutil.rmtree(home, ignore_errors=True)


main()
