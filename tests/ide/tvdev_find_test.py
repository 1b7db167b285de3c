#!/usr/bin/env python3
"""Find and replace in tvdev's window under a private Xvfb: Ctrl+F, a text
typed into the Find dialog and Return find it; Replace All from the Replace
dialog (GOLD keypad Enter) with its count; "Define find" (GOLD Ctrl+F) typing
into the toolbar's find box, then Find next (F3); a macro recorded over
Define find typing its text into the box when played. Each checks the saved
file.

usage: tvdev_find_test.py TVDEV CASE   (CASE: find replace_all define_find define_find_macro)
Exit 77 when Xvfb, xdotool, xclip or xwd is missing."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tvdev_window_test import Run, save, wait_for, window_main, xdo  # noqa: E402

TEXT = b"first line\nsecond total line\nTotal = total + 1\nlast beta line\n"


def windows_named(env, pattern):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=env, capture_output=True,
                       text=True)
    return r.stdout.split()


def dialog(r, pattern):
    """The visible window whose title matches `pattern`, focused."""
    w = wait_for("the window " + pattern, lambda: windows_named(r.env, pattern))[0]
    xdo(r.env, "windowfocus", "--sync", w)
    time.sleep(0.3)
    return w


def gone(r, pattern):
    wait_for("the window %s to close" % pattern, lambda: not windows_named(r.env, pattern))


def typed_into_focus(r, text, tries=8):
    """Types `text` over the focused field until the field, read back through
    the clipboard, holds it: a busy machine may give the dialog's field the
    focus after the first keys have gone."""
    got = []
    for _ in range(tries):
        xdo(r.env, "key", "ctrl+a")
        xdo(r.env, "type", "--delay", "30", text)
        time.sleep(0.3)
        xdo(r.env, "key", "ctrl+a")
        try:
            got.append(r.copy())
        except AssertionError:   # nothing copied: the keys went nowhere
            got.append(None)
        if got[-1] == text:
            return
        time.sleep(0.5)
    raise AssertionError("the field never held %r: %r" % (text, got))


def message_boxes(r):
    """The message boxes ("TVDEV", like the main window's own title) up now."""
    return [w for w in windows_named(r.env, "^TVDEV$") if int(w) != int(r.window)]


def case_find(r):
    """Ctrl+F opens "Find"; "total" and Return select the first one (line 2);
    Escape closes the dialog; a typed X replaces the selection. tvdev then
    closes with the dialog open."""
    xdo(r.env, "key", "ctrl+f")
    dialog(r, "^Find$")
    typed_into_focus(r, "total")
    xdo(r.env, "key", "Return")
    time.sleep(0.5)
    xdo(r.env, "key", "Escape")
    gone(r, "^Find$")
    xdo(r.env, "windowfocus", "--sync", r.window)
    time.sleep(0.3)
    xdo(r.env, "type", "--delay", "30", "X")
    got = save(r.env, r.path)
    assert got == TEXT.replace(b"second total", b"second X"), "saved %r" % got
    # The dialog open again when tvdev closes: it goes with the frame.
    xdo(r.env, "key", "ctrl+f")
    dialog(r, "^Find$")


def case_replace_all(r):
    """GOLD keypad Enter opens "Replace" (from the cursor, [settings]
    "replace from" being "cursor"); "total" by "count", Replace All (Alt+A):
    the count's message, then the file holds every replacement."""
    xdo(r.env, "key", "Escape", "KP_Enter")
    replace = dialog(r, "^Replace$")
    typed_into_focus(r, "total")
    # "Replace with:" clicked (its field lies below "Find what:", left of the
    # buttons): the Tabs to it depend on where the toolkit's combo box put
    # its button in the focus chain.
    xdo(r.env, "mousemove", "--window", replace, 200, 62)
    xdo(r.env, "click", "1")
    time.sleep(0.3)
    typed_into_focus(r, "count")
    xdo(r.env, "key", "alt+a")
    # "The document has been searched and 3 replacements were made."
    box = wait_for("the message box", lambda: message_boxes(r))[0]
    xdo(r.env, "windowfocus", "--sync", box)
    time.sleep(0.3)
    xdo(r.env, "key", "Return")
    wait_for("the message box to close", lambda: not message_boxes(r))
    dialog(r, "^Replace$")
    xdo(r.env, "key", "Escape")
    gone(r, "^Replace$")
    xdo(r.env, "windowfocus", "--sync", r.window)
    time.sleep(0.3)
    got = save(r.env, r.path)
    assert got == TEXT.replace(b"total", b"count").replace(b"Total", b"count"), "saved %r" % got


def case_define_find(r):
    """GOLD Ctrl+F: the keys type into the toolbar's find box; Return ends
    the definition and gives the editor back; F3 then finds the text."""
    xdo(r.env, "key", "Escape", "ctrl+f")
    time.sleep(0.5)
    xdo(r.env, "type", "--delay", "30", "beta")
    xdo(r.env, "key", "Return")
    time.sleep(0.5)
    xdo(r.env, "key", "F3")
    time.sleep(0.5)
    xdo(r.env, "type", "--delay", "30", "Y")
    got = save(r.env, r.path)
    assert got == TEXT.replace(b"beta", b"Y"), "saved %r" % got


def define_find(r, text):
    """GOLD Ctrl+F and `text` typed into the toolbar's find box (read back
    through the clipboard), Return."""
    xdo(r.env, "key", "Escape", "ctrl+f")
    time.sleep(0.5)
    typed_into_focus(r, text)
    xdo(r.env, "key", "Return")
    time.sleep(0.5)


def case_define_find_macro(r):
    """A macro recorded over Define find "total" and F3 holds the box's
    text; played after another Define find ("beta") it types "total" into
    the box again and finds it from the top."""
    xdo(r.env, "key", "Escape", "l")
    define_find(r, "total")
    xdo(r.env, "key", "F3")
    xdo(r.env, "key", "Escape", "l")
    box = wait_for("Get Macro Key", lambda: windows_named(r.env, "Get Macro Key"))[0]
    xdo(r.env, "windowfocus", "--sync", box)
    time.sleep(0.2)
    xdo(r.env, "key", "ctrl+a")
    xdo(r.env, "type", "--delay", "30", "5")
    xdo(r.env, "key", "Return")
    gone(r, "Get Macro Key")
    xdo(r.env, "windowfocus", "--sync", r.window)
    time.sleep(0.3)
    define_find(r, "beta")
    xdo(r.env, "key", "ctrl+Home")
    xdo(r.env, "key", "Escape", "5")
    time.sleep(1.0)
    xdo(r.env, "type", "--delay", "30", "Y")
    got = save(r.env, r.path)
    assert got == TEXT.replace(b"second total", b"second Y"), "saved %r" % got


CASES = {"find": case_find, "replace_all": case_replace_all, "define_find": case_define_find,
         "define_find_macro": case_define_find_macro}


def start(r, tvdev, case, work, env, display):
    Run.__init__(r, tvdev, work, env, display, TEXT)


def main():
    return window_main("tvdev_find_", CASES, start)


if __name__ == "__main__":
    sys.exit(main())
