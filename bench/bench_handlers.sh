#!/usr/bin/env bash
# Handler programs behind tvins_webserver: wrk against a "hello" page answered
# by 1, 4 and 8 handler programs (tv4gl -scripthandler on one handler name),
# beside the same page from a Python WSGI application under Debian's gunicorn
# with as many workers (its default synchronous workers), on loopback ports.
# Each pairing runs ROUNDS times alternately; the medians are printed
# (requests per second, p99 latency), then the handlers' growth from 1 to 4.
# WS_THREADS, when set, gives the server that many worker threads (and at
# most that many reactors); HANDLER_COUNTS (default "1 4 8") the handler
# counts to run; WRK_THREADS (default 4) and CONNECTIONS (64) the client's.
# PAGE=table answers a page the handler has to build instead (200 rows of
# numbers, bench/table_handler.tvsrc beside bench/table_wsgi.py), where the
# handler's own work is a real share of each request.
# First the same server's static page of the same size, the ceiling of the
# client and the server's HTTP side; with each count the processor time of
# the server and of the handlers per request (from /proc) and of wrk (the
# shell's `time`): their sum times a rate is the processors that rate needs.
set -euo pipefail
build=${1:-build/release}
apps="$(cd "$build/apps" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
rounds=${ROUNDS:-3}
page=${PAGE:-hello}
case "$page" in hello|table) ;; *) echo "bench_handlers: PAGE is hello or table" >&2; exit 1;; esac
secs=${SECONDS_PER_RUN:-5}
conns=${CONNECTIONS:-64}
# 4 wrk threads: they drive 95-260 k req/s against a static page of the same
# server on this 15-processor machine (printed below as the ceiling), above
# what 4 handlers reach, while 8 take processors the server and the handlers
# need (a wrk thread that waits for its replies costs 25-35 us a request).
# 2 threads cap the rate near 50 k req/s. The same client runs against gunicorn.
wrk_threads=${WRK_THREADS:-4}
command -v wrk >/dev/null || { echo "bench_handlers: wrk missing (scripts/install-deps.sh)"; exit 1; }
/usr/bin/python3 -c 'import gunicorn' 2>/dev/null || { echo "bench_handlers: python3-gunicorn missing (scripts/install-deps.sh)"; exit 1; }
work=$(mktemp -d)
pids=()
stop_all() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; pids=(); }
trap 'stop_all; rm -rf "$work"; rm -f "/dev/shm/tv.$(id -u).TVI_IPC_WAKE_hbench$$"' EXIT
mkdir -p "$work/www" "$work/run"
export TV_HANDLER_POOL="hbench$$" XDG_RUNTIME_DIR="$work/run"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_200() { for _ in $(seq 200); do [ "$(curl -s -o /dev/null -w '%{http_code}' "$1")" = 200 ] && return 0; sleep 0.05; done; echo "bench_handlers: $1 never answered" >&2; exit 1; }
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) processors; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# The processor time the hypervisor gave to others ("steal") over the runs: on
# a shared virtual machine it slows every thread hand-off, ours and the peer's.
cpu_start=$(grep '^cpu ' /proc/stat)
echo "page: $page; wrk: $wrk_threads threads, $conns connections, ${secs} s a run, $rounds rounds; tvins_webserver: its default worker threads"
# Processor time (clock ticks, user + system) of the processes given.
ticks() { local t=0 p; for p in "$@"; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0))); done; echo "$t"; }
hz=$(getconf CLK_TCK)
# One wrk run: req/s and p99 ms; with CPU_PIDS (server) and CPU_PIDS2
# (handlers) also their processor time per request in us.
run() {
  local s0 h0 s1 h1
  s0=$(ticks ${CPU_PIDS:-}); h0=$(ticks ${CPU_PIDS2:-})
  # The shell's `time` gives wrk's own processor time (user + system).
  local TIMEFORMAT="%3U %3S"
  { time wrk -t"$wrk_threads" -c"$conns" -d"${secs}s" --latency "$1" > "$work/wrk.out"; } 2> "$work/wrk.time"
  s1=$(ticks ${CPU_PIDS:-}); h1=$(ticks ${CPU_PIDS2:-})
  if grep -q "Non-2xx" "$work/wrk.out"; then echo "bench_handlers: $1 answered errors" >&2; cat "$work/wrk.out" >&2; exit 1; fi
  awk -v ds=$((s1 - s0)) -v dh=$((h1 - h0)) -v hz="$hz" -v wt="$(awk '{print $1 + $2}' "$work/wrk.time")" \
    '/Requests\/sec/ {r=$2} /requests in/ {n=$1} / 99%/ {l=$2} END {
      v=l+0; if (l ~ /us$/) v/=1000; else if (l ~ /ms$/) v=v; else if (l ~ /s$/) v*=1000;
      printf "%s %.3f %.1f %.1f %.1f\n", r, v, n ? ds * 1e6 / hz / n : 0, n ? dh * 1e6 / hz / n : 0, n ? wt * 1e6 / n : 0 }' "$work/wrk.out"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# The ceiling of the client and the server's HTTP side: the same server and
# wrk settings against a static page of the same size, no handler involved.
body_size=55; [ "$page" = table ] && body_size=6793
body=$(head -c "$body_size" /dev/zero | tr '\0' x)
echo "$body" > "$work/www/hello.html"
wp=$(free_port); sp=$(free_port)
"$apps/tvins_webserver" -home "$work" -statsport "$sp" -wwwroot "$work/www" -port "$wp" -port "$sp" \
  -https "$(free_port)" -certfile "$work/none.pem" ${WS_THREADS:+-threads "$WS_THREADS"} > "$work/ws.out" 2>&1 &
pids+=($!)
wait_200 "http://127.0.0.1:$wp/hello.html"
: > "$work/static"
for _ in $(seq "$rounds"); do CPU_PIDS=${pids[0]} run "http://127.0.0.1:$wp/hello.html" >> "$work/static"; done
echo "static page of the same server (the ceiling): $(cut -d' ' -f1 "$work/static" | median) req/s," \
  "server $(cut -d' ' -f3 "$work/static" | median) us a request, wrk $(cut -d' ' -f5 "$work/static" | median) us"
stop_all
printf "%-9s %14s %14s %12s %12s %14s %14s %12s\n" handlers "ours req/s" "gunicorn req/s" "ours p99 ms" "gunicorn p99 ms" \
  "server us/req" "handlers us/req" "wrk us/req"
for n in ${HANDLER_COUNTS:-1 4 8}; do
  wp=$(free_port); sp=$(free_port); gp=$(free_port)
  # The server keeps its default worker count: a handler request holds a
  # worker until its reply is out, so a small count (16) would cap the
  # requests in flight, and with them the rate, whatever the handlers can do.
  "$apps/tvins_webserver" -home "$work" -statsport "$sp" -wwwroot "$work/www" -port "$wp" -port "$sp" \
    -https "$(free_port)" -certfile "$work/none.pem" ${WS_THREADS:+-threads "$WS_THREADS"} > "$work/ws.out" 2>&1 &
  pids+=($!)
  server=$!
  handlers=()
  for _ in $(seq "$n"); do
    "$apps/tv4gl" -scripthandler "$here/${page}_handler.tvsrc" > /dev/null 2>&1 &
    pids+=($!)
    handlers+=($!)
  done
  /usr/bin/python3 -m gunicorn -w "$n" -b "127.0.0.1:$gp" --chdir "$here" --log-level warning "${page}_wsgi:app" \
    > "$work/gunicorn.out" 2>&1 &
  pids+=($!)
  wait_200 "http://127.0.0.1:$wp/~/hello"
  wait_200 "http://127.0.0.1:$gp/"
  sleep 1   # every handler program attached
  : > "$work/ours"; : > "$work/peer"
  for _ in $(seq "$rounds"); do
    CPU_PIDS=$server CPU_PIDS2="${handlers[*]}" run "http://127.0.0.1:$wp/~/hello" >> "$work/ours"
    run "http://127.0.0.1:$gp/" >> "$work/peer"
  done
  ours=$(cut -d' ' -f1 "$work/ours" | median)
  [ "$n" = 1 ] && one=$ours
  [ "$n" = 4 ] && four=$ours
  printf "%-9s %14s %14s %12s %12s %14s %14s %12s\n" "$n" "$ours" "$(cut -d' ' -f1 "$work/peer" | median)" \
    "$(cut -d' ' -f2 "$work/ours" | median)" "$(cut -d' ' -f2 "$work/peer" | median)" \
    "$(cut -d' ' -f3 "$work/ours" | median)" "$(cut -d' ' -f4 "$work/ours" | median)" "$(cut -d' ' -f5 "$work/ours" | median)"
  stop_all
done
echo "$cpu_start" "$(grep '^cpu ' /proc/stat)" | awk '{ t0 = 0; t1 = 0; for (i = 2; i <= 11; i++) t0 += $i;
  for (i = 13; i <= 22; i++) t1 += $i; st = $20 - $9; idle = ($16 + $17) - ($5 + $6);
  if (t1 > t0) printf "during the runs: steal %.1f%%, idle %.1f%% of processor time; load average now %s\n",
    100 * st / (t1 - t0), 100 * idle / (t1 - t0), "'"$(cut -d' ' -f1-3 /proc/loadavg)"'" }'
if [ -n "${one:-}" ] && [ -n "${four:-}" ]; then
  awk -v a="$one" -v b="$four" 'BEGIN { printf "growth from 1 to 4 handlers: %.2fx\n", b / a }'
fi
