#include "mail/codecs.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace tv::mail {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 254 for bytes outside the alphabet, 255 for "=", else the six-bit value; a
// byte with its high bit set maps like the byte without it. Built at compile
// time, so several threads can decode at once.
constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 254;
  for (int i = 0; i < 64; ++i) {
    auto c = static_cast<unsigned char>(kAlphabet[i]);
    t[c] = static_cast<uint8_t>(i);
    t[c + 128] = static_cast<uint8_t>(i);
  }
  t['='] = 255;
  t['=' + 128] = 255;
  return t;
}
constexpr std::array<uint8_t, 256> kDecodeTable = make_table();

size_t grown(size_t size) { return ((size / 4096) + 1) * 4096; }

}  // namespace

void Base64Coder::ReserveEncoded(size_t size) {
  if (encoded_.size() < size) encoded_.assign(grown(size), 0);
  else std::fill(encoded_.begin(), encoded_.end(), 0);
  encoded_length_ = 0;
}

void Base64Coder::ReserveDecoded(size_t size) {
  if (decoded_.size() < size) decoded_.assign(grown(size), 0);
  else std::fill(decoded_.begin(), decoded_.end(), 0);
  decoded_length_ = 0;
}

void Base64Coder::Encode(const void* bytes, size_t n) {
  ReserveDecoded(n);
  if (n > 0) std::memcpy(decoded_.data(), bytes, n);
  decoded_length_ = n;
  // 2n holds 4 characters per 3 bytes for n >= 3; small inputs need at least 4.
  ReserveEncoded(n == 0 ? 0 : std::max<size_t>(2 * n, 8));
  const uint8_t* in = decoded_.data();
  char* out = encoded_.data();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  if (const size_t left = n - i; left > 0) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (left == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
  encoded_length_ = static_cast<size_t>(out - encoded_.data());
}

void Base64Coder::Decode(const char* text, size_t n) {
  ReserveEncoded(n);
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (!IsSkippedChar(static_cast<unsigned char>(text[i]))) encoded_[kept++] = text[i];
  encoded_length_ = kept;
  ReserveDecoded(n);
  uint8_t* out = decoded_.data();
  size_t length = 0;
  auto value = [&](size_t k) { return kDecodeTable[static_cast<unsigned char>(encoded_[k])]; };
  auto join = [&](unsigned a, unsigned b, unsigned c, unsigned d) {
    out[length] = static_cast<uint8_t>((a << 2) | ((b >> 4) & 3));
    out[length + 1] = static_cast<uint8_t>((b << 4) | ((c >> 2) & 15));
    out[length + 2] = static_cast<uint8_t>((c << 6) | (d & 63));
  };
  size_t k = 0;
  for (; k + 4 <= kept; k += 4) {
    unsigned a = value(k), b = value(k + 1), c = value(k + 2), d = value(k + 3);
    size_t got = 3;
    if (c == 255) { c = 0; --got; }
    if (d == 255) { d = 0; --got; }
    join(a, b, c, d);
    length += got;
  }
  if (const size_t left = kept - k; left > 0) {
    unsigned v[3] = {0, 0, 0};
    for (size_t j = 0; j < left; ++j) v[j] = value(k + j) == 255 ? 0 : value(k + j);
    join(v[0], v[1], v[2], 0);
    length += left - 1;
  }
  // The bytes past the counted length were written as scratch: keep the NUL.
  std::fill(out + length, out + std::min(decoded_.size(), length + 3), 0);
  decoded_length_ = length;
}

std::string base64_encode(std::string_view bytes) {
  Base64Coder c;
  c.Encode(bytes.data(), bytes.size());
  return std::string(c.Encoded());
}

std::string base64_encode_lines(std::string_view bytes) {
  const std::string e = base64_encode(bytes);
  std::string out;
  out.reserve(e.size() + 2 * (e.size() / 76) + 3);
  for (size_t i = 0; i < e.size(); i += 76) {
    out.append(e, i, 76);
    out += "\r\n";
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  Base64Coder c;
  c.Decode(text.data(), text.size());
  return std::string(c.Decoded());
}

void md5_digest(const void* bytes, size_t length, uint8_t digest[16]) {
  unsigned int n = 0;
  if (EVP_Digest(bytes, length, digest, &n, EVP_md5(), nullptr) != 1 || n != 16)
    throw std::runtime_error("MD5 digest failed");
}

void hmac_md5(const void* text, size_t text_length, const void* key, size_t key_length, uint8_t digest[16]) {
  uint8_t k[64] = {};
  if (key_length > 64) md5_digest(key, key_length, k);
  else if (key_length > 0) std::memcpy(k, key, key_length);
  uint8_t pad[64];
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) throw std::runtime_error("MD5 context failed");
  uint8_t inner[16];
  unsigned int n = 0;
  for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
  bool ok = EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 && EVP_DigestUpdate(ctx, pad, 64) == 1 &&
            EVP_DigestUpdate(ctx, text, text_length) == 1 && EVP_DigestFinal_ex(ctx, inner, &n) == 1;
  for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5C;
  ok = ok && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 && EVP_DigestUpdate(ctx, pad, 64) == 1 &&
       EVP_DigestUpdate(ctx, inner, 16) == 1 && EVP_DigestFinal_ex(ctx, digest, &n) == 1;
  EVP_MD_CTX_free(ctx);
  std::memset(k, 0, sizeof k);
  std::memset(pad, 0, sizeof pad);
  if (!ok) throw std::runtime_error("HMAC-MD5 failed");
}

std::string hex_lower(const uint8_t* bytes, size_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace tv::mail
