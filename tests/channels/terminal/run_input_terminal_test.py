#!/usr/bin/env python3
"""INPUT at a terminal as a person answers it: tmux runs a program in tv4gl,
send-keys types the answers, capture-pane reads the screen.

Cases: an answer edited with the cursor keys (insert in the middle, delete),
several items in one answer, LINE INPUT with commas and quotes, RETURN on an
offered DEFAULT, "exit" setting _EXIT, and CTRL/C during an answer ending the
run with "Program interrupted" (the console then takes EXIT) and the
terminal's cooked settings restored. In a second session an INPUT with
TIMEOUT that nobody answers ends with "Timeout on input".
Each wait polls the screen until the text shows or 60 s pass.

Usage: run_input_terminal_test.py TV4GL
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

TV4GL = os.path.abspath(sys.argv[1])
SOCKET = "tvinput%d" % os.getpid()
WORK = tempfile.mkdtemp(prefix="tv_input_terminal_")
FAILURES = []

PROGRAM = """\
INPUT "Quantity"; Q%
PRINT "twice is"; Q% * 2%
INPUT "Name and age"; N$, A%
PRINT "["; N$; "]"; A%
LINE INPUT "Line"; L$
PRINT "<"; L$; ">"
INPUT "City", DEFAULT "Bern": C$
PRINT "city "; C$
INPUT "Again"; X$
PRINT "exit flag"; _EXIT; "["; X$; "]"
LINE INPUT "Last"; L$
PRINT "not reached"
"""


TIMEOUT_PROGRAM = """\
INPUT "Code", TIMEOUT 5: C$
PRINT "not reached"
"""


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET] + list(args), check=check,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout


def screen(session):
    return tmux("capture-pane", "-p", "-J", "-t", session, check=False)


def wait_for(session, text, what):
    deadline = time.time() + 60
    while time.time() < deadline:
        s = screen(session)
        if text in s:
            return s
        time.sleep(0.05)
    FAILURES.append("%s: %r never shown; screen:\n%s" % (what, text, screen(session)))
    return ""


def keys(session, *k):
    tmux("send-keys", "-t", session, *k)


def literal(session, text):
    tmux("send-keys", "-t", session, "-l", text)


def main():
    program = os.path.join(WORK, "answers.tvsrc")
    with open(program, "w") as f:
        f.write(PROGRAM)
    out = os.path.join(WORK, "stty_after")
    env = ["env", "XDG_CONFIG_HOME=%s/config" % WORK, "XDG_STATE_HOME=%s/state" % WORK,
           "XDG_RUNTIME_DIR=%s/run" % WORK, "TMPDIR=%s" % WORK, "ASAN_OPTIONS=detect_leaks=0"]
    os.makedirs(WORK + "/run", mode=0o700, exist_ok=True)
    s = "answers"
    # The shell traps SIGINT so that it outlives a CTRL/C that reaches the
    # whole foreground group and still records the settings afterwards.
    command = "trap : INT; stty -a > %s.before; %s -headless %s; stty -a > %s; sleep 30" % (
        out, TV4GL, program, out)
    tmux("new-session", "-d", "-s", s, "-x", "200", "-y", "50", " ".join(env) + " sh -c '" + command + "'")

    # An answer edited in place: "15", LEFT, "2" gives 125; a wrong key deleted.
    wait_for(s, "Quantity? ", "the first prompt")
    literal(s, "15")
    keys(s, "Left")
    literal(s, "2")
    keys(s, "Right")
    literal(s, "9")
    keys(s, "BSpace", "Enter")
    wait_for(s, "twice is 250", "an answer edited with the cursor keys")

    # Two items in one answer, a quoted one keeping its comma.
    wait_for(s, "Name and age? ", "the second prompt")
    literal(s, '"Smith, John", 42')
    keys(s, "Enter")
    wait_for(s, "[Smith, John] 42", "two items in one answer")

    # LINE INPUT keeps commas and quotes.
    wait_for(s, "Line? ", "the LINE INPUT prompt")
    literal(s, "a, 'b', \"c\"")
    keys(s, "Enter")
    wait_for(s, "<a, 'b', \"c\">", "a whole line")

    # RETURN on the offered default takes it.
    wait_for(s, "City? ", "the prompt with a default")
    keys(s, "Enter")
    wait_for(s, "city Bern", "the default taken")

    # "exit" sets _EXIT and leaves the answer empty.
    wait_for(s, "Again? ", "the fifth prompt")
    literal(s, "exit")
    keys(s, "Enter")
    wait_for(s, "exit flag 1 []", "exit typed as the answer")

    # CTRL/C during an answer ends the run; the terminal is cooked again.
    wait_for(s, "Last? ", "the last prompt")
    literal(s, "half typed")
    wait_for(s, "Last? half typed", "a half-typed answer")
    keys(s, "C-c")
    wait_for(s, "Program interrupted", "CTRL/C during an answer")
    # The console then takes commands; EXIT ends tv4gl.
    time.sleep(0.5)
    literal(s, "EXIT")
    keys(s, "Enter")
    deadline = time.time() + 60
    while not os.path.exists(out) and time.time() < deadline:
        time.sleep(0.05)
    time.sleep(0.2)
    try:
        with open(out + ".before") as f:
            before = f.read().split()
        with open(out) as f:
            after = f.read().split()
    except OSError as e:
        FAILURES.append("no terminal settings: %s" % e)
        return
    for flag in ("icanon", "echo", "isig", "icrnl"):
        if flag in before and flag not in after:
            FAILURES.append("%s not restored after CTRL/C (%s)" % (flag, " ".join(after)))
    if "not reached" in screen(s):
        FAILURES.append("the run went on after CTRL/C")

    # TIMEOUT 5: no key within half a second ends the answer with 300.
    program = os.path.join(WORK, "timeout.tvsrc")
    with open(program, "w") as f:
        f.write(TIMEOUT_PROGRAM)
    t = "timeout"
    tmux("new-session", "-d", "-s", t, "-x", "200", "-y", "50",
         " ".join(env) + " sh -c '%s -headless %s; sleep 30'" % (TV4GL, program))
    wait_for(t, "Code? ", "the prompt with a time-out")
    wait_for(t, "Timeout on input", "an answer not typed in time")
    if "not reached" in screen(t):
        FAILURES.append("the run went on after the time-out")


try:
    main()
finally:
    tmux("kill-server", check=False)
    shutil.rmtree(WORK, ignore_errors=True)
for f in FAILURES:
    print("FAIL:", f)
sys.exit(1 if FAILURES else 0)
