"""The "table" page of the handler benchmark as a Python WSGI application:
the same 200 rows built for each request, with the headers a Tarvex
handler's automatic head gives."""


def app(environ, start_response):
    rows = "".join("<tr><td>%d</td><td>%d</td></tr>" % (i, i * i) for i in range(1, 201))
    body = ("<html><body><table>" + rows + "</table></body></html>\r\n").encode()
    start_response("200 OK", [
        ("Content-type", "text/html"),
        ("Cache-Control", "no-cache, no-store, must-revalidate"),
        ("Expires", "Sun, 01 Jul 2005 00:00:00 GMT"),
        ("Pragma", "no-cache"),
        ("Content-Length", str(len(body))),
    ])
    return [body]
