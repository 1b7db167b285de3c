#!/usr/bin/env bash
# Symbol round trips: one SET SYSTEM, SYMBOL and one ASK SYSTEM, SYMBOL of a
# user symbol per iteration through "tv4gl -headless", beside Python 3's
# os.environ (a write and a read) and a file-backed shelve (a store and a
# fetch) in the same run. Every figure is taken from two runs of N and 2N
# iterations so that start-up and compilation cancel out; each time is the
# median of RUNS runs. Prints round trips per second.
# The peers run 50 times as many iterations (their loops are far shorter).
# Usage: bench/bench_symbols.sh [build-dir] [runs] [n]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
n=${3:-2000}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_symbols: $tv4gl not built"; exit 1; }
python=$(command -v python3 || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tv_loop() {
  cat <<EOF
FOR I% = 1% TO $1%
  SET SYSTEM, SYMBOL "bench_symbol": VALUE STR\$(I%)
  ASK SYSTEM, SYMBOL "bench_symbol": VALUE V\$
NEXT I%
SET SYSTEM, SYMBOL "bench_symbol": VALUE ""
PRINT V\$
EOF
}
tv_loop "$n" > "$work/one.tvsrc"
tv_loop $((2 * n)) > "$work/two.tvsrc"
cat > "$work/environ.py" <<'EOF'
import os, sys
n = int(sys.argv[1])
for i in range(1, n + 1):
    os.environ["bench_symbol"] = str(i)
    v = os.environ["bench_symbol"]
print(v)
EOF
cat > "$work/shelf.py" <<'EOF'
import shelve, sys
n = int(sys.argv[1])
with shelve.open(sys.argv[2]) as db:
    for i in range(1, n + 1):
        db["bench_symbol"] = str(i)
        v = db["bench_symbol"]
print(v)
EOF

source "$(dirname "$0")/median_time.sh"
per_second() { awk -v n="$1" -v us="$2" 'BEGIN { if (us <= 0) print "-"; else printf "%.0f", n * 1e6 / us }'; }

printf '%-28s %12s\n' workload round_trips/s
t1=$(median_us "$tv4gl" -headless "$work/one.tvsrc")
t2=$(median_us "$tv4gl" -headless "$work/two.tvsrc")
printf '%-28s %12s\n' "tv4gl SET/ASK SYMBOL" "$(per_second "$n" $((t2 - t1)))"
if [ -n "$python" ]; then
  pn=$((50 * n))
  e1=$(median_us "$python" "$work/environ.py" "$pn")
  e2=$(median_us "$python" "$work/environ.py" $((2 * pn)))
  printf '%-28s %12s\n' "python3 os.environ" "$(per_second "$pn" $((e2 - e1)))"
  s1=$(median_us "$python" "$work/shelf.py" "$pn" "$work/shelf1")
  s2=$(median_us "$python" "$work/shelf.py" $((2 * pn)) "$work/shelf2")
  printf '%-28s %12s\n' "python3 shelve (file)" "$(per_second "$pn" $((s2 - s1)))"
fi
