#!/usr/bin/env python3
"""Run files and program management through the real tv4gl.

Each case works in its own folder under --work: builds programs into run
files and runs them, decodes them with scripts/tvrun_reader.py, edits them,
types statements at the headless prompt (standard input), and kills builds.
Exit status 0 when every case passes; the failures are listed otherwise.

    tests/tools/runfile_cases.py --tv4gl build/.../tv4gl --work DIR [case ...]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PROGRAMS = os.path.join(ROOT, "tests", "programs", "runfile")
READER = os.path.join(ROOT, "scripts", "tvrun_reader.py")

HELLO_OUT = open(os.path.join(PROGRAMS, "hello.out")).read()
CASES = []


def case(fn):
    CASES.append(fn)
    return fn


class Failed(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failed(what)


class Env:
    def __init__(self, tv4gl, folder):
        self.tv4gl = tv4gl
        self.dir = folder

    def copy(self, name, as_name=None):
        shutil.copy(os.path.join(PROGRAMS, name), os.path.join(self.dir, as_name or name))

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w", newline="") as f:
            f.write(text)

    def read(self, name, mode="r"):
        with open(os.path.join(self.dir, name), mode) as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(os.path.join(self.dir, name))

    def tv(self, *args, stdin="", env=None):
        e = dict(os.environ)
        if env:
            e.update(env)
        p = subprocess.run([self.tv4gl, "-headless", *args], cwd=self.dir, input=stdin.encode(),
                           capture_output=True, env=e, timeout=120)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def reader(self, *args):
        p = subprocess.run([sys.executable, READER, *args], cwd=self.dir, capture_output=True, timeout=60)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def stored_lines(source):
    """The lines a run file keeps: blanks around trimmed, empty lines and
    directives left out, lines with < or > as written."""
    out = []
    for line in source.splitlines():
        t = line.strip(" \t\r")
        if not t or t.startswith("%"):
            continue
        out.append(line if ("<" in line or ">" in line) else t)
    return out + [""]  # the empty line before "$end_code" is an item too


@case
def names(env):
    """Output names: any case of .tvsrc becomes .tvrun; other types never
    replace the source."""
    source = open(os.path.join(PROGRAMS, "hello.tvsrc")).read()
    for given, expected in (("hello.tvsrc", "hello.tvrun"), ("UPPER.TVSRC", "UPPER.tvrun"),
                            ("Mixed.TvSrc", "Mixed.tvrun")):
        env.copy("hello.tvsrc", given)
        st, out, err = env.tv("-build", given)
        check(st == 0, "%s: build status %d %s" % (given, st, out + err))
        check("Clean build" in out, "%s: no clean build" % given)
        check(env.exists(expected), "%s: %s not written" % (given, expected))
        check(env.read(given) == source, "%s: the source changed" % given)
    for given in ("p.bas", "q.tvrun.txt"):
        env.copy("hello.tvsrc", given)
        st, out, err = env.tv("-build", given)
        check(st == 1, "%s: status %d, expected 1" % (given, st))
        check("Clean build" not in out, "%s: clean build reported" % given)
        check("would replace the source file" in out + err, "%s: no refusal" % given)
        check(env.read(given) == source, "%s: the source was overwritten" % given)


@case
def runs_like_source(env):
    env.copy("hello.tvsrc")
    st, out, _ = env.tv("-build", "hello.tvsrc")
    check(st == 0, "build status %d" % st)
    text = env.read("hello.tvrun", "rb")
    check(b"\r\n$required\r\n" in text and text.endswith(b"$end_code\r\n"), "container lines and CR LF ends")
    check(b"Password protected" not in text, "a plain file says it is protected")
    st, out, err = env.tv("hello.tvrun")
    check(st == 0 and out == HELLO_OUT, "run file output differs:\n%s%s" % (out, err))
    # The independent reader decodes the same lines.
    st, out, err = env.reader("hello.tvrun")
    check(st == 0, "reader failed: " + err)
    want = stored_lines(env.read("hello.tvsrc"))
    check(out.splitlines() == want, "reader lines differ:\n%s" % out)


@case
def edited_required_lines(env):
    env.copy("hello.tvsrc")
    env.tv("-build", "hello.tvsrc")
    good = env.read("hello.tvrun", "rb")
    for old, new in ((b"is forbidden;", b"is forbidden,"), (b"$end_required", b"extra line\r\n$end_required")):
        env.write("hello.tvrun", "")
        with open(os.path.join(env.dir, "hello.tvrun"), "wb") as f:
            f.write(good.replace(old, new, 1))
        st, out, err = env.tv("hello.tvrun")
        check(st == 1, "edited (%r): status %d" % (new, st))
        check("Format is invalid" in err and out == "", "edited (%r): %r %r" % (new, out, err))
        st, _, err = env.reader("hello.tvrun")
        check(st == 1 and "Format is invalid" in err, "reader accepted an edited file")
    # Blanks around a required line are not part of it.
    with open(os.path.join(env.dir, "hello.tvrun"), "wb") as f:
        f.write(good.replace(b"is forbidden;", b"   is forbidden;", 1))
    st, out, _ = env.tv("hello.tvrun")
    check(st == 0 and out == HELLO_OUT, "leading blanks broke the file")


@case
def passwords(env):
    env.copy("hello.tvsrc")
    st, _, _ = env.tv("-build", "hello.tvsrc", env={"DEPLOY$PASSWORD": "se-cret 42"})
    check(st == 0, "protected build failed")
    check(b"(Password protected)" in env.read("hello.tvrun", "rb"), "no protected notice")
    # A wrong password asks again; case, blanks and punctuation do not count.
    st, out, _ = env.tv("hello.tvrun", stdin="wrong\nSecret-42\n")
    check(st == 0 and out == "Password: \nPassword: \n" + HELLO_OUT, "password run: %d %r" % (st, out))
    # The end of the input is the form's Exit.
    st, out, _ = env.tv("hello.tvrun", stdin="")
    check(st == 1 and out == "Password: \n", "exit at the form: %d %r" % (st, out))
    st, out, _ = env.tv("hello.tvrun", stdin="nope\n")
    check(st == 1 and out == "Password: \nPassword: \n", "wrong then end: %d %r" % (st, out))
    st, out, _ = env.reader("--password", "SECRET42", "hello.tvrun")
    check(st == 0 and out.splitlines() == stored_lines(env.read("hello.tvsrc")), "reader with password")
    st, _, _ = env.reader("hello.tvrun")
    check(st == 1, "reader without the password")
    # "AKV" has the check value 0: its file still asks, and only AKV opens it.
    st, _, _ = env.tv("-build", "hello.tvsrc", env={"DEPLOY$PASSWORD": "akv"})
    check(st == 0, "AKV build failed")
    st, out, _ = env.tv("hello.tvrun", stdin="\nakv\n")
    check(st == 0 and out == "Password: \nPassword: \n" + HELLO_OUT, "check value 0: %d %r" % (st, out))


@case
def failed_builds_leave_the_old_file(env):
    env.copy("hello.tvsrc")
    env.tv("-build", "hello.tvsrc")
    before = env.read("hello.tvrun", "rb")
    # A line the container cannot hold fails the build: no clean build, exit 1.
    long_line = 'PRINT "' + "x" * 1990 + '"\n'
    env.write("hello.tvsrc", open(os.path.join(PROGRAMS, "hello.tvsrc")).read().replace("END\n", long_line + "END\n"))
    st, out, err = env.tv("-build", "hello.tvsrc")
    check(st == 1, "over-long line: status %d" % st)
    check("Clean build" not in out and "longer than 1932" in out + err, "over-long line: %r" % (out + err))
    check(env.read("hello.tvrun", "rb") == before, "the old run file changed")
    # A program that does not compile writes nothing.
    env.write("hello.tvsrc", "PRINT (\nEND\n")
    st, out, _ = env.tv("-build", "hello.tvsrc")
    check(st == 1 and "Clean build" not in out, "compile error build: %d" % st)
    check(env.read("hello.tvrun", "rb") == before, "the old run file changed after a compile error")


@case
def kill_during_build(env):
    # A big program; the build is killed at several moments. The run file is
    # always the old one or the new one, whole.
    lines = ['PRINT "line %d of the program"' % i for i in range(60000)] + ["END"]
    env.write("big.tvsrc", "\n".join(lines) + "\n")
    env.write("big.tvrun", "not a run file yet\r\n")
    old = env.read("big.tvrun", "rb")
    st, _, _ = env.tv("-build", "big.tvsrc")
    check(st == 0, "big build failed")
    new = env.read("big.tvrun", "rb")
    for delay in (0.05, 0.3, 0.8, 1.5, 2.5):
        with open(os.path.join(env.dir, "big.tvrun"), "wb") as f:
            f.write(old)
        p = subprocess.Popen([env.tv4gl, "-headless", "-build", "big.tvsrc"], cwd=env.dir,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        p.send_signal(signal.SIGKILL)
        p.wait()
        now = env.read("big.tvrun", "rb")
        check(now in (old, new), "after kill at %.2f s the run file is neither old nor new" % delay)


@case
def debug_code_is_refused(env):
    env.write("dbg.tvsrc", 'PRINT "ok"\n%DEBUG\nEND\n')
    st, out, err = env.tv("-build", "dbg.tvsrc")
    check(st == 1 and "Clean build" not in out, "debug build status %d" % st)
    # Refused by the writer (190) once %DEBUG compiles; until then by the compiler.
    check("Debug code not allowed" in out + err or "$error |dbg.tvsrc |2 |" in out, "no refusal: %r" % (out + err))
    check(not env.exists("dbg.tvrun"), "a run file was written")


@case
def management_at_the_prompt(env):
    env.copy("hello.tvsrc")
    st, out, err = env.tv(stdin='OLD "hello"\nRUN\nRUNNH\nSAVE "saved"\n')
    check(st == 0, "status %d %s" % (st, err))
    check(out.count("Hello from the run file") == 2, "RUN and RUNNH did not both run:\n" + out)
    check(">>> hello.tvsrc\nHello from" in out, "RUN does not print the name first:\n" + out)
    check(">>> Hello from" in out, "RUNNH prints something first:\n" + out)
    # Every saved line ends with CR LF, the last one too.
    check(env.read("saved.tvsrc", "rb") == env.read("hello.tvsrc", "rb").replace(b"\n", b"\r\n"), "SAVE wrote other lines")
    # RENUMBER keeps the program's name: SAVE then writes the program's file.
    st, out, err = env.tv(stdin='OLD "saved"\nRENUMBER\nSAVE\nRUN\n')
    check(st == 0, "renumber run status %d %s" % (st, err))
    check(">>> saved.tvsrc\nHello from" in out, "RUN after RENUMBER names another program:\n" + out)
    check(not any(n.endswith(".tmp") for n in os.listdir(env.dir)), "a scratch file was left")
    # After RENUMBER the program counts as edited: NEW warns once (191).
    st, out, err = env.tv(stdin='OLD "saved"\nRENUMBER\nNEW\nRUN\nNEW\nRUN\n')
    check("Program edited, but not saved or replaced" in out + err, "NEW did not warn:\n" + err)
    check(">>> saved.tvsrc\nHello from" in out and ">>> MyProgram.tvsrc\n" in out, "NEW twice:\n" + out)
    # OLD after an edit raises 191; OLD again loads.
    st, out, err = env.tv(stdin='OLD "saved"\nRENUMBER\nOLD "hello"\nOLD "hello"\nRUN\n')
    check("Program edited, but not saved or replaced" in out + err and ">>> hello.tvsrc\nHello" in out,
          "OLD after an edit:\n" + out + err)
    # OLD of a run file (any case) is refused with 314.
    st, out, err = env.tv(stdin='OLD "x.TVRUN"\n')
    check("Illegal file name" in out + err and "Cannot BUILD a TVRUN file" in out + err, "OLD of a run file:\n" + out + err)
    # RUN of a run file works; UNSAVE deletes; RUN of a missing file says so.
    env.tv("-build", "hello.tvsrc")
    st, out, err = env.tv(stdin='RUN "hello.tvrun"\nUNSAVE "saved"\nRUN "saved"\n')
    check(">>> hello.tvrun\nHello from" in out, "RUN of a run file:\n" + out)
    check(not env.exists("saved.tvsrc"), "UNSAVE left the file")
    check("File not found -- saved.tvsrc" in err, "RUN of a missing file:\n" + err)


@case
def compile_statement(env):
    env.copy("hello.tvsrc")
    # Outside build mode COMPILE writes the program's lines as plain text:
    # no container, and 0 bytes counted.
    st, out, err = env.tv(stdin='OLD "hello"\nCOMPILE "made"\n')
    check("Compiled... Bytes output: 0KB" in out, "COMPILE size line:\n" + out + err)
    made = env.read("made.tvrun", "rb").decode(errors="replace")
    check("$code" not in made and "PRINT" in made and made.endswith("\r\n"), "COMPILE wrote:\n" + made)
    # A program whose name is not a ".tvsrc" name: its run file would be the
    # source itself, which is refused.
    env.copy("hello.tvsrc", "p.bas")
    st, out, err = env.tv(stdin='OLD "p.bas"\nCOMPILE\n')
    check("would replace the source file" in out + err, "COMPILE over the source:\n" + out + err)
    check(env.read("p.bas") == open(os.path.join(PROGRAMS, "hello.tvsrc")).read(), "source overwritten")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tv4gl", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()
    failures = []
    for fn in CASES:
        if args.cases and fn.__name__ not in args.cases:
            continue
        folder = os.path.join(args.work, fn.__name__)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        try:
            fn(Env(os.path.abspath(args.tv4gl), folder))
            print("ok   %s" % fn.__name__)
        except Failed as e:
            failures.append(fn.__name__)
            print("FAIL %s: %s" % (fn.__name__, e))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
