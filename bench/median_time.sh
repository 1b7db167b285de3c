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
