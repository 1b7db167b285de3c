#!/usr/bin/env python3
"""tv4gl's EDIT hands its program to tvdev and gets it back, end to end under
a private Xvfb: tv4gl -headless at the prompt runs OLD "prog" and EDIT, which
starts the real tvdev beside it ("tvdev /edit PROGRAM ANSWER"); a line is
typed into tvdev's window and saved, the close box ends tvdev, the answer
file's four lines end in "$status = CANCEL", and tv4gl's LIST shows the
program as it was. CASE "run": the typed line is not saved by hand; Alt+R
saves it, answers "$status = RUN" and ends tvdev, and LIST shows the line.

usage: edit_handover_test.py APPS_FOLDER [CASE]   (CASE: cancel (default) run; exit 77: skipped)"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402

apps = os.path.abspath(sys.argv[1])
CASE = sys.argv[2] if len(sys.argv) > 2 else "cancel"
tvdev = os.path.join(apps, "tvdev")
tv4gl = os.path.join(apps, "tv4gl")
if not os.access(tvdev, os.X_OK):
    print("skipped: %s is not built" % tvdev)
    sys.exit(77)
for tool in ("Xvfb", "xdotool"):
    if subprocess.run(["which", tool], capture_output=True).returncode != 0:
        print("skipped: %s missing" % tool)
        sys.exit(77)


def wait_for(what, test, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        got = test()
        if got:
            return got
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


DISPLAY = None   # this run's private display: other tests' tvdevs run on theirs


def tvdev_process():
    """The pid and arguments of the tvdev that tv4gl started (the one on this
    run's display)."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % pid) != os.path.realpath(tvdev):
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("DISPLAY=%s" % DISPLAY).encode() not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = [a.decode() for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        return int(pid), args
    return None


def main():
    work = tempfile.mkdtemp(prefix="tv_edit_handover_")
    os.makedirs(os.path.join(work, "tmp"))
    global DISPLAY
    xvfb, display = wt.start_display(work)
    DISPLAY = display
    env = wt.window_env(work, display)
    env["TMPDIR"] = os.path.join(work, "tmp")
    with open(os.path.join(work, "prog.tvsrc"), "w") as f:
        f.write('PRINT "kept"\n')
    proc = subprocess.Popen([tv4gl, "-headless"], cwd=work, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    failed = None
    try:
        proc.stdin.write(b'OLD "prog"\nEDIT\n')
        proc.stdin.flush()
        pid, args = wait_for("tvdev to start", tvdev_process)
        assert args[1:2] == ["/edit"] and len(args) == 4, args
        program, answer = args[2], args[3]
        assert os.path.basename(program).startswith("tv4gl_program_"), program
        # The answer file is removed by tv4gl once read: a second name for it
        # keeps what tvdev writes (tvdev rewrites the file in place).
        fd = os.open(answer, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.close(fd)
        kept = os.path.join(work, "answer.kept")
        os.link(answer, kept)

        window = wt.find_window(env, _Pid(pid))
        wt.xdo(env, "windowfocus", "--sync", window)
        time.sleep(1.0)
        wt.xdo(env, "key", "ctrl+Home")
        wt.xdo(env, "type", "--delay", 30, 'PRINT "typed"')
        wt.xdo(env, "key", "Return")
        if CASE == "run":
            # Alt+R saves the program, hands it back to tv4gl and ends tvdev.
            wt.xdo(env, "key", "alt+r")
        else:
            wt.xdo(env, "key", "ctrl+s")
        try:
            wait_for("the save", lambda: b'PRINT "typed"' in open(program, "rb").read(), 30)
        except AssertionError:
            # The screen as it was, kept in the work folder of the failed run.
            shot = subprocess.run(["xwd", "-root", "-silent"], env=env, capture_output=True).stdout
            with open(os.path.join(work, "screen.xwd"), "wb") as f:
                f.write(shot)
            raise
        if CASE != "run":
            wt.close_window(display, window)
        wait_for("tvdev to end", lambda: tvdev_process() is None, 30)

        with open(kept, "rb") as f:
            lines = f.read().split(b"\r\n")
        assert len(lines) == 5 and lines[4] == b"", lines
        assert lines[0].startswith(b"!file status as of "), lines
        assert lines[1] == b"!", lines
        assert lines[2] == b"$file =  " + program.encode(), lines
        assert lines[3] == (b"$status = RUN" if CASE == "run" else b"$status = CANCEL"), lines

        out, err = proc.communicate(b"LIST\nEXIT\n", timeout=60)
        text = out.decode(errors="replace")
        assert 'PRINT "kept"' in text, text
        if CASE == "run":
            assert 'PRINT "typed"' in text, text
        else:
            assert "typed" not in text, text
    except AssertionError as e:
        failed = str(e) or "assertion"
    finally:
        if proc.poll() is None:
            proc.kill()
        found = tvdev_process()
        if found:
            os.kill(found[0], 9)
    return wt.end_run(proc, xvfb, work, failed)


class _Pid:
    """What find_window needs of a process: its pid."""
    def __init__(self, pid):
        self.pid = pid

    def poll(self):
        return None if os.path.exists("/proc/%d" % self.pid) else 0


sys.exit(main())
