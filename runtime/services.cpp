// Hooks of later subsystems and their stand-ins until installed.
#include "runtime/services.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace tv::runtime {

namespace {
std::atomic<DebugWindowSink> g_debug_window{nullptr};
std::atomic<MessageLineSink> g_message_line{nullptr};
std::atomic<RealToText> g_real_to_text{nullptr};

// Plain text of a REAL: whole part, then the fraction's significant digits; no
// leading zero before the point, "0" for zero.
int plain_real_to_text(int32_t* width_inout, char* out, const void* value, int digits, int flags) {
  int64_t whole, fraction;
  std::memcpy(&whole, value, 8);
  std::memcpy(&fraction, static_cast<const char*>(value) + 8, 8);
  (void)flags;
  bool negative = whole < 0 || fraction < 0;
  uint64_t w = whole < 0 ? uint64_t(0) - uint64_t(whole) : uint64_t(whole);
  uint64_t f = fraction < 0 ? uint64_t(0) - uint64_t(fraction) : uint64_t(fraction);
  char text[64];
  int n = 0;
  if (negative) text[n++] = '-';
  if (w != 0) n += std::snprintf(text + n, sizeof text - size_t(n), "%llu", (unsigned long long)w);
  if (f != 0) {
    char frac[24];
    std::snprintf(frac, sizeof frac, "%016llu", (unsigned long long)f);
    int keep = digits > 0 && digits < 16 ? digits : 16;
    while (keep > 0 && frac[keep - 1] == '0') keep--;
    if (keep > 0) {
      text[n++] = '.';
      std::memcpy(text + n, frac, size_t(keep));
      n += keep;
    }
  }
  if (n == 0 || (n == 1 && negative)) {
    n = 0;
    text[n++] = '0';
  }
  if (n > *width_inout) return 0;
  std::memcpy(out, text, size_t(n));
  *width_inout = n;
  return 1;
}
}  // namespace

void set_debug_window_sink(DebugWindowSink sink) { g_debug_window.store(sink); }

void debug_window_write(std::string_view text) {
  if (DebugWindowSink sink = g_debug_window.load()) {
    sink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void set_message_line_sink(MessageLineSink sink) { g_message_line.store(sink); }

void display_message(int code, std::string_view argument) {
  if (MessageLineSink sink = g_message_line.load()) {
    sink(code, argument);
    return;
  }
  std::fprintf(stderr, "%%%d %.*s\n", code, int(argument.size()), argument.data());
}

void set_real_to_text(RealToText fn) { g_real_to_text.store(fn); }

int real_to_text_hook(int32_t* width_inout, char* out, const void* value, int digits, int flags) {
  if (RealToText fn = g_real_to_text.load()) return fn(width_inout, out, value, digits, flags);
  return plain_real_to_text(width_inout, out, value, digits, flags);
}

}  // namespace tv::runtime
