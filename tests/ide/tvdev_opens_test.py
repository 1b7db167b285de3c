#!/usr/bin/env python3
"""Opening documents and walking the output panes in tvdev's window, with the
real tvdev (and the tv4gl beside it for Validate) under a private Xvfb:
Open with two files chosen in the file chooser, Save All and Save and Exit,
Save As with a bare name, the save question when the window closes and on
File > Close,
Scratchpad's temporary file,
F4 and Shift+F4 over the Build pane after a validate with two errors (a
typed marker lands at each named line), "Clear Window" from the pane's
context menu, the recent files kept across runs, and the Build pane's
plain editor keys (GOLD and GOLD+Alt through the frame), and the idle save.

usage: tvdev_opens_test.py TVDEV CASE
  (CASE: open save saveas close close_cmd scratchpad walk clear recent pane_keys autosave; exit 77: skipped)"""
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402
from tvdev_window_test import Run, save, saved, seed_profile, stamp, wait_for, window_main, xdo  # noqa: E402
from tvdev_run_test import build_text, pane_rows  # noqa: E402

# Two errors: "D = " (line 2) and "E = = 2" (line 4), both at column 4.
PROGRAM = 'A = 1\nD = \nPRINT A\nE = = 2\nend\n'


def window_named(env, name):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name], env=env,
                       capture_output=True, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None


# The File menu's items as the keys reach them: its texts carry no mnemonics,
# so the keys walk from the first item (selected when the menu opens by its
# title's Alt+F); Up from there wraps to the last items.
FILE_MENU_KEYS = {
    "new": ["Return"],
    "scratchpad": ["Down", "Return"],
    "open": ["Down", "Down", "Return"],
    "close": ["Down"] * 3 + ["Return"],
    "save": ["Down"] * 4 + ["Return"],
    "save_as": ["Down"] * 5 + ["Return"],
    "save_and_exit": ["Up", "Up", "Return"],
    "recent": ["Up", "Up", "Up", "Right"],   # Recent Projects (no list) is skipped
}


def file_menu(r, item):
    """Chooses the File menu's `item` (a key of FILE_MENU_KEYS)."""
    wait_for("the menu bar", lambda: wt.menu_titles(r.env, r.window))
    before = wt.visible_windows(r.env, r.proc)
    xdo(r.env, "key", "alt+f")
    wait_for("the File menu", lambda: wt.visible_windows(r.env, r.proc) - before)
    time.sleep(0.3)
    for key in FILE_MENU_KEYS[item]:
        xdo(r.env, "key", key)
        time.sleep(0.1)


def toolbar_button(r, toolbar, index):
    """Clicks the `index`th button (from 0) of `toolbar`, found by its
    buttons' colour (each button a face of the toolbar's colour)."""
    import tvdev_frame_test as ft
    width, height, rows = ft.settled_shot(r)
    box = ft.toolbar_boxes((width, height, rows))[toolbar]
    y = box[1] + 2   # the faces' top rows, above their initials
    runs, inside = [], False
    for x in range(box[0], box[2] + 1):
        on = ft.hue(rows[y][x]) == toolbar
        if on and not inside:
            runs.append([x, x])
        elif on:
            runs[-1][1] = x
        inside = on
    assert len(runs) > index, "%s toolbar: %d buttons seen" % (toolbar, len(runs))
    x = (runs[index][0] + runs[index][1]) // 2
    xdo(r.env, "mousemove", "--window", r.window, x, y)
    xdo(r.env, "click", 1)


def profile(r):
    path = os.path.join(r.work, "config", "tarvex")
    names = glob.glob(os.path.join(path, "tvdev_profile_*.ini"))
    assert names, "no profile in %s" % path
    return open(names[0]).read()


def recent_list(r):
    text = profile(r)
    at = text.find("[Recent File List]")
    assert at >= 0, "no recent files in the profile:\n%s" % text
    lines = text[at:].split("\n")[1:]
    out = []
    for line in lines:
        if line.startswith("["):
            break
        if "=" in line:
            out.append(tuple(line.strip().split("=", 1)))
    return out


def close(r):
    wt.close_window(r.display, r.window)
    assert wt.wait_end(r.proc, 60) == 0, "tvdev ended with %r" % r.proc.returncode


def case_open(r):
    """Open with two files picked in the chooser opens both; the one typed
    into is saved."""
    for name, text in (("a.tvsrc", "alpha\n"), ("b.tvsrc", "beta\n")):
        with open(os.path.join(r.work, name), "w") as f:
            f.write(text)
    file_menu(r, "open")
    dialog = wait_for("the Open dialog", lambda: window_named(r.env, "Open"))
    time.sleep(1.5)  # the chooser fills its list: a.tvsrc, b.tvsrc, then the folders
    # a.tvsrc clicked (the list takes the focus), b.tvsrc added with Shift+Down.
    xdo(r.env, "windowfocus", "--sync", dialog)
    xdo(r.env, "mousemove", "--window", dialog, 210, 83)
    xdo(r.env, "click", 1)
    time.sleep(0.8)   # no double-click, which would open a.tvsrc alone
    xdo(r.env, "key", "shift+Down")
    time.sleep(0.3)
    xdo(r.env, "key", "Return")
    wait_for("the dialog to close", lambda: window_named(r.env, "Open") is None)
    time.sleep(0.5)
    # The last file opened has the focus.
    b = os.path.join(r.work, "b.tvsrc")
    xdo(r.env, "type", "--delay", "30", "X")
    assert save(r.env, b) == b"Xbeta\n", open(b, "rb").read()
    close(r)
    want = [("File1", b), ("File2", os.path.join(r.work, "a.tvsrc")), ("File3", r.path)]
    assert recent_list(r) == want, "recent files: %r" % recent_list(r)


def case_scratchpad(r):
    """Scratchpad opens a fresh "tvdev_temp0_..." file in the per-user
    temporary folder; closing the window deletes it."""
    folder = os.path.join(r.work, "tarvex-%d" % os.getuid())
    file_menu(r, "scratchpad")
    names = wait_for("the scratch file", lambda: glob.glob(os.path.join(folder, "tvdev_temp0_*.tmp")))
    assert len(names) == 1, names
    path = names[0]
    assert open(path, "rb").read() == b""
    assert oct(os.stat(path).st_mode & 0o777) == "0o600"
    time.sleep(0.5)
    xdo(r.env, "type", "--delay", "30", "scratch")
    assert save(r.env, path) == b"scratch", open(path, "rb").read()
    xdo(r.env, "type", "--delay", "30", " more")   # modified: no question for a scratch file
    close(r)
    assert not os.path.exists(path), "the scratch file is still there"
    # A temporary file does not become a recent file.
    assert recent_list(r) == [("File1", r.path)], recent_list(r)


def validate(r):
    wait_for("the window to be painted", lambda: painted(r))
    xdo(r.env, "key", "alt+v")

    def filled():
        try:
            text = build_text(r)
        except AssertionError:   # still empty: nothing to copy
            return None
        return text if "Errors (" in text else None
    return wait_for("the Build pane to fill", filled)


def painted(r):
    try:
        return pane_rows(r.shot())
    except AssertionError:
        return None


def case_walk(r):
    """F4 from the Build pane's end wraps to the first result, then the
    second; Shift+F4 goes back. Each jump puts the caret at the named line's
    first column, where a typed marker is saved."""
    text = validate(r)
    results = [l for l in text.split("\n") if l.startswith("    (")]
    assert len(results) == 2 and "(line 2, column 4)" in results[0] and "(line 4, column 4)" in results[1], text
    # The pane's caret goes to its last line (Select All keeps the caret
    # where it was): F4 wraps to the first.
    xdo(r.env, "key", "ctrl+End")
    steps = [("F4", "Q", 1), ("F4", "W", 3), ("shift+F4", "R", 1)]
    lines = PROGRAM.split("\n")
    for key, marker, line in steps:
        before = stamp(r.path)
        xdo(r.env, "key", key)
        time.sleep(0.5)
        xdo(r.env, "type", "--delay", "30", marker)
        lines[line] = marker + lines[line]
        time.sleep(0.3)
        xdo(r.env, "key", "ctrl+s")
        got = saved(r.path, before).decode()
        assert got == "\n".join(lines), "after %s: %r, wanted %r" % (key, got, "\n".join(lines))


def pane_ink(r):
    shot = r.shot()
    width = shot[0]
    top, bottom = pane_rows(shot)
    return sum(1 for y in range(top, bottom) for x in range(30, width // 2) if sum(shot[2][y][x][:3]) < 300)


def case_clear(r):
    """"Clear Window" on the Build pane's context menu empties the pane."""
    validate(r)
    xdo(r.env, "key", "ctrl+Home")
    time.sleep(0.5)
    assert pane_ink(r) > 0, "the Build pane shows nothing"
    shot = r.shot()
    top, bottom = pane_rows(shot)
    before = wt.visible_windows(r.env, r.proc)
    xdo(r.env, "mousemove", "--window", r.window, shot[0] // 2, (top + bottom) // 2)
    xdo(r.env, "click", 3)
    wait_for("the context menu", lambda: wt.visible_windows(r.env, r.proc) - before)
    time.sleep(0.5)
    xdo(r.env, "key", "Up")   # the last item: "Clear Window"
    xdo(r.env, "key", "Return")
    wait_for("the pane to be cleared", lambda: pane_ink(r) == 0, timeout=20)


def case_pane_keys(r):
    """The Build pane is a plain editor: GOLD L there starts no recording
    (the "l" is typed into the pane), and GOLD Alt+O from it opens the Open
    dialog through the frame."""
    validate(r)   # the pane has the focus
    xdo(r.env, "key", "ctrl+Home")
    xdo(r.env, "key", "Escape", "l")

    def typed():
        try:
            text = build_text(r)
        except AssertionError:
            return None
        return text if text.startswith("l") else None
    wait_for('the "l" typed into the Build pane', typed)
    xdo(r.env, "key", "ctrl+Home")
    xdo(r.env, "key", "Escape", "alt+o")
    dialog = wait_for("the Open dialog", lambda: window_named(r.env, "Open"))
    xdo(r.env, "windowfocus", "--sync", dialog)
    time.sleep(0.5)
    xdo(r.env, "key", "Escape")
    wait_for("the Open dialog to close", lambda: not window_named(r.env, "Open"))


def case_autosave(r):
    """With [settings] "autosave" on, a validate arms the idle save: a
    character typed into the source and left alone is saved about ten
    seconds later, without Save."""
    validate(r)
    shot = r.shot()
    top, _ = pane_rows(shot)
    xdo(r.env, "mousemove", "--window", r.window, shot[0] // 2, top // 2)   # the source window
    xdo(r.env, "click", 1)
    xdo(r.env, "key", "ctrl+Home")
    xdo(r.env, "type", "Z")
    typed = time.time()
    wait_for("the idle save", lambda: read_text(r.path).startswith("Z"), timeout=60)
    assert time.time() - typed > 5, "saved before the ten idle seconds"
    assert read_text(r.path) == "Z" + PROGRAM, read_text(r.path)


def read_text(path):
    with open(path) as f:
        return f.read()


def case_recent(r):
    """The recent files are kept across runs: the second entry of the File
    menu's "Recent Files" opens the file opened first."""
    close(r)   # the run on prog.tvsrc
    other = os.path.join(r.work, "other.tvsrc")
    with open(other, "w") as f:
        f.write("other\n")
    second = Run(r.tvdev, r.work, r.env, r.display, None, [other])
    time.sleep(0.5)
    close(second)
    assert recent_list(r) == [("File1", other), ("File2", r.path)], recent_list(r)
    third = Run(r.tvdev, r.work, r.env, r.display, None, [])
    r.proc, r.window = third.proc, third.window
    time.sleep(0.5)
    file_menu(r, "recent")
    time.sleep(0.5)
    xdo(r.env, "key", "2")
    time.sleep(1.0)
    before = stamp(r.path)
    xdo(r.env, "type", "--delay", "30", "Z")
    xdo(r.env, "key", "ctrl+s")
    got = saved(r.path, before)
    assert got == b"Z" + PROGRAM.encode(), got
    # Opening it moved it to the top.
    close(r)
    assert recent_list(r) == [("File1", r.path), ("File2", other)], recent_list(r)


def open_by_name(r, dialog, name, title="Open"):
    """The chooser, which opens in the test's folder, takes the bare name in
    its location field (Ctrl+L; a save chooser's name field has the focus):
    read back before Return, and typed again when the dialog stays (a Return
    the completion list took, or keys that came before the field had the
    focus)."""
    seen = []
    for _ in range(6):
        if window_named(r.env, title) is None:
            return
        xdo(r.env, "windowfocus", "--sync", dialog)
        if title == "Open":
            xdo(r.env, "key", "ctrl+l")
        time.sleep(0.3)
        xdo(r.env, "key", "ctrl+a")
        xdo(r.env, "type", "--delay", "20", name)
        time.sleep(0.3)
        xdo(r.env, "key", "ctrl+a")
        wt.mark_clipboard(r.env)
        xdo(r.env, "key", "ctrl+c")
        seen.append(wt.copied(r.env, timeout=5))
        if seen[-1] == name:
            xdo(r.env, "key", "End", "Return")
        deadline = time.time() + 8
        while window_named(r.env, title) is not None and time.time() < deadline:
            time.sleep(0.2)
    assert window_named(r.env, title) is None, "the %s dialog stayed; its field held %r" % (title, seen)


def case_save(r):
    """Save All writes every modified document; Save and Exit saves without a
    question and ends tvdev."""
    other = os.path.join(r.work, "other.tvsrc")
    with open(other, "w") as f:
        f.write("other\n")
    wait_for("the menu bar", lambda: wt.menu_titles(r.env, r.window))
    xdo(r.env, "type", "--delay", "30", "P")
    # The second document: its name typed into the chooser.
    file_menu(r, "open")
    dialog = wait_for("the Open dialog", lambda: window_named(r.env, "Open"))
    time.sleep(1.5)
    open_by_name(r, dialog, os.path.basename(other))
    time.sleep(0.5)
    xdo(r.env, "type", "--delay", "30", "O")
    before = (stamp(r.path), stamp(other))
    toolbar_button(r, "File", 2)   # Save All: the File toolbar's third button
    assert saved(r.path, before[0]) == ("P" + PROGRAM).encode()
    assert saved(other, before[1]) == b"Oother\n"
    xdo(r.env, "type", "--delay", "30", "Q")
    file_menu(r, "save_and_exit")
    assert wt.wait_end(r.proc, 60) == 0, "tvdev ended with %r" % r.proc.returncode
    assert open(other, "rb").read() == b"OQother\n", open(other, "rb").read()


def case_close(r):
    """Closing the window with a changed document asks "Save changes to
    ...?": Cancel keeps tvdev running, No ends it with the file as it was."""
    wait_for("the menu bar", lambda: wt.menu_titles(r.env, r.window))
    xdo(r.env, "type", "--delay", "30", "C")
    time.sleep(0.3)
    frame = wt.visible_windows(r.env, r.proc)
    for key in ("Escape", "alt+n"):
        wt.close_window(r.display, r.window)
        boxes = wait_for("the save question", lambda: wt.visible_windows(r.env, r.proc) - frame)
        time.sleep(0.5)
        xdo(r.env, "windowfocus", "--sync", sorted(boxes)[0])
        xdo(r.env, "key", key)   # Cancel, then No (its mnemonic)
        if key == "Escape":
            wait_for("the question to go", lambda: not (wt.visible_windows(r.env, r.proc) - frame))
            time.sleep(0.5)
            assert r.proc.poll() is None, "tvdev ended although the close was cancelled"
    assert wt.wait_end(r.proc, 60) == 0, "tvdev ended with %r" % r.proc.returncode
    assert open(r.path).read() == PROGRAM


def file_holds(path, data):
    """Waits until the file at `path` holds `data` (bytes)."""
    def holds():
        try:
            with open(path, "rb") as f:
                return f.read() == data
        except OSError:
            return False
    try:
        wait_for("%s to hold %r" % (path, data), holds)
    except AssertionError:
        with open(path, "rb") as f:
            raise AssertionError("%s holds %r, not %r" % (path, f.read(), data))


def case_saveas(r):
    """File > Save As... with a bare name typed: the new file (its extension
    added) holds the text, the old one is left as it was, and the document is
    the new file from then on (a Save writes it)."""
    copy = os.path.join(r.work, "copy.tvsrc")
    wait_for("the menu bar", lambda: wt.menu_titles(r.env, r.window))
    xdo(r.env, "type", "--delay", "30", "S")
    time.sleep(0.3)
    file_menu(r, "save_as")
    dialog = wait_for("the Save As dialog", lambda: window_named(r.env, "Save As"))
    time.sleep(1.5)
    open_by_name(r, dialog, "copy", title="Save As")
    file_holds(copy, ("S" + PROGRAM).encode())
    assert open(r.path).read() == PROGRAM
    time.sleep(0.5)
    xdo(r.env, "type", "--delay", "30", "T")
    time.sleep(0.3)
    file_menu(r, "save")
    file_holds(copy, ("ST" + PROGRAM).encode())
    assert open(r.path).read() == PROGRAM
    close(r)   # saved: no question


def case_close_cmd(r):
    """File > Close on a changed document asks "Save changes to ...?":
    Cancel keeps it, No closes it without saving (the window then closes
    without a question)."""
    wait_for("the menu bar", lambda: wt.menu_titles(r.env, r.window))
    xdo(r.env, "type", "--delay", "30", "C")
    time.sleep(0.3)
    frame = wt.visible_windows(r.env, r.proc)
    for key in ("Escape", "alt+n"):
        file_menu(r, "close")
        boxes = wait_for("the save question", lambda: wt.visible_windows(r.env, r.proc) - frame)
        time.sleep(0.5)
        xdo(r.env, "windowfocus", "--sync", sorted(boxes)[0])
        xdo(r.env, "key", key)   # Cancel, then No (its mnemonic)
        wait_for("the question to go", lambda: not (wt.visible_windows(r.env, r.proc) - frame))
        time.sleep(0.5)
    assert r.proc.poll() is None, "tvdev ended"
    assert open(r.path).read() == PROGRAM
    close(r)   # the document is gone: no question
    assert open(r.path).read() == PROGRAM


CASES = {"open": case_open, "saveas": case_saveas, "close_cmd": case_close_cmd, "save": case_save, "close": case_close, "scratchpad": case_scratchpad, "walk": case_walk, "clear": case_clear,
         "recent": case_recent, "pane_keys": case_pane_keys,
         "autosave": case_autosave}


def start(r, tvdev, case, work, env, display):
    env["TMPDIR"] = work   # the scratch files' folder inside the test's own
    if case == "autosave":
        seed_profile(env, "[settings]\nstartup help=no\nautosave=on\n")
    Run.__init__(r, tvdev, work, env, display, PROGRAM)


def root_shot(r):
    return wt.read_xwd(subprocess.run(["xwd", "-root", "-silent"], env=r.env, capture_output=True).stdout)


def main():
    return window_main("tvdev_opens_", CASES, start, needs_tv4gl=lambda case: case in ("walk", "clear"),
                       shot=root_shot)


if __name__ == "__main__":
    sys.exit(main())
