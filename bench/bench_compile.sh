#!/usr/bin/env bash
# Compile speed: a generated program of LINES lines of assignments and PRINTs
# compiled by "tv4gl -build -validate" (compile and check, no run, no run file),
# beside "python3 -m py_compile" on an equivalent generated module, in the
# same run. Prints lines per second for both.
# Usage: bench/bench_compile.sh [build-dir] [lines]
set -euo pipefail
build=${1:-build/release}
lines=${2:-100000}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_compile: $tv4gl not built"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same statements in both languages: INTEGER, REAL and string
# assignments with operators and literals, and a PRINT of three values.
awk -v n="$lines" 'BEGIN {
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
  for (i = 0; i < n; i++) {
    k = i % 1000
    r = i % 4
    if (r == 0) printf "a%d = b * 3 + %d\n", k, i
    else if (r == 1) printf "x%d = (y - %d) * 1.5 + z / 4\n", k, i
    else if (r == 2) printf "s%d = t + \"item %d\" + u\n", k, i
    else printf "print(a%d, x%d, s%d)\n", k, k, k
  }
}' > "$work/gen.py"

now() { date +%s.%N; }
rate() { awk -v n="$lines" -v t="$1" 'BEGIN { printf "%.0f", n / t }'; }

t0=$(now)
(cd "$work" && "$tv4gl" -build -validate gen.tvsrc > tv4gl.log 2>&1) || { cat "$work/tv4gl.log"; exit 1; }
t1=$(now)
grep -q "Clean build" "$work/tv4gl.log" || { cat "$work/tv4gl.log"; exit 1; }
python3 -m py_compile "$work/gen.py"
t2=$(now)

tv=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
py=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.3f", b - a }')
echo "compile $lines lines: tv4gl -build -validate ${tv} s ($(rate "$tv") lines/s); python3 -m py_compile ${py} s ($(rate "$py") lines/s)"
