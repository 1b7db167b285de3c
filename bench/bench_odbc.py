#!/usr/bin/python3
"""Tables over ODBC beside psycopg2 and psql on one private PostgreSQL 15.

A server is made with initdb and pg_ctl in a scratch folder (a free loopback
port, scram passwords, the password in a pass file; as nobody when run as
root, since initdb refuses root). Each round runs, for tv4gl (a structure
over the table through unixODBC and the PostgreSQL driver), psycopg2 and
psql in turn, the same four steps on a table emptied first, every statement
committed on its own (autocommit), the same statements with the same values:

  adds     100,000 inserts of (id, name, price DECIMAL(9,2), n)
  scan     a full read of the table (tv4gl: EXTRACT of the whole structure;
           the whole process, and on a line of its own the EXTRACT alone as
           the program times it, which is how psycopg2's scan is timed)
  finds    10,000 selects by the primary key, each row read (tv4gl: SET
           STRUCTURE ... KEY, a keyed FIND and its GET)
  updates  10,000 selects by the key, each row rewritten (every column set;
           tv4gl: the field changed after SET STRUCTURE ... KEY)

and prints the medians of the rounds' wall times and the rows per second.
The server runs with fsync off, so commits cost the clients' round trips
and the server's work, not the disk's. TV_BENCH_LOG=1 logs every statement
in the server's log; TV_BENCH_KEEP=1 keeps the scratch folder; TV_BENCH_DSN
adds lines to the DSN (driver options, "Key=value\n" each).
Usage: bench/bench_odbc.py TV4GL [ROUNDS] [ROWS]
"""
import os
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import psycopg2

PG = "/usr/lib/postgresql/15/bin/"
DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so"
FINDS = 10000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


CHILD_CPU = [0.0]  # processor time of the last command run (user + system)


def run(cmd, **kw):
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    CHILD_CPU[0] = usage.ru_utime + usage.ru_stime
    if p.returncode != 0:
        raise SystemExit("%s failed (%d):\n%s" % (" ".join(cmd), p.returncode, out.decode(errors="replace")))
    return out.decode(errors="replace")


def key(i, rows):
    """The i-th key of the finds and updates: spread over the table."""
    return (i * 7919) % rows + 1


def main():
    # A stopped run still stops its server (the finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    tv4gl = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    for need in (PG + "initdb", DRIVER, "/usr/lib/x86_64-linux-gnu/libodbc.so.2"):
        if not os.path.exists(need):
            print("skipped: %s is missing (scripts/install-deps.sh)" % need)
            return 0
    work = tempfile.mkdtemp(prefix="tv_bench_odbc.")
    os.chmod(work, 0o755)
    data = os.path.join(work, "pg")
    as_server = []
    if os.geteuid() == 0:
        os.mkdir(data)
        os.chown(data, 65534, 65534)
        as_server = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    password = "bench;pw}"
    pwfile = os.path.join(work, "pw")
    with open(pwfile, "w") as f:
        f.write(password + "\n")
    if as_server:
        os.chown(pwfile, 65534, 65534)
    port = free_port()
    started = False
    try:
        run(as_server + [PG + "initdb", "-D", data, "-U", "tvbench", "--auth=scram-sha-256", "--pwfile=" + pwfile])
        with open(os.path.join(data, "postgresql.conf"), "a") as f:
            # No disk flush at commit: the clients' own work is what is compared.
            f.write("listen_addresses='127.0.0.1'\nport=%d\nunix_socket_directories='%s'\nfsync=off\n"
                    % (port, data))
            if os.environ.get("TV_BENCH_LOG"):
                f.write("log_statement='all'\n")
        run(as_server + [PG + "pg_ctl", "-D", data, "-l", os.path.join(data, "log"), "-w", "-t", "60", "start"])
        started = True
        passfile = os.path.join(work, "pgpass")
        with open(passfile, "w") as f:
            f.write("127.0.0.1:%d:*:tvbench:%s\n" % (port, password.replace("\\", "\\\\").replace(":", "\\:")))
        os.chmod(passfile, 0o600)
        env = dict(os.environ, PGPASSFILE=passfile, ODBCSYSINI=work, ODBCINI=os.path.join(work, "odbc.ini"),
                   XDG_STATE_HOME=os.path.join(work, "state"), HOME=work)
        with open(os.path.join(work, "odbcinst.ini"), "w") as f:
            f.write("[TvPg]\nDriver=%s\n" % DRIVER)
        with open(os.path.join(work, "odbc.ini"), "w") as f:
            f.write("[tvbench]\nDriver=TvPg\nServername=127.0.0.1\nPort=%d\nDatabase=postgres\n"
                    "UseServerSidePrepare=1\nSSLmode=disable\n%s" % (port, os.environ.get("TV_BENCH_DSN", "")))
        psql = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", str(port), "-U", "tvbench",
                "-d", "postgres"]
        run(psql + ["-c", "create table bench (id integer primary key, name varchar(20), price decimal(9,2), "
                          "n integer)"], env=env)
        programs = write_programs(work, rows)
        scripts = write_psql_scripts(work, rows)

        scan_alone = []  # the tv4gl scan program's own EXTRACT time, each round

        def tv_step(name):
            def step():
                out = run([tv4gl, "-headless", programs[name]], cwd=work, env=env)
                if name == "scan":
                    scan_alone.append(float(out.split()[-1]))
            return step

        def psql_step(name):
            return lambda: run(psql + ["-f", scripts[name]], env=env)

        conn = psycopg2.connect(host="127.0.0.1", port=port, user="tvbench", dbname="postgres",
                                passfile=passfile)
        conn.autocommit = True
        clients = [
            ("tv4gl (ODBC structure)", {s: tv_step(s) for s in ("adds", "scan", "finds", "updates")}),
            ("psycopg2", py_steps(conn, rows)),
            ("psql", {s: psql_step(s) for s in ("adds", "scan", "finds", "updates")}),
        ]
        times = {c: {s: [] for s in ("adds", "scan", "finds", "updates")} for c, _ in clients}
        cpu = {c: {s: [] for s in ("adds", "scan", "finds", "updates")} for c, _ in clients}
        for _ in range(rounds):
            for client, steps in clients:
                with conn.cursor() as cur:
                    cur.execute("truncate bench")
                for step in ("adds", "scan", "finds", "updates"):
                    own = resource.getrusage(resource.RUSAGE_SELF)
                    t0 = time.perf_counter()
                    steps[step]()
                    times[client][step].append(time.perf_counter() - t0)
                    if client == "psycopg2":
                        now = resource.getrusage(resource.RUSAGE_SELF)
                        cpu[client][step].append(now.ru_utime + now.ru_stime - own.ru_utime - own.ru_stime)
                    else:
                        cpu[client][step].append(CHILD_CPU[0])
                with conn.cursor() as cur:
                    cur.execute("select count(*), sum(n) from bench")
                    count, total = cur.fetchone()
                    if count != rows or total != rows * (rows + 1) // 2 + FINDS:
                        raise SystemExit("%s left %d rows, sum %d" % (client, count, total))
        conn.close()
        counts = {"adds": rows, "scan": rows, "finds": FINDS, "updates": FINDS}
        print("rows %d, finds and updates %d, rounds %d; medians of wall time and of the client's own "
              "processor time (user + system)" % (rows, FINDS, rounds))
        print("%-24s %-8s %10s %12s %10s" % ("client", "step", "seconds", "rows/s", "cpu s"))
        for client, _ in clients:
            for step in ("adds", "scan", "finds", "updates"):
                m = statistics.median(times[client][step])
                print("%-24s %-8s %10.3f %12.0f %10.3f" % (client, step, m, counts[step] / m,
                                                          statistics.median(cpu[client][step])))
        m = statistics.median(scan_alone)
        print("%-24s %-8s %10.3f %12.0f %10s  (the EXTRACT alone, from after the open: the program's _ELAPSED)"
              % ("tv4gl (ODBC structure)", "scan", m, rows / m, "-"))
    finally:
        if started:
            subprocess.run(as_server + [PG + "pg_ctl", "-D", data, "-m", "immediate", "stop"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not os.environ.get("TV_BENCH_KEEP"):
            shutil.rmtree(work, ignore_errors=True)
    return 0


def write_programs(work, rows):
    name = '"bench in tvbench?user=tvbench"'
    head = "OPEN STRUCTURE s: NAME %s, ACCESS OUTIN\n" % name
    texts = {
        "adds": head + "FOR i%% = 1%% TO %d%%\n  ADD STRUCTURE s\n    s(id) = i%%\n"
                       "    s(name) = \"n\" + STR$(i%%)\n    s(price) = MOD(i%%, 1000%%) + 0.25\n    s(n) = i%%\n"
                       "  END ADD\nNEXT i%%\n" % rows,
        # The EXTRACT's own time (from after the open) printed last: the
        # "scan alone" row, measured as psycopg2's scan is (connected already).
        "scan": head + "START TIMER\nEXTRACT STRUCTURE s\nEND EXTRACT\nT = _ELAPSED\n"
                       "IF _EXTRACTED <> %d THEN PRINT \"lost rows\"\nPRINT T\n" % rows,
        # SET STRUCTURE ... KEY: a keyed FIND and the GET of the row found.
        "finds": head + "t = 0\nFOR i%% = 1%% TO %d%%\n  k%% = MOD(i%% * 7919%%, %d%%) + 1%%\n"
                        "  SET STRUCTURE s, FIELD id: KEY STR$(k%%)\n  t = t + s(n)\nNEXT i%%\n" % (FINDS, rows),
        "updates": head + "FOR i%% = 1%% TO %d%%\n  k%% = MOD(i%% * 7919%%, %d%%) + 1%%\n"
                          "  SET STRUCTURE s, FIELD id: KEY STR$(k%%)\n  s(n) = s(n) + 1%%\nNEXT i%%\n"
                          "SET STRUCTURE s, FIELD id: KEY \"1\"\n" % (FINDS, rows),
    }
    out = {}
    for step, text in texts.items():
        out[step] = os.path.join(work, step + ".tvsrc")
        with open(out[step], "w") as f:
            f.write(text)
    return out


def write_psql_scripts(work, rows):
    out = {}

    def script(step, lines):
        out[step] = os.path.join(work, step + ".sql")
        with open(out[step], "w") as f:
            f.write("\n".join(lines) + "\n")

    script("adds", ["prepare ins as insert into bench (id, name, price, n) values ($1 ,$2 ,$3 ,$4);"] +
           ["execute ins(%d, 'n%d', %d.25, %d);" % (i, i, i % 1000, i) for i in range(1, rows + 1)])
    script("scan", ["\\o /dev/null", "select bench.id, bench.name, bench.price, bench.n from bench;"])
    script("finds", ["\\o /dev/null", "prepare sel as select bench.id, bench.name, bench.price, bench.n from bench "
                     "where id = $1;"] + ["execute sel(%d);" % key(i, rows) for i in range(1, FINDS + 1)])
    # Each update sets every column to the row's values (n one more), as the
    # structure's UPDATE does; the select before it reads the row.
    lines = ["\\o /dev/null",
             "prepare sel as select bench.id, bench.name, bench.price, bench.n from bench where id = $1;",
             "prepare upd as update bench set id=$1, name=$2, price=$3, n=$4 where id = $5;"]
    for i in range(1, FINDS + 1):
        k = key(i, rows)
        lines.append("execute sel(%d) \\gset" % k)
        lines.append("execute upd(:id, :'name', :price, :n + 1, :id);")
    script("updates", lines)
    return out


def py_steps(conn, rows):
    def adds():
        with conn.cursor() as cur:
            for i in range(1, rows + 1):
                cur.execute("insert into bench (id, name, price, n) values (%s, %s, %s, %s)",
                            (i, "n%d" % i, "%d.25" % (i % 1000), i))

    def scan():
        with conn.cursor() as cur:
            cur.execute("select bench.id, bench.name, bench.price, bench.n from bench")
            count = sum(1 for _ in cur)
            assert count == rows

    def finds():
        total = 0
        with conn.cursor() as cur:
            for i in range(1, FINDS + 1):
                cur.execute("select bench.id, bench.name, bench.price, bench.n from bench where id = %s",
                            (key(i, rows),))
                total += cur.fetchone()[3]

    def updates():
        with conn.cursor() as cur:
            for i in range(1, FINDS + 1):
                cur.execute("select bench.id, bench.name, bench.price, bench.n from bench where id = %s",
                            (key(i, rows),))
                r = cur.fetchone()
                cur.execute("update bench set id=%s, name=%s, price=%s, n=%s where id = %s",
                            (r[0], r[1], r[2], r[3] + 1, r[0]))

    return {"adds": adds, "scan": scan, "finds": finds, "updates": updates}


if __name__ == "__main__":
    sys.exit(main())
