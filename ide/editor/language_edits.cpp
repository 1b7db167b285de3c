// The controller-free text rules of the language controller's editing
// commands (see language_edits.h).
#include "ide/editor/language_edits.h"

#include <algorithm>

#include "ide/editor/text_units.h"

namespace tv::ide {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_word_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
         u > 127;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- case ------------------------------------------------------------------

std::string ChangeCaseOutsideQuotes(std::string_view text, bool upper) {
  std::string out(text);
  const LetterCase how = upper ? LetterCase::kUpper : LetterCase::kLower;
  size_t i = 0;
  while (i < out.size()) {
    const char c = out[i];
    if (c == '"' || c == '\'') {
      const size_t close = out.find(c, i + 1);
      if (close == std::string::npos) break;   // unclosed: the rest stays
      i = close + 1;
      continue;
    }
    i += change_letter_case(&out, i, how);
  }
  return out;
}

std::string ReverseCase(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size();) i += change_letter_case(&out, i, LetterCase::kSwap);
  return out;
}

// ---- comments ----------------------------------------------------------------

bool CommentLineAdds(std::string_view line) { return line.size() < 2 || line.substr(0, 2) != "//"; }

bool CommentRange(const SECEdit& model, int32_t first, int32_t last, int32_t* out_first, int32_t* out_last) {
  first = std::max(first, 0);
  last = std::min(last, model.GetLastLine());
  while (first <= last && model.IsLineBlank(first)) ++first;
  while (last >= first && model.IsLineBlank(last)) --last;
  if (first > last) return false;
  *out_first = first;
  *out_last = last;
  return true;
}

// ---- enclosed text -----------------------------------------------------------

bool FindEnclosedText(std::string_view line, int32_t cursor, int32_t* start, int32_t* end) {
  const int32_t len = static_cast<int32_t>(line.size());
  if (len <= 2) return false;
  cursor = std::clamp(cursor, 0, len);
  int32_t open = -1;
  for (int32_t i = cursor - 1; i >= 0 && open < 0; --i) {
    switch (line[static_cast<size_t>(i)]) {
      case ')':
      case ']':
      case '}':
        return false;
      case '"':
      case '\'':
      case '(':
      case ',':
      case '[':
      case '{':
      case '<':
      case '>':
        open = i;
        break;
      default:
        break;
    }
  }
  if (open < 0) return false;
  const char opener = line[static_cast<size_t>(open)];
  std::string_view closers;
  char nest_close = 0;   // the closer that ends a nested opener of the same kind
  switch (opener) {
    case '"': closers = "\""; break;
    case '\'': closers = "'"; break;
    case '(': closers = "),"; nest_close = ')'; break;
    case ',': closers = ")]},"; break;
    case '[': closers = "],"; nest_close = ']'; break;
    case '{': closers = "},"; nest_close = '}'; break;
    case '<': closers = ">"; nest_close = '>'; break;
    case '>': closers = "<"; nest_close = '<'; break;
    default: return false;
  }
  int depth = 0;
  for (int32_t i = open + 1; i < len; ++i) {
    const char c = line[static_cast<size_t>(i)];
    if (nest_close != 0 && c == opener) {
      ++depth;
      continue;
    }
    if (depth > 0) {
      // Inside a nested opener only its own closer counts.
      if (c == nest_close) --depth;
      continue;
    }
    if (closers.find(c) == std::string_view::npos) continue;
    if (i == open + 1) return false;   // nothing between them
    *start = open + 1;
    *end = i;
    return true;
  }
  return false;
}

// ---- indentation -------------------------------------------------------------

std::string BlankOutText(const SECEdit& model, std::string_view text, int32_t line, int32_t col) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\t')
      out.append(static_cast<size_t>(std::max(model.GetTabWidthAt({line, col}), 1)), ' ');
    else
      out.push_back(' ');
    ++col;
  }
  return out;
}

std::string GetExpandedIndent(const SECEdit& model, int32_t line) {
  const int32_t n = model.GetIndentLength(line);
  return BlankOutText(model, model.line_text(line).substr(0, static_cast<size_t>(n)), line, 0);
}

void GetBlockBounds(const SECEdit& model, int32_t line, int kind, bool source_file, int32_t* first,
                    int32_t* last) {
  line = std::clamp(line, 0, model.GetLastLine());
  const size_t indent = GetExpandedIndent(model, line).size();
  const bool paragraph = kind == 1 || !source_file;
  // Whether the walk stops before line l (going down when `down`).
  auto stops = [&](int32_t l, bool down) {
    if (model.IsLineBlank(l)) return true;
    const size_t w = GetExpandedIndent(model, l).size();
    if (paragraph) return down && w > indent;
    return w < indent;
  };
  int32_t a = line;
  while (a > 0 && !stops(a - 1, false)) --a;
  int32_t b = line;
  while (b < model.GetLastLine() && !stops(b + 1, true)) ++b;
  *first = a;
  *last = b;
}

std::string_view StripLineNumber(std::string_view line) {
  line = trim_blanks(line);
  if (line.empty() || line[0] < '0' || line[0] > '9') return line;
  size_t n = 0;
  while (n < line.size() && line[n] >= '0' && line[n] <= '9') ++n;
  if (n == line.size()) return line;   // all digits: a number, not a line number
  return trim_blanks(line.substr(n));
}

int32_t IndentKeywordStep(std::string_view ended) {
  const std::string_view text = StripLineNumber(ended);
  for (const std::string_view word : IndentKeywordTable) {
    if (text.substr(0, word.size()) != word) continue;
    if (text.size() > word.size() && !is_blank(text[word.size()])) continue;
    if (word != "if") return 2;
    // An IF that has its statement on the same line (IF ... THEN statement)
    // is not a block.
    const std::string_view rest = text.substr(word.size());
    bool has_then = false;
    std::string_view last_word;
    for (size_t i = 0; i < rest.size();) {
      if (!is_word_char(rest[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < rest.size() && is_word_char(rest[j])) ++j;
      last_word = rest.substr(i, j - i);
      if (last_word == "then") has_then = true;
      i = j;
    }
    // The last word only counts when nothing but blanks follows it.
    const std::string_view tail = trim_blanks(rest);
    const bool ends_then = last_word == "then" && tail.size() >= 4 && tail.substr(tail.size() - 4) == "then";
    return (!has_then || ends_then) ? 2 : 0;
  }
  return 0;
}

int32_t BackTabColumn(int32_t col) {
  if (col <= 0) return 0;
  const int32_t step = col < 13 ? 2 : 8;
  if (col <= step) return 0;
  return col % step == 0 ? col - step : col - col % step;
}

int32_t BackTabIndentWidth(int32_t width, bool single_line) {
  const int32_t step = single_line && width > 11 ? 8 : 2;
  return std::max(width - step, 0);
}

}  // namespace tv::ide
