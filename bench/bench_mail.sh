#!/usr/bin/env bash
# E-mail throughput on loopback, each side beside its peer in the same run.
# Sending: N one-line mails from one tv4gl program through "mailto://" (wait:
# one after another; nowait: queued to the sender threads) into an aiosmtpd
# sink, beside Python's smtplib sending the same N, one connection per mail.
# Receiving: N mails over P parallel smtplib connections into an "smtp://"
# channel that a tv4gl program reads to the last, beside aiosmtpd taking the same.
# Prints mails per second of each.
# Usage: bench/bench_mail.sh [build-dir] [N] [P]
set -euo pipefail
build=${1:-build/release}
n=${2:-10000}
p=${3:-8}
tv4gl="$(cd "$build" && pwd)/apps/tv4gl"
[ -x "$tv4gl" ] || { echo "bench_mail: $tv4gl not built"; exit 1; }
py=/usr/bin/python3
peer="$(cd "$(dirname "$0")" && pwd)/bench_mail_peer.py"
work=$(mktemp -d)
sink_pid=""
trap '[ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null; rm -rf "$work"' EXIT

"$py" "$peer" sink "$work/port" "$work/count" 2>/dev/null &
sink_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { print b - a }'; }

for mode in wait nowait; do
  cat > "$work/send_$mode.tvsrc" <<EOF
FOR i% = 1% TO $n%
  OPEN #2: NAME "mailto://bob@example.org?server=127.0.0.1&port=$port&mailfrom=ann@example.org&subject=bench&$mode", ACCESS OUTPUT
  PRINT #2: "One line of text."
  CLOSE #2
NEXT i%
EOF
done
t0=$(now); "$tv4gl" -headless "$work/send_wait.tvsrc" > /dev/null; ours_wait=$(since "$t0")
t0=$(now); "$tv4gl" -headless "$work/send_nowait.tvsrc" > /dev/null; ours_nowait=$(since "$t0")
got=$(cat "$work/count")
theirs=$("$py" "$peer" smtplib "$port" "$n")
echo "send: tv4gl wait $(rate "$n" "$ours_wait")/s, tv4gl nowait $(rate "$n" "$ours_nowait")/s ($got taken in all), smtplib $(rate "$n" "$theirs")/s"

rport=$(( 20000 + RANDOM % 5000 ))
cat > "$work/receive.tvsrc" <<EOF
OPEN #1: NAME "smtp://?port=$rport&sockets=64&maxdupconnections=64", ACCESS INPUT
got% = 0%
DO WHILE got% < $n%
  LINE INPUT #1: s\$
  IF s\$ <> "" THEN got% = got% + 1%
LOOP
CLOSE #1
EOF
"$tv4gl" -headless "$work/receive.tvsrc" > /dev/null &
server=$!
for _ in $(seq 100); do (echo > "/dev/tcp/127.0.0.1/$rport") 2>/dev/null && break; sleep 0.1; done
t0=$(now)
"$py" "$peer" load "$rport" "$n" "$p" > /dev/null
wait "$server"
ours_recv=$(since "$t0")
theirs_recv=$("$py" "$peer" aiosmtpd_receive "$n" "$p" 2>/dev/null)
echo "receive ($p connections): tv4gl $(rate "$n" "$ours_recv")/s, aiosmtpd $(rate "$n" "$theirs_recv")/s"
