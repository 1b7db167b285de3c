#!/usr/bin/env bash
# PASS speed: 1,000 waited PASS commands of "true" run by "tv4gl -headless"
# beside 1,000 subprocess.run(['true']) calls of Python 3 in the same run.
# The start-up of each interpreter is measured alone (an empty program, an
# empty script) and subtracted. Prints the median wall time of RUNS runs.
# Usage: bench/bench_pass.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_pass: $tv4gl not built"; exit 1; }
python=$(command -v python3)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/pass.tvsrc" <<'EOF2'
FOR I% = 1% TO 1000%
  PASS "true"
NEXT I%
EOF2
echo 'PRINT "";' > "$work/empty.tvsrc"
cat > "$work/pass.py" <<'EOF2'
import subprocess
for _ in range(1000):
    subprocess.run(['true'])
EOF2
cat > "$work/empty.py" <<'EOF2'
import subprocess
EOF2

ms() {  # wall milliseconds of one run of the command
  local t0 t1
  t0=$(date +%s%N)
  "$@" > /dev/null
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A times
for _ in $(seq "$runs"); do
  times[tv]+="$(ms "$tv4gl" -headless "$work/pass.tvsrc") "
  times[tv0]+="$(ms "$tv4gl" -headless "$work/empty.tvsrc") "
  times[py]+="$(ms "$python" "$work/pass.py") "
  times[py0]+="$(ms "$python" "$work/empty.py") "
done
m() { tr ' ' '\n' <<< "${times[$1]}" | grep -v '^$' | median; }
tv=$(m tv); tv0=$(m tv0); py=$(m py); py0=$(m py0)
echo "1,000 waited PASS \"true\": tv4gl ${tv} ms (start-up ${tv0} ms, net $((tv - tv0)) ms)"
echo "1,000 subprocess.run(['true']): python3 ${py} ms (start-up ${py0} ms, net $((py - py0)) ms)"
