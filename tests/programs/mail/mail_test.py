#!/usr/bin/env python3
"""Whole-program tests of "mailto://": tv4gl -headless programs (made from the
.tvsrc.in files beside this script) send mail to aiosmtpd on loopback, with and
without authentication, and the received messages are parsed with Python's
email package. Every wait has a generous bound. Usage: mail_test.py TV4GL WORKDIR CASE"""
import asyncio
import base64
import email
import email.policy
import hmac
import os
import socket
import subprocess
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

HERE = os.path.dirname(os.path.abspath(__file__))
TV4GL, WORK, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
BOUND = 60
USER, PASSWORD = b"tvuser", b"s3cret pass"


def program(template, name, **fill):
    with open(os.path.join(HERE, template + ".tvsrc.in")) as f:
        text = f.read()
    fill.setdefault("OPTIONS", "")
    for key, value in fill.items():
        text = text.replace("@" + key + "@", str(value))
    os.makedirs(WORK, exist_ok=True)
    path = os.path.join(WORK, name + ".tvsrc")
    with open(path, "w", encoding="latin-1") as f:
        f.write(text)
    return path


def run(path, timeout=BOUND):
    p = subprocess.run([TV4GL, "-headless", path], cwd=WORK, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout)
    return p.returncode, p.stdout.decode("latin-1")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


failures = []


def expect(cond, what, detail=""):
    if not cond:
        failures.append(what)
        print("FAIL:", what, "\n", detail)


class Collector:
    """Keeps every envelope; refuses the recipient nobody@example.org."""

    def __init__(self):
        self.mails = []
        self.arrived = threading.Event()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == "nobody@example.org":
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.mails.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content,
                           getattr(session, "authenticated", False)))
        self.arrived.set()
        return "250 Message accepted"

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<4711.1234@tarvex.test>"
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes) or b" " not in answer:
            return AuthResult(success=False, handled=False)
        user, digest = answer.rsplit(b" ", 1)
        good = hmac.new(PASSWORD, challenge, "md5").hexdigest().encode()
        return AuthResult(success=user == USER and hmac.compare_digest(digest, good), handled=False)


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword):
        return AuthResult(success=auth_data.login == USER and auth_data.password == PASSWORD, handled=False)
    return AuthResult(success=False, handled=False)


def start_server(port=None, auth=False):
    handler = Collector()
    kwargs = {}
    if auth:
        kwargs = dict(authenticator=authenticator, auth_require_tls=False, auth_required=True)
    c = Controller(handler, hostname="127.0.0.1", port=port or free_port(), **kwargs)
    c.start()
    return c, handler


def parse(raw):
    return email.message_from_bytes(raw, policy=email.policy.default)


def body_lines():
    return ["Hello Bob,", ".a line with a leading dot", "Caf\u00e9 = " + "long " * 30, "Bye"]


def check_text_mail(raw, what):
    m = parse(raw)
    expect(m["From"] == "Ann Lee <ann@example.org>", what + ": From", m["From"])
    text = m.get_content().replace("\r\n", "\n").rstrip("\n")
    expect(text.split("\n") == body_lines(), what + ": body as written", repr(text))
    return m


def case_plain():
    c, h = start_server()
    try:
        path = program("mail_send", "plain", TO="bob@example.org", PORT=c.port,
                       OPTIONS="&subject=Plain%20test&cc=Cy <cy@example.org>&bcc=hidden@example.org")
        rc, out = run(path)
        expect(rc == 0 and "sent" in out, "program sent", out)
        expect(len(h.mails) == 1, "one mail arrived", h.mails)
        mail_from, rcpts, raw, _ = h.mails[0]
        expect(mail_from == "ann@example.org", "envelope sender", mail_from)
        expect(rcpts == ["bob@example.org", "cy@example.org", "hidden@example.org"], "envelope recipients", rcpts)
        m = check_text_mail(raw, "plain")
        expect(m["Subject"] == "Plain test", "subject", m["Subject"])
        expect(m["Cc"] == "Cy <cy@example.org>", "cc", m["Cc"])
        expect("hidden" not in raw.decode("latin-1"), "bcc nowhere in the message")
        expect(b"\r\n..a line" not in raw, "the stuffed dot is taken off by the server")
    finally:
        c.stop()


def case_auth(mechanism):
    c, h = start_server(auth=True)
    try:
        auth = {"LOGIN": "", "PLAIN": "&auth=plain", "CRAM": "&auth=cram-md5"}[mechanism]
        good = program("mail_send", "auth_" + mechanism, TO="bob@example.org", PORT=c.port,
                       OPTIONS="&username=tvuser&password=s3cret%20pass" + auth)
        rc, out = run(good)
        expect(rc == 0 and "sent" in out, mechanism + ": sent with the right password", out)
        expect(len(h.mails) == 1 and h.mails[0][3], mechanism + ": arrived authenticated", h.mails)
        if h.mails:
            check_text_mail(h.mails[0][2], mechanism)
        bad = program("mail_send", "auth_bad_" + mechanism, TO="bob@example.org", PORT=c.port,
                      OPTIONS="&username=tvuser&password=wrong" + auth)
        rc, out = run(bad)
        expect("failed" in out and "7001" in out, mechanism + ": a wrong password fails the send", out)
        expect(len(h.mails) == 1, mechanism + ": nothing more arrived", h.mails)
        expect("wrong" not in out and "s3cret" not in out, mechanism + ": no password in the output", out)
    finally:
        c.stop()


def case_mime():
    c, h = start_server()
    try:
        a1 = os.path.join(WORK, "report.bin")
        a2 = os.path.join(WORK, "notes.txt")
        os.makedirs(WORK, exist_ok=True)
        data1 = bytes(range(256)) * 20
        with open(a1, "wb") as f:
            f.write(data1)
        with open(a2, "wb") as f:
            f.write(b"plain notes\r\n")
        path = program("mail_send", "mime", TO="bob@example.org,Dee <dee@example.org>,nobody@example.org", PORT=c.port,
                       OPTIONS="&mime_type=html&attach=%s&attach=%s&subject=R%%E9sum%%E9 du jour" % (a1, a2))
        rc, out = run(path)
        expect(rc == 0 and "sent" in out, "mime: sent despite one refused recipient", out)
        expect(len(h.mails) == 1, "mime: arrived", h.mails)
        if not h.mails:
            return
        _, rcpts, raw, _ = h.mails[0]
        expect(rcpts == ["bob@example.org", "dee@example.org"], "mime: the refused recipient left out", rcpts)
        m = parse(raw)
        expect(m["Subject"] == "R\u00e9sum\u00e9 du jour", "mime: encoded-word subject", m["Subject"])
        expect(m.is_multipart(), "mime: multipart")
        parts = list(m.walk())
        html = [p for p in parts if p.get_content_type() == "text/html"]
        expect(len(html) == 1, "mime: one html part", [p.get_content_type() for p in parts])
        if html:
            text = html[0].get_content().replace("\r\n", "\n").rstrip("\n")
            expect(text.split("\n") == body_lines(), "mime: html text as written", repr(text))
        files = {p.get_filename(): p.get_payload(decode=True) for p in parts if p.get_filename()}
        expect(files.get("report.bin") == data1, "mime: binary attachment intact", list(files))
        expect(files.get("notes.txt") == b"plain notes\r\n", "mime: text attachment intact", list(files))
    finally:
        c.stop()


def case_injection():
    c, h = start_server()
    try:
        path = program("mail_send", "injection", TO="bob@example.org", PORT=c.port,
                       OPTIONS="&subject=Hi%0D%0ABcc: victim@evil.example%0D%0A%0D%0Afake body"
                               "&friendlyname=X%0ATo: victim@evil.example")
        rc, out = run(path)
        expect(rc == 0 and "sent" in out, "injection: sent", out)
        _, rcpts, raw, _ = h.mails[0]
        expect(rcpts == ["bob@example.org"], "injection: no added recipient", rcpts)
        m = parse(raw)
        expect(m["Bcc"] is None, "injection: no Bcc header", raw)
        expect(len(m.get_all("To")) == 1, "injection: one To header", raw)
        expect("\n" not in m["Subject"], "injection: one-line subject", m["Subject"])
        # A recipient address with a line break is refused before any command.
        path = program("mail_send", "injection_rcpt", TO="bob@example.org%0D%0ARCPT TO:<victim@evil.example>",
                       PORT=c.port)
        rc, out = run(path)
        expect(len(h.mails) == 1, "injection: the broken address sent nothing", h.mails)
        expect("failed" in out, "injection: the broken address fails the send", out)
    finally:
        c.stop()


def case_retry():
    port = free_port()
    refuser = socket.socket()
    refuser.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    refuser.bind(("127.0.0.1", port))
    refuser.listen(4)
    proc = subprocess.Popen([TV4GL, "-headless", program("mail_retry", "retry", PORT=port)], cwd=WORK,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    c = None
    try:
        refuser.settimeout(BOUND)
        conn, _ = refuser.accept()   # the first try: told to come back later
        conn.sendall(b"421 4.3.2 Not now, try later\r\n")
        conn.close()
        refuser.close()
        c, h = start_server(port=port)
        expect(h.arrived.wait(BOUND), "retry: the mail arrived on a later try")
        if h.mails:
            expect(parse(h.mails[0][2])["Subject"] == "retried", "retry: the right mail", h.mails)
    finally:
        proc.kill()
        proc.communicate(timeout=BOUND)
        if c:
            c.stop()


def case_errors():
    path = program("mail_errors", "errors", PORT=free_port())
    rc, out = run(path)
    for want in ("no server 8201  Format is invalid", "no address 11008  MAILTO address is missing",
                 "refused-7001  Error in file operation"):
        expect(want in out, "errors: " + want, out)


CASES = {"plain": case_plain, "auth_login": lambda: case_auth("LOGIN"), "auth_plain": lambda: case_auth("PLAIN"),
         "auth_cram": lambda: case_auth("CRAM"), "mime": case_mime, "injection": case_injection,
         "retry": case_retry, "errors": case_errors}
CASES[CASE]()
print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
