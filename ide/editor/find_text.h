// FindText: the editor's search over an edit model, plain or by regular
// expression, forward or backward, with or without wrap-around, and the
// patterns it compiles. No toolkit header; window thread only (a compiled
// pattern may be used from one thread at a time).
//
// Plain searches compare bytes (ignoring ASCII letter case unless match case
// is asked for) line by line; with whole word a hit counts only when the
// character before it (or the line start) and the one after it (or the line
// end) are whole-word delimiters (is_find_delimiter). Regular expressions are
// PCRE2 (Perl syntax; on a text that is valid UTF-8 a character is one
// code point, on any other text one byte) run over the whole text at once, the lines joined by "\n", so a
// match may span lines and nothing is missed at any buffer boundary; "^" and
// "$" match at every line start and end. PCRE2 keeps its backtracking on the
// heap, never on the machine stack, and a search is bounded by a match limit
// and a heap limit: a pattern that exceeds them finds nothing and says so
// (TextPattern::gave_up), it never crashes or hangs the editor.
//
// Zero-length matches ("^", "x*", "\b") are matches like any other, of
// length 0. A search with `skip_empty_at_start` passes over an empty match
// right at its start position (the next non-empty match there, else the
// first match one character on), which is how Find Next and Replace All step
// past one: Replace All of "x*" by "-" in "abc" gives "-a-b-c-", never an
// endless loop at one place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/line_store.h"

namespace tv::ide {

class SECEdit;

// The options of a search.
struct FindOptions {
  bool match_case = false;
  bool whole_word = false;
  bool regular_expression = false;
};

// A match: from start to end (exclusive); start == end for a zero-length one.
struct TextMatch {
  SECEditLineCol start;
  SECEditLineCol end;
  bool empty() const { return start == end; }
  bool operator==(const TextMatch&) const = default;
};

// Whether `c` is one of the whole-word delimiters of plain searches: tab,
// blank, \ " ' ` @ ~ - = ! # $ % ^ & * ( ) _ + [ ] { } | ; : . , < > / ?.
// ("_", "$" and "%" end a word here, unlike the language's own words.)
[[nodiscard]] bool is_find_delimiter(unsigned char c);

// Whether `s` is valid UTF-8 throughout.
[[nodiscard]] bool valid_utf8(std::string_view s);

// The whole text of a model as one buffer, the lines joined by "\n", with
// the offset of each line's start: what regular expressions run over.
class JoinedText {
 public:
  explicit JoinedText(const SECEdit& model);
  const std::string& text() const { return text_; }
  int64_t offset_of(SECEditLineCol p) const;
  SECEditLineCol position_of(int64_t offset) const;
  // Whether the whole text is valid UTF-8 (then UTF-8 patterns run on it).
  bool valid_utf8() const { return validUtf8_; }

 private:
  std::string text_;
  bool validUtf8_ = true;
  std::vector<int64_t> starts_;
};

// A pattern compiled for searching (a regular expression once, by PCRE2).
class TextPattern {
 public:
  // The match limit (PCRE2's count of backtracking steps per search call)
  // and the heap limit (KiB) of its backtracking frames.
  static constexpr uint32_t kMatchLimit = 20'000'000;
  static constexpr uint32_t kHeapLimitKiB = 256 * 1024;

  TextPattern(std::string_view pattern, FindOptions options);
  ~TextPattern();
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;

  // False for an empty pattern and a regular expression that does not
  // compile (error() tells why).
  bool valid() const;
  const std::string& error() const { return error_; }
  const std::string& pattern() const { return pattern_; }
  const FindOptions& options() const { return options_; }
  // Whether the last search stopped at the match or heap limit (or another
  // matching error) instead of answering.
  bool gave_up() const { return gaveUp_; }

  // ---- the primitives over a model (JoinedText given for regular
  // expressions; made on the fly when null) -----------------------------------
  // The first match that starts in [from, to): `contained` also asks that it
  // end by `to`. `to` beyond the text means its end.
  std::optional<TextMatch> first(const SECEdit& model, SECEditLineCol from, SECEditLineCol to, bool contained,
                                 bool skip_empty_at_start, const JoinedText* joined = nullptr);
  // The last match that starts in [to, from) (searching backward from
  // `from`, to > from is empty).
  std::optional<TextMatch> last(const SECEdit& model, SECEditLineCol from, SECEditLineCol to,
                                const JoinedText* joined = nullptr);

  // The replacement of a regular-expression match: `replacement` with "$1",
  // "${name}", "$&"... (PCRE2's substitution syntax, "$$" a dollar sign)
  // filled from the match at `m` of `joined`; the replacement itself for plain
  // patterns and when it cannot be applied.
  std::string substitute(const JoinedText& joined, const TextMatch& m, std::string_view replacement);

 private:
  struct Regex;
  std::optional<TextMatch> plain_first(const SECEdit& model, SECEditLineCol from, SECEditLineCol to, bool contained);
  std::optional<TextMatch> plain_last(const SECEdit& model, SECEditLineCol from, SECEditLineCol to);
  // A regular-expression match starting at or after byte `at`; -1 none.
  bool regex_at(const JoinedText& joined, int64_t at, uint32_t flags, int64_t* start, int64_t* end);
  bool hit_at(std::string_view line, size_t at) const;

  std::string pattern_;
  std::string folded_;   // the pattern in lower case (plain, ignoring case)
  FindOptions options_;
  std::unique_ptr<Regex> regex_;
  std::string error_;
  bool gaveUp_ = false;
};

// FindText: the next match of `pattern` from `start`.
//  - forward with start before `end` (backward with start after `end`):
//    only that range is searched (forward: matches that end by `end`);
//  - otherwise (also when `end` is {-1, -1}, the start itself): forward from
//    the start to the end of the text and then, when `wrap`, from the start
//    of the text up to the start; backward from the start back to the
//    beginning and then, when `wrap`, from the end of the text back to the
//    start. `end` beyond the text is the end of the text.
// A backward search finds matches that begin before the start. An empty
// pattern finds nothing.
[[nodiscard]] std::optional<TextMatch> FindText(const SECEdit& model, SECEditLineCol start, std::string_view pattern,
                                                bool forward, bool wrap, FindOptions options,
                                                SECEditLineCol end = {-1, -1}, bool skip_empty_at_start = false);
// The same with a compiled pattern.
[[nodiscard]] std::optional<TextMatch> FindText(const SECEdit& model, SECEditLineCol start, TextPattern& pattern,
                                                bool forward, bool wrap, SECEditLineCol end = {-1, -1},
                                                bool skip_empty_at_start = false,
                                                const JoinedText* joined = nullptr);

}  // namespace tv::ide
