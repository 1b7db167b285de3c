#!/usr/bin/env python3
"""Lock round trips through the record-file service (bench/bench_service_locks.py
SERVICE PROBE [PAIRS]). Two nodes on loopback, A the master: per requester,
PAIRS times command 4 then 6 on its own record, (1) by a program of the master
node (the file's lock table, no service), (2) by a program of node B, forwarded
by B's service to A's; with 1 and 8 requesters at once; beside a loopback TCP
echo of the same 160-byte message. Medians of 5 runs, microseconds per pair
(one pair is two round trips)."""
import os, shutil, socket, statistics, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "kdx_service"))
SERVICE, PROBE = sys.argv[1], sys.argv[2]
PAIRS = int(sys.argv[3]) if len(sys.argv) > 3 else 2000


def probe(path, cfg):
    env = dict(os.environ)
    if cfg:
        env["KDXX_CONFIG"] = cfg
    return subprocess.Popen([PROBE, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env,
                            bufsize=1)


def ask(p, line):
    p.stdin.write(line + "\n")
    p.stdin.flush()
    return p.stdout.readline().strip()


def run(probes, what):
    out = [None] * len(probes)

    def one(i):
        out[i] = float(ask(probes[i], what(i)).split()[1])

    ts = [threading.Thread(target=one, args=(i,)) for i in range(len(probes))]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return statistics.mean(out)


def main():
    work = tempfile.mkdtemp(prefix="kdxx_bench_")
    data = os.path.join(work, "data")
    os.mkdir(data)
    path = os.path.join(data, "bench.kdx")
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    addrs = {"A": "127.0.0.2", "B": "127.0.0.3"}
    cfgs, procs = {}, []
    for n, a in addrs.items():
        c = os.path.join(work, f"{n}.conf")
        with open(c, "w") as f:
            f.write(f"node = BENCH{n}\nlisten = {a}\nport = {port}\n"
                    f"peers = {','.join(x for m, x in addrs.items() if m != n)}\n"
                    f"data = {data}\nmemory = bench.kdxx{n}.{os.getpid()}\n")
        cfgs[n] = c
        procs.append(subprocess.Popen([SERVICE, "--config", c], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
    time.sleep(1.0)
    try:
        m = probe(path, None)
        ask(m, "create")
        m.stdin.close()
        m.wait()
        results = {}
        for count in (1, 8):
            pa = [probe(path, cfgs["A"]) for _ in range(count)]
            pb = [probe(path, cfgs["B"]) for _ in range(count)]
            for p in pa + pb:
                ask(p, "open")
            for label, ps in (("master", pa), ("forwarded", pb)):
                base = 0 if label == "master" else 100
                runs = [run(ps, lambda i: f"bench {PAIRS} 9 {base + i + 1} 1") for _ in range(5)]
                results[(label, count)] = statistics.median(runs)
            runs = [run(pa, lambda i: f"echo {2 * PAIRS}") for _ in range(5)]
            results[("echo x2", count)] = 2 * statistics.median(runs)
            for p in pa + pb:
                ask(p, "close")
                p.stdin.close()
                p.wait()
        print(f"lock pair (command 4 then 6), microseconds per pair, {PAIRS} pairs per requester, median of 5")
        for (label, count), us in sorted(results.items(), key=lambda kv: (kv[0][1], kv[0][0])):
            print(f"  {label:10s} requesters {count}: {us:9.2f}")
        for count in (1, 8):
            print(f"  requesters {count}: forwarded / echo = {results[('forwarded', count)] / results[('echo x2', count)]:.2f}")
        print(f"  forwarded throughput, 8 vs 1: {8 * results[('forwarded', 1)] / results[('forwarded', 8)]:.2f}x")
    finally:
        for p in procs:
            p.terminate()
            p.wait()
        for f in os.listdir("/dev/shm"):
            if f"bench.kdxx" in f and str(os.getpid()) in f:
                os.unlink(os.path.join("/dev/shm", f))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
