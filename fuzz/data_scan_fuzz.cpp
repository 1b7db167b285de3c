// Fuzz target: the DATA item scanner. The input is a DATA statement's text
// (cut at its first carriage return, which is put back as its end); each byte
// of a second part, after a NUL, picks the next read: text, INTEGER or REAL.
// Items are scanned one after another as READ takes them until the text ends
// or an error: the scan must stay inside the text, end in one of its three
// states or errors 275/278, and the INTEGER conversion give 0 or 276.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "interp/data_read.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(bytes, 0, size);
  const size_t text_size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size;
  std::string text(bytes, text_size);
  if (size_t cr = text.find('\r'); cr != std::string::npos) text.resize(cr);
  text.push_back('\r');
  const std::string reads = nul ? std::string(bytes + text_size + 1, size - text_size - 1) : std::string("\0", 1);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* pos = begin;
  std::string item;
  for (size_t i = 0; i < 4096; ++i) {
    const int kind = reads.empty() ? 0 : static_cast<unsigned char>(reads[i % reads.size()]) % 3;
    const int st = tv::interp::data$scan_item(begin, end, pos, kind == 0 ? 0 : 70, item);
    if (pos < begin || pos >= end || item.size() > text.size()) std::abort();
    if (st == tv::status::READNOTNUMBER || st == tv::status::READSYNERR) break;
    if (st < 1 || st > 3 || (kind == 0) != (st == 3)) std::abort();
    if (kind == 1) {
      int32_t v = 0;
      const int rc = tv::interp::data$item_integer(item, st, v);
      if (rc != 0 && rc != tv::status::READNUMOVF) std::abort();
    }
    const tv::interp::DataSeparator sep = tv::interp::data$skip_separator(end, pos);
    if (pos < begin || pos >= end) std::abort();
    if (sep != tv::interp::DataSeparator::kComma) break;
  }
  return 0;
}
