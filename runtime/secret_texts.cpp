// The remembered secret texts and the masking of any text that shows one.
#include "runtime/secret_texts.h"

#include <cctype>
#include <deque>

namespace tv::runtime {

namespace {

constexpr size_t kKept = 64;
std::deque<std::string> g_secrets;  // newest last

}  // namespace

void secret$remember(std::string_view text) {
  if (text.empty()) return;
  for (const std::string& s : g_secrets)
    if (s == text) return;
  if (g_secrets.size() == kKept) g_secrets.pop_front();
  g_secrets.emplace_back(text);
}

bool secret$appears_in(std::string_view text) {
  for (const std::string& s : g_secrets) {
    if (text == s) return true;
    if (s.size() >= kSecretMinSearch && text.find(s) != std::string_view::npos) return true;
  }
  return false;
}

namespace {

bool credential_key_at(std::string_view text, size_t at, size_t* key_size) {
  static constexpr std::string_view kKeys[] = {"password=", "username=", "user="};
  if (at > 0) {
    const char before = text[at - 1];
    if (before != '?' && before != '&' && before != ';' && before != ' ' && before != '\t' && before != '"' &&
        before != '\'')
      return false;
  }
  for (std::string_view key : kKeys) {
    if (text.size() - at < key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(text[at + i])) == key[i];
    if (same) {
      *key_size = key.size();
      return true;
    }
  }
  return false;
}

}  // namespace

std::string secret$masked_credentials(std::string_view text) {
  std::string out;
  size_t at = 0, copied = 0, key = 0;
  while (at < text.size()) {
    if (!credential_key_at(text, at, &key)) {
      ++at;
      continue;
    }
    size_t end = at + key;
    while (end < text.size() && text[end] != '&' && text[end] != ' ' && text[end] != '\t' && text[end] != '"' &&
           text[end] != '\'')
      ++end;
    out.append(text.substr(copied, at + key - copied));
    if (end > at + key) out.append(kSecretMask);
    copied = at = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string secret$masked(std::string_view text) {
  std::string out = secret$masked_credentials(text);
  if (g_secrets.empty()) return out;
  for (const std::string& s : g_secrets) {
    if (out == s) return std::string(kSecretMask);
    if (s.size() < kSecretMinSearch) continue;
    for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + kSecretMask.size()))
      out.replace(at, s.size(), kSecretMask);
  }
  return out;
}

void secret$forget_all() { g_secrets.clear(); }

}  // namespace tv::runtime
