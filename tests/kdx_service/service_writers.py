#!/usr/bin/env python3
"""Writers on three nodes, one file: nodes A (the master), B and C on loopback,
each with its kdxx_service and memory of its own, so each node has its own
cache, lock table and operation lock as separate machines would. A program of
each node adds records of its own and raises a counter in one shared record
(read, which locks it at the master, then rewritten); every record just
added is read back at once by another node. Afterwards every node reads every
record and the counter, which must count every raise (a stale cache or two
writers at once would lose one). Then a second program of A writes without
pause, and so does a second program of B; both are killed with SIGKILL at
random moments while the three go on; B's service must close its program's
open at the master; the survivors' records and the counter must still be
right. Last a program of A is killed inside an add, its buckets only in A's
cache, and A's service must not write them. Once the shared programs have
closed, exclusive writers (mode 0) of A, killed at a seeded write, and then
of C write beside a reader of B, which must read each of their adds at once
and every acknowledged one at the end. kdxchk must find the file sound. The
interleaving is random (seed printed, TV_TEST_SEED replays it). Prints 'N
passed, N failed'."""
import os
import queue
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

# Arguments: kdxx_service, kdxx_probe, kdxchk.
CHECKER = sys.argv[3]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_nodes as sn  # noqa: E402

PER_WRITER = 30
RAISE_EVERY = 3
NODES = ("A", "B", "C")


def ask_alive(probe, line, limit=60):
    """The probe's answer, or None once it died without one."""
    try:
        probe.p.stdin.write(line + "\n")
        probe.p.stdin.flush()
    except BrokenPipeError:
        return None
    end = time.time() + limit
    while time.time() < end:
        try:
            return probe.answers.get(timeout=0.5)
        except queue.Empty:
            if probe.p.poll() is not None:
                try:
                    return probe.answers.get_nowait()
                except queue.Empty:
                    return None
    return None


def exclusive_writers(path, configs, probes, rnd):
    """Exclusive writers (mode 0) of named nodes beside a reader (mode 2) of
    another node, the services running: B's reader reads each add at once;
    the writer of A dies at a seeded write inside its adds; the next
    exclusive writer, of C, puts back an add left in flight; B then reads
    every acknowledged add. The shared programs are closed: mode 0 shuts
    other writers out."""
    reader = sn.Probe(path, configs["B"])
    probes.append(reader)
    got = reader.ask("open 2")
    sn.check("a reader of B opens read-only", got.startswith("open 1"), got)
    acked, late = [], []
    for n, kill_at in (("A", rnd.randint(5, 120)), ("C", 0)):
        w = sn.Probe(path, configs[n])
        probes.append(w)
        got = w.ask("open 0")
        sn.check(f"an exclusive writer of {n} opens", got.startswith("open 1"), got)
        if kill_at:
            w.ask(f"killwrite {kill_at}")
        for i in range(25):
            text = f"X{n}{i:03d}"
            got = ask_alive(w, f"put {text}")
            if got is None:
                break
            parts = got.split()
            if len(parts) != 5 or parts[1] != "1":
                sn.check(f"the exclusive writer of {n} adds", False, got)
                break
            rec = " ".join(parts[2:5])
            acked.append((rec, text))
            seen = reader.ask(f"read {rec}", timeout=60)
            if seen == "read 40 -" and kill_at:
                late.append((rec, text))   # the writer died in flight meanwhile
            else:
                sn.check(f"B reads {n}'s exclusive add at once", seen == f"read 1 {text}", f"{seen}, wanted {text}")
        if kill_at:
            w.p.wait(timeout=60)
            sn.check(f"the exclusive writer of {n} was killed inside its adds", w.p.returncode == -signal.SIGKILL,
                     str(w.p.returncode))
        else:
            sn.check(f"the exclusive writer of {n} closes", w.ask("close") == "close 1")
            w.quit()
    print(f"exclusive writers: {len(acked)} adds acknowledged, {len(late)} read while one was in flight", flush=True)
    wrong = [(r, t, g) for r, t in acked if (g := reader.ask(f"read {r}", timeout=60)) != f"read 1 {t}"]
    sn.check("B reads every acknowledged exclusive add", not wrong, str(wrong[:3]))
    sn.check("B's reader closes", reader.ask("close") == "close 1")
    reader.quit()


def main():
    seed = int(os.environ.get("TV_TEST_SEED", random.randrange(1 << 30)))
    print(f"seed {seed}", flush=True)
    rnd = random.Random(seed)
    work, data, path = sn.work_folders("kdxx_writers_", "writers.kdx")
    port = sn.free_port()
    tag = f"{os.getpid()}"
    addrs = {"A": "127.0.0.2", "B": "127.0.0.3", "C": "127.0.0.4"}
    configs = sn.node_configs(work, addrs, "WNODE", "test.kdxxw", data, port)
    procs, logs, probes = {}, {}, []
    try:
        sn.start_services(NODES, configs, procs, logs)
        maker = sn.Probe(path, None)
        sn.check("create", maker.ask("create") == "create 1")
        maker.quit()
        progs = {}
        for n, role in (("A", "M"), ("B", "P"), ("C", "N")):
            progs[n] = sn.Probe(path, configs[n])
            probes.append(progs[n])
            got = progs[n].ask("open")
            sn.check(f"program of {n} opens", got == f"open 1 role {role}", got)
        got = progs["A"].ask("put 000000").split()
        sn.check("the shared counter is added", len(got) == 5 and got[1] == "1", str(got))
        counter = " ".join(got[2:5])
        committed, lock, bad = [], threading.Lock(), []
        raises = [0]
        # One program answers one command at a time: each has its own lock.
        plock = {n: threading.Lock() for n in NODES}

        def ask(n, line):
            with plock[n]:
                return progs[n].ask(line, timeout=60)

        def read_release(n, rec):
            with plock[n]:
                got = progs[n].ask(f"read {rec}", timeout=60)
                progs[n].ask("release", timeout=60)
            return got

        def raise_counter(n):
            with plock[n]:
                got = progs[n].ask(f"read {counter}", timeout=60).split()
                if len(got) != 3 or got[1] != "1":
                    bad.append(f"{n} reads the counter: {got}")
                    return
                up = progs[n].ask(f"update {counter} {int(got[2]) + 1:06d}", timeout=60)
                progs[n].ask("release", timeout=60)
            if up != "update 1":
                bad.append(f"{n} raises the counter: {up}")
            else:
                with lock:
                    raises[0] += 1

        def writer(n, rounds, start, delays):
            other = NODES[(NODES.index(n) + 1) % 3]
            for i in range(rounds):
                text = f"{n}{start + i:03d}"
                got = ask(n, f"put {text}").split()
                if len(got) < 5 or got[1] != "1":
                    bad.append(f"{n} put {i}: {got}")
                    return
                rec = " ".join(got[2:5])
                # Committed: another node must read it whole now.
                seen = read_release(other, rec)
                if seen != f"read 1 {text}":
                    bad.append(f"{other} read {rec}: {seen}, wanted {text}")
                with lock:
                    committed.append((rec, text))
                if i % RAISE_EVERY == 0:
                    raise_counter(n)
                if delays[i]:
                    time.sleep(delays[i])

        def run_round(rounds, start):
            ts = [threading.Thread(target=writer, args=(n, rounds, start,
                                                        [rnd.choice((0, 0, 0.001, 0.005)) for _ in range(rounds)]))
                  for n in NODES]
            for t in ts:
                t.start()
            for t in ts:
                t.join()

        def check_all(when):
            recs = [r for r, _ in committed]
            sn.check(f"{when}: no two records share a place", len(set(recs)) == len(recs))
            for n in NODES:
                wrong = [(r, t, g) for r, t in committed if (g := read_release(n, r)) != f"read 1 {t}"]
                sn.check(f"{when}: {n} reads every record", not wrong, str(wrong[:3]))
                got = read_release(n, counter)
                sn.check(f"{when}: {n} counts every raise", got == f"read 1 {raises[0]:06d}",
                         f"{got}, wanted {raises[0]}")

        run_round(PER_WRITER, 0)
        sn.check("every committed record is read whole at once", not bad, "; ".join(bad[:5]))
        sn.check("every writer finished", len(committed) == 3 * PER_WRITER, str(len(committed)))
        check_all("after the writers")

        # A second program of A and one of B write without pause and are killed
        # at random moments. A's dies holding locks of A's own lock table; B's
        # holds its locks at the master through B's service, which must see
        # its program gone and close its open there.
        victims, killers = {}, []
        for n, role in (("A", "M"), ("B", "P")):
            v = sn.Probe(path, configs[n])
            probes.append(v)
            victims[n] = v
            sn.check(f"the victim of {n} opens", v.ask("open") == f"open 1 role {role}")
            v.p.stdin.write(f"fill 100000 K{n}\n")
            v.p.stdin.flush()
            killers.append(threading.Timer(rnd.uniform(0.05, 0.6), v.kill))
        for k in killers:
            k.start()
        run_round(PER_WRITER // 2, PER_WRITER)
        for k in killers:
            k.join()
        for n, v in victims.items():
            sn.check(f"the victim of {n} was killed, not finished", v.p.returncode == -signal.SIGKILL,
                     str(v.p.returncode))
        sn.check("the writers beside the kills read every record at once", not bad, "; ".join(bad[:5]))
        sn.check("B's service closes its killed program's open",
                 logs["B"].wait_for("closed the open of a program that ended", timeout=20) is not None)
        check_all("after the kill")

        # A program of A killed inside an add, its buckets still only in A's
        # cache (at the operation's first write): A's service, which writes
        # its node's cache for its notices every second, must not write them.
        victim = sn.Probe(path, configs["A"])
        probes.append(victim)
        sn.check("the third victim opens", victim.ask("open") == "open 1 role M")
        victim.ask("killwrite 1")
        victim.p.stdin.write("put DEAD\n")
        victim.p.stdin.flush()
        victim.p.wait(timeout=60)
        sn.check("the third victim was killed inside its add", victim.p.returncode == -signal.SIGKILL,
                 str(victim.p.returncode))
        time.sleep(2.5)   # A's service's notices run meanwhile
        if CHECKER:
            # The disk as a program of no node reads it, before anyone writes again.
            r = subprocess.run([CHECKER, path], capture_output=True, text=True, timeout=120)
            sn.check("the disk holds nothing of the add killed inside", r.returncode == 0,
                     (r.stdout + r.stderr)[-800:])
        run_round(3, PER_WRITER + PER_WRITER // 2)
        sn.check("the writers after the kill inside an add read every record at once", not bad,
                 "; ".join(bad[:5]))
        check_all("after the kill inside an add")

        for n in ("C", "B", "A"):
            sn.check(f"program of {n} closes", progs[n].ask("close") == "close 1")
            progs[n].quit()
        exclusive_writers(path, configs, probes, rnd)
        for n in ("C", "B", "A"):
            procs[n].send_signal(signal.SIGTERM)
            rc = procs[n].wait(timeout=60)
            sn.check(f"service {n} stops cleanly", rc == 0 and logs[n].count("Sanitizer|runtime error") == 0,
                     f"exit {rc}")
        if CHECKER:
            r = subprocess.run([CHECKER, path], capture_output=True, text=True, timeout=120)
            sn.check("kdxchk finds the file sound", r.returncode == 0, (r.stdout + r.stderr)[-800:])
    finally:
        for p in probes:
            if p.p.poll() is None:
                p.kill()
        for p in procs.values():
            if p.poll() is None:
                p.kill()
                p.wait()
        sn.remove_shm([f"test.kdxxw{n}.{tag}" for n in NODES])
        if sn.any_failed():
            for n, l in logs.items():
                print(f"--- log of {n}")
                print("\n".join(x for x in l.lines[-40:] if "applied a cache-block" not in x))
        shutil.rmtree(work, ignore_errors=True)
    return sn.summary()


if __name__ == "__main__":
    sys.exit(main())
