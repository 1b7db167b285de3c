#!/usr/bin/env python3
"""Runs one ODBC program test: tv4gl -headless PROGRAM over a SQLite file
made afresh from PROGRAM's ".sql" file, reached through the DSN "lite" of an
odbc.ini written beside it (ODBCSYSINI, ODBCINI). Standard output is compared
with PROGRAM's ".out" file; when PROGRAM has a ".query" file, its query's rows
afterwards (values separated by "|") are compared with its ".rows" file.
Exits 77 (skipped) when unixODBC or the SQLite ODBC driver is missing
(scripts/install-deps.sh installs them).

Called as: run_odbc_program.py TV4GL PROGRAM WORK STATE
"""
import os
import shutil
import sqlite3
import subprocess
import sys

DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"
MANAGER = "/usr/lib/x86_64-linux-gnu/libodbc.so.2"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    tv4gl, program, work, state = sys.argv[1:5]
    if not os.path.exists(DRIVER) or not os.path.exists(MANAGER):
        print("unixODBC or libsqliteodbc is not installed (scripts/install-deps.sh)")
        return 77
    stem = os.path.splitext(program)[0]
    name = os.path.basename(stem)
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    database = os.path.join(folder, "lite.db")
    with sqlite3.connect(database) as db:
        db.executescript(read(stem + ".sql"))
    # The driver stays loaded to the end, so that a sanitizer build's leak
    # report can name it: Debian's SQLite ODBC driver keeps blocks it
    # allocates while connecting, which are the driver's, not tv4gl's.
    with open(os.path.join(folder, "odbcinst.ini"), "w", encoding="utf-8") as f:
        f.write("[TvLite]\nDriver=%s\nDontDLClose=1\n" % DRIVER)
    with open(os.path.join(folder, "lsan.supp"), "w", encoding="utf-8") as f:
        f.write("leak:libsqlite3odbc.so\n")
    with open(os.path.join(folder, "odbc.ini"), "w", encoding="utf-8") as f:
        f.write("[lite]\nDriver=TvLite\nDatabase=%s\n" % database)
    shutil.copy(program, folder)
    env = dict(os.environ, ODBCSYSINI=folder, ODBCINI=os.path.join(folder, "odbc.ini"), XDG_STATE_HOME=state)
    env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"),
                                                 "suppressions=" + os.path.join(folder, "lsan.supp")]))
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "fast_unwind_on_malloc=0"]))
    run = subprocess.run([tv4gl, "-headless", os.path.basename(program)], cwd=folder, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    failed = False
    if run.returncode != 0:
        print("exit status %d\nstdout:\n%s\nstderr:\n%s" % (run.returncode, run.stdout, run.stderr))
        failed = True
    expected = read(stem + ".out")
    if run.stdout != expected:
        print("standard output differs\n--- expected:\n%s\n--- got:\n%s\nstderr:\n%s" % (expected, run.stdout, run.stderr))
        failed = True
    if os.path.exists(stem + ".query"):
        with sqlite3.connect(database) as db:
            rows = "".join("|".join("" if v is None else str(v) for v in row) + "\n"
                           for row in db.execute(read(stem + ".query")))
        wanted = read(stem + ".rows")
        if rows != wanted:
            print("table rows differ\n--- expected:\n%s\n--- got:\n%s" % (wanted, rows))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
