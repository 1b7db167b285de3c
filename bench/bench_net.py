#!/usr/bin/env python3
"""The tcp:// device beside its peers, in one run on the loopback address:
- 100,000 request-reply round trips between two tv4gl programs over tcp://
  beside the same loop between two Python 3 socket programs;
- 1 GiB sent through one tcp:// channel (1,024 PRINTs of 1 MiB from one tv4gl
  program, read as the packets they arrive in by another) beside socat sending
  1 GiB from /dev/zero to socat.
Each figure is the median wall time of RUNS runs of the sending side (the
receiver is started and listening first). Usage: bench_net.py TV4GL [RUNS]"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TV4GL = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
TRIPS = 100000
WORK = tempfile.mkdtemp(prefix="bench_net_")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            for line in f:
                fields = line.split()
                if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                    return True
    return False


def write(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def pair(server_cmd, client_cmd, port):
    """Starts the server, waits until it listens, times the client."""
    server = subprocess.Popen(server_cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.monotonic() + 60
    while not listening(port) and time.monotonic() < deadline and server.poll() is None:
        time.sleep(0.01)
    t0 = time.monotonic()
    client = subprocess.run(client_cmd, capture_output=True, text=True, timeout=900)
    elapsed = time.monotonic() - t0
    sout, _ = server.communicate(timeout=900)
    if client.returncode != 0 or server.returncode != 0:
        raise SystemExit("a side failed:\n" + client.stdout + client.stderr + sout)
    return elapsed, client.stdout + sout


def median(make):
    times = []
    for _ in range(RUNS):
        port = free_port()
        elapsed, _ = pair(*make(port), port)
        times.append(elapsed)
    return statistics.median(times)


def tv_round_trips(port):
    server = write("rt_server.tvsrc", f'''OPEN #1: NAME "tcp://?port={port}&timeout=60000", ACCESS OUTIN
FOR i% = 1% TO {TRIPS}%
  LINE INPUT #1: who$
  PRINT #1: "pong"
NEXT i%
CLOSE #1
''')
    client = write("rt_client.tvsrc", f'''OPEN #1: NAME "tcp://127.0.0.1?port={port}&timeout=60000", ACCESS OUTIN
FOR i% = 1% TO {TRIPS}%
  PRINT #1: "ping"
  LINE INPUT #1: who$
NEXT i%
CLOSE #1
''')
    return [TV4GL, "-headless", server], [TV4GL, "-headless", client]


PY_SERVER = '''import socket, sys
l = socket.create_server(("", int(sys.argv[1])))
c, _ = l.accept()
r, w = c.makefile("rb"), c.makefile("wb")
for _ in range(int(sys.argv[2])):
    r.readline()
    w.write(b"pong\\r\\n"); w.flush()
'''
PY_CLIENT = '''import socket, sys
c = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
r, w = c.makefile("rb"), c.makefile("wb")
for _ in range(int(sys.argv[2])):
    w.write(b"ping\\r\\n"); w.flush()
    r.readline()
'''


def py_round_trips(port):
    s, c = write("rt_server.py", PY_SERVER), write("rt_client.py", PY_CLIENT)
    return ([sys.executable, s, str(port), str(TRIPS)], [sys.executable, c, str(port), str(TRIPS)])


def tv_bulk(port):
    server = write("bulk_server.tvsrc", f'''OPEN #1: NAME "tcp://?port={port}&timeout=60000&maxreceivesize=2000000", ACCESS OUTIN
total = 0
DO WHILE total < 1073741824
  LINE INPUT #1: who$
  IF who$ = "" THEN EXIT DO
  ASK #1, SYMBOL "data": VALUE d$
  total = total + LEN(d$)
LOOP
PRINT "received"; total
CLOSE #1
''')
    client = write("bulk_client.tvsrc", f'''OPEN #1: NAME "tcp://127.0.0.1?port={port}&timeout=60000", ACCESS OUTIN
x$ = REPEAT$("x", 1048576)
FOR i% = 1% TO 1024%
  PRINT #1: x$
NEXT i%
CLOSE #1
''')
    return [TV4GL, "-headless", server], [TV4GL, "-headless", client]


def socat_bulk(port):
    return (["socat", "-u", "-b", "1048576", f"TCP-LISTEN:{port},reuseaddr", "OPEN:/dev/null"],
            ["socat", "-u", "-b", "1048576", "OPEN:/dev/zero,readbytes=1073741824", f"TCP:127.0.0.1:{port}"])


def main():
    port = free_port()
    _, out = pair(*tv_bulk(port), port)
    if "received 1073741824" not in out:
        raise SystemExit("the bulk transfer lost bytes:\n" + out)
    tv_rt, py_rt = median(tv_round_trips), median(py_round_trips)
    tv_b, so_b = median(tv_bulk), median(socat_bulk)
    print(f"{'workload':<34} {'tv4gl':>10} {'peer':>10} {'peer/tv':>8}")
    print(f"{'100,000 round trips (s), Python':<34} {tv_rt:10.2f} {py_rt:10.2f} {py_rt / tv_rt:8.2f}")
    print(f"{'1 GiB through one channel (s), socat':<34} {tv_b:10.2f} {so_b:10.2f} {so_b / tv_b:8.2f}")
    print(f"round trips per second: tv4gl {TRIPS / tv_rt:,.0f}, Python {TRIPS / py_rt:,.0f}; "
          f"bulk MiB/s: tv4gl {1024 / tv_b:,.0f}, socat {1024 / so_b:,.0f}")


main()
