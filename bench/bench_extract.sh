#!/usr/bin/env bash
# EXTRACT + SORT of COUNT records (default 1,000,000) by a 16-character key
# through tv4gl -headless, beside SQLite (SELECT ... ORDER BY on the same rows,
# every row read) and GNU sort on the same keys as text, one run each, in one
# scratch folder. The data is made first (not timed) by bench_extract_fill.
# Usage: bench/bench_extract.sh [BUILD] [COUNT]
set -euo pipefail
build=${1:-build/release}
count=${2:-1000000}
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

now() { date +%s.%N; }
seconds() { python3 -c "print(f'{$2 - $1:.2f}')"; }

cd "$work"
t0=$(now)
"$OLDPWD/$build/apps/tv4gl" -headless extract.tvsrc >tv.out
t1=$(now)
tv=$(seconds "$t0" "$t1")

sqlite3 rows.db <<'SQL'
CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT);
.mode csv
.import rows.csv t
SQL
t0=$(now)
sqlite3 rows.db "SELECT id, k FROM t ORDER BY k;" | wc -l >sqlite.out
t1=$(now)
sq=$(seconds "$t0" "$t1")

t0=$(now)
LC_ALL=C sort keys.txt | wc -l >sort.out
t1=$(now)
gs=$(seconds "$t0" "$t1")

echo "records: $count (tv4gl walked $(tail -1 tv.out | tr -d ' '), SQLite $(cat sqlite.out), sort $(cat sort.out))"
echo "tv4gl EXTRACT + SORT + FOR EACH: ${tv} s"
echo "SQLite SELECT ... ORDER BY k:    ${sq} s"
echo "GNU sort (LC_ALL=C) of the keys: ${gs} s"
