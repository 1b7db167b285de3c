#!/usr/bin/env python3
"""tvdev's frame under a private Xvfb, with the real tvdev: started with no
files and no profile the window asks to be maximised and the four toolbars
lie in their two rows below the menu bar (File then Find, Edit then Run,
found by their buttons' colours); View > Results Window hides and shows
the output bar and the choice outlives a restart (the bar state in the
profile); a placement stored off the screen opens on it and is written back
at close; a docked toolbar's gripper drags only with Ctrl held, and Reset
puts it back; a double-click floats a docked toolbar and docks a floating
one back; a button taken off a toolbar in the Customize sheet stays off
after a restart until Reset; the editor's context menu runs its commands;
Caps Lock shows "CAP" in its status pane and
Insert "OVR".

usage: tvdev_frame_test.py TVDEV CASE
  (CASE: start results_window placement ctrl_drag double_click customize context_menu caps;
   exit 77: skipped)"""
import getpass
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import window_test as wt  # noqa: E402
from tvdev_window_test import Run, wait_for, window_main, xdo  # noqa: E402

GUTTER_FACE = (0xE0, 0xE0, 0xE0)
PROGRAM = "A = 1\nPRINT A\n"


def hue(px):
    """The toolbar a button pixel belongs to by its colour (the images are
    drawn in one colour per toolbar, paler when disabled), or None."""
    r, g, b = px[:3]
    if max(r, g, b) - min(r, g, b) < 20:
        return None
    if b > r + 15 and b >= g:
        return "File"
    if r > g + 10 and g > b + 10:
        return "Find"
    if g > r + 15 and g > b + 10:
        return "Edit"
    if r > g + 15 and b > g + 15:
        return "Run"
    return None


def toolbar_boxes(shot, top_rows=160):
    """Each toolbar's bounding box (x0, y0, x1, y1) of its buttons' colour in
    the window's top rows."""
    width, height, rows = shot
    boxes = {}
    for y in range(min(top_rows, height)):
        row = rows[y]
        for x in range(width):
            name = hue(row[x])
            if name is None:
                continue
            b = boxes.get(name)
            boxes[name] = (x, y, x, y) if b is None else (min(b[0], x), min(b[1], y), max(b[2], x), max(b[3], y))
    return boxes


def check_rows(boxes):
    """File and Find share the row under the menu bar, Find right of File;
    Edit and Run the row below, Run right of Edit."""
    for name in ("File", "Find", "Edit", "Run"):
        assert name in boxes, "toolbar %s not found: %r" % (name, boxes)
    f, n, e, r = boxes["File"], boxes["Find"], boxes["Edit"], boxes["Run"]
    def same_row(a, b):
        return a[1] <= b[3] and b[1] <= a[3]
    assert f[1] > 20, "File toolbar in the menu bar's row: %r" % (f,)
    assert same_row(f, n) and n[0] > f[2], "File and Find not side by side: %r %r" % (f, n)
    assert same_row(e, r) and r[0] > e[2], "Edit and Run not side by side: %r %r" % (e, r)
    assert e[1] > max(f[3], n[3]) - 12 and e[1] > f[3], "Edit and Run not below File and Find: %r" % boxes
    assert abs(f[0] - e[0]) < 8, "rows do not start at the left: %r %r" % (f, e)


def output_shown(shot):
    """Whether the output bar's pane (the lowest run of gutter-face rows, in
    the lower half) is on the window."""
    width, height, rows = shot
    runs, start = [], None
    for y in range(height):
        on = tuple(rows[y][6][:3]) == GUTTER_FACE
        if on and start is None:
            start = y
        if not on and start is not None:
            runs.append((start, y))
            start = None
    if start is not None:
        runs.append((start, height))
    # The document's view is the upper run; the output pane's the lower.
    return len(runs) >= 2 and runs[-1][0] > height // 2


def profile_path(work):
    return os.path.join(work, "config", "tarvex", "tvdev_profile_%s.ini" % getpass.getuser())


def wait_for_quietly(test, timeout):
    """test() within `timeout` seconds: True, else False."""
    end = time.time() + timeout
    while time.time() < end:
        if test():
            return True
        time.sleep(0.2)
    return False


def settled_shot(r):
    """A screenshot once two taken 0.3 s apart agree (the layout has settled)."""
    last = [None]
    def same():
        shot = r.shot()
        if last[0] is not None and shot[2] == last[0][2]:
            return shot
        last[0] = shot
        time.sleep(0.3)
        return None
    return wait_for("the window to settle", same)


def settled_boxes(r):
    """The toolbars' boxes once all four are painted and two looks 0.3 s
    apart agree (the buttons' enabled states follow the first idle time)."""
    last = [None]
    def same():
        boxes = toolbar_boxes(r.shot())
        if len(boxes) == 4 and boxes == last[0]:
            return boxes
        last[0] = boxes
        time.sleep(0.3)
        return None
    return wait_for("the toolbars to be painted", same)


def wm_state(r):
    return subprocess.run(["xprop", "-id", r.window, "_NET_WM_STATE"], env=r.env, capture_output=True,
                          text=True).stdout


def geometry(r):
    out = subprocess.run(["xwininfo", "-id", r.window], env=r.env, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


def close(r):
    wt.close_window(r.display, r.window)
    assert wt.wait_end(r.proc, 60) == 0, "tvdev ended with %r" % r.proc.returncode


def open_view_menu(r):
    """Clicks the menu bar's third title, View, once the bar is painted."""
    titles = wait_for("the menu bar", lambda: (lambda t: t if len(t) >= 7 else None)(wt.menu_titles(r.env, r.window)))
    xdo(r.env, "mousemove", "--window", r.window, titles[2], 12)
    xdo(r.env, "click", 1)
    time.sleep(0.8)


def choose_view_last(r):
    """View > its last item ("&Results Window"): the menu opened by a click
    on its title, Up wraps to the last item."""
    open_view_menu(r)
    xdo(r.env, "key", "Up")
    xdo(r.env, "key", "Return")


def case_start(r):
    assert "_NET_WM_STATE_MAXIMIZED_VERT" in wm_state(r) and "_NET_WM_STATE_MAXIMIZED_HORZ" in wm_state(r), \
        "not maximised: %r" % wm_state(r)
    check_rows(settled_boxes(r))


def case_results_window(r):
    assert wait_for("the output bar", lambda: output_shown(r.shot()))
    choose_view_last(r)
    wait_for("the output bar to hide", lambda: not output_shown(r.shot()))
    # The bar state outlives a restart.
    close(r)
    r2 = Run(r.tvdev, r.work, r.env, r.display, None, [r.path])
    r.proc = r2.proc
    settled_shot(r2)
    assert not output_shown(r2.shot()), "the output bar came back at the restart"
    choose_view_last(r2)
    wait_for("the output bar to show", lambda: output_shown(r2.shot()))
    close(r2)


def case_placement(r):
    # A stored placement far off the 1280 x 1024 screen.
    close(r)
    path = profile_path(r.work)
    text = open(path).read()
    assert "window placement=0,3," in text, "the first close wrote no maximised placement"
    lines = [l for l in text.splitlines() if not l.startswith("window placement=")]
    i = lines.index("[settings]")
    lines.insert(i + 1, "window placement=0,1,-1,-1,-1,-1,5000,5000,5800,5600")
    open(path, "w").write("\n".join(lines) + "\n")
    r2 = Run(r.tvdev, r.work, r.env, r.display, None, [r.path])
    r.proc = r2.proc
    settled_shot(r2)
    assert "MAXIMIZED" not in wm_state(r2), wm_state(r2)
    assert geometry(r2) == (480, 424, 800, 600), "window at %r" % (geometry(r2),)
    close(r2)
    text = open(path).read()
    assert "window placement=0,1,-1,-1,-1,-1,480,424,1280,1024\n" in text, text
    assert "force third toolbar row=no\n" in text, text
    assert "[TVDevBarState-Summary]" in text, text


def drag_gripper(r, box, ctrl):
    x, y = box[0] - 11, (box[1] + box[3]) // 2   # the gripper, left of the first button
    if ctrl:
        xdo(r.env, "keydown", "ctrl")
    xdo(r.env, "mousemove", "--window", r.window, x, y)
    xdo(r.env, "mousedown", 1)
    for i in range(1, 11):
        xdo(r.env, "mousemove", "--window", r.window, x + 40 * i, y + 35 * i)
        time.sleep(0.05)
    time.sleep(0.3)
    xdo(r.env, "mouseup", 1)
    if ctrl:
        xdo(r.env, "keyup", "ctrl")
    time.sleep(0.8)


def case_ctrl_drag(r):
    before = settled_boxes(r)
    check_rows(before)
    windows = wt.visible_windows(r.env, r.proc)
    # Without Ctrl the docked toolbar stays where it is.
    drag_gripper(r, before["File"], ctrl=False)
    after = settled_boxes(r)
    assert after == before and wt.visible_windows(r.env, r.proc) == windows, \
        "the toolbar moved without Ctrl: %r -> %r" % (before, after)
    # With Ctrl it leaves its place (floated or docked elsewhere).
    drag_gripper(r, before["File"], ctrl=True)
    settled_shot(r)
    moved = toolbar_boxes(r.shot())
    assert moved.get("File") != before["File"] or wt.visible_windows(r.env, r.proc) != windows, \
        "the toolbar did not move with Ctrl: %r" % moved
    # View > Reset all toolbars, answered Yes: the default rows again.
    open_view_menu(r)
    # Up from none: "&Results Window", again: "&Reset all toolbars".
    xdo(r.env, "key", "Up")
    xdo(r.env, "key", "Up")
    xdo(r.env, "key", "Return")
    question = wait_for("the reset question", lambda: wt.visible_windows(r.env, r.proc) - windows - {r.window})
    time.sleep(0.5)
    xdo(r.env, "key", "Return")
    wait_for("the question to go", lambda: not (wt.visible_windows(r.env, r.proc) & question))
    wait_for("the toolbars in their rows", lambda: toolbar_boxes(r.shot()) == before)


def case_double_click(r):
    before = settled_boxes(r)
    windows = wt.visible_windows(r.env, r.proc)
    f = before["File"]
    # A double-click on the docked File toolbar's gripper floats it.
    xdo(r.env, "mousemove", "--window", r.window, f[0] - 11, (f[1] + f[3]) // 2)
    xdo(r.env, "click", "--repeat", "2", "--delay", "80", 1)
    floating = wait_for("the File toolbar to float", lambda: wt.visible_windows(r.env, r.proc) - windows)
    time.sleep(0.5)
    assert "File" not in toolbar_boxes(r.shot()), "the File toolbar is still docked"
    # One on the floating toolbar's gripper (off its buttons) docks it back
    # in its row.
    window = sorted(floating)[0]
    out = subprocess.run(["xwininfo", "-id", window], env=r.env, capture_output=True, text=True).stdout
    height = int(out.split("Height:")[1].split()[0])
    def docked():
        # A busy machine may show the floating window before it takes
        # clicks: the double-click is given again until it lands.
        if window in wt.visible_windows(r.env, r.proc):
            xdo(r.env, "mousemove", "--window", window, 5, height - 14)   # its gripper, below the caption
            xdo(r.env, "click", "--repeat", "2", "--delay", "80", 1)
        return wait_for_quietly(lambda: toolbar_boxes(r.shot()) == before, 3)
    wait_for("the File toolbar back in its row", docked, timeout=60)
    assert not (wt.visible_windows(r.env, r.proc) & floating), "the floating window stayed"


def open_customize(r):
    """View > Customize Toolbars... (the third item the keys reach: the
    disabled ones are passed over), then its Commands page; answers the
    sheet's window."""
    open_view_menu(r)
    for _ in range(3):
        xdo(r.env, "key", "Down")
    xdo(r.env, "key", "Return")
    def found():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Customize$"], env=r.env,
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None
    sheet = wait_for("the Customize sheet", found)
    time.sleep(0.8)
    xdo(r.env, "key", "ctrl+Page_Down")
    time.sleep(0.5)
    return sheet


def check_boxes(env, window):
    """The centres (x, y) of the sheet's checked boxes: runs of the theme's
    blue, top to bottom, in the button list's column."""
    width, height, rows = wt.grab(env, window)
    def blue(p):
        return p[2] > 180 and p[0] < 120 and p[1] < 170
    def runs_at(x):
        # Blue rows, a box's parts (split by its white tick) joined.
        runs, start, end = [], None, None
        for y in range(height):
            if not blue(rows[y][x]):
                continue
            if start is not None and y - end > 6:
                runs.append((x, (start + end) // 2, end - start))
                start = None
            start = y if start is None else start
            end = y
        if start is not None:
            runs.append((x, (start + end) // 2, end - start))
        # A box is taller than the tab's underline.
        return [(rx, ry) for rx, ry, tall in runs if tall >= 8]
    # The column crossing most boxes (the group list's highlight is one run).
    return max((runs_at(x) for x in range(width // 4, width // 2)), key=len)


def case_customize(r):
    before = settled_boxes(r)
    sheet = open_customize(r)
    boxes = wait_for("the File group's buttons", lambda: len(check_boxes(r.env, sheet)) >= 7 and check_boxes(r.env, sheet))
    assert len(boxes) == 7, "File group: %r" % boxes
    # "Save", the second button, taken off the File toolbar.
    xdo(r.env, "mousemove", "--window", sheet, boxes[1][0], boxes[1][1])
    xdo(r.env, "click", 1)
    wait_for("Save to be unchecked", lambda: len(check_boxes(r.env, sheet)) == 6)
    xdo(r.env, "key", "Escape")
    wait_for("the sheet to close", lambda: sheet not in wt.visible_windows(r.env, r.proc))
    narrower = settled_boxes(r)
    width = lambda b: b[2] - b[0]
    assert width(narrower["File"]) < width(before["File"]) - 12, "File toolbar %r -> %r" % (before, narrower)
    # Kept across a restart; Reset brings the button back.
    close(r)
    r2 = Run(r.tvdev, r.work, r.env, r.display, None, [])
    r.proc = r2.proc
    assert settled_boxes(r2)["File"] == narrower["File"], "the button came back at the restart"
    check_rows(settled_boxes(r2))
    windows = wt.visible_windows(r2.env, r2.proc)
    open_view_menu(r2)
    xdo(r2.env, "key", "Up")
    xdo(r2.env, "key", "Up")
    xdo(r2.env, "key", "Return")
    question = wait_for("the reset question", lambda: wt.visible_windows(r2.env, r2.proc) - windows)
    time.sleep(0.5)
    xdo(r2.env, "key", "Return")
    wait_for("the question to go", lambda: not (wt.visible_windows(r2.env, r2.proc) & question))
    wait_for("the File toolbar whole again", lambda: toolbar_boxes(r2.shot()).get("File") == before["File"])
    close(r2)


def case_context_menu(r):
    """The editor's context menu (its commands' ids are above the toolkit's
    menu item limit too): Select All from it, then Ctrl+C copies the text;
    its last item, "Reset toolbar contents and positions", asks the frame's
    reset question."""
    settled_shot(r)
    got = []
    # A busy machine may take the keys before the menu is up: tried again
    # (Select All again selects the same text) until the copy holds it all.
    for _ in range(4):
        before = wt.visible_windows(r.env, r.proc)
        xdo(r.env, "mousemove", "--window", r.window, 200, 150)
        xdo(r.env, "click", 3)
        menu = wait_for("the context menu", lambda: wt.visible_windows(r.env, r.proc) - before)
        time.sleep(0.5)
        # The last item is "Reset toolbar contents and positions"; above it
        # "Select &All" (the click's word is no routine, its line no include).
        xdo(r.env, "key", "Up")
        xdo(r.env, "key", "Up")
        xdo(r.env, "key", "Return")
        deadline = time.time() + 10
        while wt.visible_windows(r.env, r.proc) & menu and time.time() < deadline:
            time.sleep(0.2)
        if wt.visible_windows(r.env, r.proc) & menu:
            xdo(r.env, "key", "Escape")   # the keys came too early: the menu closed and opened again
            time.sleep(0.5)
            continue
        time.sleep(0.3)
        try:
            got.append(r.copy().replace("\r\n", "\n"))
        except AssertionError:   # nothing selected, nothing copied
            got.append(None)
        if got[-1] == PROGRAM:
            break
    else:
        raise AssertionError("the context menu's Select All did not select the text: %r" % got)
    # Its last item asks the frame's reset question; Yes resets and it goes.
    windows = wt.visible_windows(r.env, r.proc)
    xdo(r.env, "mousemove", "--window", r.window, 200, 150)
    xdo(r.env, "click", 3)
    menu = wait_for("the context menu again", lambda: wt.visible_windows(r.env, r.proc) - windows)
    time.sleep(0.5)
    xdo(r.env, "key", "Up")
    xdo(r.env, "key", "Return")
    wait_for("the menu to go", lambda: not (wt.visible_windows(r.env, r.proc) & menu))
    question = wait_for("the reset question", lambda: wt.visible_windows(r.env, r.proc) - windows)
    time.sleep(0.5)
    xdo(r.env, "key", "Return")
    wait_for("the question to go", lambda: not (wt.visible_windows(r.env, r.proc) & question))


def pane_ink(r):
    """Dark pixels of the status bar's right part (the CAP, NUM and OVR panes)."""
    width, height, rows = r.shot()
    return sum(1 for y in range(height - 22, height) for x in range(int(width * 0.8), width)
               if sum(rows[y][x][:3]) < 250)


def case_caps(r):
    settled_shot(r)
    xdo(r.env, "key", "Caps_Lock")
    wait_for("CAP", lambda: pane_ink(r) > 20)
    xdo(r.env, "key", "Caps_Lock")
    wait_for("CAP to go", lambda: pane_ink(r) == 0)
    # Insert puts the focused editor in overstrike: "OVR".
    xdo(r.env, "key", "Insert")
    wait_for("OVR", lambda: pane_ink(r) > 20)
    xdo(r.env, "key", "Insert")
    wait_for("OVR to go", lambda: pane_ink(r) == 0)


CASES = {"start": case_start, "results_window": case_results_window, "placement": case_placement,
         "ctrl_drag": case_ctrl_drag, "double_click": case_double_click, "customize": case_customize, "context_menu": case_context_menu, "caps": case_caps}


def start(r, tvdev, case, work, env, display):
    if case in ("start", "ctrl_drag", "double_click", "customize"):   # no document: no coloured text below the bars
        Run.__init__(r, tvdev, work, env, display, None, [])
    else:
        Run.__init__(r, tvdev, work, env, display, PROGRAM)


def main():
    return window_main("tvdev_frame_", CASES, start, tools=("xprop",), finish=close)


if __name__ == "__main__":
    sys.exit(main())
