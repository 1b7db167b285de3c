#!/usr/bin/env bash
# Instructions per call of each hot kernel and its peer, counted by valgrind's
# callgrind over N calls (default 20000) of bench/kernel_counts, less the
# empty loop's count. Usage: bench/kernel_counts.sh [BUILD_DIR] [N]
set -euo pipefail
build=${1:-build/release}
n=${2:-20000}
bin="$build/bench/kernel_counts"
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 0; }
[ -x "$bin" ] || { echo "no $bin"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() {
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect=run_workload \
    --callgrind-out-file="$out/$1.cg" "$bin" "$1" "$n" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out/$1.cg"
}
base=$(count empty)
printf '%-22s %12s\n' workload "instr/call"
for w in real_add int128_add dec128_add real_mul dec128_mul real_div dec128_div \
         append1000 string_append1000 pool_get_free malloc_free \
         owner_lock pool_owner_lock pthread_robust_mutex; do
  total=$(count "$w")
  awk -v t="$total" -v b="$base" -v n="$n" -v w="$w" 'BEGIN { printf "%-22s %12.1f\n", w, (t - b) / n }'
done
