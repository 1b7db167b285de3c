// Descriptor adapters of the REAL text conversions.
#include "numeric/real_desc.h"

#include <vector>

#include "numeric/real_format.h"
#include "numeric/real_parse.h"
#include "runtime/signal_error.h"

namespace tv::numeric {

namespace {

void store(runtime::DESC_S* out, int length, const char* text) {
  const int st = runtime::str$copy_text(out, length, text);
  if (st != 0) runtime::signal_error(st);
}

}  // namespace

int text_to_real(REAL& result, runtime::DESC_S* text) {
  int32_t length = 0;
  char* bytes = nullptr;
  runtime::str$text(text, &length, &bytes);
  return text_to_real(result, length, bytes);
}

int val_to_real(REAL& result, runtime::DESC_S* text) {
  int32_t length = 0;
  char* bytes = nullptr;
  runtime::str$text(text, &length, &bytes);
  return val_to_real(result, length, bytes);
}

int real_to_text(runtime::DESC_S* out, const REAL& value, int digits, int flags) {
  char buffer[128];
  int width = 100;
  if (!real_to_text(width, buffer, value, digits, flags)) return 0;
  store(out, width, buffer);
  return 1;
}

int real_format_width(runtime::DESC_S* out, int width, const REAL& value, int decimals, int flags) {
  if (width < 0) width = 0;
  std::vector<char> buffer(static_cast<size_t>(width) + 1);
  const int ok = real_format_width(width, buffer.data(), value, decimals, flags);
  store(out, ok ? width : 0, buffer.data());
  return ok;
}

}  // namespace tv::numeric
