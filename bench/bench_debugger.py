"""The interpreter loop with a debugger client attached (no breakpoint set)
beside the same program without a debugger, in the same run.

Usage: bench/bench_debugger.py TV4GL [RUNS]
Runs the arithmetic loop and the routine-call loop of bench/bench_loops.sh.
Prints the median seconds of RUNS runs of each: plain `tv4gl -headless
PROGRAM` from its start to its end, and `tv4gl -headless -debugwait PROGRAM`
from its start to the EXITED event, driven by the scripted client of
tests/debugger (connect, "OK", INITIALIZE, LAUNCH).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "debugger"))
from dbg_client import Client  # noqa: E402


def plain(tv4gl, program):
    t0 = time.monotonic()
    subprocess.run([tv4gl, "-headless", program], check=True, stdout=subprocess.DEVNULL,
                   cwd=os.path.dirname(program) or ".")
    return time.monotonic() - t0


def attached(tv4gl, program):
    t0 = time.monotonic()
    c = Client(tv4gl, os.path.basename(program), os.path.dirname(program) or ".").connect()
    c.sock.settimeout(600)
    c.handshake()
    c.call("INITIALIZE", "INITIALIZED")
    c.call("LAUNCH", "LAUNCHED")
    c.wait_for("EXITED")
    elapsed = time.monotonic() - t0
    c.call("TERMINATE", "TERMINATE")
    c.finish()
    return elapsed


PROGRAMS = {
    "arith": "S = 0\nFOR I% = 1% TO 10000000%\n  S = S + MOD(I%, 7%) * 3\nNEXT I%\nPRINT S\n",
    "call": "T% = 0%\nFOR I% = 1% TO 1000000%\n  add_two WITH A% = I%, B% = 1% RETURNING R%\n"
            "  T% = T% + R%\nNEXT I%\nPRINT T%\nEND\nROUTINE add_two WITH A%, B% RETURNING R%\n"
            "  R% = A% + B%\nEND ROUTINE\n",
}


def main():
    tv4gl = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="tvbenchdbg-")
    for name, text in PROGRAMS.items():
        program = os.path.join(work, name + ".tvsrc")
        with open(program, "w") as f:
            f.write(text)
        measure(tv4gl, program, runs)


def measure(tv4gl, program, runs):
    a, b = [], []
    for _ in range(runs):  # alternating, so load changes hit both alike
        a.append(plain(tv4gl, program))
        b.append(attached(tv4gl, program))
    ma, mb = statistics.median(a), statistics.median(b)
    print("%s: without debugger %.3f s, client attached %.3f s (%+.1f%%)" %
          (os.path.basename(program), ma, mb, (mb / ma - 1) * 100))


if __name__ == "__main__":
    main()
