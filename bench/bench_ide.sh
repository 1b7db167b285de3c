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

# Find in Files over the generated tree (tests/ide/find_tree.py: 400 sources
# of 3,000 lines, 80 version files): the engine alone, then its peers grep
# and ripgrep on the same tree, whole word, case ignored, *.tvsrc (their
# output to a file: grep stops at the first hit when it writes to /dev/null).
tree="$data/tree"
[ -d "$tree" ] || python3 "$here/../tests/ide/find_tree.py" "$here/../examples" "$data"
if [ -x "$build/bench/find_in_files_engine" ]; then
  "$build/bench/find_in_files_engine" "$tree"
fi
out="$data/find_peer.txt"
echo "-- Find in Files' peers (median of $runs, ms)"
for word in marker_t print; do
  echo "grep -rn -i -w $word: $(median_ms sh -c "grep -rn -i -w --include='*.tvsrc' $word '$tree' > '$out'")"
  if command -v rg > /dev/null; then
    echo "rg -j1 -n -i -w $word: $(median_ms sh -c "rg -j1 -n -i -w -g '*.tvsrc' $word '$tree' > '$out'")"
  fi
done
rm -f "$out"

# In a window, under a private Xvfb each (bench/ide_latency.py): a character
# typed at the start and at the end of the 50,000- and 1,000,000-line files,
# Page Down in the 50,000-line file, and the time from start to the painted
# window (a first start, and a start again in the same settings folder), for tvdev (once apps/tvdev is built), the toolkit's own text control
# (bench/peer_text_control.cpp) and vim in xterm.
keys=${keys:-40}
for tool in Xvfb xdotool; do
  command -v "$tool" > /dev/null || { echo "bench_ide: $tool missing, window figures skipped"; exit 0; }
done
lat() { python3 "$here/ide_latency.py" "$@"; }
editors=()
[ -x "$build/apps/tvdev" ] && editors+=(tvdev)
[ -x "$build/bench/peer_text_control" ] && editors+=(textctrl)
command -v xterm > /dev/null && command -v vim > /dev/null && editors+=(vim)
echo "-- in a window (median, 95th percentile and maximum of $keys keys; open: one start)"
for ed in "${editors[@]}"; do
  for size in 50k 1m; do
    file="$data/big$size.tvsrc"
    case $ed in
      tvdev)
        run=("$build/apps/tvdev" "$file"); start_keys=""; end_keys="ctrl+End"
        run_end=("${run[@]}");;
      textctrl)
        run=("$build/bench/peer_text_control" "$file" start); start_keys=""; end_keys=""
        run_end=("$build/bench/peer_text_control" "$file" end);;
      vim)
        run=(xterm -geometry 120x45 -e vim -u NONE -N -n "$file"); start_keys="i"; end_keys="G A"
        run_end=("${run[@]}");;
    esac
    lat open "$ed open big$size" -- "${run[@]}"
    lat open "$ed open big$size again" --again -- "${run[@]}"
    lat type "$ed type at start of big$size" "$keys" --prekeys "$start_keys" -- "${run[@]}"
    lat type "$ed type at end of big$size" "$keys" --prekeys "$end_keys" -- "${run_end[@]}"
    if [ "$size" = 50k ]; then
      lat type "$ed Page Down in big$size" "$keys" --keysym ff56 -- "${run[@]}"
      # A GOLD command: GOLD Page Down and GOLD Page Up in turn (the ends of
      # the file).
      [ "$ed" = tvdev ] && lat type "$ed GOLD next/prior in big$size" "$keys" --gold --keysym ff56 --alternate ff55 \
        -- "${run[@]}"
    fi
  done
done

# Find in Files from the window: Return in the dialog to the filled Find
# pane (the rare word and "print"), and typing into the document while a
# search of seconds (every "e", not whole word) fills the pane.
if [ -x "$build/apps/tvdev" ]; then
  echo "-- Find in Files from the window (median and 95th percentile)"
  lat find "tvdev Find in Files marker_t to filled pane" 10 --word marker_t --other rare_u -- "$build/apps/tvdev" "$tree"
  lat find "tvdev Find in Files print to filled pane" 10 --word print --other rare_u -- "$build/apps/tvdev" "$tree"
  lat findtype "tvdev typing during Find in Files" 40 --word e -- "$build/apps/tvdev" "$tree"
fi

# Validate from the window (bench/ide_latency.py validate): Alt+V to the
# filled Build pane, beside tv4gl's own validate of the same files in the
# same run.
if [ -x "$build/apps/tvdev" ] && [ -x "$build/apps/tv4gl" ]; then
  echo "-- Validate from the window (median and 95th percentile of 40 runs)"
  lat validate "tvdev Alt+V to filled Build pane" 40 -- "$build/apps/tvdev"
fi
