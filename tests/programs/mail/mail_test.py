#!/usr/bin/env python3
"""Whole-program tests of "mailto://": tv4gl -headless programs (made from the
.tvsrc.in files beside this script) send mail to aiosmtpd on loopback, with and
without authentication, and the received messages are parsed with Python's
email package. Every wait has a generous bound. Usage: mail_test.py TV4GL WORKDIR CASE"""
import asyncio
import base64
import email
import email.policy
import email.utils
import hmac
import os
import random
import re
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
from script_support import free_port, listening, fill_program  # noqa: E402

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

HERE = os.path.dirname(os.path.abspath(__file__))
TV4GL, WORK, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
BOUND = 60
USER, PASSWORD = b"tvuser", b"s3cret pass"


def program(template, name, **fill):
    return fill_program(HERE, WORK, template, name, fill, encoding="latin-1")


def run(path, timeout=BOUND, env=None):
    p = subprocess.run([TV4GL, "-headless", path], cwd=WORK, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout, env=env)
    return p.returncode, p.stdout.decode("latin-1")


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
        # Encrypted: after STARTTLS (session.ssl) or from the start (an SSL transport).
        encrypted = session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None
        self.mails.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content,
                           getattr(session, "authenticated", False), encrypted))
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


def start_server(port=None, auth=False, tls=None):
    handler = Collector()
    kwargs = {}
    if auth:
        kwargs = dict(authenticator=authenticator, auth_require_tls=False, auth_required=True)
    if tls:
        kwargs = dict(authenticator=authenticator, auth_require_tls=True, auth_required=True, tls_context=tls,
                      require_starttls=True)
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
        mail_from, rcpts, raw = h.mails[0][:3]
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
        _, rcpts, raw = h.mails[0][:3]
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
        _, rcpts, raw = h.mails[0][:3]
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
    port = free_port()
    path = program("mail_errors", "errors", PORT=port)
    rc, out = run(path)
    # The refusal names the server it could not reach and why (the long line
    # may be broken by the console's margin, so line ends are not compared).
    flat = out.replace("\r", "").replace("\n", "")
    for want in ("no server 8201  Format is invalid", "no address 11008  MAILTO address is missing",
                 "refused-7001  Error in file operation (cannot connect to 127.0.0.1 port %d: Connection refused)"
                 % port):
        expect(want in flat, "errors: " + want, out)


# ---- receiving: swaks and raw sockets send to the built-in server ----------------------

def start_receiver(name, count, options=""):
    port = free_port()
    path = program("smtp_receive", name, PORT=port, COUNT=count, OPTIONS=options)
    proc = subprocess.Popen([TV4GL, "-headless", path], cwd=WORK, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    deadline = time.time() + BOUND
    while not listening(port):
        if time.time() > deadline or proc.poll() is not None:
            raise SystemExit("the server did not start: " + proc.communicate()[0].decode("latin-1"))
        time.sleep(0.05)
    return proc, port


def finish_receiver(proc):
    out, _ = proc.communicate(timeout=BOUND * 2)
    return proc.returncode, out.decode("latin-1")


def swaks(port, *args):
    p = subprocess.run(["swaks", "--server", "127.0.0.1", "--port", str(port), "--timeout", "30",
                        "--helo", "tester.local"] + list(args),
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=BOUND)
    return p.returncode, p.stdout.decode("latin-1")


def delivered(transcript):
    """True when the server took the mail: its answer to the end of data was 250.
    (The program may close its channel before it answers the QUIT after it.)"""
    lines = transcript.split("\n")
    # ("~>" and "<~" mark the lines swaks sent and read over TLS.)
    return any(lines[i].strip() in ("-> .", "~> .") and lines[i + 1][:6] in ("<-  25", "<~  25")
               for i in range(len(lines) - 1))


def mails_of(out):
    """Each received mail's printed fields as a dict (base64 fields decoded). A
    long value may come over several lines (PRINT wraps them)."""
    mails = []
    for chunk in out.split("== mail")[1:]:
        mail = {"attachments_data": {}}
        for key, value in re.findall(r"^(sender|subject|from|date|message_id|recipients|text|attachments|user|log|blocked|attachment \S+) "
                                     r"\[(.*?)\]$", chunk, re.M | re.S):
            if key in ("recipients", "text", "log"):
                value = base64.b64decode("".join(value.split()))
            if key.startswith("attachment "):
                mail["attachments_data"][key[11:]] = base64.b64decode("".join(value.split()))
            else:
                mail[key] = value
        mails.append(mail)
    return mails


def case_recv_plain():
    proc, port = start_receiver("recv_plain", 2)
    # Without TLS (and no setting that allows it) no AUTH is offered or taken.
    replies = smtp_talk(port, [b"EHLO client.test\r\nAUTH PLAIN AHR2dXNlcgBwdw==\r\nQUIT\r\n"])
    expect(b"AUTH" not in replies.split(b"\r\n250 ")[0] and b"504 " in replies, "recv: no AUTH in the clear", replies)
    rc1, t1 = swaks(port, "--from", "ann@outside.net", "--to", "Bob@Example.org,cy@example.org",
                    "--header", "Subject: Hello there", "--body", "line one\n.dotted\nline three")
    rc2, t2 = swaks(port, "--pipeline", "--from", "dee@outside.net", "--to", "bob@example.org",
                    "--header", "Subject: =?utf-8?B?R3LDvMOfZQ==?= =?iso-8859-1?q?caf=E9?=", "--body", "piped")
    rc, out = finish_receiver(proc)
    expect(delivered(t1) and delivered(t2), "recv: swaks delivered both", t1 + t2)
    mails = mails_of(out)
    expect(len(mails) == 2, "recv: two mails read", out)
    if len(mails) == 2:
        a, b = mails
        expect(a["sender"] == "ann@outside.net", "recv: envelope sender", a)
        expect(a["subject"] == " Hello there", "recv: subject keeps the blank after the colon", a)
        expect(a["recipients"] == b"bob@example.org\x1acy@example.org", "recv: recipients lower case", a)
        expect(a["text"].replace(b"\r\n", b"\n").rstrip(b"\n") == b"line one\n.dotted\nline three",
               "recv: text with the stuffed dot undone", a["text"])
        expect(b["subject"].encode("latin-1") == b" Gr\xc3\xbc\xc3\x9fecaf\xe9", "recv: encoded words decoded",
               b["subject"])
    expect("2 emails completely received" in out, "recv: statistics", out)


def check_added_headers(date, message_id, what):
    """A Date a mail reader takes, near the time now, and a valid message id."""
    try:
        when = email.utils.parsedate_to_datetime(date)
    except (TypeError, ValueError):
        when = None
    expect(when is not None and when.tzinfo is not None and
           abs(when.timestamp() - time.time()) < 86400, what + ": a valid Date with its zone", date)
    expect(re.fullmatch(r"<\d+\.\d+\.\d+@[A-Za-z0-9._-]+>", message_id) is not None and
           email.utils.parseaddr(message_id[1:-1])[1] == message_id[1:-1], what + ": a valid Message-ID", message_id)


def case_recv_added_headers():
    """A mail without Date, Message-ID and From gets them; one with them keeps its own."""
    os.makedirs(WORK, exist_ok=True)
    bare = "To: bob@example.org\r\nSubject: bare\r\n\r\nno headers of its own\r\n.\r\n"
    whole = ("From: Ann <ann@outside.net>\r\nTo: bob@example.org\r\nSubject: whole\r\n"
             "Date: Tue, 01 Dec 2026 10:00:00 +0100\r\nMessage-ID: <own.1@outside.net>\r\n\r\nbody\r\n.\r\n")
    for name, text in (("bare.eml", bare), ("whole.eml", whole)):
        with open(os.path.join(WORK, name), "w") as f:
            f.write(text)
    proc, port = start_receiver("recv_added_headers", 3)
    runs = [swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org",
                  "--data", "@" + os.path.join(WORK, "bare.eml")) for _ in range(2)]
    runs.append(swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org",
                      "--data", "@" + os.path.join(WORK, "whole.eml")))
    rc, out = finish_receiver(proc)
    expect(all(delivered(t) for _, t in runs), "added headers: swaks delivered", runs)
    mails = mails_of(out)
    expect(len(mails) == 3, "added headers: three mails read", out)
    if len(mails) != 3:
        return
    for i, m in enumerate(mails[:2]):
        check_added_headers(m.get("date", "").strip(), m.get("message_id", "").strip(), "added headers %d" % i)
        expect(m.get("subject") == " bare" and m["text"].rstrip(b"\r\n") == b"no headers of its own",
               "added headers: the mail otherwise as sent", m)
    expect(mails[0].get("from", "").strip() == "ann@outside.net", "added headers: from the envelope sender", mails[0])
    expect(mails[0]["message_id"] != mails[1]["message_id"], "added headers: no two Message-IDs alike", mails[:2])
    own = mails[2]
    expect(own.get("from", "").strip() == "Ann <ann@outside.net>" and
           own.get("date", "").strip() == "Tue, 01 Dec 2026 10:00:00 +0100" and
           own.get("message_id", "").strip() == "<own.1@outside.net>", "added headers: a mail's own lines kept", own)


def case_recv_mime():
    os.makedirs(WORK, exist_ok=True)
    blob = bytes(range(256)) * 40
    with open(os.path.join(WORK, "blob.bin"), "wb") as f:
        f.write(blob)
    qp = ("From: ann@outside.net\r\nTo: bob@example.org\r\nSubject: qp\r\nMIME-Version: 1.0\r\n"
          "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
          "caf=E9 au lait, a very long line that is broken here=\r\n and goes on\r\n.\r\n")
    uu = ("From: ann@outside.net\r\nTo: bob@example.org\r\nSubject: uu\r\n\r\nSee the file:\r\n"
          "begin 644 hello.txt\r\n" + "".join(
              ["%s\r\n" % line for line in __import__("binascii").b2a_uu(b"Hello, uuencoded world!\n").decode()
               .rstrip("\n").split("\n")]) + "`\r\nend\r\nThanks\r\n.\r\n")
    proc, port = start_receiver("recv_mime", 3, "&decodetext=on")
    rc1, t1 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--header", "Subject: files",
                    "--body", "see attached", "--attach-type", "application/octet-stream",
                    "--attach-name", "blob.bin", "--attach", "@" + os.path.join(WORK, "blob.bin"))
    with open(os.path.join(WORK, "qp.eml"), "w", encoding="latin-1") as f:
        f.write(qp)
    with open(os.path.join(WORK, "uu.eml"), "w", encoding="latin-1") as f:
        f.write(uu)
    rc2, t2 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--data",
                    "@" + os.path.join(WORK, "qp.eml"))
    rc3, t3 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--data",
                    "@" + os.path.join(WORK, "uu.eml"))
    rc, out = finish_receiver(proc)
    expect(delivered(t1) and delivered(t2) and delivered(t3), "mime: swaks delivered all", t1 + t2 + t3)
    mails = mails_of(out)
    expect(len(mails) == 3, "mime: three mails", out)
    if len(mails) != 3:
        return
    files, qpm, uum = mails
    expect(files["attachments"] == "blob.bin", "mime: attachment named", files)
    expect(files["attachments_data"].get("blob.bin") == blob, "mime: attachment bytes intact", files)
    expect(files["text"].rstrip(b"\r\n") == b"see attached", "mime: text part", files["text"])
    expect(qpm["text"].startswith(b"caf\xe9 au lait, a very long line that is broken here and goes on"),
           "mime: quoted-printable decoded", qpm["text"])
    expect(uum["attachments"] == "hello.txt", "uu: file found", uum)
    expect(uum["attachments_data"].get("hello.txt") == b"Hello, uuencoded world!\n", "uu: decoded", uum)
    expect(b"See the file:" in uum["text"] and b"Thanks" in uum["text"] and b"begin 644" not in uum["text"],
           "uu: the text around the file", uum["text"])


def case_recv_limits():
    proc, port = start_receiver("recv_limits", 1, "&maxemailsize=4096")
    rc1, t1 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--body", "x" * 100 * 80)
    rc2, t2 = swaks(port, "--from", "ann@outside.net", "--to", "victim@elsewhere.net", "--body", "relay")
    rc3, t3 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--header", "Subject: small",
                    "--body", "fits")
    rc, out = finish_receiver(proc)
    expect("552" in t1 and rc1 != 0, "limits: over the size refused with 552", t1)
    expect("550" in t2 and rc2 != 0, "limits: relay refused with 550", t2)
    mails = mails_of(out)
    expect(len(mails) == 1 and mails[0]["subject"] == " small", "limits: only the small mail kept", out)
    expect("1 illegal relays" in out, "limits: relay counted", out)


def smtp_talk(port, lines, read_final=True):
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as s:
        s.settimeout(BOUND)
        f = s.makefile("rb")
        f.readline()
        for line in lines:
            s.sendall(line)
        if read_final:
            return b"".join(f.readlines())
        return b""


def case_recv_hostile():
    proc, port = start_receiver("recv_hostile", 2, "&maxtextline=200&sockets=20")
    # An overlong command line, a NUL, bare LF line ends, then a good mail.
    # (Inside DATA only CR LF ends a line: the bare LFs there are the text's.)
    replies = smtp_talk(port, [b"HELO " + b"h" * 100000 + b"\r\n", b"HELO ok\r\n", b"MAIL FROM:<a\0b@x>\r\n",
                               b"MAIL FROM:<ann@outside.net>\nRCPT TO:<bob@example.org>\nDATA\n",
                               b"Subject: bare lf\r\n\r\n" + b"y" * 5000 + b"\n\r\n.\r\nQUIT\n"])
    expect(b"500 Syntax Error" in replies, "hostile: overlong line refused", replies)
    expect(replies.count(b"250 OK") >= 3 and b"221 " in replies, "hostile: the session goes on", replies)
    # A connection dropped in the middle of DATA keeps nothing.
    smtp_talk(port, [b"HELO x\r\nMAIL FROM:<z@outside.net>\r\nRCPT TO:<bob@example.org>\r\nDATA\r\n",
                     b"Subject: dropped\r\n\r\nhalf a mail"], read_final=False)
    # Many connections at once: the ones past "sockets" are told to come back.
    held = []
    for _ in range(1000):
        try:
            held.append(socket.create_connection(("127.0.0.1", port), timeout=BOUND))
        except OSError:
            break
    busy = 0
    for s in held:
        s.settimeout(BOUND)
        greeting = s.recv(200)
        busy += greeting[:4] in (b"421 ", b"450 ")   # too many from one address, or no session free
        s.close()
    expect(len(held) == 1000 and busy >= 900, "hostile: connections past the limits are refused", (len(held), busy))
    rc1, t1 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--header", "Subject: after",
                    "--body", "still here")
    rc, out = finish_receiver(proc)
    mails = mails_of(out)
    expect([m.get("subject") for m in mails] == [" bare lf", " after"], "hostile: the good mails and no other", out)
    if mails:
        expect(len(mails[0]["text"]) >= 5000, "hostile: a long body line kept in pieces", len(mails[0]["text"]))


def case_recv_smuggling():
    """Only CR LF "." CR LF ends DATA: LF.LF, LF.CRLF and CRLF.LF inside a mail
    are its text, so no second mail with a forged envelope is taken."""
    ends = [b"\n.\n", b"\n.\r\n", b"\r\n.\n", b"\r.\r\n"]
    proc, port = start_receiver("recv_smuggling", len(ends) + 1)
    for end in ends:
        smuggled = (b"Subject: first\r\n\r\nbefore" + end + b"MAIL FROM:<forged@bank.test>\r\n"
                    b"RCPT TO:<bob@example.org>\r\nDATA\r\nSubject: smuggled\r\n\r\nforged\r\n.\r\n")
        replies = smtp_talk(port, [b"HELO client.test\r\nMAIL FROM:<ann@outside.net>\r\n"
                                   b"RCPT TO:<bob@example.org>\r\nDATA\r\n", smuggled, b"QUIT\r\n"])
        expect(replies.count(b"250 OK") == 4 and b"354 " in replies and b"221 " in replies,
               "smuggling: one mail taken for %r" % end, replies)
    # A bare LF in a header line or the text stays in the mail as a byte.
    smtp_talk(port, [b"EHLO client.test\r\nMAIL FROM:<ann@outside.net>\r\nRCPT TO:<bob@example.org>\r\n"
                     b"DATA\r\nSubject: last\r\n\r\nbare\nlf\r\n.\r\nQUIT\r\n"])
    rc, out = finish_receiver(proc)
    mails = mails_of(out)
    expect([m.get("sender") for m in mails] == ["ann@outside.net"] * (len(ends) + 1),
           "smuggling: no forged sender", out)
    expect([m.get("subject") for m in mails] == [" first"] * len(ends) + [" last"], "smuggling: no second mail",
           [m.get("subject") for m in mails])
    for m, end in zip(mails, ends):
        expect(b"forged@bank.test" in m["text"] and b"smuggled" in m["text"],
               "smuggling: the would-be mail is text of the first for %r" % end, m["text"])
    if len(mails) == len(ends) + 1:
        expect(mails[-1]["text"].rstrip(b"\r\n") == b"bare\nlf", "smuggling: a bare LF kept", mails[-1]["text"])


def case_recv_replies():
    """The dialogue's answers: HELP, HELO after EHLO or in a mail, EHLO again,
    RCPT addresses that are empty or route through "%"."""
    proc, port = start_receiver("recv_replies", 1)
    cases = [
        # (lines sent after the greeting, replies expected in order)
        ([b"HELP"], [b"500 5.5.2 Please identify yourself with HELO or EHLO"]),
        ([b"EHLO a.test", b"HELO a.test"],
         [b"250 ", b"503 bad sequence of commands: in unknown state so we don't know what to do with HELO"]),
        ([b"HELO a.test", b"HELO b.test", b"EHLO b.test"],
         [b"250 OK", b"250 OK", b"503 bad sequence of commands: in init state so we don't know what to do with EHLO"]),
        ([b"HELO a.test", b"MAIL FROM:<ann@outside.net>", b"EHLO a.test"],
         [b"250 OK", b"250 OK",
          b"503 bad sequence of commands: in got mail state so we don't know what to do with EHLO"]),
        # HELO in a mail drops it: RCPT then needs a MAIL first.
        ([b"EHLO a.test", b"MAIL FROM:<ann@outside.net>", b"RCPT TO:<bob@example.org>", b"HELO a.test",
          b"RCPT TO:<bob@example.org>"],
         [b"250 ", b"250 OK", b"250 OK", b"250 OK", b"503 "]),
        ([b"HELO a.test", b"MAIL FROM:<ann@outside.net>", b"RCPT TO:<bob%example.org@relay.test>",
          b"RCPT TO:<bob@example.org>", b"MAIL FROM:<ann@outside.net>", b"RCPT TO:<>", b"DATA"],
         [b"250 OK", b"250 OK", b"553 Requested action not taken: mailbox name not allowed", b"503 ", b"250 OK",
          b"553 Requested action not taken: mailbox name not allowed", b"503 "]),
    ]
    for sent, want in cases:
        replies = smtp_talk(port, [b"".join(line + b"\r\n" for line in sent) + b"QUIT\r\n"])
        got = [line for line in replies.split(b"\r\n") if line[:4] != b"250-" and line][:len(want)]
        expect(len(got) == len(want) and all(g.startswith(w) and (w[-1:] == b" " or g == w)
                                             for g, w in zip(got, want)),
               "replies: %r" % sent, replies)
    swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--header", "Subject: end")
    rc, out = finish_receiver(proc)
    expect([m.get("subject") for m in mails_of(out)] == [" end"], "replies: no mail but the last", out)


def case_recv_auth():
    proc, port = start_receiver("recv_auth", 2, "&allow_loopback_auth=on")
    rc1, t1 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--auth", "LOGIN",
                    "--auth-user", "tvuser", "--auth-password", "pw1", "--header", "Subject: login")
    rc2, t2 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--auth", "PLAIN",
                    "--auth-user", "other", "--auth-password", "pw2", "--header", "Subject: plain")
    rc, out = finish_receiver(proc)
    expect(delivered(t1) and delivered(t2) and "235 " in t1 + t2, "auth: swaks authenticated", t1 + t2)
    mails = mails_of(out)
    expect([m.get("user") for m in mails] == ["tvuser", "other"], "auth: user names kept with the mails", out)


def case_forward():
    c, h = start_server()
    try:
        port = free_port()
        proc = subprocess.Popen([TV4GL, "-headless", program("smtp_forward", "forward", PORT=port, OUT=c.port)],
                                cwd=WORK, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        deadline = time.time() + BOUND
        while not listening(port) and time.time() < deadline and proc.poll() is None:
            time.sleep(0.05)
        body = "first line\n.dot line\nCaf\u00e9 ol\u00e9\nlast"
        swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--body", body,
              "--add-header", "Content-Type: text/plain; charset=utf-8",
              "--add-header", "Content-Transfer-Encoding: quoted-printable")
        out, _ = proc.communicate(timeout=BOUND)
        expect(b"forwarded" in out, "forward: the program forwarded", out)
        expect(len(h.mails) == 1, "forward: one mail arrived", h.mails)
        if h.mails:
            mail_from, rcpts, raw = h.mails[0][:3]
            expect(mail_from == "ann@outside.net" and rcpts == ["bob@example.org"], "forward: envelope", h.mails[0])
            text = parse(raw).get_payload(decode=True).replace(b"\r\n", b"\n").rstrip(b"\n")
            expect(text == body.encode("utf-8"), "forward: the text arrived intact", text)
    finally:
        c.stop()


def test_certificate():
    """A self-signed certificate for 127.0.0.1 made for this run, and a server
    context holding it."""
    import ssl
    os.makedirs(WORK, exist_ok=True)
    cert, key = os.path.join(WORK, "cert.pem"), os.path.join(WORK, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=BOUND)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return cert, key, context


def case_smtps():
    """Implicit TLS (SMTPS): aiosmtpd speaks TLS from the first byte."""
    cert, key, context = test_certificate()
    handler = Collector()
    # (aiosmtpd counts only STARTTLS as TLS for AUTH: over SMTPS it is told
    # not to ask for it.)
    c = Controller(handler, hostname="127.0.0.1", port=free_port(), ssl_context=context,
                   authenticator=authenticator, auth_require_tls=False, auth_required=True)
    c.start()
    try:
        login = "&username=tvuser&password=s3cret%20pass&tls=implicit"
        trusted = dict(os.environ, SSL_CERT_FILE=cert)
        rc, out = run(program("mail_send", "smtps_trusted", TO="bob@example.org", PORT=c.port, OPTIONS=login),
                      env=trusted)
        expect("sent" in out, "smtps: sent with the certificate trusted", out)
        expect(len(handler.mails) == 1 and handler.mails[0][3] and handler.mails[0][4],
               "smtps: arrived encrypted and authenticated", handler.mails)
        if handler.mails:
            check_text_mail(handler.mails[0][2], "smtps")
        rc, out = run(program("mail_send", "smtps_untrusted", TO="bob@example.org", PORT=c.port, OPTIONS=login))
        expect("failed" in out and "7001" in out and len(handler.mails) == 1,
               "smtps: an unknown certificate fails before anything is sent", out)
    finally:
        c.stop()
    # A plain server: the handshake fails and nothing goes in the clear.
    c, h = start_server()
    try:
        rc, out = run(program("mail_send", "smtps_plain", TO="bob@example.org", PORT=c.port,
                              OPTIONS="&tls=implicit&timeout=10"), env=dict(os.environ, SSL_CERT_FILE=cert))
        expect("failed" in out and not h.mails, "smtps: a server without TLS gets nothing", out)
    finally:
        c.stop()


def case_recv_tls():
    """STARTTLS in the built-in server: swaks --tls, a server that demands it,
    and clients that try to slip commands past the handshake."""
    import ssl
    cert, key, _ = test_certificate()
    proc, port = start_receiver("recv_tls", 2, "&tls_certificate=%s&tls_key=%s&tls_required=on" % (cert, key))
    client = ssl.create_default_context(cafile=cert)
    try:
        rc0, t0 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--header", "Subject: clear")
        expect(rc0 != 0 and "530 " in t0 and not delivered(t0), "tls: MAIL before STARTTLS refused", t0)
        rc1, t1 = swaks(port, "--tls", "--from", "ann@outside.net", "--to", "bob@example.org", "--auth", "PLAIN",
                        "--auth-user", "tvuser", "--auth-password", "pw1", "--header", "Subject: over tls",
                        "--body", "encrypted body")
        expect(delivered(t1) and "TLS started" in t1 and "235 " in t1, "tls: swaks --tls delivered", t1)
        # A client that speaks in the clear after STARTTLS, and one that sends
        # a broken handshake: each session ends, the server goes on.
        for junk in (b"QUIT\r\n", bytes(range(256)) * 4):
            with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as raw:
                f = raw.makefile("rb")
                f.readline()
                raw.sendall(b"EHLO x\r\n")
                while f.readline()[3:4] == b"-":
                    pass
                raw.sendall(b"STARTTLS\r\n")
                f.readline()
                try:
                    raw.sendall(junk)
                    rest = f.read()
                except ConnectionResetError:   # closed with the junk unread
                    rest = b""
                expect(b"221" not in rest and b"250" not in rest, "tls: no reply in the clear after STARTTLS", rest)
        # Clients that reset the connection while the server writes to them
        # over TLS: each write fails (no signal ends the process).
        import struct
        for _ in range(10):
            raw = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
            f = raw.makefile("rb")
            f.readline()
            raw.sendall(b"EHLO x\r\n")
            while f.readline()[3:4] == b"-":
                pass
            raw.sendall(b"STARTTLS\r\n")
            f.readline()
            tls = client.wrap_socket(raw, server_hostname="127.0.0.1")
            tls.sendall(b"EHLO y\r\n" + b"NOOP\r\n" * 2000)
            tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            tls.close()
        time.sleep(0.5)
        expect(proc.poll() is None, "tls: clients gone in the middle of a reply do not end the server")
        # Commands sent in the clear behind STARTTLS are dropped: the MAIL
        # below never counts, so the RCPT inside TLS is out of sequence.
        with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as raw:
            f = raw.makefile("rb")
            f.readline()
            raw.sendall(b"EHLO x\r\nSTARTTLS\r\nMAIL FROM:<evil@outside.net>\r\nRCPT TO:<bob@example.org>\r\n")
            line = f.readline()
            while line[3:4] == b"-":
                line = f.readline()
            expect(f.readline().startswith(b"220 "), "tls: STARTTLS answered")
            tls = client.wrap_socket(raw, server_hostname="127.0.0.1")
            tf = tls.makefile("rb")
            tls.sendall(b"RCPT TO:<bob@example.org>\r\n")
            reply = tf.readline()
            expect(reply.startswith(b"503 "), "tls: nothing sent before the handshake was taken", reply)
            tls.sendall(b"EHLO y\r\n")
            ehlo = b""
            while True:
                line = tf.readline()
                ehlo += line
                if line[3:4] != b"-":
                    break
            expect(b"STARTTLS" not in ehlo and b"AUTH" in ehlo, "tls: no second STARTTLS, AUTH inside", ehlo)
            tls.sendall(b"MAIL FROM:<dee@outside.net>\r\nRCPT TO:<bob@example.org>\r\nDATA\r\n")
            replies = [tf.readline() for _ in range(3)]
            tls.sendall(b"Subject: inside\r\n\r\nsecret\r\n.\r\nQUIT\r\n")
            replies += tf.readlines()
            expect(replies[0].startswith(b"250") and replies[2].startswith(b"354") and
                   any(r.startswith(b"221") for r in replies), "tls: a mail inside TLS", replies)
    finally:
        rc, out = finish_receiver(proc)
    # A certificate that cannot be read fails the OPEN.
    bad = os.path.join(WORK, "bad_certificate.tvsrc")
    with open(bad, "w") as f:
        f.write('WHEN EXCEPTION IN\n  OPEN #1: NAME "smtp://?port=%d&tls_certificate=%s", ACCESS INPUT\n'
                'USE\n  PRINT "refused"; EXTYPE\nEND WHEN\n' % (free_port(), os.path.join(WORK, "none.pem")))
    rc, bad_out = run(bad)
    expect("refused-7001" in bad_out, "tls: an unreadable certificate fails the OPEN", bad_out)
    mails = mails_of(out)
    expect([m.get("subject") for m in mails] == [" over tls", " inside"], "tls: the two mails read", out)
    if mails:
        expect(mails[0]["text"].rstrip(b"\r\n") == b"encrypted body" and mails[0]["user"] == "tvuser",
               "tls: text and user", mails[0])


def case_starttls():
    cert, key, context = test_certificate()
    c, h = start_server(tls=context)
    try:
        login = "&username=tvuser&password=s3cret%20pass"
        trusted = dict(os.environ, SSL_CERT_FILE=cert)
        rc, out = run(program("mail_send", "tls_trusted", TO="bob@example.org", PORT=c.port, OPTIONS=login), env=trusted)
        expect("sent" in out, "tls: sent with the certificate trusted", out)
        expect(len(h.mails) == 1 and h.mails[0][3] and h.mails[0][4], "tls: arrived encrypted and authenticated", h.mails)
        if h.mails:
            check_text_mail(h.mails[0][2], "tls")
        rc, out = run(program("mail_send", "tls_untrusted", TO="bob@example.org", PORT=c.port, OPTIONS=login))
        expect("failed" in out and "7001" in out, "tls: an unknown certificate fails the send", out)
        expect(len(h.mails) == 1, "tls: nothing sent past a failed check", h.mails)
        rc, out = run(program("mail_send", "tls_noverify", TO="bob@example.org", PORT=c.port,
                              OPTIONS=login + "&tls_noverify=127.0.0.1"))
        expect("sent" in out and len(h.mails) == 2, "tls: a host named not to be checked", out)
        rc, out = run(program("mail_send", "tls_off", TO="bob@example.org", PORT=c.port, OPTIONS=login + "&tls=off"))
        expect("failed" in out and len(h.mails) == 2, "tls: off, the server's STARTTLS demand refuses", out)
    finally:
        c.stop()


def case_forward_session():
    c, h = start_server()
    try:
        port = free_port()
        proc = subprocess.Popen([TV4GL, "-headless", program("smtp_forward_session", "forward_session", PORT=port,
                                                             OUT=c.port)],
                                cwd=WORK, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        deadline = time.time() + BOUND
        while not listening(port) and time.time() < deadline and proc.poll() is None:
            time.sleep(0.05)
        os.makedirs(WORK, exist_ok=True)
        message = ("From: ann@outside.net\r\nTo: bob@example.org, cy@example.org\r\nSubject: whole\r\n\r\n"
                   "first\r\n.dotted line\r\nlast\r\n")
        with open(os.path.join(WORK, "whole.eml"), "w") as f:
            f.write(message + ".\r\n")
        swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org,cy@example.org",
              "--data", "@" + os.path.join(WORK, "whole.eml"))
        out, _ = proc.communicate(timeout=BOUND)
        expect(b"forwarded" in out, "session: the program forwarded", out)
        expect(b"made up 8201" in out, "session: a made-up block refused", out)
        deadline = time.time() + BOUND
        while not h.mails and time.time() < deadline:
            time.sleep(0.05)
        expect(len(h.mails) == 1, "session: one mail arrived", h.mails)
        if h.mails:
            mail_from, rcpts, raw = h.mails[0][:3]
            expect(mail_from == "ann@outside.net" and rcpts == ["bob@example.org", "cy@example.org"],
                   "session: the envelope as received", h.mails[0])
            # Byte for byte, with the Date and Message-ID lines the receiving server added after the headers.
            head, body = message.split("\r\n\r\n", 1)
            shape = re.fullmatch(re.escape(head) + r"\r\nDate: ([^\r\n]+)\r\nMessage-ID: (<[^\r\n]+>)\r\n\r\n" +
                                 re.escape(body), raw.decode())
            expect(shape is not None, "session: the mail byte for byte, Date and Message-ID added", raw)
            if shape:
                check_added_headers(shape.group(1), shape.group(2), "session")
    finally:
        c.stop()


def case_set():
    """SET on a received mail, the mail carried into a server without a port and
    forwarded; a forwarding channel's statistics and retries."""
    c, h = start_server()
    try:
        os.makedirs(WORK, exist_ok=True)
        blob = bytes(range(256)) * 8
        with open(os.path.join(WORK, "blob.bin"), "wb") as f:
            f.write(blob)
        port = free_port()
        proc = subprocess.Popen([TV4GL, "-headless", program("smtp_set", "set", PORT=port, OUT=c.port,
                                                             DOWN=free_port())],
                                cwd=WORK, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        deadline = time.time() + BOUND
        while not listening(port) and time.time() < deadline and proc.poll() is None:
            time.sleep(0.05)
        rc, t = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--header", "Subject: original",
                      "--body", "old text", "--attach-type", "application/octet-stream", "--attach-name", "blob.bin",
                      "--attach", "@" + os.path.join(WORK, "blob.bin"))
        out = proc.communicate(timeout=BOUND * 2)[0].decode("latin-1")
        expect(delivered(t), "set: swaks delivered", t)
        for want in ("header refused 8201", "no attachment 8301", "listening 4504", "no mail 7206",
                     "subject [ Changed]", "attachments [renamed.bin]", "copy sender [ann@outside.net]",
                     "pending [2]", "done"):
            expect(want in out, "set: " + want, out)
        recipients = re.search(r"copy recipients \[(.*?)\]", out, re.S)
        expect(recipients and base64.b64decode("".join(recipients.group(1).split())) ==
               b"dee@example.org\x1aeve@example.org\x1afay@example.org", "set: recipients replaced, lower case", out)
        stats = re.search(r"statistics \[(.*?)\]", out, re.S)
        stats = base64.b64decode("".join(stats.group(1).split())).decode() if stats else ""
        want = ("\r\nMAILTO statistics:\r\n" + "".join("\t\t\t\t\t%d %s\r\n" % pair for pair in [
            (1, "emails sent"), (0, "permanent send failures"), (0, "emails waiting to be sent"),
            (0, "times retry queue went over max"), (0, "retries pending"), (0, "emails failed after max retries"),
            (1, "emails discarded (no recipients)"),
            (0, "emails discarded (tried all alternates and no retries desired)"), (1, "transactions received")]))
        expect(stats == want, "set: the forwarding channel's statistics", repr(stats))
        down = re.search(r"down statistics \[(.*?)\]", out, re.S)
        down = base64.b64decode("".join(down.group(1).split())).decode() if down else ""
        for line in ("\t0 emails sent\r\n", "\t1 times retry queue went over max\r\n", "\t2 retries pending\r\n",
                     "\t3 transactions received\r\n", "\t0 emails waiting to be sent\r\n"):
            expect(line in down, "set: the down server's channel: " + line.strip(), repr(down))
        expect(len(h.mails) == 1, "set: one mail forwarded", h.mails)
        if h.mails:
            mail_from, rcpts, raw = h.mails[0][:3]
            expect(mail_from == "ann@outside.net" and
                   rcpts == ["Dee@example.org", "eve@example.org", "fay@example.org"], "set: the new envelope", rcpts)
            m = parse(raw)
            expect(m["Subject"] == "Changed" and m["Reply-To"] == "cy@example.org", "set: headers", raw)
            expect(m["Bcc"] is None and b"victim" not in raw, "set: nothing injected", raw)
            texts = [p.get_content() for p in m.walk() if p.get_content_type() == "text/plain" and not p.get_filename()]
            expect([t.replace("\r\n", "\n").rstrip("\n") for t in texts] == ["New text\nsecond line"],
                   "set: the new text, once", texts)
            files = {p.get_filename(): p.get_payload(decode=True) for p in m.walk() if p.get_filename()}
            expect(files == {"renamed.bin": blob}, "set: the attachment renamed, its bytes intact", list(files))
    finally:
        c.stop()


def case_recv_logging():
    proc, port = start_receiver("recv_logging", 2, "&logging=on&allow_loopback_auth=on")
    body = "\n".join("body line %d" % i for i in range(1, 21))
    rc1, t1 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--header", "Subject: logged",
                    "--body", body)
    # Credentials in the middle of a transaction: the transcript masks them.
    token = base64.b64encode(b"\0tvuser\0Secret-PW-1").decode()
    replies = smtp_talk(port, [b"EHLO client.test\r\nMAIL FROM:<dee@outside.net>\r\n",
                               b"AUTH PLAIN " + token.encode() + b"\r\n",
                               b"AUTH LOGIN\r\n", base64.b64encode(b"tvuser") + b"\r\n",
                               base64.b64encode(b"Secret-PW-2") + b"\r\n",
                               b"RCPT TO:<bob@example.org>\r\nDATA\r\nSubject: second\r\n\r\nshort\r\n.\r\nQUIT\r\n"])
    rc, out = finish_receiver(proc)
    expect(delivered(t1) and replies.count(b"235 ") == 2, "logging: both delivered", t1 + replies.decode("latin-1"))
    mails = mails_of(out)
    expect(len(mails) == 2, "logging: two mails", out)
    if len(mails) != 2:
        return
    first, second = mails[0]["log"].decode("latin-1"), mails[1]["log"].decode("latin-1")
    expect(re.match(r"\r\nreceiving email from 127\.0\.0\.1 at \d\d-[A-Z]{3}-\d{4} \d\d:\d\d:\d\d\r\n"
                    r"recv: EHLO tester\.local\r\nsend: 250 OK\r\nrecv: MAIL FROM:<ann@outside\.net>\r\n"
                    r"send: 250 OK\r\nrecv: RCPT TO:<bob@example\.org>\r\nsend: 250 OK\r\nrecv: DATA\r\n"
                    r"send: 354 ", first), "logging: the transcript's head", repr(first))
    expect("recv: Subject: logged\r\n" in first and "recv: body line 11\r\n" in first and
           "body line 12" not in first and
           re.search(r"\[(9|1[01]) lines suppressed\]\r\nrecv: \.\r\nsend: 250 OK\r\nSession complete at ", first),
           "logging: headers, 11 body lines, the rest counted", repr(first))
    expect("recv: AUTH PLAIN ****\r\n" in second and second.count("recv: ****\r\n") == 2 and
           "recv: AUTH LOGIN\r\n" in second, "logging: the AUTH lines masked", repr(second))
    for secret in ("Secret-PW", token, base64.b64encode(b"Secret-PW-2").decode(), base64.b64encode(b"tvuser").decode()):
        expect(secret not in out, "logging: no secret written: " + secret, repr(second))


class FakeDns:
    """A DNS server on loopback UDP: the block-list name of 127.0.0.1 in the
    zone "listed.test" has the A record 127.0.0.2, any other name does not
    exist. Keeps the names asked."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.names = []
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                q, peer = self.sock.recvfrom(512)
            except socket.timeout:
                continue
            at, labels = 12, []
            while at < len(q) and q[at]:
                labels.append(q[at + 1:at + 1 + q[at]].decode("latin-1"))
                at += 1 + q[at]
            name = ".".join(labels)
            self.names.append(name)
            listed = name == "1.0.0.127.listed.test"
            r = q[:2] + (b"\x81\x80" if listed else b"\x81\x83") + b"\x00\x01" + (b"\x00\x01" if listed else b"\x00\x00")
            r += b"\x00\x00\x00\x00" + q[12:at + 5]
            if listed:
                r += b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x7f\x00\x00\x02"
            self.sock.sendto(r, peer)

    def stop(self):
        self.stopping = True
        self.thread.join()
        self.sock.close()


def case_recv_admission():
    """The block list asked of a fake DNS server, tracked and blocking, and
    the limit of sessions from one address, as options of the smtp:// name."""
    dns = FakeDns()
    try:
        common = "&dnsbl=listed.test&dnsbl_server=127.0.0.1:%d&dnsbl_local=on" % dns.port
        proc, port = start_receiver("recv_track", 2, common + "&dnsbl_type=track&maxdupconnections=1")
        held = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
        held.settimeout(BOUND)
        expect(held.recv(100).startswith(b"220 "), "admission: the first session from 127.0.0.1")
        with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as again:
            again.settimeout(BOUND)
            refusal = again.recv(200)
        expect(refusal == b"421 Test Server Service not available, closing transmission channel\r\n",
               "admission: a second one at once refused", refusal)
        held.sendall(b"QUIT\r\n")
        held.recv(100)
        held.close()
        deadline = time.time() + BOUND
        while True:   # until the server has seen the first session end
            rc1, t1 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--header", "Subject: listed")
            if delivered(t1) or time.time() > deadline:
                break
            time.sleep(0.1)
        rc2, t2 = swaks(port, "-li", "127.0.0.5", "--from", "cy@outside.net", "--to", "bob@example.org",
                        "--header", "Subject: clean")
        rc, out = finish_receiver(proc)
        expect(delivered(t1) and delivered(t2), "admission: tracked clients are served", t1 + t2)
        mails = mails_of(out)
        expect([(m.get("subject"), m.get("blocked")) for m in mails] == [(" listed", "dnsbl"), (" clean", "")],
               "admission: the listed client's mail is marked", out)
        expect("1.0.0.127.listed.test" in dns.names and "5.0.0.127.listed.test" in dns.names,
               "admission: the reversed addresses asked", dns.names)

        proc, port = start_receiver("recv_block", 1, common)
        rc1, t1 = swaks(port, "--from", "ann@outside.net", "--to", "bob@example.org", "--header", "Subject: spam")
        rc2, t2 = swaks(port, "-li", "127.0.0.5", "--from", "cy@outside.net", "--to", "bob@example.org",
                        "--header", "Subject: ham")
        rc, out = finish_receiver(proc)
        expect(rc1 != 0 and "550 Requested mail action rejected: spammer detected using listed.test" in t1 and
               "220 " not in t1, "admission: a listed client refused before the greeting", t1)
        expect(delivered(t2), "admission: another client served", t2)
        expect([m.get("subject") for m in mails_of(out)] == [" ham"] and "1 blocked by DNSBL" in out,
               "admission: only the clean mail, the refusal counted", out)
    finally:
        dns.stop()


CASES = {"plain": case_plain, "auth_login": lambda: case_auth("LOGIN"), "auth_plain": lambda: case_auth("PLAIN"),
         "auth_cram": lambda: case_auth("CRAM"), "mime": case_mime, "injection": case_injection,
         "retry": case_retry, "errors": case_errors, "recv_plain": case_recv_plain, "recv_mime": case_recv_mime,
         "recv_limits": case_recv_limits, "recv_hostile": case_recv_hostile, "recv_auth": case_recv_auth,
         "forward": case_forward, "starttls": case_starttls,
         "forward_session": case_forward_session, "set": case_set,
         "recv_logging": case_recv_logging, "smtps": case_smtps, "recv_tls": case_recv_tls,
         "recv_admission": case_recv_admission,
         "recv_added_headers": case_recv_added_headers, "recv_smuggling": case_recv_smuggling,
         "recv_replies": case_recv_replies}
CASES[CASE]()
print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
