// Temporary file names, the run-password filter and the ODBC option splitters.
#include "console/app_support.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/textfile.h"

namespace tv::console {
namespace {

// Tries "_1" .. "_kMaxClashes" after the plain name before giving up.
constexpr int kMaxClashes = 1000;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

int make_temp_file_name(const std::string& stem, std::string& out) {
  std::string folder;
  if (platform::user_temp_folder(&folder) != 0) return 0;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  char tid[16];
  std::snprintf(tid, sizeof tid, "_%08X", platform::current_tid());
  const std::string base = folder + "tv4gl_" + stem + tid;
  for (int n = 0; n <= kMaxClashes; ++n) {
    const std::string name = n == 0 ? base + ".tmp" : base + "_" + std::to_string(n) + ".tmp";
    int fd = -1;
    const int err = platform::file_open(
        name.c_str(), platform::kFileWrite | platform::kFileCreate | platform::kFileExclusive | platform::kFilePrivate,
        &fd);
    if (err == 0) {
      platform::file_close(fd);
      out = name;
      return 1;
    }
    if (err != EEXIST) return 0;
  }
  return 0;
}

int make_numbered_temp_file(const std::string& stem, std::string& out, int32_t number) {
  return make_temp_file_name(stem + std::to_string(number), out) == 1 ? 1 : -1;
}

int make_next_temp_file(const std::string& stem, std::string& out) {
  static std::atomic<int32_t> counter{0};
  return make_numbered_temp_file(stem, out, counter.fetch_add(1, std::memory_order_relaxed));
}

void password_dialog_filter(char* text, int32_t& length) {
  int32_t kept = 0;
  for (int32_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == 26) break;  // CTRL/Z ends the typed text
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) text[kept++] = c;
  }
  if (kept < length) text[kept] = '\0';
  length = kept;
}

void odbc$split_word(std::string& word, std::string& text) {
  size_t end = 0;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
  word = trimmed(text.substr(0, end));
  if (end < text.size()) ++end;  // one leading blank or tab goes
  text.erase(0, end);
}

void odbc$split_quoted_arg(std::string& word, std::string& text) {
  if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
    if (text.size() < 2) return;
    const size_t close = text.find(text[0], 1);
    if (close == std::string::npos) return;
    word = text.substr(0, close + 1);
    size_t rest = close + 1;
    while (rest < text.size() && is_space(text[rest])) ++rest;
    text.erase(0, rest);
    return;
  }
  odbc$split_word(word, text);
}

int is_dot_entry(const char* name) {
  return name != nullptr && (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) ? 1 : 0;
}

size_t text_length_or_zero(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

}  // namespace tv::console
