// Fuzz target: the web server's request parser on any bytes, fed whole and
// then in two pieces (the parser keeps its place between feeds). Either it
// asks for more, refuses with a 4xx/5xx code, or gives a request whose path
// is normalised (begins with "/", no "." or ".." segment, no NUL).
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
  return 0;
}
