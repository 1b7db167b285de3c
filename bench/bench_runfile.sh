#!/usr/bin/env bash
# Loading a program from a run file: bench_compile.sh's generated program of
# LINES lines run by "tv4gl -headless" from its run file (.tvrun) and from its
# source (.tvsrc), and its Python twin imported ("python3 -c 'import gen'",
# with the .pyc compiled beforehand), all in one run, standard output to
# /dev/null. Each is timed RUNS times; the medians are printed.
# Usage: bench/bench_runfile.sh [build-dir] [lines] [runs]
set -euo pipefail
build=${1:-build/release}
lines=${2:-100000}
runs=${3:-5}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_runfile: $tv4gl not built"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program of bench_compile.sh, in both languages, after lines that give
# every variable a value (a build refuses a variable read before it is set).
awk -v n="$lines" 'BEGIN {
  print "B% = 0\nY = 0\nZ = 0\nT$ = \"\"\nU$ = \"\""
  for (k = 0; k < 1000; k++) printf "A%d%% = 0\nX%d = 0\nS%d$ = \"\"\n", k, k, k
  for (i = 0; i < n; i++) {
    k = i % 1000
    r = i % 4
    if (r == 0) printf "A%d%% = B%% * 3%% + %d%%\n", k, i
    else if (r == 1) printf "X%d = (Y - %d) * 1.5 + Z / 4\n", k, i
    else if (r == 2) printf "S%d$ = T$ + \"item %d\" + U$\n", k, i
    else printf "PRINT A%d%%; X%d; S%d$\n", k, k, k
  }
}' > "$work/gen.tvsrc"
awk -v n="$lines" 'BEGIN {
  print "b = 0\ny = 0\nz = 0\nt = \"\"\nu = \"\""
  for (k = 0; k < 1000; k++) printf "a%d = 0\nx%d = 0\ns%d = \"\"\n", k, k, k
  for (i = 0; i < n; i++) {
    k = i % 1000
    r = i % 4
    if (r == 0) printf "a%d = b * 3 + %d\n", k, i
    else if (r == 1) printf "x%d = (y - %d) * 1.5 + z / 4\n", k, i
    else if (r == 2) printf "s%d = t + \"item %d\" + u\n", k, i
    else printf "print(a%d, x%d, s%d)\n", k, k, k
  }
}' > "$work/gen.py"

(cd "$work" && "$tv4gl" -headless -build gen.tvsrc > build.log 2>&1) || { tail -5 "$work/build.log"; exit 1; }
[ -f "$work/gen.tvrun" ] || { echo "bench_runfile: no run file"; exit 1; }
python3 -c "import py_compile; py_compile.compile('$work/gen.py', cfile='$work/__pycache__/gen.$(python3 -c 'import sys; print(sys.implementation.cache_tag)').pyc')"

now() { date +%s.%N; }
# One timed run of a command in the work folder, in seconds.
timed() {
  local t0 t1
  t0=$(now)
  (cd "$work" && "$@" > /dev/null 2>&1)
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$work/tvrun.t"; : > "$work/tvsrc.t"; : > "$work/py.t"
for _ in $(seq "$runs"); do
  timed "$tv4gl" -headless gen.tvrun >> "$work/tvrun.t"
  timed "$tv4gl" -headless gen.tvsrc >> "$work/tvsrc.t"
  timed python3 -c 'import gen' >> "$work/py.t"
done
run=$(median < "$work/tvrun.t")
src=$(median < "$work/tvsrc.t")
py=$(median < "$work/py.t")
awk -v n="$lines" -v r="$run" -v s="$src" -v p="$py" -v k="$runs" 'BEGIN {
  printf "load and run %d lines (median of %d): tv4gl gen.tvrun %.3f s; tv4gl gen.tvsrc %.3f s; python3 import gen %.3f s\n", n, k, r, s, p
  printf "ratios: tvrun/tvsrc %.2f; tvrun/python %.2f; tvsrc/python %.2f\n", r / s, r / p, s / p
}'
