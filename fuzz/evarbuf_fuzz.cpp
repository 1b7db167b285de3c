// Fuzz target: the request variable buffer and the form parsers that fill it.
// The first byte picks the parser: 0 the buffer's check and reader on the
// rest (as a handler receives it); 1 URL-encoded pairs; 2 a multipart body
// whose boundary is the text before the first newline. The reader must never
// leave the bytes it was given, the check must agree with a full walk, and
// whatever the form parsers build must pass the check.
#include <cstdlib>
#include <string_view>

#include "common/handler_packet.h"
#include "fuzz/fuzz_target.h"
#include "webserver/handler_link.h"

namespace {

using tv::common::EvarbufReader;
using tv::common::EvarbufWriter;
using tv::common::EvarRecord;
using tv::common::evarbuf_check;
using tv::common::tviis_get_u32;

void check_built(const EvarbufWriter& w) {
  if (evarbuf_check(w.data(), w.size(), w.size()) != 1) std::abort();
  EvarbufReader rd(w.data(), w.size());
  EvarRecord r;
  while (rd.next(&r)) {
    if (r.code != tv::common::kEvarCodeForm) std::abort();
  }
  if (rd.bad()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* rest = data + 1;
  size_t n = size - 1;
  std::string_view text(reinterpret_cast<const char*>(rest), n);
  switch (data[0] % 3) {
    case 0: {
      uint32_t announced = n >= 4 ? tviis_get_u32(rest) : 0;
      uint32_t sound = evarbuf_check(rest, n, announced);
      EvarbufReader rd(rest, n);
      EvarRecord r;
      size_t count = 0;
      while (rd.next(&r)) {
        if (r.offset + static_cast<size_t>(r.size) > n || r.size < 8) std::abort();
        if (r.name.data() + r.name.size() > reinterpret_cast<const char*>(rest) + n) std::abort();
        if (r.data.data() + r.data.size() > reinterpret_cast<const char*>(rest) + n) std::abort();
        if (++count > n) std::abort();  // every record takes 8 bytes at least
      }
      // A buffer found sound walks to its end record without damage.
      if (sound == 1 && rd.bad()) std::abort();
      break;
    }
    case 1: {
      EvarbufWriter w;
      (void)tv::webserver::form_fields_urlencoded(text, &w);
      check_built(w);
      break;
    }
    default: {
      size_t nl = text.find('\n');
      std::string_view boundary = nl == std::string_view::npos ? text : text.substr(0, nl);
      std::string_view body = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
      EvarbufWriter w;
      int st = tv::webserver::form_fields_multipart(body, boundary, &w);
      if (st != 1 && st != 202 && st != 204) std::abort();
      check_built(w);
      break;
    }
  }
  return 0;
}
