#!/usr/bin/env python3
"""Runs chat.tvsrc through tv4gl against a local HTTPS service that plays the
chat-completions peer, then checks the program's output and what the service
received (history, escaping, keys). Usage: run_chat_test.py TV4GL"""
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
requests = []
LONG = " ".join(["word%02d" % i for i in range(30)])
ESCAPED = 'quote " back \\ tab\tlf\none\x01'


class Service(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, code, text):
        data = text.encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        raw = self.rfile.read(int(self.headers["Content-Length"]))
        key = self.headers.get("Authorization", "")
        body = json.loads(raw)
        requests.append({"path": self.path, "key": key, "raw": raw, "body": body})
        if key == "Bearer bad-key":
            return self.reply(401, json.dumps({"error": {"message": "Incorrect key"}}))
        question = body["messages"][-1]["content"]
        if question == "slow":
            time.sleep(4)
        if question == "service error":
            return self.reply(500, json.dumps({"error": {"message": "The service is busy"}}))
        if question == "not json":
            return self.reply(200, "<html>gateway</html>")
        if question == "which key":
            answer = "key " + key.split(" ", 1)[1]
        elif question == ESCAPED:
            answer = "escaped text arrived whole"
        elif question == "long answer":
            answer = LONG
        else:
            answer = "answer to %s after %d messages" % (question, len(body["messages"]))
        self.reply(200, json.dumps({"choices": [{"message": {"role": "assistant", "content": answer}}]}))


def main():
    tv4gl = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tv-aichat-")
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]

    env = dict(os.environ)
    env.update({"TARVEX_AICHAT_HOST": "localhost:%d" % port, "TARVEX_AICHAT_KEY": "good-key-1",
                "TARVEX_AICHAT_CAFILE": cert, "TARVEX_AICHAT_TIMEOUT": "2",
                "XDG_CONFIG_HOME": work})
    out = subprocess.run([tv4gl, "-headless", os.path.join(HERE, "chat.tvsrc")], env=env,
                         capture_output=True, text=True, timeout=120)
    failures = []
    expected = open(os.path.join(HERE, "chat.out")).read()
    if out.stdout != expected:
        failures.append("output differs:\n--- got\n%s--- expected\n%s" % (out.stdout, expected))
    if "good-key" in out.stdout + out.stderr and "key good-key" not in out.stdout:
        failures.append("a key was written out")

    asked = [r for r in requests if r["body"]["messages"][-1]["content"] != "Hi"]
    def messages_of(question):
        return [r["body"]["messages"] for r in asked if r["body"]["messages"][-1]["content"] == question][0]
    first, second = messages_of("first question"), messages_of("second question")
    if len(first) != 2 or first[0]["role"] != "system":
        failures.append("first question not sent alone: %r" % first)
    if [m["content"] for m in second[1:]] != ["first question", "answer to first question after 2 messages",
                                                "second question"]:
        failures.append("second question without its history: %r" % second)
    if len(messages_of("third question")) != 2:
        failures.append("question after %new carried history")
    raw = [r["raw"] for r in asked if r["body"]["messages"][-1]["content"] == ESCAPED][0]
    if b"\\u0001" not in raw or b"\\t" not in raw or b'\\"' not in raw:
        failures.append("escaping: %r" % raw)
    tests = [r for r in requests if r["body"]["messages"][-1]["content"] == "Hi"]
    if [r["raw"].count(b'{"role":"user", "content":"Hi"}') for r in tests] != [1, 1]:
        failures.append("key tests: %r" % [r["raw"] for r in tests])
    if any(r["path"] != "/v1/chat/completions" for r in requests):
        failures.append("wrong path")

    # Nothing listens on a closed port: the question answers "? Network error".
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    closed = s.getsockname()[1]
    s.close()
    program = os.path.join(work, "closed.tvsrc")
    open(program, "w").write('PRINT AICHAT$("anyone there")\n')
    env["TARVEX_AICHAT_HOST"] = "localhost:%d" % closed
    out = subprocess.run([tv4gl, "-headless", program], env=env, capture_output=True, text=True, timeout=120)
    if out.stdout != "? Network error\n":
        failures.append("closed port: %r" % out.stdout)
    server.shutdown()
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
