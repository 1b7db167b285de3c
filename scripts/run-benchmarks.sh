#!/usr/bin/env bash
# Runs every benchmark program under bench/ in turn.
set -euo pipefail
build=${1:-build/release}
found=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ "$found" = 1 ] || echo "no benchmarks built yet"
# Compile speed of tv4gl beside python3 -m py_compile (a script, not a binary).
echo "== bench_compile"
bash bench/bench_compile.sh "$build"
# Instruction counts per kernel under callgrind (independent of the load).
echo "== kernel_counts (callgrind instructions per call)"
bash bench/kernel_counts.sh "$build"
# Interpreter loops of tv4gl beside Lua 5.4 and Python 3 (a script).
echo "== bench_loops"
bash bench/bench_loops.sh "$build"
# The start-up of an empty run beside Lua 5.4 and CPython.
echo "== bench_startup"
bash bench/bench_startup.sh "$build"
# X$ = X$ + "a" in tv4gl beside Python 3 and Lua 5.4 appends (a script).
echo "== bench_append"
bash bench/bench_append.sh "$build"
# LINE INPUT # over a 100 MB text file beside Python 3 and awk (a script).
echo "== bench_line_input"
bash bench/bench_line_input.sh "$build"
# mailto:// sending beside smtplib, smtp:// receiving beside aiosmtpd.
echo "== bench_mail"
bash bench/bench_mail.sh "$build"
# SET and ASK SYSTEM, SYMBOL round trips beside Python 3's os.environ and shelve.
echo "== bench_symbols"
bash bench/bench_symbols.sh "$build"
# Clusters: adding rows, index build, indexed and scanned lookups beside
# Python 3 dicts and Lua 5.4 tables (a script).
echo "== bench_clusters"
bash bench/bench_clusters.sh "$build"
# CLUSTER INPUT of a million CSV and JSON rows beside Python's csv and json
# and pandas (a script).
echo "== bench_cluster_import"
bash bench/bench_cluster_import.sh "$build"
# Column statistics over a million rows beside numpy and Python's statistics.
echo "== bench_statistics"
bash bench/bench_statistics.sh "$build"
# EXTRACT + SORT of a million records through tv4gl beside SQLite and GNU sort.
echo "== bench_extract"
bash bench/bench_extract.sh "$build"
# kdxbackup and kdxrestore of a 1 GB record file beside cp and SQLite's
# .backup and .restore, and four writers during a backup (a script).
echo "== bench_backup"
bash bench/bench_backup.sh "$build"
# Structures over a PostgreSQL table through ODBC beside psycopg2 and psql on
# one private server: 100,000 ADDs, a scan, 10,000 FINDs and 10,000 UPDATEs.
echo "== bench_odbc"
/usr/bin/python3 bench/bench_odbc.py "$build/apps/tv4gl"
# tcp:// round trips and 1 GiB through one channel beside Python 3 sockets and
# socat (a script).
echo "== bench_net"
python3 bench/bench_net.py "$build/apps/tv4gl"
# Static files of tvins_webserver beside Debian's nginx under wrk (a script).
echo "== bench_webserver"
bash bench/bench_webserver.sh "$build"
# Handler programs behind tvins_webserver beside a WSGI app under gunicorn (a script).
echo "== bench_handlers"
bash bench/bench_handlers.sh "$build"
echo "== bench_handlers (a page the handler builds)"
PAGE=table HANDLER_COUNTS="1 4" bash bench/bench_handlers.sh "$build"
# TVDEV's editor core beside vim -es and highlight on the same sources.
echo "== bench_ide"
bash bench/bench_ide.sh "$build"
# The window shell: a million lines in tv4gl's window beside xterm, and the
# full repaint of a 200 x 60 console (under a private Xvfb).
echo "== bench_window"
bash bench/bench_window.sh "$build"
# Record-lock round trips through the record-file service (two nodes on
# loopback) beside a loopback TCP echo of the same 160-byte message.
echo "== bench_service_locks"
python3 bench/bench_service_locks.py "$build/apps/kdxx_service" "$build/tests/kdxx_probe" 1000 5
# Adds through a node that is not the master (two nodes on loopback) beside a
# single node's durable adds and PostgreSQL's through ODBC, commits forced.
echo "== bench_service_adds"
/usr/bin/python3 bench/bench_service_adds.py "$build/apps/kdxx_service" "$build/tests/kdxx_probe" "$build/apps/tv4gl" 2000 3
