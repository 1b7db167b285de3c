// TAB's word expansion at the prompt: tokens, the accumulate shortcut, the
// abbreviation table and the hand-over to statement completion.
#include "console/word_expansion.h"

#include "console/line_editor.h"
#include "console/statement_completion.h"

namespace tv::console {

namespace {

constexpr size_t kMaxTokens = 30;

// The abbreviation table: what is typed (a word and ".") and its expansion,
// trailing blanks included.
struct Abbreviation {
  const char* typed;
  const char* expansion;
};
constexpr Abbreviation kAbbreviations[] = {
    {"os.", "open structure "}, {"es.", "extract structure "}, {"ee.", "end extract "},
    {"fe.", "for each "},       {"e.", "edit "},               {"l.", "list "},
    {"in.", "include "},        {"ex.", "exclude "},           {"sb.", "sort by "},
    {"p.", "print "},           {"pu.", "print using "},       {"ss.", "set structure "},
    {"pa.", "print at "},       {"li.", "line input "},        {"pc.", "print #"},
    {"oc.", "open #"},          {"pe.", "print _extracted "},  {"lm.", "line input menu "},
    {"ls.", "line input screen "}, {"ei.", "end if"},          {"ed.", "end do"},
    {"iex.", "if _exit then exit do"},
};

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '%';
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> tab$split_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size() && tokens.size() < kMaxTokens) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (c == '"' || c == '\'') {
      while (j < text.size() && text[j] != c) ++j;
      if (j < text.size()) ++j;
    } else if (c >= '0' && c <= '9') {
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '.')) ++j;
    } else if (is_word_char(c)) {
      while (j < text.size() && is_word_char(text[j])) ++j;
    }
    std::string t(text.substr(i, j - i));
    if (is_word_char(c) && c != '"')
      for (char& ch : t)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    tokens.push_back(std::move(t));
    i = j;
  }
  if (tokens.size() < kMaxTokens && (text.empty() || text.back() == ' ' || text.back() == '\t' || text.back() == '('))
    tokens.emplace_back();
  return tokens;
}

bool abbrev$accumulate(std::string_view text, WordReplacement& out) {
  if (text.size() < 2 || text.find(' ') != std::string_view::npos) return false;
  const char sign = text.back();
  if (sign != '+' && sign != '-') return false;
  out.replace_count = 1;
  out.text = " = ";
  out.text.append(text.substr(0, text.size() - 1));
  out.text += ' ';
  out.text += sign;
  out.text += ' ';
  out.add_blank = false;
  return true;
}

bool abbrev$expand(const std::vector<std::string>& tokens, WordReplacement& out) {
  if (tokens.size() < 2 || tokens.back() != ".") return false;
  const std::string typed = tokens[tokens.size() - 2] + ".";
  for (const Abbreviation& a : kAbbreviations) {
    if (equal_nocase(typed, a.typed)) {
      out.replace_count = static_cast<int32_t>(typed.size());
      out.text = a.expansion;
      out.add_blank = false;
      return true;
    }
  }
  return false;
}

int tab$expand_word(std::string_view text, WordReplacement& out, LineEditIo& io) {
  out = WordReplacement{};
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || (text[start] >= '0' && text[start] <= '9'))) ++start;
  text = text.substr(start);
  if (abbrev$accumulate(text, out)) return 0;
  const std::vector<std::string> tokens = tab$split_tokens(text);
  if (abbrev$expand(tokens, out)) return 0;
  CompletionResult c;
  if (complete$statement(tokens, c, io) != 0) return 1;
  out.screen_used = c.menu_shown;
  if ((c.bits & 1) == 0) return 0;  // the menu was left without a choice
  out.replace_count = c.prefix_length;
  out.text = c.word;
  out.add_blank = (c.bits & 2) != 0;
  return 0;
}

}  // namespace tv::console
