"""A program waiting for a record lock that another program holds while it
waits at an INPUT: the waiter sleeps (its processor time, from
/proc/PID/stat, stays near zero while it waits) and gets the record as soon
as the holder lets it go; when the holder is killed instead, the sleeping
waiter still finds it dead and gets the record. (The waiter used to spin a
whole processor for as long as the holder waited: 301 ticks in 3 s.)

Usage: lock_wait.py TV4GL FDL2KDX KDXLOCKMON WORKDIR"""
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")
# The window over which the waiter's processor time is measured, and what it
# may use in it: a spinning waiter uses the whole window.
WINDOW_S = 2.0
MOST_TICKS = 0.05 * WINDOW_S * TICKS


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])   # utime, stime


def queue_of(kdxlockmon, work):
    out = os.path.join(work, "locks.json")
    run = subprocess.run([kdxlockmon, "-json", out, os.path.join(work, "holder.kdx")], cwd=work,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stdout + run.stderr
    with open(out, encoding="utf-8") as f:
        doc = json.load(f)
    return [q for file in doc["files"] for bucket in file.get("reclock_buckets", [])
            for entry in bucket["entries"] for q in entry["queue"]]


def wait_until_queued(kdxlockmon, work, pid, proc):
    """Polls the lock table (not a clock) until the waiter's entry is there."""
    while True:
        states = {q["process_id"]: q["state"] for q in queue_of(kdxlockmon, work)}
        if states.get(pid) == "PENDING":
            return
        assert proc.poll() is None, "the waiter ended: %r" % proc.stdout.read()


def line_within(proc, seconds):
    ready, _, _ = select.select([proc.stdout], [], [], seconds)
    return proc.stdout.readline() if ready else None


def start(tv4gl, work, program):
    return subprocess.Popen([tv4gl, "-headless", program], cwd=work, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True, bufsize=1)


def run_case(tv4gl, kdxlockmon, work, how):
    procs = []
    try:
        holder = start(tv4gl, work, "hold.tvsrc")
        procs.append(holder)
        assert holder.stdout.readline() == "locked\n"
        waiter = start(tv4gl, work, "want.tvsrc")
        procs.append(waiter)
        wait_until_queued(kdxlockmon, work, waiter.pid, waiter)
        before = cpu_ticks(waiter.pid)
        time.sleep(WINDOW_S)   # the measuring window, not a synchronisation
        used = cpu_ticks(waiter.pid) - before
        assert used <= MOST_TICKS, "%s: the waiter used %d ticks in %.1f s" % (how, used, WINDOW_S)
        if how == "released":
            holder.stdin.write("go\n")
            holder.stdin.flush()
            said = holder.stdout.readline()
            if said == "? \n":   # the INPUT's prompt and the line's end
                said = holder.stdout.readline()
            assert said == "released\n", repr(said)
            # Woken by the release, not by its next owner test (up to 5 s on).
            line = line_within(waiter, 3.0)
            assert line == "got 20\n", "%s: %r" % (how, line)
            holder.stdin.close()
            assert holder.wait(timeout=60) == 0
        else:
            holder.send_signal(signal.SIGKILL)
            holder.wait(timeout=60)
            # The owner test of a sleeping waiter still comes every 5 s.
            line = line_within(waiter, 30.0)
            assert line == "got 20\n", "%s: %r" % (how, line)
        assert waiter.wait(timeout=60) == 0
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()


def main():
    tv4gl, fdl2kdx, kdxlockmon, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name in ("holder.fdl", "holder.def", "holder.str"):
        shutil.copy(os.path.join(HERE, "lockmon_holder", name), work)
    for name in os.listdir(os.path.join(HERE, "lock_wait")):
        shutil.copy(os.path.join(HERE, "lock_wait", name), work)
    subprocess.run([fdl2kdx, "holder.fdl"], cwd=work, check=True, capture_output=True, timeout=60)
    fill = subprocess.run([tv4gl, "-headless", "fill.tvsrc"], cwd=work, capture_output=True, text=True,
                          timeout=60)
    assert fill.stdout == "filled\n", fill.stdout + fill.stderr
    for how in ("released", "killed"):
        run_case(tv4gl, kdxlockmon, work, how)
    print("ok")


if __name__ == "__main__":
    main()
