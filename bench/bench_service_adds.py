#!/usr/bin/python3
"""Adds through a node that is not the master, beside a single node's durable
adds and PostgreSQL's through ODBC (bench/bench_service_adds.py SERVICE PROBE
TV4GL [ADDS [ROUNDS]]).

Three kinds, each ADDS (default 2000) adds of 64-byte records under an
8-byte key, every add its own operation and durable when it returns:

  single node  a program of named node A alone (A's service running, no
               other node): each add takes the cluster lock, forces its
               in-flight copy and the data file (two forcings)
  two nodes    nodes A (the master, a program of A keeping the file open)
               and B on loopback; the adds are a program of B's, whose
               operations do the same forcing work, its locks and opens
               going through B's service to A's
  PostgreSQL   a tv4gl structure over a table of a private PostgreSQL 15
               through unixODBC, each ADD committed on its own, with the
               server's fsync and synchronous_commit on (every commit forced)

Every round runs each kind in turn on a fresh file (table emptied), the
order rotating; figures are medians of ROUNDS (default 3) rounds in adds per
second, with the ratio single node / two nodes (target: at most 3). The load
average is printed with them."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/kdx_service"))
import bench_odbc as bo  # noqa: E402

SERVICE, PROBE, TV4GL = (os.path.abspath(a) for a in sys.argv[1:4])
sys.argv = [sys.argv[0], SERVICE, PROBE] + sys.argv[4:]
import service_nodes as sn  # noqa: E402

ADDS = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
ROUNDS = int(sys.argv[4]) if len(sys.argv) > 4 else 3


def fill_rate(probe, n, prefix):
    t0 = time.perf_counter()
    got = probe.ask(f"fill {n} {prefix}", timeout=600)
    dt = time.perf_counter() - t0
    if got != f"fill {n}":
        raise SystemExit(f"adds failed: {got}")
    return n / dt


def new_file(path):
    for suffix in ("", "s", "j"):
        if os.path.exists(path + suffix):
            os.unlink(path + suffix)
    mk = sn.Probe(path, None)
    if mk.ask("create") != "create 1":
        raise SystemExit("cannot create " + path)
    mk.quit()


def single_node(path, cfgs, r):
    new_file(path)
    p = sn.Probe(path, cfgs["A"])
    assert p.ask("open") == "open 1 role M"
    rate = fill_rate(p, ADDS, f"s{r}_")
    p.ask("close")
    p.quit()
    return rate


def two_nodes(path, cfgs, r):
    new_file(path)
    a = sn.Probe(path, cfgs["A"])
    assert a.ask("open") == "open 1 role M"
    b = sn.Probe(path, cfgs["B"])
    got = b.ask("open")
    if got != "open 1 role P":
        raise SystemExit(f"B's program opens {got}")
    rate = fill_rate(b, ADDS, f"t{r}_")
    b.ask("close")
    b.quit()
    a.ask("close")
    a.quit()
    return rate


class Postgres:
    """A private PostgreSQL 15 whose commits are forced, and a tv4gl program
    adding ADDS rows through an ODBC structure."""

    def __init__(self, work):
        self.work = work
        data = os.path.join(work, "pg")
        self.as_server = []
        os.makedirs(work, exist_ok=True)
        os.chmod(work, 0o755)
        os.chmod(os.path.dirname(work), 0o755)
        if os.geteuid() == 0:
            os.mkdir(data)
            os.chown(data, 65534, 65534)
            self.as_server = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        self.data = data
        password = "bench;pw}"
        pwfile = os.path.join(work, "pw")
        with open(pwfile, "w") as f:
            f.write(password + "\n")
        if self.as_server:
            os.chown(pwfile, 65534, 65534)
        port = bo.free_port()
        bo.run(self.as_server + [bo.PG + "initdb", "-D", data, "-U", "tvbench", "--auth=scram-sha-256",
                                 "--pwfile=" + pwfile])
        with open(os.path.join(data, "postgresql.conf"), "a") as f:
            f.write("listen_addresses='127.0.0.1'\nport=%d\nunix_socket_directories='%s'\nfsync=on\n"
                    "synchronous_commit=on\n" % (port, data))
        bo.run(self.as_server + [bo.PG + "pg_ctl", "-D", data, "-l", os.path.join(data, "log"), "-w", "-t", "60",
                                 "start"])
        self.started = True
        passfile = os.path.join(work, "pgpass")
        with open(passfile, "w") as f:
            f.write("127.0.0.1:%d:*:tvbench:%s\n" % (port, password))
        os.chmod(passfile, 0o600)
        self.env = dict(os.environ, PGPASSFILE=passfile, ODBCSYSINI=work, ODBCINI=os.path.join(work, "odbc.ini"),
                        XDG_STATE_HOME=os.path.join(work, "state"), HOME=work)
        self.env.pop("KDXX_CONFIG", None)
        with open(os.path.join(work, "odbcinst.ini"), "w") as f:
            f.write("[TvPg]\nDriver=%s\n" % bo.DRIVER)
        with open(os.path.join(work, "odbc.ini"), "w") as f:
            f.write("[tvbench]\nDriver=TvPg\nServername=127.0.0.1\nPort=%d\nDatabase=postgres\n"
                    "UseServerSidePrepare=1\nSSLmode=disable\n" % port)
        self.psql = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", str(port), "-U",
                     "tvbench", "-d", "postgres"]
        bo.run(self.psql + ["-c", "create table bench (id integer primary key, name varchar(20), "
                                  "price decimal(9,2), n integer)"], env=self.env)
        self.program = bo.write_programs(work, ADDS)["adds"]

    def rate(self):
        bo.run(self.psql + ["-c", "truncate bench"], env=self.env)
        t0 = time.perf_counter()
        bo.run([TV4GL, "-headless", self.program], cwd=self.work, env=self.env)
        return ADDS / (time.perf_counter() - t0)

    def stop(self):
        subprocess.run(self.as_server + [bo.PG + "pg_ctl", "-D", self.data, "-m", "immediate", "stop"],
                       capture_output=True)


def main():
    work = tempfile.mkdtemp(prefix="tv_bench_adds.")
    data = os.path.join(work, "data")
    os.mkdir(data)
    path = os.path.join(data, "adds.kdx")
    port = sn.free_port()
    tag = f"{os.getpid()}"
    cfgs = sn.node_configs(work, {"A": "127.0.0.42", "B": "127.0.0.43"}, "BENCH", "bench.kdxxa", data, port)
    procs, pg = {}, None
    try:
        for n in ("A", "B"):
            procs[n] = subprocess.Popen([SERVICE, "--config", cfgs[n]], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        have_pg = all(os.path.exists(x) for x in (bo.PG + "initdb", bo.DRIVER))
        if have_pg:
            pg = Postgres(os.path.join(work, "pgwork"))
        else:
            print("PostgreSQL skipped: initdb or the ODBC driver is missing (scripts/install-deps.sh)")
        kinds = {"single node": lambda r: single_node(path, cfgs, r), "two nodes": lambda r: two_nodes(path, cfgs, r)}
        if pg:
            kinds["PostgreSQL (ODBC)"] = lambda r: pg.rate()
        rates = {k: [] for k in kinds}
        ratios = []
        names = list(kinds)
        for r in range(ROUNDS):
            order = names[r % len(names):] + names[:r % len(names)]
            got = {}
            for k in order:
                got[k] = kinds[k](r)
                rates[k].append(got[k])
            ratios.append(got["single node"] / got["two nodes"])
        print(f"{ADDS} adds per kind, medians of {ROUNDS} rounds, load average {os.getloadavg()[0]:.1f}")
        for k in names:
            print(f"  {k:20s} {statistics.median(rates[k]):10,.0f} adds/s   rounds: "
                  + ", ".join(f"{x:,.0f}" for x in rates[k]))
        print(f"  single node / two nodes: {statistics.median(ratios):.2f} (target at most 3)")
    finally:
        if pg:
            pg.stop()
        for p in procs.values():
            p.terminate()
            p.wait(timeout=30)
        sn.remove_shm([f"bench.kdxxa{n}.{tag}" for n in ("A", "B")])
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
