#!/usr/bin/env bash
# TVDEV's editor core beside its peers on the same files (bench/bench_ide.cpp
# makes them: big50k.tvsrc, big1m.tvsrc): reading the million-line file with
# vim -u NONE -es, 50,000 substitutions with vim -es '%s/^/x/' and their
# undo, colouring every line of big50k with highlight (C++).
set -euo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
data=${TV_IDE_DATA:-/tmp/tv_ide_bench}
runs=5
. "$here/median_time.sh"
"$build/bench/ide_core" "$data"
echo "-- peers (median of $runs, ms)"
if command -v vim > /dev/null; then
  echo "vim -u NONE -es read big1m: $(median_ms vim -u NONE -es -c 'normal G' -c 'q!' "$data/big1m.tvsrc")"
  echo "vim -u NONE -es %s/^/x/ big50k: $(median_ms vim -u NONE -es -c '%s/^/x/' -c 'q!' "$data/big50k.tvsrc")"
  echo "vim -u NONE -es %s/^/x/ + undo big50k: $(median_ms vim -u NONE -es -c '%s/^/x/' -c 'undo' -c 'q!' "$data/big50k.tvsrc")"
fi
if command -v highlight > /dev/null; then
  echo "highlight -S vb -O ansi big50k: $(median_ms highlight -S vb -O ansi "$data/big50k.tvsrc")"
fi
