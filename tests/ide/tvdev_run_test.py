#!/usr/bin/env python3
"""Validate from tvdev's window, with the real tvdev and the tv4gl beside it,
under a private Xvfb: a program with errors is opened and changed (so Alt+V
must save it first), Alt+V fills the Build pane of the output bar, whose text
is read back through the clipboard and compared; a double-click on an error
line opens the file at that line and column, where a typed marker is saved.

usage: tvdev_run_test.py TVDEV CASE   (CASE: validate jump edit_mode; exit 77: skipped)"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402
from tvdev_window_test import Run, save, wait_for, xdo  # noqa: E402

PROGRAM = 'A = 1\nPRINT A\nD = \nPRINT "x"\nE = = 2\nend\n'
MISSING = " An expression is missing or must follow a comma or a trailing comma needs to be continued with a &"
GUTTER_FACE = (0xE0, 0xE0, 0xE0)


def pane_rows(shot):
    """The rows of the Build pane's client area: the lowest run of rows whose
    left edge shows the gutter's face (the document's view is above it)."""
    width, height, rows = shot
    x = 6
    runs, start = [], None
    for y in range(height):
        on = tuple(rows[y][x][:3]) == GUTTER_FACE
        if on and start is None:
            start = y
        if not on and start is not None:
            runs.append((start, y))
            start = None
    if start is not None:
        runs.append((start, height))
    assert runs and runs[-1][0] > height // 2, "no output pane found: %r" % runs
    return runs[-1]


def build_text(r):
    """The Build pane's whole text, through the clipboard."""
    width, height, _ = shot = r.shot()
    top, bottom = pane_rows(shot)
    xdo(r.env, "mousemove", "--window", r.window, width // 2, (top + bottom) // 2)
    xdo(r.env, "click", 1)
    xdo(r.env, "key", "ctrl+a")
    return r.copy().replace("\r\n", "\n")


def validate(r):
    """Changes the program, presses Alt+V and waits for the Build pane."""
    xdo(r.env, "key", "ctrl+End")
    xdo(r.env, "type", "--delay", "30", "F = ")
    before = open(r.path, "rb").read()
    xdo(r.env, "key", "alt+v")
    wait_for("the program to be saved", lambda: open(r.path, "rb").read() != before)
    saved = open(r.path, "rb").read()
    assert saved == (PROGRAM + "F = ").encode(), "saved %r" % saved
    def filled():
        # Until tv4gl ends the pane under the mouse is empty (or still the
        # first tab's): nothing to copy yet is no failure.
        try:
            text = build_text(r)
        except AssertionError:
            return None
        return text if "Errors (" in text else None
    return wait_for("the Build pane to fill", filled)


def case_validate(r):
    lines = validate(r).split("\n")
    want = ["Build of %s " % r.path, "File: %s" % r.path, "    (line 3, column 4): " + MISSING,
            "    (line 5, column 4): " + MISSING, "    (line 7, column 4): " + MISSING]
    assert lines[:5] == want, "Build pane:\n%s" % "\n".join(lines)
    assert lines[5].startswith("Generated "), lines[5]
    assert lines[6].startswith("Errors (3) in %s " % r.path), lines[6]


def case_jump(r):
    validate(r)
    # The pane's caret back to its first line: no selection, no scrolling.
    xdo(r.env, "key", "ctrl+Home")
    time.sleep(0.5)
    shot = r.shot()
    width = shot[0]
    top, bottom = pane_rows(shot)
    # The pane's lines: the rows of dark ink right of the gutter.
    ink = [y for y in range(top, bottom) if any(sum(shot[2][y][x][:3]) < 300 for x in range(30, width // 2))]
    bands = []
    for y in ink:
        if bands and y - bands[-1][-1] <= 2:
            bands[-1].append(y)
        else:
            bands.append([y])
    assert len(bands) >= 4, "pane lines: %r" % bands
    pitch = bands[1][0] - bands[0][0]

    def has(band, test):
        return any(test(shot[2][y][x][:3]) for y in band for x in range(30, width // 2))

    # The error lines in red, the others not.
    red = [has(b, lambda p: p[0] > 200 and p[1] < 90 and p[2] < 90) for b in bands[:5]]
    assert red == [False, False, True, True, True], "red lines: %r" % red
    # Line 3 of the pane: "    (line 5, column 4): ..."
    y = (bands[0][0] + bands[0][-1]) // 2 + 3 * pitch
    xdo(r.env, "mousemove", "--window", r.window, 120, y)
    xdo(r.env, "click", "--repeat", "2", "--delay", "80", 1)
    time.sleep(0.5)
    xdo(r.env, "type", "--delay", "30", "QQ")
    # The clicked line carries the pane's highlight (navy behind it).
    shot = r.shot()
    assert has(bands[3], lambda p: p[0] < 30 and p[1] < 30 and 120 < p[2] < 200), "no highlight on the clicked line"

    got = save(r.env, r.path).decode()
    want = PROGRAM.replace("E = = 2", "E =QQ = 2") + "F = "
    assert got == want, "saved %r, wanted %r" % (got, want)


def case_edit_mode(r):
    """Started by tv4gl's EDIT, Alt+V saves, hands "VALIDATE" back and ends tvdev."""
    xdo(r.env, "key", "ctrl+End")
    xdo(r.env, "type", "--delay", "30", "F = ")
    xdo(r.env, "key", "alt+v")
    assert wt.wait_end(r.proc, 60) == 0, "tvdev ended with %d" % r.proc.returncode
    answer = open(os.path.join(r.work, "answer.txt"), "rb").read().decode()
    assert answer.endswith("$status = VALIDATE\r\n"), "answer %r" % answer
    saved = open(r.path, "rb").read().decode()
    assert saved == PROGRAM + "F = ", "saved %r" % saved


CASES = {"validate": case_validate, "jump": case_jump, "edit_mode": case_edit_mode}


def main():
    tvdev, case = sys.argv[1], sys.argv[2]
    tv4gl = os.path.join(os.path.dirname(os.path.abspath(tvdev)), "tv4gl")
    if not os.access(tv4gl, os.X_OK):
        print("%s is not built: skipped" % tv4gl)
        return 77
    for tool in ("Xvfb", "xdotool", "xclip", "xwd", "xwininfo"):
        if shutil.which(tool) is None:
            print("%s missing: skipped" % tool)
            return 77
    work = tempfile.mkdtemp(prefix="tvdev_run_")
    xvfb, display = wt.start_display(work)
    env = wt.window_env(work, display)
    r = None
    failed = None
    try:
        args = None
        if case == "edit_mode":
            args = ["/edit", os.path.join(work, "prog.tvsrc"), os.path.join(work, "answer.txt")]
        r = Run(tvdev, work, env, display, PROGRAM, args)
        CASES[case](r)
        if r.proc.poll() is None:
            wt.close_window(display, r.window)
            wt.wait_end(r.proc, 60)
    except Exception:
        failed = traceback.format_exc()
        if r is not None and os.environ.get("TV_SHOT"):
            w, h, rows = r.shot()
            wt.write_png(os.environ["TV_SHOT"], w, h, rows)
    if r is None:
        xvfb.terminate()
        xvfb.wait()
        print("FAILED: %s" % failed)
        return 1
    return wt.end_run(r.proc, xvfb, work, failed)


if __name__ == "__main__":
    sys.exit(main())
