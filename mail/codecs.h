// The mail subsystem's small codecs: a base64 coder that keeps and reuses its
// buffers (attachments, the SMTP authentications), MD5 and HMAC-MD5 (the
// CRAM-MD5 authentication). The digests come from OpenSSL's EVP interface.
// A coder object is used by one thread at a time; the functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::mail {

// Base64 of RFC 2045 without line breaks. Buffers grow in whole multiples of
// 4096 bytes and are reused between calls, each zero-filled when prepared, so
// both results can be read as NUL-terminated text.
class Base64Coder {
 public:
  void Encode(const void* bytes, size_t length);
  void EncodeText(std::string_view text) { Encode(text.data(), text.size()); }
  // Decoding is lenient as mail readers are: white space and the control bytes
  // 7 to 13 are skipped, a byte with its high bit set decodes like the same byte
  // without it, and other bytes outside the alphabet are not rejected.
  void Decode(const char* text, size_t length);
  void DecodeText(std::string_view text) { Decode(text.data(), text.size()); }

  const char* EncodedData() const { return encoded_.data(); }
  size_t EncodedLength() const { return encoded_length_; }
  const uint8_t* DecodedData() const { return decoded_.data(); }
  size_t DecodedLength() const { return decoded_length_; }
  std::string_view Encoded() const { return {encoded_.data(), encoded_length_}; }
  std::string_view Decoded() const { return {reinterpret_cast<const char*>(decoded_.data()), decoded_length_}; }
  size_t EncodedCapacity() const { return encoded_.size(); }

  static bool IsSkippedChar(unsigned char c) { return (c >= 7 && c <= 13) || c == ' '; }

 private:
  void ReserveEncoded(size_t size);
  void ReserveDecoded(size_t size);
  std::vector<char> encoded_;
  std::vector<uint8_t> decoded_;
  size_t encoded_length_ = 0;
  size_t decoded_length_ = 0;
};

// Convenience forms: base64 of bytes, and base64 broken into lines of 76
// characters, each (the last one included) followed by CR LF.
std::string base64_encode(std::string_view bytes);
std::string base64_encode_lines(std::string_view bytes);
std::string base64_decode(std::string_view text);

// MD5 of RFC 1321 (16 bytes) and HMAC-MD5 of RFC 2104.
void md5_digest(const void* bytes, size_t length, uint8_t digest[16]);
void hmac_md5(const void* text, size_t text_length, const void* key, size_t key_length, uint8_t digest[16]);
// Lower-case hexadecimal text of bytes.
std::string hex_lower(const uint8_t* bytes, size_t length);

}  // namespace tv::mail
