#!/usr/bin/env bash
# Runs the example programs with the freshly built tv4gl.
set -euo pipefail
build=${1:-build/release}
if [ -x "$build/apps/tv4gl" ] && [ -f examples/hello.tvsrc ]; then
  "$build/apps/tv4gl" -headless examples/hello.tvsrc
  echo
  "$build/apps/tv4gl" -headless examples/loops_and_routines.tvsrc
  echo
  "$build/apps/tv4gl" -headless examples/order_book.tvsrc
  echo
  # The web application: tvins_webserver and a handler program (`make run-web` serves it).
  bash scripts/run-web-example.sh "$build" demo
  echo
  # The order entry works on a record file made by fdl2kdx in a scratch folder.
  top=$(pwd)
  work=$(mktemp -d "${TMPDIR:-/tmp}/tv_example.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cp examples/orders.fdl examples/orders.def examples/orders.str examples/order_entry.tvsrc "$work"
  cd "$work"
  "$top/$build/apps/fdl2kdx" orders.fdl >/dev/null
  "$top/$build/apps/tv4gl" -headless order_entry.tvsrc
  exit 0
fi
echo "Tarvex is built. tv4gl cannot run programs yet; see README.md for what works today."
