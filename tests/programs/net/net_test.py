#!/usr/bin/env python3
"""Whole-program tests of the tcp://, udp:// and com:// devices and of URL
fetches: tv4gl -headless programs (made from the .tvsrc.in files beside this
script, with their ports filled in) talk to each other, to Python peers on the
loopback addresses, to a local web server and to a pty pair. Every port is one the
system hands out; every wait has a generous bound, so a loaded machine only
makes a test slower. Usage: net_test.py TV4GL WORKDIR CASE"""
import http.server
import os
import re
import select
import socket
import socketserver
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
from script_support import listening, fill_program  # noqa: E402
from script_support import free_port as free_port_on  # noqa: E402


def free_port():
    return free_port_on("", socket.AF_INET6 if socket.has_ipv6 else socket.AF_INET)


HERE = os.path.dirname(os.path.abspath(__file__))
TV4GL, WORK, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
BOUND = 60  # seconds any one program may take


def program(template, name, **fill):
    return fill_program(HERE, WORK, template, name, fill)


def start(path):
    return subprocess.Popen([TV4GL, "-headless", path], cwd=WORK, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def finish(proc):
    out, _ = proc.communicate(timeout=BOUND)
    return proc.returncode, out


def start_server(template, name, **fill):
    """Starts a tv4gl server program on a free port; a port taken in between
    makes the server fail, and another port is tried."""
    for _ in range(5):
        port = free_port()
        proc = start(program(template, name, PORT=port, **fill))
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline and proc.poll() is None and not listening(port):
            time.sleep(0.02)
        if proc.poll() is None and listening(port):
            return proc, port
        finish(proc)
    raise SystemExit("the server program never listened")


def expect(condition, what, out):
    if not condition:
        raise SystemExit("FAILED: " + what + "\n--- output:\n" + out)


def case_exchange(host):
    server, port = start_server("tcp_server", "server_" + CASE, COUNT=4, OPTIONS="&maxreceivesize=2000000")
    rc, out = finish(start(program("tcp_client", "client_" + CASE, HOST=host, PORT=port)))
    src, sout = finish(server)
    expect(rc == 0, "client ends well", out)
    expect(src == 0, "server ends well", sout)
    peer = "::1" if host.startswith("[") or ":" in host else "127.0.0.1"
    for i in (1, 2, 3):
        expect("%s says echo line%d" % (peer, i) in out, "answer %d" % i, out)
        expect("got [line%d] from %s" % (i, peer) in sout, "line %d at the server" % i, sout)
    expect("got 1048576 bytes from" in sout, "one megabyte in one PRINT", sout)
    expect("says length 1048576" in out, "the megabyte's answer", out)
    packets = re.search(r"(\d+) packets received", sout)
    expect("1 connections accepted" in sout and packets and int(packets.group(1)) >= 4, "statistics", sout)


def case_errors():
    rc, out = finish(start(program("tcp_errors", "errors", PORT=free_port())))
    expect(rc == 0, "ends well", out)
    for want in ("timed out read []", "ask data 7206  No current record", "write 7206  No current record",
                 "output only 7108  Syntax error", "refused-7001  Error in file operation"):
        expect(want in out, want, out)


def receive_until(s, count):
    got = b""
    while got.count(b";") < count:
        chunk = s.recv(100)
        if not chunk:
            break
        got += chunk
    return got


def case_lines():
    """Each receive is one packet, line ends as they came; maxreceivesize
    (10) cuts 16 bytes sent at once into two packets. Each message waits for
    its answers, so the receives are the messages."""
    server, port = start_server("tcp_lines", "lines")
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as s:
        answers = []
        for message, count in ((b"0123456789ABCDEF", 2), (b"ab\r\n", 1), (b"cd\n", 1)):
            s.sendall(message)
            answers.append(receive_until(s, count))
    rc, out = finish(server)
    expect(rc == 0, "ends well", out)
    expect(answers == [b"10;6;", b"4;", b"3;"], "the answers, as written: %r" % answers, out)
    want = "packet 10  0  0 \npacket 6  0  0 \npacket 4  3  4 \npacket 3  0  3 \n"
    expect(want in out, "packets cut at the receive size, line ends kept", out)


def case_stalled():
    ready = threading.Event()
    held = []
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]

        def take():  # accepts and never reads
            conn, _ = listener.accept()
            held.append(conn)
            ready.set()

        threading.Thread(target=take, daemon=True).start()
        rc, out = finish(start(program("tcp_stalled", "stalled", PORT=port)))
        for c in held:
            c.close()
    expect(rc == 0, "ends well", out)
    expect("write 7102  Timeout on file" in out, "the full queue times out", out)
    expect("closed" in out, "close ends", out)


def case_hostile():
    server, port = start_server("tcp_hostile", "hostile")
    rng = __import__("random").Random(36)
    print("seed 36")
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as s:
        for _ in range(16):
            chunk = bytearray(rng.randbytes(256 * 1024).replace(b"\n", b"\x0b"))
            for _ in range(8):  # a few line ends in each chunk
                chunk[rng.randrange(len(chunk))] = 10
            s.sendall(bytes(chunk))
        s.sendall(b"\0\r\r\n\0" * 1000)
    rc, out = finish(server)
    expect(rc == 0, "ends well", out)
    expect("survived 1  4199304  1" in out, "every byte read, no packet over the receive size", out)


def case_duplicates():
    server, port = start_server("tcp_duplicates", "duplicates")
    conns = [socket.create_connection(("127.0.0.1", port), timeout=BOUND) for _ in range(4)]
    refused = conns[3].recv(100)  # closed by the server: the end of the stream
    answers = []
    for i, c in enumerate(conns[:3]):
        c.sendall(b"c%d\n" % i)
        answers.append(c.recv(100))
    for c in conns:
        c.close()
    rc, out = finish(server)
    expect(rc == 0, "ends well", out)
    expect(refused == b"", "the fourth is closed", out)
    expect(answers == [b"echo c0\n", b"echo c1\n", b"echo c2\n"], "the three are served: %r" % answers, out)
    expect("4 connections accepted" in out and "0 no sockets available" in out, "statistics", out)


def case_half_close():
    """A peer that ends its sending side right after its message (shutdown, as
    "nc -N" does) still reads: the server's answer to the message reaches it
    even when the end of the stream came before the program's read, then the
    stream ends."""
    server, port = start_server("tcp_server", "half_close", COUNT=1, OPTIONS="")
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as s:
        s.sendall(b"hello")
        s.shutdown(socket.SHUT_WR)
        got = b""
        while True:
            chunk = s.recv(100)
            if not chunk:
                break
            got += chunk
    rc, out = finish(server)
    expect(rc == 0, "ends well", out)
    expect("got [hello] from 127.0.0.1" in out, "the line read", out)
    expect(got == b"echo hello", "the answer reached the half-closed peer: %r" % got, out)


class Upper(socketserver.BaseRequestHandler):
    """Echoes each receive; the megabyte of "x" is answered with its length
    once it is all in (it comes in several receives)."""
    def handle(self):
        big = 0
        while True:
            data = self.request.recv(1 << 16)
            if not data:
                return
            if big or data.startswith(b"x"):
                big += len(data)
                if big >= 1048576:
                    self.request.sendall(b"length %d" % big)
                    big = 0
            else:
                self.request.sendall(b"echo " + data)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def case_socketserver():
    with Server(("127.0.0.1", 0), Upper) as srv:
        threading.Thread(target=srv.serve_forever, daemon=True).start()
        rc, out = finish(start(program("tcp_client", "client_py", HOST="localhost", PORT=srv.server_address[1])))
        srv.shutdown()
    expect(rc == 0, "ends well", out)
    for i in (1, 2, 3):
        expect("127.0.0.1 says echo line%d" % i in out, "answer %d" % i, out)
    expect("says length 1048576" in out, "the megabyte", out)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def case_udp_pair():
    a, b = free_udp_port(), free_udp_port()
    answer = start(program("udp_pair", "udp_answer", MINE=b, THEIRS=a, ROLE="answer"))
    rc, out = finish(start(program("udp_pair", "udp_speak", MINE=a, THEIRS=b, ROLE="speak")))
    arc, aout = finish(answer)
    expect(rc == 0 and arc == 0, "both end well", out + aout)
    for i in (1, 2, 3):
        expect("127.0.0.1 says echo ping%d" % i in out, "answer %d" % i, out)
        expect("got [ping%d] from 127.0.0.1" % i in aout, "ping %d arrives" % i, aout)


def case_udp_attributes():
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    peer.bind(("127.0.0.1", 0))
    other.bind(("127.0.0.1", 0))
    peer.settimeout(BOUND)
    other.settimeout(5)  # the datagram was sent before the program ended
    stop = threading.Event()

    def echo():
        while not stop.is_set():
            try:
                data, sender = peer.recvfrom(100000)
            except OSError:
                return
            peer.sendto(data, sender)

    threading.Thread(target=echo, daemon=True).start()
    mine = free_udp_port()
    proc = start(program("udp_attributes", "udp_attributes", MINE=mine, PEER=peer.getsockname()[1],
                         OTHER=other.getsockname()[1]))
    rc, out = finish(proc)
    try:
        got, _ = other.recvfrom(100000)
    except OSError:
        got = b""
    stop.set()
    peer.close()
    other.close()
    expect(rc == 0, "ends well", out)
    for want in ("no datagram 7206  No current record", "data [hello] from 127.0.0.1", "peer port ok  1",
                 "own port ok  1", "answer to 127.0.0.1", "unknown 4504  Invalid attribute",
                 "bad port", "long 7208  Record size exceeded", "cut [01234567]", "too long 7208"):
        expect(want in out, want, out)
    expect(got == b"to the other", "SET sends to the other port", out)


class UrlHandler(http.server.BaseHTTPRequestHandler):
    """The local web server of the URL fetch cases."""
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        port = self.server.server_address[1]
        routes = {
            "/hello": (200, b"line one\nline two\n", [("Set-Cookie", "a=1"), ("Set-Cookie", "b=2; Path=/")]),
            "/echo-cookies": (200, (self.headers.get("Cookie", "none") + "\n").encode(), []),
            "/redirect": (302, b"", [("Location", "/redirect2")]),
            "/redirect2": (301, b"", [("Location", "http://127.0.0.1:%d/final" % port)]),
            "/final": (200, b"arrived\n", []),
            "/to-ftp": (302, b"", [("Location", "ftp://127.0.0.1/x")]),
            "/loop": (302, b"", [("Location", "/loop")]),
            "/bin": (200, b"ab\0cd\n", []),
            # A cookie whose value holds a line end, to plant one for another host
            # in the jar or a header line in later requests; one with attributes.
            "/plant": (200, b"planted\n", [("Set-Cookie", "good=1; Path=/; HttpOnly"),
                                           ("Set-Cookie", "bad=2\nlocalhost\tplanted=3; x: y"),
                                           ("Set-Cookie", "cr=4\rX-Injected: yes")]),
        }
        code, body, headers = routes.get(self.path, (404, b"no\n", [("X-Why", "nothing here")]))
        self.answer(code, body, headers)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        text = "%s %s %s %s" % (self.command, body, self.headers.get("X-Extra", "-"),
                                self.headers.get("Content-Type", "-"))
        self.answer(200, (text + "\n").encode())


def web_server(tls=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), UrlHandler)
    if tls is not None:
        server.socket = tls.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run_with(path, env):
    proc = subprocess.Popen([TV4GL, "-headless", path], cwd=WORK, stdin=subprocess.DEVNULL, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return finish(proc)


def fetch_env():
    env = dict(os.environ)
    env["XDG_STATE_HOME"] = os.path.join(WORK, "state")
    env.pop("TARVEX_URL_CA_FILE", None)
    return env


def case_url_fetch():
    server = web_server()
    port = server.server_address[1]
    env = fetch_env()
    jar = os.path.join(WORK, "state", "tarvex", "cookies")
    if os.path.exists(jar):
        os.remove(jar)
    rc, out = run_with(program("url_fetch", "url_fetch", PORT=port), env)
    expect(rc == 0, "ends well", out)
    for want in ("hello [line one] [line two]", "cookies [a=1; b=2]",
                 "post [POST name=ada&x=1 yes application/x-www-form-urlencoded]",
                 "http-post [POST inline=2 - application/x-www-form-urlencoded]", "redirect [arrived]",
                 "to ftp-7001  [Redirect to a URL that is not http or https refused]", "loop-7001  [Too many redirects]",
                 "missing 7110   1  1", "[Server name or address could not be resolved]", "no quote", "binary 5"):
        expect(want in out, want, out)
    expect(os.stat(jar).st_mode & 0o777 == 0o600, "the cookie jar is private", out)
    # The jar outlives the run: another program sends the cookies kept.
    with open(os.path.join(WORK, "again.tvsrc"), "w") as f:
        f.write('OPEN #1: NAME "http://127.0.0.1:%d/echo-cookies", ACCESS INPUT\n'
                'LINE INPUT #1: a$\nPRINT "again ["; a$; "]"\n' % port)
    rc, out = run_with(os.path.join(WORK, "again.tvsrc"), env)
    expect(rc == 0 and "again [a=1; b=2]" in out, "cookies kept across runs", out)
    leftovers = [n for n in os.listdir(os.path.join(WORK, "state", "tarvex")) if n.startswith("cookies.")]
    expect(not leftovers, "no half-written jar left", str(leftovers))
    server.shutdown()


def case_url_cookies():
    """A Set-Cookie value holding CR or LF drops that cookie; the jar keeps the
    name=value pairs for the host that answered, not their attributes."""
    server = web_server()
    port = server.server_address[1]
    env = fetch_env()
    jar = os.path.join(WORK, "state", "tarvex", "cookies")
    if os.path.exists(jar):
        os.remove(jar)
    os.makedirs(WORK, exist_ok=True)
    first = os.path.join(WORK, "plant.tvsrc")
    with open(first, "w") as f:
        f.write('OPEN #1: NAME "http://127.0.0.1:%d/plant", ACCESS INPUT\nCLOSE #1\n'
                'OPEN #1: NAME "http://127.0.0.1:%d/echo-cookies", ACCESS INPUT\n'
                'LINE INPUT #1: a$\nPRINT "sent ["; a$; "]"\n' % (port, port))
    rc, out = run_with(first, env)
    expect(rc == 0 and "sent [good=1]" in out, "only the good pair sent back", out)
    with open(jar, "rb") as f:
        lines = f.read().split(b"\n")
    expect(lines == [b"127.0.0.1\tgood=1", b""], "the jar holds one line for the answering host", repr(lines))
    # A later run (the jar read back) sends nothing to another host.
    second = os.path.join(WORK, "other.tvsrc")
    with open(second, "w") as f:
        f.write('OPEN #1: NAME "http://localhost:%d/echo-cookies", ACCESS INPUT\n'
                'LINE INPUT #1: a$\nPRINT "other ["; a$; "]"\n' % port)
    rc, out = run_with(second, env)
    expect(rc == 0 and "other [none]" in out, "no cookie planted for another host", out)
    server.shutdown()


def case_url_https():
    import ssl
    cert, key = os.path.join(WORK, "cert.pem"), os.path.join(WORK, "key.pem")
    os.makedirs(WORK, exist_ok=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    server = web_server(tls)
    path = program("url_https", "url_https", PORT=server.server_address[1])
    env = fetch_env()
    rc, out = run_with(path, env)
    expect(rc == 0 and "refused" in out and "1" in out, "an unknown certificate is refused", out)
    env["TARVEX_URL_CA_FILE"] = cert
    rc, out = run_with(path, env)
    expect(rc == 0 and "https [line one]" in out, "a trusted certificate is read", out)
    server.shutdown()


def case_serial():
    import termios
    master, slave = os.openpty()
    env = dict(os.environ)
    env["TARVEX_COM7"] = os.ttyname(slave)
    env["TARVEX_COM9"] = os.path.join(WORK, "no-such-tty")
    proc = subprocess.Popen([TV4GL, "-headless", program("serial_line", "serial_line")], cwd=WORK,
                            stdin=subprocess.DEVNULL, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    got = b""
    deadline = time.monotonic() + BOUND
    while b"line" not in got and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            got += os.read(master, 4096)
    # The program has the line open with its settings: look at them, then answer.
    attrs = termios.tcgetattr(slave)
    os.write(master, b"pong ")
    os.write(master, b"from the peer END")
    rc, out = finish(proc)
    os.close(master)
    os.close(slave)
    expect(rc == 0, "ends well", out)
    expect(got == b"hello, line", "the two writes in order, as written: %r" % got, out)
    expect(attrs[5] == termios.B19200 and attrs[2] & termios.CSTOPB and attrs[0] & termios.IXON,
           "speed, stop bits and flow control applied", out)
    for want in ("got [pong from the peer END]", "port 123 7108", "no port= 7108", "two handshakes 7108",
                 "no device-7001"):
        expect(want in out, want, out)


def case_backpressure():
    server, port = start_server("tcp_backpressure", "backpressure")
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as s:
        s.sendall(b"".join(b"line%d\n" % i for i in range(1, 2001)))
        answer = s.recv(100)
    rc, out = finish(server)
    expect(rc == 0, "ends well", out)
    expect("held 3 1  1" in out, "three packets held, none rejected", out)
    expect("in order 1" in out, "all 2,000 lines in order", out)
    expect(answer == b"all read", "the answer: %r" % answer, out)


def case_sockets():
    server, port = start_server("tcp_sockets", "sockets")
    first = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
    first.sendall(b"one")
    a1 = first.recv(100)
    second = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
    second.sendall(b"two")
    a2 = second.recv(100)
    third = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
    refused = third.recv(100)
    first.sendall(b"done")
    a3 = first.recv(100)
    for c in (first, second, third):
        c.close()
    rc, out = finish(server)
    expect(rc == 0, "ends well", out)
    expect(refused == b"", "the third is closed", out)
    expect([a1, a2, a3] == [b"echo one", b"echo two", b"echo done"], "the two are served", out)
    expect("1 no sockets available" in out, "counted", out)


def case_unformatted():
    server, port = start_server("tcp_unformatted", "unformatted")
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as s:
        s.sendall(b"abc\r\ndef")
        got = b""
        while True:
            chunk = s.recv(100)
            if not chunk:
                break
            got += chunk
    rc, out = finish(server)
    expect(rc == 0, "ends well", out)
    expect("packet 8  4" in out, "one packet with its line end inside", out)
    expect(got == b"raw", "sent as written: %r" % got, out)


def udp_bound(port):
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    if int(line.split()[1].rsplit(":", 1)[1], 16) == port:
                        return True
        except OSError:
            pass
    return False


def case_udp_overflow():
    port = free_udp_port()
    proc = start(program("udp_overflow", "udp_overflow", PORT=port))
    deadline = time.monotonic() + BOUND
    while time.monotonic() < deadline and proc.poll() is None and not udp_bound(port):
        time.sleep(0.02)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for i in range(1, 1201):
            s.sendto(b"d%04d" % i, ("127.0.0.1", port))
            if i % 20 == 0:
                time.sleep(0.005)  # paced, so the kernel's buffer does not drop them first
    rc, out = finish(proc)
    expect(rc == 0, "ends well", out)
    expect("full 1  1" in out, "1,000 waiting, later ones rejected", out)
    expect("first [d0001]" in out, "the first kept", out)


def case_long_lines():
    server, port = start_server("tcp_long_lines", "long_lines")
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as s:
        s.sendall(b"a" * 200000 + b"b" * 200000 + b"c" * 200000)
        time.sleep(1)  # the program queues what the socket does not take meanwhile
        got = b""
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            got += chunk
    rc, out = finish(server)
    expect(rc == 0, "ends well", out)
    expect("received 600000  1" in out, "every byte, in order", out)
    expect("kept 1  1" in out, "the first packet's copy keeps its bytes", out)
    want = b"".join(bytes([c]) * 1000000 for c in b"rstuvwxy")
    expect(got == want, "records whole and in order (%d bytes of %d)" % (len(got), len(want)), out)


CASES = {
    "udp_pair": case_udp_pair,
    "udp_attributes": case_udp_attributes,
    "exchange_ipv4": lambda: case_exchange("127.0.0.1"),
    "exchange_ipv6": lambda: case_exchange("::1"),
    "errors": case_errors,
    "lines": case_lines,
    "stalled": case_stalled,
    "socketserver": case_socketserver,
    "hostile": case_hostile,
    "duplicates": case_duplicates,
    "url_fetch": case_url_fetch,
    "url_https": case_url_https, "url_cookies": case_url_cookies,
    "serial": case_serial,
    "backpressure": case_backpressure,
    "sockets": case_sockets,
    "unformatted": case_unformatted,
    "udp_overflow": case_udp_overflow,
    "long_lines": case_long_lines,
    "half_close": case_half_close,
}

CASES[CASE]()
print("1 passed, 0 failed")
