#!/usr/bin/env python3
"""tvdev's dialogs under a private Xvfb, with the real tvdev: the Settings
dialog reached through the Tools menu, a changed setting written to the
profile and shown again after a restart; the keyword-colouring change and
its restart (the old tvdev ends, a new one starts with colouring off); the
About box; the start-up dialog on a first start, answered "No" with its box
checked, absent at the next start; Check for Updates against a local HTTPS
server with a test certificate, the notes' address opened on a click;
Deployment Properties' check box kept in the profile.

usage: tvdev_dialogs_test.py TVDEV CASE
  (CASE: settings_kept coloring_restart about startup update deployment_properties;
         exit 77: skipped)"""
import getpass
import os
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402
from tvdev_window_test import Run, seed_profile, wait_for, window_setup, xdo  # noqa: E402

PROGRAM = 'PRINT "hello"\nend\n'
# The Settings dialog's check boxes from the top, in one column: the
# Editor group's nine ("Disable Keyword Coloring" is the eighth), then the
# Files group's four.
COLORING_BOX = 7


def check_boxes(env, window):
    """The window points of the dialog's check boxes, top to bottom: the
    column of their indicators is where the first checked (blue) one lies,
    and each indicator is a run of white or blue pixels there (a checked
    box's mark splits its run, so runs a few pixels apart are one)."""
    w, h, rows = wt.grab(env, window)
    def blue(p):
        return p[2] > 180 and p[0] < 120 and 90 < p[1] < 170
    x0 = min(x for y in range(h) for x in range(w // 2) if blue(rows[y][x]))
    cx = x0 + 7
    runs = []
    for y in range(h):
        p = rows[y][cx]
        if blue(p) or tuple(p[:3]) == (255, 255, 255):
            if runs and y - runs[-1][1] <= 4:
                runs[-1][1] = y
            else:
                runs.append([y, y])
    return [(cx, (a + b) // 2) for a, b in runs if b - a >= 8]


def painted_boxes(env, window, count):
    """The dialog's check boxes once `count` of them are painted (a dialog
    just shown, or a box's indicator mid-change, shows fewer or none)."""
    def boxes():
        try:
            found = check_boxes(env, window)
        except ValueError:   # no checked indicator drawn yet
            return None
        return found if len(found) == count else None
    return wait_for("%d painted check boxes" % count, boxes, timeout=20)


def windows_named(env, name):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env, capture_output=True,
                       text=True)
    return r.stdout.split()


def wait_window(env, name, timeout=30):
    return wait_for("the window " + name, lambda: windows_named(env, name), timeout=timeout)[0]


def wait_gone(env, name, timeout=30):
    wait_for("the window %s to close" % name, lambda: not windows_named(env, name), timeout=timeout)


def profile_path(env):
    return os.path.join(env["XDG_CONFIG_HOME"], "tarvex", "tvdev_profile_%s.ini" % getpass.getuser().lower())


def profile_values(env):
    """The profile as {(section, key): value}."""
    values, section = {}, ""
    with open(profile_path(env)) as f:
        for line in f.read().splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1].lower()
            elif "=" in line:
                key, value = line.split("=", 1)
                values[(section, key.strip().lower())] = value.strip()
    return values


def open_dialog(r, menu, item, title):
    """Opens a dialog by its menu's keys (`menu` the menu's Alt key, `item`
    the item's letter) and gives it the focus; returns its window."""
    xdo(r.env, "windowfocus", "--sync", r.window)
    xdo(r.env, "key", menu)
    time.sleep(0.3)
    xdo(r.env, "key", item)
    dialog = wait_window(r.env, title)
    xdo(r.env, "windowfocus", "--sync", dialog)
    time.sleep(0.3)
    return dialog


def open_settings(r):
    """Tools > Change System Settings."""
    return open_dialog(r, "alt+t", "s", "^Settings$")


def field_text(r):
    """The focused field's whole text, through the clipboard."""
    xdo(r.env, "key", "ctrl+a")
    return r.copy()


def finish(proc):
    """The ended tvdev's standard error holds no sanitizer report."""
    _, err = proc.communicate(timeout=60)
    assert not (b"ERROR: " in err and b"Sanitizer" in err), "stderr:\n" + err.decode(errors="replace")


def end(r):
    if r.proc.poll() is None:
        wt.close_window(r.display, r.window)
        assert wt.wait_end(r.proc, 60) == 0, "tvdev ended with %s" % r.proc.returncode
    finish(r.proc)


# The keys the dialog's OK writes, every one whatever changed.
WRITTEN = [("files", "clean up temps"), ("files", "create versions"), ("files", "show versions"),
           ("settings", "suppress program headers"), ("identification", "company"),
           ("identification", "initials"), ("identification", "name"), ("settings", "autowrap"),
           ("settings", "fillstop"), ("files", "auto update check"), ("settings", "shift insert"),
           ("settings", "autosave"), ("settings", "allow_ascii_binary"), ("settings", "right margin"),
           ("files", "backup count"), ("settings", "mark finds"), ("settings", "caret"),
           ("settings", "smartselect"), ("settings", "ignore caps lock"), ("settings", "disable keypad editing"),
           ("settings", "on open do"), ("settings", "disable keyword coloring")]


def case_settings_kept(tvdev, work, env, display):
    r = Run(tvdev, work, env, display, PROGRAM)
    open_settings(r)
    # Name has the focus; Initials follows it.
    xdo(r.env, "key", "ctrl+a")
    xdo(r.env, "type", "--delay", "30", "Ada Lovelace")
    xdo(r.env, "key", "Tab")
    xdo(r.env, "key", "ctrl+a")
    xdo(r.env, "type", "--delay", "30", "ADAX")   # a fourth character is not taken
    xdo(r.env, "key", "Return")
    wait_gone(r.env, "^Settings$")
    values = profile_values(env)
    assert values[("identification", "name")] == "Ada Lovelace", values
    assert values[("identification", "initials")] == "ADA", values
    missing = [k for k in WRITTEN if k not in values]
    assert not missing, "keys not written: %r" % missing
    assert values[("settings", "disable keyword coloring")] == "no", values
    end(r)

    # A new start shows what the profile kept.
    r = Run(tvdev, work, env, display, PROGRAM)
    open_settings(r)
    got = field_text(r)
    assert got == "Ada Lovelace", "the Name field shows %r" % got
    xdo(r.env, "key", "Tab")
    got = field_text(r)
    assert got == "ADA", "the Initials field shows %r" % got
    xdo(r.env, "key", "Escape")
    wait_gone(r.env, "^Settings$")
    end(r)


def case_coloring_restart(tvdev, work, env, display):
    r = Run(tvdev, work, env, display, PROGRAM)
    dialog = open_settings(r)
    boxes = painted_boxes(r.env, dialog, 13)
    x, y = boxes[COLORING_BOX]
    xdo(r.env, "mousemove", "--window", dialog, x, y)
    xdo(r.env, "click", 1)
    # The box's indicator changes over a few frames: its repaint is awaited.
    painted_boxes(r.env, dialog, 13)   # the clicked box repainted
    xdo(r.env, "key", "Return")
    # The frame is titled "TVDEV" too: the question is the window that is not it.
    question = wait_for("the restart question", lambda: [w for w in windows_named(r.env, "^TVDEV$")
                                                         if w != r.window])[0]
    xdo(r.env, "windowfocus", "--sync", question)
    time.sleep(0.3)
    xdo(r.env, "key", "Return")   # Yes, the default
    assert wt.wait_end(r.proc, 60) == 0, "tvdev ended with %s" % r.proc.returncode
    assert profile_values(env)[("settings", "disable keyword coloring")] == "yes"
    # The new tvdev, started as the old one ended.
    window = wait_window(env, "^TVDEV$", timeout=60)
    pid = int(subprocess.run(["xdotool", "getwindowpid", window], env=env, capture_output=True,
                             text=True).stdout.strip())
    assert pid != r.proc.pid
    # It runs with colouring off: its language file is the no-colour one.
    nocolor = os.path.join(env["XDG_CONFIG_HOME"], "tarvex",
                           "tvdev_tv4glnocolor_%s.ini" % getpass.getuser().lower())
    wt.close_window(display, window)
    wait_for("the new tvdev to end", lambda: not os.path.exists("/proc/%d" % pid) or
             open("/proc/%d/stat" % pid).read().split()[2] == "Z", timeout=60)
    assert os.path.exists(nocolor), "no %s after the restarted run" % nocolor


def case_about(tvdev, work, env, display):
    r = Run(tvdev, work, env, display, PROGRAM)
    open_dialog(r, "alt+h", "a", "^About TVDEV$")
    xdo(r.env, "key", "Return")
    wait_gone(r.env, "^About TVDEV$")
    end(r)


def case_startup(tvdev, work, env, display):
    # No seed: a first start as a user gets it.
    seed_profile(env, "")
    r = Run(tvdev, work, env, display, PROGRAM)
    dialog = wait_window(r.env, "^TVDEV Startup$")
    xdo(r.env, "windowfocus", "--sync", dialog)
    time.sleep(0.3)
    # Yes has the focus; Tab order: the check box, Yes, No.
    xdo(r.env, "key", "shift+Tab")
    xdo(r.env, "key", "space")    # "Don't show me this dialog again"
    xdo(r.env, "key", "Escape")   # No
    wait_gone(r.env, "^TVDEV Startup$")
    assert profile_values(env)[("settings", "startup help")] == "no"
    r.window = wait_window(r.env, "^TVDEV$")
    end(r)
    r = Run(tvdev, work, env, display, PROGRAM)
    time.sleep(2)
    assert not windows_named(r.env, "^TVDEV Startup$"), "the start-up dialog came again"
    end(r)


SERVER = r"""import http.server, ssl, sys
body = open(sys.argv[3], 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print('GET %s %s' % (self.path, self.headers.get('User-Agent')), flush=True)
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
"""


def case_update(tvdev, work, env, display):
    """Check for Updates against a local HTTPS server with a test certificate:
    "Newer version available!" with the notes, whose one address goes to the
    desktop's opener on a click."""
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    text = os.path.join(work, "tvversion.txt")
    with open(text, "w") as f:
        f.write("$version 99.0\r\n$build 1\r\n$urgency high\r\n$text Read https://example.org/news first\r\n")
    with open(os.path.join(work, "server.py"), "w") as f:
        f.write(SERVER)
    server = subprocess.Popen([sys.executable, os.path.join(work, "server.py"), cert, key, text],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        seed_profile(env, "[settings]\nstartup help=no\n[update]\naddress=https://127.0.0.1:%d/tarvex/tvversion.txt"
                          "\nca file=%s\n" % (port, cert))
        # The desktop's opener: a script that writes its arguments.
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        opened = os.path.join(work, "opened.txt")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nprintf '%%s|' \"$@\" > '%s.tmp' && mv '%s.tmp' '%s'\n" % (opened, opened, opened))
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        env = dict(env, PATH=bin_dir + ":" + env["PATH"])
        r = Run(tvdev, work, env, display, PROGRAM)
        dialog = open_dialog(r, "alt+h", "c", "^Newer version available!$")
        assert server.stdout.readline().strip() == "GET /tarvex/tvversion.txt Tarvex 4GL"
        # The notes: the white rows in the middle of the dialog, once painted.
        def notes_rows():
            w, h, rows = wt.grab(r.env, dialog)
            white = [y for y in range(h) if tuple(rows[y][w // 2][:3]) == (255, 255, 255)]
            return (w, white) if len(white) > 40 else None
        w, white = wait_for("the notes to be painted", notes_rows)
        y = white[len(white) // 2]
        xdo(r.env, "mousemove", "--window", dialog, w // 2, y)
        xdo(r.env, "click", 1)
        got = wait_for("the address to be opened", lambda: os.path.exists(opened) and open(opened).read())
        assert got == "https://example.org/news|", "the opener got %r" % got
        xdo(r.env, "windowfocus", "--sync", dialog)
        xdo(r.env, "key", "Escape")   # Remind me later
        wait_gone(r.env, "^Newer version available!$")
        assert r.proc.poll() is None, "tvdev ended"
        end(r)
    finally:
        server.kill()
        server.wait()


def case_deployment_properties(tvdev, work, env, display):
    """Project > Deployment Properties sets [deployment] "noshow" from its
    check box, which starts as the profile says."""
    r = Run(tvdev, work, env, display, PROGRAM)
    for want in ("yes", "no"):
        open_dialog(r, "alt+p", "y", "^Deployment Properties$")
        xdo(r.env, "key", "space")    # the check box has the focus
        xdo(r.env, "key", "Return")
        wait_gone(r.env, "^Deployment Properties$")
        # OK writes the profile as the dialog ends: the write is awaited.
        got = [None]
        def written():
            got[0] = profile_values(env).get(("deployment", "noshow"))
            return got[0] == want
        try:
            wait_for("noshow %r" % want, written, timeout=10)
        except AssertionError:
            raise AssertionError("noshow %r, wanted %r" % (got[0], want))
    end(r)


CASES = {"update": case_update, "deployment_properties": case_deployment_properties, "settings_kept": case_settings_kept, "coloring_restart": case_coloring_restart, "about": case_about,
         "startup": case_startup}


def main():
    setup = window_setup("tvdev_dialogs_")
    if setup == 77:
        return 77
    tvdev, case, work, xvfb, display, env = setup
    failed = None
    try:
        CASES[case](tvdev, work, env, display)
    except Exception:
        failed = traceback.format_exc()
    xvfb.terminate()
    xvfb.wait()
    if failed:
        print("FAILED: %s" % failed)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
