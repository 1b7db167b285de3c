#!/usr/bin/env bash
# Building a text by appends in a program: X$ = X$ + "a" run by
# "tv4gl -headless" beside Python 3's s += "a" and Lua 5.4's s = s .. "a" and
# table.concat, in the same run (Lua's .. only for wall time). Appending in place makes n appends cost O(n):
# callgrind's instructions per append, taken from runs of N and 2N appends
# (the difference over N, so start-up and compilation cancel out), stay level
# as N doubles; a copy per append would double them. Also the median wall time
# of RUNS runs of 2N appends, and of 1,000 appends repeated 1,000 times.
# Usage: bench/bench_append.sh [build-dir] [runs] [N]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
n=${3:-200000}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_append: $tv4gl not built"; exit 1; }
lua=$(command -v lua5.4 || true)
python=$(command -v python3 || true)
# The interpreter itself, not a wrapper script in front of it (callgrind would
# count the wrapper).
[ -n "$python" ] && python=$("$python" -c 'import sys; print(sys.executable)')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One program per workload and size: NAME.SIZE.{tvsrc,py,lua}.
#   append: one text of SIZE one-byte appends
#   short:  SIZE / 1000 texts of 1,000 one-byte appends each
write_programs() {
  local size=$1 outer=$(( $1 / 1000 ))
  cat > "$work/append.$size.tvsrc" <<EOF
X\$ = ""
FOR I% = 1% TO $size%
  X\$ = X\$ + "a"
NEXT I%
PRINT LEN(X\$)
EOF
  cat > "$work/short.$size.tvsrc" <<EOF
N% = 0%
FOR J% = 1% TO $outer%
  X\$ = ""
  FOR I% = 1% TO 1000%
    X\$ = X\$ + "a"
  NEXT I%
  N% = N% + LEN(X\$)
NEXT J%
PRINT N%
EOF
  cat > "$work/append.$size.py" <<EOF
def main(n):
    s = ""
    for i in range(n):
        s += "a"
    print(len(s))
main($size)
EOF
  cat > "$work/short.$size.py" <<EOF
def main(outer):
    t = 0
    for j in range(outer):
        s = ""
        for i in range(1000):
            s += "a"
        t += len(s)
    print(t)
main($outer)
EOF
  cat > "$work/append.$size.lua" <<EOF
local function main(n) local s = "" for i = 1, n do s = s .. "a" end print(#s) end
main($size)
EOF
  cat > "$work/short.$size.lua" <<EOF
local function main(outer)
  local t = 0
  for j = 1, outer do local s = "" for i = 1, 1000 do s = s .. "a" end t = t + #s end
  print(t)
end
main($outer)
EOF
  cat > "$work/append.$size.table.lua" <<EOF
local function main(n) local t = {} for i = 1, n do t[#t + 1] = "a" end print(#table.concat(t)) end
main($size)
EOF
  cat > "$work/short.$size.table.lua" <<EOF
local function main(outer)
  local c = 0
  for j = 1, outer do local t = {} for i = 1, 1000 do t[#t + 1] = "a" end c = c + #table.concat(t) end
  print(c)
end
main($outer)
EOF
}
write_programs "$n"
write_programs $((2 * n))

source "$(dirname "$0")/median_time.sh"

# The runners: name, then the command before the program path, then its suffix.
runners=("tv4gl|$tv4gl -headless|tvsrc")
[ -n "$python" ] && runners+=("python3|$python|py")
[ -n "$lua" ] && runners+=("lua_concat|$lua|lua" "lua_table|$lua|table.lua")

echo "wall time, median of $runs runs, $((2 * n)) appends (ms):"
printf '%-11s %10s %10s\n' runner append short
for r in "${runners[@]}"; do
  IFS='|' read -r name cmd suffix <<< "$r"
  a=$(median_ms $cmd "$work/append.$((2 * n)).$suffix")
  s=$(median_ms $cmd "$work/short.$((2 * n)).$suffix")
  printf '%-11s %10s %10s\n' "$name" "$a" "$s"
done

if command -v valgrind > /dev/null; then
  ir() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" > /dev/null 2> "$work/cg.err"
    grep -o 'Collected : [0-9]*' "$work/cg.err" | awk '{print $3}'
  }
  echo "callgrind instructions per append (runs of N and 2N appends):"
  printf '%-11s %-7s %14s %14s %10s %10s\n' runner work "Ir(N)" "Ir(2N)" "N..2N" "2N/N"
  for r in "${runners[@]}"; do
    IFS='|' read -r name cmd suffix <<< "$r"
    # Lua's .. copies the whole text each time (its wall time above shows it);
    # under callgrind that would take many minutes.
    [ "$name" = lua_concat ] && continue
    for w in append short; do
      a=$(ir $cmd "$work/$w.$n.$suffix")
      b=$(ir $cmd "$work/$w.$((2 * n)).$suffix")
      # Instructions per append over the second N, and the growth of the
      # whole count when N doubles (2.0 for linear cost, 4.0 for quadratic).
      printf '%-11s %-7s %14s %14s %10s %10s\n' "$name" "$w" "$a" "$b" "$(( (b - a) / n ))" \
        "$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", b / a}')"
    done
  done
fi
