"""The "hello" page of the handler benchmark as a Python WSGI application:
the same body and the same headers a Tarvex handler's automatic head gives."""

BODY = b"<html><body><p>Hello from a handler</p></body></html>\r\n"
HEADERS = [
    ("Content-type", "text/html"),
    ("Cache-Control", "no-cache, no-store, must-revalidate"),
    ("Expires", "Sun, 01 Jul 2005 00:00:00 GMT"),
    ("Pragma", "no-cache"),
    ("Content-Length", str(len(BODY))),
]


def app(environ, start_response):
    start_response("200 OK", HEADERS)
    return [BODY]
