"""A scripted debugger client for tv4gl's debugger link (the tests' peer).

Starts `tv4gl -headless -debugwait PROGRAM` with its own XDG_RUNTIME_DIR,
connects to the link's SOCK_SEQPACKET socket, does the "OK" handshake and
sends and receives the link's NUL-terminated JSON texts.
"""
import json
import os
import socket
import subprocess
import tempfile
import time

READ_MAX = 8 * 1024 * 1024


class Client:
    def __init__(self, tv4gl, program, cwd, extra_args=("-debugwait",)):
        self.runtime = tempfile.mkdtemp(prefix="tvdbg-")
        os.chmod(self.runtime, 0o700)
        env = dict(os.environ)
        env["XDG_RUNTIME_DIR"] = self.runtime
        env.setdefault("XDG_STATE_HOME", os.path.join(self.runtime, "state"))
        self.proc = subprocess.Popen([tv4gl, "-headless", *extra_args, program], cwd=cwd, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.path = os.path.join(self.runtime, "tarvex", "tarvex_dbg_%08x" % self.proc.pid)
        self.sock = None
        self.seq = 0
        self.pending = []   # received texts not yet taken
        self.events = []    # every JSON object received, in order

    def connect(self, timeout=60.0):
        deadline = time.monotonic() + timeout
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError("tv4gl ended before its link was up: %r" % self.output())
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
                s.connect(self.path)
                self.sock = s
                break
            except (FileNotFoundError, ConnectionRefusedError):
                s.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.01)
        self.sock.settimeout(60.0)
        return self

    def send_raw(self, data):
        self.sock.send(data)

    def handshake(self):
        self.send_raw(b"OK\0")
        assert self.next_text() == "OK"

    def request(self, type_, **members):
        self.seq += 1
        body = {"type": type_, "seq": self.seq}
        body.update(members)
        self.send_raw(json.dumps(body).encode() + b"\0")
        return self.seq

    def _fill(self):
        data = self.sock.recv(READ_MAX)
        if not data:
            raise EOFError("link closed")
        for part in data.split(b"\0"):
            if part:
                self.pending.append(part.decode())

    def next_text(self):
        while not self.pending:
            self._fill()
        return self.pending.pop(0)

    def next_message(self):
        text = self.next_text()
        msg = json.loads(text)
        self.events.append(msg)
        return msg

    def wait_for(self, type_, seq=None, **match):
        """Reads messages until one of the type (and seq, and members) comes."""
        while True:
            msg = self.next_message()
            if msg.get("type") == type_ and (seq is None or msg.get("seq") == seq) and all(
                    msg.get(k) == v for k, v in match.items()):
                return msg

    def call(self, type_, reply, **members):
        seq = self.request(type_, **members)
        return self.wait_for(reply, seq)

    def output(self):
        return self.proc.stdout.read().decode(errors="replace") if self.proc.stdout else ""

    def finish(self, timeout=60):
        try:
            rc = self.proc.wait(timeout=timeout)
        finally:
            if self.sock:
                self.sock.close()
        return rc, self.output()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
