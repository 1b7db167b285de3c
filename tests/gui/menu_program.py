#!/usr/bin/env python3
"""INPUT MENU and LINE INPUT MENU in tv4gl's own window, under a private Xvfb
display: programs show vertical menus with submenus, a menu bar, a MULTI
menu, menus fed by keys typed before they were shown and the standing menu
of an INPUT line's key menu (CTRL/L); xdotool types and clicks through them
and the answers the programs write (the chosen value, the selection path in
_STRING, _EXIT, _BACK and _HELP) are checked. Every wait is for a window or
a file to appear, never a fixed time.

usage: menu_program.py TV4GL CASE   (CASE: vertical bar multi typeahead keymenu)
Exit 77 when Xvfb or xdotool is missing."""
import os, shutil, signal, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test  # noqa: E402  (start_display, find_window, wait_end)

# Each menu writes its answer to its own file: the value, _STRING and the
# three flags.
WRITE = '''OPEN #1: NAME "{name}.txt", ACCESS OUTPUT
PRINT #1: A$; "|"; _STRING; "|"; _EXIT; _BACK; _HELP
CLOSE #1
'''


def step(title, definition, name, default=None):
    d = definition.replace('"', '""')
    option = ', DEFAULT "%s"' % default if default else ""
    return 'M$ = "%%TITLE ""%s"", %s"\nLINE INPUT MENU M$%s: A$\n' % (title, d, option) + WRITE.format(name=name)


FILE_MENU = 'Apple, File={New, Open}, Quit'
REPLACE_MENU = 'Apple, More={%REPLACE, Deep, Deeper}, Quit'

PROGRAMS = {
    "vertical": "".join([
        step("Main", FILE_MENU, "a1"),
        step("Second", FILE_MENU, "a2"),
        step("Third", FILE_MENU, "a3"),
        step("Fourth", FILE_MENU, "a4"),
        step("Fifth", FILE_MENU, "a5"),
        step("Sixth", FILE_MENU, "a6"),
        step("Seventh", FILE_MENU, "a7", default="#2;#2"),
        step("Eighth", REPLACE_MENU, "a8"),
        step("Ninth", REPLACE_MENU, "a9"),
        step("Tenth", FILE_MENU, "a10"),
        step("Eleventh", FILE_MENU, "a11"),
    ]) + "DELAY 120\n",
    "bar": "".join([
        step("Bar", '%MENUBAR, File={New, Open}, Edit={Cut, Copy}', "b1"),
        step("Bar2", '%MENUBAR, File={New, Open}, Edit={Cut, Copy}', "b2"),
        step("Bar3", '%MENUBAR, File={New, Open}, Edit={Cut, Copy}', "b3"),
    ]) + "DELAY 120\n",
    "multi": "".join([
        step("Pick", '%MULTI, Red, Green, Blue', "m1"),
        step("Pick2", '%MULTI, Red, Green, Blue', "m2"),
        step("Pick3", '%MULTI, Red, More={Cyan, Teal}, Blue', "m3"),
        step("Pick4", '%MULTI, Red, More={Cyan, Teal}, Blue', "m4"),
    ]) + "DELAY 120\n",
    # Keys queued before the menu is shown act on it at once; a click on the
    # last entry chooses it; keys typed into the console while the program
    # runs are fed to the next menu.
    "typeahead": ('SET WINDOW: TYPEAHEAD CHR$(169%) + CHR$(169%) + CHR$(13%)\n' +
                  step("Ahead", 'One, Two, Three', "t1") +
                  step("Click", FILE_MENU, "t2") +
                  'OPEN #1: NAME "ready.txt", ACCESS OUTPUT\nPRINT #1: "ready"\nCLOSE #1\n'
                  'DO\n  ASK WINDOW: TYPEAHEAD T$\n  IF LEN(T$) >= 2% THEN EXIT DO\n  DELAY 0.2\nLOOP\n' +
                  step("Typed", 'One, Two, Three', "t3") + "DELAY 120\n"),
    # The standing menu is shown when it is defined (left with Escape); at a
    # LINE INPUT, CTRL/L runs it again and its choice is put into the line.
    "keymenu": ('SET WINDOW: MENU "%TITLE ""Keys"", alpha, beta"\n'
                'OPEN #1: NAME "ready.txt", ACCESS OUTPUT\nPRINT #1: "ready"\nCLOSE #1\n'
                'LINE INPUT A$\n' + WRITE.format(name="k1") + "DELAY 120\n"),
}


def xdo(env, *args, timeout=60):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=env, check=True, timeout=timeout,
                   stdout=subprocess.DEVNULL)


def menu_window(env, proc, title):
    """The visible window named `title`, once it exists."""
    end = time.time() + 90
    while time.time() < end:
        if proc.poll() is not None:
            raise AssertionError("tv4gl ended early with %d before %r" % (proc.returncode, title))
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], env=env,
                           capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    raise AssertionError("no %r window appeared" % title)


def geometry(env, window):
    text = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                          text=True).stdout
    return {k: int(v) for k, v in (line.split("=", 1) for line in text.split() if "=" in line) if v.isdigit()}


def keys(env, window, *names):
    """Each key is typed with the keyboard on `window` (a top-level menu
    window, which hands its keys to the list that has the menu's focus).
    Without a window manager nothing gives the keyboard back when a window
    that holds it closes, so it is put on `window` again before every key."""
    for name in names:
        xdo(env, "windowfocus", "--sync", window)
        xdo(env, "key", name)


def answer(work, proc, name):
    path = os.path.join(work, name + ".txt")
    end = time.time() + 90
    while time.time() < end:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read()
            # Written whole at the CLOSE: the value, the path and the flags.
            if text.count("|") == 2 and text.rstrip("\r\n").split("|")[2].split():
                value, path_text, flags = text.rstrip("\r\n").split("|")
                return value, path_text, [int(w) for w in flags.split()]
        if proc.poll() is not None:
            raise AssertionError("tv4gl ended early with %d" % proc.returncode)
        time.sleep(0.2)
    raise AssertionError("no answer %s" % name)


def expect(work, proc, name, value, path, flags):
    got = answer(work, proc, name)
    assert got == (value, path, flags), "%s: got %r, want %r" % (name, got, (value, path, flags))


def check_vertical(env, proc, work):
    # Down to File opens its submenu; Right moves into it; Down, Return: Open.
    keys(env, menu_window(env, proc, "Main"), "Down", "Right", "Down", "Return")
    expect(work, proc, "a1", "Open", "#2;#2", [0, 0, 0])
    # Typed letters select the entry they begin (any case).
    keys(env, menu_window(env, proc, "Second"), "q", "Return")
    expect(work, proc, "a2", "Quit", "#3", [0, 0, 0])
    # Escape at the top level: _BACK, nothing chosen.
    keys(env, menu_window(env, proc, "Third"), "Escape")
    expect(work, proc, "a3", "", "", [0, 1, 0])
    # F1 chooses the current entry with _HELP set.
    keys(env, menu_window(env, proc, "Fourth"), "F1")
    expect(work, proc, "a4", "Apple", "#1", [0, 0, 1])
    # Escape in the submenu goes back to the parent list.
    keys(env, menu_window(env, proc, "Fifth"), "Down", "Right", "Escape", "Down", "Return")
    expect(work, proc, "a5", "Quit", "#3", [0, 0, 0])
    # Ctrl+Z in a submenu closes every window with _EXIT set.
    keys(env, menu_window(env, proc, "Sixth"), "Down", "Right", "ctrl+z")
    expect(work, proc, "a6", "", "", [1, 0, 0])
    # The default path opens the menu with File and Open selected.
    keys(env, menu_window(env, proc, "Seventh"), "Return")
    expect(work, proc, "a7", "Open", "#2;#2", [0, 0, 0])
    # A REPLACE submenu takes the menu's place, "Back" its first line.
    keys(env, menu_window(env, proc, "Eighth"), "Down", "Return")
    keys(env, menu_window(env, proc, "More"), "Down", "Return")
    expect(work, proc, "a8", "Deep", "#2;#1", [0, 0, 0])
    # Its "Back" shows the top menu again.
    keys(env, menu_window(env, proc, "Ninth"), "Down", "Return")
    keys(env, menu_window(env, proc, "More"), "Return")
    keys(env, menu_window(env, proc, "Ninth"), "Down", "Down", "Return")
    expect(work, proc, "a9", "Quit", "#3", [0, 0, 0])
    # F10 is an exit key of the key table.
    keys(env, menu_window(env, proc, "Tenth"), "F10")
    expect(work, proc, "a10", "", "", [1, 0, 0])
    # Moving a window of the chain moves the others with it.
    top = menu_window(env, proc, "Eleventh")
    keys(env, top, "Down")
    sub = menu_window(env, proc, "File")
    t, s = geometry(env, top), geometry(env, sub)
    xdo(env, "windowmove", top, t["X"] + 40, t["Y"] + 30)
    end = time.time() + 60
    moved = s
    while time.time() < end and (moved["X"], moved["Y"]) != (s["X"] + 40, s["Y"] + 30):
        time.sleep(0.3)
        moved = geometry(env, sub)
    assert (moved["X"], moved["Y"]) == (s["X"] + 40, s["Y"] + 30), "submenu at %r, was %r" % (moved, s)
    keys(env, top, "Escape")
    expect(work, proc, "a11", "", "", [0, 1, 0])


def check_bar(env, proc, work):
    # Right walks the bar (opening Edit's pull-down), Down enters it.
    keys(env, menu_window(env, proc, "Bar"), "Right", "Down", "Down", "Return")
    expect(work, proc, "b1", "Copy", "#2;#2", [0, 0, 0])
    keys(env, menu_window(env, proc, "Bar2"), "Down", "Return")
    expect(work, proc, "b2", "New", "#1;#1", [0, 0, 0])
    # The bar spans the console: a wider main window lays it out again.
    bar = menu_window(env, proc, "Bar3")
    before = geometry(env, bar)["WIDTH"]
    main = window_test.find_window(env, proc)
    g = geometry(env, main)
    xdo(env, "windowsize", main, g["WIDTH"] * 3 // 2, g["HEIGHT"] * 3 // 2)
    end = time.time() + 60
    after = before
    while time.time() < end and after <= before:
        time.sleep(0.3)
        after = geometry(env, bar)["WIDTH"]
    assert after > before, "the bar stayed %d wide" % before
    keys(env, bar, "Escape")
    expect(work, proc, "b3", "", "", [0, 1, 0])


def check_multi(env, proc, work):
    # Space checks the selected entry; Return is Done: the checked values,
    # one per line.
    keys(env, menu_window(env, proc, "Pick"), "space", "Down", "Down", "space", "Return")
    expect(work, proc, "m1", "Red\nBlue", "", [0, 0, 0])
    # Escape: _BACK and nothing checked is answered.
    keys(env, menu_window(env, proc, "Pick2"), "space", "Escape")
    expect(work, proc, "m2", "", "", [0, 1, 0])
    # A submenu's entry is checked in its own window (the entry that opens it
    # has no box); Done answers the deepest window's values first.
    top = menu_window(env, proc, "Pick3")
    keys(env, top, "space", "Down")
    menu_window(env, proc, "More")
    keys(env, top, "Right", "space", "Return")
    expect(work, proc, "m3", "Cyan\nRed", "", [0, 0, 0])
    # Checks made in a submenu window that closed before Done still count.
    top = menu_window(env, proc, "Pick4")
    keys(env, top, "Down")
    menu_window(env, proc, "More")
    keys(env, top, "Right", "space", "Left", "Down", "space", "Return")
    expect(work, proc, "m4", "Cyan\nBlue", "", [0, 0, 0])


def check_typeahead(env, proc, work):
    # Down, Down, Return were queued before the menu was shown.
    expect(work, proc, "t1", "Three", "#3", [0, 0, 0])
    # The pointer resting on File selects it and opens its submenu; a click
    # on the submenu's last entry chooses it.
    window = menu_window(env, proc, "Click")
    g = geometry(env, window)
    xdo(env, "mousemove", "--window", window, g["WIDTH"] // 2, g["HEIGHT"] // 2)
    xdo(env, "mousemove_relative", "--", 1, 0)
    sub = menu_window(env, proc, "File")
    g = geometry(env, sub)
    xdo(env, "mousemove", "--window", sub, g["WIDTH"] // 2, g["HEIGHT"] - 5)
    xdo(env, "click", 1)
    expect(work, proc, "t2", "Open", "#2;#2", [0, 0, 0])
    xdo(env, "mousemove", 1270, 1010)
    # Keys typed into the console while no menu is up wait for the next one.
    path = os.path.join(work, "ready.txt")
    end = time.time() + 90
    while time.time() < end and not os.path.exists(path):
        time.sleep(0.2)
    main = window_test.find_window(env, proc)
    keys(env, main, "Down", "Return")
    expect(work, proc, "t3", "Two", "#2", [0, 0, 0])


def check_keymenu(env, proc, work):
    keys(env, menu_window(env, proc, "Keys"), "Escape")
    path = os.path.join(work, "ready.txt")
    end = time.time() + 90
    while time.time() < end and not os.path.exists(path):
        time.sleep(0.2)
    assert os.path.exists(path), "the standing menu did not end"
    main = window_test.find_window(env, proc)
    keys(env, main, "x", "ctrl+l")
    keys(env, menu_window(env, proc, "Keys"), "Down", "Return")
    # The choice went into the line after a blank; Return ends the line.
    end = time.time() + 90
    while time.time() < end:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Keys$"], env=env,
                             capture_output=True, text=True).stdout.split()
        if not ids:
            break
        time.sleep(0.2)
    keys(env, main, "Return")
    expect(work, proc, "k1", "x beta", "#2", [0, 0, 0])


def main():
    tv4gl, case = sys.argv[1], sys.argv[2]
    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        print("Xvfb or xdotool missing")
        return 77
    work = tempfile.mkdtemp(prefix="tv_menu_")
    xvfb, display = window_test.start_display(work)
    env = window_test.window_env(work, display)
    program = os.path.join(work, "menus.tvsrc")
    with open(program, "w") as f:
        f.write(PROGRAMS[case])
    # The pointer rests away from where the menus open.
    subprocess.run(["xdotool", "mousemove", "1270", "1010"], env=env)
    proc = subprocess.Popen([tv4gl, program], cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    failed = None
    try:
        {"vertical": check_vertical, "bar": check_bar, "multi": check_multi, "typeahead": check_typeahead,
         "keymenu": check_keymenu}[case](env, proc, work)
        proc.send_signal(signal.SIGTERM)
        window_test.wait_end(proc)
    except (AssertionError, subprocess.SubprocessError) as e:
        failed = str(e)
    except BaseException:
        window_test.end_run(proc, xvfb, work, "interrupted")
        raise
    return window_test.end_run(proc, xvfb, work, failed)


if __name__ == "__main__":
    sys.exit(main())
