// VAL's number scanner, option classes and resume memo.
#include "builtins/val_numbers.h"

#include <cctype>

#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

struct ResumeEntry {
  int64_t text_sid = 0, option_sid = 0;
  int32_t k = 0, next_index = 1, position = 0;
};
std::array<ResumeEntry, 8> resume_memo;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool val$parse_options(std::string_view text, ValClasses& classes) {
  classes.fill(0);
  if (text.size() >= 128) return false;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) break;
    const size_t eq = text.find('=', i);
    if (eq == std::string_view::npos) return false;
    std::string keyword;
    for (char c : text.substr(i, eq - i)) keyword += char(std::tolower(static_cast<unsigned char>(c)));
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    uint32_t bit;
    if (keyword == "ignore") bit = kValIgnore;
    else if (keyword == "neg") bit = kValNeg;
    else if (keyword == "euro") bit = kValEuro;
    else if (keyword == "sep") bit = kValSep;
    else return false;
    classes[0] |= bit;
    bool quoted = false;
    for (i = eq + 1; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) break;
      else classes[static_cast<unsigned char>(c)] |= bit;
    }
    if (i < text.size()) ++i;  // the comma
  }
  return true;
}

int val$scan_number(int32_t* position, int32_t capacity, int32_t* length, char* buffer, int32_t text_length,
                    const char* text, const ValClasses* classes) {
  const auto cls = [&](char c) -> uint32_t {
    return classes != nullptr && c != '\0' ? (*classes)[static_cast<unsigned char>(c)] : 0;
  };
  const bool euro = classes != nullptr && ((*classes)[0] & kValEuro) != 0;
  const char decimal = euro ? ',' : '.', thousands = euro ? '.' : ',';
  int32_t p = *position;
  bool negative = false;
  buffer[0] = ' ';
  int32_t n = 1;
  // Before the number.
  for (; p < text_length; ++p) {
    const char c = text[p];
    if (is_digit(c) || (c == decimal && p + 1 < text_length && is_digit(text[p + 1]))) break;
    if (c == '-' || (cls(c) & kValNeg)) negative = true;
  }
  // The number itself.
  bool seen_decimal = false;
  for (; p < text_length; ++p) {
    const char c = text[p];
    const uint32_t k = cls(c);
    if (k & kValSep) {
      ++p;
      break;
    }
    if (k & kValNeg) {
      negative = true;
      continue;
    }
    if (k & kValIgnore) continue;
    if (is_digit(c) || (c == decimal && !seen_decimal)) {
      if (n + 1 >= capacity) return status::STROVF;
      seen_decimal = seen_decimal || c == decimal;
      buffer[n++] = is_digit(c) ? c : '.';
      continue;
    }
    if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\x80' || c == '$' ||
        c == thousands || c == decimal)
      continue;
    ++p;  // the ending character
    break;
  }
  buffer[n] = '\0';
  if (negative) buffer[0] = '-';
  *position = p;
  *length = n;
  return 0;
}

bool val$kth_number(int64_t text_sid, int64_t option_sid, std::string_view text, const ValClasses* classes,
                    int32_t k, std::string& out, int32_t* after) {
  ResumeEntry* entry = nullptr;
  if (text_sid != 0) {
    for (ResumeEntry& e : resume_memo)
      if (e.text_sid == text_sid && e.option_sid == option_sid) entry = &e;
    if (entry == nullptr) {
      entry = &resume_memo[0];
      for (ResumeEntry& e : resume_memo)
        if (e.position < entry->position) entry = &e;
      *entry = ResumeEntry{text_sid, option_sid, 0, 1, 0};
    }
  }
  int32_t index = 1, position = 0;
  if (entry != nullptr && entry->k < k) {
    index = entry->next_index;
    position = entry->position;
  }
  const int32_t n = int32_t(text.size());
  char buffer[64];
  int32_t length = 1;
  bool ok = true;
  while (index <= k && position <= n) {
    if (val$scan_number(&position, int32_t(sizeof buffer), &length, buffer, n, text.data(), classes) != 0) {
      ok = false;
      break;
    }
    ++index;
    if (length == 1 && position >= n) break;  // no more numbers: the rest of k cannot be found
  }
  if (entry != nullptr && position > 0) *entry = ResumeEntry{text_sid, option_sid, k, index, position};
  if (!ok || index <= k || length == 1) return false;
  out.assign(buffer, size_t(length));
  *after = position;
  return true;
}

}  // namespace tv::builtins
