// HASH$ (the keyed fingerprints over the prime field 2^64 - 59 and the 64-bit
// rolling hashes) and PHASH$ (Argon2id, salted from the installation key).
#include "builtins/hash_functions.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <cstring>

#include "builtins/encoders.h"
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "platform/installation_key.h"
#include "runtime/secret_texts.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

// Field arithmetic on 32-bit halves modulo p = 2^64 - 59, exactly as the
// stored fingerprints were made (including add's one unreduced corner).
struct Halves {
  uint32_t high, low;
};
Halves split(uint64_t v) { return {uint32_t(v >> 32), uint32_t(v)}; }
uint64_t join(Halves h) { return uint64_t(h.high) << 32 | h.low; }
constexpr uint64_t kPrime = 0xFFFFFFFFFFFFFFC5ull;

uint64_t reduce(uint64_t v) { return v >= kPrime ? v - kPrime : v; }

uint64_t add(uint64_t x, uint64_t y) {
  const Halves a = split(x), b = split(y);
  uint32_t low = a.low + b.low;
  uint32_t high = a.high + b.high + (low < a.low ? 1u : 0u);
  if (high < a.high || high < b.high) {
    low += 59;
    if (low < 59) ++high;
  }
  return join({high, low});
}

uint64_t shift(uint64_t x) {
  const Halves v = split(x);
  const Halves t = split(uint64_t(v.high) * 59);
  uint32_t high = t.high + v.low, low = t.low;
  if (high < t.high || high < v.low) {
    low += 59;
    if (low < 59) ++high;
  }
  return join({high, low});
}

uint64_t mul(uint64_t x, uint64_t y) {
  const Halves a = split(x), b = split(y);
  const uint64_t p = reduce(uint64_t(a.high) * b.high), q1 = reduce(uint64_t(a.high) * b.low),
                 q2 = reduce(uint64_t(b.high) * a.low), v = reduce(uint64_t(a.low) * b.low);
  const uint64_t s = add(q2, q1), t = add(s, shift(p));
  return add(shift(t), v);
}

uint64_t power(uint64_t x, uint64_t e) {
  uint64_t r = 1, b = x;
  do {
    if (e & 1) r = mul(r, b);
    b = mul(b, b);
    e >>= 1;
  } while (e != 0);
  return r;
}

void add_bytes(uint8_t b[8], std::string_view s) {
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) b[(n - i) % 8] = uint8_t(b[(n - i) % 8] + uint8_t(s[i]));
}

std::string field_hash(std::string_view text, std::string_view key, int32_t seed) {
  uint8_t b[8] = {};
  add_bytes(b, text);
  const uint16_t s16 = uint16_t(uint16_t(b[3] | b[4] << 8) + uint16_t(seed));
  b[3] = uint8_t(s16);
  b[4] = uint8_t(s16 >> 8);
  add_bytes(b, key);
  uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = x << 8 | b[i];
  x = reduce(x);
  constexpr uint64_t c1 = 0xFFFFFFFFFFFFFF4Dull, c2 = 0xFFFFFFFFFFFFFEFFull, c3 = 0xFFFFFFFFFFFFFEBDull,
                     c4 = 0xFFFFFFFFFFFFFE95ull, c5 = 0xFFFFFFFFFFFFFFADull;
  const uint64_t v = add(mul(add(mul(add(mul(x, c1), c2), x), c3), x), c4);
  const uint64_t r = power(x, 16777153), s = add(power(x, 60), c5);
  const uint64_t h = add(mul(s, r), v);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[size_t(i)] = char(h >> (8 * i));
  return out;
}

std::string hex16(std::string_view text, std::string_view key, int32_t seed) {
  uint64_t h = uint64_t(int64_t(seed));
  for (std::string_view s : {text, key}) {
    for (unsigned char c : s) h = h * 499 + c;
    for (size_t i = s.size(); i-- > 0;) h = h * 599 + uint8_t(s[i]);
  }
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    const uint8_t byte = uint8_t(h >> (8 * i));
    out += d[byte >> 4];
    out += d[byte & 15];
  }
  return out;
}

std::string url_safe(std::string text) {
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

std::string b64_24(std::string_view text, std::string_view key, int32_t seed) {
  uint64_t h1 = uint64_t(int64_t(seed)), h2 = 0;
  const size_t n = text.size(), words = n / 8;
  for (size_t w = 0; w < words; ++w) {
    uint64_t v;
    std::memcpy(&v, text.data() + 8 * w, 8);  // little-endian host
    h1 = h1 * 1000000000000037ull + v;
    h2 = h2 * 1011001110001111ull + v;
  }
  for (unsigned char c : key) {
    h1 = h1 * 1000000000100011ull + c;
    h2 = h2 * 1238926361552897ull + c;
  }
  for (size_t i = n; i-- > words * 8;) h1 = h1 * 1090109110921093ull + uint8_t(text[i]);
  for (size_t i = words * 8; i < n; ++i) h2 = h2 * 1235711131175321ull + uint8_t(text[i]);
  char bytes[18];
  for (int i = 0; i < 8; ++i) bytes[i] = bytes[i + 8] = char(h1 >> (8 * i));
  bytes[16] = char(h1);
  bytes[17] = char(h2);
  return url_safe(base64_encode(std::string_view(bytes, 18), 1));
}

}  // namespace

std::string hash$compute(std::string_view text, std::string_view key, int32_t seed, int32_t type) {
  if (text.empty()) return {};
  switch (type) {
    case 0:
      return std::string(8, '\0');
    case 1: {
      std::string k(key.substr(0, 12));
      k.resize(12, ' ');
      return field_hash(text, k, seed);
    }
    case 2:
      return field_hash(text, key.substr(0, std::min(key.find(' '), key.size())), seed);
    case 3:
      return hex16(text, key, seed);
    case 4:
      return b64_24(text, key, seed);
    default:
      return field_hash(text, key, seed);
  }
}

int phash$compute(std::string_view text, int32_t seed, std::string& out) {
  out.clear();
  if (text.empty()) return 0;
  std::array<uint8_t, platform::kInstallationKeySize> key{};
  if (!platform::installation_key(key)) return status::FILENOTFOUND;
  uint8_t seed_bytes[4];
  for (int i = 0; i < 4; ++i) seed_bytes[i] = uint8_t(uint32_t(seed) >> (8 * i));
  uint8_t salt[32];
  unsigned salt_length = 0;
  if (HMAC(EVP_sha256(), key.data(), int(key.size()), seed_bytes, sizeof seed_bytes, salt, &salt_length) == nullptr)
    return status::NOMEMORY;
  uint8_t digest[18];
  if (argon2id_hash_raw(2, 19 * 1024, 1, text.data(), text.size(), salt, salt_length, digest, sizeof digest) !=
      ARGON2_OK)
    return status::NOMEMORY;
  out = url_safe(base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest), 1));
  return 0;
}

std::string hash$default_key() {
  const char* v = std::getenv(kHashKeySetting);
  return (v != nullptr && *v != '\0') ? std::string(v) : std::string(kDefaultHashKey);
}

// HASH$(text [, key [, seed [, type]]]): see hash$compute.
uint8_t* fn$hash$() {
  IntrinsicFrame f;
  const ArgText t = arg_text(f.string(1));
  std::string key = hash$default_key();
  if (f.has(2)) {
    const ArgText k = arg_text(f.string(2));
    key.assign(k.p, size_t(k.n));
  }
  const int32_t seed = f.has(3) ? f.integer(3) : 1234567;
  const int32_t type = f.has(4) ? f.integer(4) : 2;
  const std::string out = hash$compute(std::string_view(t.p, size_t(t.n)), key, seed, type);
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

// PHASH$(text [, seed]): 24 URL-safe base64 characters of an Argon2id digest.
uint8_t* fn$phash$() {
  IntrinsicFrame f;
  const ArgText t = arg_text(f.string(1));
  const int32_t seed = f.has(2) ? f.integer(2) : 31415;
  std::string out;
  // The text is a password: dumps and traces never show it.
  runtime::secret$remember(std::string_view(t.p, size_t(t.n)));
  IntrinsicFrame::check(phash$compute(std::string_view(t.p, size_t(t.n)), seed, out));
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

}  // namespace tv::builtins
