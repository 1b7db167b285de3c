#!/usr/bin/env bash
# Interpreter loop speed: three loops run by "tv4gl -headless" beside the same
# loops in Lua 5.4 and Python 3 in the same run. Prints the median wall time
# of RUNS runs of each; with start-up taken off, the median processor time of
# 2N iterations less that of N for tv4gl beside Lua (arith and call), and
# the same less the empty program's processor time instead; and
# (with valgrind present) callgrind's instruction count per iteration of
# tv4gl, taken as the difference of two runs of N and 2N iterations so that
# start-up and compilation cancel out.
#   arith:  S = S + MOD(I%, 7%) * 3 over 10,000,000 iterations
#   text:   N% = N% + LEN(STR$(I%)) over 10,000,000 iterations
#   call:   1,000,000 calls of a ROUTINE with two parameters returning their sum
# Usage: bench/bench_loops.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_loops: $tv4gl not built"; exit 1; }
lua=$(command -v lua5.4 || true)
python=$(command -v python3 || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tv_arith() {
  cat <<EOF
S = 0
FOR I% = 1% TO $1%
  S = S + MOD(I%, 7%) * 3
NEXT I%
PRINT S
EOF
}
tv_text() {
  cat <<EOF
N% = 0%
FOR I% = 1% TO $1%
  N% = N% + LEN(STR\$(I%))
NEXT I%
PRINT N%
EOF
}
tv_call() {
  cat <<EOF
S = 0
FOR I% = 1% TO $1%
  ADD_TWO WITH A% = I%, B% = 1% RETURNING C%
  S = S + C%
NEXT I%
PRINT S
ROUTINE ADD_TWO WITH INTEGER A%, INTEGER B%, RETURNING INTEGER C%
  C% = A% + B%
END ROUTINE
EOF
}

cat > "$work/arith.lua" <<'EOF'
local function main(n) local s = 0 for i = 1, n do s = s + (i % 7) * 3 end print(s) end
main(10000000)
EOF
cat > "$work/text.lua" <<'EOF'
local function main(n) local c = 0 for i = 1, n do c = c + #tostring(i) end print(c) end
main(10000000)
EOF
cat > "$work/call.lua" <<'EOF'
local function add_two(a, b) return a + b end
local function main(n) local s = 0 for i = 1, n do s = s + add_two(i, 1) end print(s) end
main(1000000)
EOF
cat > "$work/arith.py" <<'EOF'
def main(n):
    s = 0
    for i in range(1, n + 1):
        s = s + (i % 7) * 3
    print(s)
main(10000000)
EOF
cat > "$work/text.py" <<'EOF'
def main(n):
    c = 0
    for i in range(1, n + 1):
        c = c + len(str(i))
    print(c)
main(10000000)
EOF
cat > "$work/call.py" <<'EOF'
def add_two(a, b):
    return a + b
def main(n):
    s = 0
    for i in range(1, n + 1):
        s = s + add_two(i, 1)
    print(s)
main(1000000)
EOF
tv_arith 10000000 > "$work/arith.tvsrc"
tv_text 10000000 > "$work/text.tvsrc"
tv_call 1000000 > "$work/call.tvsrc"

source "$(dirname "$0")/median_time.sh"

printf '%-6s %10s %10s %10s %8s %8s\n' loop tv4gl_ms lua_ms python_ms tv/lua py/tv
for loop in arith text call; do
  tv=$(median_ms "$tv4gl" -headless "$work/$loop.tvsrc")
  lu=-; py=-
  [ -n "$lua" ] && lu=$(median_ms "$lua" "$work/$loop.lua")
  [ -n "$python" ] && py=$(median_ms "$python" "$work/$loop.py")
  ratio_lua=-; ratio_py=-
  [ "$lu" != - ] && ratio_lua=$(awk -v a="$tv" -v b="$lu" 'BEGIN {printf "%.2f", a / b}')
  [ "$py" != - ] && ratio_py=$(awk -v a="$py" -v b="$tv" 'BEGIN {printf "%.2f", a / b}')
  printf '%-6s %10s %10s %10s %8s %8s\n' "$loop" "$tv" "$lu" "$py" "$ratio_lua" "$ratio_py"
done

# One run's processor time (user + system) in microseconds, output thrown away.
cpu_us() { runs=1 median_cpu_us "$@"; }
median_of() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

if [ -n "$lua" ]; then
  # Rounds of N and 2N iterations of tv4gl and Lua in turn, so that a change
  # of the machine's load falls on all four alike.
  echo "start-up off: median processor time of 2N iterations less that of N:"
  printf '%-6s %10s %10s %8s\n' loop tv4gl_ms lua_ms tv/lua
  for loop in arith call; do
    n=10000000
    [ "$loop" = call ] && n=1000000
    "tv_$loop" $((2 * n)) > "$work/${loop}2.tvsrc"
    sed "s/main($n)/main($((2 * n)))/" "$work/$loop.lua" > "$work/${loop}2.lua"
    t1=(); t2=(); l1=(); l2=()
    for _ in $(seq "$runs"); do
      t1+=("$(cpu_us "$tv4gl" -headless "$work/$loop.tvsrc")")
      t2+=("$(cpu_us "$tv4gl" -headless "$work/${loop}2.tvsrc")")
      l1+=("$(cpu_us "$lua" "$work/$loop.lua")")
      l2+=("$(cpu_us "$lua" "$work/${loop}2.lua")")
    done
    tv=$(( $(median_of "${t2[@]}") - $(median_of "${t1[@]}") ))
    lu=$(( $(median_of "${l2[@]}") - $(median_of "${l1[@]}") ))
    printf '%-6s %10s %10s %8s\n' "$loop" "$(( tv / 1000 ))" "$(( lu / 1000 ))" \
      "$(awk -v a="$tv" -v b="$lu" 'BEGIN {printf "%.2f", a / b}')"
  done
fi

if [ -n "$lua" ]; then
  # The same with start-up taken off as the empty program's processor time:
  # rounds of the empty program, the loop, Lua's empty program and Lua's
  # loop in turn; the medians' differences.
  echo 'PRINT 1' > "$work/empty.tvsrc"
  echo 'print(1)' > "$work/empty.lua"
  echo "start-up off: median processor time less the empty program's:"
  printf '%-6s %10s %10s %8s\n' loop tv4gl_ms lua_ms tv/lua
  for loop in arith call; do
    t0=(); t1=(); l0=(); l1=()
    for _ in $(seq "$runs"); do
      t0+=("$(cpu_us "$tv4gl" -headless "$work/empty.tvsrc")")
      t1+=("$(cpu_us "$tv4gl" -headless "$work/$loop.tvsrc")")
      l0+=("$(cpu_us "$lua" "$work/empty.lua")")
      l1+=("$(cpu_us "$lua" "$work/$loop.lua")")
    done
    tv=$(( $(median_of "${t1[@]}") - $(median_of "${t0[@]}") ))
    lu=$(( $(median_of "${l1[@]}") - $(median_of "${l0[@]}") ))
    printf '%-6s %10s %10s %8s\n' "$loop" "$(( tv / 1000 ))" "$(( lu / 1000 ))" \
      "$(awk -v a="$tv" -v b="$lu" 'BEGIN {printf "%.2f", a / b}')"
  done
fi

if command -v valgrind > /dev/null; then
  echo "callgrind instructions per iteration (tv4gl):"
  for loop in arith text call; do
    n=100000
    "tv_$loop" $n > "$work/c1.tvsrc"
    "tv_$loop" $((2 * n)) > "$work/c2.tvsrc"
    ir() {
      valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$tv4gl" -headless "$1" > /dev/null 2> "$work/cg.err"
      grep -o 'Collected : [0-9]*' "$work/cg.err" | awk '{print $3}'
    }
    a=$(ir "$work/c1.tvsrc")
    b=$(ir "$work/c2.tvsrc")
    printf '%-6s %8s\n' "$loop" "$(( (b - a) / n ))"
  done
fi
