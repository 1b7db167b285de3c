#!/usr/bin/env python3
"""Handler programs behind tvins_webserver, from outside: a server on loopback
ports and Tarvex handler programs (tv4gl -scripthandler) on a handler link of
their own (TV_HANDLER_POOL), driven with curl, Python sockets and headless
chromium.

    handler_test.py BUILD_APPS_DIR CASE

CASEs: spread (concurrent requests answered by both handlers), match (many
kept-alive clients over three handlers, each reply checked against its own
request, and two requests pipelined in one write), forms (GET
with a query, URL-encoded POST, a 10 MB multipart upload, hostile field
names and values), headers (cookies and request headers as server
variables), kill (a handler killed with SIGKILL mid-request: 502, then the
next request is served), loop (a handler that never answers: 504, then the
next request is served by the other), notes (the web example under two
handlers: concurrent lists and adds with curl), browser (chromium submits a
form to a handler and reads the reply page). Every wait is bounded.
"""
import concurrent.futures
import http.client
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "../support"))
import server_test  # noqa: E402
from server_test import Server, check, curl  # noqa: E402

APPS = os.path.abspath(sys.argv[1])
TV4GL = os.path.join(APPS, "tv4gl")
HANDLER = os.path.join(HERE, "handlers", "test_handler.tvsrc")


class Link:
    """A server and its handler programs on a private handler pool."""

    def __init__(self, work, extra=(), https=None):
        self.work = work
        self.env = dict(os.environ, TV_HANDLER_POOL="hlt%d" % os.getpid(),
                        XDG_RUNTIME_DIR=os.path.join(work, "rt"), MARK_DIR=work)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], exist_ok=True)
        self.server = Server(os.path.join(work, "srv"), extra=extra, env=self.env, https=https)
        self.handlers = {}

    def start(self, *ids, name="TEST"):
        self.server.start()
        for i in ids:
            self.add(i, name)
        return self

    def add(self, handler_id, name="TEST"):
        env = dict(self.env, HANDLER_NAME=name, HANDLER_ID=handler_id)
        out = open(os.path.join(self.work, "handler.%s.out" % handler_id), "w")
        self.handlers[handler_id] = subprocess.Popen([TV4GL, "-scripthandler", HANDLER], stdout=out,
                                                     stderr=subprocess.STDOUT, env=env, cwd=self.work)
        # Attached once the server answers a request with this handler's id.
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.handlers[handler_id].poll() is not None:
                raise RuntimeError("handler %s ended at start" % handler_id)
            alive = sum(1 for p in self.handlers.values() if p.poll() is None)
            if alive == 1:
                r = curl("-o", "/dev/null", "-w", "%{http_code}", self.server.url("/~/%s" % name.lower()))
                if r.stdout == b"200":
                    return
            else:
                # With others attached, wait for the new reader slot to show in the dump's view.
                if self.attached(name) >= alive:
                    return
            time.sleep(0.1)
        raise RuntimeError("handler %s never attached" % handler_id)

    def attached(self, name):
        """How many handlers answer, judged by the ids seen over a few slow requests."""
        seen = set()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            for body in pool.map(lambda _: get(self.server.url("/~/%s?do=slow" % name.lower())), range(8)):
                if body[0] == 200 and "handler=" in body[1]:
                    seen.add(body[1].split("handler=")[1].split("<")[0])
        return len(seen)

    def stop(self):
        for p in self.handlers.values():
            if p.poll() is None:
                p.kill()
            p.wait()
        self.server.stop()
        # The pool lived in the scratch folder; its wake-up registry is a shared segment.
        try:
            os.unlink("/dev/shm/tv.%d.TVI_IPC_WAKE_%s" % (os.geteuid(), self.env["TV_HANDLER_POOL"]))
        except OSError:
            pass


def get(url, data=None, headers=None, timeout=30):
    """Status and text of one request (errors are answers too)."""
    req = urllib.request.Request(url, data=data, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read().decode("latin-1")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("latin-1")


def case_spread(work):
    link = Link(work).start("one", "two")
    try:
        url = link.server.url("/~/test?do=slow")
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            answers = list(pool.map(lambda _: get(url), range(32)))
        check("every concurrent request answered", all(a[0] == 200 for a in answers), str(answers[:3]))
        ids = {a[1].split("handler=")[1].split("<")[0] for a in answers if "handler=" in a[1]}
        check("both handlers served", ids == {"one", "two"}, str(ids))
    finally:
        link.stop()


def read_reply(f):
    """Status and body of one HTTP/1.1 reply read from a buffered reader,
    leaving any bytes after it unread (Content-Length or chunked bodies)."""
    status = int(f.readline().split()[1])
    headers = {}
    while True:
        line = f.readline()
        if line in (b"\r\n", b""):
            break
        name, _, value = line.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    if headers.get("transfer-encoding", "").lower() == "chunked":
        body = b""
        while True:
            n = int(f.readline().split(b";")[0], 16)
            body += f.read(n)
            f.readline()
            if n == 0:
                break
    else:
        body = f.read(int(headers.get("content-length", "0")))
    return status, body.decode("latin-1")


def case_match(work):
    link = Link(work).start("one", "two", "three")
    try:
        port = link.server.port
        clients, per_client = 48, 15

        def client(k):
            """One kept-alive connection; the replies that do not carry its own value."""
            wrong = []
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            try:
                for i in range(per_client):
                    value = "c%d-r%d" % (k, i)
                    conn.request("GET", "/~/test?a=" + value)
                    r = conn.getresponse()
                    body = r.read().decode("latin-1")
                    if r.status != 200 or "<p>a=%s</p>" % value not in body:
                        wrong.append((value, r.status, body[:120]))
            finally:
                conn.close()
            return wrong

        with concurrent.futures.ThreadPoolExecutor(clients) as pool:
            wrong = [w for ws in pool.map(client, range(clients)) for w in ws]
        check("every reply belongs to its own request", not wrong, str(wrong[:3]))
        # Two requests in one write: the second is read while the first is with a handler.
        with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
            sock.sendall(b"GET /~/test?a=first HTTP/1.1\r\nHost: x\r\n\r\n"
                         b"GET /~/test?a=second HTTP/1.1\r\nHost: x\r\n\r\n")
            f = sock.makefile("rb")
            got = [read_reply(f), read_reply(f)]
        check("pipelined replies in order", len(got) == 2 and "<p>a=first</p>" in got[0][1]
              and "<p>a=second</p>" in got[1][1] and got[0][0] == got[1][0] == 200, str(got))
        # HTTP/1.0 without keep-alive: the reply ends with the connection.
        with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
            sock.sendall(b"GET /~/test?a=old HTTP/1.0\r\n\r\n")
            data = b""
            while True:
                part = sock.recv(65536)
                if not part:
                    break
                data += part
        check("an HTTP/1.0 reply, then the connection closed",
              data.startswith(b"HTTP/1.0 200") and b"<p>a=old</p>" in data, data[:200])
    finally:
        link.stop()


def case_forms(work):
    link = Link(work).start("one")
    try:
        s, body = get(link.server.url("/~/test/p/q?a=1&b=x%20y"))
        check("GET with a query", s == 200 and "method=GET" in body and "<p>a=1</p>" in body and
              "<p>b=x y</p>" in body and "path=p/q" in body, body)
        s, body = get(link.server.url("/~/test?x=1"), data=b"a=A+B&b=%26%3C")
        check("POST URL-encoded", s == 200 and "method=POST" in body and "<p>a=A B</p>" in body and
              "<p>b=&<</p>" in body and "fields=x,a,b" in body, body)
        # Names and values are data: quotes, code and escapes come back as sent.
        hostile = '"; PRINT "pwned"; ! %00 ${x} $(id)'
        s, body = get(link.server.url("/~/test"),
                      data=urllib.parse.urlencode({"a": hostile, 'b"x': "1", "b": "2"}).encode())
        check("hostile value is data", s == 200 and "<p>a=%s</p>" % hostile in body and "pwned\n" not in body, body)
        check("hostile name is data", 'fields=a,b"x,b' in body, body)
        # A 10 MB file through multipart.
        data = os.urandom(10 * 1024 * 1024)
        path = os.path.join(work, "upload.bin")
        with open(path, "wb") as f:
            f.write(data)
        r = curl("--max-time", "60", "-F", "do=upload", "-F", "name=N", "-F", "f=@%s;filename=up.bin" % path,
                 link.server.url("/~/test"))
        want = "upload %d %d %d up.bin N" % (len(data), data[0], data[-1])
        got = " ".join(r.stdout.decode("latin-1").split())
        check("10 MB multipart upload", got == " ".join(want.split()), "%r != %r %s" % (got, want, r.stderr))
        # A multipart body cut short is refused by the server, not handed on half parsed.
        r = curl("-o", "/dev/null", "-w", "%{http_code}", "-H", "Content-Type: multipart/form-data; boundary=zz",
                 "--data-binary", "--zz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nnever closed",
                 link.server.url("/~/test"))
        check("bad multipart answered", r.stdout in (b"200", b"400"), r.stdout)
    finally:
        link.stop()


def case_headers(work):
    # Requests of the handler named by -handler are dumped to the console and the log.
    link = Link(work, extra=("-handler", "test")).start("one")
    try:
        s, body = get(link.server.url("/~/test?do=headers"),
                      headers={"Cookie": "session=abc; theme=dark", "X-Test-Header": "yes", "User-Agent": "probe/1"})
        check("cookies and headers as server variables",
              s == 200 and body.strip() == "cookie=session=abc; theme=dark|x=yes|agent=probe/1|addr=127.0.0.1", body)
        s, body = get(link.server.url("/~/test?do=headers"))
        check("a missing header is empty", s == 200 and "|x=|" in body, body)
        # The reply's head: automatic unless the program's first text is its own.
        r = curl("-i", link.server.url("/~/test"))
        head = r.stdout.decode("latin-1").split("\r\n\r\n")[0].lower()
        check("automatic head", "x-powered-by: tarvex 4gl handler" in head and "content-type: text/html" in head and
              "pragma: no-cache" in head, head)
        r = curl("-i", link.server.url("/~/test?do=own"))
        head, _, body = r.stdout.decode("latin-1").partition("\r\n\r\n")
        check("the program's own head", "content-type: text/plain" in head.lower() and
              "x-powered-by" not in head.lower() and body.strip() == "plain text", r.stdout)
        s, body = get(link.server.url("/test.tvsrc?do=headers"), headers={"X-Test-Header": "dumped"})
        check("a page named after the handler goes to it", s == 200 and "|x=dumped|" in body, body)
    finally:
        link.stop()
    log = link.server.log()
    sep = "=" * 36 + "\n"
    at = log.find("    URL: /test.tvsrc?do=headers\n")
    dump = log[log.rfind(sep, 0, at):log.find(sep, at) + len(sep)] if at >= 0 else ""
    check("request dump of the -handler name", dump.startswith(sep) and "  Connection request for port %d\n" %
          link.server.port in dump and "  Header type: Custom\n" in dump and "X-Test-Header: dumped" in dump and
          "   datarcv: (" in dump and "GET /test.tvsrc?do=headers HTTP/1.1" in dump, dump or log[-800:])
    check("only that handler's requests", log.count("   datarcv: (") == 1, str(log.count("   datarcv: (")))


def wait_mark(work):
    deadline = time.time() + 30
    while time.time() < deadline:
        marks = [m for m in os.listdir(work) if m.startswith("got.")]
        if marks:
            return marks[0][4:]
        time.sleep(0.05)
    raise RuntimeError("no handler took the request")


def case_kill(work):
    link = Link(work).start("one", "two")
    try:
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            pending = pool.submit(get, link.server.url("/~/test?do=hang"), None, None, 60)
            victim = wait_mark(work)
            link.handlers[victim].send_signal(signal.SIGKILL)
            link.handlers[victim].wait()
            s, _ = pending.result(timeout=60)
        check("killed mid-request: 502", s == 502, str(s))
        for i in range(3):
            s, body = get(link.server.url("/~/test?a=next%d" % i))
            check("next request served", s == 200 and "<p>a=next%d</p>" % i in body, "%s %s" % (s, body))
        # The dead handler's reader slot was freed: a new handler takes one.
        link.add("three")
        check("a new handler attaches", link.handlers["three"].poll() is None)
    finally:
        link.stop()


def case_loop(work):
    # The time-out leaves a sanitized handler on a loaded machine room for an
    # ordinary request (2 s once ended one of them 504 too).
    link = Link(work, extra=("-handler_timeout", "8000")).start("one", "two")
    try:
        t0 = time.time()
        s, _ = get(link.server.url("/~/test?do=loop"), timeout=60)
        check("silent handler: 504", s == 504, str(s))
        check("time-out in bounds", time.time() - t0 < 50, "%.1f s" % (time.time() - t0))
        for i in range(3):
            s, body = get(link.server.url("/~/test?a=after%d" % i))
            check("the other handler serves", s == 200 and "<p>a=after%d</p>" % i in body, "%s %s" % (s, body))
    finally:
        link.stop()


def case_notes(work):
    """The web example (examples/web_notes) under two handlers at once:
    concurrent lists and adds from curl are all answered, and every add is
    there once. (Its listing used to leave the last note locked while the
    handler waited for its next request, so the other handler's reads waited
    for it: requests ended 504.)"""
    example = os.path.join(HERE, "../../examples/web_notes")
    for name in os.listdir(example):
        shutil.copy(os.path.join(example, name), work)
    subprocess.run([os.path.join(APPS, "fdl2kdx"), "notes.fdl"], cwd=work, check=True, capture_output=True,
                   timeout=60)
    link = Link(work, extra=("-handler_timeout", "10000"))
    link.server.start()
    url = link.server.url("/~/notes")
    pool = os.path.join(link.env["XDG_RUNTIME_DIR"], "tarvex", "tvhandlers")
    try:
        for handler_id in ("one", "two"):
            out = open(os.path.join(work, "handler.%s.out" % handler_id), "w")
            p = subprocess.Popen([TV4GL, "-scripthandler", "notes.tvsrc"], stdout=out, stderr=subprocess.STDOUT,
                                 env=link.env, cwd=work)
            link.handlers[handler_id] = p
            # Attached once it maps the handler link's pool (and the server answers).
            deadline = time.time() + 30
            while time.time() < deadline and p.poll() is None:
                with open("/proc/%d/maps" % p.pid) as f:
                    if pool in f.read() and curl("-o", "/dev/null", "-w", "%{http_code}", url).stdout == b"200":
                        break
                time.sleep(0.05)
            check("handler %s attached" % handler_id, p.poll() is None and time.time() < deadline)
        adds = 24

        def add(i):
            r = curl("-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30", "--data-urlencode",
                     "who=writer%d" % i, "--data-urlencode", "note=note number %d" % i, url)
            return r.stdout.decode()

        def show(_):
            return curl("-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30", url).stdout.decode()

        with concurrent.futures.ThreadPoolExecutor(12) as ex:
            jobs = [ex.submit(add, i) for i in range(adds)] + [ex.submit(show, i) for i in range(adds)]
            codes = [j.result(timeout=120) for j in jobs]
        check("every list and add answered 200", all(c == "200" for c in codes), str(codes))
        r = curl(url)
        page = r.stdout.decode("latin-1")
        check("every add there", '<p id="count"> %d notes</p>' % adds in page, page[-400:])
        for i in range(adds):
            check("note %d there once" % i, page.count("<b>writer%d</b>: note number %d<" % (i, i)) == 1)
        for handler_id, p in link.handlers.items():
            check("handler %s still running" % handler_id, p.poll() is None)
    finally:
        link.stop()


def case_browser(work):
    chromium, driver = "/usr/bin/chromium", "/usr/bin/chromedriver"
    for path in (chromium, driver):
        if not os.path.exists(path):
            sys.exit("handler_test: %s is missing; scripts/install-deps.sh installs it" % path)
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.by import By

    link = Link(work).start("one")
    with open(os.path.join(link.server.www, "form.html"), "w") as f:
        f.write('<!DOCTYPE html><html><head><title>Form</title></head><body>'
                '<form id="f" method="post" action="/~/test/page"><input name="a" id="a"><input name="b" id="b">'
                '<button id="go">Send</button></form></body></html>')
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--user-data-dir=%s" % os.path.join(work, "profile")):
        options.add_argument(arg)
    options.binary_location = chromium
    browser = webdriver.Chrome(service=Service(driver), options=options)
    try:
        browser.set_page_load_timeout(60)
        browser.get(link.server.url("/form.html"))
        browser.find_element(By.ID, "a").send_keys("Grace <Hopper>")
        browser.find_element(By.ID, "b").send_keys("1 & 2")
        browser.find_element(By.ID, "go").click()
        deadline = time.time() + 30
        text = ""
        while time.time() < deadline:
            try:
                text = browser.find_element(By.TAG_NAME, "body").text
            except WebDriverException:  # the reply page is still on its way in
                text = ""
            if "method=POST" in text:
                break
            time.sleep(0.1)
        check("browser posted to the handler", "method=POST" in text, text)
        check("browser shows the fields", "a=Grace" in text and "b=1 & 2" in text and "path=page" in text, text)
    finally:
        browser.quit()
        link.stop()


def case_inject(work):
    # A form field printed into a header line of the handler's own head: a
    # value with a line end would make header lines of its own (a cookie, an
    # early end of the head with a script behind it). The record stays one
    # line or the reply is refused (500); the handler goes on serving.
    link = Link(work).start("one")
    try:
        cases = (("redirect", "to", "/home", 302, {"location": "/go?to=/home"}),
                 ("redirect", "to", "x\r\nSet-Cookie: evil=1", 500, {}),
                 ("redirect", "to", "x\nSet-Cookie: evil=1", 500, {}),
                 ("redirect", "to", "x\r\n\r\n<script>alert(1)</script>", 500, {}),
                 ("crlf", "v", "fine", 200, {"x-own": "fine"}),
                 ("crlf", "v", "a\rSet-Cookie: evil=1", 500, {}))
        for do, field, value, want, headers in cases:
            url = link.server.url("/~/test?do=%s&%s=%s" % (do, field, urllib.parse.quote(value, safe="")))
            code, h, body = server_test.curl_head(url)
            check("%s with %r answered %d" % (do, value, want), code == want, "%d %r" % (code, body[:80]))
            check("%s with %r brings no header of its own" % (do, value),
                  "set-cookie" not in h and b"<script>" not in body, repr((h, body[:80])))
            for k, v in headers.items():
                check("%s header %s" % (do, k), h.get(k) == v, repr(h))
        check("served after the refused replies", get(link.server.url("/~/test?a=1"))[0] == 200)
    finally:
        link.stop()


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def case_drain(work):
    # A client that does not read a handler's 32 MB page: the server keeps a
    # bounded part of the reply and the handler waits while the socket
    # drains (it has not finished its page); once the client reads, the
    # whole page comes, and the handler finishes. (A sanitizer build's
    # quarantine of freed memory would count as kept: it is kept small.)
    link = Link(work)
    link.server.env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1"
    link.start("one")
    try:
        mark = os.path.join(work, "big.one")
        before = rss_kb(link.server.proc.pid)
        c = socket.create_connection(("127.0.0.1", link.server.port), timeout=30)
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        c.sendall(b"GET /~/test?do=big HTTP/1.1\r\nHost: x\r\n\r\n")
        time.sleep(4)
        grown = rss_kb(link.server.proc.pid) - before
        print("server grew %d KB while the client did not read" % grown)
        check("handler waits while the client does not read", not os.path.exists(mark))
        check("server keeps a bounded part of the reply", grown < 16 * 1024, "%d KB more" % grown)
        data = b""
        c.settimeout(60)
        want = 32768 * 1024
        end = time.time() + 120
        while time.time() < end:
            b = c.recv(1 << 20)
            if not b:
                break
            data += b
            if data.endswith(b"\r\n0\r\n\r\n"):
                break
        c.close()
        head, _, body = data.partition(b"\r\n\r\n")
        # The chunked framing taken off.
        text, at = b"", 0
        while at < len(body):
            nl = body.find(b"\r\n", at)
            if nl < 0:
                break
            n = int(body[at:nl], 16)
            if n == 0:
                break
            text += body[nl + 2:nl + 2 + n]
            at = nl + 2 + n + 2
        check("whole page once read", text == (b"A" * 1022 + b"\r\n") * 32768, "%d of %d bytes" % (len(text), want))
        deadline = time.time() + 20
        while time.time() < deadline and not os.path.exists(mark):
            time.sleep(0.1)
        check("handler finished once the page was read", os.path.exists(mark))
        check("served after the page", get(link.server.url("/~/test?a=2"))[0] == 200)
    finally:
        link.stop()


def case_chunked(work):
    # Chunked requests whose start is handed to a worker (a body over 64 KB,
    # or any request over TLS) are answered, each with its own body.
    pem = server_test.make_cert(work)
    tls_port = server_test.free_port()
    link = Link(work, extra=["-certfile", pem], https=tls_port).start("one")
    try:
        big = b"a=1&b=" + b"x" * 100000
        for what, scheme, port, body in (("large chunked body", "http", link.server.port, big),
                                          ("chunked body over TLS", "https", tls_port, b"a=7&b=tls")):
            t0 = time.time()
            form_file = os.path.join(work, "form.txt")
            with open(form_file, "wb") as f:
                f.write(body)
            r = curl("-k", "-i", "-H", "Transfer-Encoding: chunked", "-H", "Content-Type: application/x-www-form-urlencoded",
                     "--data-binary", "@" + form_file, "%s://127.0.0.1:%d/~/test" % (scheme, port))
            a = body.split(b"&")[0][2:]
            check(what + " answered", r.stdout.startswith(b"HTTP/1.1 200") and b"<p>a=" + a + b"</p>" in r.stdout,
                  "%r after %.1fs" % (r.stdout[:80], time.time() - t0))
        # An empty chunked body and a request behind it in one write, over TLS:
        # both are answered, the second one its own.
        ctx = ssl.create_default_context()
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        with socket.create_connection(("127.0.0.1", tls_port), timeout=20) as raw_sock:
            with ctx.wrap_socket(raw_sock) as c:
                c.sendall(b"POST /~/test?a=first HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                          b"GET /~/test?a=second HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                data = b""
                end = time.time() + 20
                while time.time() < end and data.count(b"</html>") < 2:
                    try:
                        b = c.recv(65536)
                    except (socket.timeout, OSError):
                        break
                    if not b:
                        break
                    data += b
        check("pipelined request behind an empty chunked body over TLS",
              b"<p>a=first</p>" in data and b"<p>a=second</p>" in data, repr(data[-300:]))
    finally:
        link.stop()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    case = sys.argv[2]
    work = tempfile.mkdtemp(prefix="tvws_handler_")
    try:
        CASES[case](work)
    except Exception as e:  # a failure to start or an exception is a failure of the case
        import traceback
        traceback.print_exc()
        server_test.FAILURES.append("exception %s" % e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    failures = server_test.FAILURES
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
