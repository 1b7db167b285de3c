#!/usr/bin/env python3
"""Programs of a node that is not the master, as a program of the master's
node sees the same file: node A (127.0.0.22, the master) and node B
(127.0.0.23) over one data folder.

- A node's last close leaves the other nodes' entries of the file's cluster
  block: B's programs open and close, then another program of B still opens
  through the master (role P), not as a second master with a lock table of
  its own that A's locks never reach.
- Opens by a relative name (as a structure file names its data), from the
  program's own current folder: B's program opens through its service as
  A's does; a relative name that leads outside the data folders is refused
  with status 38 and a line saying "outside the data folders".
- Record locks: while a program of A holds a record, a second program of A
  (one node) and a program of B (forwarded to A) each ask for it in turn by
  a keyed read, a read by pointer, a lock and a try. The try answers at once
  (124); the others wait (no answer while the holder holds it) and, once
  the holder releases, answer exactly as the program of A does (the keyed
  read and the read with the record, the lock with 13, granted after a
  wait).
Prints 'N passed, N failed'."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_nodes as sn  # noqa: E402


def run_in(folder, name, config, lines):
    """A probe of the node `config` started in `folder` on the file `name`:
    its answers to `lines` and its standard error."""
    env = dict(os.environ, KDXX_CONFIG=config)
    r = subprocess.run([os.path.abspath(sn.PROBE), name], input="".join(l + "\n" for l in lines) + "quit\n", capture_output=True,
                       text=True, cwd=folder, env=env, timeout=60)
    return r.stdout.split("\n")[:len(lines)], r.stderr


def waits_then(holder, asker, line, rec, quiet_s=1.0):
    """Asks `line` of `asker` while `holder` holds rec; the answer must not
    come within quiet_s; then the holder releases. (answer, came early)."""
    asker.p.stdin.write(line + "\n")
    asker.p.stdin.flush()
    try:
        early = asker.answers.get(timeout=quiet_s)
    except Exception:  # queue.Empty: it waits, as it must
        early = None
    got = holder.ask(f"unlock {rec}")
    sn.check(f"the holder releases ({line})", got == "unlock 1", got)
    answer = early if early is not None else asker.answers.get(timeout=15)
    return answer, early is not None


def main():
    work, data, path = sn.work_folders("kdxx_remote_", "remote.kdx")
    port = sn.free_port()
    tag = f"{os.getpid()}"
    addrs = {"A": "127.0.0.22", "B": "127.0.0.23"}
    cfgs = sn.node_configs(work, addrs, "REMOTE", "test.kdxxr", data, port)
    procs, logs, probes = {}, {}, []
    try:
        sn.start_services(addrs, cfgs, procs, logs)
        holder = sn.create_and_open_master(path, cfgs["A"], probes)

        # ---- relative names, from the program's own folder (each program of
        # B opens and closes: the node's last close leaves the master's entry
        # of the file's cluster block alone, so the next program of B opens
        # through the master again)
        outside = os.path.join(work, "outside.kdx")
        mk = sn.Probe(outside, None)
        mk.ask("create")
        mk.quit()
        sub = os.path.join(data, "sub")
        os.mkdir(sub)
        got, err = run_in(work, path, cfgs["B"], ["open", "close"])
        sn.check("B's first program opens by the whole name and closes", got == ["open 1 role P", "close 1"],
                 str(got))
        for what, folder, name in (("in the data folder", data, "remote.kdx"),
                                   ("through ..", sub, "../remote.kdx")):
            got, err = run_in(folder, name, cfgs["B"], ["open", "close"])
            sn.check(f"B's program opens by a relative name {what}", got == ["open 1 role P", "close 1"],
                     f"{got} {err.strip()}")
        keep = sn.Probe(outside, cfgs["A"])
        probes.append(keep)
        sn.check("A masters a file outside the data folders", keep.ask("open") == "open 1 role M")
        got, err = run_in(data, "../outside.kdx", cfgs["B"], ["open"])
        sn.check("a relative name outside the data folders is refused with 38", got == ["open 38 role -"], str(got))
        sn.check("saying so on standard error", "outside the data folders" in err and outside in err, err[-300:])
        sn.check("and in B's log", logs["B"].wait_for(f"outside the data folders: {outside}") is not None)

        # ---- record locks, one node beside two (B's program opens after B's
        # earlier programs all closed)
        local = sn.Probe(path, cfgs["A"])
        remote = sn.Probe(path, cfgs["B"])
        probes.extend([local, remote])
        got = remote.ask("open")
        sn.check("a later program of B opens through the master", got == "open 1 role P", got)
        sn.check("a second program of A opens", local.ask("open") == "open 1 role M")
        put = holder.ask("put alpha").split()
        sn.check("A writes", put[1] == "1", str(put))
        rec = " ".join(put[2:5])
        cases = [  # (what, line, what it answers once the record is free)
            ("a keyed read", "find alpha", f"find 1 alpha {rec}"),
            ("a read by pointer", f"read {rec}", "read 1 alpha"),
            ("a lock", f"lock {rec}", "lock 13"),
        ]
        for what, line, want in cases:
            answers = {}
            for who, asker in (("one node", local), ("across nodes", remote)):
                got = holder.ask(f"lock {rec}")
                sn.check(f"A's program holds the record ({what}, {who})", got == "lock 1", got)
                got = asker.ask(f"try {rec}")
                sn.check(f"a try on the held record answers 124 at once ({who})", got == "try 124", got)
                answers[who], early = waits_then(holder, asker, line, rec)
                sn.check(f"{what} waits for the lock ({who})", not early, answers[who])
                sn.check(f"{what} gets the record after the release ({who})", answers[who] == want, answers[who])
                asker.ask(f"unlock {rec}")
                asker.ask("release")
            sn.check(f"{what} answers across nodes as on one node", answers["across nodes"] == answers["one node"],
                     str(answers))
        for p in (remote, local, holder, keep):
            sn.check("close", p.ask("close") == "close 1")
            p.quit()
            probes.remove(p)
        sn.stop_services_cleanly(procs, logs)
    finally:
        sn.stop_everything(probes, procs)
        sn.remove_shm([f"test.kdxxr{n}.{tag}" for n in addrs])
        sn.print_logs_if_failed(logs, 40)
        shutil.rmtree(work, ignore_errors=True)
    return sn.summary()


if __name__ == "__main__":
    sys.exit(main())
