#!/usr/bin/env bash
# Runs the example program with the freshly built tv4gl.
set -euo pipefail
build=${1:-build/release}
if [ -x "$build/apps/tv4gl" ] && [ -f examples/hello.tvsrc ]; then
  "$build/apps/tv4gl" -headless examples/hello.tvsrc
  echo
  exec "$build/apps/tv4gl" -headless examples/loops_and_routines.tvsrc
fi
echo "Tarvex is built. tv4gl cannot run programs yet; see README.md for what works today."
