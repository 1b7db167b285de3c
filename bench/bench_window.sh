#!/usr/bin/env bash
# The window shell on a private Xvfb display: 1,000,000 lines printed by a
# program in tv4gl's own window (painted at the toolkit's pace) beside the same
# program run by `tv4gl -headless` inside xterm, the terminal emulator as its
# peer; then the window's full repaint of a 200 x 60 console (window_paint),
# and 10,000 lines into a text window beside the toolkit's list box
# (text_window_lines).
# Medians of $runs runs (default 3) of the wall time from start to the
# process's end.
set -euo pipefail
build=${1:-build/release}
runs=${runs:-3}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/median_time.sh"
tv4gl=$(cd "$build" && pwd)/apps/tv4gl
for tool in Xvfb xterm; do
  command -v "$tool" >/dev/null || { echo "bench_window: $tool missing, skipped"; exit 0; }
done
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
n=150
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
export DISPLAY=":$n" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" NO_AT_BRIDGE=1
cat > "$work/lines.tvsrc" <<'PROGRAM'
FOR I% = 1% TO 1000000%
  PRINT "line"; I%; "of the million lines printed through the console"
NEXT I%
PROGRAM
cd "$work"
window=$(median_ms "$tv4gl" lines.tvsrc)
terminal=$(median_ms xterm -geometry 80x30 -fa "DejaVu Sans Mono" -fs 10 -e "$tv4gl" -headless lines.tvsrc)
echo "1,000,000 lines: tv4gl window ${window} ms, xterm running tv4gl -headless ${terminal} ms (medians of $runs)"
if [ -x "$(dirname "$tv4gl")/../bench/window_paint" ]; then
  "$(dirname "$tv4gl")/../bench/window_paint" 2>/dev/null | tail -1
fi
if [ -x "$(dirname "$tv4gl")/../bench/text_window_lines" ]; then
  "$(dirname "$tv4gl")/../bench/text_window_lines" 2>/dev/null | tail -1
fi
