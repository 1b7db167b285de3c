#!/usr/bin/python3
"""MongoDB structures beside pymongo on the same server: ADDs, a full EXTRACT
with FOR EACH, keyed finds and updates through tv4gl programs, and the same
operations through pymongo (python3-pymongo), against the test server
tests/mongo/fake_mongod.py (Debian packages no MongoDB server). Each phase is
a separate program, timed from outside; the time of a program that only opens
and closes the table is taken off. Medians of RUNS runs.
Usage: bench_mongo.py TV4GL [N] [RUNS]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.path.join(HERE, "..", "tests", "mongo", "fake_mongod.py")
DEF = os.path.join(HERE, "..", "tests", "programs", "mongo", "items.def")
TV4GL = os.path.abspath(sys.argv[1])
N = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 3

PHASES = {
    "open": "",
    "add": """FOR i% = 1% TO {n}%
  ADD TABLE s
    s(code) = "K" + TRIM$(STR$(i%))
    s(qty) = i%
    s(price) = 1.5
  END ADD
NEXT i%
""",
    "scan": """t% = 0%
EXTRACT TABLE s
END EXTRACT
FOR EACH s
  t% = t% + s(qty)
NEXT s
PRINT t%
""",
    "find": """t% = 0%
FOR i% = 1% TO {n}%
  SET TABLE s, FIELD code: KEY "K" + TRIM$(STR$(i%))
  t% = t% + s(qty)
NEXT i%
PRINT t%
""",
    "update": """FOR i% = 1% TO {n}%
  SET TABLE s, FIELD code: KEY "K" + TRIM$(STR$(i%))
  s(qty) = i% + 1%
  UNLOCK TABLE s
NEXT i%
""",
}


def start_server(work):
    seed = os.path.join(work, "seed.json")
    with open(seed, "w") as f:
        f.write('{"tvdb.items": {"indexes": [["code"]], "documents": []}}')
    proc = subprocess.Popen([sys.executable, FAKE, "--seed", seed], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    return proc, int(proc.stdout.readline())


def tv4gl_phase(work, port, name, n):
    path = os.path.join(work, name + ".tvsrc")
    with open(path, "w") as f:
        f.write('OPEN STRUCTURE s: NAME "items", DATAFILE "mongodb://127.0.0.1:%d/tvdb/items", ACCESS OUTIN\n' % port)
        f.write(PHASES[name].format(n=n))
        f.write("CLOSE TABLE s\n")
    t0 = time.perf_counter()
    subprocess.run([TV4GL, "-headless", path], cwd=work, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t0


def pymongo_phases(port, n):
    import pymongo
    t = {}
    t0 = time.perf_counter()
    client = pymongo.MongoClient("mongodb://127.0.0.1:%d/" % port)
    coll = client.tvdb.items
    coll.find_one({"code": "none"})
    t["open"] = time.perf_counter() - t0
    t0 = time.perf_counter()
    for i in range(1, n + 1):
        coll.insert_one({"code": "K%d" % i, "qty": i, "price": 1.5})
    t["add"] = time.perf_counter() - t0
    t0 = time.perf_counter()
    total = sum(d["qty"] for d in coll.find({}))
    t["scan"] = time.perf_counter() - t0
    t0 = time.perf_counter()
    for i in range(1, n + 1):
        total += coll.find_one({"code": "K%d" % i})["qty"]
    t["find"] = time.perf_counter() - t0
    t0 = time.perf_counter()
    for i in range(1, n + 1):
        d = coll.find_one({"code": "K%d" % i})
        coll.update_one({"_id": d["_id"]}, {"$set": {"qty": i + 1}})
    t["update"] = time.perf_counter() - t0
    client.close()
    return t


def main():
    ours = {k: [] for k in PHASES}
    peer = {k: [] for k in PHASES}
    for _ in range(RUNS):
        with tempfile.TemporaryDirectory() as work:
            with open(DEF) as src, open(os.path.join(work, "items.def"), "w") as dst:
                dst.write(src.read())
            with open(os.path.join(work, "items.str"), "w") as f:
                f.write("STR01 N\nDEF" + "items.def".ljust(64) + " " * 10 + "    NNNN\nDAT" +
                        "mongodb://127.0.0.1/tvdb/items".ljust(64) + "MONGODB".ljust(10) + "NNNN\n")
            server, port = start_server(work)
            try:
                base = tv4gl_phase(work, port, "open", N)
                ours["open"].append(base)
                for name in ("add", "scan", "find", "update"):
                    ours[name].append(tv4gl_phase(work, port, name, N) - base)
            finally:
                server.stdin.close()
                server.wait()
            server, port = start_server(work)
            try:
                for k, v in pymongo_phases(port, N).items():
                    peer[k].append(v)
            finally:
                server.stdin.close()
                server.wait()
    print("%d documents, medians of %d runs (seconds)" % (N, RUNS))
    print("%-8s %10s %10s %8s" % ("phase", "tv4gl", "pymongo", "ratio"))
    for name in PHASES:
        a, b = statistics.median(ours[name]), statistics.median(peer[name])
        print("%-8s %10.3f %10.3f %8.2f" % (name, a, b, a / b if b else float("nan")))


if __name__ == "__main__":
    main()
