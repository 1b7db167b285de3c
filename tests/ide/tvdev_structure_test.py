#!/usr/bin/env python3
"""The structure editor in the real tvdev under a private Xvfb: Project >
Setup Data Structures, a new structure CUST typed into "Open Structure",
"Structure Definition" with its Security controls shown and hidden again,
"Fields" and two fields typed into "Field Definition" (one with its data
type typed as "in"); the structure file is the one a new structure gets and
the dictionary holds both fields, which tv4gl then reads through OPEN
STRUCTURE from a record file made from the FDL text. A second case deletes a
selected field of an existing dictionary after "Delete field" asked. Others
edit a field's semantics and validation rules through their dialogs' boxes,
recover a missing dictionary through "Bad Def File" (Cancel, Create, and
"Browse for file"), offer a changed structure a save at "..." and at the
close box, drag a heading of Fields to another place, offer an edited
field a save at Field Definition's close box, and create the record file
through "Data File" and expand it through "Expand KDX File".

usage: tvdev_structure_test.py TVDEV CASE
  (CASE: define_table delete_field semantics validation bad_def bad_def_browse save_questions drag_column
   field_close data_file; exit 77: skipped)"""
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
from tvdev_dialogs_test import end, wait_gone, wait_window, windows_named  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ide_structure", "data")
# The first row of "Create Data File"'s list box of names, from the dialog's bottom edge.
KEY_ROW_FROM_BOTTOM = 215


def field_text(r, timeout=6):
    """The focused field's whole text, through the clipboard; an empty field
    or a button copies nothing, which is known after `timeout` seconds."""
    xdo(r.env, "key", "ctrl+a")
    wt.mark_clipboard(r.env)
    xdo(r.env, "key", "ctrl+c")
    text = wt.copied(r.env, timeout=timeout)
    assert text, "nothing was copied"
    return text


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


def typed_into_focus(r, text, tries=10, before=(), shown=None):
    """Types `text` into the focused field until the field, read back
    through the clipboard, holds it (or `shown`, what the field makes of
    it; a busy machine may focus it late); `before` are keys that put the
    focus there again."""
    shown = text if shown is None else shown
    got = []
    for _ in range(tries):
        keys(r, *before)
        keys(r, "ctrl+a")
        type_text(r, text)
        time.sleep(0.3)
        try:
            got.append(field_text(r))
            if got[-1] == shown:
                return
        except AssertionError:   # nothing copied yet
            got.append(None)
        time.sleep(0.5)
    raise AssertionError("the field never held %r: %r" % (shown, got))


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


def geometry(r, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", window], env=r.env, capture_output=True, text=True).stdout
    w, h = out.split("Geometry:")[1].split()[0].split("x")
    return int(w), int(h)


def click_in(r, window, x, y):
    """A click at (x, y) of `window`, raised first: with no window manager a
    closed chooser can leave the main frame over the dialog."""
    xdo(r.env, "windowraise", window)
    focus(r, window)
    xdo(r.env, "mousemove", "--window", window, x, y)
    xdo(r.env, "click", "1")
    time.sleep(0.3)


def read_field(r):
    try:
        return field_text(r)
    except AssertionError:   # nothing copied: an empty field
        return ""


def top_field_after(r, window, key, want, tries=8):
    """`key` pressed in `window` until its top text field (clicked, then read
    back through the clipboard) holds `want`; a key that arrived before the
    focus is pressed again, one that arrived is not."""
    got = []
    for _ in range(tries):
        click_in(r, window, 150, 22)
        got.append(read_field(r))
        if got[-1] == want:
            return
        focus(r, window)
        keys(r, key)
        time.sleep(0.5)
    click_in(r, window, 150, 22)
    got.append(read_field(r))
    assert got[-1] == want, "the top field never held %r: %r" % (want, got)


def open_window(r, window, key, name, tries=8):
    """`key` pressed in `window` until a window called `name` shows."""
    for _ in range(tries):
        focus(r, window)
        keys(r, key)
        deadline = time.time() + 8
        while time.time() < deadline:
            found = windows_named(r.env, name)
            if found:
                return found[0]
            time.sleep(0.2)
    raise AssertionError("no window %s after %s" % (name, key))


def message_boxes(r):
    return [w for w in windows_named(r.env, "^TVDEV$") if w != r.window]


def dictionary_lines(path):
    data = open(path, "rb").read()
    return [data[i:i + 514].decode() for i in range(0, len(data), 514)]


def wait_for_file(what, check, timeout=30):
    deadline = time.time() + timeout
    while True:
        try:
            if check():
                return
        except (OSError, IndexError, ValueError):
            pass
        assert time.time() < deadline, what
        time.sleep(0.2)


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
    """Add, then the name (the field shows it in upper case), the
    description (Tab twice: the classification lies between), the data type
    typed when given, and the length (the data type's combo box takes two
    Tabs)."""
    focus(r, fields)
    keys(r, "alt+a")
    form = wait_window(r.env, "^Field Definition$")
    time.sleep(0.8)
    focus(r, form)
    typed_into_focus(r, name, shown=name.upper())
    keys(r, "Tab", "Tab")
    # The name's check runs once the focus has moved: it fills the
    # description, which is then typed over.
    derived = name.upper().capitalize()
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


def press_until_gone(r, window, key, title, tries=8, wait=8):
    """`key` in `window` until no window titled `title` shows (a busy machine
    may take the key before the window has the focus); whether it went."""
    for _ in range(tries):
        focus(r, window)
        keys(r, key)
        deadline = time.time() + wait
        while windows_named(r.env, title) and time.time() < deadline:
            time.sleep(0.2)
        if not windows_named(r.env, title):
            return True
    return False


def close_editor(r, fields, definition, key="Escape"):
    """Fields closed (Finish), then "Structure Definition" with `key`
    (Escape cancels, Alt+F finishes and writes)."""
    focus(r, fields)
    keys(r, "alt+f")
    wait_gone(r.env, "^Fields for ")
    focus(r, definition)
    keys(r, key)
    wait_gone(r.env, "^Structure definition for CUST$")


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
    close_editor(r, fields, definition, "alt+f")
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


def on_second_row(r, fields, key, name):
    """The second row (BALANCE, the list in position order) clicked, then
    `key`, whose button is enabled once the selection has reached it (the
    toolkit updates buttons when idle): tried again until `name` shows."""
    for _ in range(10):
        focus(r, fields)
        xdo(r.env, "mousemove", "--window", fields, 60, 66)
        xdo(r.env, "click", "1")
        time.sleep(1)
        keys(r, key)
        deadline = time.time() + 5
        while time.time() < deadline:
            found = windows_named(r.env, name)
            if found:
                return found[0]
            time.sleep(0.2)
    raise AssertionError("no window %s" % name)


def open_balance(r):
    """The harness's CUST structure opened, its Fields, and BALANCE in Field Definition."""
    for name in ("CUST.str", "CUST.DEF"):
        shutil.copy(os.path.join(DATA, name), r.work)
    definition = open_structure(r, "CUST.str")
    fields = open_window(r, definition, "alt+p", "^Fields for ")
    time.sleep(1)
    form = on_second_row(r, fields, "alt+m", "^Field Definition$")
    time.sleep(0.8)
    return definition, fields, form


def balance_line(r):
    return dictionary_lines(os.path.join(r.work, "CUST.DEF"))[1]


def close_balance(r, definition, fields, form, check):
    """Done, then `check` of BALANCE's saved line waited for; Fields and Structure Definition closed."""
    press_until_gone(r, form, "alt+d", "^Field Definition$")
    wait_for_file("BALANCE was never saved so: %r" % balance_line(r)[:200], lambda: check(balance_line(r)))
    close_editor(r, fields, definition)
    end(r)


def case_semantics(r):
    """BALANCE ("NUM, RJ"): "Money" gives two digits and a money print mask;
    a string typed on top updates the boxes, so UC then adds to it."""
    definition, fields, form = open_balance(r)
    semantics = open_window(r, form, "alt+h", "^Semantics$")
    time.sleep(0.8)
    top_field_after(r, semantics, "alt+y", "NUM:2, RJ")
    click_in(r, semantics, 150, 22)
    typed_into_focus(r, "num:2, zf")
    top_field_after(r, semantics, "alt+u", "NUM:2, RJ, ZF, UC")
    press_until_gone(r, semantics, "alt+o", "^Semantics$")
    # Numeric, RJ, ZF and UC set, two decimals, the print mask of four bytes.
    close_balance(r, definition, fields, form,
                  lambda line: (line[57], line[67], line[68], line[70], line[71:73], line[146:176].rstrip())
                  == ("Y", "Y", "Y", "Y", "02", "$##.##"))


def case_validation(r):
    """A rule text typed on top updates the boxes; "Required" checked adds its
    rule, "Length" unchecked drops its rule and value."""
    definition, fields, form = open_balance(r)
    rules = open_window(r, form, "alt+g", "^Validation Rules$")
    time.sleep(0.8)
    click_in(r, rules, 150, 22)
    typed_into_focus(r, "digits; LENGTH 10")
    top_field_after(r, rules, "alt+r", "required;digits;length  10")
    top_field_after(r, rules, "alt+g", "required;digits")
    press_until_gone(r, rules, "alt+o", "^Validation Rules$")
    close_balance(r, definition, fields, form, lambda line: line[355:455].rstrip() == "required;digits")


def def_line(r):
    lines = open(os.path.join(r.work, "CUST.str"), "rb").read().split(b"\r\n")
    return lines[2][3:67].decode().rstrip()


def answer_bad_def(r, key):
    bad = wait_window(r.env, "^Bad Def File$")
    if not press_until_gone(r, bad, key, "^Bad Def File$"):
        raise AssertionError("Bad Def File stayed after %s" % key)


def case_bad_def(r):
    """The structure's CUST.DEF is missing: "Bad Def File" asks; Cancel puts
    the focus on the Data Dictionary field, whose text is selected; a new
    name there that does not exist either asks again, and "Create" writes
    the structure file with that name."""
    shutil.copy(os.path.join(DATA, "CUST.str"), r.work)
    definition = open_structure(r, "CUST.str")
    answer_bad_def(r, "Escape")
    focus(r, definition)
    wait_for_file("the focus never reached the Data Dictionary field", lambda: read_field(r) == "CUST.DEF", 20)
    typed_into_focus(r, "NEW")
    keys(r, "Tab")
    answer_bad_def(r, "alt+r")
    wait_for_file("the structure file never named NEW.DEF", lambda: def_line(r) == "NEW.DEF")
    focus(r, definition)
    keys(r, "Escape")
    wait_gone(r.env, "^Structure definition for CUST$")
    end(r)


def case_bad_def_browse(r):
    """"Browse for file" picks another dictionary: the structure file names
    its path (its case kept) and "Fields" lists it."""
    shutil.copy(os.path.join(DATA, "CUST.str"), r.work)
    other = os.path.join(r.work, "other.def")
    shutil.copy(os.path.join(DATA, "CUST.DEF"), other)
    definition = open_structure(r, "CUST.str")
    bad = wait_window(r.env, "^Bad Def File$")
    chooser = open_window(r, bad, "alt+b", "^Find Def file$")
    time.sleep(1.5)   # the chooser fills its list
    # The chooser opens in the missing dictionary's folder: the plain name
    # typed into its location field (Ctrl+L), read back, then Return; typed
    # again while the chooser stays.
    for _ in range(8):
        if not windows_named(r.env, "^Find Def file$"):
            break
        focus(r, chooser)
        keys(r, "ctrl+l", "ctrl+a")
        type_text(r, "other.def")
        time.sleep(0.5)
        if read_field(r) != "other.def":
            continue
        keys(r, "End", "Return")
        deadline = time.time() + 10
        while windows_named(r.env, "^Find Def file$") and time.time() < deadline:
            time.sleep(0.3)
    wait_gone(r.env, "^Find Def file$")
    wait_for_file("the structure file never named %s: %r" % (other, def_line(r)), lambda: def_line(r) == other)
    assert not windows_named(r.env, "^Bad Def File$"), "the dictionary did not load"
    fields = open_window(r, definition, "alt+p", "^Fields for %s$" % other)
    close_editor(r, fields, definition, "alt+f")
    assert def_line(r) == other
    end(r)


def to_data_set(r, definition):
    """Tab from the name until the focused field reads the data set."""
    focus(r, definition)
    for _ in range(8):
        if read_field(r) == "CUST.KDX":
            return
        keys(r, "Tab")
    raise AssertionError("the Data Set field never had the focus")


def press_more(r, definition, want):
    """The "..." button (first in the bottom row) clicked until `want()` is true."""
    for _ in range(6):
        w, h = geometry(r, definition)
        click_in(r, definition, 24, h - 24)
        deadline = time.time() + 8
        while time.time() < deadline:
            if want():
                return
            time.sleep(0.2)
    raise AssertionError("\"...\" showed nothing")


def case_save_questions(r):
    """A data set changed and left marks the structure changed: "..." asks
    "Do you want to save your changes?" and Yes writes it; unchanged, "..."
    goes straight to "Open Structure". The close box with a changed data
    set still in its field asks "Do you want to save this structure?":
    Cancel stays, No closes without writing."""
    for name in ("CUST.str", "CUST.DEF"):
        shutil.copy(os.path.join(DATA, name), r.work)
    path = os.path.join(r.work, "CUST.str")
    original = open(path, "rb").read()
    definition = open_structure(r, "CUST.str")
    to_data_set(r, definition)
    typed_into_focus(r, "CUST2.KDX")
    keys(r, "Tab")   # the deferred check runs once the focus has moved
    press_more(r, definition, lambda: message_boxes(r))
    for _ in range(8):   # Yes, pressed again while the question stays
        box = message_boxes(r)
        if not box:
            break
        focus(r, box[0])
        keys(r, "alt+y")
        deadline = time.time() + 8
        while message_boxes(r) and time.time() < deadline:
            time.sleep(0.2)
    chooser = wait_window(r.env, "^Open Structure$")
    assert b"DATCUST2.KDX " in open(path, "rb").read(), open(path, "rb").read()
    focus(r, chooser)
    keys(r, "Escape")
    wait_gone(r.env, "^Open Structure$")
    # Nothing changed since: no question.
    press_more(r, definition, lambda: windows_named(r.env, "^Open Structure$") or message_boxes(r))
    assert not message_boxes(r), "asked about an unchanged structure"
    focus(r, wait_window(r.env, "^Open Structure$"))
    keys(r, "Escape")
    wait_gone(r.env, "^Open Structure$")
    saved = open(path, "rb").read()
    focus(r, definition)
    for _ in range(8):   # the focus back in the data set field
        if read_field(r) == "CUST2.KDX":
            break
        keys(r, "shift+Tab")
    typed_into_focus(r, "CUST3.KDX")
    for answer in ("Escape", "alt+n"):
        close_box_answer(r, definition, answer)
        if answer == "Escape":
            assert windows_named(r.env, "^Structure definition for CUST$"), "Cancel closed the editor"
    wait_gone(r.env, "^Structure definition for CUST$")
    assert open(path, "rb").read() == saved != original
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
    box = on_second_row(r, fields, "alt+d", "^Delete field$")
    press_until_gone(r, box, "alt+y", "^Delete field$", tries=10, wait=5)   # "Yes"; the dialog hides once it is answered
    deadline = time.time() + 30
    while time.time() < deadline and len(dictionary_fields(os.path.join(r.work, "CUST.DEF"))) != 1:
        time.sleep(0.2)
    got = dictionary_fields(os.path.join(r.work, "CUST.DEF"))
    assert got == [("CUSTNO", 1, 6, "CH")], got
    close_editor(r, fields, definition)   # Cancel: nothing written
    assert open(os.path.join(r.work, "CUST.str"), "rb").read() == open(os.path.join(DATA, "CUST.str"), "rb").read()
    end(r)


def close_box_answer(r, window, answer):
    """The close box of `window` until a question shows, then `answer` until it goes."""
    box = None
    for _ in range(6):
        wt.close_window(r.display, window)
        deadline = time.time() + 8
        while not box and time.time() < deadline:
            box = message_boxes(r)
            time.sleep(0.2)
        if box:
            break
    assert box, "the close box asked nothing"
    for _ in range(6):
        focus(r, box[0])
        keys(r, answer)
        deadline = time.time() + 8
        while message_boxes(r) and time.time() < deadline:
            time.sleep(0.2)
        if not message_boxes(r):
            return
    raise AssertionError("the question stayed after %s" % answer)


def case_field_close(r):
    """Field Definition's close box with BALANCE's description changed asks
    "Do you want to save your changes?": Cancel keeps the dialog, Yes saves
    the field."""
    definition, fields, form = open_balance(r)
    focus(r, form)
    for _ in range(8):   # Tab from the name to the description
        if read_field(r) == "Balance":
            break
        keys(r, "Tab")
    typed_into_focus(r, "Money owed")
    close_box_answer(r, form, "Escape")
    assert windows_named(r.env, "^Field Definition$"), "Cancel closed Field Definition"
    close_box_answer(r, form, "alt+y")
    wait_gone(r.env, "^Field Definition$")
    wait_for_file("BALANCE was never saved: %r" % balance_line(r)[:60],
                  lambda: balance_line(r)[15:45].rstrip() == "Money owed")
    close_editor(r, fields, definition)
    end(r)


def case_drag_column(r):
    """The "first pos" heading dragged to the front of Fields (the list in
    position order: CUSTNO, BALANCE); two clicks on the heading now first
    sort by position descending, so the second row is CUSTNO, and "Delete"
    of it removes CUSTNO, found by its name although that column is no
    longer first. Without the move the clicks would sort by name and
    BALANCE would go."""
    for name in ("CUST.str", "CUST.DEF"):
        shutil.copy(os.path.join(DATA, name), r.work)
    definition = open_structure(r, "CUST.str")
    fields = open_window(r, definition, "alt+p", "^Fields for ")
    time.sleep(1)
    xdo(r.env, "windowraise", fields)
    focus(r, fields)
    # The list's heading bar is at y 22; "first pos" spans x 250-340.
    xdo(r.env, "mousemove", "--window", fields, 300, 22)
    xdo(r.env, "mousedown", "1")
    for x in (280, 200, 100, 12):
        time.sleep(0.2)
        xdo(r.env, "mousemove", "--window", fields, x, 22)
    time.sleep(0.5)
    xdo(r.env, "mouseup", "1")
    time.sleep(1)
    for _ in range(2):   # further apart than a double click
        click_in(r, fields, 40, 22)
        time.sleep(1)
    box = on_second_row(r, fields, "alt+d", "^Delete field$")
    press_until_gone(r, box, "alt+y", "^Delete field$", tries=10, wait=5)
    path = os.path.join(r.work, "CUST.DEF")
    wait_for_file("CUSTNO was never deleted: %r" % [f[0] for f in dictionary_fields(path)],
                  lambda: [f[0] for f in dictionary_fields(path)] == ["BALANCE"])
    close_editor(r, fields, definition)
    end(r)


def answer_boxes(r, key):
    """`key` pressed in the message box on top until no message box is left."""
    for _ in range(10):
        box = message_boxes(r)
        if not box:
            return
        focus(r, box[0])
        keys(r, key)
        deadline = time.time() + 8
        while message_boxes(r) == box and time.time() < deadline:
            time.sleep(0.2)
    assert not message_boxes(r), "a message box stayed after %s" % key


def choose_key(r, dialog, answer):
    """The first name of the list box on the right (BALANCE: the box keeps
    its names sorted) clicked, then "< Add", enabled once a name is chosen,
    until "Allow duplicates?" asks; `answer` given."""
    for attempt in range(8):
        w, h = geometry(r, dialog)
        click_in(r, dialog, w - 90, h - KEY_ROW_FROM_BOTTOM + 4 * (attempt % 3))
        time.sleep(0.5)
        keys(r, "alt+a")
        deadline = time.time() + 6
        while not message_boxes(r) and time.time() < deadline:
            time.sleep(0.2)
        if message_boxes(r):
            answer_boxes(r, answer)
            return
    raise AssertionError("\"< Add\" never asked \"Allow duplicates?\"")


def create_data_file(r, definition, answer, too_small=None):
    """"Data File", BALANCE chosen as a key with duplicates, "Create File",
    and every message box after it answered with `answer`. With
    `too_small`, that record size is typed first: leaving it shows "Minimum
    record size is 32" and the focus returns to it, and 32 is typed."""
    dialog = open_window(r, definition, "alt+i", "^Create Data File$")
    time.sleep(0.8)
    if too_small:
        focus(r, dialog)   # the record size has the focus
        typed_into_focus(r, too_small)
        for _ in range(8):
            keys(r, "Tab")
            deadline = time.time() + 6
            while not message_boxes(r) and time.time() < deadline:
                time.sleep(0.2)
            if message_boxes(r):
                break
            focus(r, dialog)
            keys(r, "shift+Tab")
        assert message_boxes(r), "a record size of %s was left without a word" % too_small
        answer_boxes(r, "Return")
        focus(r, dialog)
        wait_for_file("the focus never came back to the record size", lambda: read_field(r) == too_small, 20)
        typed_into_focus(r, "32")
    choose_key(r, dialog, "alt+y")
    for _ in range(8):
        if not windows_named(r.env, "^Create Data File$"):
            break
        focus(r, dialog)
        keys(r, "alt+r")
        deadline = time.time() + 8
        while not message_boxes(r) and windows_named(r.env, "^Create Data File$") and time.time() < deadline:
            time.sleep(0.2)
        answer_boxes(r, answer)
    wait_gone(r.env, "^Create Data File$")


def run_tool(r, *argv):
    apps = os.path.dirname(os.path.abspath(r.tvdev))
    return subprocess.run([os.path.join(apps, argv[0])] + list(argv[1:]), cwd=r.work, capture_output=True,
                          text=True, timeout=120)


def case_data_file(r):
    """A record size below the minimum is refused as it is left. "Data
    File" writes CUST.fdl with the key chosen and creates CUST.KDX,
    which kdxchk accepts and tv4gl fills through the structure. Made again,
    the existing file is replaced only after a yes: No keeps its records.
    A field added past the record's 32 bytes offers "Expand KDX File" as
    Fields closes; "Expand Now" widens the file, which keeps its records."""
    for name in ("CUST.str", "CUST.DEF"):
        shutil.copy(os.path.join(DATA, name), r.work)
    shutil.copy(os.path.join(DATA, "structure_check.tvsrc"), r.work)
    kdx = os.path.join(r.work, "CUST.KDX")
    definition = open_structure(r, "CUST.str")
    create_data_file(r, definition, "Return", too_small="31")   # "CUST.KDX created!"
    fdl = open(os.path.join(r.work, "CUST.fdl"), "rb").read().decode()
    assert ("KEY   0\r\n        CHANGES           YES\r\n        DUPLICATES        Yes\r\n"
            "        NAME              \"BALANCE\"\r\n        SEG0_LENGTH       4\r\n"
            "        SEG0_POSITION     6\r\n        TYPE              bin4\r\n") in fdl, fdl
    assert "        SIZE              32\r\n" in fdl and "KEY   1" not in fdl, fdl
    check = run_tool(r, "kdxchk", "CUST.KDX")
    assert check.returncode == 0, check.stdout + check.stderr
    run = run_tool(r, "tv4gl", "-headless", "structure_check.tvsrc")
    assert sorted(run.stdout.split()) == ["C00001125", "C00002-7"], run.stdout + run.stderr
    filled = open(kdx, "rb").read()
    create_data_file(r, definition, "alt+n")    # "... Replace it?" No
    assert open(kdx, "rb").read() == filled, "the record file was replaced"
    fields = open_window(r, definition, "alt+p", "^Fields for ")
    time.sleep(1)
    add_field(r, fields, "notes", "Notes", "", "30")
    wait_lines(os.path.join(r.work, "CUST.DEF"), 3)
    got = dictionary_fields(os.path.join(r.work, "CUST.DEF"))[2]
    assert got == ("NOTES", 11, 30, "CH"), got
    focus(r, fields)
    keys(r, "alt+f")
    wait_gone(r.env, "^Fields for ")
    expand = wait_window(r.env, "^Expand KDX File$")
    for _ in range(8):
        if not windows_named(r.env, "^Expand KDX File$"):
            break
        focus(r, expand)
        keys(r, "alt+e")
        deadline = time.time() + 8
        while windows_named(r.env, "^Expand KDX File$") and time.time() < deadline:
            time.sleep(0.2)
    wait_gone(r.env, "^Expand KDX File$")
    assert not message_boxes(r), "the expansion failed"
    fdl = open(os.path.join(r.work, "CUST.fdl"), "rb").read().decode()
    # The engine's own FDL text of the file, the recommended size (40 - 1) x 1.25.
    assert "\t%-24s48\n" % "SIZE" in fdl.replace("\r\n", "\n"), fdl
    check = run_tool(r, "kdxchk", "CUST.KDX")
    assert check.returncode == 0, check.stdout + check.stderr
    run = run_tool(r, "tv4gl", "-headless", "structure_check.tvsrc")
    assert sorted(run.stdout.split()) == ["C00001125", "C00001125", "C00002-7", "C00002-7"], run.stdout + run.stderr
    focus(r, definition)
    keys(r, "Escape")
    wait_gone(r.env, "^Structure definition for CUST$")
    end(r)


CASES = {"define_table": case_define_table, "delete_field": case_delete_field, "semantics": case_semantics,
         "validation": case_validation, "bad_def": case_bad_def, "bad_def_browse": case_bad_def_browse,
         "save_questions": case_save_questions, "drag_column": case_drag_column, "field_close": case_field_close,
         "data_file": case_data_file}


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
