#!/usr/bin/env python3
"""tvins_webserver's handler link from outside: a handler played by this
script (through link_peer, which posts and takes the packets it is told to)
answers requests that curl sends, and misbehaves on purpose.

    handler_link_test.py BUILD_APPS_DIR LINK_PEER CASE

CASE: answers (variables, forms, output, keep-alive), hostile (bad packets ->
500), dead (a handler killed mid-request -> 502, its slot reused), silent (a
handler that never answers -> 504). After every misbehaviour the server must
go on serving. Each case runs on a handler pool of its own.
"""
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
LINK_PEER = os.path.abspath(sys.argv[2])
import server_test as ws  # noqa: E402  (reads BUILD_APPS_DIR from argv[1])

check = ws.check
MARK = 0x012A29BC
T_END, T_SIZE, T_READ, T_OUT, T_VALIDATE, T_TWICE, T_CHECK, T_RANGE = 1, 2, 3, 4, 5, 6, 7, 21


class Peer:
    """One link_peer process: one handler process as the server sees it."""

    def __init__(self, env):
        self.proc = subprocess.Popen([LINK_PEER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                     text=True, bufsize=1)
        self.slot = None

    def cmd(self, line, timeout=30):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            raise RuntimeError("link_peer did not answer %r" % line)
        return self.proc.stdout.readline().split()

    def open(self, name):
        r = self.cmd("open " + name)
        if r[0] != "ok":
            raise RuntimeError("open %s: %s" % (name, r))
        self.slot = int(r[1])
        return self.slot

    def accept(self, ms=20000):
        r = self.cmd("accept %d" % ms, timeout=ms / 1000 + 30)
        return r[1] if r[0] == "req" else None

    def post(self, ptype, data=b"", status=1, size=None, capacity=None):
        size = len(data) if size is None else size
        capacity = 24 + max(len(data), 4) + 1 if capacity is None else capacity
        r = self.cmd("post %d %d %d %d %s" % (ptype, status, size, capacity, data.hex() or "-"))
        return r[0] == "ok"

    def recv(self, ms=10000):
        r = self.cmd("recv %d" % ms, timeout=ms / 1000 + 30)
        if r[0] != "reply":
            return None
        return {"status": int(r[1]), "type": int(r[2]), "size": int(r[3]), "rlen": int(r[4]),
                "data": b"" if r[5] == "-" else bytes.fromhex(r[5])}

    def ask(self, ptype, data=b"", **kw):
        self.post(ptype, data, **kw)
        return self.recv()

    def load(self):
        """The request's EVARBUF: its size, then chunks; parsed into records."""
        size = self.ask(T_SIZE, b"\0" * 4)["rlen"]
        buf = b""
        while True:
            r = self.ask(T_READ, b"", size=min(size, 32768), capacity=24 + 32768 + 1)
            buf += r["data"]
            if r["status"] != 7:
                break
        check("EVARBUF size as announced", len(buf) == size, "%d %d" % (len(buf), size))
        return parse_evarbuf(buf)

    def output(self, data):
        for i in range(0, len(data), 32768):
            self.post(T_OUT, data[i:i + 32768])

    def kill(self):
        self.proc.kill()
        self.proc.wait()

    def close(self):
        if self.proc.poll() is None:
            try:
                self.cmd("close")
            except (RuntimeError, BrokenPipeError):
                pass
            self.proc.stdin.close()
            self.proc.wait(timeout=30)


def parse_evarbuf(buf):
    """Records as (code, flags, name, value); checks the layout as a handler would."""
    total, mark = struct.unpack_from("<II", buf, 0)
    check("EVARBUF header", total == len(buf) and mark == MARK, "%d %x" % (total, mark))
    at, out = 16, []
    while True:
        (size,) = struct.unpack_from("<i", buf, at)
        if size == 0:
            break
        code, nlen, flags = struct.unpack_from("<HBB", buf, at + 4)
        check("record fits", 8 + nlen <= size and at + size + 4 <= total, "at %d size %d" % (at, size))
        name = buf[at + 8:at + 8 + nlen]
        data = buf[at + 8 + nlen:at + size]
        check("record value ends with NUL", data.endswith(b"\0"))
        out.append((code, flags, name.decode("latin-1"), data[:-1]))
        at += size
    return out


def var(records, code):
    for c, _, _, v in records:
        if c == code:
            return v
    return None


def form(records):
    return {n: v for c, _, n, v in records if c == 503}


class Client(threading.Thread):
    """curl in the background: (code, headers, body) in .result."""

    def __init__(self, *args):
        super().__init__(daemon=True)
        self.args = args
        self.result = None

    def run(self):
        self.result = ws.curl_head(*self.args)

    def wait(self, timeout=60):
        self.join(timeout)
        return self.result if self.result else (0, {}, b"")


def setup(work, name_suffix, extra=()):
    # A pool of this case's own (its backing file in the case's folder), so
    # that other tests' handlers never meet this one's.
    env = dict(os.environ, TV_HANDLER_POOL="hlk%d%s" % (os.getpid(), name_suffix),
               XDG_RUNTIME_DIR=os.path.join(work, "rt"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    server = ws.Server(work, extra=list(extra), env=env).start()
    name = "PYH%d%s" % (os.getpid(), name_suffix)
    return env, server, name


def port_counts(server):
    """{port: (connections, requests)} from the built-in statistics page."""
    page = ws.curl_head("http://127.0.0.1:%d/statistics" % server.stats)[2].decode("latin-1")
    out = {}
    for m in re.finditer(r"<tr><td>(\d+)[^<]*</td><td>(\d+)</td><td>(\d+)</td>", page):
        out[int(m.group(1))] = (int(m.group(2)), int(m.group(3)))
    return out


def serve_good(peer, reply=b"ok"):
    """One well-behaved request cycle; the records it saw."""
    cookie = peer.accept()
    if not cookie:
        return None
    r = peer.ask(T_CHECK, b"TVIIS_HANDLER_CONNECTION_CHK\0")
    check("connection check while the client waits", r and r["status"] == 1, str(r))
    records = peer.load()
    peer.output(b"Content-type: text/plain\r\n\r\n" + reply)
    peer.post(T_END)
    return records


def case_answers(work):
    env, server, name = setup(work, "A", ["-handler_timeout", "20000"])
    peer = Peer(env)
    try:
        peer.open(name)
        # A GET with a query and headers; the handler reads variables, asks for
        # the header lines, checks the buffer on the server, then answers.
        client = Client("-H", "X-Test: hi there", "-H", "Cookie: k=v",
                        server.url("/~/%s/page/x?a=1&b=x%%2Fy&c=%%2f+z" % name.lower()))
        client.start()
        cookie = peer.accept()
        check("request reaches the handler", cookie is not None)
        records = peer.load()
        check("REQUEST_METHOD", var(records, 7) == b"GET", str(var(records, 7)))
        check("QUERY_STRING", var(records, 5) == b"a=1&b=x%2Fy&c=%2f+z")
        check("PATH_INFO", var(records, 3) == ("/%s/page/x" % name.lower()).encode(), str(var(records, 3)))
        check("query form fields decoded", form(records) == {"a": b"1", "b": b"x/y", "c": b"/ z"}, str(form(records)))
        check("no header lines before they are asked for", var(records, 501) is None)
        r = peer.ask(T_VALIDATE, b"\0" * 4)
        check("server's buffer is sound", r["status"] == 1, str(r))
        r = peer.ask(T_RANGE, struct.pack("<HH", 501, 501))
        check("range answered", r is not None)
        records = peer.load()
        # A header record holds its line once: the name is the line's start.
        lines = {n: n.encode("latin-1") + v for c, _, n, v in records if c == 501}
        check("header lines after the range", lines.get("X-Test") == b"X-Test: hi there", str(lines))
        check("header record's name is the header name", lines.get("Cookie") == b"Cookie: k=v", str(lines))
        r = peer.ask(T_RANGE, struct.pack("<HH", 208, 208))
        records = peer.load()
        check("statistics variable by range", var(records, 208) is not None and var(records, 208).isdigit())
        body = b"x" * 70000 + b"end"  # more than one output packet
        peer.output(b"Content-type: text/plain\r\nX-From: handler\r\n\r\n" + body)
        peer.post(T_END)
        code, headers, got = client.wait()
        check("GET answered 200", code == 200, str(code))
        check("handler header kept", headers.get("x-from") == "handler", str(headers))
        check("body whole and in order", got == body, "%d bytes" % len(got))
        check("sent chunked", headers.get("transfer-encoding") == "chunked", str(headers))

        # Two requests on one kept-alive connection, through the other prefix.
        url = server.url("/scripts/tviis.dll/%s/two" % name)
        client = Client(url, url)
        client.start()
        for i in range(2):
            serve_good(peer, b"reply%d" % i)
        code, headers, got = client.wait()
        check("two requests on one connection", code == 200 and got.endswith(b"reply1"), repr(got[-200:]))

        # "TVINS_WS_STATS_RESET" clears the counters of the listener that took
        # the request, and only those (the statistics page shows both ports).
        before = port_counts(server)
        check("requests counted", before[server.port][1] >= 3, str(before))
        client = Client(server.url("/~/%s/reset" % name))
        client.start()
        peer.accept()
        r = peer.ask(T_CHECK, b"TVINS_WS_STATS_RESET\0")
        check("statistics reset answered", r["status"] == 1, str(r))
        peer.output(b"Content-type: text/plain\r\n\r\nreset")
        peer.post(T_END)
        check("reset request answered", client.wait()[0] == 200)
        after = port_counts(server)
        check("listener's counters cleared", after[server.port] == (0, 0), str(after))
        check("other listener's counters kept", after[server.stats][1] > before[server.stats][1], str(after))

        # An end that arrives during a chunked read of the variables is done
        # once the read's last chunk has gone; the handler dump names the request.
        client = Client(server.url("/~/%s/marked" % name))
        client.start()
        peer.accept()
        r = peer.ask(T_CHECK, ("TVIIS_HANDLER_LOG_%s\0" % name).encode())
        check("handler dump answered", r["status"] == 1, str(r))
        size = peer.ask(T_SIZE, b"\0" * 4)["rlen"]
        peer.output(b"Content-type: text/plain\r\n\r\nmarked")
        r = peer.ask(T_READ, b"", size=16, capacity=24 + 16)
        check("first small chunk", r["status"] == 7 and r["rlen"] == 16, str(r))
        peer.post(T_END)
        got = 16
        while r["status"] == 7:
            r = peer.ask(T_READ, b"", size=4096, capacity=24 + 4096)
            got += r["rlen"]
        check("whole buffer read after the end", got == size, "%d %d" % (got, size))
        code, _, body = client.wait()
        check("end carried out after the read", code == 200 and body == b"marked", "%d %r" % (code, body))
        out = server.output()
        check("handler dump in the log", ("Handler %s Current Requests EVARBUF" % name) in out and
              "Evarpkt size" in out, out[-1500:])

        # A URL-encoded POST and a multipart upload: the body's fields.
        client = Client("--data", "name=J+Doe&city=%C3%A9", server.url("/~/%s/post" % name))
        client.start()
        records = serve_good(peer)
        check("POST answered", client.wait()[0] == 200)
        check("URL-encoded body fields", form(records or []) == {"name": b"J Doe", "city": "é".encode()},
              str(form(records or [])))
        upload = os.path.join(work, "up.bin")
        with open(upload, "wb") as f:
            f.write(bytes(range(256)) * 64)
        client = Client("-F", "note=hello", "-F", "f=@%s;type=application/octet-stream" % upload,
                        server.url("/~/%s/up" % name))
        client.start()
        records = serve_good(peer)
        check("upload answered", client.wait()[0] == 200)
        fields = form(records or [])
        check("multipart text field", fields.get("note") == b"hello", str(list(fields)))
        check("multipart file field", fields.get("f") == bytes(range(256)) * 64, str(len(fields.get("f", b""))))
        check("file name and type", fields.get("f.filename") == b"up.bin" and
              fields.get("f.content_type") == b"application/octet-stream", str(list(fields)))
        check("part headers", b"Content-Disposition" in fields.get("f.headers", b""))

        # A handler that ends with a failing status: 504.
        client = Client(server.url("/~/%s/fail" % name))
        client.start()
        peer.accept()
        peer.post(T_END, status=4)
        check("end with status 4 gives 504", client.wait()[0] == 504)

        # No such handler: 404; a file named after the handler goes to it.
        check("unknown handler 404", ws.curl_head(server.url("/~/NOSUCH%d/x" % os.getpid()))[0] == 404)
        ws.write(os.path.join(server.www, name.lower() + ".tvsrc"), "PRINT 1\n")
        client = Client(server.url("/" + name.lower() + ".tvsrc"))
        client.start()
        records = serve_good(peer, b"from the file")
        code, _, got = client.wait()
        check("file named after a handler", code == 200 and got == b"from the file", "%d %r" % (code, got))
    finally:
        peer.close()
        server.stop()


# Bad packets, each sent for a request of its own: (what, post arguments).
HOSTILE = [
    ("output size beyond its packet", dict(ptype=T_OUT, data=b"abc", size=5000)),
    ("negative size", dict(ptype=T_OUT, data=b"abc", size=-7)),
    ("payload shorter than its header", dict(ptype=T_OUT, data=b"", size=0, capacity=12)),
    ("unknown kind", dict(ptype=99, data=b"abcd")),
    ("connection check without terminator", dict(ptype=T_CHECK, data=b"TVIIS_HANDLER_CONNECTION_CHK")),
    ("range shorter than two codes", dict(ptype=T_RANGE, data=b"\x01\x02")),
    ("chunk read with no room", dict(ptype=T_READ, data=b"", size=0)),
]


def case_hostile(work):
    env, server, name = setup(work, "H", ["-handler_timeout", "20000"])
    peer = Peer(env)
    try:
        peer.open(name)
        for what, args in HOSTILE:
            client = Client(server.url("/~/%s/bad" % name))
            client.start()
            cookie = peer.accept()
            check("accepted for " + what, cookie is not None)
            peer.post(**args)
            code = client.wait()[0]
            check("%s gives 500" % what, code == 500, str(code))
            client = Client(server.url("/~/%s/good" % name))
            client.start()
            serve_good(peer)
            check("served after " + what, client.wait()[0] == 200)
        # A packet under a cookie the server never gave: the question is
        # answered with status 0 at once, and nothing else happens.
        peer.cmd("cookie 123456789abcdef")
        r = peer.ask(T_SIZE, b"\0" * 4)
        check("forged cookie answered with 0", r is not None and r["status"] == 0, str(r))
        peer.post(T_OUT, b"HTTP/1.1 200 OK\r\n\r\nforged")
        client = Client(server.url("/~/%s/after" % name))
        client.start()
        records = serve_good(peer)
        check("served after a forged cookie", client.wait()[0] == 200 and records is not None)
        check("bad packets logged", server.output().count("TVIIS bad packet") >= len(HOSTILE), server.output()[-2000:])
    finally:
        peer.close()
        server.stop()


def case_dead(work):
    env, server, name = setup(work, "D", ["-handler_timeout", "60000"])
    try:
        # (what, steps before the kill): the server knows the handler's slot
        # from a packet, or has seen none from it.
        for what, speak in (("after a packet", True), ("before any packet", False)):
            peer = Peer(env)
            slot = peer.open(name)
            client = Client(server.url("/~/%s/die" % name))
            client.start()
            check("accepted " + what, peer.accept() is not None)
            if speak:
                peer.ask(T_CHECK, b"TVIIS_HANDLER_CONNECTION_CHK\0")
                peer.output(b"Content-type: text/plain\r\n")  # part of a head, not sent yet
            peer.kill()
            t0 = time.time()
            code = client.wait()[0]
            check("killed handler %s gives 502" % what, code == 502, str(code))
            check("502 well before the time-out", time.time() - t0 < 30)
            # The next handler process gets the dead one's slot and serves.
            again = Peer(env)
            try:
                check("dead handler's slot reused", again.open(name) == slot)
                client = Client(server.url("/~/%s/next" % name))
                client.start()
                serve_good(again)
                check("served after the death " + what, client.wait()[0] == 200)
            finally:
                again.close()
    finally:
        server.stop()


def case_silent(work):
    env, server, name = setup(work, "S", ["-handler_timeout", "1500"])
    peer = Peer(env)
    try:
        peer.open(name)
        client = Client(server.url("/~/%s/never" % name))
        client.start()
        check("accepted", peer.accept() is not None)
        code = client.wait()[0]
        check("silent handler gives 504", code == 504, str(code))
        check("time-out logged", "did not answer" in server.output())
        # Late packets for the ended request are dropped; the next is served.
        peer.post(T_OUT, b"late")
        peer.post(T_END)
        client = Client(server.url("/~/%s/next" % name))
        client.start()
        serve_good(peer)
        check("served after the time-out", client.wait()[0] == 200)
        peer.close()
        # The channel is there but no handler holds a slot: 404.
        check("no handler attached gives 404", ws.curl_head(server.url("/~/%s/x" % name))[0] == 404)
    finally:
        peer.close()
        server.stop()


def case_pool(work):
    # A handler's stray 32-bit store into the shared pool: a bookend of a
    # packet it posted (a full-sized one, which the server keeps for its next
    # requests), or of a block freed to the pool. The server never crashes:
    # a request fails (500, 503, or 504 when the handler itself can no
    # longer post) or is served, and what needs no handler is served.
    env, server, name = setup(work, "P", ["-handler_timeout", "3000"])
    write_file = os.path.join(server.www, "a.txt")
    with open(write_file, "w") as f:
        f.write("hello\n")
    try:
        # (what, which posted packet counted back from the last, offset, value)
        for what, back, offset, value in (("a kept packet's size", 1, -24, "7fffff00"),
                                          ("a kept packet's size, a little larger", 1, -24, "00010100"),
                                          ("a kept packet's end bookend", 1, 65556 + 4, "00000030"),
                                          ("a freed block's size", 0, -24, "00000100")):
            peer = Peer(env)
            try:
                peer.open(name)
                client = Client(server.url("/~/%s/one" % name))
                client.start()
                check("accepted before the damage (%s)" % what, peer.accept() is not None)
                peer.post(T_OUT, b"Content-type: text/plain\r\n\r\nfull", capacity=65532 + 24)
                peer.post(T_END)
                check("answered before the damage (%s)" % what, client.wait()[0] == 200)
                time.sleep(0.3)  # the server has taken and kept the packet
                check("poke", peer.cmd("poke %d %d %s" % (back, offset, value))[0] == "ok")
                codes = []
                for i in range(3):
                    client = Client(server.url("/~/%s/after%d" % (name, i)))
                    client.start()
                    cookie = peer.accept(ms=3000)
                    if cookie:
                        peer.post(T_OUT, b"Content-type: text/plain\r\n\r\nok")
                        peer.post(T_END)
                    codes.append(client.wait()[0])
                check("server alive after %s was damaged" % what, server.proc.poll() is None, server.output()[-1500:])
                check("requests answered or failed after %s was damaged" % what,
                      all(c in (200, 500, 503, 504) for c in codes), str(codes))
                check("static file served after %s was damaged" % what,
                      ws.curl(server.url("/a.txt")).stdout == b"hello\n")
            finally:
                peer.close()
            if server.proc.poll() is not None:
                break
    finally:
        server.stop()


CASES = {"answers": case_answers, "hostile": case_hostile, "dead": case_dead, "silent": case_silent, "pool": case_pool}


def main():
    case = sys.argv[3]
    work = tempfile.mkdtemp(prefix="tvhl_")
    try:
        CASES[case](work)
    except Exception as e:
        import traceback
        traceback.print_exc()
        ws.FAILURES.append("exception %s" % e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%s: %s" % (case, "FAILED %s" % ws.FAILURES if ws.FAILURES else "passed"))
    sys.exit(1 if ws.FAILURES else 0)


if __name__ == "__main__":
    main()
