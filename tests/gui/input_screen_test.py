#!/usr/bin/env python3
"""INPUT SCREEN and INPUT AREA in tv4gl's own window, under a private Xvfb
display: the test types into the screen's fields and the area with xdotool
and reads what the program wrote of its answers (the values, _BACK, _EXIT,
_HELP and the name of the _TERMINATOR key) from a file. Each step waits for the program's
report of the step before it, so nothing depends on timing.

usage: input_screen_test.py TV4GL CASE   (CASE: screen area paste font blink)
Exit 77 when Xvfb or xdotool is missing."""
import os, re, shutil, signal, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test as wt  # noqa: E402

# After each INPUT the program writes "step|values|back exit help terminator"
# into the file step.txt.
REPORT = '''ROUTINE tell_answer
  OPEN #9: NAME S$ + ".txt", ACCESS OUTPUT
  PRINT #9: S$; "|"; V$; "|"; _BACK; _EXIT; _HELP; _TERMINATOR
  CLOSE #9
END ROUTINE
'''

SCREEN_PROGRAM = '''MESSAGE "Ready"
T$ = "Name: <req:@@@@@@> Age: <digits,aj:##> Code: <ucase,letters:@@@> Date: <##/##/####>"
INPUT SCREEN T$, DEFAULT "Ann": N$, A$, C$, D$
S$ = "one"
V$ = N$ + "," + A$ + "," + C$ + "," + D$
tell_answer
INPUT SCREEN "Amount: <###.##> Pin: <noecho:####>": M$, P$
S$ = "two"
V$ = M$ + "," + P$
tell_answer
INPUT SCREEN "Even: <valid 'minlength 2':###>": E$
S$ = "three"
V$ = E$
tell_answer
INPUT SCREEN "First: <@@@> Second: <noback:@@@>": F$, G$
S$ = "four"
V$ = F$ + "," + G$
tell_answer
INPUT SCREEN "Back: <@@@> Other: <@@@>": K$, K2$
S$ = "five"
V$ = K$ + K2$
tell_answer
INPUT SCREEN "Leave: <@@@>": L$
S$ = "six"
V$ = L$
tell_answer
INPUT SCREEN "Help: <@@@>": H$
S$ = "seven"
V$ = H$
tell_answer
DELAY 120
END
''' + REPORT

AREA_PROGRAM = '''MESSAGE "Ready"
LINE INPUT AREA 3, 5, 5, 40, DEFAULT "old text": A$
S$ = "one"
V$ = A$
tell_answer
LINE INPUT AREA 3, 5, 4, 40: B$
S$ = "two"
V$ = B$
tell_answer
LINE INPUT AREA 3, 5, 4, 40: C$
S$ = "three"
V$ = C$
tell_answer
LINE INPUT AREA 3, 5, 4, 40: D$
S$ = "four"
V$ = D$
tell_answer
LINE INPUT AREA 3, 5, 4, 40: E$
S$ = "five"
V$ = E$
tell_answer
LINE INPUT AREA 3, 5, 4, 40: F$
S$ = "six"
V$ = F$
tell_answer
DELAY 120
END
''' + REPORT

# Ctrl+V (and Shift+Insert) into the area and into screen fields, the
# clipboard filled with xclip.
PASTE_PROGRAM = '''MESSAGE "Ready"
LINE INPUT AREA 3, 5, 4, 40, DEFAULT "old": A$
S$ = "one"
V$ = A$
tell_answer
LINE INPUT AREA 3, 5, 5, 40: B$
S$ = "two"
V$ = B$
tell_answer
INPUT SCREEN "Name: <@@@@@@> Age: <digits:##>": N$, G$
S$ = "three"
V$ = N$ + "," + G$
tell_answer
INPUT SCREEN "Date: <##/##/####> Amount: <###.##>": D$, M$
S$ = "four"
V$ = D$ + "," + M$
tell_answer
LINE INPUT E$
S$ = "five"
V$ = E$
tell_answer
DELAY 120
END
''' + REPORT


# Two screens of two ten-position fields: on rows 3 and 6, then on the
# consecutive rows 3 and 4 (one point smaller). Row 1's reverse blanks give
# the console's cell.
FONT_PROGRAM = '''PRINT AT 1, 1, ATTRIBUTES "reverse": "          "
MESSAGE "Ready"
INPUT SCREEN "<at 3,5:@@@@@@@@@@> <at 6,5:@@@@@@@@@@>": A$, B$
S$ = "one"
V$ = A$ + "," + B$
tell_answer
INPUT SCREEN "<at 3,5:@@@@@@@@@@> <at 4,5:@@@@@@@@@@>": C$, D$
S$ = "two"
V$ = C$ + "," + D$
tell_answer
DELAY 120
END
''' + REPORT

# A blinking field beside a plain one.
BLINK_PROGRAM = '''MESSAGE "Ready"
INPUT SCREEN "<at 3,5,blink:@@@@@@> <at 3,20:@@@@@@>": A$, B$
S$ = "one"
V$ = A$ + "," + B$
tell_answer
DELAY 120
END
''' + REPORT

# A stub's face: "input screen text background", or "input screen text" for
# a field in the channel's reverse rendition (the default).
STUB = ((0, 0, 0), (0, 255, 0))
BLINK = (0, 0, 255)     # "input blink text"


class Run:
    def __init__(self, env, proc, work):
        self.env, self.proc, self.work = env, proc, work
        self.window = wt.find_window(env, proc)
        self.wait_title("Ready", timeout=60)

    def report(self, step, timeout=60):
        """What the program wrote after the step: (values, [back, exit, help, terminator])."""
        path = os.path.join(self.work, step + ".txt")
        end = time.time() + timeout
        last = None
        while time.time() < end:
            if self.proc.poll() is not None:
                raise AssertionError("tv4gl ended early with %d" % self.proc.returncode)
            text = None
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read().rstrip("\r\n")
            # The same complete text twice: the program has closed the file.
            if text and text == last and text.count("|") == 2:
                    name, values, words = text.split("|")
                    assert name == step, "expected step %s, got %r" % (step, text)
                    w = words.split()
                    return values, [int(x) for x in w[:3]] + [" ".join(w[3:])]
            last = text
            time.sleep(0.3)
        raise AssertionError("no report of step %s" % step)

    def keys(self, *names):
        wt.xdo(self.env, "windowfocus", "--sync", self.window)
        for n in names:
            wt.xdo(self.env, "key", "--delay", 60, n)

    def type(self, text):
        wt.xdo(self.env, "windowfocus", "--sync", self.window)
        wt.xdo(self.env, "type", "--delay", 60, text)

    def wait_title(self, text, timeout=30):
        end = time.time() + timeout
        title = ""
        while time.time() < end:
            title = subprocess.run(["xdotool", "getwindowname", self.window], env=self.env, capture_output=True,
                                   text=True).stdout.strip()
            if title.endswith(" - " + text):
                return
            time.sleep(0.2)
        raise AssertionError("the message line shows %r, not %r" % (title, text))

    def clip(self, text):
        """Puts text on the CLIPBOARD selection (xclip stays behind to serve it)."""
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode("utf-8"), env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20, check=True)
        got = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True,
                             timeout=20).stdout
        assert got == text.encode("utf-8"), "the clipboard holds %r" % got

    def paste(self, text):
        """Pastes text with Ctrl+V."""
        self.clip(text)
        self.keys("ctrl+v")

    def settle(self):
        """Waits until the window has taken every key sent so far."""
        wt.xdo(self.env, "sync")


def check_screen(run):
    # One: the default "Ann" stays (Tab moves on); letters in the digits
    # field are refused; the age field jumps on by itself when full ("aj");
    # the code is upper-cased; the date's stubs advance as they fill.
    time.sleep(0.5)
    run.keys("Tab")
    run.type("x42")
    run.wait_title("Digits only, please!")
    run.type("ab1c")
    run.wait_title("Letters only, please!")
    run.keys("Tab")
    run.type("24122026")
    run.keys("Return")
    values, words = run.report("one")
    # A field's value is its stubs' texts: the date's slashes are the
    # template's own.
    assert values == "Ann,42,ABC,24122026", values
    assert words == [0, 0, 0, "RETURN"], words
    # Two: a decimal field (12, then "." moves to the fraction) and a
    # password field.
    run.type("12.5")
    run.keys("Tab")
    run.type("9876")
    run.keys("Return")
    values, words = run.report("two")
    # " 12.50": INPUT drops the leading blank of the integer part.
    assert values == "12.50,9876", values
    # Three: the VALID rule (at least two characters) refuses 5 and the screen stays; 12 passes.
    run.type("5")
    run.keys("Return")
    run.wait_title("Data too short")
    run.keys("BackSpace")
    run.type("12")
    run.keys("Return")
    values, words = run.report("three")
    assert values == "12", values
    # Four: Up at the "noback" field beeps and stays; Up at the first field
    # leaves the screen with _BACK.
    run.type("abc")
    run.keys("Tab")
    run.type("d")
    run.keys("Up")
    run.type("ef")
    run.keys("Return")
    values, words = run.report("four")
    assert values == "abc,def" and words[0] == 0, (values, words)
    # Five: Up in the second field goes back to the first (and _BACK is
    # cleared on arrival); Up at the first field leaves with _BACK and the
    # terminator 168.
    run.type("ab")
    run.keys("Tab")
    run.type("cd")
    run.keys("Up")
    run.type("x")
    run.keys("Up")
    values, words = run.report("five")
    assert values == "" and words == [1, 0, 0, "UP"], (values, words)
    # Six: Ctrl+Z leaves with _EXIT and the terminator 26, no answer.
    run.type("zz")
    run.keys("ctrl+z")
    values, words = run.report("six")
    assert values == "" and words == [0, 1, 0, "CTRL/Z"], (values, words)
    # Seven: F1 leaves with _HELP and the terminator 172.
    run.keys("F1")
    values, words = run.report("seven")
    assert values == "" and words == [0, 0, 1, "F1"], (values, words)


def check_area(run):
    # One: the default is selected: typing replaces it; Enter starts a new
    # line; Enter on the last row (the third) finishes.
    time.sleep(0.5)
    run.type("first")
    run.keys("Return")
    run.type("second")
    run.keys("Return")
    run.type("third")
    run.keys("Return")
    values, words = run.report("one")
    # The program's own LINE INPUT turns the line feeds into its answer text.
    assert values.replace("\n", "/") == "first/second/third", repr(values)
    assert words == [0, 0, 0, "RETURN"], words
    # Two: Tab to "Done" and press it.
    run.type("done here")
    run.keys("Tab", "space")
    values, words = run.report("two")
    assert values == "done here" and words == [0, 0, 0, "RETURN"], (values, words)
    # Three: Esc goes back without an answer.
    run.type("gone")
    run.keys("Escape")
    values, words = run.report("three")
    assert values == "" and words[0] == 1, (values, words)
    # Four: the "Back" button.
    run.keys("Tab", "Tab", "space")
    values, words = run.report("four")
    assert values == "" and words[:3] == [1, 0, 0], (values, words)
    # Five: the "Exit" button.
    run.keys("Tab", "Tab", "Tab", "space")
    values, words = run.report("five")
    assert values == "" and words[:3] == [0, 1, 0], (values, words)
    # Six: the "Help" button (Shift+Tab from the text reaches it first).
    run.keys("shift+Tab", "space")
    values, words = run.report("six")
    assert values == "" and words[:3] == [0, 0, 1], (values, words)


def check_paste(run):
    # One: a paste replaces the selected default like a typed character; CR
    # LF and LF end lines, a tab is a blank; the third line does not fit the
    # two rows and is dropped. Enter on the last row finishes.
    time.sleep(0.5)
    run.paste("alpha\tbeta\r\ngamma\ndelta")
    run.keys("Return")
    values, words = run.report("one")
    assert values.replace("\n", "/") == "alpha beta/gamma", repr(values)
    assert words == [0, 0, 0, "RETURN"], words
    # Two: Shift+Insert pastes at the caret and the caret ends behind the
    # pasted text.
    run.clip("XY")
    run.type("ab")
    run.keys("Left", "shift+Insert")
    run.type("!")
    run.keys("Tab", "space")
    values, words = run.report("two")
    assert values == "aXY!b", repr(values)
    # Three: a field takes the first line of the clipboard, cut to its
    # width; characters its class refuses are taken out with the class's
    # message.
    run.paste("Johnathan Smith\nsecond line")
    run.keys("Tab")
    run.paste("4x2")
    run.wait_title("Digits only, please!")
    run.keys("Return")
    values, words = run.report("three")
    assert values == "Johnat,42", values
    # Four: a paste longer than the stub goes on into the field's next
    # stubs; a decimal field's fraction goes into its fraction stub.
    run.paste("24122026")
    run.keys("Tab")
    run.paste("12.5")
    run.keys("Return")
    values, words = run.report("four")
    assert values == "24122026,12.50", values
    # Five: at the console's LINE INPUT the paste is typed; a character
    # beyond the console's 8-bit set becomes "?" and the rest still comes.
    run.paste("cost \u20ac5")
    run.keys("Return")
    values, words = run.report("five")
    assert values == "cost ?5", repr(values)


def stub_boxes(run):
    """(left, top, width, height) of the stubs: the rectangles of the stub
    colour in the window's upper half, once two grabs agree."""
    end = time.time() + 30
    last = None
    while time.time() < end:
        width, height, rows = wt.grab(run.env, run.window)
        spans = {}
        for y in range(height // 2):
            x = 0
            row = rows[y]
            while x < width:
                if row[x] in STUB:
                    x0 = x
                    while x < width and row[x] == row[x0]:
                        x += 1
                    if x - x0 >= 20:
                        spans.setdefault((x0, x), []).append(y)
                x += 1
        boxes = sorted((x0, ys[0], x1 - x0, len(ys)) for (x0, x1), ys in spans.items() if len(ys) >= 5)
        if boxes and boxes == last:
            return boxes
        last = boxes
        time.sleep(0.3)
    raise AssertionError("no stubs drawn")


def check_font(run):
    """The screen draws in its own font, the settings' "input font" (here
    DejaVu Serif, wider than the console's DejaVu Sans Mono): a stub of ten
    positions is ten of its cells wide. Fields on consecutive rows take the
    font one point smaller. A resize of the window rescales it with the
    console's font."""
    console_cell = wt.block_width(run.env, run.window) / 10.0
    apart = stub_boxes(run)
    # (The focused stub's caret may take a column or two off its face.)
    assert len(apart) == 2 and abs(apart[0][2] - apart[1][2]) <= 3, "stubs %r" % apart
    wide = max(b[2] for b in apart)
    assert wide > 10 * console_cell * 1.15, "a ten-position stub is %d px, ten console cells %d" % (wide,
                                                                                                  10 * console_cell)
    run.keys("Return", "Return")
    run.report("one")
    near = stub_boxes(run)
    assert len(near) == 2, "stubs %r" % near
    assert max(b[2] for b in near) < wide - 3 and near[0][3] <= apart[0][3], \
        "consecutive rows: %r against %r" % (near, apart)
    # The window made half as large again: the console's font grows, and
    # the screen's in proportion.
    geometry = subprocess.run(["xdotool", "getwindowgeometry", run.window], env=run.env, capture_output=True,
                              text=True).stdout
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
    wt.xdo(run.env, "windowsize", run.window, w * 3 // 2, h * 3 // 2)
    end = time.time() + 30
    grown = near
    while time.time() < end and max(b[2] for b in grown) < max(b[2] for b in near) * 1.3:
        time.sleep(0.3)
        grown = stub_boxes(run)
    assert max(b[2] for b in near) * 1.3 <= max(b[2] for b in grown) <= max(b[2] for b in near) * 1.7, \
        "after the resize: %r against %r" % (grown, near)
    run.keys("Return", "Return")
    run.report("two")


def check_blink(run):
    """The blinking field's stub gets a frame in the "input blink text"
    colour every other second; the plain field's never."""
    boxes = stub_boxes(run)
    assert len(boxes) == 2, "stubs %r" % boxes
    counts = set()
    end = time.time() + 6
    while time.time() < end and not (0 in counts and any(counts)):
        _, height, rows = wt.grab(run.env, run.window)
        counts.add(sum(1 for row in rows[:height // 2] for px in row if px == BLINK))
        time.sleep(0.2)
    assert 0 in counts and any(counts), "blink-coloured pixels seen: %r" % sorted(counts)
    # At most one stub's frame: its width and height twice.
    x, y, w, h = boxes[0]
    assert max(counts) <= 2 * (w + h) + 8, "%d blink pixels for a %dx%d stub" % (max(counts), w, h)
    run.keys("Return", "Return")
    run.report("one")


def main():
    tv4gl, case = sys.argv[1], sys.argv[2]
    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None or shutil.which("xclip") is None:
        print("Xvfb, xdotool or xclip missing")
        return 77
    work = tempfile.mkdtemp(prefix="tv_input_screen_")
    xvfb, display = wt.start_display(work)
    env = wt.window_env(work, display)
    program = os.path.join(work, "input.tvsrc")
    with open(program, "w") as f:
        f.write({"screen": SCREEN_PROGRAM, "area": AREA_PROGRAM, "paste": PASTE_PROGRAM, "font": FONT_PROGRAM,
                 "blink": BLINK_PROGRAM}[case])
    # The settings: the input screens' font.
    settings = os.path.join(work, "config", "tarvex")
    os.makedirs(settings, mode=0o700, exist_ok=True)
    with open(os.path.join(settings, "tv4gl.ini"), "w") as f:
        f.write("[fonts]\ninput font=DejaVu Serif\n")
    proc = subprocess.Popen([tv4gl, program], cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    failed = None
    try:
        run = Run(env, proc, work)
        {"screen": check_screen, "area": check_area, "paste": check_paste, "font": check_font,
         "blink": check_blink}[case](run)
        proc.send_signal(signal.SIGTERM)
        wt.wait_end(proc)
    except AssertionError as e:
        failed = str(e)
    except BaseException:
        wt.end_run(proc, xvfb, work, "interrupted")
        raise
    return wt.end_run(proc, xvfb, work, failed, dump_files=True)


if __name__ == "__main__":
    sys.exit(main())
