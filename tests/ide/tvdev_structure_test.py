#!/usr/bin/env python3
"""The structure editor in the real tvdev under a private Xvfb: Project >
Setup Data Structures, a new structure CUST typed into "Open Structure",
"Structure Definition" with its Security controls shown and hidden again,
"Fields" and two fields typed into "Field Definition" (one with its data
type typed as "in"); the structure file is the one a new structure gets and
the dictionary holds both fields, which tv4gl then reads through OPEN
STRUCTURE from a record file made from the FDL text. A second case deletes a
selected field of an existing dictionary after the confirmation.

usage: tvdev_structure_test.py TVDEV CASE   (CASE: define_table delete_field; exit 77: skipped)"""
import os
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402
from tvdev_window_test import Run, window_setup, xdo  # noqa: E402
from tvdev_dialogs_test import end, field_text, wait_gone, wait_window, windows_named  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ide_structure", "data")


def keys(r, *names):
    for k in names:
        xdo(r.env, "key", k)
        time.sleep(0.15)


def type_text(r, text):
    xdo(r.env, "type", "--delay", "30", text)


def focus(r, window):
    xdo(r.env, "windowfocus", "--sync", window)
    time.sleep(0.2)


def height(r, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", window], env=r.env, capture_output=True, text=True).stdout
    return int(out.split("Geometry:")[1].split("x")[1])


def typed_into_focus(r, text, tries=10, before=()):
    """Types `text` into the focused field until the field, read back
    through the clipboard, holds it (a busy machine may focus it late);
    `before` are keys that put the focus there again."""
    got = []
    for _ in range(tries):
        keys(r, *before)
        keys(r, "ctrl+a")
        type_text(r, text)
        time.sleep(0.3)
        try:
            got.append(field_text(r))
            if got[-1] == text:
                return
        except AssertionError:   # nothing copied yet
            got.append(None)
        time.sleep(0.5)
    raise AssertionError("the field never held %r: %r" % (text, got))


def chooser_field(r):
    """The chooser's focused field read back through the clipboard, None
    while nothing can be copied."""
    try:
        return field_text(r)
    except AssertionError:
        return None


def open_structure(r, name):
    """Project > Setup Data Structures, `name` typed into the chooser, which
    opens in the folder of the source worked on (r.work). Only the file's
    name is typed: the folders of a whole path bring up the chooser's
    completion list, and a Return while it shows picks from the list instead
    of ending the dialog. The name is read back before the dialog is ended,
    since a busy machine may take the keys before the "Name:" field has the
    focus."""
    focus(r, r.window)
    keys(r, "alt+p", "s")
    chooser = wait_window(r.env, "^Open Structure$")
    seen = []
    for attempt in range(8):
        if windows_named(r.env, "^Open Structure$"):
            focus(r, chooser)
            keys(r, "alt+n", "ctrl+a")
            type_text(r, name)
            time.sleep(0.5)
            seen.append(chooser_field(r))
            if seen[-1] != name:
                continue
            # The Save button's mnemonic ends the dialog; should it not,
            # Return is tried the next time.
            keys(r, "End", "alt+s" if attempt % 2 == 0 else "Return")
        deadline = time.time() + 10
        while time.time() < deadline:
            found = windows_named(r.env, "^Structure definition for CUST$")
            if found:
                return found[0]
            time.sleep(0.3)
    names = [subprocess.run(["xdotool", "getwindowname", w], env=r.env, capture_output=True, text=True).stdout.strip()
             for w in windows_named(r.env, ".")]
    raise AssertionError("no Structure Definition dialog; windows: %r; the name field held %r" % (names, seen))


def dictionary_fields(path):
    """(name, first, length, type) of each 514-byte line of a new-format dictionary."""
    data = open(path, "rb").read()
    assert len(data) % 514 == 0, "dictionary of %d bytes" % len(data)
    out = []
    for i in range(0, len(data), 514):
        line = data[i:i + 514].decode()
        assert line.startswith("*" + " " * 14) and line.endswith("\r\n"), repr(line[:20])
        out.append((line[286:318].rstrip(), int(line[45:50]), int(line[50:55]), line[55:57]))
    return out


def wait_lines(path, count, timeout=30):
    deadline = time.time() + timeout
    while not (os.path.exists(path) and len(dictionary_fields(path)) == count):
        assert time.time() < deadline, "%s never held %d fields" % (path, count)
        time.sleep(0.2)


def add_field(r, fields, name, description, data_type, length):
    """Add, then the name, the description (Tab twice: the classification
    lies between), the data type typed when given, and the length (the data
    type's combo box takes two Tabs)."""
    focus(r, fields)
    keys(r, "alt+a")
    form = wait_window(r.env, "^Field Definition$")
    time.sleep(0.8)
    focus(r, form)
    typed_into_focus(r, name)
    keys(r, "Tab", "Tab")
    # The name's check runs once the focus has moved: it fills the
    # description, which is then typed over.
    derived = name.capitalize()
    deadline = time.time() + 30
    while True:
        try:
            if field_text(r) == derived:
                break
        except AssertionError:   # still empty
            pass
        assert time.time() < deadline, "the description was not derived from the name"
        time.sleep(0.3)
    typed_into_focus(r, description)
    keys(r, "Tab")
    if data_type:
        type_text(r, data_type)
    keys(r, "Tab", "Tab", "Tab")
    typed_into_focus(r, length)
    keys(r, "Tab")
    time.sleep(0.3)
    keys(r, "alt+d")
    wait_gone(r.env, "^Field Definition$")


def case_define_table(r):
    definition = open_structure(r, "cust.str")
    time.sleep(1)
    focus(r, definition)
    before = height(r, definition)
    keys(r, "alt+s")
    time.sleep(0.5)
    assert height(r, definition) > before, "Security showed nothing"
    keys(r, "alt+s")
    time.sleep(0.5)
    assert height(r, definition) == before, "the Security controls stayed"
    keys(r, "alt+p")
    fields = wait_window(r.env, "^Fields for ")
    time.sleep(1)
    add_field(r, fields, "CUSTNO", "Customer number", "", "6")
    dictionary = os.path.join(r.work, "CUST.DEF")
    wait_lines(dictionary, 1)
    add_field(r, fields, "BALANCE", "Balance", "in", "4")
    wait_lines(dictionary, 2)
    got = dictionary_fields(dictionary)
    assert got == [("CUSTNO", 1, 6, "CH"), ("BALANCE", 7, 4, "IN")], got
    focus(r, fields)
    keys(r, "alt+f")
    wait_gone(r.env, "^Fields for ")
    focus(r, definition)
    keys(r, "alt+f")
    wait_gone(r.env, "^Structure definition for CUST$")
    structure = open(os.path.join(r.work, "CUST.str"), "rb").read()
    assert structure == open(os.path.join(DATA, "CUST.str"), "rb").read(), repr(structure)
    # tv4gl adds and lists records through the structure the dialogs wrote.
    apps = os.path.dirname(os.path.abspath(r.tvdev))
    shutil.copy(os.path.join(DATA, "CUST.fdl"), r.work)
    shutil.copy(os.path.join(DATA, "structure_check.tvsrc"), r.work)
    subprocess.run([os.path.join(apps, "fdl2kdx"), "CUST.fdl", "CUST.KDX"], cwd=r.work, check=True,
                   capture_output=True)
    run = subprocess.run([os.path.join(apps, "tv4gl"), "-headless", "structure_check.tvsrc"], cwd=r.work,
                         capture_output=True, text=True, timeout=120)
    assert run.stdout == "C00001125\nC00002-7\n", run.stdout + run.stderr
    end(r)


def case_delete_field(r):
    for name in ("CUST.str", "CUST.DEF"):
        shutil.copy(os.path.join(DATA, name), r.work)
    definition = open_structure(r, "CUST.str")
    time.sleep(1)
    focus(r, definition)
    keys(r, "alt+p")
    fields = wait_window(r.env, "^Fields for ")
    time.sleep(1)
    # The second row (BALANCE, the list in position order) clicked, then
    # Delete, which is enabled once the selection has reached it (the
    # toolkit updates buttons when idle): tried again until the question shows.
    box = None
    for _ in range(10):
        focus(r, fields)
        xdo(r.env, "mousemove", "--window", fields, 60, 66)
        xdo(r.env, "click", "1")
        time.sleep(1)
        keys(r, "alt+d")
        deadline = time.time() + 5
        while box is None and time.time() < deadline:
            others = [w for w in windows_named(r.env, "^TVDEV$") if w != r.window]
            box = others[0] if others else None
            time.sleep(0.2)
        if box is not None:
            break
    assert box is not None, "no confirmation"
    focus(r, box)
    keys(r, "alt+y")
    deadline = time.time() + 30
    while time.time() < deadline and len(dictionary_fields(os.path.join(r.work, "CUST.DEF"))) != 1:
        time.sleep(0.2)
    got = dictionary_fields(os.path.join(r.work, "CUST.DEF"))
    assert got == [("CUSTNO", 1, 6, "CH")], got
    focus(r, fields)
    keys(r, "alt+f")
    wait_gone(r.env, "^Fields for ")
    focus(r, definition)
    keys(r, "Escape")   # Cancel: nothing written
    wait_gone(r.env, "^Structure definition for CUST$")
    assert open(os.path.join(r.work, "CUST.str"), "rb").read() == open(os.path.join(DATA, "CUST.str"), "rb").read()
    end(r)


CASES = {"define_table": case_define_table, "delete_field": case_delete_field}


def main():
    setup = window_setup("tvdev_structure_", needs_tv4gl=True)
    if setup == 77:
        return 77
    tvdev, case, work, xvfb, display, env = setup
    failed = None
    r = None
    # GTK's file chooser keeps a few strings of its own (g_strconcat inside
    # libgtk, from its dialog or from a main-loop callback of its after the
    # dialog ended; no frame of tvdev's): tvdev calls no g_strconcat itself.
    with open(os.path.join(work, "lsan.supp"), "a") as f:
        f.write("leak:wxFileDialog::ShowModal\nleak:g_strconcat\n")
    try:
        r = Run(tvdev, work, env, display, 'PRINT "hello"\nend\n')
        r.tvdev = tvdev
        CASES[case](r)
    except Exception:
        failed = traceback.format_exc()
        if r is not None:
            if r.proc.poll() is None:
                r.proc.kill()
            _, err = r.proc.communicate()
            tail = [l for l in err.decode(errors="replace").splitlines() if "dconf" not in l and l.strip()]
            failed += "tvdev's standard error:\n" + "\n".join(tail[-40:])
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
