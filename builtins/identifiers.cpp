// Handlers that make random identifiers and bytes: UUID$, RNDBYTES$ and _GID.
// Random bytes come from the platform's cryptographic source.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/calendar.h"
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "platform/crypto_random.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

// A new random (version 4) GUID in memory order: a 32-bit, two 16-bit fields
// (little-endian) and eight bytes.
struct Guid {
  unsigned char bytes[16];
};

// Marks 16 random bytes as a version 4 GUID of the RFC 4122 variant.
Guid guid_from_random(const unsigned char* random16) {
  Guid g{};
  std::memcpy(g.bytes, random16, sizeof g.bytes);
  g.bytes[7] = static_cast<unsigned char>((g.bytes[7] & 0x0F) | 0x40);  // version 4 in the third field
  g.bytes[8] = static_cast<unsigned char>((g.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

Guid new_guid() {
  unsigned char random[16];
  if (!platform::crypto_random_bytes(random, sizeof random)) {
    // The source failed: the identifier is still unique within the process
    // from a counter and the clock, never all zero.
    static uint64_t counter = 0;
    const uint64_t a = ++counter, b = uint64_t(today_days()) << 32 ^ reinterpret_cast<uintptr_t>(&counter);
    std::memcpy(random, &a, 8);
    std::memcpy(random + 8, &b, 8);
  }
  return guid_from_random(random);
}

// The 16 bytes in URL-safe base64 without padding: 22 characters.
void url_safe_base64_16(const unsigned char* p, std::string& out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  char text[22];
  size_t n = 0;
  for (size_t i = 0; i < 15; i += 3) {
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    text[n++] = kAlphabet[v >> 18 & 63];
    text[n++] = kAlphabet[v >> 12 & 63];
    text[n++] = kAlphabet[v >> 6 & 63];
    text[n++] = kAlphabet[v & 63];
  }
  text[n++] = kAlphabet[p[15] >> 2];
  text[n++] = kAlphabet[(p[15] & 3) << 4];
  out.assign(text, n);
}

// One identifier of a format, or false for an unknown format.
bool guid_text(int format, const Guid& g, std::string& out) {
  const unsigned char* b = g.bytes;
  const uint32_t d1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  const unsigned d2 = unsigned(b[4]) | unsigned(b[5]) << 8, d3 = unsigned(b[6]) | unsigned(b[7]) << 8;
  char buf[48];
  switch (format) {
    case 0:
      url_safe_base64_16(b, out);
      return true;
    case 1:
      std::snprintf(buf, sizeof buf, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", d1, d2, d3, b[8], b[9], b[10],
                    b[11], b[12], b[13], b[14], b[15]);
      out = buf;
      return true;
    case 2:
    case 3:
      std::snprintf(buf, sizeof buf, "%s%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X%s", format == 3 ? "{" : "",
                    d1, d2, d3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15], format == 3 ? "}" : "");
      out = buf;
      return true;
    case -1:
      out.assign(reinterpret_cast<const char*>(b + 8), 8);
      return true;
    default:
      return false;
  }
}

void store(const IntrinsicFrame& f, const std::string& text) {
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), int32_t(text.size()), text.data()));
}

}  // namespace

// UUID$([format = 0 [, length = 0]]): a new identifier (0 URL-safe base64 of
// 22 characters, 1 32 hex digits, 2 8-4-4-4-12, 3 the same in braces, -1 the
// last 8 bytes raw); a positive length joins identifiers up to exactly that
// many characters. Another format raises 336.
uint8_t* fn$uuid$() {
  IntrinsicFrame f;
  const int32_t format = f.has(1) ? f.integer(1) : 0;
  const int32_t length = f.has(2) ? f.integer(2) : 0;
  std::string text;
  if (!guid_text(format, new_guid(), text)) runtime::signal_error(status::BADFORMAT);
  if (length > 0) {
    if (int64_t(length) > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
    // Long joins take their random bytes in large blocks rather than one
    // system call per identifier.
    const size_t want = size_t(length), one = text.size();
    text.reserve(want + one);
    std::vector<unsigned char> random;
    std::string more;
    while (text.size() < want) {
      const size_t count = std::min<size_t>((want - text.size()) / one + 1, 4096);
      random.resize(count * 16);
      const bool fresh = platform::crypto_random_bytes(random.data(), random.size());
      for (size_t i = 0; i < count && text.size() < want; ++i) {
        (void)guid_text(format, fresh ? guid_from_random(random.data() + 16 * i) : new_guid(), more);
        text += more;
      }
    }
    text.resize(want);
  }
  store(f, text);
  return f.finish();
}

// RNDBYTES$([n = 16]): n cryptographically random bytes (n <= 0: none). When
// the source fails the bytes are zero; no error is raised.
uint8_t* fn$rndbytes$() {
  IntrinsicFrame f;
  const int32_t n = f.has(1) ? f.integer(1) : 16;
  if (n > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
  std::string bytes(size_t(n > 0 ? n : 0), '\0');
  if (!bytes.empty() && !platform::crypto_random_bytes(bytes.data(), bytes.size())) bytes.assign(bytes.size(), '\0');
  store(f, bytes);
  return f.finish();
}

// _GID: today's date as YYYYMMDD and a new identifier in its 22-character form.
uint8_t* fn$_gid() {
  IntrinsicFrame f;
  std::string date, id;
  IntrinsicFrame::check(date$days_to_text(today_days(), 0, 0, date));
  (void)guid_text(0, new_guid(), id);
  store(f, date + id);
  return f.finish();
}

}  // namespace tv::builtins
