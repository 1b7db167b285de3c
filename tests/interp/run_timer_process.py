#!/usr/bin/env python3
"""The run timer seen from outside a running tv4gl process.

  publish     the running place under "label_<pid>" and the stack key
  debug       "tv4gl debug <pid>" makes the running program write its dump
              (skipped, exit 77, while this tv4gl has no dump to write)
  other_user  a "$" command sent by another user's process never reaches it
              (needs root to run the sender as "nobody"; skipped otherwise)
  stuck       a program blocked in INPUT past its maximum run time is ended
              with 258 and "Program exceeded its maximum runtime"

Usage: run_timer_process.py TV4GL MODE
The store is read straight from its shared object (layout in
common/gkv_store.h); the test only reads it.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
ENTRY_SIZE = 2200
HEADER_SIZE = 44
CAPACITY = 1024


def store_path(uid):
    return "/dev/shm/tv.%d.tv4gl_global_key_value_storage" % uid


def read_store(uid=None):
    """The store's keys and values as a dict ({} when there is none)."""
    path = store_path(os.geteuid() if uid is None else uid)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return {}
    magic, capacity, highest = struct.unpack_from("<Iii", data, 0)
    if magic != 0x564B5347 or capacity != CAPACITY:
        return {}
    entries = {}
    for i in range(0, min(highest + 1, CAPACITY)):
        off = HEADER_SIZE + ENTRY_SIZE * i
        key = data[off:off + 128].split(b"\0")[0]
        if key:
            value = data[off + 152:off + 152 + 2048].split(b"\0")[0]
            entries[key.decode(errors="replace")] = value.decode(errors="replace")
    return entries


def wait_for(what, predicate, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = predicate()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


# A program that loops until its maximum run time ends it (status 258, which
# the shell sees as 2), an orderly end that removes its keys.
LOOP_PROGRAM = """SET PROGRAM TIMEOUT 6%
TOTAL% = 42%
NAME$ = "loop marker"
DO
  TOTAL% = 42%
LOOP
"""


class Running:
    """tv4gl -headless on a program in a scratch folder, stopped at the end."""

    def __init__(self, tv4gl, source, work):
        self.path = os.path.join(work, "spin.tvsrc")
        with open(self.path, "w") as f:
            f.write(source)
        env = dict(os.environ, HOME=work, XDG_STATE_HOME=os.path.join(work, "state"))
        self.proc = subprocess.Popen([tv4gl, "-headless", self.path], cwd=work, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.pid = self.proc.pid
        self.key = "%08d" % self.pid

    def stop(self):
        """Waits for the program's own end; kills it only when that never comes."""
        try:
            out, err = self.proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        return out.decode(errors="replace"), err.decode(errors="replace")


def check_publish(tv4gl, work):
    run = Running(tv4gl, LOOP_PROGRAM, work)
    try:
        label = wait_for("label_ key", lambda: read_store().get("label_" + run.key))
        # The place is a line of the loop: the DO, its body or the LOOP.
        assert re.fullmatch(r"MAIN\.[456]", label), label
        store = read_store()
        assert store.get("stack_" + run.key) == "", store.get("stack_" + run.key)
        # The place keeps being published while the program runs.
        seen = {label}
        wait_for("another place", lambda: seen.add(read_store().get("label_" + run.key, "")) or len(seen) > 1,
                 seconds=10)
    finally:
        _, err = run.stop()
    assert run.proc.returncode == 258 % 256, (run.proc.returncode, err)
    assert "Program exceeded its maximum runtime" in err, err
    # An orderly end removes the process's keys.
    store = read_store()
    for name in ("label_", "stack_", "cmd_"):
        assert name + run.key not in store, name


def check_debug(tv4gl, work):
    run = Running(tv4gl, LOOP_PROGRAM, work)
    try:
        wait_for("label_ key", lambda: read_store().get("label_" + run.key))
        sent = subprocess.run([tv4gl, "debug", str(run.pid)], cwd=work, capture_output=True, timeout=30)
        assert sent.returncode == 0, sent
        answer = wait_for("the command's answer",
                          lambda: read_store().get("cmd_" + run.key) in ("success", "failure")
                          and read_store().get("cmd_" + run.key))
        if answer == "failure":
            print("the debug dump is not built into this tv4gl: $show all answered failure")
            return SKIP
        dumps = []
        for root, _, files in os.walk(work):
            dumps += [os.path.join(root, f) for f in files if "show_all" in f]
        assert len(dumps) == 1, dumps
        with open(dumps[0], errors="replace") as f:
            text = f.read()
        assert "TOTAL%" in text and "42" in text, text
        assert "loop marker" in text, text
        # The program ran on after the dump.
        assert run.proc.poll() is None
    finally:
        run.stop()
    return 0


def check_other_user(tv4gl, work):
    if os.geteuid() != 0:
        print("needs root to send as another user")
        return SKIP
    nobody = 65534
    os.chmod(work, 0o755)
    # The other user must reach tv4gl and the test's folder: a checkout inside
    # a private folder (mktemp -d makes it 0700) keeps them out.
    for path in (os.path.dirname(os.path.abspath(tv4gl)), work):
        parent = path
        while parent != os.path.dirname(parent):
            if not os.stat(parent).st_mode & 0o001:
                print("another user cannot reach %s (folder %s is closed to others)" % (path, parent))
                return SKIP
            parent = os.path.dirname(parent)
    run = Running(tv4gl, LOOP_PROGRAM, work)
    try:
        wait_for("label_ key", lambda: read_store().get("label_" + run.key))

        def as_nobody():
            os.setgid(nobody)
            os.setuid(nobody)

        home = os.path.join(work, "nobody")
        os.mkdir(home)
        os.chown(home, nobody, nobody)
        env = {"PATH": "/usr/bin:/bin", "HOME": home}
        sent = subprocess.run([tv4gl, "debug", str(run.pid)], cwd=home, capture_output=True, timeout=30,
                              preexec_fn=as_nobody, env=env)
        assert sent.returncode == 0, sent
        # A sender that skips the process check and writes the command key
        # itself writes into its own user's store.
        writer = os.path.join(home, "send.tvsrc")
        with open(writer, "w") as f:
            f.write('SET SYSTEM, GLOBAL "cmd_%s": VALUE "$show all"\n' % run.key)
        os.chmod(writer, 0o644)
        sent = subprocess.run([tv4gl, "-headless", writer], cwd=home, capture_output=True, timeout=30,
                              preexec_fn=as_nobody, env=env)
        assert sent.returncode == 0, sent
        assert read_store(nobody).get("cmd_" + run.key) == "$show all", read_store(nobody)
        time.sleep(0.5)  # a few timer ticks of the receiver
        # The receiver never read the other user's store (the command stays
        # unanswered there) and its own holds no command.
        assert read_store(nobody).get("cmd_" + run.key) == "$show all", read_store(nobody)
        assert "cmd_" + run.key not in read_store(), read_store().get("cmd_" + run.key)
        assert run.proc.poll() is None
        for root, _, files in os.walk(work):
            assert not [f for f in files if "show_all" in f], files
    finally:
        run.stop()
        # The other user's store stays, as every user's store does: another
        # copy of this test running at the same time reads it, and the left
        # command key is swept by that user's next tv4gl (its process ended).
    return 0


def check_stuck(tv4gl, work):
    path = os.path.join(work, "stuck.tvsrc")
    with open(path, "w") as f:
        f.write('SET PROGRAM TIMEOUT 1%\nPRINT "waiting"\nINPUT "Name": N$\nPRINT "not reached"\n')
    # Standard input stays open and silent: INPUT never returns by itself.
    proc = subprocess.Popen([tv4gl, "-headless", path], cwd=work, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.stdin.close()
    out, err = proc.stdout.read(), proc.stderr.read()
    assert proc.returncode == 258 % 256, (proc.returncode, out, err)
    assert b"Program exceeded its maximum runtime" in err, err
    assert b"not reached" not in out, out
    return 0


def main():
    tv4gl, mode = sys.argv[1], sys.argv[2]
    checks = {"publish": check_publish, "debug": check_debug, "other_user": check_other_user,
              "stuck": check_stuck}
    with tempfile.TemporaryDirectory() as work:
        result = checks[mode](tv4gl, work)
    sys.exit(result or 0)


if __name__ == "__main__":
    main()
