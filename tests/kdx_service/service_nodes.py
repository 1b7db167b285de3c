#!/usr/bin/env python3
"""Record-file service nodes on one machine: nodes A and B (127.0.0.2 and
127.0.0.3, one shared folder) each run kdxx_service and a program (kdxx_probe).
B's program opens through B's service, which forwards to A, the master; record
locks of both programs exclude each other; a record B writes is read at A.
A Python peer then sends bad frames and bad hellos to A: each is refused with a
log line while B is still served. B's connection to A is cut (ss -K) while A
lives: B connects again and roles stay. A keyed node refuses a wrong proof and
serves a right one. Then A's service and program are killed -9:
B takes over within 10 s, its program's lock stays held, and a new program of
B sees that lock. Before that, eight programs of B run many lock pairs at
once beside a slowly reading peer of A: every answer comes, in order. Then three nodes: B and C hold locks taken at A; A dies; one
of B and C takes over, the other opens again at it and asks for its locks, and
both locks stay held. Prints 'N passed, N failed'."""
import hashlib
import hmac
import os
import queue
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_support import free_port  # noqa: E402
from service_common import any_failed, check, start_service, summary, work_folders  # noqa: E402,F401 (also for the other scripts)

SERVICE, PROBE = sys.argv[1], sys.argv[2]
# The Python peer node: listed among the services' peers, it connects from
# this address (a peer is judged by its source address).
PEER = "127.0.0.9"


class Probe:
    def __init__(self, path, config):
        env = dict(os.environ)
        if config:
            env["KDXX_CONFIG"] = config
        self.p = subprocess.Popen([PROBE, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, env=env, bufsize=1)
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            self.answers.put(line.strip())

    def ask(self, line, timeout=30):
        try:
            self.p.stdin.write(line + "\n")
            self.p.stdin.flush()
            return self.answers.get(timeout=timeout)
        except (queue.Empty, BrokenPipeError):
            return f"(no answer to {line})"

    def kill(self):
        self.p.kill()
        self.p.wait()

    def quit(self):
        try:
            self.p.stdin.write("quit\n")
            self.p.stdin.flush()
        except BrokenPipeError:
            pass
        self.p.wait(timeout=30)


def engine_tag(memory):
    """The prefix of a node's engine objects (kdxx_node_tag): N and the FNV-1a
    hash of its memory name."""
    h = 2166136261
    for ch in memory.encode():
        h = ((h ^ ch) * 16777619) & 0xFFFFFFFF
    return "N%08X" % h


def remove_shm(memories):
    """Removes what the nodes of these memory names left in /dev/shm (a killed
    program leaves its node's engine objects for the next opener to sweep)."""
    marks = list(memories) + [engine_tag(m) for m in memories]
    for f in os.listdir("/dev/shm"):
        if any(m in f for m in marks):
            try:
                os.unlink(os.path.join("/dev/shm", f))
            except OSError:
                pass


def text(addr):
    return ".".join("%03d" % int(x) for x in addr.split("."))


def frame(payload, seq=1, ts=0x1234, protocol=b"1001", iosize=None, trailer=None):
    n = 48 + len(payload) if iosize is None else iosize
    head = bytes(16) + protocol + struct.pack("<iiIQ", n, seq, 0, ts)
    return head + payload + struct.pack("<Q", ts if trailer is None else trailer)


def lock_payload(cmd=4, remote_open=0, bufsize=112, cmdtype=3, netcmd=1, this=0x55, rec=(5, 1, 1)):
    head = bytes(16) + struct.pack("<IIII", 1, 1, 0, 0) + struct.pack("<QQ", this, 0)
    head += struct.pack("<iIiiiHH", bufsize, 0x01000000, 1, 0, 0, cmdtype, netcmd)
    body = struct.pack("<iiQQIHHQ", cmd, 0, 0, remote_open, rec[0], rec[1], rec[2], 0)
    return head + body


def open_payload(filename, fileid, this=0x77):
    head = bytes(16) + struct.pack("<IIII", 1, 1, 0, 0) + struct.pack("<QQ", this, 0)
    head += struct.pack("<iIiiiHH", 457, 0x01000000, 1, 0, 0, 1, 1)
    body = struct.pack("<QQQ", 0, 0, 0) + filename.encode().ljust(256, b"\0") + fileid.encode().ljust(64, b"\0")
    return head + body + bytes([1]) + bytes(40)


def notice_payload(fileid, ranges, broadcast=1):
    head = bytes(16) + struct.pack("<IIII", 1, 1, 99, 0) + struct.pack("<QQ", 0, 0)
    head += struct.pack("<iIiiiHH", 2048, 0x01000000, 1, 0, 1, 4, 1)
    body = fileid.encode().ljust(64, b"\0") + struct.pack("<ii", len(ranges), broadcast)
    for first, count, btype in ranges:
        body += struct.pack("<IIBB6x", first, count, btype, 0)
    return head + body + bytes(2048 - 72 - len(body))


class PeerLink:
    """A Python peer node (127.0.0.9) on a connection to a service: sends
    frames and reads the messages that come back, one payload each."""

    def __init__(self, host, port):
        self.s = socket.create_connection((host, port), timeout=10, source_address=(PEER, 0))
        self.s.sendall(hello(text("127.0.0.9")))
        self.buf = b""
        self._need(60)
        self.buf = self.buf[60:]

    def _need(self, n, timeout=10):
        end = time.time() + timeout
        while len(self.buf) < n:
            self.s.settimeout(max(0.1, end - time.time()))
            try:
                got = self.s.recv(65536)
            except socket.timeout:
                return False
            if not got:
                return False
            self.buf += got
        return True

    def next(self, timeout=10):
        if not self._need(40, timeout):
            return None
        iosize = struct.unpack_from("<i", self.buf, 20)[0]
        if not self._need(iosize, timeout):
            return None
        payload = self.buf[40:iosize - 8]
        self.buf = self.buf[iosize:]
        return payload

    def until(self, pred, timeout=10):
        """The first message pred accepts; None when none comes in time."""
        end = time.time() + timeout
        while time.time() < end:
            m = self.next(end - time.time())
            if m is None:
                return None
            if pred(m):
                return m
        return None

    def ask(self, payload, this):
        self.s.sendall(frame(payload))
        return self.until(lambda m: struct.unpack_from("<Q", m, 32)[0] == this and
                          struct.unpack_from("<H", m, 70)[0] == 2)


def status_of(m):
    return struct.unpack_from("<i", m, 64)[0]


def hello(addr_text):
    return b"KXH1" + addr_text.encode().ljust(40, b"\0") + os.urandom(16)


def stop_everything(probes, procs):
    """Kills the probes and ends the services still running (SIGTERM, then
    SIGKILL after 20 s)."""
    for pr in probes:
        if pr.p.poll() is None:
            pr.kill()
    for pr in procs.values():
        if pr.poll() is None:
            pr.send_signal(signal.SIGTERM)
            try:
                pr.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pr.kill()


def start_services(addrs, cfgs, procs, logs, prefix=""):
    """Starts every node's service on its settings file and checks that each
    listens (prefix: before each check's name); fills procs and logs by node
    name."""
    for n in addrs:
        procs[n], logs[n] = start_service(SERVICE, cfgs[n], n)
        check(f"{prefix}service {n} listens", logs[n].wait_for("listening") is not None)


def create_and_open_master(path, cfg, probes):
    """Creates the file without a node, then opens it from the node of cfg,
    which must become its master; the probe is added to probes."""
    mk = Probe(path, None)
    check("create", mk.ask("create") == "create 1")
    mk.quit()
    p = Probe(path, cfg)
    probes.append(p)
    check("A opens as master", p.ask("open") == "open 1 role M")
    return p


def stop_services_cleanly(procs, logs, order=("B", "A")):
    """Ends each service in turn with SIGTERM and checks that it exits 0 with
    no sanitizer report in its log."""
    for n in order:
        procs[n].send_signal(signal.SIGTERM)
        rc = procs[n].wait(timeout=60)
        time.sleep(0.2)
        bad = logs[n].count("Sanitizer|runtime error")
        check(f"service {n} stops cleanly", rc == 0 and bad == 0, f"exit {rc}, {bad} sanitizer lines")


def print_logs_if_failed(logs, last=50, prefix=""):
    """After a failed check, the last lines of every service's log."""
    if any_failed():
        for n, l in logs.items():
            print(f"--- {prefix}log of {n}")
            print("\n".join(l.lines[-last:]))


def crowd_and_slow_peer(a_host, port, path, fid, config_b, log_a, probes, pairs=2000, total=36000, window=30000):
    """Eight programs of B run `pairs` try-and-release pairs each at once
    while a Python peer with a 4 KB receive buffer keeps `window` lock
    commands in flight at A (their answers, 4.8 MB, more than the loopback
    socket buffers hold) and first reads nothing for a second, then reads
    slowly: A's gathered sends stall and go on when there is room. Every
    answer must come, right: each pair of B's programs granted and released,
    and the peer's `total` answers each once, in the order asked, with rising
    sequence numbers."""
    crowd = [Probe(path, config_b) for _ in range(8)]
    probes.extend(crowd)
    opened = [p.ask("open") for p in crowd]
    check("eight programs of B open", all(o == "open 1 role P" for o in opened), str(opened))
    results = [None] * len(crowd)

    def run(i):
        results[i] = crowd[i].ask(f"bench {pairs} 9 {200 + i} 1", timeout=180)

    runners = [threading.Thread(target=run, args=(i,)) for i in range(len(crowd))]
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(10)
    s.bind((PEER, 0))
    s.connect((a_host, port))
    s.sendall(hello(text("127.0.0.9")))
    buf = b""

    def message(timeout=20):
        """The next message's header fields and payload, or None."""
        nonlocal buf
        end = time.time() + timeout
        while len(buf) < 40 or len(buf) < struct.unpack_from("<i", buf, 20)[0]:
            if time.time() > end:
                return None
            try:
                got = s.recv(512)  # a slow reader: small bites
            except socket.timeout:
                return None
            if not got:
                return None
            buf += got
        n, seq = struct.unpack_from("<ii", buf, 20)
        m, buf = buf[:n], buf[n:]
        return seq, m[40:n - 8], m[n - 8:] == m[32:40]

    while len(buf) < 60:
        buf += s.recv(60 - len(buf))
    buf = buf[60:]
    s.sendall(frame(open_payload(path, fid, this=0x77)))
    m = message()
    while m is not None and struct.unpack_from("<H", m[1], 68)[0] != 1:  # notices before the answer
        m = message()
    remote = struct.unpack_from("<Q", m[1], 80)[0] if m and status_of(m[1]) & 1 else 0
    check("the slow peer opens at A", remote != 0)
    rec = (9, 1, 1)

    def ask(i):  # even: command 4 (try), odd: command 6 (release), in turn on one record
        s.sendall(frame(lock_payload(cmd=4 if i % 2 == 0 else 6, remote_open=remote, this=0x1000 + i, rec=rec),
                        seq=i + 1))

    for t in runners:
        t.start()
    s.sendall(b"".join(frame(lock_payload(cmd=4 if i % 2 == 0 else 6, remote_open=remote, this=0x1000 + i,
                                          rec=rec), seq=i + 1) for i in range(window)))
    time.sleep(1.0)  # reads nothing: A's answers pile up and its sends stall
    asked, answered, in_order, statuses_ok, frames_ok, last_seq = window, 0, True, True, True, 0
    while answered < total:
        got = message()
        if got is None:
            break
        seq, payload, trailer_ok = got
        frames_ok = frames_ok and trailer_ok and seq > last_seq
        last_seq = seq
        if struct.unpack_from("<H", payload, 68)[0] != 3:
            continue  # a cache-block notice
        this = struct.unpack_from("<Q", payload, 32)[0]
        in_order = in_order and this == 0x1000 + answered
        statuses_ok = statuses_ok and status_of(payload) == 1
        answered += 1
        if asked < total:
            ask(asked)
            asked += 1
        if answered % 64 == 0:
            time.sleep(0.002)
    s.close()
    for t in runners:
        t.join(timeout=200)
    check("every answer of the slow peer comes", answered == total, f"{answered} of {total}")
    check("in the order asked, each once", in_order)
    check("each granted or released", statuses_ok)
    check("with whole frames and rising sequence numbers", frames_ok)
    check("A's sends to the slow peer stalled and went on", log_a.count("output stalled") > 0)
    check("A did not end the slow peer's connection", log_a.count("took nothing|unread") == 0)
    check("every pair of B's eight programs answered and right",
          all(r is not None and r.startswith("bench ") and r.split()[2] == "0" for r in results), str(results))
    closed = [p.ask("close") for p in crowd]
    check("B's eight programs close", all(c == "close 1" for c in closed), str(closed))
    for p in crowd:
        p.quit()
        probes.remove(p)


def node_configs(work, addrs, node_prefix, memory_prefix, data, port, extra_peers=""):
    """One settings file a node of `addrs` (letter: listen address), each
    listing the others as its peers; the node's name and memory name carry its
    letter. Returns letter: path."""
    configs = {}
    for n, addr in addrs.items():
        peers = ",".join(a for m, a in addrs.items() if m != n) + extra_peers
        cfg = os.path.join(work, f"{node_prefix}{n}.conf")
        with open(cfg, "w") as f:
            f.write(f"node = {node_prefix}{n}\nlisten = {addr}\nport = {port}\npeers = {peers}\n"
                    f"data = {data}\nmemory = {memory_prefix}{n}.{os.getpid()}\n")
        configs[n] = cfg
    return configs


def main():
    work, data, path = work_folders("kdxx_nodes_", "shared.kdx")
    port = free_port()
    tag = f"{os.getpid()}"
    addrs = {"A": "127.0.0.2", "B": "127.0.0.3"}
    configs = node_configs(work, addrs, "NODE", "test.kdxx", data, port, extra_peers=",127.0.0.9")
    procs, logs = {}, {}

    def start(n):
        start_services([n], configs, procs, logs)

    probes = []
    try:
        start("A")
        start("B")
        maker = Probe(path, None)
        check("create", maker.ask("create") == "create 1")
        maker.quit()
        pa = Probe(path, configs["A"])
        probes.append(pa)
        check("A opens as master", pa.ask("open") == "open 1 role M")
        pb = Probe(path, configs["B"])
        probes.append(pb)
        got = pb.ask("open")
        check("B opens through its service", got == "open 1 role P", got)
        put = pa.ask("put alpha").split()
        check("A writes", put[1] == "1", str(put))
        rec = " ".join(put[2:5])
        check("A locks", pa.ask(f"lock {rec}") == "lock 1")
        got = pb.ask(f"try {rec}")
        check("B's try on A's lock is refused", got == "try 124", got)
        check("A unlocks", pa.ask(f"unlock {rec}") == "unlock 1")
        got = pb.ask(f"try {rec}")
        check("B's try now granted", got == "try 1", got)
        got = pa.ask(f"try {rec}")
        check("A's try on B's lock is refused", got == "try 124", got)
        got = pb.ask("put bravo").split()
        check("B writes through the master's locks", got[1] == "1", str(got))
        if got[1] == "1":
            brec = " ".join(got[2:5])
            got = pa.ask(f"read {brec}")
            check("A reads B's record", got == "read 1 bravo", got)

        # ---- a Python peer with bad input, while B stays served
        a_host = addrs["A"]
        cases = [
            ("iosize 0", frame(lock_payload(), iosize=0), "framing lost"),
            ("iosize 47", frame(lock_payload(), iosize=47), "framing lost"),
            ("iosize 4145", frame(lock_payload(), iosize=4145), "framing lost"),
            ("iosize 2^31", frame(lock_payload(), iosize=-2**31), "framing lost"),
            ("protocol 1002", frame(lock_payload(), protocol=b"1002"), "Error in receive buffer"),
            ("wrong trailer", frame(lock_payload(), trailer=7), "Error in receive buffer"),
            ("wrong bufsize", frame(lock_payload(bufsize=111)), "Error in receive buffer"),
            ("a reply naming no kept buffer", frame(lock_payload(netcmd=2, this=0xDEAD)), "no kept buffer"),
            ("a random remote_open", frame(lock_payload(remote_open=random.randrange(1, 2**32))),
             "naming no open"),
        ]
        for what, data_bytes, expect in cases:
            before = logs["A"].count(expect)
            s = socket.create_connection((a_host, port), timeout=5, source_address=(PEER, 0))
            s.sendall(hello(text("127.0.0.9")))
            s.recv(60)
            s.sendall(data_bytes)
            ok = False
            end = time.time() + 10
            while time.time() < end and not ok:
                ok = logs["A"].count(expect) > before
                time.sleep(0.05)
            check(f"bad input refused: {what}", ok)
            s.close()
        # Half a message, then the peer goes: nothing served, nothing broken.
        s = socket.create_connection((a_host, port), timeout=5, source_address=(PEER, 0))
        s.sendall(hello(text("127.0.0.9")))
        s.recv(60)
        s.sendall(frame(lock_payload())[:70])
        s.close()
        # An unlisted peer is refused.
        before = logs["A"].count("not listed")
        s = socket.create_connection((a_host, port), timeout=5, source_address=("127.0.0.77", 0))
        s.sendall(hello(text("127.0.0.77")))
        try:
            s.recv(60)
        except OSError:
            pass
        s.close()
        check("unlisted peer refused", logs["A"].wait_for("not listed") is not None and
              logs["A"].count("not listed") > before)
        # A flood of requests on one connection: served or dropped, A stays up.
        s = socket.create_connection((a_host, port), timeout=5, source_address=(PEER, 0))
        s.sendall(hello(text("127.0.0.9")))
        s.recv(60)
        s.sendall(b"".join(frame(lock_payload(remote_open=1, this=i), seq=i) for i in range(2000)))
        time.sleep(0.5)
        s.close()
        got = pb.ask(f"unlock {rec}")
        check("B still served after the bad peers", got == "unlock 1", got)

        # ---- a peer node's open at the master, its lock queries, and notices
        st = os.stat(path)
        fid = "%08X%08X%08X" % (st.st_dev & 0xFFFFFFFF, st.st_ino & 0xFFFFFFFF, st.st_ino >> 32)
        peer = PeerLink(a_host, port)
        m = peer.ask(open_payload(path, fid, this=0x77), 0x77)
        check("a peer's open is served by the master", m is not None and status_of(m) & 1 == 1)
        remote = struct.unpack_from("<Q", m, 80)[0] if m else 0
        mine, other = (7, 1, 1), (8, 1, 1)
        lock_cases = [  # (what, cmd, record, status, lockstate)
            ("command 3 grants a free record", 3, mine, 1, 2),
            ("command 2 names the peer's own granted lock", 2, mine, 1, 2),
            ("command 1 finds the record locked", 1, mine, 1, 2),
            ("command 2 on a record the peer has not locked", 2, other, 0, 0),
            ("command 1 on a record nobody locked", 1, other, 0, 0),
        ]
        for i, (what, cmd, r, want_status, want_state) in enumerate(lock_cases):
            m = peer.ask(lock_payload(cmd=cmd, remote_open=remote, this=0x100 + i, rec=r), 0x100 + i)
            got = (status_of(m), struct.unpack_from("<i", m, 76)[0]) if m else None
            check(what, got == (want_status, want_state), str(got))
        got = pa.ask("try 7 1 1")
        check("the master's program is refused the peer's lock", got == "try 124", got)
        check("A's program locks another record", pa.ask("lock 8 1 1") == "lock 1")
        m = peer.ask(lock_payload(cmd=2, remote_open=remote, this=0x120, rec=other), 0x120)
        check("command 2 does not name another's lock as the peer's", m is not None and status_of(m) == 0)
        check("A's program unlocks", pa.ask("unlock 8 1 1") == "unlock 1")
        # A's program writes: its buckets are on the disk when the operation
        # ends and the file's write count moved, so B's node drops what it had
        # cached of the file and reads A's record whole (no notice is needed,
        # and the master's has nothing left to name).
        got = pa.ask("put charlie").split()
        check("A writes again", got[1] == "1", str(got))
        if got[1] == "1":
            seen = pb.ask(f"read {' '.join(got[2:5])}")
            pb.ask("release")
            check("B reads A's new record through its own cache", seen == "read 1 charlie", seen)
        # B's program writes and releases: B's service sends its notice to the
        # master first, which applies it and passes a copy on to the peer.
        check("B locks", pb.ask(f"lock {rec}") == "lock 1")
        got = pb.ask("put delta").split()
        check("B writes", got[1] == "1", str(got))
        check("B unlocks", pb.ask(f"unlock {rec}") == "unlock 1")
        if got[1] == "1":
            got = pa.ask(f"read {' '.join(got[2:5])}")
            check("A reads B's new record", got == "read 1 delta", got)
        # A notice from the peer with broadcast set: applied at A and passed on to B.
        peer.s.sendall(frame(notice_payload(fid, [(1, 1, 1)] * 117)))
        check("A applies the peer's notice", logs["A"].wait_for(r"applied a cache-block notice: 127\.000\.000\.009, 117 ranges") is not None)
        check("and passes it on to B", logs["B"].wait_for(r"applied a cache-block notice: 127\.000\.000\.002, 117 ranges, node 99") is not None)
        m = peer.ask(lock_payload(cmd=6, remote_open=remote, this=0x130, rec=mine), 0x130)
        check("the peer releases", m is not None and status_of(m) == 1)
        check("then A's program gets the record", pa.ask("try 7 1 1") == "try 1")
        check("and lets it go", pa.ask("unlock 7 1 1") == "unlock 1")
        m = peer.ask(bytes(0) + open_payload(path, fid, this=0x140)[:68] + struct.pack("<HH", 2, 1) +
                     struct.pack("<QQ", 0, remote) + open_payload(path, fid)[88:], 0x140)
        check("the peer closes", m is not None and status_of(m) == 1)
        peer.s.close()
        check("A's service still runs", procs["A"].poll() is None)
        crowd_and_slow_peer(a_host, port, path, fid, configs["B"], logs["A"], probes)

        # Only the connection is cut (A lives): B connects again, roles stay.
        cut = subprocess.run(["ss", "-K", "dst", addrs["A"], "dport", "=", str(port)],
                             capture_output=True, text=True)
        if cut.returncode == 0 and logs["B"].wait_for("connection ended: 127.000.000.002", 5):
            check("B connects to the live master again", logs["B"].wait_for("connected to the master again", 20)
                  is not None)
            check("and does not take over", logs["B"].count("took over") == 0)
            got = pb.ask(f"try {rec}")
            check("B is served by A again", got == "try 1", got)
            check("A's lock table still excludes A", pa.ask(f"try {rec}") == "try 124")
            check("B releases", pb.ask(f"unlock {rec}") == "unlock 1")
        else:
            print("skipped: the connection cut (ss -K is not available here)", flush=True)

        # An open outside the data folders is refused by B's service.
        outside = os.path.join(work, "outside.kdx")
        mk = Probe(outside, None)
        mk.ask("create")
        mk.quit()
        pom = Probe(outside, configs["A"])
        check("A masters a file outside the data folders", pom.ask("open") == "open 1 role M")
        po = Probe(outside, configs["B"])
        got = po.ask("open")
        check("B's service refuses to open it", got.startswith("open 38"), got)
        check("with a log line", logs["B"].wait_for("outside the data folders") is not None)
        po.quit()
        pom.ask("close")
        pom.quit()

        # ---- a node with a shared key: a wrong proof is refused, the right one served
        key = "k" * 8 + os.urandom(12).hex()
        keyfile = os.path.join(work, "key")
        with open(keyfile, "w") as f:
            f.write(key + "\n")
        os.chmod(keyfile, 0o600)
        cfg = os.path.join(work, "nodeK.conf")
        with open(cfg, "w") as f:
            f.write(f"node = NODEK\nlisten = 127.0.0.4\nport = {port}\npeers = 127.0.0.9\n"
                    f"key_file = {keyfile}\ndata = {data}\nmemory = test.kdxxK.{tag}\n")
        configs["K"] = cfg
        start("K")
        for right in (False, True):
            s = socket.create_connection(("127.0.0.4", port), timeout=5, source_address=(PEER, 0))
            mine = hello(text("127.0.0.9"))
            s.sendall(mine)
            theirs = b""
            while len(theirs) < 60:
                theirs += s.recv(60 - len(theirs))
            proof = (hmac.new(key.encode(), b"KXC1" + theirs[44:60] + mine[44:60], hashlib.sha256).digest()
                     if right else os.urandom(32))
            s.sendall(proof)
            if not right:
                check("a wrong key is refused", logs["K"].wait_for("wrong key") is not None)
            else:
                back = b""
                while len(back) < 32:
                    back += s.recv(32 - len(back))
                want = hmac.new(key.encode(), b"KXA1" + mine[44:60] + theirs[44:60], hashlib.sha256).digest()
                check("the node proves the key back", back == want)
                s.sendall(frame(lock_payload(remote_open=12345)))
                check("a proven peer is served", logs["K"].wait_for("naming no open") is not None)
            s.close()
        bad = os.path.join(work, "bad.conf")
        with open(bad, "w") as f:
            f.write(f"node = X\nlisten = 192.0.2.1\nport = {port}\n")
        r = subprocess.run([SERVICE, "--config", bad], capture_output=True, text=True, timeout=30)
        check("an outside address without a key does not start", r.returncode == 2 and "key_file" in r.stderr,
              r.stderr)

        # ---- take-over: B's program holds a lock; A's service and program die.
        check("B locks again", pb.ask(f"lock {rec}") == "lock 1")
        t0 = time.time()
        procs["A"].kill()
        procs["A"].wait()
        pa.kill()
        took = logs["B"].wait_for("took over as master", timeout=20)
        check("B takes over within 10 s", took is not None and time.time() - t0 < 10.5,
              f"{time.time() - t0:.1f}s")
        pc = Probe(path, configs["B"])
        probes.append(pc)
        got = pc.ask("open")
        check("a new program of B opens as master", got == "open 1 role M", got)
        got = pc.ask(f"try {rec}")
        check("B's program's lock stays held", got == "try 124", got)
        got = pb.ask(f"unlock {rec}")
        check("B's program releases through the new master", got == "unlock 1", got)
        got = pc.ask(f"try {rec}")
        check("then the record is free", got == "try 1", got)
        check("close", pc.ask("close") == "close 1")
        check("B's program closes", pb.ask("close") == "close 1")
        # The services stop cleanly (and, under the sanitizers, report nothing).
        for n in ("B", "K"):
            procs[n].send_signal(signal.SIGTERM)
            rc = procs[n].wait(timeout=60)
            time.sleep(0.2)
            bad = logs[n].count("Sanitizer|runtime error")
            check(f"service {n} stops cleanly", rc == 0 and bad == 0, f"exit {rc}, {bad} sanitizer lines")
    finally:
        stop_everything(probes, procs)
        remove_shm([f"test.kdxx{n}.{tag}" for n in list(addrs) + ["K"]])
        print_logs_if_failed(logs, 60)
        shutil.rmtree(work, ignore_errors=True)
    return 1 if any_failed() else 0


def three_nodes():
    """A, B, C: B and C open through A and each hold a lock; A dies. One of B
    and C takes over, the other opens again at it and asks for its locks: both
    locks stay held, and both are released through the new master."""
    work, data, path = work_folders("kdxx_three_", "three.kdx")
    port = free_port()
    tag = f"{os.getpid()}"
    addrs = {"A": "127.0.0.6", "B": "127.0.0.7", "C": "127.0.0.8"}
    cfgs = node_configs(work, addrs, "THREE", "test.kdxx3", data, port)
    procs, logs, probes = {}, {}, []
    try:
        start_services(addrs, cfgs, procs, logs, prefix="three: ")
        mk = Probe(path, None)
        mk.ask("create")
        mk.quit()
        p = {n: Probe(path, cfgs[n]) for n in addrs}
        probes.extend(p.values())
        roles = {n: p[n].ask("open") for n in addrs}
        check("three: roles", roles == {"A": "open 1 role M", "B": "open 1 role P", "C": "open 1 role N"},
              str(roles))
        check("three: B locks", p["B"].ask("lock 9 1 1") == "lock 1")
        check("three: C locks", p["C"].ask("lock 9 2 1") == "lock 1")
        check("three: A is refused both", p["A"].ask("try 9 1 1") == "try 124" and
              p["A"].ask("try 9 2 1") == "try 124")
        procs["A"].kill()
        procs["A"].wait()
        p["A"].kill()
        winner = None
        end = time.time() + 20
        while time.time() < end and winner is None:
            for n in ("B", "C"):
                if logs[n].count("took over as master"):
                    winner = n
            time.sleep(0.1)
        check("three: one of B and C takes over", winner is not None)
        if winner is None:
            return
        other = "C" if winner == "B" else "B"
        check("three: only one takes over", logs[other].count("took over") == 0)
        check("three: the other opens again at the new master",
              logs[other].wait_for("asked the new master for the locks", 20) is not None)
        fresh = Probe(path, cfgs[winner])
        probes.append(fresh)
        check("three: a new program of the new master", fresh.ask("open") == "open 1 role M")
        check("three: both locks stay held", fresh.ask("try 9 1 1") == "try 124" and
              fresh.ask("try 9 2 1") == "try 124")
        check("three: B releases", p["B"].ask("unlock 9 1 1") == "unlock 1")
        check("three: C releases", p["C"].ask("unlock 9 2 1") == "unlock 1")
        got = fresh.ask("try 9 1 1") + " " + fresh.ask("try 9 2 1")
        check("three: both records free then", got == "try 1 try 1", got)
    finally:
        stop_everything(probes, procs)
        remove_shm([f"test.kdxx3{n}.{tag}" for n in addrs])
        print_logs_if_failed(logs, 40, prefix="three: ")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if main() == 0:
        three_nodes()
    sys.exit(summary())
