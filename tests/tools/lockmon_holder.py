"""kdxlockmon against real holders: two tv4gl programs lock a record each (one
inside a routine, one in the main program) and wait; the lock monitor's
console and JSON show each holder with the place where it took its lock.
After the first holder is killed (the second keeps the file and its lock
table), the monitor shows "Unable to open process" and an empty source for it,
and the JSON still parses.

Usage: lockmon_holder.py TV4GL FDL2KDX KDXLOCKMON WORKDIR"""
import json
import os
import shutil
import signal
import subprocess
import sys

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lockmon_holder")


def monitor(kdxlockmon, work, spec):
    out = os.path.join(work, "locks.json")
    run = subprocess.run([kdxlockmon, "-json", out, spec], cwd=work, capture_output=True, text=True, timeout=60)
    with open(out, encoding="utf-8") as f:
        doc = json.load(f)
    queue = [q for file in doc["files"] for bucket in file.get("reclock_buckets", [])
             for entry in bucket["entries"] for q in entry["queue"]]
    return run, queue


def main():
    tv4gl, fdl2kdx, kdxlockmon, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name in os.listdir(HERE):
        shutil.copy(os.path.join(HERE, name), work)
    subprocess.run([fdl2kdx, "holder.fdl"], cwd=work, check=True, capture_output=True, timeout=60)
    holders = []
    try:
        for program in ("holder.tvsrc", "second.tvsrc"):
            p = subprocess.Popen([tv4gl, "-headless", program], cwd=work, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
            holders.append(p)
            line = p.stdout.readline()
            assert line == "locked\n", (program, repr(line))
        first, second = holders
        run, queue = monitor(kdxlockmon, work, "*.kdx")
        assert run.returncode == 0, run.stdout + run.stderr
        sources = {q["process_id"]: (q["state"], q["source"]) for q in queue}
        # The FOR EACH lines: the third line after the routine's header, the
        # fifth of the main program.
        assert sources == {first.pid: ("GRANTED", "HOLD_RECORD.3"), second.pid: ("GRANTED", "MAIN.5")}, queue
        assert "  Source Location: HOLD_RECORD.3\n" in run.stdout, run.stdout

        first.send_signal(signal.SIGKILL)
        first.wait(timeout=60)
        run, queue = monitor(kdxlockmon, work, os.path.join(work, "holder.kdx"))
        assert run.returncode == 0, run.stdout + run.stderr
        sources = {q["process_id"]: (q["state"], q["source"]) for q in queue}
        assert sources == {first.pid: ("GRANTED", ""), second.pid: ("GRANTED", "MAIN.5")}, queue
        assert "Unable to open process: %d\n" % first.pid in run.stdout, run.stdout
    finally:
        for p in holders:
            if p.poll() is None:
                p.kill()
                p.wait()
    print("ok")


if __name__ == "__main__":
    main()
