// The remembered secret texts and the masking of any text that shows one.
#include "runtime/secret_texts.h"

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

std::string secret$masked(std::string_view text) {
  std::string out(text);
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
