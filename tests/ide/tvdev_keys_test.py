#!/usr/bin/env python3
"""The language controller's keys in tvdev's window under a private Xvfb:
GOLD "=" with a repeat count, a macro recorded with GOLD L and played with
GOLD digit, the Gold, REC and SEL indicators' colours, the keypad read with
NumLock off (Xvfb starts with it off), GOLD Alt+O with no document open, and
"Choose a key" left with Cancel.

usage: tvdev_keys_test.py TVDEV CASE
  (CASE: repeat macro indicators keypad gold_alt_open key_mappings)
Exit 77 when Xvfb, xdotool, xclip or xwd is missing."""
import getpass
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test as wt  # noqa: E402
from tvdev_window_test import Run, read_bytes, save, wait_for, window_main, xdo  # noqa: E402

LINES = b"line0\nline1\nline2\nline3\nline4\nline5\n"
GOLD_TEXT, GOLD_BACK = (0xEA, 0xB5, 0x00), (0, 0, 0)       # "Gold": orange on black
REC_TEXT, REC_BACK = (0xFF, 0x00, 0xFF), (0xFF, 0xFF, 0x00)  # "REC": magenta on yellow


def config_file(env, stem):
    return os.path.join(env["XDG_CONFIG_HOME"], "tarvex", "%s_%s.ini" % (stem, getpass.getuser().lower()))


def windows_named(env, name):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env, capture_output=True,
                       text=True)
    return r.stdout.split()


def answer_dialog(r, title, text):
    """Types `text` into the number dialog titled `title` and presses Return."""
    dialog = wait_for("the dialog " + title, lambda: windows_named(r.env, title))[0]
    xdo(r.env, "windowfocus", "--sync", dialog)
    time.sleep(0.2)
    xdo(r.env, "key", "ctrl+a")
    xdo(r.env, "type", "--delay", "30", text)
    xdo(r.env, "key", "Return")
    wait_for("the dialog %s to close" % title, lambda: not windows_named(r.env, title))
    xdo(r.env, "windowfocus", "--sync", r.window)
    time.sleep(0.2)


def case_repeat(r):
    """GOLD "=" 3, then Down: the caret moves three lines (a marker typed
    there and saved shows where)."""
    xdo(r.env, "key", "Escape", "equal")
    answer_dialog(r, "Get Repeat Count", "3")
    xdo(r.env, "key", "Down")
    time.sleep(0.5)   # the replays run from the timer
    xdo(r.env, "type", "--delay", "30", "X")
    got = save(r.env, r.path)
    assert got == LINES.replace(b"line3", b"Xline3"), "saved %r" % got


def case_macro(r):
    """GOLD L, "ab", GOLD L, 7 in "Get Macro Key": the profile's [macros]
    holds it; GOLD 7 types it again."""
    xdo(r.env, "key", "Escape", "l")
    xdo(r.env, "type", "--delay", "30", "ab")
    xdo(r.env, "key", "Escape", "l")
    answer_dialog(r, "Get Macro Key", "7")
    def stored():
        try:
            with open(config_file(r.env, "tvdev_profile")) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        return text if "7=\\00641\\00642" in text else None
    wait_for("macro 7 in the profile", stored)
    xdo(r.env, "key", "Escape", "7")
    got = save(r.env, r.path)
    assert got == b"abab" + LINES, "saved %r" % got


def status_colours(r):
    """The colours of the status bar's bottom rows, with their counts."""
    width, height, rows = r.shot()
    seen = {}
    for y in range(height - 30, height):
        for x in range(0, width):
            px = rows[y][x][:3]
            seen[px] = seen.get(px, 0) + 1
    return seen


def near(px, colour):
    """Within the anti-aliased text's reach of `colour`."""
    return all(abs(a - b) < 60 for a, b in zip(px, colour))


def showing(r, text, back, on):
    """A test: a pane of background `back` with text of colour `text` is
    shown (`on`) or not."""
    def test():
        seen = status_colours(r)
        ink = sum(n for px, n in seen.items() if near(px, text))
        present = seen.get(back, 0) > 50 and ink > 5
        return present == on
    return test


def case_indicators(r):
    """GOLD shows "Gold" orange on black; recording shows "REC" magenta on
    yellow until GOLD L ends it, select mode "SEL" until Copy ends it."""
    wait_for("a settled window", lambda: status_colours(r))
    assert not showing(r, REC_TEXT, REC_BACK, True)(), "REC before recording"
    xdo(r.env, "key", "Escape")
    wait_for("the Gold indicator", showing(r, GOLD_TEXT, GOLD_BACK, True))
    xdo(r.env, "key", "l")   # GOLD L: recording
    wait_for("the Gold indicator to go", showing(r, GOLD_TEXT, GOLD_BACK, False))
    wait_for("the REC indicator", showing(r, REC_TEXT, REC_BACK, True))
    xdo(r.env, "key", "Escape", "l")
    dialog = wait_for("Get Macro Key", lambda: windows_named(r.env, "Get Macro Key"))[0]
    xdo(r.env, "windowfocus", "--sync", dialog)
    xdo(r.env, "key", "Escape")   # Cancel: the recording is dropped
    wait_for("the dialog to close", lambda: not windows_named(r.env, "Get Macro Key"))
    wait_for("the REC indicator to go", showing(r, REC_TEXT, REC_BACK, False))
    # GOLD period: select mode shows "SEL" in the same colours; Copy ends it.
    xdo(r.env, "windowfocus", "--sync", r.window)
    xdo(r.env, "key", "Escape", "period")
    wait_for("the SEL indicator", showing(r, REC_TEXT, REC_BACK, True))
    xdo(r.env, "key", "Right", "ctrl+c")
    wait_for("the SEL indicator to go", showing(r, REC_TEXT, REC_BACK, False))


def case_keypad(r):
    """With NumLock off, xdotool's KP_Left is the keypad's 4 ("KP4" of the
    key map, here bound to a text), the gray Left a plain motion."""
    xdo(r.env, "key", "End")
    xdo(r.env, "key", "KP_Left")
    xdo(r.env, "key", "Left", "Left")
    xdo(r.env, "key", "KP_4")   # the same key, should NumLock be on
    got = save(r.env, r.path)
    assert got == LINES.replace(b"line0", b"line0[kp[kp4]4]"), "saved %r" % got


def case_gold_alt_open(r):
    """With no document open, GOLD and Alt+O still open the Open dialog (the
    frame's own GOLD handling)."""
    time.sleep(1.0)
    xdo(r.env, "key", "Escape")
    xdo(r.env, "key", "alt+o")
    dialog = wait_for("the Open dialog", lambda: windows_named(r.env, "Open"))[0]
    xdo(r.env, "windowfocus", "--sync", dialog)
    time.sleep(0.5)
    xdo(r.env, "key", "Escape")
    wait_for("the Open dialog to close", lambda: not windows_named(r.env, "Open"))


def case_key_mappings(r):
    """Tools > Keystroke Function Mappings shows "Choose a key"; Cancel
    leaves the user tools file as it was."""
    tools = config_file(r.env, "tvdev_tools")
    before = wait_for("the user tools file", lambda: os.path.exists(tools) and read_bytes(tools))
    titles = wait_for("the menu bar", lambda: (lambda t: t if len(t) >= 7 else None)(wt.menu_titles(r.env, r.window)))
    xdo(r.env, "mousemove", "--window", r.window, titles[4], 12)   # Tools
    xdo(r.env, "click", 1)
    time.sleep(0.8)
    xdo(r.env, "key", "Down", "Down", "Return")
    dialog = wait_for("Choose a key", lambda: windows_named(r.env, "Choose a key"))[0]
    xdo(r.env, "windowfocus", "--sync", dialog)
    time.sleep(0.5)
    xdo(r.env, "key", "Escape")
    wait_for("Choose a key to close", lambda: not windows_named(r.env, "Choose a key"))
    assert read_bytes(tools) == before, "the tools file changed"


# A key map of its own for the keypad case: eleven lines (fewer would ask).
KEYPAD_MAP = """[keymap]
escape=gold
KP4=Text:[kp4]
left=Move left one character
right=Move right one character
up=Move up one line
down=Move down one line
home=Move to beginning of line
end=Move to end or beginning of line
S+gold=Sort text
C+control=Copy
V+control=Paste
"""

CASES = {"repeat": case_repeat, "macro": case_macro, "indicators": case_indicators, "keypad": case_keypad,
         "gold_alt_open": case_gold_alt_open, "key_mappings": case_key_mappings}


def start(r, tvdev, case, work, env, display):
    if case == "keypad":
        os.makedirs(os.path.dirname(config_file(env, "tvdev_tools")), mode=0o700, exist_ok=True)
        with open(config_file(env, "tvdev_tools"), "w") as f:
            f.write(KEYPAD_MAP)
    if case == "gold_alt_open":
        Run.__init__(r, tvdev, work, env, display, None, [])
    else:
        Run.__init__(r, tvdev, work, env, display, LINES)


def main():
    return window_main("tvdev_keys_", CASES, start)


if __name__ == "__main__":
    sys.exit(main())
