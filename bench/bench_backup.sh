#!/usr/bin/env bash
# kdxbackup and kdxrestore of a record file of MB megabytes (default 1024;
# BENCH_BACKUP_MB=300 for a shorter run) beside cp of it and SQLite's .backup
# and .restore of a database with the same rows; every output is synced at
# its end; kdxbackup also with its progress line on a terminal. Rounds of
# one run each (BENCH_BACKUP_RUNS, default 3), medians of the wall times. Then four writer processes rewrite random records, first
# alone and then while kdxbackup runs: their rates and slowest operation.
# BENCH_BACKUP_PART=writers runs only the writers (BENCH_BACKUP_RUNS rounds of
# alone and beside kdxbackup; medians of each round's slowest and median
# operation), BENCH_BACKUP_PART=progress only kdxbackup without and with its
# progress line, in alternating pairs (BENCH_BACKUP_RUNS pairs), then the
# line's own cost measured alone (bench_progress_line). The writers
# run alone for BENCH_BACKUP_ALONE_S seconds (default 20). BENCH_BACKUP_COLD=1
# drops the record file's pages from the system's cache before each writers'
# run, as for a file larger than the machine's spare memory: the writers'
# misses then read the disk, beside whatever the backup makes it do.
# BENCH_BACKUP_PART=restore times only the loads of a new file: kdxrestore
# (default cache and -maxcache) beside sqlite3 .restore of a backup of the
# same rows made by sqlite3 .backup, then kdx2kdx and kdxfix of the record
# file, in rounds of one run each; BENCH_BACKUP_BASE names a second build
# whose kdxrestore, kdx2kdx and kdxfix are timed in the same rounds (before
# and after a change).
# Usage: bench/bench_backup.sh [BUILD]   (BENCH_BACKUP_DIR: see below)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
base_build=$( [ -n "${BENCH_BACKUP_BASE:-}" ] && cd "$BENCH_BACKUP_BASE" && pwd || true)
mb=${BENCH_BACKUP_MB:-1024}
runs=${BENCH_BACKUP_RUNS:-3}
part=${BENCH_BACKUP_PART:-all}
count=$(( mb * 1048576 / 185 ))
# BENCH_BACKUP_DIR names a folder to fill once and keep: a later run with the
# same folder (and MB) times the steps again without making the files anew.
if [ -n "${BENCH_BACKUP_DIR:-}" ]; then
  work=$BENCH_BACKUP_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tv_bench_backup.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
if [ ! -f rows.kdx ] || { { [ "$part" = all ] || [ "$part" = restore ]; } && [ ! -f rows.db ]; }; then
  rm -f rows.kdx rows.db
  "$build/bench/backup_fill" fill "$work" "$count"
fi
if { [ "$part" = all ] || [ "$part" = restore ]; } && [ ! -f rows.db ]; then
  sqlite3 rows.db <<'SQL'
PRAGMA page_size = 4096;
CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID;
.mode csv
.import rows.csv t
SQL
  rm rows.csv
fi
rm -rf bk out
mkdir -p bk out

python3 - "$build" "$runs" "$count" "$part" "$base_build" <<'PY'
import os, statistics, subprocess, sys, time
build, runs, count, part, base = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
apps = build + "/apps/"
def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL)
def fresh(*names):
    for n in names:
        if os.path.exists(n):
            os.remove(n)
print("load average before: %.2f %.2f %.2f" % os.getloadavg())
model = subprocess.run("lscpu | sed -n 's/^Model name: *//p'", shell=True, capture_output=True, text=True).stdout.strip()
print("machine: %s, %d processors" % (model, os.cpu_count()))
# The processor time the hypervisor gave to others ("steal") and the idle
# share over the run: a holder of the operation lock that loses its processor
# keeps every writer waiting.
def cpu_times():
    with open("/proc/stat") as f:
        return [int(x) for x in f.readline().split()[1:11]]
cpu_start = cpu_times()
def cpu_share():
    now = cpu_times()
    d = [b - a for a, b in zip(cpu_start, now)]
    total = sum(d) or 1
    return "steal %.1f%%, idle %.1f%% of processor time" % (100 * d[7] / total, 100 * (d[3] + d[4]) / total)
plain_cmd = apps + "kdxbackup rows.kdx bk 2>/dev/null"
shown_cmd = "script -qec '" + apps + "kdxbackup rows.kdx bk >/dev/null' /dev/null"
# The same command under script with standard error sent away: the wrapper's
# own cost without the line, so the pair differs by the line alone.
wrapped_cmd = "script -qec '" + apps + "kdxbackup rows.kdx bk >/dev/null 2>/dev/null' /dev/null"
if part == "progress":
    times = {"plain": [], "wrapped": [], "shown": []}
    for _ in range(runs):
        for name, cmd in (("plain", plain_cmd), ("wrapped", wrapped_cmd), ("shown", shown_cmd)):
            t0 = time.perf_counter()
            sh(cmd)
            times[name].append(time.perf_counter() - t0)
    for name in times:
        print("kdxbackup %-8s median %7.3f s  (%s)" % (name, statistics.median(times[name]),
                                                       ", ".join("%.3f" % x for x in times[name])))
    w, s_ = statistics.median(times["wrapped"]), statistics.median(times["shown"])
    diffs = [b - a for a, b in zip(times["wrapped"], times["shown"])]
    print("progress line: %+.2f%% of the medians, %+.2f%% median of the pairs (target: under 1%%)" %
          ((s_ - w) / w * 100, statistics.median(diffs) / w * 100))
    print("during the run: %s; load average after: %.2f %.2f %.2f" % ((cpu_share(),) + os.getloadavg()))
    # The line's own cost, measured alone: the runs above cannot tell 1% from their spread.
    subprocess.run([build + "/bench/bench_progress_line"], check=True)
    sys.exit(0)
if part == "restore":
    sh(apps + "kdxbackup rows.kdx bk 2>/dev/null")
    if not os.path.exists("bk.db"):
        sh("sqlite3 rows.db '.backup bk.db' && sync bk.db")
    def loads(tag, where):
        return [
            (tag + "kdxrestore", lambda: fresh("out/rows.kdx"),
             where + "kdxrestore bk/rows.KDX_BACKUP out && sync out/rows.kdx"),
            (tag + "kdxrestore -maxcache", lambda: fresh("out/rows.kdx"),
             where + "kdxrestore bk/rows.KDX_BACKUP out -maxcache && sync out/rows.kdx"),
            (tag + "kdx2kdx", lambda: fresh("copy2.kdx"), where + "kdx2kdx rows.kdx copy2.kdx && sync copy2.kdx"),
            (tag + "kdxfix", lambda: fresh("fixed.kdx"), where + "kdxfix rows.kdx fixed.kdx && sync fixed.kdx"),
        ]
    steps = loads("", apps)
    steps.append(("sqlite3 .restore", lambda: fresh("new.db"), "sqlite3 new.db '.restore bk.db' && sync new.db"))
    if base:
        steps += loads("before: ", base + "/apps/")
    times = {name: [] for name, _, _ in steps}
    for _ in range(runs):
        for name, prep, cmd in steps:
            prep()
            t0 = time.perf_counter()
            sh(cmd)
            times[name].append(time.perf_counter() - t0)
    fresh("out/rows.kdx", "copy2.kdx", "fixed.kdx", "new.db")
    print("records %d; rows.kdx %.0f MB, rows.KDX_BACKUP %.0f MB; bk.db %.0f MB" %
          (count, os.path.getsize("rows.kdx") / 1048576, os.path.getsize("bk/rows.KDX_BACKUP") / 1048576,
           os.path.getsize("bk.db") / 1048576))
    for name, _, _ in steps:
        print("%-30s median %7.2f s  (%s)" % (name, statistics.median(times[name]),
                                              ", ".join("%.2f" % x for x in times[name])))
    peer = statistics.median(times["sqlite3 .restore"])
    for name in ("kdxrestore", "kdxrestore -maxcache"):
        print("%s / sqlite3 .restore: %.2f (target: within 2)" % (name, statistics.median(times[name]) / peer))
    print("during the run: %s; load average after: %.2f %.2f %.2f" % ((cpu_share(),) + os.getloadavg()))
    sys.exit(0)
steps = [
    ("cp rows.kdx (floor)", lambda: fresh("copy.kdx"), "cp rows.kdx copy.kdx && sync copy.kdx"),
    ("kdxbackup rows.kdx", lambda: None, apps + "kdxbackup rows.kdx bk 2>/dev/null"),
    # The same with standard error on a terminal (script's pseudo-terminal):
    # the progress line is drawn once a second.
    ("kdxbackup, progress", lambda: None,
     "script -qec '" + apps + "kdxbackup rows.kdx bk >/dev/null' /dev/null"),
    ("kdxrestore", lambda: fresh("out/rows.kdx"), apps + "kdxrestore bk/rows.KDX_BACKUP out && sync out/rows.kdx"),
    # The new file's cache at its largest (6 GB): the whole file fits.
    ("kdxrestore -maxcache", lambda: fresh("out/rows.kdx"),
     apps + "kdxrestore bk/rows.KDX_BACKUP out -maxcache && sync out/rows.kdx"),
    ("cp rows.db", lambda: fresh("copy.db"), "cp rows.db copy.db && sync copy.db"),
    ("sqlite3 .backup", lambda: fresh("bk.db"), "sqlite3 rows.db '.backup bk.db' && sync bk.db"),
    ("sqlite3 .restore", lambda: fresh("new.db"), "sqlite3 new.db '.restore bk.db' && sync new.db"),
]
times = {name: [] for name, _, _ in steps}
for _ in range(runs if part == "all" else 0):
    for name, prep, cmd in steps:
        prep()
        t0 = time.perf_counter()
        sh(cmd)
        times[name].append(time.perf_counter() - t0)
size = lambda p: os.path.getsize(p) / 1048576
if part == "all":
    print("records %d; rows.kdx %.0f MB, rows.KDX_BACKUP %.0f MB, restored %.0f MB; rows.db %.0f MB" %
          (count, size("rows.kdx"), size("bk/rows.KDX_BACKUP"), size("out/rows.kdx"), size("rows.db")))
    for name, _, _ in steps:
        t = statistics.median(times[name])
        print("%-22s median %7.2f s  (%s)" % (name, t, ", ".join("%.2f" % x for x in times[name])))
    ratio = statistics.median(times["kdxbackup rows.kdx"]) / statistics.median(times["sqlite3 .backup"])
    print("kdxbackup / sqlite3 .backup: %.2f (target: within 3)" % ratio)
    plain = statistics.median(times["kdxbackup rows.kdx"])
    shown = statistics.median(times["kdxbackup, progress"])
    print("progress line: %+.1f%% (target: under 1%%)" % ((shown - plain) / plain * 100))
    sys.stdout.flush()
    subprocess.run([build + "/bench/bench_progress_line"], check=True)

def writers(seconds=None, during=None):
    fresh("stop")
    if os.environ.get("BENCH_BACKUP_COLD"):
        fd = os.open("rows.kdx", os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
    procs = [subprocess.Popen([build + "/bench/backup_fill", "write", "rows.kdx", str(count), "stop", str(w + 1)],
                              stdout=subprocess.PIPE, text=True) for w in range(4)]
    time.sleep(1.0)
    t0 = time.perf_counter()
    if during:
        sh(during)
    else:
        time.sleep(seconds)
    took = time.perf_counter() - t0
    open("stop", "w").close()
    out = [p.communicate()[0].split() for p in procs]
    if any(p.returncode for p in procs):
        raise SystemExit("a writer failed")
    ops = sum(int(o[1]) for o in out)
    secs = max(float(o[3]) for o in out)
    slowest = max(float(o[5]) for o in out)
    median = max(float(o[7]) for o in out)   # the slowest writer's median
    at = max(out, key=lambda o: float(o[5]))[11]   # when the slowest operation began
    print("  (slowest began %s s after its writer's start; 99th percentiles %s ms)" %
          (at, ", ".join(o[9] for o in out)))
    return ops / secs, slowest, median, took
alone_s = float(os.environ.get("BENCH_BACKUP_ALONE_S", "20"))
alone, beside = [], []
for _ in range(runs if part == "writers" else 1):
    # Long enough that the cache fills and a sync point (every 18 s) comes.
    rate, slowest, median, _ = writers(seconds=alone_s)
    alone.append((rate, slowest, median))
    print("4 writers alone:          %8.0f rewrites/s, slowest %.1f ms, median %.3f ms" % (rate, slowest, median))
    rate, slowest, median, took = writers(during=plain_cmd)
    beside.append((rate, slowest, median, took))
    print("4 writers with kdxbackup: %8.0f rewrites/s, slowest %.1f ms, median %.3f ms (backup %.2f s)" %
          (rate, slowest, median, took))
    sys.stdout.flush()
med = lambda rows, i: statistics.median(r[i] for r in rows)
print("medians alone:  %.0f rewrites/s, slowest %.1f ms, median %.3f ms" % (med(alone, 0), med(alone, 1), med(alone, 2)))
print("medians beside: %.0f rewrites/s, slowest %.1f ms, median %.3f ms, backup %.2f s (target: slowest 100 ms)" %
      (med(beside, 0), med(beside, 1), med(beside, 2), med(beside, 3)))
print("during the run: %s; load average after: %.2f %.2f %.2f" % ((cpu_share(),) + os.getloadavg()))
PY
