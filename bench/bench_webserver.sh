#!/usr/bin/env bash
# Static files over keep-alive connections: wrk against tvins_webserver and
# against Debian's nginx serving the same 1 KB and 1 MB files from the same
# folder, on loopback ports, 1 and 8 wrk threads with 64 connections. Each
# pairing runs ROUNDS times alternately and the medians are printed (requests
# per second, p99 latency).
set -euo pipefail
build=${1:-build/release}
apps="$(cd "$build/apps" && pwd)"
rounds=${ROUNDS:-3}
secs=${SECONDS_PER_RUN:-5}
for tool in wrk nginx; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "bench_webserver: $tool missing (scripts/install-deps.sh)"; exit 1; }
done
work=$(mktemp -d)
trap 'kill $ws_pid $ng_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/nginx"
chmod 755 "$work" "$work/www"   # nginx's workers read as an unprivileged user
head -c 1024 /dev/urandom > "$work/www/1k.bin"
head -c 1048576 /dev/urandom > "$work/www/1m.bin"
chmod 644 "$work/www/"*
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wp=$(free_port); sp=$(free_port); np=$(free_port)
"$apps/tvins_webserver" -threads 16 -home "$work" -statsport "$sp" -wwwroot "$work/www" -port "$wp" -port "$sp" \
  -https "$(free_port)" -certfile "$work/none.pem" > "$work/ws.out" 2>&1 &
ws_pid=$!
workers=$(nproc)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on; tcp_nopush on; keepalive_requests 1000000;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$np; root $work/www; }
}
CONF
/usr/sbin/nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
ng_pid=$!
for p in $wp $np; do
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$p/1k.bin" && break; sleep 0.1; done
done
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tvins_webserver: 16 worker threads; nginx: $workers worker processes, sendfile on"
# One wrk run: requests/s and p99 in ms.
run() {
  local port=$1 file=$2 threads=$3
  wrk -t"$threads" -c64 -d"${secs}s" --latency "http://127.0.0.1:$port/$file" > "$work/wrk.out"
  if grep -q "Non-2xx" "$work/wrk.out"; then echo "bench_webserver: port $port answered errors" >&2; exit 1; fi
  awk '/Requests\/sec/ {r=$2} / 99%/ {l=$2} END {
      v=l+0; if (l ~ /us$/) v/=1000; else if (l ~ /ms$/) v=v; else if (l ~ /s$/) v*=1000; printf "%s %.3f\n", r, v }' "$work/wrk.out"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf "%-6s %-8s %14s %14s %12s %12s\n" file threads "ours req/s" "nginx req/s" "ours p99 ms" "nginx p99 ms"
for file in 1k.bin 1m.bin; do
  for threads in 1 8; do
    : > "$work/ours"; : > "$work/peer"
    for _ in $(seq "$rounds"); do
      run "$wp" "$file" "$threads" >> "$work/ours"
      run "$np" "$file" "$threads" >> "$work/peer"
    done
    printf "%-6s %-8s %14s %14s %12s %12s\n" "$file" "$threads" \
      "$(cut -d' ' -f1 "$work/ours" | median)" "$(cut -d' ' -f1 "$work/peer" | median)" \
      "$(cut -d' ' -f2 "$work/ours" | median)" "$(cut -d' ' -f2 "$work/peer" | median)"
  done
done
