#!/usr/bin/env python3
"""tvins_webserver in a real browser: headless chromium loads a page with a
stylesheet (sent as its compressed variant), an image and a form; the form
is posted to a Tarvex page run as a CGI program, and the test checks what the
browser rendered.

    browser_test.py BUILD_APPS_DIR

Fails, never skips, when chromium, its driver or Selenium is missing.
"""
import gzip
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from script_support import free_port  # noqa: E402

APPS = os.path.abspath(sys.argv[1])
CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"

PAGE = """<!DOCTYPE html>
<html><head><title>Shop</title><link rel="stylesheet" href="style.css"></head>
<body><h1 id="t">Welcome</h1><img id="logo" src="logo.png" alt="logo">
<form id="f" method="post" action="order.tvsrc"><input name="item" id="item"><button id="go">Order</button></form>
</body></html>
"""
STYLE = "h1 { color: rgb(0, 128, 0); }\n"
ORDER = r'''<html><head><title>Ordered</title></head><body><p id="r">[[print GETSYMBOL$("env:QUERY_STRING");]]</p></body></html>
'''


def png(width, height):
    """A small red PNG made here, so nothing is fetched."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\xff\x00\x00" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    for path, what in ((CHROMIUM, "chromium"), (DRIVER, "chromium-driver")):
        if not os.path.exists(path):
            sys.exit("browser_test: %s is missing (%s); scripts/install-deps.sh installs it" % (path, what))
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By

    work = tempfile.mkdtemp(prefix="tvws_browser_")
    failures = []
    proc = None
    try:
        www = os.path.join(work, "www")
        os.makedirs(www)
        with open(os.path.join(www, "index.html"), "w") as f:
            f.write(PAGE)
        # Only the compressed stylesheet exists on disk beside a stale plain one:
        # the browser, which takes gzip, must get the compressed one.
        with open(os.path.join(www, "style.css"), "w") as f:
            f.write("h1 { color: rgb(255, 0, 0); }\n")
        with open(os.path.join(www, "style.css.gz"), "wb") as f:
            f.write(gzip.compress(STYLE.encode()))
        with open(os.path.join(www, "logo.png"), "wb") as f:
            f.write(png(40, 20))
        with open(os.path.join(www, "order.tvsrc"), "w") as f:
            f.write(ORDER)
        port, stats = free_port(), free_port()
        out = open(os.path.join(work, "server.out"), "w")
        proc = subprocess.Popen([os.path.join(APPS, "tvins_webserver"), "-threads", "4", "-home", work, "-statsport",
                                 str(stats), "-wwwroot", www, "-port", str(port), "-port", str(stats), "-https",
                                 str(free_port()), "-certfile", os.path.join(work, "none.pem")],
                                stdout=out, stderr=subprocess.STDOUT)
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--window-size=800,600"):
            options.add_argument(arg)
        driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        try:
            driver.get("http://127.0.0.1:%d/" % port)
            color = driver.execute_script("return getComputedStyle(document.getElementById('t')).color")
            width = driver.execute_script("return document.getElementById('logo').naturalWidth")
            if driver.title != "Shop":
                failures.append("title %r" % driver.title)
            if color != "rgb(0, 128, 0)":
                failures.append("stylesheet not applied: %r" % color)
            if width != 40:
                failures.append("image not shown: width %r" % width)
            driver.find_element(By.ID, "item").send_keys("two apples")
            driver.find_element(By.ID, "go").click()
            end = time.time() + 20
            text = ""
            while time.time() < end:
                try:
                    text = driver.find_element(By.ID, "r").text
                    break
                except Exception:
                    time.sleep(0.2)
            if driver.title != "Ordered" or text != "item=two+apples":
                failures.append("form result %r %r" % (driver.title, text))
        finally:
            driver.quit()
    finally:
        if proc:
            proc.terminate()
            try:
                rc = proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                proc.kill()
                rc = "hung"
            if rc != 0:
                failures.append("server end %s" % rc)
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
