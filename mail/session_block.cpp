#include "mail/session_block.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tv::mail {

namespace {

void put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t get32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

}  // namespace

std::string encode_session_block(const ReceivedMail& m) {
  std::string recipients;
  for (size_t i = 0; i < m.recipients.size(); ++i) {
    if (i > 0) recipients += '\x1a';
    recipients += m.recipients[i];
  }
  std::string b(kSessionHeaderSize, '\0');
  put32(&b, 0, kSessionBlockType);
  std::memcpy(&b[8], "0000000001", 10);
  std::string a = m.client_address.rfind("::ffff:", 0) == 0 ? m.client_address.substr(7) : m.client_address;
  unsigned p[4] = {0, 0, 0, 0};
  if (std::sscanf(a.c_str(), "%u.%u.%u.%u", &p[0], &p[1], &p[2], &p[3]) == 4)
    for (int i = 0; i < 4; ++i) b[18 + static_cast<size_t>(i)] = static_cast<char>(p[i] & 255);
  put32(&b, 22, m.username.empty() ? 0 : 2);
  put32(&b, 26, static_cast<uint32_t>(m.text.size()));
  const size_t r = kSessionHeaderSize + m.mail_from.size();
  const size_t u = r + recipients.size();
  const size_t w = u + m.username.size();
  const size_t d = w + m.password.size();
  put32(&b, 30, static_cast<uint32_t>(r));
  put32(&b, 34, static_cast<uint32_t>(u));
  put32(&b, 38, static_cast<uint32_t>(w));
  put32(&b, 42, static_cast<uint32_t>(d));
  b += m.mail_from;
  b += recipients;
  b += m.username;
  b += m.password;
  b += m.text;
  return b;
}

bool decode_session_block(std::string_view b, ReceivedMail* m) {
  if (b.size() < kSessionHeaderSize || get32(b, 0) != kSessionBlockType) return false;
  const size_t length = get32(b, 26), r = get32(b, 30), u = get32(b, 34), w = get32(b, 38), d = get32(b, 42);
  if (!(kSessionHeaderSize <= r && r <= u && u <= w && w <= d && d <= b.size() && length <= b.size() - d)) return false;
  m->mail_from = std::string(b.substr(kSessionHeaderSize, r - kSessionHeaderSize));
  m->recipients.clear();
  std::string_view list = b.substr(r, u - r);
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == '\x1a') {
      if (i > start) m->recipients.emplace_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  m->username = std::string(b.substr(u, w - u));
  m->password = std::string(b.substr(w, d - w));
  m->text = std::string(b.substr(d, length));
  char ip[32];
  std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", static_cast<uint8_t>(b[18]), static_cast<uint8_t>(b[19]),
                static_cast<uint8_t>(b[20]), static_cast<uint8_t>(b[21]));
  m->client_address = ip;
  m->Parse();
  return true;
}

}  // namespace tv::mail
