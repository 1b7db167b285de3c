#!/usr/bin/env python3
"""tvdev's editing keys under a private Xvfb, with the real tvdev: the keypad
(Xvfb starts with NumLock off, so KP_Left is the keypad's 4 without the
extended bit) selects the cursor line (KP4) and, after the GOLD key
(Escape), the paragraph, which Ctrl+C copies and KP6 cuts, read back with
xclip and from the saved file; GOLD KP5 copies the paragraph without a
selection; Enter after an IF ... THEN line and after a FOR line indents the
new line by two more columns, after a one-line IF ... THEN statement it keeps
the indentation; Ctrl+T pastes another program's text (xclip) without its
indentation, and Ctrl+V of an indented text into a line's blanks keeps the
pasted indentation only.

usage: tvdev_editing_test.py TVDEV CASE
  (CASE: keypad_line keypad_paragraph enter_indent trim_paste paste_indent;
   exit 77: skipped)"""
import contextlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402
from tvdev_window_test import GUTTER, Run, read_bytes, save, wait_for, window_main, xdo  # noqa: E402


def keys(r, *names):
    for name in names:
        xdo(r.env, "key", name)


def copy_keys(r, *names):
    """The clipboard after `names` are pressed (a marker first, so a copy
    that has not come yet is told from one that has)."""
    wt.mark_clipboard(r.env)
    keys(r, *names)
    text = wt.copied(r.env)
    assert text, "nothing was copied after %s" % " ".join(names)
    return text


def case_keypad_line(r):
    """KP4 selects the cursor line, Ctrl+C copies it (and ends the
    selection), KP4 and KP6 cut it."""
    keys(r, "Down")
    keys(r, "KP_Left")
    text = copy_keys(r, "ctrl+c")
    assert text == "second line", "KP4 then Ctrl+C copied %r" % text
    text = copy_keys(r, "KP_Left", "KP_Right")
    assert text == "second line", "KP6 cut %r" % text
    got = save(r.env, r.path)
    assert got == b"alpha beta\n\n\nthird\n", "after the cut the file holds %r" % got


def case_keypad_paragraph(r):
    """GOLD KP4 selects the block around the cursor, Ctrl+C copies it (and
    ends the selection), GOLD KP4 and KP6 cut it; GOLD KP5 without a
    selection copies the block."""
    keys(r, "Escape", "KP_Left")
    text = copy_keys(r, "ctrl+c")
    assert text == "alpha beta\nsecond line", "GOLD KP4 then Ctrl+C copied %r" % text
    text = copy_keys(r, "Escape", "KP_Left", "KP_Right")
    assert text == "alpha beta\nsecond line", "KP6 cut %r" % text
    got = save(r.env, r.path)
    assert got == b"\n\nthird\n", "after the cut the file holds %r" % got
    keys(r, "ctrl+End", "Up")
    text = copy_keys(r, "Escape", "KP_Begin")
    assert text == "third", "GOLD KP5 copied %r" % text


def case_enter_indent(r):
    """Enter indents after the block keywords of the language."""
    keys(r, "End", "Return")
    xdo(r.env, "type", "--delay", "30", "x")
    keys(r, "Down", "End", "Return")
    xdo(r.env, "type", "--delay", "30", "y")
    keys(r, "Down", "End", "Return")
    xdo(r.env, "type", "--delay", "30", "z")
    got = save(r.env, r.path)
    want = b"if a = 1 then\n  x\nfor i = 1 to 3\n  y\n  if x then print x\n  z\n"
    assert got == want, "saved %r, wanted %r" % (got, want)


@contextlib.contextmanager
def offered(r, text):
    """Another program (xclip) offers `text` on the clipboard meanwhile."""
    feeder = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-quiet"], env=r.env,
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    feeder.stdin.write(text.encode())
    feeder.stdin.close()
    try:
        wait_for("xclip to offer the text", lambda: wt.clipboard(r.env) == text)
        yield
    finally:
        feeder.kill()
        feeder.wait()


def case_trim_paste(r):
    """Ctrl+T (Trim paste) inserts the offered lines without their indentation."""
    with offered(r, "    one\n\t  two\n"):
        keys(r, "Down", "ctrl+t")
        got = save(r.env, r.path)
    assert got == b"first\none\ntwo\nend\n", "after Trim paste the file holds %r" % got


def case_paste_indent(r):
    """Ctrl+V of an indented line at the end of a line of blanks: the pasted
    indentation replaces the blanks."""
    with offered(r, "  print a"):
        keys(r, "Down", "End", "ctrl+v")
        got = save(r.env, r.path)
    assert got == b"if a then\n  print a\nend\n", "after the paste the file holds %r" % got


CASES = {"keypad_line": case_keypad_line, "keypad_paragraph": case_keypad_paragraph,
         "enter_indent": case_enter_indent, "trim_paste": case_trim_paste, "paste_indent": case_paste_indent}

TEXTS = {
    "keypad_line": "alpha beta\nsecond line\n\nthird\n",
    "keypad_paragraph": "alpha beta\nsecond line\n\nthird\n",
    "enter_indent": "if a = 1 then\nfor i = 1 to 3\n  if x then print x\n",
    "trim_paste": "first\nend\n",
    "paste_indent": "if a then\n    \nend\n",
}


def painted(r):
    """Waits until the view shows the text's ink beside the gutter."""
    def ink():
        w, h, rows = wt.grab(r.env, r.window)
        view = [y for y in range(h) if rows[y][2] == (0xE0, 0xE0, 0xE0)]
        return view and any(sum(rows[y][x]) < 200 for y in view for x in range(GUTTER + 2, min(w, 300)))
    wait_for("the text to be painted", ink)


def start(r, tvdev, case, work, env, display):
    Run.__init__(r, tvdev, work, env, display, TEXTS[case])
    painted(r)
    assert read_bytes(r.path) == TEXTS[case].encode()


def main():
    return window_main("tvdev_editing_", CASES, start)


if __name__ == "__main__":
    sys.exit(main())
