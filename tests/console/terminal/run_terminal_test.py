#!/usr/bin/env python3
"""The ">>> " prompt as a person uses it: tmux runs tv4gl in a terminal,
send-keys types, capture-pane reads the screen.

Cases: typing and RETURN, cursor keys with insert and delete, recall with UP
(a 300-character line comes back whole), TAB abbreviations and completion
with its "Choices" menu, CTRL/C at the prompt, a flood of 100,000 keys, the
prompt after CTRL/C breaks off a program started with -run, and
the terminal's settings after CTRL/C and EXIT and after SIGTERM and SIGHUP
(raw mode is never left behind). Each wait polls the screen until the text shows or 60 s pass.

Usage: run_terminal_test.py TV4GL
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

TV4GL = os.path.abspath(sys.argv[1])
SOCKET = "tvterm%d" % os.getpid()
WORK = tempfile.mkdtemp(prefix="tv_terminal_")
FAILURES = []
CHECKS = [0]


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET] + list(args), check=check,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout


def screen(session):
    return tmux("capture-pane", "-p", "-J", "-t", session)


def wait_for(session, text, what):
    CHECKS[0] += 1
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


def start(session, command, width=400):
    env = ["env", "XDG_CONFIG_HOME=%s/config" % WORK, "XDG_STATE_HOME=%s/state" % WORK,
           "XDG_RUNTIME_DIR=%s/run" % WORK, "TMPDIR=%s" % WORK, "ASAN_OPTIONS=detect_leaks=0"]
    os.makedirs(WORK + "/run", mode=0o700, exist_ok=True)
    tmux("new-session", "-d", "-s", session, "-x", str(width), "-y", "50",
         " ".join(env) + " sh -c '" + command + "'")


def await_prompt(session, what):
    """Waits for an empty ">>> " as the screen's last line: the editor draws it
    after it has put the terminal in raw mode, so keys sent after it are read
    by the editor rather than echoed by the terminal's cooked mode."""
    deadline = time.time() + 60
    while time.time() < deadline:
        lines = [l for l in screen(session).split("\n") if l.strip()]
        if lines and lines[-1].rstrip() == ">>>":
            return
        time.sleep(0.05)
    FAILURES.append("%s: no empty prompt; screen:\n%s" % (what, screen(session)))


def prompt_count(session):
    return screen(session).count(">>> ")


def wait_prompts(session, n, what):
    deadline = time.time() + 60
    while prompt_count(session) < n:
        if time.time() > deadline:
            FAILURES.append("%s: %d prompts never shown; screen:\n%s" % (what, n, screen(session)))
            return
        time.sleep(0.05)


def main():
    # A session that lives for the whole test keeps the tmux server up: when
    # the last session is killed the server exits, and a new session asked
    # for in that moment fails.
    tmux("new-session", "-d", "-s", "keeper", "sleep 3600")
    s = "edit"
    start(s, TV4GL + " -headless; sleep 30")
    wait_for(s, ">>> ", "first prompt")
    # The banner stands once above the first prompt.
    first = wait_for(s, "Tarvex V011.024.10\n>>> ", "the banner")
    if first.count("Tarvex ") != 1:
        FAILURES.append("the banner is not shown once:\n" + first)

    # Typing and RETURN.
    literal(s, "print 1+2")
    keys(s, "Enter")
    wait_for(s, "\n 3 ", "a typed statement runs")
    await_prompt(s, "the prompt after a statement")

    # Cursor keys: insert in the middle; DELETE (backspace) removes before the cursor.
    literal(s, "print 15x")
    keys(s, "BSpace", "Left", "Left")
    literal(s, "2")
    keys(s, "Enter")
    wait_for(s, ">>> print 215\n 215 ", "insert and delete")
    await_prompt(s, "the prompt after insert and delete")

    # Recall: UP offers the last line again for editing.
    n = prompt_count(s)
    keys(s, "Up")
    wait_for(s, ">>> print 215", "UP recalls")
    keys(s, "End")  # END is a terminator at the prompt: beeps and keeps the line
    keys(s, "Enter")
    wait_prompts(s, n + 1, "the recalled line runs")
    wait_for(s, ">>> print 215\n 215 \n>>> print 215\n 215 ", "the recalled line runs")
    await_prompt(s, "the prompt after the recalled line")

    # A 300-character line comes back whole.
    long_text = "".join(chr(ord("a") + i % 26) for i in range(300))
    literal(s, 'print "%s"' % long_text)
    keys(s, "Enter")
    # Headless output goes to the terminal as it is, not broken at 80 columns
    # (the terminal is 400 wide).
    wait_for(s, "\n" + long_text + "\n", "a 300-character line runs")
    await_prompt(s, "the prompt after the long line")
    keys(s, "Up")
    wait_for(s, '>>> print "%s"' % long_text, "a 300-character line is recalled whole")
    keys(s, "C-u")

    # TAB: an abbreviation, a single completion, the "Choices" menu.
    literal(s, "os.")
    keys(s, "Tab")
    wait_for(s, ">>> open structure ", "TAB expands an abbreviation")
    keys(s, "C-u")
    literal(s, "randomi")
    keys(s, "Tab")
    wait_for(s, ">>> randomize", "TAB completes a statement word")
    keys(s, "C-u")
    literal(s, "close ")
    keys(s, "Tab")
    wait_for(s, "Choices", "several candidates show the Choices menu")
    keys(s, "Down", "Enter")
    wait_for(s, ">>> close #", "a pick from the Choices menu")
    keys(s, "C-u")

    # CTRL/C drops the line and prompts again.
    literal(s, "print 99")
    keys(s, "C-c")
    await_prompt(s, "the prompt after CTRL/C")
    literal(s, "print 4*4")
    keys(s, "Enter")
    wait_for(s, "\n 16 ", "the prompt after CTRL/C")
    await_prompt(s, "the prompt before the flood")

    # A flood of 100,000 keys: the field fills, the rest is refused; the prompt lives on.
    chunk = "x" * 5000
    for _ in range(20):
        literal(s, chunk)
    keys(s, "C-u")
    literal(s, "print 6*7")
    keys(s, "Enter")
    wait_for(s, "\n 42 ", "the prompt after a flood of keys")
    tmux("kill-session", "-t", s)

    # CTRL/C breaks off a program named on the command line with -run: the
    # console stays and its next line is read at a ">>> " prompt.
    with open(WORK + "/busy.tvsrc", "w") as f:
        f.write('PRINT "looping"\nDO\nLOOP\n')
    b = "break_run"
    start(b, "cd %s && %s -run busy.tvsrc" % (WORK, TV4GL))
    wait_for(b, "looping", "the program runs")
    keys(b, "C-c")
    wait_for(b, "BREAK at", "CTRL/C breaks off the program")
    await_prompt(b, "the prompt after a program is broken off")
    literal(b, "print 3*3")
    keys(b, "Enter")
    wait_for(b, ">>> print 3*3\n 9 ", "a line typed at the prompt after the break")
    tmux("kill-session", "-t", b)

    # An uncaught error of a program RUN at the console's prompt at a terminal:
    # a person types there, so the console stays and reads the next line
    # (piped or redirected, or with -headless or -batch, the run ends instead).
    with open(WORK + "/fails.tvsrc", "w") as f:
        f.write('Z% = 0%\nPRINT 1% / Z%\n')
    e = "error_at_terminal"
    start(e, "cd %s && %s" % (WORK, TV4GL))
    await_prompt(e, "the console's first prompt")
    literal(e, 'RUN "fails.tvsrc"')
    keys(e, "Enter")
    wait_for(e, "Division by zero at MAIN.2", "the program's error is reported")
    await_prompt(e, "the prompt after the program's error")
    literal(e, "print 4*4")
    keys(e, "Enter")
    wait_for(e, ">>> print 4*4\n 16 ", "a line typed at the prompt after the error")
    tmux("kill-session", "-t", e)

    # The terminal's settings after CTRL/C and EXIT, and after SIGTERM and SIGHUP
    # in the middle of an edit, are the ones before.
    for way, signal in (("exit", 0), ("term", 15), ("hup", 1)):
        t = "restore_" + way
        out = "%s/stty_%s" % (WORK, way)
        start(t, "stty -a > %s.before; %s -headless; stty -a > %s; sleep 30" % (out, TV4GL, out))
        wait_for(t, ">>> ", "prompt before " + way)
        literal(t, "print 5")  # a line in progress: raw mode is on
        if way == "exit":
            n = prompt_count(t)
            keys(t, "C-c")  # CTRL/C drops the line; raw mode ends with the edit
            wait_prompts(t, n + 1, "a fresh prompt after CTRL/C")
            literal(t, "EXIT")
            keys(t, "Enter")
        else:
            shell = tmux("display-message", "-p", "-t", t, "#{pane_pid}").strip()
            pid = subprocess.run(["pgrep", "-P", shell], stdout=subprocess.PIPE, text=True).stdout.split()
            if pid:
                os.kill(int(pid[0]), signal)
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
            FAILURES.append("%s: no terminal settings: %s" % (way, e))
            continue
        for flag in ("icanon", "echo", "isig", "icrnl"):
            if flag in before and flag not in after:
                FAILURES.append("%s: %s not restored (%s)" % (way, flag, " ".join(after)))
        tmux("kill-session", "-t", t, check=False)


try:
    main()
finally:
    tmux("kill-server", check=False)
    shutil.rmtree(WORK, ignore_errors=True)
for f in FAILURES:
    print("FAIL:", f)
print("%d screen checks, %d failed" % (CHECKS[0], len(FAILURES)))
sys.exit(1 if FAILURES else 0)
