#!/usr/bin/env bash
# Clusters beside Python 3 dicts and Lua 5.4 tables, in the same run:
#   add:     1,000,000 rows added to a three-column cluster (INTEGER id,
#            STRING name, REAL amount); the peers build a dict / table of
#            the same rows keyed by id
#   build:   the id column's index built by a FINDROW (timed apart: five
#            builds, each after an assignment that makes the index stale;
#            the figure is per build)
#   lookup:  100,000 FINDROW lookups of ids through the index; the peers'
#            100,000 dict / table lookups (the programs make them ten times
#            over, the figure is per 100,000, so that the phase stands well
#            above the noise of the rest)
#   scan:    the same kind of lookup as a FOR EACH scan over every row (100
#            scans, given per lookup: a scan visits all 1,000,000 rows)
# Each figure is the difference of the median CPU times (user + system, of
# RUNS runs) of two programs, with and without the phase, so start-up and
# the other phases cancel out; CPU time rather than wall time keeps the
# figures steady on a loaded machine.
# Usage: bench/bench_clusters.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-3}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_clusters: $tv4gl not built"; exit 1; }
lua=$(command -v lua5.4 || true)
python=$(command -v python3 || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=1000000
lookups=100000
reps=10
builds=5
scans=100

# $1: the phases after adding the rows: none, once (one index build), build,
# lookup, scan.
tv_program() {
  cat <<EOF
CLUSTER c: INTEGER id, STRING name\$, REAL amount
FOR i% = 1% TO $rows%
  SET CLUSTER c: NEW
  c->id = i%
  c->name\$ = "customer"
  c->amount = i% * 0.25
NEXT i%
s = 0
EOF
  case $1 in
    once) echo 's = FINDROW(c->id, 1%)' ;;
    build)
      cat <<EOF
SET CLUSTER c: ROW 1%
FOR b% = 1% TO $builds%
  c->id = b%
  s = FINDROW(c->id, b%)
NEXT b%
EOF
      ;;
    lookup)
      cat <<EOF
s = FINDROW(c->id, 1%)
FOR r% = 1% TO $reps%
  FOR i% = 1% TO $lookups%
    k% = MOD(i% * 7919%, $rows%) + 1%
    s = s + FINDROW(c->id, k%)
  NEXT i%
NEXT r%
EOF
      ;;
    scan)
      cat <<EOF
FOR i% = 1% TO $scans%
  k% = MOD(i% * 7919%, $rows%) + 1%
  FOR EACH c
    IF c->id = k% THEN s = s + k%
  NEXT c
NEXT i%
EOF
      ;;
  esac
  echo 'PRINT s'
}
py_program() {
  cat <<EOF
def main():
    d = {}
    for i in range(1, $rows + 1):
        d[i] = (i, "customer", i * 0.25)
    s = 0
    if "$1" == "lookup":
        for r in range($reps):
            for i in range(1, $lookups + 1):
                s += d[(i * 7919) % $rows + 1][0]
    print(s)
main()
EOF
}
lua_program() {
  cat <<EOF
local function main()
  local d = {}
  for i = 1, $rows do d[i] = {i, "customer", i * 0.25} end
  local s = 0
  if "$1" == "lookup" then
    for r = 1, $reps do
      for i = 1, $lookups do s = s + d[(i * 7919) % $rows + 1][1] end
    end
  end
  print(s)
end
main()
EOF
}

for p in none once build lookup scan; do tv_program $p > "$work/tv_$p.tvsrc"; done
for p in none lookup; do
  py_program $p > "$work/py_$p.py"
  lua_program $p > "$work/lua_$p.lua"
done
echo "PRINT 0" > "$work/tv_empty.tvsrc"

source "$(dirname "$0")/median_time.sh"

# Every program must give its answer before it is timed.
check() {
  local want=$1; shift
  local got
  got=$("$@" 2>&1 | tr -d ' ')
  [ "$got" = "$want" ] || { echo "bench_clusters: $* printed $got, expected $want"; exit 1; }
}
check 0 "$tv4gl" -headless "$work/tv_none.tvsrc"
check 1 "$tv4gl" -headless "$work/tv_once.tvsrc"
check 1 "$tv4gl" -headless "$work/tv_build.tvsrc"
check "$(python3 -c "print(1 + $reps * sum((i * 7919) % $rows + 1 for i in range(1, $lookups + 1)))")" \
  "$tv4gl" -headless "$work/tv_lookup.tvsrc"
check "$(python3 -c "print(sum((i * 7919) % $rows + 1 for i in range(1, $scans + 1)))")" \
  "$tv4gl" -headless "$work/tv_scan.tvsrc"

tv_none=$(median_cpu_ms "$tv4gl" -headless "$work/tv_none.tvsrc")
tv_build=$(median_cpu_ms "$tv4gl" -headless "$work/tv_build.tvsrc")
tv_once=$(median_cpu_ms "$tv4gl" -headless "$work/tv_once.tvsrc")
tv_lookup=$(median_cpu_ms "$tv4gl" -headless "$work/tv_lookup.tvsrc")
tv_scan=$(median_cpu_ms "$tv4gl" -headless "$work/tv_scan.tvsrc")
empty=$(median_cpu_ms "$tv4gl" -headless "$work/tv_empty.tvsrc")
py_none=-; py_lookup=-; lua_none=-; lua_lookup=-; py_start=0; lua_start=0
if [ -n "$python" ]; then
  py_none=$(median_cpu_ms "$python" "$work/py_none.py")
  py_lookup=$(median_cpu_ms "$python" "$work/py_lookup.py")
  py_start=$(median_cpu_ms "$python" -c pass)
fi
if [ -n "$lua" ]; then
  lua_none=$(median_cpu_ms "$lua" "$work/lua_none.lua")
  lua_lookup=$(median_cpu_ms "$lua" "$work/lua_lookup.lua")
  lua_start=$(median_cpu_ms "$lua" -e '')
fi
sub() { [ "$1" = - ] || [ "$2" = - ] && echo - || echo $(( $1 - $2 )); }
ratio() { [ "$1" = - ] || [ "$2" = - ] || [ "$2" -le 0 ] && echo - || awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
tv_add=$(sub "$tv_none" "$empty")
py_add=$(sub "$py_none" "$py_start")
lua_add=$(sub "$lua_none" "$lua_start")
per_rep() { [ "$1" = - ] && echo - || echo $(( $1 / reps )); }
tv_lk=$(per_rep "$(sub "$tv_lookup" "$tv_once")")
py_lk=$(per_rep "$(sub "$py_lookup" "$py_none")")
lua_lk=$(per_rep "$(sub "$lua_lookup" "$lua_none")")
printf '%-28s %10s %10s %10s %8s\n' phase tv4gl_ms python_ms lua_ms tv/py
printf '%-28s %10s %10s %10s %8s\n' "add $rows rows" "$tv_add" "$py_add" "$lua_add" "$(ratio "$tv_add" "$py_add")"
printf '%-28s %10s %10s %10s %8s\n' "index build ($rows rows)" "$(( $(sub "$tv_build" "$tv_none") / builds ))" - - -
printf '%-28s %10s %10s %10s %8s\n' "$lookups indexed lookups" "$tv_lk" "$py_lk" "$lua_lk" "$(ratio "$tv_lk" "$py_lk")"
scan=$(sub "$tv_scan" "$tv_none")
printf '%-28s %10s %10s %10s %8s\n' "FOR EACH scan, per lookup" "$(awk -v a="$scan" -v n="$scans" 'BEGIN {printf "%.1f", a / n}')" - - -
