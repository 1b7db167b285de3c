#!/usr/bin/env python3
"""Record-file service nodes on simulated machines (machines.py: each node has
network, IPC and mount namespaces of its own, so its /dev/shm and System V
objects are its own, and its address is on a bridge; all share one folder).

Kill trials: two or three nodes write one file (a program per node adds
records without pause, each acknowledged add noted); at a random moment one
of these is killed with SIGKILL: a writer of a random node, the master's
service, or the master's whole machine (every process of it at once). The
survivors write on; then a new program on every surviving node opens the file
(after a take-over: at the new master) and adds. Afterwards kdxchk accepts the
file, every key counts the same records, and every acknowledged add is read
back whole. When the master's service alone is killed, the master's writer
lives on: its open is lost, so its next add is refused (118) and none is
acknowledged after the service's end; once a node took over, a record
locked there is refused to that lost open and stays locked to every other
node's programs, and to a new program of the old master's node, whose
service is started again and which opens through the new master.

Lock rounds: a record lock held and waited for on the nodes of two machines
(both on the non-master node, across the two, both on the master) while
writers of both nodes add without pause, nobody killed: each round must end
within its bound, and the waiter gets the record as the holder rewrote it.

Arguments: kdxx_service kdxx_probe kdxchk [TRIALS ROUNDS [KINDS]] (KINDS: writer,
service,machine). Seeded
(TV_TEST_SEED replays). Skips (exit 0, a message) where namespaces cannot be
made. Prints 'N passed, N failed'.
"""
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machines  # noqa: E402
import service_common  # noqa: E402
from service_common import any_failed, check, start_service, summary  # noqa: E402

SERVICE, PROBE, CHECKER = (os.path.abspath(a) for a in sys.argv[1:4])
TRIALS = int(sys.argv[4]) if len(sys.argv) > 4 else 6
ROUNDS = int(sys.argv[5]) if len(sys.argv) > 5 else 200
# Which kills the trials make, in turn (each with two nodes, then three).
KINDS = sys.argv[6].split(",") if len(sys.argv) > 6 else ["writer", "service", "machine"]
AFTER_KILL = 60      # adds of each surviving writer after the kill
BOUND = 30           # seconds any one answer may take


class Probe:
    """A kdxx_probe program on a machine (None: outside every machine, as no
    node)."""

    def __init__(self, machine, path, config):
        env = dict(os.environ)
        env.pop("KDXX_CONFIG", None)
        # A probe killed or quit with its file open leaks its context.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        if config:
            env["KDXX_CONFIG"] = config
        args = [PROBE, path]
        kw = dict(stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env, bufsize=1)
        self.p = machine.popen(args, **kw) if machine else subprocess.Popen(args, **kw)
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            self.answers.put(line.strip())
        self.answers.put(None)

    def send(self, line):
        try:
            self.p.stdin.write(line + "\n")
            self.p.stdin.flush()
            return True
        except (BrokenPipeError, ValueError):
            return False

    def answer(self, timeout=BOUND):
        """The next answer; None when the program died or took too long."""
        try:
            return self.answers.get(timeout=timeout)
        except queue.Empty:
            return None

    def ask(self, line, timeout=BOUND):
        return self.answer(timeout) if self.send(line) else None

    def quit(self):
        self.send("quit")
        try:
            self.p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.p.kill()


class Service:
    """A node's kdxx_service on its machine, its output collected."""

    def __init__(self, machine, config):
        self.p, self.log = start_service(SERVICE, config, machine.name, machine.popen)

    def listens(self, timeout=20):
        return self.log.wait_for("listening", timeout) is not None

    def has(self, text):
        return self.log.count(re.escape(text)) > 0


class Cluster:
    """Machines, a node settings file and a service on each, one shared folder
    with the file (three keys)."""

    def __init__(self, names, work):
        self.work = work
        self.data = os.path.join(work, "data")
        os.makedirs(self.data, exist_ok=True)
        self.path = os.path.join(self.data, "shared.kdx")
        self.net = machines.Network(names)
        key = machines.key_file(work)
        ms = self.net.machines
        self.configs = {n: machines.node_config(work, m, [o for o in ms.values() if o is not m], self.data, key)
                        for n, m in ms.items()}
        self.services = {}
        self.probes = []
        self.closed = False
        try:
            maker = Probe(None, self.path, None)
            ok = maker.ask("create 3") == "create 1"
            maker.quit()
            if not ok:
                raise RuntimeError("create failed")
            for n in names:
                self.services[n] = Service(ms[n], self.configs[n])
                if not self.services[n].listens():
                    raise RuntimeError(f"service {n} does not listen: {self.services[n].log.lines}")
        except Exception:
            self.close()
            raise

    def probe(self, n):
        p = Probe(self.net.machines[n], self.path, self.configs[n])
        self.probes.append(p)
        return p

    def log(self, tail=30):
        for n, s in self.services.items():
            with s.log.lock:
                lines = [x for x in s.log.lines if "applied a cache-block" not in x][-tail:]
            print(f"--- log of {n}\n" + "\n".join(lines), flush=True)

    def close(self):
        if self.closed:
            return
        self.closed = True
        for p in self.probes:
            if p.p.poll() is None:
                p.p.kill()
        for s in self.services.values():
            if s.p.poll() is None:
                s.p.send_signal(signal.SIGTERM)
        for s in self.services.values():
            try:
                s.p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                s.p.kill()
        self.net.close()


class Writer:
    """A program of a node that adds records (texts of 8 characters: node,
    trial, number) one after another, each acknowledged add noted, until
    told to stop or killed."""

    def __init__(self, cluster, n, trial):
        self.n, self.trial = n, trial
        self.probe = cluster.probe(n)
        self.opened = self.probe.ask("open")
        self.acked = []
        self.failure = None
        self.stop = threading.Event()
        self.progress = threading.Condition()
        self.t = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        i = 0
        while not self.stop.is_set():
            text = f"{self.n}{self.trial:02d}{i:05d}"
            got = self.probe.ask(f"put {text}")
            if got is None:
                break   # killed (or hung: judged by the caller)
            parts = got.split()
            if len(parts) != 5 or parts[1] != "1":
                self.failure = got
                break
            with self.progress:
                self.acked.append((" ".join(parts[2:5]), text))
                self.progress.notify_all()
            i += 1
        with self.progress:
            self.progress.notify_all()

    def wait_acks(self, n, timeout):
        end = time.time() + timeout
        with self.progress:
            while len(self.acked) < n and self.t.is_alive() and time.time() < end:
                self.progress.wait(0.5)
            return len(self.acked) >= n


def kill_trial(work, trial, nodes, kind, rnd):
    """One kill trial; kind: 'writer' (of a random node), 'service' or
    'machine' (of the master)."""
    names = ["A", "B", "C"][:nodes]
    c = Cluster(names, work)
    what = f"trial {trial} ({nodes} nodes, {kind})"
    try:
        writers = {}
        for n in names:   # A opens first: the master
            writers[n] = Writer(c, n, trial)
            if not check(f"{what}: the writer of {n} opens", writers[n].opened is not None and
                         writers[n].opened.startswith("open 1"), str(writers[n].opened)):
                return
        for w in writers.values():
            w.t.start()
        victim = rnd.choice(names) if kind == "writer" else "A"
        before = rnd.randint(5, 120)
        print(f"{what}: killing the {kind} of {victim} after {before} adds", flush=True)
        writers[victim].wait_acks(before, BOUND)
        at_kill = 0
        if kind == "writer":
            writers[victim].probe.p.kill()
        elif kind == "service":
            c.services["A"].p.kill()
            c.services["A"].p.wait()   # gone: whatever A's programs begin now finds it gone
            with writers["A"].progress:
                at_kill = len(writers["A"].acked)
        else:
            c.net.machines["A"].kill_all()
        # The writer of a killed master's service lives on, its open lost: it
        # stops at its first refused add.
        writers[victim].t.join(BOUND)
        lost = [victim] if kind != "machine" else ["A"]
        survivors = [n for n in names if n not in lost]
        if kind == "service":
            a = writers["A"]
            check(f"{what}: the master's writer is refused once its service is gone",
                  not a.t.is_alive() and a.failure is not None and a.failure.startswith("put 118 "),
                  f"{len(a.acked) - at_kill} adds after the kill, {a.failure}")
            check(f"{what}: the master's writer has no add acknowledged after its service's end",
                  len(a.acked) <= at_kill + 1, f"{len(a.acked) - at_kill} after it")
        for n in survivors:
            w = writers[n]
            check(f"{what}: the writer of {n} adds after the kill",
                  w.wait_acks(len(w.acked) + AFTER_KILL, 3 * BOUND), f"{len(w.acked)} acknowledged, {w.failure}")
        for w in writers.values():
            w.stop.set()
        for n in survivors:
            writers[n].t.join(BOUND)
            check(f"{what}: the writer of {n} finishes", not writers[n].t.is_alive() and writers[n].failure is None,
                  str(writers[n].failure))
        if kind != "writer":
            new = [n for n in names if n != "A"]
            check(f"{what}: a node takes over",
                  machines.wait_until(lambda: any(c.services[n].has("took over") for n in new), 20))
        if kind == "service":
            service_lost_locks(c, what, names, writers)
        # A new program of every surviving node opens (the master lost:
        # at the new master) and adds; the old writers still have it open.
        live_nodes = [n for n in names if not (n == "A" and kind == "machine")]
        for n in live_nodes:
            p = c.probe(n)
            got = p.ask("open")
            if check(f"{what}: a new program of {n} opens", got is not None and got.startswith("open 1"), str(got)):
                if kind == "service" and n == "A":
                    check(f"{what}: a new program of A opens through the new master", not got.endswith("role M"),
                          got)
                got = p.ask(f"put N{n}{trial:02d}new")
                check(f"{what}: the new program of {n} adds", got is not None and got.split()[1] == "1", str(got))
                if got is not None and got.split()[1] == "1":
                    writers[n].acked.append((" ".join(got.split()[2:5]), f"N{n}{trial:02d}new"))
                check(f"{what}: the new program of {n} closes", p.ask("close") == "close 1")
            p.quit()
        for n in survivors:
            got = writers[n].probe.ask("close")
            check(f"{what}: the writer of {n} closes", got == "close 1", str(got))
            writers[n].probe.quit()
        if kind == "service":
            got = writers["A"].probe.ask("close")
            check(f"{what}: the lost open of the master's writer closes as lost", got == "close 118", str(got))
            writers["A"].probe.quit()
        acked = [a for w in writers.values() for a in w.acked]
        c.close()
        verify(c.path, what, acked, len(lost))
    finally:
        if any_failed():
            c.log()
        c.close()


def service_lost_locks(c, what, names, writers):
    """After the master's service alone was killed and a node took over: a
    record locked by a program of the new master is refused to the old
    master's writer (its open lost: no lock of its node's own table may be
    granted beside the new master's), stays locked to a program of every
    other node, and to a new program of the old master's node once its
    service runs again (which opens through the new master)."""
    rec = writers["B"].acked[0][0]
    holder = c.probe("B")
    try:
        got = holder.ask("open")
        if not check(f"{what}: a holder opens at the new master", got is not None and got.startswith("open 1"),
                     str(got)):
            return
        got = holder.ask(f"read {rec}")
        if not check(f"{what}: the holder reads (locks) a record", got is not None and got.startswith("read 1 "),
                     str(got)):
            return
        got = writers["A"].probe.ask(f"try {rec}")
        check(f"{what}: the lost open of the old master is refused the held record", got == "try 118", str(got))
        for n in names[1:]:
            p = c.probe(n)
            got = p.ask("open")
            if check(f"{what}: a program of {n} opens", got is not None and got.startswith("open 1"), str(got)):
                got = p.ask(f"try {rec}")
                check(f"{what}: the record stays locked to a program of {n}", got == "try 124", str(got))
                p.ask("close")
            p.quit()
        c.services["A"] = Service(c.net.machines["A"], c.configs["A"])
        if not check(f"{what}: the master's service runs again", c.services["A"].listens()):
            return
        p = c.probe("A")
        got = p.ask("open")
        if check(f"{what}: a new program of A opens", got is not None and got.startswith("open 1") and
                 not got.endswith("role M"), str(got)):
            got = p.ask(f"try {rec}")
            check(f"{what}: the record stays locked to a new program of A", got == "try 124", str(got))
            p.ask("close")
        p.quit()
        got = holder.ask("release")
        check(f"{what}: the holder releases", got == "release 1", str(got))
        holder.ask("close")
    finally:
        holder.quit()


def verify(path, what, acked, unacked_max):
    r = subprocess.run([CHECKER, path], capture_output=True, text=True, timeout=120)
    check(f"{what}: kdxchk accepts the file", r.returncode == 0, (r.stdout + r.stderr)[-600:])
    reader = Probe(None, path, None)
    try:
        got = reader.ask("open 2")
        if not check(f"{what}: the file opens", got is not None and got.startswith("open 1"), str(got)):
            return
        counts = (reader.ask("count", 120) or "count ?").split()[1:]
        check(f"{what}: every key counts the same records", len(counts) == 3 and len(set(counts)) == 1, str(counts))
        n = int(counts[0]) if counts and counts[0].isdigit() else -1
        check(f"{what}: the file holds every acknowledged add", len(acked) <= n <= len(acked) + unacked_max,
              f"{n} records, {len(acked)} acknowledged")
        wrong = [(rec, t, g) for rec, t in acked if (g := reader.ask(f"read {rec}")) != f"read 1 {t}"]
        check(f"{what}: every acknowledged add reads back", not wrong, f"{len(wrong)} wrong: {wrong[:3]}")
    finally:
        reader.quit()


def lock_rounds(work, rounds, rnd):
    """Holders and waiters of one record lock on the nodes of two machines
    beside writers of both nodes, nobody killed."""
    c = Cluster(["A", "B"], work)
    try:
        writers = {n: Writer(c, n, 99) for n in ("A", "B")}
        for n, w in writers.items():
            check(f"locks: the writer of {n} opens", w.opened is not None and w.opened.startswith("open 1"))
        got = writers["A"].probe.ask("put LOCKREC0")
        rec = " ".join(got.split()[2:5])
        for w in writers.values():
            w.t.start()
        value = "LOCKREC0"
        progs = {}

        def open_programs():
            """Holder and waiter programs opened (again) while the writers
            run: the master starts an engine context for each open of the
            other node meanwhile."""
            for ps in progs.values():
                for p in ps:
                    p.ask("close")
                    p.quit()
            for n in ("A", "B"):
                progs[n] = [c.probe(n), c.probe(n)]
                for p in progs[n]:
                    got = p.ask("open")
                    if not check(f"locks: a program of {n} opens", got is not None and got.startswith("open 1"),
                                 str(got)):
                        return False
            return True

        # Holder's node, waiter's node: both on the non-master, across, both on the master.
        pairs = [("B", "B"), ("B", "A"), ("A", "B"), ("A", "A")]
        done = 0
        for r in range(rounds):
            if r % 20 == 0 and not open_programs():
                break
            hn, wn = pairs[r % len(pairs)]
            holder, waiter = progs[hn][0], progs[wn][1]
            got = holder.ask(f"read {rec}")
            if not check(f"locks round {r} ({hn} holds, {wn} waits): the holder reads", got == f"read 1 {value}",
                         str(got)):
                break
            waiter.send(f"lock {rec}")
            if rnd.random() < 0.5:
                time.sleep(rnd.choice((0.001, 0.005, 0.02)))
            new = f"L{r:07d}"
            got = holder.ask(f"update {rec} {new}")
            if not check(f"locks round {r}: the holder rewrites", got == "update 1", str(got)):
                break
            got = holder.ask("release")
            if not check(f"locks round {r}: the holder's release returns", got == "release 1", str(got)):
                break
            value = new
            got = waiter.answer()
            if not check(f"locks round {r}: the waiter gets the lock",
                         got is not None and got.startswith("lock ") and int(got.split()[1]) & 1, str(got)):
                break
            got = waiter.ask(f"read {rec}")
            if not check(f"locks round {r}: the waiter reads the rewritten record", got == f"read 1 {value}",
                         str(got)):
                break
            got = waiter.ask("unlockall")
            if not check(f"locks round {r}: the waiter unlocks", got is not None and got.startswith("unlockall"),
                         str(got)):
                break
            waiter.ask("release")
            done += 1
        check("locks: every round ends", done == rounds, f"{done} of {rounds}")
        for w in writers.values():
            w.stop.set()
        for n, w in writers.items():
            w.t.join(BOUND)
            check(f"locks: the writer of {n} goes on beside the locks", w.failure is None and not w.t.is_alive(),
                  str(w.failure))
        print(f"lock rounds: {done}, adds beside them: {sum(len(w.acked) for w in writers.values())}", flush=True)
        for p in [w.probe for w in writers.values()] + [p for ps in progs.values() for p in ps]:
            p.ask("close")
            p.quit()
        acked = [a for w in writers.values() for a in w.acked]
        c.close()
        verify(c.path, "locks", acked + [(rec, value)], 0)
    finally:
        if any_failed():
            c.log()
        c.close()


def main():
    why = machines.unavailable()
    if why:
        print(f"skipped: simulated machines cannot be made here ({why})")
        print("0 passed, 0 failed")
        return 0
    seed = int(os.environ.get("TV_TEST_SEED", random.randrange(1 << 30)))
    print(f"seed {seed}", flush=True)
    rnd = random.Random(seed)
    work = tempfile.mkdtemp(prefix="kdxx_machines_")
    try:
        kinds = KINDS
        for t in range(TRIALS):
            nodes = 2 + t % 2
            kind = kinds[(t // 2) % len(kinds)]
            trial_dir = os.path.join(work, f"t{t}")
            os.mkdir(trial_dir)
            start = time.time()
            before = service_common.failed
            kill_trial(trial_dir, t, nodes, kind, rnd)
            print(f"trial {t}: {nodes} nodes, {kind} killed, {time.time() - start:.1f} s, "
                  f"{'ok' if service_common.failed == before else 'FAILED'}", flush=True)
        if ROUNDS:
            d = os.path.join(work, "locks")
            os.mkdir(d)
            start = time.time()
            lock_rounds(d, ROUNDS, rnd)
            print(f"lock rounds: {time.time() - start:.1f} s", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
