#!/usr/bin/env bash
# `make fuzz`: builds the libFuzzer targets of fuzz/ with clang-14 (installing
# clang-14 and libfuzzer-14-dev when they are missing), seeds their corpora and
# runs every target at once, one process each under `nice`, for FUZZ_SECONDS.
# Findings land in build/fuzz/findings/<target>/, logs in build/fuzz/logs/.
# The exit status is 1 when any target saved a finding during this run (or
# stopped on one), 0 when every target ran clean.
# Usage: scripts/run-fuzz.sh [seconds]   (default: $FUZZ_SECONDS or 60)
set -euo pipefail
seconds=${1:-${FUZZ_SECONDS:-60}}
build=build/fuzz
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

need=()
for p in clang-14 libfuzzer-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

cmake -G Ninja -Wno-dev -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTV_FUZZ=ON -DTV_TESTS=OFF -DTV_BENCH=OFF >/dev/null
targets=()
for src in fuzz/*_fuzz.cpp; do
  name=$(basename "$src" _fuzz.cpp)
  targets+=("$name")
done
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-5}" --target "${targets[@]/#/fuzz_}"

# Seed corpora: whole programs for the compiler, their number literals for the
# REAL parsers, the system's message texts for FAO; every saved regression too.
corpus=$build/corpus
mkdir -p "$corpus"
for name in "${targets[@]}"; do mkdir -p "$corpus/$name"; cp -n fuzz/regressions/"$name"/* "$corpus/$name"/ 2>/dev/null || true; done
find tests/programs examples -name '*.tvsrc' -exec cp -n {} "$corpus/compile_source"/ \;
# Macros, blueprints and directives; web pages (their first byte picks the
# rewriter's starting state: 5 is a page whose first line is still to come).
find tests/programs/macros tests/programs/declarations examples -name '*.tvsrc' -exec cp -n {} "$corpus/macro_expand"/ \;
for f in tests/programs/pages/*.tvsrc; do printf '\005' | cat - "$f" > "$corpus/page_rewrite/$(basename "$f")"; done
i=0
grep -ohE '[-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?' tests/programs/*/*.tvsrc | sort -u | head -200 |
  while read -r lit; do printf '\005%s' "$lit" > "$corpus/real_parse/lit$((i++))"; done
grep -ohE '"[^"]*![^"]*"' runtime/*.cpp runtime/*.inc interp/*.cpp 2>/dev/null | sort -u | head -200 |
  while read -r text; do printf '\100\001\002\003\200\377\007\011%s' "${text//\"/}" > "$corpus/fao/msg$((i++))"; done
grep -ohE '^ *DATA .*' tests/programs/*/*.tvsrc | sed 's/^ *DATA *//' |
  while read -r text; do printf '%s\0\001\002\000\001' "$text" > "$corpus/data_scan/data$((i++))"; done

mkdir -p "$build/logs" "$build/findings"
# Findings of earlier runs stay in the folders; this run's are those newer than the stamp.
stamp="$build/logs/.run_start"
touch "$stamp"
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$build/findings/$name"
  max_len=4096; [ "$name" = compile_source ] && max_len=16384
  # -fork=1: a finding is saved and the run goes on to the end of its time.
  nice -n 10 "$build/fuzz/fuzz_$name" "$corpus/$name" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=6144 -malloc_limit_mb=2560 -max_len=$max_len -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name/" >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  stopped=0
  wait "${pids[$i]}" || stopped=1
  name=${targets[$i]}
  # Fork mode's last progress line: executions, coverage, oom/timeout/crash counts.
  last=$(grep -E '^#[0-9]+: cov' "$build/logs/$name.log" | tail -1)
  found=$(find "$build/findings/$name" -type f -newer "$stamp" | wc -l)
  echo "$name: ${seconds}s, $found finding(s); last: ${last:-?}"
  if [ "$stopped" != 0 ] || [ "$found" != 0 ]; then
    status=1
    echo "FINDING: $name (see $build/logs/$name.log and $build/findings/$name)" >&2
  fi
done
exit $status
