#!/usr/bin/env bash
# Runs the example programs with the freshly built tv4gl, each under a heading
# naming it, and ends by saying where the programs are.
set -euo pipefail
build=${1:-build/release}
if ! [ -x "$build/apps/tv4gl" ] || ! [ -f examples/hello.tvsrc ]; then
  echo "Tarvex is not built yet: $build/apps/tv4gl is missing."
  exit 1
fi
heading() {
  printf '\n== %s\n' "$1"
}
for example in hello loops_and_routines order_book; do
  heading "examples/$example.tvsrc"
  "$build/apps/tv4gl" -headless "examples/$example.tvsrc"
done
# The web application: tvins_webserver and a handler program (`make run-web` serves it).
heading "examples/web_notes: tvins_webserver and its handler program"
bash scripts/run-web-example.sh "$build" demo
# The order entry works on a record file made by fdl2kdx in a scratch folder.
heading "examples/order_entry.tvsrc on a record file made by fdl2kdx"
top=$(pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tv_example.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp examples/orders.fdl examples/orders.def examples/orders.str examples/order_entry.tvsrc "$work"
(cd "$work" && "$top/$build/apps/fdl2kdx" orders.fdl >/dev/null && "$top/$build/apps/tv4gl" -headless order_entry.tvsrc)
apps=$(cd "$build/apps" && pwd)
printf '\n== The programs\n'
echo "tv4gl, the record-file tools (fdl2kdx, kdxchk, kdxbackup ...) and tvins_webserver are in"
echo "  $apps"
echo "for example: $apps/tv4gl -headless examples/hello.tvsrc   ($apps/tv4gl -help lists the rest)"
