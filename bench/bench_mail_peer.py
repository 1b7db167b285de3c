#!/usr/bin/env python3
"""Peers of bench/bench_mail.sh.
  sink PORTFILE COUNTFILE   an aiosmtpd server that counts the mails it takes;
                            writes its port to PORTFILE, its count to COUNTFILE at each mail
  smtplib PORT N            sends N one-line mails, one connection per mail (as the
                            mailto:// channel does); prints the seconds taken
  load PORT N P             sends N mails over P parallel connections (N/P each);
                            prints the seconds taken
  aiosmtpd_receive N P      starts aiosmtpd, loads it as above, and prints the seconds
                            until it has taken all N"""
import smtplib
import sys
import threading
import time

def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


MAIL = "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: bench\r\n\r\nOne line of text.\r\n"


def sink(portfile, countfile):
    from aiosmtpd.controller import Controller

    class Count:
        n = 0

        async def handle_DATA(self, server, session, envelope):
            Count.n += 1
            with open(countfile, "w") as f:
                f.write(str(Count.n))
            return "250 OK"

    port = free_port()
    c = Controller(Count(), hostname="127.0.0.1", port=port)
    c.start()
    with open(portfile, "w") as f:
        f.write(str(port))
    threading.Event().wait()


def send_each(port, n):
    start = time.monotonic()
    for _ in range(n):
        with smtplib.SMTP("127.0.0.1", port) as s:
            s.sendmail("ann@example.org", ["bob@example.org"], MAIL)
    return time.monotonic() - start


def load(port, n, p):
    def one(k):
        with smtplib.SMTP("127.0.0.1", port, timeout=120) as s:
            for _ in range(k):
                s.sendmail("ann@example.org", ["bob@example.org"], MAIL)
    start = time.monotonic()
    threads = [threading.Thread(target=one, args=(n // p,)) for _ in range(p)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - start


def aiosmtpd_receive(n, p):
    from aiosmtpd.controller import Controller
    done = threading.Event()

    class Count:
        k = 0

        async def handle_DATA(self, server, session, envelope):
            Count.k += 1
            if Count.k == n:
                done.set()
            return "250 OK"

    port = free_port()
    c = Controller(Count(), hostname="127.0.0.1", port=port)
    c.start()
    start = time.monotonic()
    load(port, n, p)
    done.wait(600)
    took = time.monotonic() - start
    c.stop()
    return took


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "sink":
        sink(sys.argv[2], sys.argv[3])
    elif what == "smtplib":
        print("%.3f" % send_each(int(sys.argv[2]), int(sys.argv[3])))
    elif what == "load":
        print("%.3f" % load(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])))
    elif what == "aiosmtpd_receive":
        print("%.3f" % aiosmtpd_receive(int(sys.argv[2]), int(sys.argv[3])))
