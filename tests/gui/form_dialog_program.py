#!/usr/bin/env python3
"""INPUT DIALOGBOX as a program meets it: tv4gl runs programs on a private
Xvfb that show markup forms; xdotool finds each dialog by its title, types
and presses keys in it, and the test reads what the program wrote to a file
(the answers as "NAME=value" pairs joined by character 26, the _EXIT,
_BACK and _HELP flags).

Cases: a form of every field kind (text with a default that holds markup,
password, check box, radio group, drop-down, list, text area, hidden field,
a field in a table cell)
answered in element order with the clicked button; INPUT takes the answer
whole, commas and quotes included; a VALID refusal keeps the dialog up and the focus on the
field until the value passes; the standard Exit, Help and Back buttons set
their flags and answer nothing; the close box sets _EXIT; AUTOSUBMIT ends a
dialog by itself; a PERSIST form is refilled in the same window; a picture
file is drawn and a missing one shows the missing-picture marker; keys typed
before the dialog came up are replayed into it; a CALL routine runs on each
focus change of its field and its refusal keeps the focus there; TYPE=open
answers the file chosen in the toolkit's file dialog, a cancelled TYPE=saveas
nothing; the order-entry example takes an order through its menu and dialog
into its record file. Every
wait polls until its condition holds or 60 s pass.

Usage: form_dialog_program.py TV4GL [FDL2KDX]
Exit 77 when Xvfb or xdotool is missing."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test  # noqa: E402  (read_xwd, start_display, close_window)

TV4GL = os.path.abspath(sys.argv[1])
FDL2KDX = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(os.path.dirname(TV4GL), "fdl2kdx")
WORK = tempfile.mkdtemp(prefix="tv_formdlg_")
FAILURES = []
CHECKS = [0]
SEP = "\x1a"

# Each dialog has a title of its own, so the test knows which one is up.
FIELDS_PROGRAM = r'''
F$ = "<TARVEX TITLE='Fields'><FORM>Name <INPUT NAME=who SIZE=20> Code <INPUT TYPE=password NAME=pw SIZE=8>" + &
  "<BR>Rush <INPUT TYPE=checkbox NAME=rush>" + &
  "<BR><INPUT TYPE=radio NAME=size VALUE=small CHECKED>small <INPUT TYPE=radio NAME=size VALUE=large>large" + &
  "<BR><SELECT NAME=colour><OPTION>red<OPTION SELECTED>green<OPTION VALUE=b>blue</SELECT>" + &
  "<SELECT NAME=pick SIZE=3><OPTION>one<OPTION>two<OPTION>three</SELECT>" + &
  "<BR><TEXTAREA NAME=notes ROWS=3 COLS=20></TEXTAREA><INPUT TYPE=hidden NAME=hide VALUE=h1>" + &
  "<TABLE BORDER=1><TR><TH>Item</TH><TH>Qty</TH></TR><TR><TD>pens</TD><TD><INPUT NAME=qty SIZE=4></TD></TR></TABLE>" + &
  "<BR><INPUT TYPE=submit NAME=done VALUE=OK></FORM></TARVEX>"
LINE INPUT DIALOGBOX F$, DEFAULT "who=<B>x</B> &amp;": A$
OPEN #1: NAME "fields" + ".txt", ACCESS OUTPUT
PRINT #1: "fields "; A$; "<<"
CLOSE #1
G$ = "<TARVEX TITLE='Items'><FORM>A <INPUT NAME=a> B <INPUT NAME=b></FORM></TARVEX>"
INPUT DIALOGBOX G$: X$
OPEN #1: NAME "items" + ".txt", ACCESS OUTPUT
PRINT #1: "items "; X$
CLOSE #1
PRINT "done"
DELAY 120
'''

VALID_PROGRAM = r'''
F$ = "<TARVEX TITLE='Valid'><FORM>Quantity <INPUT NAME=qty VALID='INTEGER'></FORM></TARVEX>"
LINE INPUT DIALOGBOX F$: A$
OPEN #1: NAME "valid" + ".txt", ACCESS OUTPUT
PRINT #1: "valid "; A$
CLOSE #1
PRINT "done"
DELAY 120
'''

# Three dialogs ended by Exit, Help and Back, one by its close box.
FLAGS_PROGRAM = r'''
FOR I% = 1% TO 4%
  F$ = "<TARVEX TITLE='Flags" + CHR$(48% + I%) + "'><FORM>Name <INPUT NAME=who VALUE=Ann></FORM></TARVEX>"
  LINE INPUT DIALOGBOX F$: A$
  OPEN #1: NAME "flags" + CHR$(48% + I%) + ".txt", ACCESS OUTPUT
  PRINT #1: "flags"; I%; "["; A$; "]"; _EXIT; _HELP; _BACK
  CLOSE #1
NEXT I%
PRINT "done"
DELAY 120
'''

TIMED_PROGRAM = r'''
F$ = "<TARVEX TITLE='Timed' AUTOSUBMIT=1><FORM>Name <INPUT NAME=who VALUE=Ann></FORM></TARVEX>"
LINE INPUT DIALOGBOX F$: A$
OPEN #1: NAME "timed" + ".txt", ACCESS OUTPUT
PRINT #1: "timed "; A$
CLOSE #1
F$ = "<TARVEX TITLE='First' PERSIST><FORM>Name <INPUT NAME=who></FORM></TARVEX>"
LINE INPUT DIALOGBOX F$: A$
OPEN #1: NAME "first" + ".txt", ACCESS OUTPUT
PRINT #1: "first "; A$
CLOSE #1
F$ = "<TARVEX TITLE='Second' PERSIST><FORM>City <INPUT NAME=city></FORM></TARVEX>"
LINE INPUT DIALOGBOX F$: A$
OPEN #1: NAME "second" + ".txt", ACCESS OUTPUT
PRINT #1: "second "; A$
CLOSE #1
PRINT "done"
DELAY 120
'''

# Keys typed while the program still works are replayed into the dialog; a
# CALL routine sees the field's text in _STRING and refuses it with MESSAGE ERROR.
AHEAD_PROGRAM = r'''
SEEN$ = ""
PRINT "ready"
DELAY 4
F$ = "<TARVEX TITLE='Ahead'><FORM>Name <INPUT NAME=who></FORM></TARVEX>"
LINE INPUT DIALOGBOX F$: A$
OPEN #1: NAME "ahead.txt", ACCESS OUTPUT
PRINT #1: "ahead "; A$
CLOSE #1
F$ = "<TARVEX TITLE='Call'><FORM>City <INPUT NAME=city CALL=check_city> Zip <INPUT NAME=zip></FORM></TARVEX>"
LINE INPUT DIALOGBOX F$: A$
OPEN #1: NAME "call.txt", ACCESS OUTPUT
PRINT #1: "call "; A$; " seen "; SEEN$
CLOSE #1
PRINT "done"
DELAY 120
END
ROUTINE check_city
  SEEN$ = SEEN$ + "[" + _STRING + "]"
  IF _STRING = "Nowhere" THEN MESSAGE ERROR: "unknown city"
END ROUTINE
'''

# TYPE=open and TYPE=saveas forms are the toolkit's file dialogs.
FILES_PROGRAM = r'''
LINE INPUT DIALOGBOX "<TARVEX TYPE=open TITLE='Pick a file' FILTER='text=*.txt'></TARVEX>": A$
OPEN #1: NAME "open.txt", ACCESS OUTPUT
PRINT #1: "open "; A$
CLOSE #1
LINE INPUT DIALOGBOX "<TARVEX TYPE=saveas TITLE='Save it'></TARVEX>": A$
OPEN #1: NAME "saveas.txt", ACCESS OUTPUT
PRINT #1: "saveas ["; A$; "]"
CLOSE #1
PRINT "done"
DELAY 120
'''

PICTURE_PROGRAM = r'''
F$ = "<TARVEX TITLE='Pictures'><FORM>Logo <IMG SRC='logo.png'> Gone <IMG SRC='missing.png'>" + &
  " <INPUT NAME=who VALUE=Ann></FORM></TARVEX>"
LINE INPUT DIALOGBOX F$: A$
OPEN #1: NAME "pictures" + ".txt", ACCESS OUTPUT
PRINT #1: "pictures "; A$
CLOSE #1
PRINT "done"
DELAY 120
'''

MAGENTA = (200, 30, 150)


def check(ok, what):
    CHECKS[0] += 1
    if not ok:
        FAILURES.append(what)
    return ok


def run(env, *args):
    return subprocess.run(list(args), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def wait_until(what, probe, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    check(False, what + ": not within %d s" % seconds)
    return None


def window_of(env, title):
    out = run(env, "xdotool", "search", "--onlyvisible", "--name", "^%s$" % title).stdout.split()
    return out[0] if out else None


def key(env, window, *keys):
    run(env, "xdotool", "windowfocus", "--sync", window)
    for k in keys:
        run(env, "xdotool", "key", "--clearmodifiers", k)
        time.sleep(0.15)


def type_text(env, window, text):
    run(env, "xdotool", "windowfocus", "--sync", window)
    run(env, "xdotool", "type", "--delay", "40", text)
    time.sleep(0.15)


def out_text(folder):
    """What the program wrote: its record files, each closed after its record."""
    text = ""
    for name in sorted(os.listdir(folder)):
        if name.endswith(".txt"):
            with open(os.path.join(folder, name), "rb") as f:
                text += f.read().decode("latin-1") + "\n"
    return text


def out_lines(path):
    return out_text(path).split("\n")


def wait_line(path, prefix):
    def probe():
        for line in out_lines(path):
            if line.startswith(prefix):
                return line
        return None
    return wait_until("the line starting %r" % prefix, probe) or ""


def wait_record(path, prefix):
    """The text after `prefix` up to "<<" (it may hold line feeds)."""
    def probe():
        text = out_text(path)
        at = text.find(prefix)
        end = text.find("<<", at) if at >= 0 else -1
        return text[at + len(prefix):end] if end >= 0 else None
    return wait_until("the record starting %r" % prefix, probe) or ""


def start(env, name, text):
    folder = os.path.join(WORK, name)
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, name + ".tvsrc")
    with open(program, "w") as f:
        f.write(text)
    proc = subprocess.Popen([TV4GL, program], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    return proc, folder


def stop(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()


def fields_case(env):
    proc, out = start(env, "fields", FIELDS_PROGRAM)
    try:
        w = wait_until("the Fields dialog", lambda: window_of(env, "Fields"))
        if not w:
            return
        # The focus starts in the first field, its text selected: the default
        # shows as plain text, so typing replaces all of it.
        key(env, w, "ctrl+c")
        type_text(env, w, "Carl")
        key(env, w, "Tab")
        type_text(env, w, "pw")
        key(env, w, "Tab", "space", "Tab", "Right", "space", "Tab", "Down", "Tab", "Down", "Tab")
        type_text(env, w, "line1")
        key(env, w, "Return")
        type_text(env, w, "line2")
        key(env, w, "Tab")
        type_text(env, w, "7")
        key(env, w, "Tab", "space")
        pairs = wait_record(out, "fields ").split(SEP)
        check(pairs == ["who=Carl", "pw=pw", "rush=1", "size=large", "colour=b", "pick=two", "notes=line1\nline2",
                        "hide=h1", "qty=7", "done=OK"], "the fields' answer: %r" % pairs)
        w2 = wait_until("the Items dialog", lambda: window_of(env, "Items"))
        if w2:
            type_text(env, w2, "x, 'y'")
            key(env, w2, "Tab")
            type_text(env, w2, "z")
            # Enter in a field moves on; on the Submit button it answers.
            key(env, w2, "Return", "Return")
            line = wait_line(out, "items ")
            check(line == "items a=x, 'y'" + SEP + "b=z", "INPUT takes the answer whole: %r" % line)
    finally:
        stop(proc)


def valid_case(env):
    proc, out = start(env, "valid", VALID_PROGRAM)
    try:
        w = wait_until("the Valid dialog", lambda: window_of(env, "Valid"))
        if not w:
            return
        type_text(env, w, "abc")
        # Enter moves on to the Submit button; the refused value takes the focus back.
        key(env, w, "Return")
        time.sleep(0.5)
        key(env, w, "Tab", "Return")
        time.sleep(1.0)
        check(window_of(env, "Valid") == w, "a refused value keeps the dialog up")
        check(not out_lines(out) or not any(l.startswith("valid") for l in out_lines(out)),
              "nothing is answered while the value is refused")
        frame = run(env, "xdotool", "search", "--name", "^Tarvex 4GL").stdout.split()
        title = run(env, "xdotool", "getwindowname", frame[0]).stdout if frame else ""
        check(" - " in title, "the refusal is on the message line: %r" % title)
        # The focus is back in the field: its text is replaced.
        key(env, w, "ctrl+a")
        type_text(env, w, "12")
        key(env, w, "Return", "Return")
        line = wait_line(out, "valid ")
        check(line == "valid qty=12", "the accepted value: %r" % line)
    finally:
        stop(proc)


def flags_case(env, display):
    proc, out = start(env, "flags", FLAGS_PROGRAM)
    try:
        # The standard buttons follow the field: Submit, Exit, Help, Back.
        for i, keys in ((1, ("Tab", "Tab", "Return")), (2, ("Tab", "Tab", "Tab", "space")),
                        (3, ("Tab", "Tab", "Tab", "Tab", "Return"))):
            w = wait_until("the Flags %d dialog" % i, lambda i=i: window_of(env, "Flags%d" % i))
            if not w:
                return
            key(env, w, *keys)
        w = wait_until("the Flags 4 dialog", lambda: window_of(env, "Flags4"))
        if w:
            window_test.close_window(display, w)
        lines = [wait_line(out, "flags %d " % i) for i in (1, 2, 3, 4)]
        check(lines[0] == "flags 1 [] 1  0  0 ", "Exit: %r" % lines[0])
        check(lines[1] == "flags 2 [] 0  1  0 ", "Help: %r" % lines[1])
        check(lines[2] == "flags 3 [] 0  0  1 ", "Back: %r" % lines[2])
        check(lines[3] == "flags 4 [] 1  0  0 ", "the close box: %r" % lines[3])
    finally:
        stop(proc)


def timed_case(env):
    proc, out = start(env, "timed", TIMED_PROGRAM)
    try:
        line = wait_line(out, "timed ")
        check(line == "timed who=Ann", "AUTOSUBMIT answers by itself: %r" % line)
        w = wait_until("the First dialog", lambda: window_of(env, "First"))
        if not w:
            return
        type_text(env, w, "Dan")
        key(env, w, "Return", "Return")
        w2 = wait_until("the Second dialog", lambda: window_of(env, "Second"))
        check(w2 == w, "a PERSIST form is refilled in the same window (%r, %r)" % (w, w2))
        if w2:
            type_text(env, w2, "Oslo")
            key(env, w2, "Return", "Return")
        check(wait_line(out, "first ") == "first who=Dan", "the first persisting answer")
        check(wait_line(out, "second ") == "second city=Oslo", "the second persisting answer")
    finally:
        stop(proc)


def ahead_case(env):
    proc, out = start(env, "ahead", AHEAD_PROGRAM)
    try:
        frame = wait_until("the main window", lambda: window_of(env, "Tarvex 4GL .*"))
        if not frame:
            return
        # Typed before the dialog comes up (the program is in its DELAY).
        type_text(env, frame, "abc")
        key(env, frame, "Return")
        check(wait_line(out, "ahead ") == "ahead who=abc", "the typed-ahead keys fill the field and Enter submits")
        w = wait_until("the Call dialog", lambda: window_of(env, "Call"))
        if not w:
            return
        type_text(env, w, "Nowhere")
        key(env, w, "Tab")
        time.sleep(0.5)
        # The refused text keeps the focus: it is replaced.
        key(env, w, "ctrl+a")
        type_text(env, w, "Oslo")
        key(env, w, "Tab", "Return", "Return")
        line = wait_line(out, "call ")
        check(line == "call city=Oslo" + SEP + "zip= seen [Nowhere][Oslo]", "the CALL routine's runs: %r" % line)
    finally:
        stop(proc)


def files_case(env):
    os.makedirs(os.path.join(WORK, "files"), exist_ok=True)
    picked = os.path.join(WORK, "files", "pick.dat")
    with open(picked, "w") as f:
        f.write("x\n")
    proc, out = start(env, "files", FILES_PROGRAM)
    try:
        w = wait_until("the open dialog", lambda: window_of(env, "Pick a file"))
        if not w:
            return
        time.sleep(1.0)  # the chooser fills its list first
        key(env, w, "ctrl+l")
        type_text(env, w, picked)
        key(env, w, "Return")
        check(wait_line(out, "open ") == "open " + picked, "the chosen file is the answer")
        w = wait_until("the save dialog", lambda: window_of(env, "Save it"))
        if w:
            time.sleep(1.0)
            key(env, w, "Escape")
            check(wait_line(out, "saveas ") == "saveas []", "a cancelled file dialog answers nothing")
    finally:
        stop(proc)


def example_case(env):
    """examples/order_dialog.tvsrc: its menu's "New order" opens the order
    dialog; the order typed there is in the record file afterwards, as a
    headless run of the same program lists it."""
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
    folder = os.path.join(WORK, "example")
    os.makedirs(folder, exist_ok=True)
    for name in ("order_dialog.tvsrc", "orders.fdl", "orders.def", "orders.str"):
        shutil.copy(os.path.join(examples, name), folder)
    if not os.path.exists(FDL2KDX):
        check(False, "fdl2kdx at %s" % FDL2KDX)
        return
    subprocess.run([FDL2KDX, "orders.fdl"], cwd=folder, env=env, capture_output=True, check=True)
    proc = subprocess.Popen([TV4GL, "order_dialog.tvsrc"], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        menu = wait_until("the Orders menu", lambda: window_of(env, "Orders"))
        if not menu:
            return
        key(env, menu, "Return")  # "New order"
        w = wait_until("the New order dialog", lambda: window_of(env, "New order"))
        if not w:
            return
        type_text(env, w, "A-77")
        key(env, w, "Tab", "Down", "Tab")  # customer BAKER
        type_text(env, w, "pens")
        key(env, w, "Tab", "ctrl+a")
        type_text(env, w, "3")
        key(env, w, "Tab")
        type_text(env, w, "125")
        key(env, w, "Tab", "space")  # Add
        # The next order's dialog: Done (after the five fields and Add).
        time.sleep(1.0)
        w = wait_until("the second New order dialog", lambda: window_of(env, "New order"))
        if w:
            key(env, w, "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space")
        wait_until("the menu again", lambda: window_of(env, "Orders"))
    finally:
        stop(proc)
    listed = subprocess.run([TV4GL, "-headless", "order_dialog.tvsrc"], cwd=folder, env=env, capture_output=True,
                            text=True, timeout=120).stdout
    check(listed.split() == ["BAKER", "A-77", "pens", "3", "3.75"],
          "the order typed in the dialog is in the record file: %r" % listed)


def write_png(path, width, height, colour):
    raw = b"".join(b"\0" + bytes(colour) * width for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def picture_case(env):
    os.makedirs(os.path.join(WORK, "pictures"), exist_ok=True)
    write_png(os.path.join(WORK, "pictures", "logo.png"), 40, 30, MAGENTA)
    proc, out = start(env, "pictures", PICTURE_PROGRAM)
    try:
        w = wait_until("the Pictures dialog", lambda: window_of(env, "Pictures"))
        if not w:
            return

        def counts():
            data = subprocess.run(["xwd", "-id", w, "-silent"], env=env, capture_output=True).stdout
            if not data:
                return None
            _, _, rows = window_test.read_xwd(data)
            magenta = sum(1 for row in rows for px in row if px == MAGENTA)
            red = sum(1 for row in rows for px in row if px == (255, 0, 0))
            return (magenta, red) if magenta >= 1200 and red > 0 else None
        found = wait_until("the pictures drawn", counts)
        check(found is not None and found[0] == 1200, "the 40 x 30 picture is drawn at its size: %r" % (found,))
        key(env, w, "Return", "Return")
        check(wait_line(out, "pictures ") == "pictures who=Ann", "the pictures' form answers")
    finally:
        stop(proc)


def main():
    if not shutil.which("Xvfb") or not shutil.which("xdotool") or not shutil.which("xwd"):
        print("Xvfb, xdotool or xwd missing")
        return 77
    server, display = window_test.start_display(WORK)
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=WORK + "/config", XDG_STATE_HOME=WORK + "/state",
               XDG_RUNTIME_DIR=WORK + "/run", TMPDIR=WORK, ASAN_OPTIONS="detect_leaks=0")
    os.makedirs(WORK + "/run", mode=0o700, exist_ok=True)
    try:
        fields_case(env)
        valid_case(env)
        flags_case(env, display)
        timed_case(env)
        picture_case(env)
        ahead_case(env)
        files_case(env)
        example_case(env)
    finally:
        server.terminate()
        server.wait()
    for f in FAILURES:
        print("FAIL:", f)
    print("%d checks, %d failed" % (CHECKS[0], len(FAILURES)))
    if not FAILURES:
        shutil.rmtree(WORK, ignore_errors=True)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
