#!/usr/bin/env python3
"""Find in Files in tvdev's window, with the real tvdev under a private Xvfb,
over the IDE harness's generated tree (400 sources of 3,000 CR LF lines and
80 version files): the Find 1 pane's text, copied to the clipboard, equals
the lines of a `grep -rn -i` oracle filtered by the whole-word rule and ends
with the closing count line; a double-click on a hit opens its file at that
line (a typed marker is saved there); the Find in Files command during a
search stops it with the termination line and the counts so far. F11 on a
routine's name lands on its statement in an include file; Ctrl+M, Ctrl+N and
Ctrl+B set a bookmark, jump to it and come back. The editor's context menu
on a routine's name goes to its definition (a marker typed there is saved
in the include file) or shows it (the definition window by the routine's
name); one wheel notch scrolls two lines (a click on the top row then
types into the third line).

usage: tvdev_navigation_test.py TVDEV CASE
  (CASE: tree jump stop definition bookmarks menu_go menu_show wheel; exit 77: skipped)"""
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gui"))
import window_test as wt  # noqa: E402
from tvdev_window_test import (CALIBRATION, GUTTER, Grid, Run, save, seed_profile, steady_tab_strip, tab_strip,  # noqa: E402
                               wait_for, window_main, xdo)
from tvdev_run_test import pane_bands, pane_rows  # noqa: E402

ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
DELIMITERS = "\t .!?:;'\"+=-()@#$%^&*{}[]<>/\\"
CLOSING = re.compile(r"^searched (\d+) files; (\d+) matches found in (\d+) files$")


def make_tree(work):
    """The generated tree (tests/ide/find_tree.py)."""
    data = os.path.join(work, "data")
    subprocess.run([sys.executable, os.path.join(HERE, "find_tree.py"), os.path.join(ROOT, "examples"), data],
                   check=True)
    return os.path.join(data, "tree")


def accepts(line, word):
    """The whole-word rule: candidates left to right, a rejected one skips
    the word's length; case ignored (ASCII)."""
    up, w = line.upper(), word.upper()
    at = up.find(w)
    while at >= 0:
        before = at == 0 or up[at - 1] in DELIMITERS
        after = at + len(w) == len(up) or up[at + len(w)] in DELIMITERS
        if before and after:
            return True
        at = up.find(w, at + len(w))
    return False


def is_version(name):
    dot = name.rfind(".")
    dash = name.rfind("-")
    return dot >= 0 and dash > dot and name[dash + 1:].isdigit() or (dot >= 0 and name.endswith("-"))


def oracle(tree, word):
    """{path: [hit lines]} from grep, filtered by the filter (*.tvsrc, no
    versions) and the word rule."""
    out = subprocess.run(["grep", "-rn", "-i", "-F", "--include=*.tvsrc*", "--", word, tree + "/"],
                         capture_output=True, env=dict(os.environ, LC_ALL="C")).stdout.decode("latin-1")
    hits = {}
    for row in out.split("\n"):
        if not row:
            continue
        path, number, text = row.split(":", 2)
        path = path.replace("//", "/")
        text = text[:-1] if text.endswith("\r") else text
        name = os.path.basename(path)
        if ".tvsrc" not in name or is_version(name) or not accepts(text, word):
            continue
        hits.setdefault(path, []).append("    (line %s): %s" % (number, text))
    return hits


def profile_for(tree, subfolders="yes", word="yes"):
    return ("[settings]\nstartup help=no\n[find]\nfind in=selected paths\nsearch directory=%s\n"
            "file filter=*.tvsrc\nmatch word=%s\nsearch subs=%s\nmatch case=no\n" % (tree, word, subfolders))


def find_pane_text(r):
    """The Find 1 pane's whole text through the clipboard ("" while empty)."""
    width, height, _ = shot = r.shot()
    try:
        top, bottom = pane_rows(shot)
    except AssertionError:
        return ""
    xdo(r.env, "mousemove", "--window", r.window, width // 2, (top + bottom) // 2)
    xdo(r.env, "click", 1)
    xdo(r.env, "key", "ctrl+a")
    wt.mark_clipboard(r.env)
    xdo(r.env, "key", "ctrl+c")
    return wt.copied(r.env, timeout=10).replace("\r\n", "\n")


def edit_find_in_files(r):
    """Edit > Find in Files from the menu, its "i" typed once the menu shows."""
    xdo(r.env, "windowfocus", "--sync", r.window)
    before = wt.visible_windows(r.env, r.proc)
    xdo(r.env, "key", "alt+e")
    wait_for("the Edit menu", lambda: wt.visible_windows(r.env, r.proc) - before, timeout=30)
    time.sleep(0.3)
    xdo(r.env, "key", "i")


def find_in_files(r, text):
    """Edit > Find in Files, the text typed over the proposed one (read back
    through the clipboard: a busy machine may focus the field late), Find Now."""
    edit_find_in_files(r)
    dialog = wait_for("the Find In Files dialog", lambda: windows_named(r.env, "^Find In Files$"))[0]
    got = []
    for _ in range(8):
        xdo(r.env, "windowfocus", "--sync", dialog)
        time.sleep(0.3)
        xdo(r.env, "key", "ctrl+a")
        xdo(r.env, "type", "--delay", "20", text)
        time.sleep(0.3)
        xdo(r.env, "key", "ctrl+a")
        wt.mark_clipboard(r.env)
        xdo(r.env, "key", "ctrl+c")
        got.append(wt.copied(r.env, timeout=5))
        if got[-1] == text:
            break
    assert got[-1] == text, "the Find In Files field held %r" % got
    xdo(r.env, "key", "Return")
    wait_for("the dialog to close", lambda: not windows_named(r.env, "^Find In Files$"))


def windows_named(env, name):
    done = subprocess.run(["xdotool", "search", "--name", name], env=env, capture_output=True, text=True)
    return done.stdout.split()


def finished(r):
    def closing():
        text = find_pane_text(r)
        lines = text.rstrip("\n").split("\n")
        return lines if lines and CLOSING.match(lines[-1]) else None
    try:
        return wait_for("the closing line in the Find pane", closing, timeout=int(os.environ.get("TV_FIND_WAIT", "120")), step=0.5)
    except AssertionError:
        print("pane: %r" % find_pane_text(r)[-600:])
        raise


def case_tree(r):
    find_in_files(r, "marker_t")
    lines = finished(r)
    want = oracle(r.tree, "marker_t")
    assert lines[0] == 'Searching for "marker_t"...', lines[:2]
    got, current = {}, None
    for line in lines[1:-1]:
        if line.startswith("File: "):
            current = line[6:]
            assert current not in got, "file listed twice: " + current
            got[current] = []
        else:
            got[current].append(line)
    assert got == want, "pane and oracle differ in %d files" % len(set(got.items()) ^ set(want.items()))
    assert lines[-1] == "searched 400 files; 1600 matches found in 400 files", lines[-1]


def case_jump(r):
    find_in_files(r, "marker_t")
    lines = finished(r)
    first_file = lines[1][6:]
    hit = lines[3]            # the file's second hit: "    (line 998): ..."
    number = int(hit[10:hit.index(")")])
    shot, bands, pitch = pane_bands(r)
    # The pane's lines: 0 the header, 1 "File:", 2 and 3 its hits.
    y = (bands[0][0] + bands[0][-1]) // 2 + 3 * pitch
    before = r.shot()[2][40:shot[1] // 2]
    xdo(r.env, "mousemove", "--window", r.window, 120, y)
    xdo(r.env, "click", "--repeat", "2", "--delay", "80", 1)
    # The jump runs once the toolkit is idle: the document area shows the
    # hit's file before the marker is typed.
    wait_for("the hit's file to show", lambda: r.shot()[2][40:shot[1] // 2] != before, timeout=30)
    time.sleep(1.0)
    xdo(r.env, "type", "--delay", "30", "QQ")
    got = save(r.env, first_file).decode("latin-1").split("\r\n")
    assert got[number - 1].startswith("QQ"), "line %d: %r" % (number, got[number - 1][:40])
    assert sum(1 for line in got if line.startswith("QQ")) == 1


def case_stop(r):
    # A search that takes seconds: one letter, no whole word, every source.
    find_in_files(r, "a")
    time.sleep(0.3)
    edit_find_in_files(r)
    lines = finished(r)
    assert lines[-2] == "Search terminated by user request", lines[-2:]
    files = int(CLOSING.match(lines[-1]).group(1))
    assert 0 < files < 400, lines[-1]


DEFS = "! shared routines\r\n\r\nroutine helper\r\n  print 2\r\nend routine\r\n"
MAIN = "%include 'defs'\r\nprint 1\r\ncall helper\r\n"


def case_definition(r):
    """F11 on a routine's name goes to its statement in the include file the
    main source names (found by the include scanner, read from disk)."""
    defs = os.path.join(r.work, "defs.tvinc")
    xdo(r.env, "key", "ctrl+Home")
    xdo(r.env, "key", "Down")
    xdo(r.env, "key", "Down")
    xdo(r.env, "key", "End")
    before = r.shot()[2]
    xdo(r.env, "key", "F11")
    wait_for("the include file to show", lambda: r.shot()[2] != before, timeout=30)
    time.sleep(1.0)
    xdo(r.env, "type", "--delay", "30", "QQ")
    got = save(r.env, defs).decode().split("\r\n")
    assert got[2] == "QQroutine helper", got


def case_bookmarks(r):
    """Ctrl+M marks the caret's line, Ctrl+N jumps to it from the end, Ctrl+B
    ("Where was I?") comes back to the line the jump left, each at column 0;
    the bookmark followed two lines typed above it."""
    xdo(r.env, "key", "ctrl+Home")
    for _ in range(3):
        xdo(r.env, "key", "Down")
    xdo(r.env, "key", "ctrl+m")
    xdo(r.env, "key", "ctrl+Home")
    xdo(r.env, "key", "Return")
    xdo(r.env, "key", "Return")
    xdo(r.env, "key", "ctrl+End")
    xdo(r.env, "key", "Up")
    xdo(r.env, "key", "End")
    xdo(r.env, "key", "ctrl+n")
    xdo(r.env, "type", "--delay", "30", "QQ")
    xdo(r.env, "key", "ctrl+b")
    xdo(r.env, "type", "--delay", "30", "ZZ")
    got = save(r.env, r.path).decode().split("\n")
    assert got[5] == "QQline 3" and got[9] == "ZZline 7", got


# The menu's source: three calibration rows, then (line 3) the include, (4)
# a call of the include's routine, (5) a routine of its own.
MENU_MAIN = CALIBRATION.replace("\n", "\r\n") + "%include 'defs'\r\ncall helper\r\nroutine local_one\r\nend routine\r\n"


def context_pick(r, grid, line, col, ups):
    """A right click on cell (line, col), then the menu's item `ups` up from
    its end; the click is made again when no menu came up (the focus came
    late)."""
    x, y = grid.point(line, col)
    for _ in range(3):
        before = wt.visible_windows(r.env, r.proc)
        xdo(r.env, "mousemove", "--window", r.window, x, y)
        xdo(r.env, "click", 3)
        try:
            wait_for("the context menu", lambda: wt.visible_windows(r.env, r.proc) - before, timeout=10)
        except AssertionError:
            continue
        time.sleep(0.3)
        for _ in range(ups):
            xdo(r.env, "key", "Up")
        xdo(r.env, "key", "Return")
        return
    raise AssertionError("no context menu came up")


def case_menu_go(r):
    """"Go to Definition" (second from the end, above "Reset toolbar contents
    and positions") on the call's routine name lands on its statement in the
    include file."""
    grid = Grid(r.env, r.window)
    defs = os.path.join(r.work, "defs.tvinc")
    tabs = steady_tab_strip(r)
    context_pick(r, grid, 4, 7, 2)
    # The include file's tab comes and is chosen.
    wait_for("the include file to open", lambda: tab_strip(r) != tabs, timeout=30)
    steady_tab_strip(r)
    xdo(r.env, "type", "--delay", "30", "QQ")
    got = save(r.env, defs).decode().split("\r\n")
    assert got[2] == "QQroutine helper", got


def case_menu_show(r):
    """"Show Definition" (third from the end) on a routine's name opens the
    definition window named after the routine."""
    grid = Grid(r.env, r.window)
    context_pick(r, grid, 5, 10, 3)
    wait_for("the definition window", lambda: windows_named(r.env, "^local_one$"), timeout=30)


def text_area(r):
    """The view's text pixels right of the caret's column (it blinks)."""
    w, h, rows = r.shot()
    return [row[GUTTER + 24:min(w, 400)] for row in rows[:h - 40]]


def case_wheel(r):
    """One notch down scrolls two lines: the top row then shows the file's
    third line, where a click and a typed marker land."""
    grid = Grid(r.env, r.window)
    x, y = grid.point(6, 4)
    before = text_area(r)
    for _ in range(3):
        xdo(r.env, "mousemove", "--window", r.window, x, y)
        xdo(r.env, "click", 5)
        try:
            wait_for("the view to scroll", lambda: text_area(r) != before, timeout=10)
            break
        except AssertionError:
            continue
    # Settled: the same pixels twice.
    wait_for("the view to settle", lambda: text_area(r) == text_area(r))
    r.click(grid, 0, 0)
    xdo(r.env, "key", "Home")
    xdo(r.env, "type", "--delay", "30", "QQ")
    got = save(r.env, r.path).decode().split("\n")
    marked = [i for i, line in enumerate(got) if line.startswith("QQ")]
    assert marked == [2], (marked, got[:6])


CASES = {"tree": case_tree, "jump": case_jump, "stop": case_stop, "definition": case_definition,
         "bookmarks": case_bookmarks, "menu_go": case_menu_go, "menu_show": case_menu_show,
         "wheel": case_wheel}


def start(r, tvdev, case, work, env, display):
    if case == "wheel":
        Run.__init__(r, tvdev, work, env, display, CALIBRATION + "".join("line %d\n" % i for i in range(3, 120)))
        return
    if case.startswith("menu_"):
        with open(os.path.join(work, "defs.tvinc"), "w", newline="") as f:
            f.write(DEFS)
        Run.__init__(r, tvdev, work, env, display, MENU_MAIN.encode())
        return
    if case == "bookmarks":
        Run.__init__(r, tvdev, work, env, display, "".join("line %d\n" % i for i in range(8)))
        return
    if case == "definition":
        with open(os.path.join(work, "defs.tvinc"), "w", newline="") as f:
            f.write(DEFS)
        Run.__init__(r, tvdev, work, env, display, MAIN.encode())
        return
    r.tree = make_tree(work)
    seed_profile(env, profile_for(r.tree, word="no" if case == "stop" else "yes"))
    Run.__init__(r, tvdev, work, env, display, "print 1\n")


def main():
    return window_main("tvdev_find_", CASES, start)


if __name__ == "__main__":
    sys.exit(main())
