#!/usr/bin/env bash
# Column statistics over 1,000,000 rows beside numpy and Python's statistics
# module, in the same run: STATS$SUM, STATS$MEAN, STATS$STDDEV, STATS$MEDIAN
# and STATS$PERCENTILE of a REAL column of two-decimal values; the peers
# compute numpy.sum, mean, std (ddof 1), median and percentile of the same
# values as a float64 array, and math.fsum (Python's statistics has no sum),
# statistics.mean, stdev, median and quantiles (inclusive, the same linear
# interpolation) of them as a list.
# Our figure is the difference of the median CPU times (user + system, of
# RUNS runs) of a program that fills the column and calls the function REPS
# times (20, 200 or 1000) and of one that only fills it, divided by REPS; the peers
# time each call inside one Python process (CPU time, median of 21 calls for
# numpy, of 5 for the statistics module; one call of its slow mean and stdev),
# each function's just before ours.
# Usage: bench/bench_statistics.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-3}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_statistics: $tv4gl not built"; exit 1; }
python=/usr/bin/python3
"$python" -c "import numpy, scipy" 2>/dev/null || { echo "bench_statistics: python3-numpy is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=1000000
reps=5            # the statistics module's calls per function
numpy_reps=21     # numpy's (a call of the sum takes well under a millisecond)
functions="SUM MEAN STDDEV MEDIAN PERCENTILE"
# Our calls per function: enough that the phase stands well above the noise
# of filling the column (a sum takes a third of a millisecond, the fill
# hundreds, moving by tens on a loaded machine).
tv_reps() { case $1 in MEDIAN|PERCENTILE) echo 20 ;; SUM|MEAN) echo 1000 ;; *) echo 200 ;; esac; }

call() {
  case $1 in
    PERCENTILE) echo 'STATS$PERCENTILE(c->v, 90%)' ;;
    *) echo "STATS\$$1(c->v)" ;;
  esac
}

# $1: none, or the function called REPS times.
tv_program() {
  cat <<EOF
CLUSTER c: REAL v
FOR i% = 1% TO $rows%
  SET CLUSTER c: NEW
  c->v = MOD(i% * 2003%, 100003%) / 100
NEXT i%
s = 0
EOF
  if [ "$1" != none ]; then
    echo "FOR r% = 1% TO $(tv_reps "$1")%"
    echo "  s = $(call "$1")"
    echo "NEXT r%"
  fi
  echo 'PRINT s'
}

for f in none $functions; do tv_program "$f" > "$work/tv_$f.tvsrc"; done

source "$(dirname "$0")/median_time.sh"

# The peers, and the reference answers every program must print first.
cat > "$work/peers.py" <<EOF
import math, statistics, sys, time
import numpy as np
rows, reps, numpy_reps = $rows, $reps, $numpy_reps
values = [((i * 2003) % 100003) / 100 for i in range(1, rows + 1)]
array = np.array(values)
numpy_calls = {
    "SUM": lambda: np.sum(array), "MEAN": lambda: np.mean(array), "STDDEV": lambda: np.std(array, ddof=1),
    "MEDIAN": lambda: np.median(array), "PERCENTILE": lambda: np.percentile(array, 90),
}
python_calls = {
    "SUM": lambda: math.fsum(values), "MEAN": lambda: statistics.mean(values),
    "STDDEV": lambda: statistics.stdev(values), "MEDIAN": lambda: statistics.median(values),
    "PERCENTILE": lambda: statistics.quantiles(values, n=10, method="inclusive")[8],
}
def timed(f, n):
    times = []
    for _ in range(n):
        t = time.process_time()
        result = f()
        times.append((time.process_time() - t) * 1000)
    times.sort()
    return times[(len(times) - 1) // 2], result
if sys.argv[1] == "answers":
    for name in "$functions".split():
        print(name, repr(float(numpy_calls[name]())))
else:
    for name in sys.argv[2:]:
        numpy_ms, _ = timed(numpy_calls[name], numpy_reps)
        python_ms, _ = timed(python_calls[name], 1 if name in ("MEAN", "STDDEV") else reps)
        print(name, "%.2f" % numpy_ms, "%.1f" % python_ms)
EOF

# Every program must print the peers' answer (within the twelve-place rounding) before it is timed.
"$python" "$work/peers.py" answers > "$work/answers"
while read -r name want; do
  got=$("$tv4gl" -headless "$work/tv_$name.tvsrc" | tr -d ' ')
  "$python" -c "import sys; g, w = float('$got'), float('$want'); sys.exit(abs(g - w) > 1e-9 * max(1, abs(w)))" ||
    { echo "bench_statistics: STATS\$$name printed $got, expected $want"; exit 1; }
done < "$work/answers"

none=$(median_cpu_us "$tv4gl" -headless "$work/tv_none.tvsrc")
printf '%-22s %10s %10s %12s %10s %12s\n' "per call, $rows rows" tv4gl_ms numpy_ms statistics_ms tv/numpy statistics/tv
# Each function's peers are timed just before our runs of it, so that the
# machine's load moves both figures of a line alike.
for name in $functions; do
  read -r _ numpy_ms python_ms < <("$python" "$work/peers.py" times "$name")
  total=$(median_cpu_us "$tv4gl" -headless "$work/tv_$name.tvsrc")
  ours=$(awk -v a="$total" -v b="$none" -v n="$(tv_reps "$name")" 'BEGIN {printf "%.2f", (a - b) / n / 1000}')
  printf '%-22s %10s %10s %12s %10s %12s\n' "STATS\$$name" "$ours" "$numpy_ms" "$python_ms" \
    "$(awk -v a="$ours" -v b="$numpy_ms" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}')" \
    "$(awk -v a="$python_ms" -v b="$ours" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}')"
done
