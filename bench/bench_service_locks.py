#!/usr/bin/env python3
"""Lock round trips through the record-file service (bench/bench_service_locks.py
SERVICE PROBE [PAIRS [ROUNDS]]). Two nodes on loopback, A the master: per
requester, PAIRS times command 4 then 6 on its own record, (1) by a program of
the master node (the file's lock table, no service), (2) by a program of node
B, forwarded by B's service to A's; beside the peer, a loopback TCP echo of
the same 160-byte message (one hop each way, 2 x PAIRS round trips, the same
number of requesting threads, each with its own connection and echoing
thread). 1 and 8 requesters.

All of it in one run: every round measures each count and each kind in turn
(the order rotating from round to round), so a change in the machine's load
falls on ours and the echo alike. Figures are medians of ROUNDS (default 5)
rounds, microseconds per pair (one pair is two round trips; the echo's is two
round trips) and the median of the rounds' own forwarded / echo ratios. Load
average and the processors' steal time over the run are printed with them."""
import os, shutil, socket, statistics, subprocess, sys, tempfile, threading, time

SERVICE, PROBE = sys.argv[1], sys.argv[2]
PAIRS = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
ROUNDS = int(sys.argv[4]) if len(sys.argv) > 4 else 5
KINDS = ("master", "forwarded", "echo")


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
    """Every probe at once; the mean of their microseconds per pair."""
    out = [None] * len(probes)

    def one(i):
        words = ask(probes[i], what(i)).split()
        out[i] = float(words[1])
        if len(words) > 2 and words[2] != "0":
            raise SystemExit(f"{words[2]} pairs failed")

    ts = [threading.Thread(target=one, args=(i,)) for i in range(len(probes))]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    if any(x is None or x < 0 for x in out):
        raise SystemExit(f"a requester failed: {out}")
    return statistics.mean(out)


def cpu_times():
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    return sum(v[:8]), v[7]  # user nice system idle iowait irq softirq steal


def cpu_model():
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        model = next((l.split(":", 1)[1].strip() for l in out.splitlines() if l.startswith("Model name")), "?")
        cpus = next((l.split(":", 1)[1].strip() for l in out.splitlines() if l.startswith("CPU(s)")), "?")
        return f"{model}, {cpus} processors"
    except OSError:
        return "?"


def measure(kind, count, pa, pb):
    if kind == "master":
        return run(pa, lambda i: f"bench {PAIRS} 9 {i + 1} 1")
    if kind == "forwarded":
        return run(pb, lambda i: f"bench {PAIRS} 9 {100 + i + 1} 1")
    return 2 * run(pa, lambda i: f"echo {2 * PAIRS}")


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
    cfgs, procs, probes = {}, [], []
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
        # Both counts' programs stay open for the whole run (an idle one waits
        # on its standard input), so the rounds can take turns.
        sets = {}
        for count in (1, 8):
            pa = [probe(path, cfgs["A"]) for _ in range(count)]
            pb = [probe(path, cfgs["B"]) for _ in range(count)]
            probes += pa + pb
            for p in pa + pb:
                if not ask(p, "open").startswith("open 1 "):
                    raise SystemExit("an open failed")
            sets[count] = (pa, pb)
        for count, (pa, pb) in sets.items():  # warm-up, not counted
            run(pb, lambda i: f"bench 100 9 {100 + i + 1} 1")
        load0 = os.getloadavg()
        total0, steal0 = cpu_times()
        results = {(k, c): [] for k in KINDS for c in sets}
        for r in range(ROUNDS):
            for count, (pa, pb) in sets.items():
                for j in range(len(KINDS)):
                    kind = KINDS[(j + r) % len(KINDS)]
                    results[(kind, count)].append(measure(kind, count, pa, pb))
        total1, steal1 = cpu_times()
        load1 = os.getloadavg()
        for p in probes:
            ask(p, "close")
            p.stdin.close()
            p.wait()
        med = {k: statistics.median(v) for k, v in results.items()}
        print(f"machine: {cpu_model()}; load average {load0[0]:.1f} at the start, {load1[0]:.1f} at the end; "
              f"steal {100.0 * (steal1 - steal0) / max(1, total1 - total0):.1f}% of processor time")
        print(f"lock pair (command 4 then 6), microseconds per pair, {PAIRS} pairs per requester, "
              f"median of {ROUNDS} interleaved rounds")
        for count in sets:
            for kind in KINDS:
                v = results[(kind, count)]
                print(f"  {kind:9s} requesters {count}: {med[(kind, count)]:9.2f}   "
                      f"(rounds {min(v):.2f} - {max(v):.2f})")
        for count in sets:
            ratios = [f / e for f, e in zip(results[("forwarded", count)], results[("echo", count)])]
            print(f"  requesters {count}: master / echo = {med[('master', count)] / med[('echo', count)]:.4f}; "
                  f"forwarded / echo = {med[('forwarded', count)] / med[('echo', count)]:.2f} "
                  f"(median of the rounds' ratios {statistics.median(ratios):.2f}, "
                  f"{min(ratios):.2f} - {max(ratios):.2f})")
        through = [8 * a / b for a, b in zip(results[("forwarded", 1)], results[("forwarded", 8)])]
        print(f"  forwarded throughput, 8 vs 1: {8 * med[('forwarded', 1)] / med[('forwarded', 8)]:.2f}x "
              f"(rounds {min(through):.2f} - {max(through):.2f})")
    finally:
        for p in probes:
            if p.poll() is None:
                p.kill()
                p.wait()
        for p in procs:
            p.terminate()
            p.wait()
        for f in os.listdir("/dev/shm"):
            if "bench.kdxx" in f and str(os.getpid()) in f:
                os.unlink(os.path.join("/dev/shm", f))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
