#!/usr/bin/python3
"""Whole-program tests of MongoDB structures: tv4gl -headless programs (made
from the .tvsrc.in files beside this script, with the server's port filled in)
read and write a collection of the fake server tests/mongo/fake_mongod.py,
started here with seed.json. Output is compared with CASE.out; the collection
the server holds afterwards is checked here. Usage: mongo_test.py TV4GL WORKDIR CASE"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
from script_support import free_port, fill_program  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.path.join(HERE, "..", "..", "mongo", "fake_mongod.py")
TV4GL, WORK, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
BOUND = 120  # seconds any one program may take
PYTHON = "/usr/bin/python3"  # Debian's, which has python3-bson and python3-mongomock


def skip_without_peers():
    probe = subprocess.run([PYTHON, "-c", "import bson, mongomock"], capture_output=True)
    if probe.returncode != 0:
        print("SKIP: python3-bson and python3-mongomock are needed (scripts/install-deps.sh brings them)")
        sys.exit(77)


class Server:
    def __init__(self, seed=None):
        self.dump = os.path.join(WORK, "dump.json")
        args = [PYTHON, FAKE, "--dump", self.dump]
        if seed:
            args += ["--seed", seed]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def documents(self, ns="tvdb.items"):
        if not os.path.exists(self.dump):
            return []
        with open(self.dump) as f:
            return json.load(f).get(ns, [])

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=BOUND)


def program(template, name, **fill):
    return fill_program(HERE, WORK, template, name, fill)


def run(path):
    env = dict(os.environ, TZ="UTC", XDG_STATE_HOME=os.path.join(WORK, "state"))
    proc = subprocess.run([TV4GL, "-headless", path], cwd=WORK, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=BOUND, env=env)
    return proc.returncode, proc.stdout


def expect_output(out):
    with open(os.path.join(HERE, CASE + ".out")) as f:
        want = f.read()
    if out != want:
        sys.stdout.write("--- expected\n" + want + "--- got\n" + out)
        sys.exit(1)


def check(condition, what):
    if not condition:
        print("FAILED: " + what)
        sys.exit(1)


def by_code(docs):
    return {d.get("code"): d for d in docs}


def main():
    skip_without_peers()
    if os.path.isdir(WORK):
        shutil.rmtree(WORK)
    os.makedirs(WORK)
    for name in ("items.def", "items.str", "items.schema"):
        shutil.copy(os.path.join(HERE, name), WORK)
    server = Server(os.path.join(HERE, "seed.json"))
    try:
        if CASE == "mongo_disjoint":
            # Four programs add and update disjoint documents of one collection at once.
            procs = []
            env = dict(os.environ, TZ="UTC", XDG_STATE_HOME=os.path.join(WORK, "state"))
            for n in range(4):
                path = program("mongo_writer", "writer%d" % n, PORT=server.port, N=n)
                procs.append(subprocess.Popen([TV4GL, "-headless", path], cwd=WORK, stdin=subprocess.DEVNULL,
                                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env))
            for p in procs:
                out, _ = p.communicate(timeout=BOUND)
                check(p.returncode == 0 and out.strip().endswith("done"), "a writer failed:\n" + out)
            docs = by_code(server.documents())
            for n in range(4):
                for i in range(25):
                    d = docs.get("W%d-%d" % (n, i + 10))
                    check(d is not None and d.get("qty") == i + 100 * n + 1, "writer %d document %d" % (n, i))
            check(len(docs) == 4 + 100, "the union of the four writers and the seed: %d documents" % len(docs))
            return
        rc, out = run(program(CASE, CASE, PORT=server.port, DEADPORT=free_port()))
        expect_output(out)
        if CASE == "mongo_write":
            check_writes(server.documents())
    finally:
        server.stop()


def check_writes(docs):
    d = by_code(docs)
    check("A1" not in d, "A1 was deleted")
    c1 = d.get("C1")
    check(c1 is not None, "C1 was added")
    # Typed by the default document: int, double, date, ObjectId.
    check(c1["qty"] == 104 and isinstance(c1["qty"], int), "qty updated to the int 104: %r" % c1.get("qty"))
    check(c1["price"] == 4.75, "price a double: %r" % c1.get("price"))
    check(c1["made"] == {"$date": "1970-01-01T00:00:00Z"}, "the date text written back as 0 ms: %r" % c1.get("made"))
    check(c1["ref"] == {"$oid": "65a1b2c3d4e5f60718293a4b"}, "ref an ObjectId: %r" % c1.get("ref"))
    # Not in the default document: by the field's value class.
    check(c1["count"] == 12 and isinstance(c1["count"], int), "count a 32-bit integer: %r" % c1.get("count"))
    check(c1["rate"] == {"$numberDecimal": "0.125"}, "rate a decimal: %r" % c1.get("rate"))
    check(c1["note"] == "first; {x}", "note a string: %r" % c1.get("note"))
    items = c1.get("items")
    price3 = items[3]["price"] if isinstance(items, list) else items["3"]["price"]
    check(price3 == 2.5, "items.3.price written as a double: %r" % items)
    # SET TABLE ..., FIELD: DATA JSON on an update, and a whole document by JSON.
    a2 = d.get("A2")
    check(a2["tags"] == ["red", "blue"], "tags set from JSON: %r" % a2.get("tags"))
    check(a2["name"] == "Axe", "other fields kept: %r" % a2)
    j1 = d.get("J1")
    check(j1 is not None and j1["dims"] == {"w": 2, "h": 5} and j1["qty"] == 108, "document from JSON: %r" % j1)
    check(j1["name"] == "From JSON plus a field", "a stored field wins over the document text: %r" % j1)
    check(d.get("J2", {}).get("qty") == 101, "DATA without JSON is the document too: %r" % d.get("J2"))
    # A 64-bit integer stays one when it is written back.
    check(d["B1"]["qty"] == {"$numberLong": "109"}, "B1's qty a 64-bit integer: %r" % d["B1"].get("qty"))


if __name__ == "__main__":
    main()
