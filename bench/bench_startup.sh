#!/usr/bin/env bash
# Start-up of an empty run: "tv4gl -headless" on an empty program, the
# record-file utilities and the web server asked for their usage, beside Lua
# 5.4 (`lua5.4 -e ''`) and CPython (`python3 -c pass`) in the same run. Prints
# for each the median wall time and the median processor time (user + system)
# of RUNS runs in microseconds, the libraries mapped at start, and (with
# valgrind present) callgrind's instruction count of one run and the dynamic
# loader's share of it.
# Usage: bench/bench_startup.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-41}
apps="$(cd "$build" && pwd)/apps"
[ -x "$apps/tv4gl" ] || { echo "bench_startup: $apps/tv4gl not built"; exit 1; }
source "$(dirname "$0")/median_time.sh"
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
lua=$(command -v lua5.4 || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/empty.tvsrc"

# The loader's symbol look-ups and relocations, from LD_DEBUG's statistics.
relocations() { LD_DEBUG=statistics "$@" 2>&1 >/dev/null | awk '/final number of relocations:/ {print $NF; exit}'; }
# Shared objects mapped at start: ldd's lines, the vDSO and the loader included.
libraries() { ldd "$1" | wc -l; }
# callgrind's instruction count of one run, and the part spent in ld-linux.
instructions() {
  command -v valgrind >/dev/null || { echo "- -"; return; }
  local out="$work/cg.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1 || true
  local total loader
  total=$(awk '/^summary:/ {print $2}' "$out")
  loader=$(callgrind_annotate --inclusive=yes "$out" 2>/dev/null | awk '/rtld.c:_dl_start / {gsub(",", "", $1); print $1; exit}')
  echo "${total:--} ${loader:-0}"
}

printf '%-34s %10s %10s %6s %8s %12s %8s\n' "start-up of" "wall us" "cpu us" "libs" "relocs" "instructions" "loader%"
row() {
  local name=$1 exe=$2; shift 2
  local wall cpu libs relocs ins loader share
  wall=$(median_us "$@")
  cpu=$(median_cpu_us "$@")
  libs=$(libraries "$exe")
  relocs=$(relocations "$@")
  read -r ins loader < <(instructions "$@")
  share=-
  [ "$ins" != - ] && [ "$ins" -gt 0 ] && share=$(( 100 * loader / ins ))
  printf '%-34s %10s %10s %6s %8s %12s %8s\n' "$name" "$wall" "$cpu" "$libs" "${relocs:--}" "$ins" "$share"
}
cd "$work"
row "tv4gl -headless (empty program)" "$apps/tv4gl" "$apps/tv4gl" -headless "$work/empty.tvsrc"
# The utilities print their usage and end with status 1.
set +e
for tool in kdxchk fdl2kdx kdxrestore; do
  [ -x "$apps/$tool" ] && row "$tool (usage)" "$apps/$tool" "$apps/$tool"
done
set -e
row "tvins_webserver -help" "$apps/tvins_webserver" "$apps/tvins_webserver" -help
[ -n "$lua" ] && row "lua5.4 -e ''" "$lua" "$lua" -e ''
row "python3 -c pass" "$python" "$python" -c pass
