#!/usr/bin/env python3
"""Validate from tvdev's window, with the real tvdev and the tv4gl beside it,
under a private Xvfb: a program with errors is opened and changed (so Alt+V
must save it first), Alt+V fills the Build pane of the output bar, whose text
is read back through the clipboard and compared; a double-click on an error
line opens the file at that line and column, where a typed marker is saved.
Alt+R runs a program that reads INPUT in tv4gl's own window, in the main
source's folder; Deploy asks the deployment password and writes a run file
that asks for it, with no logical name left in the registry.

usage: tvdev_run_test.py TVDEV CASE   (CASE: validate jump edit_mode run deploy include_jump; exit 77: skipped)"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402
from tvdev_window_test import Run, save, wait_for, window_main, xdo  # noqa: E402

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


def painted(r):
    """Whether the window shows its output pane yet."""
    try:
        pane_rows(r.shot())
        return True
    except AssertionError:
        return False


def build_text(r):
    """The Build pane's whole text, through the clipboard."""
    width, height, _ = shot = r.shot()
    top, bottom = pane_rows(shot)
    xdo(r.env, "mousemove", "--window", r.window, width // 2, (top + bottom) // 2)
    xdo(r.env, "click", 1)
    xdo(r.env, "key", "ctrl+a")
    # An empty pane (tv4gl still busy) copies nothing: "" then, and the
    # caller asks again.
    wt.mark_clipboard(r.env)
    xdo(r.env, "key", "ctrl+c")
    return wt.copied(r.env, timeout=5).replace("\r\n", "\n")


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


def settled(r, timeout=10):
    """A screenshot once the window has stopped changing (two shots 0.3 s
    apart alike): a busy machine paints a scroll late."""
    time.sleep(0.3)
    shot = r.shot()
    end = time.time() + timeout
    while time.time() < end:
        time.sleep(0.3)
        again = r.shot()
        if again[2] == shot[2]:
            return again
        shot = again
    return shot


def pane_bands(r):
    """The Build pane's lines on the screen (its caret moved to the first
    line): the screenshot, the bands of rows of dark ink right of the gutter,
    and the line pitch."""
    xdo(r.env, "key", "ctrl+Home")
    shot = settled(r)
    width = shot[0]
    top, bottom = pane_rows(shot)
    ink = [y for y in range(top, bottom) if any(sum(shot[2][y][x][:3]) < 300 for x in range(30, width // 2))]
    bands = []
    for y in ink:
        if bands and y - bands[-1][-1] <= 2:
            bands[-1].append(y)
        else:
            bands.append([y])
    assert len(bands) >= 4, "pane lines: %r" % bands
    return shot, bands, bands[1][0] - bands[0][0]


def jumped(r):
    """Whether the document area shows the jump's error mark (a yellow line):
    the jump runs once the toolkit is idle, after keys already queued, so a
    marker typed before it would land in the pane."""
    width, height, rows = r.shot()
    return any(p[0] > 220 and p[1] > 220 and p[2] < 80
               for y in range(60, height // 2, 2) for p in rows[y][30:width // 2:4])


def double_click_pane_line(r, bands, pitch, line):
    y = (bands[0][0] + bands[0][-1]) // 2 + line * pitch
    xdo(r.env, "mousemove", "--window", r.window, 120, y)
    xdo(r.env, "click", "--repeat", "2", "--delay", "80", 1)
    wait_for("the jump to the error", lambda: jumped(r))


def case_jump(r):
    validate(r)
    # The pane's caret back to its first line: no selection, no scrolling.
    shot, bands, pitch = pane_bands(r)
    width = shot[0]

    def has(band, test):
        return any(test(shot[2][y][x][:3]) for y in band for x in range(30, width // 2))

    # The error lines in red, the others not.
    red = [has(b, lambda p: p[0] > 200 and p[1] < 90 and p[2] < 90) for b in bands[:5]]
    assert red == [False, False, True, True, True], "red lines: %r" % red
    # Line 3 of the pane: "    (line 5, column 4): ..."
    double_click_pane_line(r, bands, pitch, 3)
    xdo(r.env, "type", "--delay", "30", "QQ")
    # The clicked line carries the pane's highlight (navy behind it), once
    # the pane has repainted.
    def highlighted():
        shot[:] = r.shot()
        return has(bands[3], lambda p: p[0] < 30 and p[1] < 30 and 120 < p[2] < 200)
    shot = list(shot)
    wait_for("the highlight on the clicked line", highlighted, timeout=20)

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


# An error in an include whose name has capitals, included from another
# folder than tvdev's.
INCLUDE_MAIN = 'PRINT "main"\n%INCLUDE "Part"\nD = 1\n'
INCLUDE_PART = 'A = 1\nC = (\n'


def case_include_jump(r):
    """The Build pane names the include by its full path in its own case, and a
    double-click on its error opens it at the line and column."""
    part = os.path.join(os.path.dirname(r.path), "Part.tvinc")
    wait_for("the first paint", lambda: painted(r))
    xdo(r.env, "key", "alt+v")
    text = wait_for("the Build pane to fill", lambda: (lambda t: t if "Errors (" in t else None)(build_text(r)))
    lines = text.split("\n")
    assert lines[1] == "File: " + part, "Build pane:\n%s" % text
    assert lines[2].startswith("    (line 2, column 5): "), lines[2]
    _, bands, pitch = pane_bands(r)
    double_click_pane_line(r, bands, pitch, 2)
    xdo(r.env, "type", "--delay", "30", "QQ")
    got = save(r.env, part).decode()
    assert got == INCLUDE_PART.replace("C = (", "C = QQ("), "saved %r" % got


# Reads a line in its console and writes it into a file beside itself.
INPUT_PROGRAM = 'INPUT PROMPT "Name? ": N$\nOPEN #1: NAME "got.txt", ACCESS OUTPUT\nPRINT #1: N$\nCLOSE #1\nend\n'
DEPLOY_PROGRAM = 'A = 1\nPRINT "deployed"; A\nend\n'


def process_of(program, display):
    """The pid of a running `program` on this run's display, or None."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % pid) != os.path.realpath(program):
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("DISPLAY=%s" % display).encode() in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            continue
    return None


class Pid:
    """What find_window needs of a process: its pid and whether it runs."""
    def __init__(self, pid):
        self.pid = pid

    def poll(self):
        return None if os.path.exists("/proc/%d" % self.pid) else 0


def case_run(r):
    """Alt+R: the program's console is tv4gl's own window, shown when the
    program reads; what is typed there reaches INPUT; the program runs in the
    main source's folder (not tvdev's); closing the console ends tv4gl and the
    Build pane shows the clean build."""
    tv4gl = os.path.join(os.path.dirname(os.path.realpath(r.tvdev)), "tv4gl")
    wait_for("the first paint", lambda: painted(r))
    xdo(r.env, "key", "alt+r")
    pid = wait_for("tv4gl to start", lambda: process_of(tv4gl, r.display))
    console = wt.find_window(r.env, Pid(pid))
    xdo(r.env, "windowfocus", "--sync", console)
    time.sleep(0.5)
    xdo(r.env, "type", "--delay", "40", "typed answer")
    xdo(r.env, "key", "Return")
    got = os.path.join(os.path.dirname(r.path), "got.txt")
    wait_for("the program to write what it read",
             lambda: os.path.exists(got) and open(got).read().strip() == "typed answer")
    assert not os.path.exists(os.path.join(r.work, "got.txt")), "the program ran in tvdev's folder"
    # The run is over; tv4gl's console stays until it is closed.
    wt.close_window(r.display, console)
    wait_for("tv4gl to end", lambda: process_of(tv4gl, r.display) is None)
    text = wait_for("the Build pane to fill", lambda: (lambda t: t if "Clean build" in t else None)(build_text(r)))
    assert text.startswith("Build of %s " % r.path), text


def registry_entries(work):
    """The files of the registry folder that name the deployment password."""
    found = []
    for folder, _, files in os.walk(os.path.join(work, "config", "tarvex", "registry")):
        found += [os.path.join(folder, f) for f in files if "deploy" in f.lower()]
    return found


def case_deploy(r):
    """Deploy: the password dialog; the run file it builds asks "Password: "
    and runs only with the password; no logical is left, not even one an
    earlier session left behind."""
    tv4gl = os.path.join(os.path.dirname(os.path.realpath(r.tvdev)), "tv4gl")
    folder = os.path.dirname(r.path)
    plant = os.path.join(r.work, "plant.tvsrc")
    with open(plant, "w") as f:
        f.write('SET SYSTEM, LOGICAL "DEPLOY$PASSWORD": VALUE "STALE"\nend\n')
    subprocess.run([tv4gl, "-headless", plant], env=r.env, cwd=r.work, check=True, capture_output=True, timeout=60)
    assert registry_entries(r.work), "the stale logical was not planted"
    wait_for("the first paint", lambda: painted(r))
    xdo(r.env, "windowfocus", "--sync", r.window)
    xdo(r.env, "key", "alt+p")
    time.sleep(0.3)
    # "Set &Default Project" and "&Deploy" share their mnemonic: the first
    # "d" selects the former, the second the latter, Return runs it.
    for key in ("d", "d", "Return"):
        xdo(r.env, "key", key)
        time.sleep(0.2)
    dialog = wait_for("the password dialog", lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Deployment Password$"], env=r.env,
        capture_output=True, text=True).stdout.split())
    xdo(r.env, "windowfocus", "--sync", dialog[0])
    time.sleep(0.3)
    xdo(r.env, "type", "--delay", "40", "se-cret 7")
    xdo(r.env, "key", "Return")
    run_file = os.path.join(folder, "prog.tvrun")
    wait_for("the run file", lambda: os.path.exists(run_file))
    text = wait_for("the Build pane to fill", lambda: (lambda t: t if "Clean build" in t else None)(build_text(r)))
    assert "Errors" not in text, text
    assert not registry_entries(r.work), "a logical is left: %r" % registry_entries(r.work)
    env = dict(r.env)
    env.pop("DEPLOY$PASSWORD", None)
    refused = subprocess.run([tv4gl, "-batch", run_file], env=env, cwd=folder, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=60)
    assert refused.stdout.startswith("Password: ") and "deployed" not in refused.stdout, refused.stdout
    assert refused.returncode != 0, refused.returncode
    ran = subprocess.run([tv4gl, "-batch", run_file], env=env, cwd=folder, input="SECRET7\n",
                         capture_output=True, text=True, timeout=60)
    assert ran.returncode == 0 and ran.stdout == "Password: \ndeployed 1 \n", (ran.returncode, ran.stdout)
    profile = [open(os.path.join(d, f), errors="replace").read()
               for d, _, fs in os.walk(os.path.join(r.work, "config")) for f in fs if f.endswith(".ini")]
    assert any("noshow=no" in p.replace(" ", "").lower() for p in profile), "noshow not written"


CASES = {"validate": case_validate, "jump": case_jump, "edit_mode": case_edit_mode, "run": case_run,
         "deploy": case_deploy, "include_jump": case_include_jump}
PROGRAMS = {"run": INPUT_PROGRAM, "deploy": DEPLOY_PROGRAM, "include_jump": INCLUDE_MAIN}


def start(r, tvdev, case, work, env, display):
    args = None
    name = "prog.tvsrc"
    if case == "edit_mode":
        args = ["/edit", os.path.join(work, "prog.tvsrc"), os.path.join(work, "answer.txt")]
    elif case in PROGRAMS:
        # The program in a folder of its own: its relative files go there.
        os.makedirs(os.path.join(work, "src"))
        name = os.path.join("src", "prog.tvsrc")
        if case == "include_jump":
            with open(os.path.join(work, "src", "Part.tvinc"), "w") as f:
                f.write(INCLUDE_PART)
    Run.__init__(r, tvdev, work, env, display, PROGRAMS.get(case, PROGRAM), args, name=name)


def main():
    return window_main("tvdev_run_", CASES, start, needs_tv4gl=lambda case: True)


if __name__ == "__main__":
    sys.exit(main())
