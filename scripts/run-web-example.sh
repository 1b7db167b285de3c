#!/usr/bin/env bash
# The web example (examples/web_notes): tvins_webserver hands /~/notes to the
# notes handler program, which keeps the notes in a record file.
#   run-web-example.sh BUILD demo    adds two notes with curl, shows the page, stops
#   run-web-example.sh BUILD serve   serves on PORT (default 8080) until Ctrl-C
# Everything lives in a scratch folder (the record file, logs, the handler
# link's pool) and is removed at the end.
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
mode=${2:-demo}
port=${PORT:-8080}
top=$(pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tv_web.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  rm -f "/dev/shm/tv.$(id -u).TVI_IPC_WAKE_$TV_HANDLER_POOL"
}
export TV_HANDLER_POOL="notes$$"
trap cleanup EXIT
cp examples/web_notes/notes.* "$work"
mkdir -p "$work/home" "$work/www" "$work/run"
cd "$work"
"$build/apps/fdl2kdx" notes.fdl >/dev/null
# A handler link of this run's own, so a second run or a test never meets it.
export XDG_RUNTIME_DIR="$work/run"
if [ "$mode" = demo ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi
stats=$((port + 1))
# No secure port: the default one is named with a certificate that does not exist.
"$build/apps/tvins_webserver" -threads 4 -home home -wwwroot www -port "$port" -statsport "$stats" -port "$stats" \
  -https $((port + 2)) -certfile none.pem >server.out 2>&1 &
pids+=($!)
"$build/apps/tv4gl" -scripthandler notes.tvsrc >handler.out 2>&1 &
pids+=($!)
url="http://127.0.0.1:$port/~/notes"
for _ in $(seq 100); do
  curl -sf -o /dev/null --max-time 2 "$url" && break
  sleep 0.1
done
if [ "$mode" = serve ]; then
  echo "Notes: open $url (Ctrl-C ends the server and the handler)"
  wait
  exit 0
fi
curl -s --max-time 10 --data-urlencode "who=Ada" --data-urlencode "note=Tarvex handlers & <markup>" "$url" >/dev/null
curl -s --max-time 10 --data-urlencode "who=Grace" --data-urlencode "note=second note" "$url" >/dev/null
echo "The notes page after two posts:"
curl -s --max-time 10 "$url" | sed -n 's/.*<li>\(.*\)<\/li>.*/  \1/p'
