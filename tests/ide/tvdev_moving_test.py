#!/usr/bin/env python3
"""Versions, purge and projects in tvdev's window, with the real tvdev under a
private Xvfb: two saves of a run leave one version (the folder listed, the
version holding the text from before and the file's permission bits, a
foreign prog.tvsrc.bak untouched); Purge Current File deletes the file's own
versions, shows the "Purge Results" dialog, and leaves prog.tvsrc.bak-1; a
default project opens its members in tabs at start-up; a journal recorded
while typing (stopped with Ctrl+Break, its text form saved) played into a
fresh file by a second tvdev gives the same saved text, and a hand-written
tvdev.jtx plays too, but ends at a click where another program's window
stands over TVDEV's. Saving a version file's document while its base file
is open too writes the base file, closes the base file's document and opens
the base file again in place of the version's (the next typed key lands at
the start of the reopened text).

usage: tvdev_moving_test.py TVDEV CASE
  (CASE: versions purge purge_folder project journal journal_foreign version_save; exit 77: skipped)"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402
from tvdev_window_test import Run, save, seed_profile, steady_tab_strip, tab_strip, wait_for, window_main, xdo  # noqa: E402
from tvdev_opens_test import window_named  # noqa: E402

OLD = "print \"old\"\nend\n"


def listing(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("prog.tvsrc"))


def case_versions(r):
    time.sleep(0.5)
    xdo(r.env, "type", "--delay", "30", "A")
    assert save(r.env, r.path) == ("A" + OLD).encode(), open(r.path, "rb").read()
    xdo(r.env, "type", "--delay", "30", "B")
    assert save(r.env, r.path) == ("AB" + OLD).encode(), open(r.path, "rb").read()
    got = listing(r.work)
    assert got == ["prog.tvsrc", "prog.tvsrc-1", "prog.tvsrc.bak"], got
    with open(os.path.join(r.work, "prog.tvsrc-1")) as f:
        assert f.read() == OLD
    mode = os.stat(os.path.join(r.work, "prog.tvsrc-1")).st_mode & 0o777
    assert mode == 0o640, oct(mode)
    with open(os.path.join(r.work, "prog.tvsrc.bak")) as f:
        assert f.read() == "bak"


# The File menu from its first item, the disabled ones passed over: New,
# Scratchpad, Open..., Close, Save, Save As..., Purge, Purge Current File.
PURGE_KEYS = ["Down"] * 6 + ["Return"]
PURGE_CURRENT_KEYS = ["Down"] * 7 + ["Return"]


def case_purge(r):
    wait_for("the menu bar", lambda: wt.menu_titles(r.env, r.window))
    before = wt.visible_windows(r.env, r.proc)
    xdo(r.env, "key", "alt+f")
    wait_for("the File menu", lambda: wt.visible_windows(r.env, r.proc) - before)
    time.sleep(0.3)
    for key in PURGE_CURRENT_KEYS:
        xdo(r.env, "key", key)
        time.sleep(0.1)
    dialog = wait_for("the Purge Results dialog", lambda: window_named(r.env, "Purge Results"))
    got = listing(r.work)
    assert got == ["prog.tvsrc", "prog.tvsrc.bak", "prog.tvsrc.bak-1"], got
    xdo(r.env, "windowfocus", "--sync", dialog)
    xdo(r.env, "key", "Return")
    wait_for("the dialog to close", lambda: window_named(r.env, "Purge Results") is None)


def case_purge_folder(r):
    """Purge over the file's folder with "&Purge Now": the question (Yes),
    then every version file of the folder goes; its subfolder stays."""
    wait_for("the menu bar", lambda: wt.menu_titles(r.env, r.window))
    before = wt.visible_windows(r.env, r.proc)
    xdo(r.env, "key", "alt+f")
    wait_for("the File menu", lambda: wt.visible_windows(r.env, r.proc) - before)
    time.sleep(0.3)
    for key in PURGE_KEYS:
        xdo(r.env, "key", key)
        time.sleep(0.1)
    dialog = wait_for("the Purge Versions dialog", lambda: window_named(r.env, "Purge Versions"))
    time.sleep(1.0)
    xdo(r.env, "windowfocus", "--sync", dialog)
    xdo(r.env, "key", "alt+p")
    time.sleep(1.0)
    xdo(r.env, "key", "Return")   # Yes to "Selected these files/folders: ..."
    results = wait_for("the Purge Results dialog", lambda: window_named(r.env, "Purge Results"))
    got = sorted(os.listdir(r.work))
    for gone in ("prog.tvsrc-1", "prog.tvsrc-2", "backup.2024-12"):
        assert gone not in got, got
    for kept in ("prog.tvsrc", "prog.tvsrc.bak", "sub"):
        assert kept in got, got
    assert os.listdir(os.path.join(r.work, "sub")) == ["x.tvinc-2"]
    xdo(r.env, "windowfocus", "--sync", results)
    xdo(r.env, "key", "Return")
    wait_for("the dialog to close", lambda: window_named(r.env, "Purge Results") is None)


def case_project(r):
    """Both members opened into tabs at start-up: each heads the recent files
    as its tab is made; the last one has the focus."""
    from tvdev_opens_test import close, profile, recent_list
    a, b = os.path.join(r.work, "a.tvsrc"), os.path.join(r.work, "b.tvsrc")
    # The project heads the recent projects once its members are open.
    wait_for("the project to open", lambda: "[Recent Projects]" in profile(r))
    time.sleep(0.5)
    # The focus may still be where the window had it before the tabs came.
    xdo(r.env, "mousemove", "--window", r.window, 300, 250)
    xdo(r.env, "click", 1)
    time.sleep(0.3)
    xdo(r.env, "key", "ctrl+Home")
    xdo(r.env, "type", "--delay", "30", "X")
    assert save(r.env, b) == b"Xbeta\n", open(b, "rb").read()
    close(r)
    assert recent_list(r) == [("File1", b), ("File2", a)], recent_list(r)
    text = profile(r)
    assert "[Recent Projects]" in text and "Project1=" + os.path.join(r.work, "shop.tvprj") in text, text


def tools_menu(r, mnemonic):
    wait_for("the menu bar", lambda: wt.menu_titles(r.env, r.window))
    before = wt.visible_windows(r.env, r.proc)
    xdo(r.env, "key", "alt+t")
    wait_for("the Tools menu", lambda: wt.visible_windows(r.env, r.proc) - before)
    time.sleep(0.3)
    xdo(r.env, "key", mnemonic)
    time.sleep(0.5)


def journal_events(path):
    import struct
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) >= 892 and (len(data) - 892) % 20 == 0, len(data)
    return [struct.unpack("<5I", data[i:i + 20]) for i in range(892, len(data), 20)]


def case_journal(r):
    from tvdev_opens_test import close
    settings = os.path.join(r.work, "config", "tarvex")
    time.sleep(0.5)
    tools_menu(r, "r")   # Record
    wait_for("the recording to start", lambda: os.path.exists(os.path.join(settings, "tvdev.jnl")))
    time.sleep(0.3)
    xdo(r.env, "type", "--delay", "40", "hello world")
    xdo(r.env, "key", "Return")
    xdo(r.env, "type", "--delay", "40", "Line Two")
    time.sleep(0.3)
    before = wt.visible_windows(r.env, r.proc)
    xdo(r.env, "key", "ctrl+Break")
    question = wait_for("the Ascii question", lambda: wt.visible_windows(r.env, r.proc) - before)
    xdo(r.env, "windowfocus", "--sync", sorted(question)[0])
    time.sleep(0.5)
    xdo(r.env, "key", "Return")   # Yes
    jtx = os.path.join(settings, "tvdev.jtx")
    wait_for("the text journal", lambda: os.path.exists(jtx))
    with open(jtx) as f:
        text = f.read()
    assert "Type: hello world{return}" in text and "Type: Line Two" in text, text
    time.sleep(0.3)
    want = save(r.env, r.path)   # a new file's line ends are the editor's default
    assert want.replace(b"\r\n", b"\n") == b"hello world\nLine Two", want
    events = journal_events(os.path.join(settings, "tvdev.jnl"))
    assert not any(m == 256 and (l & 0xFF) == 3 for m, l, h, t, w in events), "Ctrl+Break was recorded"
    close(r)
    # A second tvdev plays the journal into a fresh file.
    play = Run.__new__(Run)
    Run.__init__(play, r.tvdev, r.work, r.env, r.display, "", None, name="play.tvsrc")
    time.sleep(0.8)
    tools_menu(play, "l")   # Playback TVdev.jnl
    span = (events[-1][3] - events[0][3]) / 1000.0 if events else 0
    time.sleep(span + 6.0)
    assert save(play.env, play.path) == want, open(play.path, "rb").read()
    # A hand-written text journal plays as well.
    with open(jtx, "w") as f:
        f.write("//tvdev journal\n \nType: \\nBy Hand\n")
    tools_menu(play, "t")   # Playback TVdev.jtx
    time.sleep(5.0)
    got = save(play.env, play.path)
    assert got.replace(b"\r\n", b"\n") == b"hello world\nLine Two\nBy Hand", got
    r.proc, r.window = play.proc, play.window


FOREIGN = r"""
import sys, tkinter
log, geometry = sys.argv[1], sys.argv[2]
root = tkinter.Tk()
root.geometry(geometry)
tkinter.Frame(root, width=240, height=160, bg="yellow").pack()
def note(what):
    with open(log, "a") as f:
        f.write(what + "\n")
root.bind_all("<ButtonPress>", lambda e: note("press"))
root.bind_all("<KeyPress>", lambda e: note("key"))
root.after(300, lambda: note("ready"))
root.mainloop()
"""


def case_journal_foreign(r):
    """Another program's window stands over TVDEV's where a hand-written
    journal clicks: the playback ends at that click, so the foreign window
    gets no press and the text typed after it never arrives."""
    import subprocess
    from tvdev_frame_test import geometry
    settings = os.path.join(r.work, "config", "tarvex")
    x, y, width, height = geometry(r)
    fx, fy = x + width // 2 - 120, y + height // 2 - 80
    log = os.path.join(r.work, "foreign.log")
    foreign = subprocess.Popen([sys.executable, "-c", FOREIGN, log, "240x160+%d+%d" % (fx, fy)], env=r.env)
    try:
        wait_for("the foreign window", lambda: os.path.exists(log) and "ready" in open(log).read())
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "tvdev.jtx"), "w") as f:
            f.write("//tvdev journal\n \nType: before\nCLICK: x=%d, y=%d, time=50\nType: after\n"
                    % (fx + 120, fy + 80))
        xdo(r.env, "windowfocus", "--sync", r.window)
        tools_menu(r, "t")   # Playback TVdev.jtx
        time.sleep(5.0)
        got = save(r.env, r.path)
        assert got.replace(b"\r\n", b"\n") == b"before", got
        with open(log) as f:
            assert "press" not in f.read(), "the journal clicked into another program's window"
    finally:
        foreign.terminate()
        foreign.wait(10)


def case_version_save(r):
    """The project opens prog.tvsrc, then prog.tvsrc-1 (which has the focus).
    Its save writes the base file, versions it (-1 the text from before, -2
    the version's), closes the base file's document and opens the base file
    again: a key typed next goes to the start of that text, and its save
    writes the base file once more."""
    from tvdev_opens_test import profile
    base = os.path.join(r.work, "prog.tvsrc")
    wait_for("the project to open", lambda: "[Recent Projects]" in profile(r))
    time.sleep(0.5)
    xdo(r.env, "mousemove", "--window", r.window, 300, 250)
    xdo(r.env, "click", 1)
    time.sleep(0.3)
    xdo(r.env, "key", "ctrl+Home")
    # The tab strip with both tabs, the version's chosen (a save changes no
    # tab's look).
    tabs = steady_tab_strip(r)
    xdo(r.env, "type", "--delay", "30", "X")
    assert save(r.env, base) == b"Xold\n", open(base, "rb").read()
    got = listing(r.work)
    assert got == ["prog.tvsrc", "prog.tvsrc-1", "prog.tvsrc-2", "prog.tvsrc.bak"], got
    with open(os.path.join(r.work, "prog.tvsrc-1")) as f:
        assert f.read() == "new\n"
    # The tabs change once the save's event is over.
    wait_for("the base file's tab in place of the version's", lambda: tab_strip(r) != tabs)
    xdo(r.env, "type", "--delay", "30", "Y")
    assert save(r.env, base) == b"YXold\n", open(base, "rb").read()


CASES = {"versions": case_versions, "purge": case_purge, "purge_folder": case_purge_folder, "project": case_project, "journal": case_journal,
         "journal_foreign": case_journal_foreign, "version_save": case_version_save}


def start(r, tvdev, case, work, env, display):
    with open(os.path.join(work, "prog.tvsrc.bak"), "w") as f:
        f.write("bak")
    if case == "purge_folder":
        os.makedirs(os.path.join(work, "sub"))
        for name in ("prog.tvsrc-1", "prog.tvsrc-2", "backup.2024-12", "sub/x.tvinc-2"):
            with open(os.path.join(work, name), "w") as f:
                f.write(name)
    if case == "purge":
        for name in ("prog.tvsrc-1", "prog.tvsrc-2", "prog.tvsrc-7", "prog.tvsrc.bak-1"):
            with open(os.path.join(work, name), "w") as f:
                f.write(name)
    args = None
    if case == "project":
        for name, text in (("a.tvsrc", "alpha\n"), ("b.tvsrc", "beta\n")):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        project = os.path.join(work, "shop.tvprj")
        with open(project, "w") as f:
            f.write("// the shop\r\n[name]\r\nShop\r\n[open]\r\n%s\r\n%s\r\n" % (os.path.join(work, "a.tvsrc"),
                                                                                 os.path.join(work, "b.tvsrc")))
        seed_profile(env, "[settings]\nstartup help=no\n[files]\ndefault project=%s\n" % project)
        args = []
    if case == "version_save":
        for name, text in (("prog.tvsrc", "new\n"), ("prog.tvsrc-1", "old\n")):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        project = os.path.join(work, "prog.tvprj")
        with open(project, "w") as f:
            f.write("[name]\r\nProg\r\n[open]\r\n%s\r\n%s\r\n" % (os.path.join(work, "prog.tvsrc"),
                                                                 os.path.join(work, "prog.tvsrc-1")))
        seed_profile(env, "[settings]\nstartup help=no\n[files]\ndefault project=%s\n" % project)
        Run.__init__(r, tvdev, work, env, display, None, [])
        return
    if case in ("journal", "journal_foreign"):
        Run.__init__(r, tvdev, work, env, display, "", None, name="rec.tvsrc")
        return
    Run.__init__(r, tvdev, work, env, display, OLD, args)
    if case == "versions":
        os.chmod(r.path, 0o640)


def main():
    return window_main("tvdev_moving_", CASES, start)


if __name__ == "__main__":
    sys.exit(main())
