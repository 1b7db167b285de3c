// FindText and TextPattern: plain searches line by line, regular expressions
// by PCRE2 over the joined text.
#include "ide/editor/find_text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "ide/editor/sec_edit.h"
#include "ide/editor/text_units.h"

namespace tv::ide {

namespace {

// A position past every text: as a search bound, "to the end of the text"
// (an empty match at the very end included).
constexpr SECEditLineCol kBeyondEnd{INT32_MAX, INT32_MAX};

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8_sequence_length(s, i);
    if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
    i += n;
  }
  return true;
}

namespace {

// p moved into the text: lines beyond the last to the end of the text,
// columns beyond a line's end to that end; kBeyondEnd stays.
SECEditLineCol clamp_position(const SECEdit& model, SECEditLineCol p) {
  if (p == kBeyondEnd) return p;
  if (p.line < 0) return {0, 0};
  if (p.line > model.GetLastLine()) return model.GetEndPos();
  p.col = std::clamp(p.col, 0, model.GetLineLength(p.line));
  return p;
}

}  // namespace

bool is_find_delimiter(unsigned char c) {
  static constexpr std::string_view kDelimiters = "\t \\\"'`@~-=!#$%^&*()_+[]{}|;:.,<>/?";
  return c != 0 && kDelimiters.find(static_cast<char>(c)) != std::string_view::npos;
}

// ---- JoinedText --------------------------------------------------------------

JoinedText::JoinedText(const SECEdit& model) {
  const int32_t n = model.GetLineCount();
  size_t total = 0;
  for (int32_t l = 0; l < n; ++l) total += model.line_text(l).size() + 1;
  text_.reserve(total);
  starts_.reserve(static_cast<size_t>(n));
  for (int32_t l = 0; l < n; ++l) {
    starts_.push_back(static_cast<int64_t>(text_.size()));
    text_.append(model.line_text(l));
    if (l + 1 < n) text_.push_back('\n');
  }
  validUtf8_ = tv::ide::valid_utf8(text_);
}

int64_t JoinedText::offset_of(SECEditLineCol p) const {
  if (p == kBeyondEnd) return static_cast<int64_t>(text_.size()) + 1;
  if (p.line < 0) return 0;
  if (static_cast<size_t>(p.line) >= starts_.size()) return static_cast<int64_t>(text_.size());
  const size_t l = static_cast<size_t>(p.line);
  const int64_t line_end = l + 1 < starts_.size() ? starts_[l + 1] - 1 : static_cast<int64_t>(text_.size());
  return std::min(starts_[l] + std::max(p.col, 0), line_end);
}

SECEditLineCol JoinedText::position_of(int64_t offset) const {
  offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text_.size()));
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const size_t l = static_cast<size_t>(it - starts_.begin()) - 1;
  return {static_cast<int32_t>(l), static_cast<int32_t>(offset - starts_[l])};
}

// ---- TextPattern ---------------------------------------------------------------

// Two compiled forms: UTF-8 (the pattern is valid UTF-8; used on texts that
// are valid UTF-8 too, checked once per joined text, so PCRE2 never checks
// the subject again on each call) and bytes (any other text: every byte one
// character, letter case ASCII only, as the plain searches).
struct TextPattern::Regex {
  pcre2_code* utf_code = nullptr;
  pcre2_code* byte_code = nullptr;
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  ~Regex() {
    if (data) pcre2_match_data_free(data);
    if (context) pcre2_match_context_free(context);
    if (utf_code) pcre2_code_free(utf_code);
    if (byte_code) pcre2_code_free(byte_code);
  }
  pcre2_code* code_for(const JoinedText& joined) const {
    return joined.valid_utf8() && utf_code ? utf_code : byte_code;
  }
  uint32_t check_flag(const JoinedText& joined) const {
    return joined.valid_utf8() && utf_code ? PCRE2_NO_UTF_CHECK : 0;
  }
};

namespace {

pcre2_code* compile(const std::string& pattern, uint32_t flags, std::string* error) {
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  int code = 0;
  PCRE2_SIZE at = 0;
  pcre2_code* compiled =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &code, &at, cc);
  pcre2_compile_context_free(cc);
  if (compiled == nullptr && error->empty()) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(code, message, sizeof message);
    *error = reinterpret_cast<const char*>(message);
    *error += " at offset " + std::to_string(at);
  }
  return compiled;
}

}  // namespace

TextPattern::TextPattern(std::string_view pattern, FindOptions options) : pattern_(pattern), options_(options) {
  folded_.resize(pattern_.size());
  std::transform(pattern_.begin(), pattern_.end(), folded_.begin(),
                 [](char c) { return static_cast<char>(fold(static_cast<unsigned char>(c))); });
  if (!options_.regular_expression || pattern_.empty()) return;
  auto r = std::make_unique<Regex>();
  uint32_t flags = PCRE2_MULTILINE;
  if (!options_.match_case) flags |= PCRE2_CASELESS;
  if (valid_utf8(pattern_)) r->utf_code = compile(pattern_, flags | PCRE2_UTF, &error_);
  r->byte_code = compile(pattern_, flags, &error_);
  if (r->byte_code == nullptr || (r->utf_code == nullptr && valid_utf8(pattern_))) return;
  error_.clear();
  r->data = pcre2_match_data_create_from_pattern(r->byte_code, nullptr);
  r->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(r->context, kMatchLimit);
  pcre2_set_heap_limit(r->context, kHeapLimitKiB);
  regex_ = std::move(r);
}

TextPattern::~TextPattern() = default;

bool TextPattern::valid() const {
  if (pattern_.empty()) return false;
  return !options_.regular_expression || regex_ != nullptr;
}

bool TextPattern::hit_at(std::string_view line, size_t at) const {
  const size_t n = pattern_.size();
  if (at + n > line.size()) return false;
  if (options_.match_case) {
    if (std::memcmp(line.data() + at, pattern_.data(), n) != 0) return false;
  } else {
    for (size_t i = 0; i < n; ++i)
      if (fold(static_cast<unsigned char>(line[at + i])) != static_cast<unsigned char>(folded_[i])) return false;
  }
  if (!options_.whole_word) return true;
  if (at > 0 && !is_find_delimiter(static_cast<unsigned char>(line[at - 1]))) return false;
  return at + n == line.size() || is_find_delimiter(static_cast<unsigned char>(line[at + n]));
}

std::optional<TextMatch> TextPattern::plain_first(const SECEdit& model, SECEditLineCol from, SECEditLineCol to,
                                                  bool contained) {
  const int32_t last_line = std::min(to.line, model.GetLastLine());
  const size_t n = pattern_.size();
  const unsigned char first_lower = static_cast<unsigned char>(folded_[0]);
  const unsigned char first_upper = first_lower >= 'a' && first_lower <= 'z' ? first_lower - 32 : first_lower;
  for (int32_t l = from.line; l <= last_line; ++l) {
    const std::string_view text = model.line_text(l);
    size_t at = l == from.line ? static_cast<size_t>(from.col) : 0;
    if (text.size() < n) continue;
    // The last start whose hit lies in the range: before `to`, or, when
    // contained, ending by it.
    int64_t last = static_cast<int64_t>(text.size() - n);
    if (l == to.line) last = std::min<int64_t>(last, contained ? int64_t{to.col} - static_cast<int64_t>(n) : to.col - 1);
    if (last < static_cast<int64_t>(at)) continue;
    const size_t last_start = static_cast<size_t>(last);
    const size_t limit = last_start + n;
    if (options_.match_case && !options_.whole_word) {
      const size_t p = text.substr(0, limit).find(pattern_, at);
      if (p != std::string_view::npos) return TextMatch{{l, static_cast<int32_t>(p)}, {l, static_cast<int32_t>(p + n)}};
      continue;
    }
    while (at <= last_start) {
      // The next byte that can begin a hit.
      const void* a = std::memchr(text.data() + at, first_lower, last_start - at + 1);
      const void* b = first_upper != first_lower ? std::memchr(text.data() + at, first_upper, last_start - at + 1)
                                                 : nullptr;
      if (options_.match_case) b = nullptr;
      const char* next = static_cast<const char*>(a);
      if (b && (!next || static_cast<const char*>(b) < next)) next = static_cast<const char*>(b);
      if (!next) break;
      at = static_cast<size_t>(next - text.data());
      if (hit_at(text, at)) return TextMatch{{l, static_cast<int32_t>(at)}, {l, static_cast<int32_t>(at + n)}};
      ++at;
    }
  }
  return std::nullopt;
}

std::optional<TextMatch> TextPattern::plain_last(const SECEdit& model, SECEditLineCol from, SECEditLineCol to) {
  const size_t n = pattern_.size();
  const int32_t first_line = std::min(from.line, model.GetLastLine());
  for (int32_t l = first_line; l >= to.line && l >= 0; --l) {
    const std::string_view text = model.line_text(l);
    if (text.size() < n) continue;
    int64_t hi = static_cast<int64_t>(text.size() - n);
    if (l == from.line) hi = std::min<int64_t>(hi, static_cast<int64_t>(from.col) - 1);
    const int64_t lo = l == to.line ? to.col : 0;
    for (int64_t p = hi; p >= lo; --p)
      if (hit_at(text, static_cast<size_t>(p)))
        return TextMatch{{l, static_cast<int32_t>(p)}, {l, static_cast<int32_t>(p + static_cast<int64_t>(n))}};
  }
  return std::nullopt;
}

bool TextPattern::regex_at(const JoinedText& joined, int64_t at, uint32_t flags, int64_t* start, int64_t* end) {
  const std::string& s = joined.text();
  if (at > static_cast<int64_t>(s.size())) return false;
  const int rc = pcre2_match(regex_->code_for(joined), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(),
                             static_cast<PCRE2_SIZE>(at), flags | regex_->check_flag(joined), regex_->data,
                             regex_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) {
    gaveUp_ = true;
    return false;
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(regex_->data);
  *start = static_cast<int64_t>(ov[0]);
  *end = std::max(*start, static_cast<int64_t>(ov[1]));   // \K can put the end first
  return true;
}

namespace {

// The byte offset one character after `at` in the joined text.
int64_t next_char(const std::string& s, int64_t at) {
  if (at >= static_cast<int64_t>(s.size())) return at + 1;
  return at + static_cast<int64_t>(utf8_sequence_length(s, static_cast<size_t>(at)));
}

}  // namespace

std::optional<TextMatch> TextPattern::first(const SECEdit& model, SECEditLineCol from, SECEditLineCol to,
                                            bool contained, bool skip_empty_at_start, const JoinedText* joined) {
  gaveUp_ = false;
  if (!valid()) return std::nullopt;
  from = clamp_position(model, from);
  to = clamp_position(model, to);
  if (!(from < to)) return std::nullopt;
  if (!regex_) return plain_first(model, from, to, contained);
  std::optional<JoinedText> own;
  if (!joined) joined = &own.emplace(model);
  const int64_t a = joined->offset_of(from);
  const int64_t b = joined->offset_of(to);
  int64_t at = a;
  uint32_t flags = skip_empty_at_start ? PCRE2_NOTEMPTY_ATSTART : 0;
  int64_t s = 0, e = 0;
  while (at < b && regex_at(*joined, at, flags, &s, &e)) {
    if (s >= b) break;
    if (!contained || e <= b) return TextMatch{joined->position_of(s), joined->position_of(e)};
    at = next_char(joined->text(), s);   // too long for the range: a later start may fit
    flags = 0;
  }
  return std::nullopt;
}

std::optional<TextMatch> TextPattern::last(const SECEdit& model, SECEditLineCol from, SECEditLineCol to,
                                           const JoinedText* joined) {
  gaveUp_ = false;
  if (!valid()) return std::nullopt;
  from = clamp_position(model, from);
  to = clamp_position(model, to);
  if (!(to < from)) return std::nullopt;
  if (!regex_) return plain_last(model, from, to);
  std::optional<JoinedText> own;
  if (!joined) joined = &own.emplace(model);
  // Every match that starts in the range, each search one character after
  // the last start: the last one found is the nearest before `from`.
  const int64_t a = joined->offset_of(to);
  const int64_t b = joined->offset_of(from);
  std::optional<TextMatch> best;
  int64_t at = a;
  int64_t s = 0, e = 0;
  while (at < b && regex_at(*joined, at, 0, &s, &e) && s < b) {
    best = TextMatch{joined->position_of(s), joined->position_of(e)};
    at = next_char(joined->text(), s);
  }
  return best;
}

std::string TextPattern::substitute(const JoinedText& joined, const TextMatch& m, std::string_view replacement) {
  if (!regex_) return std::string(replacement);
  const std::string& s = joined.text();
  const int64_t start = joined.offset_of(m.start);
  const int64_t end = joined.offset_of(m.end);
  // The same match again, anchored where it was found, for its groups.
  const uint32_t flags = PCRE2_ANCHORED | (m.empty() ? 0 : PCRE2_NOTEMPTY_ATSTART);
  int64_t s2 = 0, e2 = 0;
  if (!regex_at(joined, start, flags, &s2, &e2) || s2 != start || e2 != end) return std::string(replacement);
  std::string out(replacement.size() + static_cast<size_t>(end - start) + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(
        regex_->code_for(joined), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), static_cast<PCRE2_SIZE>(start),
        regex_->check_flag(joined) | PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH |
            PCRE2_SUBSTITUTE_UNSET_EMPTY,
        regex_->data, regex_->context, reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) break;   // a bad "$" form: the text as typed
    out.assign(length, '\0');
  }
  return std::string(replacement);
}

// ---- FindText ------------------------------------------------------------------

std::optional<TextMatch> FindText(const SECEdit& model, SECEditLineCol start, TextPattern& pattern, bool forward,
                                  bool wrap, SECEditLineCol end, bool skip_empty_at_start, const JoinedText* joined) {
  if (!pattern.valid()) return std::nullopt;
  std::optional<JoinedText> own;
  if (!joined && pattern.options().regular_expression) joined = &own.emplace(model);
  start = clamp_position(model, start);
  end = end == SECEditLineCol{-1, -1} ? start : clamp_position(model, end);
  if (forward) {
    if (start < end) return pattern.first(model, start, end, true, skip_empty_at_start, joined);
    std::optional<TextMatch> m = pattern.first(model, start, kBeyondEnd, false, skip_empty_at_start, joined);
    if (!m && wrap && !pattern.gave_up()) m = pattern.first(model, {0, 0}, end, false, false, joined);
    return m;
  }
  if (end < start) return pattern.last(model, start, end, joined);
  std::optional<TextMatch> m = pattern.last(model, start, {0, 0}, joined);
  if (!m && wrap && !pattern.gave_up()) m = pattern.last(model, kBeyondEnd, end, joined);
  return m;
}

std::optional<TextMatch> FindText(const SECEdit& model, SECEditLineCol start, std::string_view pattern, bool forward,
                                  bool wrap, FindOptions options, SECEditLineCol end, bool skip_empty_at_start) {
  TextPattern compiled(pattern, options);
  return FindText(model, start, compiled, forward, wrap, end, skip_empty_at_start);
}

}  // namespace tv::ide
