// Fuzz target: the web server's request parser on any bytes, fed whole and
// then in two pieces (the parser keeps its place between feeds). Either it
// asks for more, refuses with a 4xx/5xx code, or gives a request whose path
// is normalised (begins with "/", no "." or ".." segment, no NUL). Then as
// the server uses it: fed in pieces over a buffer it shortens (parse_buffer),
// handed over and parsed again with more bytes behind (a worker's turn), it
// gives the same request as the plain parse, the same one again after the
// hand-over, and leaves the same bytes for the next request.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "webserver/webserver.h"

namespace {

using tv::webserver::Limits;
using tv::webserver::Request;
using tv::webserver::RequestParser;

void check(int st, int code, const Request& r, size_t consumed, size_t size) {
  if (st == -1) return;
  if (st != 1) {
    if (code < 400 || code > 599) std::abort();
    return;
  }
  if (consumed > size || r.path.empty() || r.path[0] != '/') std::abort();
  if (r.path.find('\0') != std::string::npos || r.path.find("/../") != std::string::npos ||
      r.path.find("/./") != std::string::npos)
    std::abort();
  if (r.content_length >= 0 && static_cast<int64_t>(r.body.size()) != r.content_length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Limits limits;
  limits.max_line = 512;
  limits.max_head = 4096;
  limits.max_headers = 20;
  limits.max_body = 4096;
  limits.body_moved = 64;
  const char* text = reinterpret_cast<const char*>(data);
  {
    RequestParser p(limits);
    Request r;
    size_t consumed = 0;
    int code = 0;
    int st = p.parse(text, size, &r, &consumed, &code);
    check(st, code, r, consumed, size);
  }
  {
    RequestParser p(limits);
    Request r;
    size_t consumed = 0;
    int code = 0;
    size_t half = size / 2;
    int st = p.parse(text, half, &r, &consumed, &code);
    if (st == -1) st = p.parse(text, size, &r, &consumed, &code);
    check(st, code, r, consumed, size);
  }
  {
    // The plain parse of the whole input is the reference.
    RequestParser plain(limits);
    Request want;
    size_t want_consumed = 0;
    int want_code = 0;
    int want_st = plain.parse(text, size, &want, &want_consumed, &want_code);

    // The server's way: pieces of 1 + size % 97 bytes into a buffer the parser shortens.
    RequestParser p(limits);
    Request r;
    std::string buffer;
    size_t consumed = 0, at = 0, piece = 1 + size % 97;
    int code = 0, st = -1;
    while (st == -1 && at < size) {
      size_t n = std::min(piece, size - at);
      buffer.append(text + at, n);
      at += n;
      st = p.parse_buffer(&buffer, &r, &consumed, &code);
    }
    if (st != want_st || (st != 1 && st != -1 && code != want_code)) std::abort();
    if (st != 1) return 0;
    if (r.body != want.body || r.path != want.path || r.method != want.method) std::abort();
    if (buffer.substr(consumed) != std::string(text + want_consumed, size - want_consumed).substr(0, buffer.size() - consumed) ||
        buffer.size() - consumed != at - want_consumed)
      std::abort();
    // Handed over: the worker's parse, with more bytes received behind the
    // request, answers the same request and takes no more of the stream.
    const std::string body = r.body, path = r.path;
    buffer.append(text + at, size - at);
    buffer.append("GET /after HTTP/1.1\r\n\r\n");
    size_t again = 0;
    if (p.parse_buffer(&buffer, &r, &again, &code) != 1 || again != consumed || r.body != body || r.path != path)
      std::abort();
    // What follows is the next request, as the plain parse left it.
    if (buffer.substr(consumed) != std::string(text + want_consumed, size - want_consumed) + "GET /after HTTP/1.1\r\n\r\n")
      std::abort();
  }
  return 0;
}
