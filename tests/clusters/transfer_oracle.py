#!/usr/bin/env python3
"""CLUSTER INPUT, PRINT CLUSTER, WRITE CLUSTER and JSON$ against Python.

Seeded rows (texts with separators, doubled quotes, CR LF inside quotes and
non-ASCII letters; INTEGERs; decimals) are written by Python's csv module
(excel and excel-tab dialects). A program imports each file, prints it back
with PRINT CLUSTER to a file and writes it as JSON with WRITE CLUSTER; then

  - Python's csv reads the printed file and must find the rows it wrote;
  - Python's json parses the JSON and must find the same rows;
  - the JSON imported again and written again is the same text.

    transfer_oracle.py TV4GL [SEED] [ROWS]

The seed is printed; pass it back to replay a failure.
"""
import csv
import json
import os
import random
import subprocess
import sys
import tempfile
from decimal import Decimal

PIECES = ["a", "b", "Smith", "x y", ",", "\"", "\"\"", "'", ";", "|", "{", "}", "[", "]", "\\", ":",
          "\r\n", "é", "€", "日本", "0", "-1.5", ".05", "  ", "#"]


def text(rnd, tab_ok):
    parts = [rnd.choice(PIECES) for _ in range(rnd.randint(0, 6))]
    if tab_ok and rnd.random() < 0.2:
        parts.insert(rnd.randint(0, len(parts)), "\t")
    t = "".join(parts)
    # Imports drop trailing blanks, TABs and line feeds of a value.
    return t.rstrip(" \t\n\r\0") if t.endswith(("\n", " ", "\t")) else t


def rows_for(rnd, count, tab_ok):
    rows = []
    for _ in range(count):
        whole = rnd.randint(-10**9, 10**9)
        places = rnd.randint(0, 4)
        decimal = Decimal(rnd.randint(-10**12, 10**12)).scaleb(-places)
        rows.append([text(rnd, tab_ok), text(rnd, tab_ok), str(whole), str(decimal), text(rnd, tab_ok)])
    return rows


PROGRAM = """CLUSTER c: STRING s1$, s2$, INTEGER n, REAL r, STRING s3$
CLUSTER INPUT NAME "{src}"{opt}, HEADERS 1%: c
PRINT "lines"; _INTEGER
PRINT CLUSTER c NAME "{printed}"{opt}: ALL
WRITE CLUSTER NAME "{json1}": c
CLUSTER c USING c2
CLUSTER INPUT NAME "{json1}": c2
WRITE CLUSTER NAME "{json2}": c2
"""


def same_number(a, b):
    return Decimal(str(a)) == Decimal(str(b))


def check(work, tv4gl, name, rows, dialect, failures):
    src, printed = name + ".src", name + ".printed"
    json1, json2 = name + "1.json", name + "2.json"
    with open(os.path.join(work, src), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, dialect=dialect)
        w.writerow(["s1", "s2", "n", "r", "s3"])
        w.writerows(rows)
    opt = ", TAB" if dialect == "excel-tab" else ""
    program = PROGRAM.format(src=src, printed=printed, json1=json1, json2=json2, opt=opt)
    # The second cluster is declared USING the first.
    program = program.replace("CLUSTER c USING c2", "CLUSTER c2 USING c")
    path = os.path.join(work, name + ".tvsrc")
    with open(path, "w") as f:
        f.write(program)
    run = subprocess.run([tv4gl, "-headless", path], cwd=work, capture_output=True, stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        failures.append("%s: exit %d\n%s%s" % (name, run.returncode, run.stdout.decode(), run.stderr.decode()))
        return
    with open(os.path.join(work, printed), newline="", encoding="utf-8") as f:
        got = list(csv.reader(f, dialect=dialect))
    if got[0] != ["s1", "s2", "n", "r", "s3"]:
        failures.append("%s: names line %r" % (name, got[0]))
    for k, (want, have) in enumerate(zip(rows, got[1:]), start=1):
        if want[0] != have[0] or want[1] != have[1] or want[4] != have[4] or want[2] != have[2] \
                or not same_number(want[3], have[3]):
            failures.append("%s: printed row %d\n  wrote %r\n  got   %r" % (name, k, want, have))
            break
    if len(got) - 1 != len(rows):
        failures.append("%s: %d rows printed, %d written" % (name, len(got) - 1, len(rows)))
    with open(os.path.join(work, json1), "rb") as f:
        text1 = f.read()
    doc = json.loads(text1.decode("utf-8"), parse_float=Decimal)
    parsed = doc["c"]
    for k, (want, have) in enumerate(zip(rows, parsed), start=1):
        if [want[0], want[1], int(want[2]), want[4]] != [have["s1"], have["s2"], have["n"], have["s3"]] \
                or not same_number(want[3], have["r"]):
            failures.append("%s: JSON row %d\n  wrote %r\n  got   %r" % (name, k, want, have))
            break
    if len(parsed) != len(rows):
        failures.append("%s: %d JSON rows, %d written" % (name, len(parsed), len(rows)))
    with open(os.path.join(work, json2), "rb") as f:
        text2 = f.read()
    if text2.replace(b'"c2":', b'"c":', 1) != text1:
        failures.append("%s: the JSON imported and written again differs" % name)


def main():
    tv4gl = os.path.abspath(sys.argv[1])
    seed = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else random.randrange(1 << 30)
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    print("seed", seed)
    rnd = random.Random(seed)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        check(work, tv4gl, "csv", rows_for(rnd, count, True), "excel", failures)
        # A TAB inside a quoted field would end it (the import's rule for
        # tab-separated text): the tab-separated rows have none.
        check(work, tv4gl, "tsv", rows_for(rnd, count, False), "excel-tab", failures)
        # That rule itself, on one line.
        path = os.path.join(work, "tab.tvsrc")
        with open(path, "w") as f:
            f.write('CLUSTER t: a$, b$, c$, d$\n'
                    'CLUSTER INPUT DATA \'1\' + CHR$(9) + \'"x\' + CHR$(9) + \'y"\' + CHR$(9) + \'z\', TAB: t\n'
                    'PRINT CLUSTER t, UNQUOTED, FIELD "|": ALL\n')
        run = subprocess.run([tv4gl, "-headless", path], cwd=work, capture_output=True, stdin=subprocess.DEVNULL)
        if run.stdout.decode().splitlines()[-1:] != ['1|x|y"|z']:
            failures.append("a TAB ends a quoted field: %r %r" % (run.stdout, run.stderr))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
