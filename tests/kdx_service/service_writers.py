#!/usr/bin/env python3
"""Writers on two nodes, one file: nodes A (the master), B and C on loopback,
each with its kdxx_service. A program of A and a program of B add records at
the same time, each record under its own lock (locks taken at A for both);
after every committed record a program of C reads it back through its own
node and must find it whole. The interleaving is random (seed printed,
TV_TEST_SEED replays it). At the end kdxchk finds the file sound, and every
record is found with its text. Prints 'N passed, N failed'."""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

# Arguments: kdxx_service, kdxx_probe, kdxchk.
CHECKER = sys.argv[3]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_nodes as sn  # noqa: E402

PER_WRITER = 60


def main():
    seed = int(os.environ.get("TV_TEST_SEED", random.randrange(1 << 30)))
    print(f"seed {seed}", flush=True)
    rnd = random.Random(seed)
    work = tempfile.mkdtemp(prefix="kdxx_writers_")
    data = os.path.join(work, "data")
    os.mkdir(data)
    path = os.path.join(data, "writers.kdx")
    port = sn.free_port()
    tag = f"{os.getpid()}"
    addrs = {"A": "127.0.0.2", "B": "127.0.0.3", "C": "127.0.0.4"}
    configs, procs, logs, probes = {}, {}, {}, []
    for n, addr in addrs.items():
        cfg = os.path.join(work, f"node{n}.conf")
        with open(cfg, "w") as f:
            f.write(f"node = WNODE{n}\nlisten = {addr}\nport = {port}\n"
                    f"peers = {','.join(a for m, a in addrs.items() if m != n)}\n"
                    f"data = {data}\nmemory = test.kdxxw{n}.{tag}\n")
        configs[n] = cfg
    try:
        for n in addrs:
            procs[n] = subprocess.Popen([sn.SERVICE, "--config", configs[n]], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
            logs[n] = sn.Log(procs[n], n)
            sn.check(f"service {n} listens", logs[n].wait_for("listening") is not None)
        maker = sn.Probe(path, None)
        sn.check("create", maker.ask("create") == "create 1")
        maker.quit()
        progs = {}
        for n, role in (("A", "M"), ("B", "P"), ("C", "N")):
            progs[n] = sn.Probe(path, configs[n])
            probes.append(progs[n])
            got = progs[n].ask("open")
            sn.check(f"program of {n} opens", got == f"open 1 role {role}", got)
        committed, lock = [], threading.Lock()
        reader_lock = threading.Lock()
        bad = []

        def writer(n, delays):
            p = progs[n]
            for i in range(PER_WRITER):
                text = f"{n}{i:03d}"
                got = p.ask(f"put {text}").split()
                if len(got) < 5 or got[1] != "1":
                    bad.append(f"{n} put {i}: {got}")
                    return
                rec = " ".join(got[2:5])
                # The record is committed: C must read it whole now.
                with reader_lock:
                    seen = progs["C"].ask(f"read {rec}")
                    progs["C"].ask("release")
                if seen != f"read 1 {text}":
                    bad.append(f"C read {rec}: {seen}, wanted {text}")
                with lock:
                    committed.append((rec, text))
                if delays[i]:
                    threading.Event().wait(delays[i])

        ts = [threading.Thread(target=writer, args=(n, [rnd.choice((0, 0, 0.001, 0.005)) for _ in range(PER_WRITER)]))
              for n in ("A", "B")]
        for t in ts:
            t.start()
        for t in ts:
            t.join()
        sn.check("every committed record is read whole at C", not bad, "; ".join(bad[:5]))
        sn.check("both writers finished", len(committed) == 2 * PER_WRITER, str(len(committed)))
        recs = [r for r, _ in committed]
        sn.check("no two records share a place", len(set(recs)) == len(recs))
        # After all writers, A reads what B wrote and B what A wrote.
        wrong = []
        for r, t in committed:
            got = progs["A" if t[0] == "B" else "B"].ask(f"read {r}")
            if got != f"read 1 {t}":
                wrong.append((r, t, got))
        sn.check("each writer reads the other's records", not wrong, str(wrong[:3]))
        for n in ("C", "B", "A"):
            sn.check(f"program of {n} closes", progs[n].ask("close") == "close 1")
            progs[n].quit()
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
        for f in os.listdir("/dev/shm"):
            if f"test.kdxxw" in f and tag in f:
                try:
                    os.unlink(os.path.join("/dev/shm", f))
                except OSError:
                    pass
        if sn.failed:
            for n, l in logs.items():
                print(f"--- log of {n}")
                print("\n".join(l.lines[-40:]))
        shutil.rmtree(work, ignore_errors=True)
    print(f"{sn.passed} passed, {sn.failed} failed")
    return 1 if sn.failed else 0


if __name__ == "__main__":
    sys.exit(main())
