#!/usr/bin/env python3
"""Text windows and the request button as a program meets them: tv4gl runs a
program on a private Xvfb that opens "textwindow://" channels and prints
into them; xdotool finds each window by its title and reads its geometry,
clicks into it and types Ctrl+A and Ctrl+C, and xclip reads what the window
put on the clipboard. A second program waits at DELAY: its request button
is found among the screen's windows, clicked, and the program goes on.

Cases: the title and the size in characters and lines, centred placement,
the lines written (records become lines), the "max" limit keeping the newest
lines, a channel closed by the program closing its window, and the request
button of DELAY holding the program until it is clicked (found among the shown
windows once it stops moving, clicked again where it is if the program has not
gone on within 5 s). Each wait polls until the condition
holds or 60 s pass.

Usage: text_windows_program.py TV4GL
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

TV4GL = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="tv_textwin_")
FAILURES = []
CHECKS = [0]

PROGRAM = r'''
OPEN #1: NAME "textwindow://Log?width=60&height=10", ACCESS OUTPUT
PRINT #1: "first"
PRINT #1: "second"
PRINT #1: "third"
OPEN #2: NAME "textwindow://Kept?max=3&width=30&height=5", ACCESS OUTPUT
FOR i = 1 TO 5
  PRINT #2: "kept line"; i
NEXT i
OPEN #3: NAME "textwindow://Brief", ACCESS OUTPUT
PRINT #3: "gone soon"
CLOSE #3
PRINT "ready"
DELAY 120
END
'''


DELAY_PROGRAM = r'''
OPEN #1: NAME "textwindow://Waiting?width=20&height=2", ACCESS OUTPUT
PRINT "before"
DELAY
OPEN #2: NAME "textwindow://Done?width=20&height=2", ACCESS OUTPUT
PRINT #2: "clicked"
DELAY 120
END
'''


def check(ok, what):
    CHECKS[0] += 1
    if not ok:
        FAILURES.append(what)
    return ok


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        c = os.read(read, 1)
        if not c:
            break
        number += c
    os.close(read)
    return server, ":" + number.decode().strip()


def run(env, *args):
    return subprocess.run(list(args), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def wait_until(what, probe):
    deadline = time.time() + 60
    while time.time() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    check(False, what + ": not within 60 s")
    return None


def window_of(env, title):
    out = run(env, "xdotool", "search", "--onlyvisible", "--name", "^%s$" % title).stdout.split()
    return out[0] if out else None


def geometry(env, window):
    values = {}
    for line in run(env, "xdotool", "getwindowgeometry", "--shell", window).stdout.splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value) if value.isdigit() else value
    return values


def copied_text(env, window):
    """Clicks the window's first line, selects every line, copies; the clipboard's text.
    The toolkit hands plain text to X with the platform's line ends (LF).
    The click and the keys are made again every 5 s while nothing comes: on a
    busy machine they can reach the window before it takes the focus."""
    marker = "nothing copied yet"
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=marker, env=env, text=True)
    g = geometry(env, window)
    asked = [0.0]

    def probe():
        if time.time() - asked[0] >= 5:
            run(env, "xdotool", "mousemove", str(g["X"] + 10), str(g["Y"] + 5), "click", "1")
            run(env, "xdotool", "windowfocus", "--sync", window)
            run(env, "xdotool", "key", "--window", window, "ctrl+a", "ctrl+c")
            asked[0] = time.time()
        r = run(env, "xclip", "-o", "-selection", "clipboard")
        return r.stdout if r.returncode == 0 and r.stdout and r.stdout != marker else None
    return wait_until("clipboard of window %s" % window, probe) or ""


def viewable(env, window):
    return "IsViewable" in run(env, "xwininfo", "-id", window).stdout


def small_tv4gl_windows(env):
    """The top-level windows of tv4gl under 400 x 60 pixels that are shown: (id, x, y,
    width, height). The root's children include the toolkit's windows that are made
    but not mapped, which a click cannot reach."""
    found = []
    for line in run(env, "xwininfo", "-root", "-children").stdout.splitlines():
        parts = line.split()
        if len(parts) < 4 or '"tv4gl":' not in line:
            continue
        for p in parts:
            if "x" in p and "+" in p and p[0].isdigit():
                size, _, at = p.partition("+")
                w, _, h = size.partition("x")
                x, _, y = at.partition("+")
                if int(w) < 400 and int(h) < 60 and int(w) > 20 and viewable(env, parts[0]):
                    found.append((parts[0], int(x), int(y), int(w), int(h)))
                break
    return found


def settled(probe):
    """probe's value once it reads the same three times 0.2 s apart, else None. The
    request button appears over the main window, which is shown for it and may
    still move (the button follows it) when the button is first mapped."""
    first = probe()
    for _ in range(2):
        time.sleep(0.2)
        if not first or probe() != first:
            return None
    return first


def click_and_wait(env):
    """Clicks the middle of the request button where it is now; the window Done once
    the program has gone on, else None after 5 s. A click that lands while the button
    is still being moved with its main window reaches the console instead, so the
    caller clicks again at the button's new place."""
    buttons = settled(lambda: small_tv4gl_windows(env))
    if buttons:
        _, x, y, w, h = buttons[0]
        run(env, "xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    deadline = time.time() + 5
    while time.time() < deadline:
        done = window_of(env, "Done")
        if done:
            return done
        time.sleep(0.1)
    return None


def request_button_case(env):
    program = os.path.join(WORK, "delay.tvsrc")
    with open(program, "w") as f:
        f.write(DELAY_PROGRAM)
    tv = subprocess.Popen([TV4GL, program], cwd=WORK, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until("the window titled Waiting", lambda: window_of(env, "Waiting"))
        buttons = wait_until("the request button", lambda: settled(lambda: small_tv4gl_windows(env)))
        check(window_of(env, "Done") is None, "the program waits at DELAY")
        if buttons:
            check(wait_until("the program goes on after the click", lambda: click_and_wait(env)) is not None,
                  "the click on the request button ends the DELAY")
            check(not small_tv4gl_windows(env), "the request button is gone after its click")
    finally:
        tv.kill()
        tv.wait()


def main():
    server, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=WORK + "/config", XDG_STATE_HOME=WORK + "/state",
               XDG_RUNTIME_DIR=WORK + "/run", TMPDIR=WORK, ASAN_OPTIONS="detect_leaks=0")
    os.makedirs(WORK + "/run", mode=0o700, exist_ok=True)
    program = os.path.join(WORK, "windows.tvsrc")
    with open(program, "w") as f:
        f.write(PROGRAM)
    tv = subprocess.Popen([TV4GL, program], cwd=WORK, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    try:
        log = wait_until("the window titled Log", lambda: window_of(env, "Log"))
        kept = wait_until("the window titled Kept", lambda: window_of(env, "Kept"))
        if log and kept:
            g = geometry(env, log)
            # 60 characters by 10 lines of the console font, centred on the screen.
            check(g["WIDTH"] % 60 == 0 and g["HEIGHT"] % 10 == 0, "Log is 60 x 10 cells: %r" % g)
            check(abs(g["X"] - (1280 - g["WIDTH"]) // 2) <= 1 and abs(g["Y"] - (1024 - g["HEIGHT"]) // 2) <= 1,
                  "Log is centred: %r" % g)
            k = geometry(env, kept)
            check(k["WIDTH"] * 2 == g["WIDTH"] and k["HEIGHT"] * 2 == g["HEIGHT"], "Kept is 30 x 5 cells: %r" % k)
            text = copied_text(env, log)
            check(text == "first\nsecond\nthird", "Log's lines: %r" % text)
            text = copied_text(env, kept)
            lines = text.split("\n")
            check([l.rstrip() for l in lines] == ["kept line 3", "kept line 4", "kept line 5"],
                  "Kept holds the newest three lines: %r" % text)
            # The channel the program closed took its window along.
            check(wait_until("Brief closed", lambda: window_of(env, "Brief") is None or None) is None or
                  window_of(env, "Brief") is None, "Brief was closed with its channel")
        tv.kill()
        tv.wait()
        request_button_case(env)
    finally:
        if tv.poll() is None:
            tv.kill()
            tv.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(WORK, ignore_errors=True)
    for f in FAILURES:
        print("FAILED:", f)
    print("%d passed, %d failed" % (CHECKS[0] - len(FAILURES), len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
