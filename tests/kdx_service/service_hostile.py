#!/usr/bin/env python3
"""Hostile peers against a record-file service's listener, with raw sockets on
loopback: node A (127.0.0.12, the master) and node B (127.0.0.13) list each
other and a Python peer at 127.0.0.19.

- Silent connections (from a listed address, from B's own address and from an
  unlisted one) hold no later peer: a Python peer's handshake and B's first
  open both come within 3 s, and A closes every silent connection by its
  handshake's deadline.
- Floods: 200 silent connections and 200 that finish their hello keep A's
  threads bounded (a receiver and a sender per connection, at most 64
  connections, at most 16 handshakes at once) and leave the peer its 4
  newest connections; 3,000 bad
  messages and 300 connections from an unlisted address leave a bounded log
  with a line giving the count of the lines suppressed.
- A false claimed address (a hello naming B from the Python peer's address,
  or naming the Python peer from an unlisted address) is refused: the
  connection ends and nothing it sends is served.
Afterwards B's program is still served and both services stop cleanly.
Prints 'N passed, N failed'."""
import os
import shutil
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_nodes as sn  # noqa: E402

A, B, PEER, STRANGER = "127.0.0.12", "127.0.0.13", "127.0.0.19", "127.0.0.50"


def threads_of(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def connect(port, source, host=A):
    return socket.create_connection((host, port), timeout=10, source_address=(source, 0))


def ended(s, timeout):
    """True when the other side ends the connection within timeout (what it
    sends before, such as its hello, is read and dropped)."""
    end = time.time() + timeout
    while time.time() < end:
        s.settimeout(max(0.05, end - time.time()))
        try:
            if not s.recv(4096):
                return True
        except socket.timeout:
            return False
        except OSError:
            return True
    return False


def hello_answered(s, timeout):
    """The 60-byte hello of the service within timeout."""
    buf, end = b"", time.time() + timeout
    while len(buf) < 60 and time.time() < end:
        s.settimeout(max(0.05, end - time.time()))
        try:
            got = s.recv(60 - len(buf))
        except (socket.timeout, OSError):
            return False
        if not got:
            return False
        buf += got
    return buf[:4] == b"KXH1"


def main():
    work, data, path = sn.work_folders("kdxx_hostile_", "hostile.kdx")
    port = sn.free_port()
    tag = f"{os.getpid()}"
    addrs = {"A": A, "B": B}
    cfgs = sn.node_configs(work, addrs, "HOSTILE", "test.kdxxh", data, port, extra_peers="," + PEER)
    procs, logs, probes, socks = {}, {}, [], []
    try:
        sn.start_services(addrs, cfgs, procs, logs)
        pa = sn.create_and_open_master(path, cfgs["A"], probes)

        # ---- silent connections, then a real peer and B's first open
        silent = [connect(port, src) for src in [PEER] * 6 + [B] * 6 + [STRANGER] * 6]
        socks.extend(silent)
        t0 = time.time()
        real = connect(port, PEER)
        socks.append(real)
        real.sendall(sn.hello(sn.text(PEER)))
        sn.check("a real peer's hello is answered within 3 s of 18 silent connections",
                 hello_answered(real, 3.0), f"{time.time() - t0:.1f} s")
        pb = sn.Probe(path, cfgs["B"])
        probes.append(pb)
        t0 = time.time()
        got = pb.ask("open", timeout=3)
        sn.check("B's first open (its service's first connection to A) within 3 s", got == "open 1 role P",
                 f"{got}, {time.time() - t0:.1f} s")
        sn.check("A closes every silent connection by the handshake's deadline",
                 all(ended(s, 8.0) for s in silent))
        for s in silent:
            s.close()
            socks.remove(s)

        # ---- floods of connections: A's threads stay bounded
        base = threads_of(procs["A"].pid)
        flood, peak = [], base
        for i in range(200):
            flood.append(connect(port, PEER))  # silent
            s = connect(port, PEER)
            s.sendall(sn.hello(sn.text(PEER)))
            flood.append(s)
            peak = max(peak, threads_of(procs["A"].pid))
        socks.extend(flood)
        sn.check("400 connections of one peer never take A past its bound of threads",
                 peak <= base + 2 * 64 + 2 * 16, f"{base} threads before, {peak} at most")
        end, now = time.time() + 8, threads_of(procs["A"].pid)
        while now > base + 8 and time.time() < end:
            time.sleep(0.1)
            now = threads_of(procs["A"].pid)
        sn.check("and leave the peer's 4 newest connections (2 threads each)", now <= base + 8,
                 f"{base} threads before, {now} after")
        got = pb.ask("try 5 1 1")
        sn.check("B is served during the flood", got == "try 1", got)
        sn.check("B releases", pb.ask("unlock 5 1 1") == "unlock 1")
        for s in flood:
            s.close()
            socks.remove(s)
        before = logs["A"].count("not listed")
        for i in range(300):
            s = connect(port, STRANGER)
            s.sendall(sn.hello(sn.text(STRANGER)))
            s.close()
        sn.check("300 connections of an unlisted address leave a bounded log",
                 logs["A"].wait_for("not listed: [0-9]+ more lines suppressed", 12) is not None and
                 logs["A"].count("not listed") - before <= 25, str(logs["A"].count("not listed") - before))

        # ---- a flood of bad messages on one connection
        before = logs["A"].count("Error in receive buffer")
        s = connect(port, PEER)
        socks.append(s)
        s.sendall(sn.hello(sn.text(PEER)))
        hello_answered(s, 5)
        s.sendall(b"".join(sn.frame(sn.lock_payload(this=i), seq=i + 1, trailer=7) for i in range(3000)))
        line = logs["A"].wait_for(r"Error in receive buffer: ([0-9]+) more lines suppressed", 12)
        lines = logs["A"].count("Error in receive buffer") - before
        sn.check("3,000 bad messages leave at most 21 lines", line is not None and lines <= 21, f"{lines} lines")
        def tally():
            printed, counted = 0, 0
            with logs["A"].lock:
                for l in logs["A"].lines:
                    if "Error in receive buffer" not in l:
                        continue
                    if "more lines suppressed" in l:
                        counted += int(l.split(": ")[2].split()[0])
                    else:
                        printed += 1
            return printed, counted

        end = time.time() + 12
        printed, counted = tally()
        while printed + counted < 3000 and time.time() < end:
            time.sleep(0.2)
            printed, counted = tally()
        sn.check("and count the suppressed ones", printed + counted == 3000, f"{printed} printed, {counted} counted")
        s.close()
        socks.remove(s)

        # ---- false claimed addresses
        for what, source, claim in (("B's address from the peer's", PEER, B),
                                    ("the peer's address from an unlisted one", STRANGER, PEER)):
            s = connect(port, source)
            socks.append(s)
            try:
                s.sendall(sn.hello(sn.text(claim)) + sn.frame(sn.lock_payload(remote_open=424242)))
            except OSError:
                pass  # refused already
            sn.check(f"a hello claiming {what} is refused", ended(s, 6.0))
            s.close()
            socks.remove(s)
        time.sleep(0.3)
        sn.check("nothing the false peers sent was served", logs["A"].count("naming no open") == 0,
                 str([l for l in logs["A"].lines if "naming no open" in l][:3]))
        sn.check("A says why", logs["A"].count("claimed address is not its source") >= 1)

        # ---- still served, and the services stop cleanly
        got = pb.ask("lock 6 1 1")
        sn.check("B still locks through A", got == "lock 1", got)
        sn.check("and unlocks", pb.ask("unlock 6 1 1") == "unlock 1")
        for p in (pb, pa):
            sn.check("close", p.ask("close") == "close 1")
            p.quit()
            probes.remove(p)
        sn.stop_services_cleanly(procs, logs)
    finally:
        for s in socks:
            s.close()
        sn.stop_everything(probes, procs)
        sn.remove_shm([f"test.kdxxh{n}.{tag}" for n in addrs])
        sn.print_logs_if_failed(logs, 50)
        shutil.rmtree(work, ignore_errors=True)
    return sn.summary()


if __name__ == "__main__":
    sys.exit(main())
