#!/usr/bin/env bash
# EXTRACT + SORT of COUNT records (default 1,000,000) by a 16-character key
# through tv4gl -headless, beside SQLite (SELECT ... ORDER BY on the same rows,
# every row read) and GNU sort on the same keys as text, in rounds of one run
# each, in one scratch folder; medians of wall and CPU time. The data is made
# first (not timed) by bench_extract_fill.
# Usage: bench/bench_extract.sh [BUILD] [COUNT] [ROUNDS]
set -euo pipefail
build=${1:-build/release}
count=${2:-1000000}
runs=${3:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/tv_bench_extract.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_extract_fill" "$work" "$count" >/dev/null

# The structure: ID (4-byte integer) and K (16 characters) over extract.kdx.
python3 - "$work" <<'PY'
import sys
d = sys.argv[1]
def field(name, pos, length, code):
    r = [' '] * 90
    for col, text in ((0, name), (45, str(pos).rjust(5)), (50, str(length).rjust(5)), (55, code),
                      (71, ' 0'), (73, 'YMD'), (81, 'NN')):
        r[col:col + len(text)] = text
    return ''.join(r).rstrip()
open(d + '/extract.def', 'w').write(field('ID', 1, 4, 'IN') + '\n' + field('K', 5, 16, 'CH') + '\n')
open(d + '/extract.str', 'w').write('STR01 N\nDEF' + 'extract.def'.ljust(64) + ' ' * 10 + 'NNNN\nDAT'
                                    + 'extract.kdx'.ljust(64) + 'KDX'.ljust(10) + 'NNNN\n')
PY
cat >"$work/extract.tvsrc" <<'TV'
PRINT "extract"
OPEN STRUCTURE b: NAME "extract"
EXTRACT TABLE b
  SORT BY b(k)
END EXTRACT
n% = 0%
FOR EACH b
  n% = n% + 1%
NEXT b
PRINT n%
CLOSE TABLE b
TV

cd "$work"
sqlite3 rows.db <<'SQL'
CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT);
.mode csv
.import rows.csv t
SQL

# Each round runs the three in turn (so the machine's load falls on all of
# them alike); the medians of the rounds' wall and CPU (user + system) times.
python3 - "$OLDPWD/$build/apps/tv4gl" "$runs" "$count" <<'PY'
import resource, statistics, subprocess, sys, time
tv4gl, runs, count = sys.argv[1], int(sys.argv[2]), sys.argv[3]
commands = [
    ("tv4gl EXTRACT + SORT + FOR EACH", [tv4gl, "-headless", "extract.tvsrc"]),
    ("SQLite SELECT ... ORDER BY k", ["sh", "-c", 'sqlite3 rows.db "SELECT id, k FROM t ORDER BY k;" | wc -l']),
    ("GNU sort (LC_ALL=C) of the keys", ["sh", "-c", "LC_ALL=C sort keys.txt | wc -l"]),
]
wall = {name: [] for name, _ in commands}
cpu = {name: [] for name, _ in commands}
lines = {}
for _ in range(runs):
    for name, argv in commands:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t0 = time.monotonic()
        out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
        wall[name].append(time.monotonic() - t0)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu[name].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        lines[name] = out.split()[-1]
print(f"records: {count}, {runs} rounds (tv4gl walked {lines[commands[0][0]]}, "
      f"SQLite {lines[commands[1][0]]}, sort {lines[commands[2][0]]})")
for name, _ in commands:
    print(f"{name:34s} wall {statistics.median(wall[name]):6.2f} s   cpu {statistics.median(cpu[name]):6.2f} s")
PY
