#!/usr/bin/env python3
"""Editor latency under a private Xvfb display, for bench/bench_ide.sh.

  ide_latency.py type NAME KEYS [--keysym HEX] [--ctrl] [--prekeys "k1 k2"] -- COMMAND...
      An XTest press and release of one key (default 0x78, "x"; 0xff56 is
      Page Down; with --ctrl, Control held), then the window's pixels read back (XGetImage) until they
      differ: the time from the press to the first changed pixel, KEYS times.
      After the first key only a band around the changed rows is read.
      Prints the median, the 95th percentile and the maximum.
  ide_latency.py open NAME [--again] -- COMMAND...
      The time from starting the command to its window painted: the last
      change of the window's pixels that touches more than 24 rows (a caret
      alone does not count) before 2 s without such a change. With --again,
      the command runs once first (not measured) in the same settings
      folder, so that the start measured finds the files a first start makes.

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


def measure_keys(name, env, cmd, display, keys, keysym, prekeys, ctrl):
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
        code = X.XKeysymToKeycode(display, keysym)
        control = X.XKeysymToKeycode(display, 0xffe3)   # Control_L
        band = (0, 0, w, h)
        times = []
        for i in range(keys):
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
    keysym, prekeys, keys, ctrl, again = 0x78, "", 0, False, False
    rest = head[2:]
    if mode == "type":
        keys = int(rest.pop(0))
    while rest:
        opt = rest.pop(0)
        if opt == "--keysym":
            keysym = int(rest.pop(0), 16)
        elif opt == "--ctrl":
            ctrl = True
        elif opt == "--again":
            again = True
        elif opt == "--prekeys":
            prekeys = rest.pop(0)
    xvfb, disp = start_xvfb()
    home = tempfile.mkdtemp(prefix="tv_ide_latency_")
    os.makedirs(os.path.join(home, "gtk-3.0"))
    with open(os.path.join(home, "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-cursor-blink=false\n")
    # tvdev's seed profile: no start-up dialog over the measured window.
    os.makedirs(os.path.join(home, "tarvex"), mode=0o700)
    with open(os.path.join(home, "tarvex", "tvdev_profile.ini"), "w") as f:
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
        else:
            measure_keys(name, env, cmd, display, keys, keysym, prekeys, ctrl)
    finally:
        if display:
            X.XCloseDisplay(display)
        xvfb.terminate()
        xvfb.wait(5)
        shutil.rmtree(home, ignore_errors=True)


main()
