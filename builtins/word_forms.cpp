// Title case and plurals.
#include "builtins/word_forms.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tv::builtins {
namespace {

constexpr const char* kMinorWords[] = {"a",  "an",  "and", "as", "at", "but", "by", "for", "if",  "in", "nor",
                                       "of", "on",  "or",  "per", "so", "the", "to", "up", "via", "yet"};
constexpr const char* kContractions[] = {"a'ight", "c'mere", "c'mon",  "d'oh",    "e'en",     "e'er",    "i'd",
                                         "i'll",   "i'm",    "i've",   "ne'er",   "o'clock",  "o'er",    "s'mores",
                                         "s'pose", "s'posed", "y'all", "y'all's", "y'all've", "y'know", "y'see"};

struct PluralPair {
  const char* word;
  const char* plural;
};
constexpr PluralPair kPlurals[] = {
#include "builtins/plural_table.inc"
};

inline bool lower_letter(char c) { return c >= 'a' && c <= 'z'; }
inline bool letter(char c) { return lower_letter(c) || (c >= 'A' && c <= 'Z'); }
inline char to_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
inline char to_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// First and last row of each letter a..z (-1: none), built on first use.
struct LetterIndex {
  std::array<int, 26> first{};
  std::array<int, 26> last{};
  LetterIndex() {
    first.fill(-1);
    last.fill(-1);
    for (int i = 0; i < int(std::size(kPlurals)); ++i) {
      const int l = kPlurals[i].word[0] - 'a';
      if (first[size_t(l)] < 0) first[size_t(l)] = i;
      last[size_t(l)] = i;
    }
  }
};
const LetterIndex& letter_index() {
  static const LetterIndex index;
  return index;
}

const char* table_plural(const std::string& lower) {
  const LetterIndex& index = letter_index();
  const int l = lower[0] - 'a';
  if (l < 0 || l >= 26 || index.first[size_t(l)] < 0) return nullptr;
  for (int i = index.first[size_t(l)]; i <= index.last[size_t(l)]; ++i)
    if (lower == kPlurals[i].word) return kPlurals[i].plural;
  return nullptr;
}

}  // namespace

std::string text$title_case(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = to_lower(c);
  bool first_word = true;
  size_t i = 0;
  while (i < s.size()) {
    if (!lower_letter(s[i])) {
      ++i;
      continue;
    }
    const size_t b = i;
    while (i < s.size() && (lower_letter(s[i]) || (s[i] == '\'' && i + 1 < s.size() && lower_letter(s[i + 1])))) ++i;
    const std::string word = s.substr(b, i - b);
    std::string bare;
    for (char c : word)
      if (c != '\'') bare += c;
    bool minor = false;
    if (bare.size() <= 15)
      for (const char* m : kMinorWords)
        if (bare == m) minor = true;
    if (first_word || !minor) {
      s[b] = to_upper(s[b]);
      if (word.size() > 2 && word[1] == '\'') {
        bool contraction = false;
        for (const char* c : kContractions)
          if (word == c) contraction = true;
        if (!contraction) s[b + 2] = to_upper(s[b + 2]);
      }
    }
    first_word = false;
  }
  return s;
}

std::string text$pluralize(std::string_view word) {
  std::string w(word);
  if (w.empty() || !letter(w[0])) return w;
  std::string lower = w;
  for (char& c : lower) c = to_lower(c);
  std::string result;
  if (const char* p = table_plural(lower)) {
    result = p;
    if (w[0] >= 'A' && w[0] <= 'Z') result[0] = to_upper(result[0]);
  } else {
    const size_t n = w.size();
    const char c = w[n - 1];
    const char b = n >= 2 ? w[n - 2] : '\0';
    result = w;
    if (c == 'y') result.replace(n - 1, 1, "ies");
    else if (c == 'o') result += "es";
    else if (c == 'f') result.replace(n - 1, 1, "ves");
    else if (b == 'f' && c == 'e') result.replace(n - 2, 2, "ves");
    else if (b == 'u' && c == 's') result.replace(n - 2, 2, "i");
    else if (b == 'u' && c == 'm') result.replace(n - 2, 2, "a");
    else if (b == 'i' && c == 's') result.replace(n - 2, 2, "es");
    else if (b == 'i' && c == 'x' && n > 3) result.replace(n - 1, 1, "ces");  // helix; not fix, six
    else if (b == 'e' && c == 'z') result += "es";
    else result += "s";
  }
  const char last = w.back();
  if (last >= 'A' && last <= 'Z')
    for (char& c : result) c = to_upper(c);
  return result;
}

}  // namespace tv::builtins
