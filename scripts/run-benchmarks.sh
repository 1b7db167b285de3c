#!/usr/bin/env bash
# Runs every benchmark program under bench/ in turn.
set -euo pipefail
build=${1:-build/release}
found=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ "$found" = 1 ] || echo "no benchmarks built yet"
