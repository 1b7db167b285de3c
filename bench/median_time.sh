# Sourced by the benchmark scripts: median wall time of `runs` runs of a
# command (its output thrown away), in milliseconds or microseconds.
# Needs the caller's `runs`.
median_time() {
  local unit=$1; shift
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / unit )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
median_ms() { median_time 1000000 "$@"; }
median_us() { median_time 1000 "$@"; }

# Median processor time (user + system) of `runs` runs of a command, its
# output thrown away: what a shared machine's load disturbs least.
median_cpu_time() {
  local unit=$1; shift
  "${python:-python3}" - "$runs" "$unit" "$@" <<'PYEOF'
import os, subprocess, sys
runs, unit, cmd = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
times = []
for _ in range(runs):
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, _, usage = os.wait4(p.pid, 0)
    times.append(int((usage.ru_utime + usage.ru_stime) * unit))
times.sort()
print(times[(len(times) - 1) // 2])
PYEOF
}
median_cpu_ms() { median_cpu_time 1000 "$@"; }
median_cpu_us() { median_cpu_time 1000000 "$@"; }
