// Fuzz target: the web form parsers on any bytes. The first byte picks the
// body's kind; for a multipart body the bytes up to the first LF are the
// Content-Type value. Whatever the bytes, the parse ends in 1, 202 or 204,
// every field name fits the one-byte length the request records give it, the
// count stays under the limit, and no value is longer than the body.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "runtime/form_fields.h"

namespace {

using tv::runtime::FormField;

void check(int st, const std::vector<FormField>& fields, size_t size) {
  if (st != tv::runtime::kFormOk && st != tv::runtime::kFormBadPart && st != tv::runtime::kFormNoBoundary)
    std::abort();
  if (fields.size() > tv::runtime::kFormMaxFields) std::abort();
  for (const FormField& f : fields) {
    if (f.name.empty() || f.name.size() > tv::runtime::kFormMaxName) std::abort();
    // A ".headers" field holds a part's header block, every other value a slice
    // of the body (or a decimal length): none can outgrow the input.
    if (f.value.size() > size) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<FormField> fields;
  if (data[0] & 1) {
    check(tv::runtime::form_parse_urlencoded(all, &fields), fields, size);
    return 0;
  }
  const size_t lf = all.find('\n');
  const std::string_view type = lf == std::string_view::npos ? all : all.substr(0, lf);
  const std::string_view body = lf == std::string_view::npos ? std::string_view() : all.substr(lf + 1);
  std::string_view boundary;
  const int kind = tv::runtime::form_content_kind(type, &boundary);
  if (kind == 2) {
    if (boundary.empty() || boundary.size() > tv::runtime::kFormMaxBoundary) std::abort();
    check(tv::runtime::form_parse_multipart(body, boundary, &fields), fields, size);
  } else if (kind == 1) {
    check(tv::runtime::form_parse_urlencoded(body, &fields), fields, size);
  }
  return 0;
}
