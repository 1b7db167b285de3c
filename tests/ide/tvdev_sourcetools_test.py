#!/usr/bin/env python3
"""The source tools in tvdev's window, with the real tvdev under a private
Xvfb driven by xdotool: New on a .tvsrc writes the program header (the
"Get Program Info" dialog filled with keys); three selected lines and GOLD R
("New Routine" filled with keys) become a routine and its call; Tab
completions typed into a source; F12 opens the definition window (its title
red and its lines blue on RGB(240, 240, 255), read from a screenshot), also
for a routine of an include file that is not open; "Resolve Ambiguity"
for a routine of two files chooses the active editor's; in "Document
Routine Variables" Enter takes a typed definition over without closing.

usage: tvdev_sourcetools_test.py TVDEV CASE
  (CASE: new_header document_routine routine_template tab_completion definition include_definition ambiguity; exit 77: skipped)"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402
from tvdev_window_test import Run, save, stamp, saved, wait_for, window_main, xdo  # noqa: E402
from tvdev_opens_test import file_menu, window_named  # noqa: E402

F = "!" + "%" * 65


def dialog(r, title):
    window = wait_for("the %s dialog" % title, lambda: window_named(r.env, title), timeout=60)
    xdo(r.env, "windowfocus", "--sync", window)
    time.sleep(0.4)
    return window


def typed(r, text):
    xdo(r.env, "type", "--delay", "40", text)


def keys(r, *names):
    for name in names:
        xdo(r.env, "key", name)
        time.sleep(0.08)


def close(r):
    wt.close_window(r.display, r.window)
    assert wt.wait_end(r.proc, 60) == 0, "tvdev ended with %r" % r.proc.returncode


def case_new_header(r):
    """New, a name typed into the chooser, the program dialog filled: the
    saved file starts with the header and the cursor typed after "Purpose: "."""
    path = os.path.join(r.work, "fresh.tvsrc")
    file_menu(r, "new")
    dialog(r, "Name New File...")
    time.sleep(2.0)   # the chooser fills its list and settles its focus
    # The chooser opens in the test's folder; a bare name is saved there
    # (a typed path would meet the chooser's completion popup).
    typed(r, "fresh.tvsrc")
    time.sleep(0.5)
    keys(r, "alt+s")   # the chooser's Save
    wait_for("the chooser to close", lambda: window_named(r.env, "Name New File...") is None, timeout=60)
    dialog(r, "Get Program Info")
    keys(r, "Tab")
    keys(r, "ctrl+a")
    typed(r, "Ann Lee")
    keys(r, "Tab", "ctrl+a")
    typed(r, "Acme")
    keys(r, "Return")
    wait_for("the program dialog to close", lambda: window_named(r.env, "Get Program Info") is None)
    time.sleep(0.5)
    typed(r, "sums")
    before = stamp(path)
    xdo(r.env, "key", "ctrl+s")
    text = saved(path, before).decode()
    lines = text.replace("\r\n", "\n").split("\n")
    assert lines[0] == F, lines[:3]
    assert lines[1] == "! Program: fresh.tvsrc", lines[1]
    assert lines[3] == "! Author : Ann Lee" and lines[4] == "! Company: Acme", lines[:8]
    assert lines[5].startswith("! Date   : "), lines[5]
    assert lines[6] == "! Purpose: sums", lines[6]
    assert "!         M a i n   L o g i c   A r e a" in lines and "stop" in lines, lines
    assert lines[-1] == "end", lines[-3:]
    assert len(lines) == 33, len(lines)
    close(r)


ROUTINE_SOURCE = "total = 0\nprint total\ntotal = total + 1\nprint total\nstop\n" + F + \
    "\n!         R o u t i n e s\n" + F + "\n\nend\n"


def case_routine_template(r):
    """Lines 2-4 selected, GOLD R, "New Routine" filled: the saved text holds
    the call in their place and the routine after the banner."""
    keys(r, "ctrl+Home", "Down", "shift+Down", "shift+Down", "shift+Down")
    keys(r, "Escape", "r")
    dialog(r, "New Routine")
    typed(r, "show_total")
    keys(r, "Tab")
    typed(r, "total")
    keys(r, "Return")
    wait_for("the routine dialog to close", lambda: window_named(r.env, "New Routine") is None)
    time.sleep(0.5)
    typed(r, "prints it")
    text = save(r.env, r.path).decode()
    want = ("total = 0\nshow_total\nstop\n" + F + "\n!         R o u t i n e s\n" + F + "\n\n\n\n" + F +
            "\n! s h o w _ t o t a l \n" + F + "\n!\n! Brief description:\n!    prints it\n!\n" +
            "! Expected on entry:\n!    total\n!\n! Locals used:\n!    \n!\n! Results on exit:\n!    \n!\n" + F +
            "\nroutine show_total with total\n    print total\n  total = total + 1\n  print total\nend routine\n")
    assert text.startswith(want), "got:\n%s\nwanted the start:\n%s" % (text, want)
    close(r)


def case_tab_completion(r):
    """The operator shortcut, a keyword typed wrong and an abbreviation, each
    completed by Tab; Tab after an unknown word inserts its tab."""
    keys(r, "ctrl+End")
    typed(r, "x-")
    keys(r, "Tab")
    typed(r, "1")
    keys(r, "Return")
    typed(r, "pritn")
    keys(r, "Tab")
    typed(r, "x")
    keys(r, "Return")
    typed(r, "p.")
    keys(r, "Tab")
    keys(r, "Return")
    typed(r, "zq")
    keys(r, "Tab")
    text = save(r.env, r.path).decode().replace("\r\n", "\n")
    # (The tab itself: a tab, or blanks where the configuration replaces tabs.)
    head = "x = x - 1\nprint x\nprint @\nzq"
    assert text.startswith(head) and len(text) > len(head) and not text[len(head):].strip(), repr(text)
    close(r)


DEFINITION_SOURCE = "show_total\nstop\n" + F + "\n! s h o w _ t o t a l \n" + F + "\n!\n! Brief description:\n" + \
    "!    prints the total\n!\n! Expected on entry:\n!    total\n!\n! Locals used:\n!    \n!\n" + \
    "! Results on exit:\n!    \n!\n" + F + "\nroutine show_total with total\n  print total\nend routine\nend\n"


def case_definition(r):
    """F12 on a routine's call: its window, titled by the routine, shows the
    section titles in red and the lines in blue on 240,240,255."""
    keys(r, "ctrl+Home", "Right", "Right")
    keys(r, "F12")
    window = wait_for("the definition window", lambda: window_named(r.env, "show_total"))
    time.sleep(1.0)

    def colours():
        w, h, rows = wt.grab(r.env, window)
        seen = {}
        for y in range(h):
            for x in range(w):
                seen[rows[y][x]] = seen.get(rows[y][x], 0) + 1
        return seen

    def painted():
        seen = colours()
        return seen if seen.get((255, 0, 0), 0) > 20 and seen.get((0, 0, 255), 0) > 20 else None

    seen = wait_for("the red titles and blue lines", painted)
    assert seen.get((240, 240, 255), 0) > 1000, "background pixels: %d" % seen.get((240, 240, 255), 0)
    # The focus stays with the editor: typing goes on in the source.
    assert r.proc.poll() is None
    close(r)


INCLUDE_SOURCE = "show_total\n%include 'defs'\nstop\nend\n"
INCLUDE_FILE = "! The ledger's shared routines\n" + F + "\n! s h o w _ t o t a l \n" + F + \
    "\n!\n! Brief description:\n!    prints the total\n!\n! Expected on entry:\n!    total\n!\n" + F + \
    "\nroutine show_total with total\n  print total\nend routine\n"


def case_include_definition(r):
    """F12 on a routine that only an include file defines, the include file
    not open: its definition window, titled by the routine, shows the
    header's sections (red titles), not "Routine Not Found"."""
    def shown():
        return window_named(r.env, "show_total")

    window = None
    for _ in range(4):
        # Again when the keys went out before the editor had the focus.
        xdo(r.env, "windowfocus", "--sync", r.window)
        keys(r, "ctrl+Home", "Right", "Right", "F12")
        try:
            window = wait_for("the definition window", shown, timeout=15)
            break
        except AssertionError:
            assert window_named(r.env, "Routine Not Found") is None, "F12 did not find the include file's routine"
    assert window, "no definition window for show_total"

    def titles():
        w, h, rows = wt.grab(r.env, window)
        red = sum(1 for y in range(h) for x in range(w) if rows[y][x] == (255, 0, 0))
        return red if red > 20 else None

    wait_for("the red section titles", titles)
    assert window_named(r.env, "Routine Not Found") is None
    close(r)


AMBIGUITY_SOURCE = "twice\n%include 'defs'\nstop\n" + F + "\n!\n! Brief description:\n!    the program's own\n" + \
    "!\n! Expected on entry:\n!    main$ total\n!\n" + F + "\nroutine twice with total\nend routine\nend\n"
AMBIGUITY_FILE = F + "\n!\n! Brief description:\n!    the include file's\n!\n! Expected on entry:\n!    count\n!\n" + \
    F + "\nroutine twice with count\nend routine\n"


def case_ambiguity(r):
    """F12 on a routine that the open source and an include file both define:
    "Resolve Ambiguity" comes up with the active editor's file chosen, and
    OK shows that file's header (its "main$" line green) on top of the
    main window, the editor keeping the focus."""
    chooser = None
    for _ in range(4):
        # Again when the keys went out before the editor had the focus.
        xdo(r.env, "windowfocus", "--sync", r.window)
        keys(r, "ctrl+Home", "Right", "Right", "F12")
        try:
            chooser = wait_for("Resolve Ambiguity", lambda: window_named(r.env, "Resolve Ambiguity"), timeout=15)
            break
        except AssertionError:
            pass
    assert chooser, "no Resolve Ambiguity for a routine of two files"
    xdo(r.env, "windowfocus", "--sync", chooser)
    time.sleep(0.4)
    keys(r, "Return")   # OK on the file chosen for us
    window = wait_for("the definition window", lambda: window_named(r.env, "twice"), timeout=30)

    def green():
        w, h, rows = wt.grab(r.env, window)
        n = sum(1 for y in range(h) for x in range(w) if rows[y][x] == (0, 255, 0))
        return n if n > 20 else None

    wait_for("the program's own header (its green main$ line)", green)
    # The window on top kept the focus with the editor: keys go on there.
    keys(r, "End", "z")
    text = save(r.env, r.path).decode().replace("\r\n", "\n")
    assert text.startswith("twicez\n"), repr(text[:40])
    close(r)


DOCUMENT_SOURCE = "add_up\nstop\n" + F + "\n! a d d _ u p \n" + F + "\n!\n! Brief description:\n!    adds one\n!\n" + \
    "! Expected on entry:\n!    \n!\n! Locals used:\n!    \n!\n! Results on exit:\n!    \n!\n" + F + \
    "\nroutine add_up with total\n  total = total + 1\nend routine\nend\n"


def case_document_routine(r):
    """GOLD D in a routine: "Document Routine Variables" lists "total"; a
    definition typed and Enter takes it over and leaves the dialog open (the
    list gets the focus); OK writes the header's "!>" line."""
    keys(r, "ctrl+Home")
    for _ in range(20):   # into the routine's body
        keys(r, "Down")
    keys(r, "Escape", "d")
    dialog(r, "Document Routine Variables")
    # The first row is loaded and its definition has the focus.
    keys(r, "ctrl+a")
    typed(r, "the running sum")
    keys(r, "Return")
    time.sleep(1.5)
    assert window_named(r.env, "Document Routine Variables") is not None, "Enter closed the dialog"
    keys(r, "alt+o")   # OK
    wait_for("the dialog to close", lambda: window_named(r.env, "Document Routine Variables") is None)
    text = save(r.env, r.path).decode().replace("\r\n", "\n")
    assert "! Expected on entry:\n!>\ttotal = the running sum\n" in text, text
    close(r)


CASES = {"new_header": case_new_header, "document_routine": case_document_routine, "routine_template": case_routine_template,
         "tab_completion": case_tab_completion, "definition": case_definition,
         "include_definition": case_include_definition, "ambiguity": case_ambiguity}
TEXTS = {"new_header": "x\n", "document_routine": DOCUMENT_SOURCE, "routine_template": ROUTINE_SOURCE, "tab_completion": "", "definition": DEFINITION_SOURCE,
         "include_definition": INCLUDE_SOURCE, "ambiguity": AMBIGUITY_SOURCE}


def start(r, tvdev, case, work, env, display):
    if case in ("include_definition", "ambiguity"):
        with open(os.path.join(work, "defs.tvinc"), "w") as f:
            f.write(INCLUDE_FILE if case == "include_definition" else AMBIGUITY_FILE)
    Run.__init__(r, tvdev, work, env, display, TEXTS[case])


def root_shot(r):
    return wt.read_xwd(subprocess.run(["xwd", "-root", "-silent"], env=r.env, capture_output=True).stdout)


def main():
    return window_main("tvdev_sourcetools_", CASES, start, shot=root_shot)


if __name__ == "__main__":
    sys.exit(main())
