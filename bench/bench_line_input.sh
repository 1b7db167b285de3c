#!/usr/bin/env bash
# Reading a text file line by line: LINE INPUT # over a 1,000,000-line,
# 100 MB file by "tv4gl -headless", beside Python 3 ("for line in f") and
# awk ('{n++}') in the same run. Each counts the lines and prints the count.
# Prints the median wall time of RUNS runs of each (the file is read once
# before, so every reader finds it in the page cache).
# Usage: bench/bench_line_input.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_line_input: $tv4gl not built"; exit 1; }
python=$(command -v python3 || true)
awk=$(command -v awk || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1,000,000 lines of 99 characters and a line feed: 100,000,000 bytes.
awk 'BEGIN { x = sprintf("%91s", ""); gsub(/ /, "x", x); for (i = 0; i < 1000000; i++) printf "%07d,%s\n", i, x }' \
  > "$work/lines.txt"
cat "$work/lines.txt" > /dev/null

cat > "$work/count.tvsrc" <<EOF
OPEN #1: NAME "$work/lines.txt"
N% = 0%
DO
  LINE INPUT #1, EOF E%: L\$
  IF E% THEN EXIT DO
  N% = N% + 1%
LOOP
PRINT N%
EOF
cat > "$work/count.py" <<'EOF'
import sys
n = 0
with open(sys.argv[1]) as f:
    for line in f:
        n += 1
print(n)
EOF

source "$(dirname "$0")/median_time.sh"

echo "lines counted by tv4gl: $("$tv4gl" -headless "$work/count.tvsrc")"
tv=$(median_ms "$tv4gl" -headless "$work/count.tvsrc")
py=-; aw=-
[ -n "$python" ] && py=$(median_ms "$python" "$work/count.py" "$work/lines.txt")
[ -n "$awk" ] && aw=$(median_ms "$awk" '{n++} END {print n}' "$work/lines.txt")
ratio=-
[ "$py" != - ] && ratio=$(awk -v a="$py" -v b="$tv" 'BEGIN {printf "%.2f", a / b}')
printf '%-12s %10s %10s %10s %10s\n' reader tv4gl_ms python_ms awk_ms py/tv
printf '%-12s %10s %10s %10s %10s\n' "line_input" "$tv" "$py" "$aw" "$ratio"
