#!/usr/bin/env bash
# Loading a table from text: CLUSTER INPUT of a 1,000,000-row, 6-column CSV
# file (INTEGER, two STRINGs, one of them often quoted with a comma inside,
# INTEGER, REAL, STRING) and of the same rows as JSON (one row object per
# line, the shape JSON$ writes), beside Python 3's csv module (csv.reader into
# a list of rows), its json module (json.load) and pandas (read_csv; a
# DataFrame of the json.load rows) in the same run.
# Each figure is the median CPU time (user + system) of RUNS runs, less the
# median of the same program without the load (start-up, and pandas' import),
# so only the load is compared. Every program must report 1,000,000 rows
# before it is timed.
# Usage: bench/bench_cluster_import.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-3}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_cluster_import: $tv4gl not built"; exit 1; }
# Debian's Python (python3-pandas lives there), else the first python3.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=1000000

"$python" - "$work" "$rows" <<'EOF'
import csv, json, random, sys
work, rows = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
names = ["Smith", "Jones", "Lee", "Garcia", "Brown", "Miller", "Davis", "Wilson"]
cities = ["Paris", "Rome", "New York, NY", "Oslo", "Lima", "Cairo", "Austin, TX", "Kyoto"]
with open(work + "/rows.csv", "w", newline="") as fc, open(work + "/rows.json", "w") as fj:
    w = csv.writer(fc)
    w.writerow(["id", "name", "city", "qty", "price", "note"])
    fj.write('{\n   "c":[\n')
    for i in range(1, rows + 1):
        row = [i, rnd.choice(names), rnd.choice(cities), rnd.randint(1, 500),
               "%d.%02d" % (rnd.randint(0, 9999), rnd.randint(0, 99)), "order %d" % rnd.randint(1, 10**6)]
        w.writerow(row)
        obj = {"id": row[0], "name": row[1], "city": row[2], "qty": row[3], "price": float(row[4]), "note": row[5]}
        fj.write("      " + json.dumps(obj, separators=(",", ":")) + (",\n" if i < rows else "\n"))
    fj.write("   ]\n}\n")
EOF
cat "$work/rows.csv" "$work/rows.json" > /dev/null

tv() {
  cat <<EOF
CLUSTER c: INTEGER id, STRING name\$, city\$, INTEGER qty, REAL price, STRING note\$
$1
ASK CLUSTER c: COUNT n%
PRINT n%
EOF
}
tv 'CLUSTER INPUT NAME "'"$work"'/rows.csv", HEADERS 1%: c' > "$work/tv_csv.tvsrc"
tv 'CLUSTER INPUT NAME "'"$work"'/rows.json": c' > "$work/tv_json.tvsrc"
tv '' > "$work/tv_none.tvsrc"
cat > "$work/py_csv.py" <<EOF
import csv
with open("$work/rows.csv", newline="") as f:
    rows = list(csv.reader(f))
print(len(rows) - 1)
EOF
cat > "$work/py_json.py" <<EOF
import json
with open("$work/rows.json") as f:
    rows = json.load(f)["c"]
print(len(rows))
EOF
cat > "$work/pd_csv.py" <<EOF
import pandas as pd
print(len(pd.read_csv("$work/rows.csv")))
EOF
cat > "$work/pd_json.py" <<EOF
import json
import pandas as pd
with open("$work/rows.json") as f:
    print(len(pd.DataFrame(json.load(f)["c"])))
EOF
echo 'print(1000000)' > "$work/py_none.py"
printf 'import pandas as pd\nprint(1000000)\n' > "$work/pd_none.py"

source "$(dirname "$0")/median_time.sh"
check() {
  local got
  got=$("$@" 2>&1 | tr -d ' ')
  [ "$got" = "$rows" ] || { echo "bench_cluster_import: $* printed $got, expected $rows"; exit 1; }
}
check "$tv4gl" -headless "$work/tv_csv.tvsrc"
check "$tv4gl" -headless "$work/tv_json.tvsrc"
have_pandas=0
"$python" -c 'import pandas' 2>/dev/null && have_pandas=1

# Each format's programs are timed one after the other, so that the machine's
# load moves the figures of a line alike.
tv_none=$(median_cpu_ms "$tv4gl" -headless "$work/tv_none.tvsrc")
py_none=$(median_cpu_ms "$python" "$work/py_none.py")
pd_csv=-; pd_json=-
if [ "$have_pandas" = 1 ]; then
  check "$python" "$work/pd_csv.py"
  pd_none=$(median_cpu_ms "$python" "$work/pd_none.py")
fi
tv_csv=$(( $(median_cpu_ms "$tv4gl" -headless "$work/tv_csv.tvsrc") - tv_none ))
py_csv=$(( $(median_cpu_ms "$python" "$work/py_csv.py") - py_none ))
[ "$have_pandas" = 1 ] && pd_csv=$(( $(median_cpu_ms "$python" "$work/pd_csv.py") - pd_none ))
tv_json=$(( $(median_cpu_ms "$tv4gl" -headless "$work/tv_json.tvsrc") - tv_none ))
py_json=$(( $(median_cpu_ms "$python" "$work/py_json.py") - py_none ))
[ "$have_pandas" = 1 ] && pd_json=$(( $(median_cpu_ms "$python" "$work/pd_json.py") - pd_none ))
ratio() { [ "$1" = - ] || [ "$2" = - ] || [ "$2" -le 0 ] && echo - || awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
printf '%-22s %9s %10s %10s %7s %7s\n' "load $rows rows" tv4gl_ms python_ms pandas_ms tv/py tv/pd
printf '%-22s %9s %10s %10s %7s %7s\n' "CSV (6 columns)" "$tv_csv" "$py_csv" "$pd_csv" \
  "$(ratio "$tv_csv" "$py_csv")" "$(ratio "$tv_csv" "$pd_csv")"
printf '%-22s %9s %10s %10s %7s %7s\n' "JSON (6 columns)" "$tv_json" "$py_json" "$pd_json" \
  "$(ratio "$tv_json" "$py_json")" "$(ratio "$tv_json" "$pd_json")"
