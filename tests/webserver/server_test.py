#!/usr/bin/env python3
"""tvins_webserver from outside: curl and raw Python sockets against a server
started in a scratch folder on loopback ports.

    server_test.py BUILD_APPS_DIR CASE

BUILD_APPS_DIR holds tvins_webserver, tvins_webserver_urltrans and tv4gl. Each
CASE starts its own server (with -home in its scratch folder, so logs and error
pages stay there) and stops it with SIGTERM, checking the orderly end.
Every wait is bounded; nothing leaves the loopback address.
"""
import gzip
import re
import threading
import http.client
import os
import resource
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from script_support import free_port  # noqa: E402

APPS = os.path.abspath(sys.argv[1])
SERVER = os.path.join(APPS, "tvins_webserver")
URLTRANS = os.path.join(APPS, "tvins_webserver_urltrans")
CONTAINER = os.path.join(APPS, "tvins_webserver_container")
FAILURES = []


def check(what, ok, detail=""):
    if not ok:
        FAILURES.append("%s %s" % (what, detail))
        print("FAIL:", what, detail)


class Server:
    """One server process with its own folder: home/, home/www/ and its ports."""

    def __init__(self, work, extra=(), https=None, env=None, threads=8, pre=()):
        self.work = work
        self.home = os.path.join(work, "home")
        self.www = os.path.join(work, "www")
        os.makedirs(self.home, exist_ok=True)
        os.makedirs(self.www, exist_ok=True)
        self.port = free_port()
        self.stats = free_port()
        self.https = https
        # Words in pre come before the ports (flags there reach every port).
        self.args = [SERVER, "-threads", str(threads), *pre, "-home", self.home, "-statsport", str(self.stats),
                     "-wwwroot", self.www, "-port", str(self.port), "-port", str(self.stats)]
        if https:
            self.args += ["-https", str(https)]
        else:
            # No secure port: the default one is named with a certificate that does not exist.
            self.args += ["-https", str(free_port()), "-certfile", os.path.join(work, "none.pem")]
        self.args += list(extra)
        self.env = dict(os.environ, **(env or {}))
        self.proc = None
        self.cwd = None

    def start(self, tries=3):
        self.out = open(os.path.join(self.work, "server.out"), "w")
        # Under umask 000, so that a file the server makes shows the mode it asked for.
        old = os.umask(0)
        try:
            self.proc = subprocess.Popen(self.args, stdout=self.out, stderr=subprocess.STDOUT, env=self.env,
                                         cwd=self.cwd)
        finally:
            os.umask(old)
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.proc.poll() is not None:
                if "is already in use" in self.output() and tries > 1:
                    # Another test took a port between our look and the server's bind.
                    self.out.close()
                    for old in (self.port, self.stats):
                        new = free_port()
                        self.args = [str(new) if a == str(old) else a for a in self.args]
                        if old == self.port:
                            self.port = new
                        else:
                            self.stats = new
                    return self.start(tries - 1)
                raise RuntimeError("server ended at start: %s" % self.output())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("server did not listen: %s" % self.output())

    def output(self):
        with open(os.path.join(self.work, "server.out")) as f:
            return f.read()

    def log(self):
        with open(os.path.join(self.home, "tvins_webserver.log"), errors="replace") as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                rc = self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                rc = "hung"
            check("orderly end on %s" % sig.name, rc == 0, "rc=%s" % rc)
        self.out.close()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)


def curl(*args):
    r = subprocess.run(["curl", "-s", "-S", "--max-time", "30", *args], capture_output=True, timeout=60)
    return r


def curl_head(*args):
    """Status code, headers (lower-case names) and body of one curl request."""
    r = curl("-i", *args)
    raw = r.stdout
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    code = int(lines[0].split()[1]) if lines and lines[0].startswith("HTTP/") else 0
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers[k.strip().lower()] = v.strip()
    return code, headers, body


def raw(port, data, timeout=15, host="127.0.0.1"):
    """Sends bytes and reads until the server closes or the time runs out."""
    s = socket.create_connection((host, port), timeout=timeout)
    try:
        if data:
            s.sendall(data)
        chunks = []
        end = time.time() + timeout
        while time.time() < end:
            try:
                b = s.recv(65536)
            except socket.timeout:
                break
            except ConnectionResetError:
                break
            if not b:
                break
            chunks.append(b)
        return b"".join(chunks)
    finally:
        s.close()


def status_of(reply):
    try:
        return int(reply.split(b" ", 2)[1])
    except (IndexError, ValueError):
        return 0


def write(path, data, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(data)


def site(www):
    write(os.path.join(www, "a.txt"), "hello\n")
    write(os.path.join(www, "index.html"), "<h1>root</h1>\n")
    write(os.path.join(www, "dir", "index.html"), "<h1>dir</h1>\n")
    write(os.path.join(www, "style.css"), "body { color: red }\n")
    write(os.path.join(www, "pic.PNG"), b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 8, "wb")
    write(os.path.join(www, "app.js.gz"), gzip.compress(b"console.log(1);\n"), "wb")
    write(os.path.join(www, "style.css.gz"), gzip.compress(b"body { color: red }\n"), "wb")
    write(os.path.join(www, "empty.txt"), "")
    write(os.path.join(www, "space name.txt"), "spaced\n")
    write(os.path.join(www, "big.bin"), os.urandom(3 * 1024 * 1024 + 17), "wb")
    write(os.path.join(www, "noext"), "plain\n")


# ---- cases --------------------------------------------------------------------------------

def case_static(work):
    s = Server(work).start()
    site(s.www)
    try:
        for path, ctype, body in (("/a.txt", "text/plain", b"hello\n"), ("/style.css", "text/css", None),
                                  ("/pic.PNG", "image/png", None), ("/", "text/html", b"<h1>root</h1>\n"),
                                  ("/dir/", "text/html", b"<h1>dir</h1>\n"),
                                  ("/space%20name.txt", "text/plain", b"spaced\n")):
            code, h, b = curl_head(s.url(path))
            check("GET %s" % path, code == 200, str(code))
            check("GET %s type" % path, h.get("content-type") == ctype, h.get("content-type"))
            check("GET %s length" % path, h.get("content-length") == str(len(b)), h.get("content-length"))
            check("GET %s date headers" % path, h.get("last-modified", "").endswith(" GMT") and
                  h.get("date", "").endswith(" GMT"))
            if body is not None:
                check("GET %s body" % path, b == body, repr(b[:60]))
        code, h, b = curl_head(s.url("/noext"))
        check("no type for an unknown extension", code == 200 and "content-type" not in h, str(h))
        # HEAD: the same headers, no body.
        code, h, b = curl_head("-I", s.url("/pic.PNG"))
        check("HEAD", code == 200 and h.get("content-length") == str(8 + 256 * 8) and b == b"", str(h))
        code, h, b = curl_head("-I", s.url("/empty.txt"))
        check("HEAD of an empty file", code == 200 and h.get("content-length") == "0", str(h))
        # A file named .gz is sent compressed with the type of the name before ".gz".
        code, h, b = curl_head(s.url("/app.js.gz"))
        check("GET .js.gz", code == 200 and h.get("content-type") == "text/javascript" and
              h.get("content-encoding") == "gzip" and gzip.decompress(b) == b"console.log(1);\n", str(h))
        code, h, b = curl_head("-I", s.url("/app.js.gz"))
        check("HEAD .js.gz", h.get("content-type") == "text/javascript" and h.get("content-encoding") == "gzip", str(h))
        # The compressed variant answers for the file when the client takes gzip.
        code, h, b = curl_head("-H", "Accept-Encoding: gzip", s.url("/style.css"))
        check("gzip variant", code == 200 and h.get("content-encoding") == "gzip" and
              h.get("content-type") == "text/css" and gzip.decompress(b) == b"body { color: red }\n", str(h))
        code, h, b = curl_head(s.url("/style.css"))
        check("no variant without Accept-Encoding", "content-encoding" not in h and b == b"body { color: red }\n")
        # A large file comes whole.
        r = curl(s.url("/big.bin"))
        with open(os.path.join(s.www, "big.bin"), "rb") as f:
            check("large file whole", r.stdout == f.read(), "%d bytes" % len(r.stdout))
        # A folder named without its slash is redirected to it.
        code, h, b = curl_head(s.url("/dir?x=1"))
        check("folder redirect", code == 301 and h.get("location") == "/dir/?x=1", str((code, h)))
        # Keep-alive: three requests, two of them pipelined, on one connection.
        c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=15)
        c.request("GET", "/a.txt")
        r1 = c.getresponse().read()
        c.request("GET", "/dir/")
        r2 = c.getresponse().read()
        c.close()
        check("keep-alive", r1 == b"hello\n" and r2 == b"<h1>dir</h1>\n", repr((r1, r2)))
        reply = raw(s.port, b"GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\nGET /a.txt HTTP/1.1\r\nHost: x\r\n"
                            b"Connection: close\r\n\r\n")
        check("pipelined requests", reply.count(b"HTTP/1.1 200 OK") == 2 and reply.endswith(b"hello\n"), repr(reply[-80:]))
        reply = raw(s.port, b"GET /a.txt HTTP/1.0\r\n\r\n")
        check("HTTP/1.0 closes", b"Connection: close" in reply and reply.startswith(b"HTTP/1.0 200"), repr(reply[:40]))
        code, h, b = curl_head(s.url("/a.txt"))
        check("Server line", h.get("server") == "Apache/2.4.59 (Ubuntu)", str(h))
        # The server keeps what it served; a file that changes (even to the same
        # size), is replaced by another or goes is seen at once, small or large.
        for name, first, second in (("c.txt", b"one\n", b"two\n"), ("c.bin", b"x" * 300000, b"y" * 300000)):
            path = os.path.join(s.www, name)
            write(path, first, "wb")
            got1 = curl(s.url("/" + name)).stdout
            write(path, second, "wb")
            got2 = curl(s.url("/" + name)).stdout
            write(path + ".new", first + b"!", "wb")
            os.rename(path + ".new", path)
            got3 = curl(s.url("/" + name)).stdout
            os.remove(path)
            code, _, _ = curl_head(s.url("/" + name))
            check("%s changed, replaced, removed" % name,
                  (got1, got2, got3, code) == (first, second, first + b"!", 404), repr((got1[:8], got2[:8], got3[:8], code)))
        # A symbolic link that stays inside the root is followed.
        os.symlink("dir/index.html", os.path.join(s.www, "inner.html"))
        code, h, b = curl_head(s.url("/inner.html"))
        check("symlink inside the root", code == 200 and b == b"<h1>dir</h1>\n", str(code))
        code, h, b = curl_head(s.url("/a.txt"))
        check("no socket logs without their flags", "HTTP_RECV_NEXT" not in s.log() and "TCPIP I/O" not in s.log())
    finally:
        s.stop()
    log = s.log()
    check("banner in the log", "TVINS_WEBSERVER V11.024" in log)
    check("configuration in the log", ("Port %5d, wwwroot is %s/" % (s.port, s.www)) in log, log[:400])
    check("shutdown line", "TVINS_webserver shutdown was requested." in log)


def case_errors(work):
    s = Server(work, extra=["-recvbuf_max", "200000"]).start()
    site(s.www)
    try:
        code, h, b = curl_head(s.url("/missing.html"))
        check("404", code == 404 and b == b"<HTML><CENTER><FONT size=20px COLOR=RED>404 Not Found</FONT></CENTER></HTML>",
              repr((code, b)))
        # An error page of the site, its placeholders filled and escaped.
        write(os.path.join(s.home, "response_404.html"), "<p>No [[url]] on [[ipaddress]]</p>")
        code, h, b = curl_head("-H", "Host: <b>evil</b>", s.url("/nope%3Cscript%3E.html?q=<i>"))
        check("404 page escapes", code == 404 and b"<script>" not in b and b"<b>" not in b and b"<i>" not in b and
              b"&lt;b&gt;evil&lt;/b&gt;" in b, repr(b))
        code, h, b = curl_head(s.url("/ok%5Cback.txt"))
        check("backslash is 404", code == 404, str(code))
        os.symlink("/etc", os.path.join(s.www, "etc"))
        code, h, b = curl_head(s.url("/etc/passwd"))
        check("symlink out of the root is 403", code == 403 and b"root:" not in b, str(code))
        code, h, b = curl_head("-X", "POST", "-d", "x=1", s.url("/a.txt"))
        check("405", code == 405 and h.get("allow") == "GET, HEAD", str((code, h)))
        code, h, b = curl_head("-X", "DELETE", s.url("/a.txt"))
        check("DELETE without a length is 411", code == 411, str(code))
        reply = raw(s.port, b"POST /a.txt HTTP/1.1\r\nContent-Length: 5000000\r\n\r\n")
        check("413", status_of(reply) == 413, repr(reply[:60]))
        code, h, b = curl_head(s.url("/" + "a" * 9000))
        check("414", code == 414, str(code))
        for req, want in ((b"GET / HTTP/1.2\r\n\r\n", 505), (b"TRACE / HTTP/1.1\r\n\r\n", 501),
                          (b"GET /a.txt HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", 400),
                          (b"GET nothing HTTP/1.1\r\n\r\n", 400), (b"POST / HTTP/1.1\r\n\r\n", 411)):
            reply = raw(s.port, req)
            check("%r answered %d" % (req[:20], want), status_of(reply) == want, repr(reply[:40]))
            check("%r closes" % req[:20], b"Connection: close" in reply)
        # A request line of only method and URL keeps HTTP/1.1.
        reply = raw(s.port, b"GET /a.txt\r\nConnection: close\r\n\r\n")
        check("two-word request line", reply.startswith(b"HTTP/1.1 200 OK"), repr(reply[:30]))
    finally:
        s.stop()
    with open(os.path.join(s.home, "tvins_webserver_error_1.log")) as f:
        errors = f.read()
    check("error log lines", "Error opening file" in errors and "/missing.html" in errors, errors[:300])


def case_vhosts(work):
    s = Server(work, extra=["-virtual", "one.test", os.path.join(work, "one"),
                            "-virtual", "two.test:8080", os.path.join(work, "two")])
    write(os.path.join(work, "one", "index.html"), "site one\n")
    write(os.path.join(work, "two", "index.html"), "site two\n")
    write(os.path.join(s.www, "index.html"), "default site\n")
    s.start()
    try:
        for host, body in (("one.test", b"site one\n"), ("ONE.TEST", b"site one\n"), ("two.test:8080", b"site two\n"),
                           ("two.test", b"default site\n"), ("other", b"default site\n")):
            r = curl("-H", "Host: " + host, s.url("/"))
            check("virtual host %s" % host, r.stdout == body, repr(r.stdout))
    finally:
        s.stop()
    check("virtual hosts in the configuration", "Virtual host one.test WWWROOT is %s/one/" % work in s.log())


def urltrans(home, *args):
    r = subprocess.run([URLTRANS, *args], capture_output=True, text=True, timeout=60,
                       env=dict(os.environ, TVINS_WEBSERVER_HOME=home))
    return r.returncode, r.stdout


def case_urltrans(work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    rc, out = urltrans(home, "-url", "/old")
    check("url without action", rc != 0 and "Creating new urltrans file" in out, out)
    rc, out = urltrans(home, "-url", "/old", "-translate", "/a.txt", "-state", "ACTIVE")
    check("add", rc == 0 and "Adding record for /old - /a.txt - ACTIVE" in out, out)
    rc, out = urltrans(home, "-url", "/Gone", "-translate", "/a.txt", "-state", "inactive")
    rc, out = urltrans(home, "-list")
    check("list", rc == 0 and "ACTIVE     /old\n           /a.txt" in out and "INACTIVE   /Gone" in out, out)
    rc, out = urltrans(home, "-list", "-url", "/OLD")
    check("one action only", "???You can only specify one action" in out, out)
    rc, out = urltrans(home, "-url", "/OLD", "-list")
    check("list one in other case", rc == 0 and "/old" in out, out)
    rc, out = urltrans(home, "-state", "ACTIVE", "-url", "/x")
    check("action first", "???You can only specify one action" in out, out)
    rc, out = urltrans(home, "-url", "/new", "-state", "REMOVE")
    check("remove of a missing record needs a state to add", rc != 0 and "You must specify a TRANSLATE value" in out, out)
    s = Server(work, extra=["-urltrans", os.path.join(home, "tvins_webserver_urltrans.kdx")])
    site(s.www)
    s.start()
    try:
        code, h, b = curl_head(s.url("/old?x=1"))
        check("translated", code == 200 and b == b"hello\n", repr((code, b)))
        code, h, b = curl_head(s.url("/old/page"))
        check("a longer path is not translated", code == 404, str(code))
        code, h, b = curl_head(s.url("/Gone"))
        check("an inactive mapping is not applied", code == 404, str(code))
    finally:
        s.stop()
    check("urltrans file named in the log", "Using URLTRANS file" in s.log())
    rc, out = urltrans(home, "-url", "/old", "-state", "INACTIVE")
    rc2, out2 = urltrans(home, "-url", "/old", "-state", "ACTIVE")
    rc3, out3 = urltrans(home, "-url", "/old", "-list")
    check("state round trip", rc == 0 and rc2 == 0 and "ACTIVE     /old" in out3, out3)
    rc, out = urltrans(home, "-url", "/old", "-state", "REMOVE")
    rc2, out2 = urltrans(home, "-url", "/old", "-list")
    check("removed", rc == 0 and rc2 != 0 and "???/old not found in urltrans file" in out2, out2)
    # A named file that cannot be opened stops start-up.
    bad = Server(os.path.join(work, "bad"), extra=["-urltrans", os.path.join(work, "nosuch.kdx")])
    p = subprocess.run(bad.args, capture_output=True, text=True, timeout=60)
    check("missing named urltrans file", p.returncode != 0 and "?? Error opening URLTRANS file" in p.stdout, p.stdout)


# A page run as a script: a program ("!" on its first line) that writes its
# own head, and a plain page whose output gets the interpreter's head.
TVPAGE = r'''! reads the request's form and variables
PRINT "Content-Type: text/html"
PRINT "X-Page: tarvex"
PRINT ""
PRINT "<p>input ["; GETSYMBOL$("env:QUERY_STRING"); "]</p>"
PRINT "<p>REQUEST_METHOD="; GETSYMBOL$("env:REQUEST_METHOD"); "</p>"
PRINT "<p>QUERY_STRING="; GETSYMBOL$("env:QUERY_STRING"); "</p>"
'''
PLAINPAGE = r'''<html>
<p>Hello [[print GETSYMBOL$("cgi:name");]] by [[print GETSYMBOL$("env:REQUEST_METHOD");]]</p>
[[for i% = 1% to 2%]]<p>row [[print i%;]]</p>
[[next i%]]
</html>
'''


def case_cgi(work):
    s = Server(work)
    write(os.path.join(s.www, "page.tvsrc"), TVPAGE)
    write(os.path.join(s.www, "plain.tvsrc"), PLAINPAGE)
    write(os.path.join(s.www, "hello.php"), '<?php header("X-Php: yes"); echo "php " . htmlspecialchars($_GET["n"] ?? $_POST["n"] ?? "") . " " . $_SERVER["REQUEST_METHOD"]; ?>')
    write(os.path.join(s.www, "missing.php"), '<?php header("Status: 404 Not Found"); echo "gone"; ?>')
    write(os.path.join(s.www, "info.php"), '<?php echo $_SERVER["PATH_INFO"] ?? "-"; ?>')
    s.start()
    try:
        code, h, b = curl_head(s.url("/page.tvsrc?x=1"))
        check("tarvex page GET", code == 200 and h.get("x-page") == "tarvex" and
              b"<p>input [x=1]</p>" in b and b"<p>REQUEST_METHOD=GET</p>" in b and b"QUERY_STRING=x=1" in b, repr((code, b)))
        code, h, b = curl_head("-d", "name=Ann", s.url("/page.tvsrc"))
        check("tarvex page POST", code == 200 and b"<p>input [name=Ann]</p>" in b and b"REQUEST_METHOD=POST" in b,
              repr(b))
        code, h, b = curl_head(s.url("/plain.tvsrc?name=Ann"))
        check("plain tarvex page GET", code == 200 and h.get("content-type") == "text/html" and
              h.get("x-powered-by") == "Tarvex 4GL Script" and b"<p>Hello Ann by GET</p>" in b and
              b"<p>row  2 </p>" in b and b"Pragma" not in b, repr((code, h, b)))
        code, h, b = curl_head("-d", "name=Bo", s.url("/plain.tvsrc"))
        check("plain tarvex page POST", code == 200 and b"<p>Hello Bo by POST</p>" in b, repr((code, b)))
        if shutil.which("php-cgi"):
            code, h, b = curl_head(s.url("/hello.php?n=5"))
            check("php GET", code == 200 and b == b"php 5 GET" and h.get("x-php") == "yes", repr((code, h, b)))
            code, h, b = curl_head("-d", "n=<7>", s.url("/hello.php"))
            check("php POST", code == 200 and b == b"php &lt;7&gt; POST", repr(b))
            code, h, b = curl_head(s.url("/missing.php"))
            check("php Status line", code == 404 and b == b"gone", repr((code, b)))
            code, h, b = curl_head(s.url("/info.php/extra/path"))
            check("path info", code == 200 and b == b"/extra/path", repr((code, b)))
        else:
            check("php-cgi installed", False, "scripts/install-deps.sh installs php-cgi")
        # A header line of the program's output with a control character, or
        # with a name that is no token, never reaches the client: 502.
        for what, line in (("a control character", '"X-Bad: a"; CHR$(1); "b"'), ("a name with a blank", '"X Bad: a"')):
            write(os.path.join(s.www, "bad.tvsrc"), '! a program\nPRINT "Content-Type: text/html"\nPRINT %s\n'
                  'PRINT ""\nPRINT "body"\n' % line)
            code, h, b = curl_head(s.url("/bad.tvsrc"))
            check("CGI header line with %s answered 502" % what, code == 502, repr((code, h)))
        # A form field printed into the page's own head stays one header line:
        # a record holding CR or LF before its own line end ends the page with
        # 500, whether it came with the record's line end or without one.
        write(os.path.join(s.www, "go.tvsrc"), '! a program\nPRINT "Content-type: text/html"\n'
              'PRINT "Location: "; GETSYMBOL$("cgi:to")\nPRINT "X-Next: "; GETSYMBOL$("cgi:to");\n'
              'PRINT CHR$(13); CHR$(10);\nPRINT ""\nPRINT "moved"\n')
        write(os.path.join(s.www, "gopage.tvsrc"), 'Content-type: text/html\nLocation: [[print GETSYMBOL$("cgi:to")]]\n'
              'X-Next: [[print GETSYMBOL$("cgi:to")]]\n\nmoved\n')
        for what, to, want in (("a plain value", "/fine", 302), ("CR LF and a cookie", "/x%0D%0ASet-Cookie:%20evil=1", 500),
                               ("a bare LF and a cookie", "/x%0ASet-Cookie:%20evil=1", 500),
                               ("an early end of the head", "/x%0D%0A%0D%0A<script>", 500),
                               ("a bare CR", "/x%0DSet-Cookie:%20evil=1", 500)):
            for page in ("go", "gopage"):
                reply = raw(s.port, b"GET /%s.tvsrc?to=%s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" %
                            (page.encode(), to.encode()))
                head = reply.split(b"\r\n\r\n", 1)[0].lower()
                check("%s head with %s" % (page, what), status_of(reply) == want and b"set-cookie" not in head and
                      b"<script>" not in reply and (want != 302 or (b"\r\nlocation: /fine\r\n" in head and b"\r\nx-next: /fine\r\n" in head)),
                      repr(reply[:300]))
        # A request header holding a line end cannot reach the program as a variable of its own.
        reply = raw(s.port, b"GET /page.tvsrc HTTP/1.1\r\nUser-Agent: a\rREQUEST_METHOD=EVIL\r\nConnection: close\r\n\r\n")
        check("CR in a header refused", status_of(reply) == 400, repr(reply[:40]))
    finally:
        s.stop()


def chunked(body, piece=4096):
    """A chunked body of pieces of `piece` bytes, its last chunk and the empty trailer."""
    out = b"".join(b"%x\r\n" % len(body[i:i + piece]) + body[i:i + piece] + b"\r\n" for i in range(0, len(body), piece))
    return out + b"0\r\n\r\n"


def replies(sock, count, timeout=20):
    """The statuses and bodies of `count` replies read off a socket by their Content-Length."""
    sock.settimeout(timeout)
    data, out = b"", []
    end_at = time.time() + timeout
    while len(out) < count and time.time() < end_at:
        end = data.find(b"\r\n\r\n")
        if end >= 0:
            m = re.search(rb"Content-Length: (\d+)", data[:end], re.I)
            n = int(m.group(1)) if m else 0
            if len(data) >= end + 4 + n:
                out.append((status_of(data), data[end + 4:end + 4 + n]))
                data = data[end + 4 + n:]
                continue
        try:
            b = sock.recv(1 << 20)
        except (socket.timeout, OSError):
            break
        if not b:
            break
        data += b
    return out


def case_bodies(work):
    # Request bodies: chunked requests handed to a worker (a CGI page), chunk
    # size lines, the time a body may take and the memory bodies may hold.
    s = Server(work, extra=["-request_timeout", "3000", "-recvbuf_max", "2000000"])
    site(s.www)
    write(os.path.join(s.www, "page.tvsrc"), TVPAGE)
    s.start()
    try:
        # A chunked upload to a CGI page is answered (the worker answers the
        # request the event loop parsed, it does not parse it again).
        form = b"name=" + b"x" * 50
        t0 = time.time()
        reply = raw(s.port, b"POST /page.tvsrc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                    b"Transfer-Encoding: chunked\r\n\r\n" + chunked(form, 16), timeout=20)
        check("chunked upload to a CGI page", status_of(reply) == 200 and b"<p>input [" + form + b"]</p>" in reply,
              "%r after %.1fs" % (reply[:60], time.time() - t0))
        # An empty chunked body with a second request behind it in the same
        # write: both are answered, each its own.
        c = socket.create_connection(("127.0.0.1", s.port), timeout=20)
        c.sendall(b"POST /page.tvsrc HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                  b"GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n")
        got = replies(c, 2)
        c.close()
        check("pipelined request behind an empty chunked body", [g[0] for g in got] == [200, 200] and
              got[1][1] == b"hello\n", repr(got)[:200])
        # A chunk size line longer than 64 bytes is refused however it arrives:
        # in pieces, or whole in one write.
        long_line = b"1" + b";" + b"e" * 4000 + b"\r\n"
        for how, parts in (("whole", [long_line + b"a\r\n0\r\n\r\n"]),
                           ("in pieces", [long_line[:100], long_line[100:] + b"a\r\n0\r\n\r\n"])):
            c = socket.create_connection(("127.0.0.1", s.port), timeout=20)
            c.sendall(b"POST /a.txt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
            for p in parts:
                c.sendall(p)
                time.sleep(0.1)
            got = replies(c, 1)
            c.close()
            check("chunk size line of %d bytes %s refused" % (len(long_line), how), got and got[0][0] == 400,
                  repr(got)[:100])
        # A declared length buys no time by itself: a body that does not come
        # is dropped after the request time-out, however long it says it is.
        c = socket.create_connection(("127.0.0.1", s.port), timeout=30)
        c.sendall(b"POST /page.tvsrc HTTP/1.1\r\nHost: x\r\nContent-Length: 1900000\r\n\r\nab")
        t0 = time.time()
        c.settimeout(30)
        got = b""
        try:
            while True:
                b = c.recv(4096)
                if not b:
                    break
                got += b
        except OSError:
            pass
        took = time.time() - t0
        c.close()
        check("declared body that does not come dropped at the time-out", status_of(got) == 408 and took < 8,
              "%r after %.1fs" % (got[:40], took))
        # Bodies under way over all connections hold at most four of the
        # largest requests (-recvbuf_max 2,000,000 here): the fifth large
        # body at once is answered 503, and once the others are gone a body
        # of that size is taken again.
        part = b"y" * 1800000
        held = []
        for _ in range(4):
            h = socket.create_connection(("127.0.0.1", s.port), timeout=20)
            h.sendall(b"POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 1900000\r\n\r\n" + part)
            held.append(h)
        time.sleep(0.5)
        fifth = socket.create_connection(("127.0.0.1", s.port), timeout=20)
        try:
            fifth.sendall(b"POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 1900000\r\n\r\n" + part)
        except OSError:
            pass
        got = replies(fifth, 1)
        fifth.close()
        check("a body beyond the server's input budget answered 503", got and got[0][0] == 503, repr(got)[:80])
        for h in held:
            h.close()
        time.sleep(0.5)
        c = socket.create_connection(("127.0.0.1", s.port), timeout=20)
        c.sendall(b"POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 1900000\r\n\r\n" + part + b"z" * 100000)
        got = replies(c, 1)
        c.close()
        check("the budget is given back", got and got[0][0] == 405, repr(got)[:80])
        check("serves after the bodies", curl(s.url("/a.txt")).stdout == b"hello\n")
    finally:
        s.stop()


def make_cert(work, passphrase=None):
    pem = os.path.join(work, "server.pem")
    args = ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", "/CN=localhost",
            "-keyout", os.path.join(work, "key.pem"), "-out", os.path.join(work, "cert.pem")]
    args += ["-passout", "pass:" + passphrase] if passphrase else ["-nodes"]
    subprocess.run(args, check=True, capture_output=True, timeout=120)
    with open(pem, "w") as f:
        for part in ("cert.pem", "key.pem"):
            with open(os.path.join(work, part)) as p:
                f.write(p.read())
    return pem


def case_tls(work):
    pem = make_cert(work)
    port = free_port()
    s = Server(work, https=port, extra=["-certfile", pem])
    site(s.www)
    s.start()
    try:
        url = "https://127.0.0.1:%d/a.txt" % port
        r = curl("-k", "-i", url)
        check("https GET", r.stdout.startswith(b"HTTP/1.1 200 OK") and r.stdout.endswith(b"hello\n"), repr(r.stdout[:80]))
        r = curl("-k", "-I", "https://127.0.0.1:%d/pic.PNG" % port)
        check("https HEAD", b"Content-Length: 2056" in r.stdout, repr(r.stdout))
        r = curl("-k", "https://127.0.0.1:%d/big.bin" % port)
        with open(os.path.join(s.www, "big.bin"), "rb") as f:
            check("https large file", r.stdout == f.read(), "%d bytes" % len(r.stdout))
        # Keep-alive over TLS, and a check of the certificate the server shows.
        ctx = ssl.create_default_context(cafile=os.path.join(work, "cert.pem"))
        ctx.check_hostname = False
        c = http.client.HTTPSConnection("127.0.0.1", port, context=ctx, timeout=15)
        c.request("GET", "/a.txt")
        a = c.getresponse().read()
        c.request("GET", "/dir/")
        b = c.getresponse().read()
        c.close()
        check("https keep-alive with the certificate verified", a == b"hello\n" and b == b"<h1>dir</h1>\n")
        # Plain bytes on the secure port get no answer; the server keeps serving.
        raw(port, b"GET / HTTP/1.1\r\n\r\n", timeout=5)
        r = curl("-k", url)
        check("https after a plain client", r.stdout == b"hello\n")
        check("plain port beside it", curl(s.url("/a.txt")).stdout == b"hello\n")
    finally:
        s.stop()
    check("secure port in the configuration", "Secure Port %5d" % port in s.log())
    # A key with a pass phrase, given through the environment.
    w2 = os.path.join(work, "pass")
    os.makedirs(w2)
    pem2 = make_cert(w2, "s3cret")
    port2 = free_port()
    s2 = Server(w2, https=port2, extra=["-certfile", pem2], env={"TVINS_WEBSERVER_KEYPASS": "s3cret"})
    site(s2.www)
    s2.start()
    try:
        r = curl("-k", "https://127.0.0.1:%d/a.txt" % port2)
        check("key with pass phrase", r.stdout == b"hello\n", repr(r.stdout))
    finally:
        s2.stop()
    # A wrong pass phrase disables the secure port; the plain ones still serve.
    w3 = os.path.join(work, "wrong")
    os.makedirs(w3)
    port3 = free_port()
    s3 = Server(w3, https=port3, extra=["-certfile", pem2, "-keypass", "wrong"])
    site(s3.www)
    s3.start()
    try:
        check("secure port disabled", "https port %d is disabled" % port3 in s3.output(), s3.output())
        check("plain port serves", curl(s3.url("/a.txt")).stdout == b"hello\n")
    finally:
        s3.stop()


def case_hostile(work):
    s = Server(work, extra=["-request_timeout", "3000"])
    site(s.www)
    os.symlink("/etc/passwd", os.path.join(s.www, "passwd"))
    write(os.path.join(work, "outside.txt"), "SECRET\n")
    s.start()
    try:
        for target in (b"/../outside.txt", b"/%2e%2e/outside.txt", b"/%2E%2E%2Foutside.txt", b"/a/../../outside.txt",
                       b"/./../../../etc/passwd", b"/passwd", b"/a.txt%00.html", b"/..%5coutside.txt",
                       b"/%252e%252e/outside.txt", b"/" + b"../" * 50 + b"etc/passwd"):
            reply = raw(s.port, b"GET " + target + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            check("escape %r refused" % target[:40], status_of(reply) in (400, 403, 404) and b"SECRET" not in reply and
                  b"root:" not in reply, repr(reply[:60]))
        # Oversized request line and header block; too many headers; a NUL.
        for req in (b"GET /" + b"a" * 100000 + b" HTTP/1.1\r\n\r\n",
                    b"GET / HTTP/1.1\r\nX-Big: " + b"b" * 200000 + b"\r\n\r\n",
                    b"GET / HTTP/1.1\r\n" + b"".join(b"X-%d: y\r\n" % i for i in range(500)) + b"\r\n",
                    b"GET / HTTP/1.1\r\nX: a\x00b\r\n\r\n",
                    b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + os.urandom(200)):
            reply = raw(s.port, req)
            check("oversized or bad request %r" % req[:16], 400 <= status_of(reply) < 600, repr(reply[:50]))
        # Bad chunking.
        for body in (b"zz\r\nhello\r\n0\r\n\r\n", b"5\r\nhelloXX0\r\n\r\n", b"ffffffffffffffffffff\r\n",
                     b"-5\r\nhello\r\n0\r\n\r\n"):
            reply = raw(s.port, b"POST /page.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + body)
            check("bad chunking %r" % body[:10], status_of(reply) in (400, 413), repr(reply[:40]))
        # Many random requests; then the server still serves.
        # Random requests from many clients at once, each ended by an empty line.
        import random
        import threading
        rnd = random.Random(37)
        junks = [b"GET /" + bytes(rnd.choice(b"GET /HTP1.\r\n:%0a\x00 ") for _ in range(rnd.randint(1, 300))) +
                 b"\r\n\r\n" for _ in range(200)]
        threads = [threading.Thread(target=raw, args=(s.port, j, 10)) for j in junks]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        check("serves after the hostile requests", curl(s.url("/a.txt")).stdout == b"hello\n")
    finally:
        s.stop()


def case_slow(work):
    # One event loop and one worker: whatever a client does, it shares them with the others.
    s = Server(work, extra=["-request_timeout", "2000", "-idle_timeout", "2000"], threads=1)
    site(s.www)
    write(os.path.join(s.www, "mid.bin"), os.urandom(100000), "wb")
    s.start()
    try:
        # A client asks for many replies and reads none; others are served meanwhile,
        # and its replies all come once it reads.
        lazy = socket.create_connection(("127.0.0.1", s.port), timeout=30)
        lazy.sendall(b"GET /mid.bin HTTP/1.1\r\nHost: x\r\n\r\n" * 80 + b"GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n")
        time.sleep(1)
        start = time.time()
        ok = all(curl(s.url("/a.txt")).stdout == b"hello\n" for _ in range(5))
        check("served beside a client that does not read", ok and time.time() - start < 20, "%.1fs" % (time.time() - start))
        # The replies, each read by its Content-Length.
        lazy.settimeout(30)
        data, bodies = b"", []
        with open(os.path.join(s.www, "mid.bin"), "rb") as f:
            mid = f.read()
        with open(os.path.join(s.www, "big.bin"), "rb") as f:
            big = f.read()
        try:
            while len(bodies) < 81:
                end = data.find(b"\r\n\r\n")
                if end >= 0:
                    n = int(re.search(rb"Content-Length: (\d+)", data[:end]).group(1))
                    if len(data) >= end + 4 + n:
                        bodies.append(data[end + 4:end + 4 + n])
                        data = data[end + 4 + n:]
                        continue
                b = lazy.recv(1 << 20)
                if not b:
                    break
                data += b
        except OSError as e:
            print("lazy client:", e)
        lazy.close()
        check("all replies to the client that did not read", bodies == [mid] * 80 + [big],
              "%d replies" % len(bodies))
        # A client that trickles its request is dropped after the request time-out.
        t = socket.create_connection(("127.0.0.1", s.port), timeout=30)
        start = time.time()
        closed = False
        reply = b""
        for ch in b"GET /a.txt HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"z" * 200:
            try:
                t.sendall(bytes([ch]))
            except OSError:
                closed = True
                break
            t.settimeout(0.3)
            try:
                b = t.recv(4096)
                if not b:
                    closed = True
                    break
                reply += b
            except socket.timeout:
                pass
            except OSError:
                closed = True
                break
            if time.time() - start > 60:
                break
        t.close()
        took = time.time() - start
        check("slow client dropped", closed and took < 60, "closed=%s after %.1fs" % (closed, took))
        check("slow client told 408", reply == b"" or status_of(reply) == 408, repr(reply[:40]))
        # Meanwhile others were served; and an idle kept-alive connection is closed.
        check("served during the trickle", curl(s.url("/a.txt")).stdout == b"hello\n")
        k = socket.create_connection(("127.0.0.1", s.port), timeout=30)
        k.sendall(b"GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n")
        got = b""
        while not got.endswith(b"hello\n"):
            got += k.recv(4096)
        start = time.time()
        k.settimeout(30)
        rest = k.recv(4096)
        check("idle keep-alive closed", rest == b"" and time.time() - start < 30, repr(rest))
        k.close()
    finally:
        s.stop()


def case_idle(work):
    want = 10000
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard < want + 200:
        # Not a fault of the server: this machine cannot hold that many sockets.
        print("skipped: the hard descriptor limit %d is below %d" % (hard, want + 200))
        sys.exit(77)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    s = Server(work, extra=["-request_timeout", "120000", "-idle_timeout", "120000"])
    site(s.www)
    s.start()
    socks = []
    try:
        for i in range(want):
            c = socket.socket()
            c.setblocking(False)
            c.connect_ex(("127.0.0.1", s.port))
            socks.append(c)
            if i % 500 == 499:
                time.sleep(0.05)
        time.sleep(1)
        start = time.time()
        r = curl(s.url("/a.txt"))
        check("served beside %d idle connections" % want, r.stdout == b"hello\n", repr(r.stdout))
        # Half of them send a request after all, and are answered.
        ok = 0
        for c in socks[:50]:
            c.setblocking(True)
            c.settimeout(20)
            try:
                c.sendall(b"GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                data = b""
                while True:
                    b = c.recv(4096)
                    if not b:
                        break
                    data += b
                ok += data.endswith(b"hello\n")
            except OSError:
                pass
        check("idle connections answered when they ask", ok == 50, "%d of 50" % ok)
    finally:
        for c in socks:
            c.close()
        s.stop()


def case_statistics(work):
    s = Server(work)
    site(s.www)
    s.start()
    try:
        curl(s.url("/a.txt"))
        curl(s.url("/missing"))
        stats = "http://127.0.0.1:%d/statistics" % s.stats
        code, h, b = curl_head(stats)
        check("statistics page", code == 200 and (b"<tr><td>%d</td>" % s.port) in b, repr(b[:400]))
        code, h, b = curl_head("-H", "Host: www.example.com:80", stats)
        check("statistics refuses another host", code == 400, str(code))
        # A statistics file of the site's root gets its placeholders filled, escaped.
        write(os.path.join(s.www, "statistics.html"), "<p>[[url]] [[ipaddress]]</p>")
        code, h, b = curl_head(stats + ".html?<b>")
        check("statistics file", code == 200 and b.startswith(b"<p>/statistics.html?&lt;b&gt; 127.0.0.1:"), repr(b))
        # On a port other than the statistics port the file is sent as it is.
        check("statistics.html elsewhere unchanged",
              curl(s.url("/statistics.html")).stdout == b"<p>[[url]] [[ipaddress]]</p>")
        # A statistics file that links out of the root is refused as every served file is.
        write(os.path.join(work, "secret.txt"), "the secret outside the root\n")
        os.symlink(os.path.join(work, "secret.txt"), os.path.join(s.www, "statistics_out.html"))
        code, h, b = curl_head(stats + "_out.html")
        check("statistics link out of the root", code == 403 and b"secret" not in b, repr((code, b[:200])))
    finally:
        s.stop()


def case_startup(work):
    r = subprocess.run([SERVER, "-home", work, "-help"], capture_output=True, text=True, timeout=60)
    check("-help", r.returncode == 0 and "-virtual hostname pathname TO specify a virtual host and wwwroot" in r.stdout,
          r.stdout[-300:])
    r = subprocess.run([SERVER, "-home", work, "-nosuch", "1"], capture_output=True, text=True, timeout=60)
    check("bad option", r.returncode != 0 and "??? Bad command line" in r.stdout and "-? or -help" in r.stdout)
    r = subprocess.run([SERVER, "-home", work, "-clientcert", "sometimes"], capture_output=True, text=True, timeout=60)
    check("bad clientcert", r.returncode != 0 and "??? Bad command line" in r.stdout)
    r = subprocess.run([SERVER, "-home", work, "-ipaddr", "1.2.3"], capture_output=True, text=True, timeout=60)
    check("bad ipaddr", r.returncode != 0 and "ERROR in IP address specified ??1.2.3??" in r.stdout, r.stdout)
    # A plain port in use ends start-up.
    busy = socket.socket()
    busy.bind(("0.0.0.0", 0))
    busy.listen(1)
    port = busy.getsockname()[1]
    s = Server(os.path.join(work, "busy"))
    args = s.args[:]
    args[args.index(str(s.port))] = str(port)
    r = subprocess.run(args, capture_output=True, text=True, timeout=60)
    busy.close()
    check("port in use", r.returncode != 0 and "ERROR - Port %d is already in use." % port in r.stdout, r.stdout)
    # SIGINT ends the server as SIGTERM does, while a client is connected.
    s = Server(os.path.join(work, "int"))
    site(s.www)
    s.start()
    idle = socket.create_connection(("127.0.0.1", s.port))
    s.stop(signal.SIGINT)
    idle.close()


def test_program(home):
    """The .test_cgi program: echoes its argument, input and some variables; sleeps for ?sleep=N;
    ?fds lists the descriptors it inherited beyond 0, 1 and 2."""
    path = os.path.join(home, "test_cgi", "test_cgi")
    write(path, "#!/usr/bin/env python3\n"
          "import os, sys, time\n"
          "fds = []\n"
          "for fd in os.listdir('/proc/self/fd'):\n"
          "    try:\n"
          "        fds.append('%s=%s' % (fd, os.readlink('/proc/self/fd/' + fd)))\n"
          "    except OSError:\n"
          "        pass\n"
          "data = sys.stdin.read()\n"
          "if os.environ.get('QUERY_STRING') == 'fds':\n"
          "    sys.stdout.write('Content-Type: text/plain\\r\\n\\r\\n' + ' '.join(f for f in fds if int(f.split('=')[0]) > 2))\n"
          "    sys.exit(0)\n"
          "q = os.environ.get('QUERY_STRING', '')\n"
          "if q.startswith('sleep='):\n"
          "    time.sleep(float(q[6:]))\n"
          "sys.stdout.write('Content-Type: text/plain\\r\\nX-Test: yes\\r\\n\\r\\n')\n"
          "sys.stdout.write('arg=%s\\ninput=%s\\nQUERY_STRING=%s\\nREQUEST_METHOD=%s\\n' % "
          "(sys.argv[1], data, q, os.environ.get('REQUEST_METHOD')))\n")
    os.chmod(path, 0o755)
    return path


def case_testcgi(work):
    s = Server(work)
    program = test_program(s.home)
    write(os.path.join(s.www, "dir", "t.test_cgi"), "page\n")
    s.start()
    try:
        code, h, b = curl_head(s.url("/dir/t.test_cgi?x=1"))
        want = "arg=%s/dir/test_cgi/t.test_cgi\ninput=x=1\nQUERY_STRING=x=1\nREQUEST_METHOD=GET\n" % os.path.realpath(s.www)
        check("test program GET", code == 200 and h.get("x-test") == "yes" and b.decode() == want, repr((code, b)))
        code, h, b = curl_head("-d", "a=b", s.url("/dir/t.test_cgi"))
        check("test program POST", code == 200 and b"input=a=b\n" in b and b"REQUEST_METHOD=POST" in b, repr(b))
        # The program inherits no descriptor of the server (logs, sockets, files).
        curl(s.url("/missing"))   # the error log is open too
        code, h, b = curl_head(s.url("/dir/t.test_cgi?fds"))
        check("CGI inherits no descriptor", code == 200 and b == b"", repr((code, b)))
        os.rename(program, program + ".off")
        code, h, b = curl_head(s.url("/dir/t.test_cgi"))
        check("test program missing", code == 503, str(code))
    finally:
        s.stop()
    # The logs are the owner's alone, whatever the umask.
    for name in ("tvins_webserver.log", "tvins_webserver_error_1.log"):
        mode = os.stat(os.path.join(s.home, name)).st_mode & 0o777
        check("log %s mode" % name, mode == 0o600, oct(mode))
    # A relative -home is the folder it names at start: the test program of a page
    # is the home's, not one below the page's folder (where a relative name would lead).
    r = Server(os.path.join(work, "rel"))
    test_program(r.home)
    write(os.path.join(r.www, "dir", "t.test_cgi"), "page\n")
    evil = os.path.join(r.www, "dir", "home", "test_cgi", "test_cgi")
    write(evil, "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\nplanted'\n")
    os.chmod(evil, 0o755)
    r.args[r.args.index("-home") + 1] = "home"
    r.args[r.args.index("-wwwroot") + 1] = "www"
    r.cwd = r.work
    r.start()
    try:
        code, h, b = curl_head(r.url("/dir/t.test_cgi?x=1"))
        check("relative -home: the home's test program", code == 200 and b.startswith(b"arg=") and
              b"planted" not in b and (b"/rel/www/dir/test_cgi/t.test_cgi" in b), repr((code, b)))
    finally:
        r.stop()


def case_diagnostics(work):
    s = Server(work, pre=["-flags", "DISPLAY_RECV:DISPLAY_SEND:DISPLAY_TCPIP"], extra=["-oldreqs", "1"])
    site(s.www)
    write(os.path.join(s.www, "t.test_cgi"), "page\n")
    test_program(s.home)
    s.start()
    try:
        request = b"GET /a.txt HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"
        reply = raw(s.port, request)
        check("served with the logs on", status_of(reply) == 200 and reply.endswith(b"hello\n"), repr(reply[:40]))
        # A request in two pieces: its second receive is a "more".
        t = socket.create_connection(("127.0.0.1", s.port), timeout=15)
        t.sendall(b"GET /big.bin HTTP/1.1\r\n")
        time.sleep(0.5)
        t.sendall(b"Host: h\r\nConnection: close\r\n\r\n")
        while t.recv(1 << 20):
            pass
        t.close()
        curl(s.url("/t.test_cgi"))
    finally:
        s.stop()
    log = s.log()
    tildes = "~" * 50
    check("receive log", re.search(r"%s\n.*  HTTP_RECV_NEXT - Recvlen %d - Recvbuf 0x[0-9a-f]+\nGET /a.txt HTTP/1.1"
                                   % (tildes, len(request)), log) is not None, log[:1500])
    check("receive log of a second piece", "HTTP_RECV_MORE - Recvlen 30" in log)
    check("send log", re.search(r"%s\n - sendlen \d+ - sendbuf 0x[0-9a-f]+\nHTTP/1.1 200 OK\n" % tildes, log) is not None)
    check("send log of a file part", "(%d bytes of the file)" % (3 * 1024 * 1024 + 17) in log)
    size = len(request)
    # Rows of 16 bytes as four little-endian words and their characters, up to the size rounded up to 4.
    check("socket dump of a receive", ("TCPIP I/O type: recv - I/O Size %d 0x%04X\n\n0000  20544547 742E612F 48207478 2F505454  GET /a.txt HTTP/\n"
                                       "0010  0D312E31 736F480A 68203A74 6F430A0D  1.1..Host: h..Co\n" % (size, size)) in log and
          "\n0030  000A0D0A 00000000 00000000 00000000  ...\n\n" in log, log[log.find("TCPIP"):log.find("TCPIP") + 400])
    check("socket dump of a send", "TCPIP I/O type: send - I/O Size" in log)
    check("slow request dump", re.search(r"  Connection request for port %d\n    Connection type GET HTTP/1.1 is \d+ ticks old\n"
                                         r"    URL: /t.test_cgi\n    Connection made to 127.0.0.1:%d from 127.0.0.1\n"
                                         r"(  Header type: \S+\n    \(\d+\).*\n)*  Header type: Host\n    \(\d+\)Host: 127.0.0.1:%d\n"
                                         % (s.port, s.port, s.port), log) is not None, log[-1500:])


def case_pending(work):
    # One worker: a long CGI request holds it, the next waits; a request that
    # waited the pending time-out is answered 503 when another comes.
    s = Server(work, threads=1, extra=["-pending_timeout", "1000"])
    test_program(s.home)
    write(os.path.join(s.www, "t.test_cgi"), "page\n")
    s.start()
    results = {}

    def get(name, query):
        results[name] = curl_head(s.url("/t.test_cgi?" + query))

    try:
        threads = []
        for name, query, pause in (("long", "sleep=8", 0.0), ("waiting", "b", 0.7), ("later", "c", 2.0)):
            time.sleep(pause)
            t = threading.Thread(target=get, args=(name, query))
            t.start()
            threads.append(t)
        for t in threads:
            t.join(60)
        codes = {k: v[0] for k, v in results.items()}
        check("the long request answered", codes.get("long") == 200, str(codes))
        check("the stale request answered 503", codes.get("waiting") == 503, str(codes))
        check("the later request answered", codes.get("later") == 200 and b"QUERY_STRING=c" in results["later"][2],
              str(codes))
    finally:
        s.stop()
    log = s.log()
    check("stall printouts", "total requests made thus far" in log and "Thread Information for 1 Threads" in log and
          "Pending Connection Queue has" in log and "ERROR processing request - Too Many Pending Connections" in log,
          log[-1200:])

    # Connections beyond the limit are answered 503; once others close, new ones are served.
    s = Server(os.path.join(work, "limit"), extra=["-max_connections", "3"])
    site(s.www)
    s.start()
    try:
        def hold():
            """A kept-alive connection that was served (one refused while the server still
            counts a connection just closed is tried again)."""
            for _ in range(50):
                k = socket.create_connection(("127.0.0.1", s.port), timeout=15)
                k.sendall(b"GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n")
                got = b""
                while not (got.endswith(b"hello\n") or (b"\r\n\r\n" in got and status_of(got) != 200)):
                    b = k.recv(4096)
                    if not b:
                        break
                    got += b
                if status_of(got) == 200:
                    return k
                k.close()
                time.sleep(0.2)
            raise RuntimeError("no connection below the limit was served")

        held = [hold() for _ in range(3)]
        code, _, b = curl_head(s.url("/a.txt"))
        check("beyond the connection limit 503", code == 503 and b"503" in b, str(code))
        for k in held:
            k.close()
        deadline = time.time() + 20
        while time.time() < deadline and curl_head(s.url("/a.txt"))[0] != 200:
            time.sleep(0.2)
        check("served again below the limit", curl_head(s.url("/a.txt"))[0] == 200)
    finally:
        s.stop()


def case_shutdown(work):
    s = Server(work)
    site(s.www)
    test_program(s.home)
    write(os.path.join(s.www, "s.test_cgi"), "page\n")
    s.start()
    marker = "/s.test_cgi/tvins_shutdown/shutdown.txt"
    # Another Host, or the marker after a static file, does not end the server.
    code, _, _ = curl_head(s.url(marker))
    code2, _, _ = curl_head("-H", "Host: localhost", s.url("/a.txt/tvins_shutdown/shutdown.txt"))
    check("marker with another Host is served", code == 200 and s.proc.poll() is None, str(code))
    check("marker after a static file", code2 in (200, 404) and s.proc.poll() is None, str(code2))
    code, _, _ = curl_head("-H", "Host: localhost", s.url(marker))
    try:
        rc = s.proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        rc = "running"
    check("the shutdown marker ends the server", code == 200 and rc == 0, "code=%s rc=%s" % (code, rc))
    s.stop()
    check("shutdown line", "TVINS_webserver shutdown was requested." in s.log())


def container(*args):
    r = subprocess.run([CONTAINER, *args], capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode("latin-1")


def case_container(work):
    s_home = os.path.join(work, "home")
    os.makedirs(s_home, exist_ok=True)
    box = os.path.join(work, "docs.kdx")
    docs = os.path.join(work, "docs")
    write(os.path.join(docs, "doc.html"), "<p>from the container</p>")
    write(os.path.join(docs, "q.txt"), "with a query")
    write(os.path.join(docs, "big.bin"), os.urandom(200000), "wb")
    # Bad command lines change nothing.
    for args in (["-container", box, "-list"], ["-container", box, "-url", "doc.html", "-document", docs + "/doc.html"],
                 ["-container", box, "-url", "/x", "-document", docs + "/none"], ["-url", "/x", "-list"],
                 ["-container", box, "-url", "/x", "-document", docs + "/doc.html", "-time", "2026-13-01T00:00:00"],
                 ["-container", box, "-bogus"]):
        rc, out = container(*args)
        check("tool refuses %s" % args[-2:], rc == 1 and not os.path.exists(box), out)
    rc, out = container("-container", box, "-url", "/doc.html", "-document", docs + "/doc.html",
                        "-time", "2026-03-14T09:26:53")
    check("tool creates and adds", rc == 0 and "Creating new container file" in out and "Adding document /doc.html" in out, out)
    for url, doc in (("/q?x=1", "q.txt"), ("/%62ig.bin", "big.bin"), ("/dir/../only.html", "doc.html")):
        rc, out = container("-container", box, "-url", url, "-document", os.path.join(docs, doc))
        check("tool adds %s" % url, rc == 0, out)
    rc, out = container("-container", box, "-list")
    check("tool lists", rc == 0 and "2026-03-14T09:26:53         25 /doc.html" in out and "/big.bin" in out and
          "/q?x=1" in out and "/only.html" in out, out)
    s = Server(work, extra=["-container", box])
    write(os.path.join(s.www, "doc.html"), "<p>from the disk</p>")
    write(os.path.join(s.www, "q"), "disk q")
    s.start()
    try:
        code, h, b = curl_head(s.url("/doc.html"))
        check("container document before the disk file", code == 200 and b == b"<p>from the container</p>" and
              h.get("content-type") == "text/html" and h.get("last-modified") == "Sat, 14 Mar 2026 09:26:53 GMT",
              repr((code, h, b)))
        code, h, b = curl_head("-I", s.url("/doc.html"))
        check("container HEAD", code == 200 and h.get("content-length") == "25" and b == b"", str(h))
        code, h, b = curl_head(s.url("/q?x=1"))
        check("container document with a query", code == 200 and b == b"with a query", repr(b))
        code, h, b = curl_head(s.url("/q"))
        check("without the query the disk file", code == 200 and b == b"disk q", repr(b))
        with open(os.path.join(docs, "big.bin"), "rb") as f:
            check("large container document", curl(s.url("/big.bin")).stdout == f.read())
        code, h, b = curl_head(s.url("/only.html"))
        check("container document without a disk file", code == 200 and b == b"<p>from the container</p>", str(code))
    finally:
        s.stop()
    rc, out = container("-container", box, "-url", "/doc.html", "-document", docs + "/q.txt")
    check("tool replaces", rc == 0 and "Replacing document /doc.html" in out, out)
    rc, out = container("-container", box, "-url", "/only.html", "-remove")
    rc2, out2 = container("-container", box, "-list")
    check("tool removes", rc == 0 and "/only.html" not in out2 and "        12 /doc.html" in out2, out + out2)
    rc, out = container("-container", box, "-url", "/only.html", "-remove")
    check("tool: removing a missing document fails", rc == 1 and "not found" in out, out)


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    case = sys.argv[2]
    work = tempfile.mkdtemp(prefix="tvws_")
    try:
        CASES[case](work)
    except Exception as e:  # a failure to start or an exception is a failure of the case
        import traceback
        traceback.print_exc()
        FAILURES.append("exception %s" % e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (0 if FAILURES else 1, 1 if FAILURES else 0))
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
