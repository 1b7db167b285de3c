// The right-margin wrap and fill (see margin_wrap.h).
#include "ide/sourcetools/margin_wrap.h"

#include <algorithm>
#include <cctype>

#include "ide/sourcetools/organizer.h"

namespace tv::ide {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view leading_white(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && blank(s[n])) ++n;
  return s.substr(0, n);
}

}  // namespace

int32_t FindBlankBeforeMargin(std::string_view text, int32_t start, int32_t margin) {
  const int32_t last = margin - 1;
  if (start >= last) return last;
  for (int32_t col = last; col > start; --col)
    if (static_cast<size_t>(col) < text.size() && blank(text[static_cast<size_t>(col)])) return col;
  return last;
}

bool IsRoutineNameWord(std::string_view word) {
  const size_t u = word.rfind('_');
  if (u == std::string_view::npos) return false;
  for (size_t i = u + 1; i < word.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(word[i]))) return false;
  return true;
}

bool IsWithOrReturning(std::string_view word) {
  const std::string w = AsciiLower(word);
  return w == "with" || w == "returning";
}

std::string NthWord(std::string_view text, int n) {
  std::string word;
  for (int i = 0; i < n; ++i) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    size_t k = 0;
    while (k < text.size() && !blank(text[k])) ++k;
    word = std::string(text.substr(0, k));
    text.remove_prefix(k);
  }
  return word;
}

bool IsImplicitContinuationWord(std::string_view word) {
  const std::string w = AsciiLower(word);
  return w == "and" || w == "or" || w == "xor" || w == "imp" || w == "eqv" || w == ",";
}

int32_t MarginWrap::TakeNewLineIndent(int32_t indent) {
  if (!wrapIndentPending_) return indent;
  int32_t out = std::max(indent - wrapIndentColumn_, 0);
  const size_t cut = std::min(wrapPrefix_.size(), static_cast<size_t>(wrapIndentColumn_));
  wrapPrefix_.resize(wrapPrefix_.size() - cut);
  if (wrapWasDeclaration_) out += 2;
  wrapIndentColumn_ = wrapIndentPending_ = wrapWasDeclaration_ = 0;
  return out;
}

// ---- a run ---------------------------------------------------------------------

void MarginWrap::find_range(const SECEdit& model, SECEditLineCol cursor, const SourceSelection& selection) {
  firstLine_ = lastLine_ = firstColumn_ = lastColumn_ = 0;
  if (selection.active && selection.start != selection.end) {
    firstLine_ = selection.start.line;
    lastLine_ = selection.end.line;
    if (selection.end.col == 0 && lastLine_ > firstLine_) --lastLine_;
  } else if (wrapParagraph_) {
    // The paragraph: the non-blank lines around the cursor.
    auto is_blank = [&](int32_t l) { return SkipBlanks(model.line_text(l)).empty(); };
    firstLine_ = lastLine_ = cursor.line;
    if (!is_blank(cursor.line)) {
      while (firstLine_ > 0 && !is_blank(firstLine_ - 1)) --firstLine_;
      while (lastLine_ < model.GetLastLine() && !is_blank(lastLine_ + 1)) ++lastLine_;
    }
  } else {
    firstLine_ = lastLine_ = cursor.line;
  }
  lastColumn_ = model.GetLineLength(lastLine_);
}

void MarginWrap::add_line(const SECEdit& model, int32_t line) {
  WrapLine w{0, std::string(model.line_text(line))};
  wrapLines_.push_back(w);
  savedLines_.push_back(std::move(w));
}

void MarginWrap::walk() {
  // A split inserts its new entry as the next to take; a fill removes the
  // entries it joins. Every split shortens, so the walk ends.
  for (size_t i = 0; i < wrapLines_.size(); ++i) wrap_item(i, static_cast<int32_t>(i));
}

void MarginWrap::wrap_item(size_t i, int32_t index) {
  if (wrapLanguage_)
    wrap_language(i, index);
  else
    wrap_plain(i, index);
}

bool MarginWrap::continued(size_t i) const {
  return wrapLines_[i].continuation != 0 || (autoWrapUsed_ && lastAutoWrapLine_ == firstLine_);
}

bool MarginWrap::split_line(size_t i, int32_t p, int32_t index) {
  const std::string& text = wrapLines_[i].text;
  if (p <= 0 || static_cast<size_t>(p) >= text.size()) return false;
  std::string carried = wrapPrefix_ + text.substr(static_cast<size_t>(p));
  // The carried text must be shorter than the entry, or the new entry would
  // be split the same way for ever.
  if (carried.size() >= text.size()) return false;
  wrapLines_[i].text.resize(static_cast<size_t>(p));
  wrapLines_.insert(wrapLines_.begin() + static_cast<std::ptrdiff_t>(i) + 1, WrapLine{1, std::move(carried)});
  if (firstLine_ + index == trackLine_ && trackColumn_ >= p) {
    ++trackLine_;
    trackColumn_ = static_cast<int32_t>(wrapPrefix_.size()) + trackColumn_ - p;
  }
  return true;
}

bool MarginWrap::split_after_blanks(size_t i, int32_t p, int32_t index) {
  if (!continued(i)) wrapPrefix_ += '\t';
  const std::string& text = wrapLines_[i].text;
  const int32_t last = static_cast<int32_t>(text.size()) - 1;
  while (p < last && (text[static_cast<size_t>(p)] == '\t' || text[static_cast<size_t>(p)] == ' ')) ++p;
  return split_line(i, p, index);
}

void MarginWrap::wrap_language(size_t i, int32_t index) {
  const int32_t M = settings_.margin;
  const std::string text = wrapLines_[i].text;
  if (static_cast<int32_t>(text.size()) < M) return;
  const std::string_view stripped = StripLineNumber(text);
  const std::string base(text.size() - stripped.size(), ' ');
  wrapPrefix_ = base;
  // The comment or the quote still open within the margin.
  int32_t comment = -1, marker = 0, open_quote = -1;
  char quote = 0;
  for (int32_t c = 0; c < M && static_cast<size_t>(c) < text.size(); ++c) {
    const char ch = text[static_cast<size_t>(c)];
    if (quote) {
      if (ch == quote) quote = 0, open_quote = -1;
      continue;
    }
    if (ch == '!') {
      comment = c, marker = 1;
      break;
    }
    if (ch == '/' && static_cast<size_t>(c) + 1 < text.size() && text[static_cast<size_t>(c) + 1] == '/') {
      comment = c, marker = 2;
      break;
    }
    if (ch == '"' || ch == '\'') quote = ch, open_quote = c;
  }
  if (!quote) open_quote = -1;
  // Each way starts from the same prefix.
  if (comment >= 0 && wrap_comment(i, comment, marker, index)) return;
  wrapPrefix_ = base;
  if (open_quote >= 0 && wrap_string(i, open_quote, index)) return;
  wrapPrefix_ = base;
  if (wrap_routine_statement(i, index)) return;
  wrapPrefix_ = base;
  (void)wrap_statement(i, index);
}

bool MarginWrap::wrap_comment(size_t i, int32_t c, int32_t k, int32_t index) {
  const std::string& text = wrapLines_[i].text;
  if (!continued(i)) wrapPrefix_ = std::string(static_cast<size_t>(c), ' ');
  wrapPrefix_ += text.substr(static_cast<size_t>(c), static_cast<size_t>(k));
  const int32_t b = FindBlankBeforeMargin(text, c, settings_.margin);
  int32_t p = b + 1;
  const int32_t last = static_cast<int32_t>(text.size()) - 1;
  while (p < last && blank(text[static_cast<size_t>(p)])) ++p;
  return split_line(i, p, index);
}

bool MarginWrap::wrap_string(size_t i, int32_t q, int32_t index) {
  const std::string& text = wrapLines_[i].text;
  const int32_t b = FindBlankBeforeMargin(text, q, settings_.margin);
  const char quote = text[static_cast<size_t>(q)];
  if (!continued(i)) wrapPrefix_ += '\t';
  wrapPrefix_ += quote;
  if (!split_line(i, b + 1, index)) return false;
  wrapLines_[i].text += quote;
  wrapLines_[i].text += " +";
  return true;
}

bool MarginWrap::wrap_routine_statement(size_t i, int32_t index) {
  const std::string& text = wrapLines_[i].text;
  const std::string_view s = StripLineNumber(text);
  const std::string w1 = AsciiLower(NthWord(s, 1)), w2 = NthWord(s, 2), w3 = NthWord(s, 3), w4 = NthWord(s, 4);
  int align = 0;
  if ((w1 == "private" || w1 == "public") && AsciiLower(w2) == "routine" && IsRoutineNameWord(w3) && IsWithOrReturning(w4)) {
    align = 4;
    wrapWasDeclaration_ = 1;
  } else if (w1 == "routine" && IsRoutineNameWord(w2) && IsWithOrReturning(w3)) {
    align = 3;
    wrapWasDeclaration_ = 1;
  } else if (IsRoutineNameWord(NthWord(s, 1)) && IsWithOrReturning(w2)) {
    align = 2;
    wrapWasDeclaration_ = 0;
  } else {
    return false;
  }
  // The column where the alignment word begins.
  int32_t j = 0, word = 0;
  for (size_t c = 0; c < s.size(); ++c) {
    if (!blank(s[c]) && (c == 0 || blank(s[c - 1])) && ++word == align) {
      j = static_cast<int32_t>(c);
      break;
    }
  }
  wrapIndentColumn_ = j;
  wrapPrefix_ += std::string(static_cast<size_t>(j), ' ');
  const size_t comma = s.rfind(',');
  if (comma == std::string_view::npos) return false;
  const int32_t offset = static_cast<int32_t>(s.data() - text.data());
  return split_after_blanks(i, offset + static_cast<int32_t>(comma) + 1, index);
}

void MarginWrap::find_statement_break(std::string_view text, int32_t* b, std::string* w) const {
  const int32_t M = settings_.margin;
  const int32_t P = static_cast<int32_t>(wrapPrefix_.size());
  // The run of one character class that ends at `end`.
  auto word_before = [&](int32_t end, int32_t* start) {
    end = std::clamp(end, 0, static_cast<int32_t>(text.size()));
    int32_t s = end;
    if (end > 0) {
      const int cls = model_->GetCharClass(static_cast<unsigned char>(text[static_cast<size_t>(end) - 1]), true);
      while (s > 0 && model_->GetCharClass(static_cast<unsigned char>(text[static_cast<size_t>(s) - 1]), true) == cls) --s;
    }
    *start = s;
    return std::string(text.substr(static_cast<size_t>(s), static_cast<size_t>(end - s)));
  };
  int32_t s1 = 0;
  const std::string w1 = word_before(M, &s1);
  *w = w1;
  const size_t q = w1.find_first_of("\"'");
  if (q != std::string::npos) {
    *w = w1.substr(q + 1);
    *b = s1 + static_cast<int32_t>(q) + 1;
    return;
  }
  int32_t brk = 0;
  if (static_cast<size_t>(s1) < text.size() && text[static_cast<size_t>(s1)] == '(') {
    int32_t s2 = 0;
    *w = word_before(s1, &s2);
    brk = s2;
  } else if (s1 <= 1) {
    brk = M - 1;
  } else {
    const char x = text[static_cast<size_t>(s1) - 1];
    int32_t s3 = 0;
    const std::string w3 = word_before(s1 - 1, &s3);
    *w = w3 == "\"," ? std::string(",") : w3;
    brk = x == '(' ? s3 : s1;
  }
  if (brk <= P) brk = M - 1;
  *b = brk;
}

bool MarginWrap::wrap_statement(size_t i, int32_t index) {
  int32_t b = 0;
  std::string w;
  find_statement_break(wrapLines_[i].text, &b, &w);
  if (b >= static_cast<int32_t>(wrapLines_[i].text.size())) return false;
  if (!split_after_blanks(i, b, index)) return false;
  if (!IsImplicitContinuationWord(w)) wrapLines_[i].text += " &";
  return true;
}

void MarginWrap::wrap_plain(size_t i, int32_t index) {
  const std::string& text = wrapLines_[i].text;
  if (text.empty() || text[0] == '#' || text[0] == '/' || text[0] == '!') return;
  const int32_t n = static_cast<int32_t>(text.size());
  if (wrapFill_ && n < settings_.margin)
    fill_text(i, index);
  else if (n > settings_.margin)
    wrap_text(i, index);
}

int32_t MarginWrap::find_text_break(std::string_view text) const {
  const int32_t M = settings_.margin;
  const int32_t low = std::max(M - 20, 0);
  auto in_class = [](int pass, unsigned char c) {
    switch (pass) {
      case 1: return c == ' ';
      case 2: return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
      case 3: return c == '&' || c == '+' || c == '-';
      case 4: return c == ')' || c == ']' || c == '}';
      case 5: return c == '\\' || c == '/';
      default: return !std::isalnum(c);
    }
  };
  for (int pass = 1; pass <= 6; ++pass)
    for (int32_t col = M - 1; col >= low; --col)
      if (static_cast<size_t>(col) < text.size() && in_class(pass, static_cast<unsigned char>(text[static_cast<size_t>(col)])))
        return col;
  return M - 1;
}

void MarginWrap::wrap_text(size_t i, int32_t index) {
  std::string& text = wrapLines_[i].text;
  wrapPrefix_ = std::string(leading_white(text));
  const int32_t p = find_text_break(text);
  if (p < 0 || static_cast<size_t>(p) >= text.size()) return;
  int32_t e = p;
  const bool at_blank = text[static_cast<size_t>(p)] == ' ';
  if (at_blank) {
    while (e > 0 && text[static_cast<size_t>(e) - 1] == ' ') --e;
    e = std::max(e, 1);
  }
  if (at_blank && e < static_cast<int32_t>(wrapPrefix_.size())) {
    wrapPrefix_.clear();
    text.erase(0, static_cast<size_t>(p));
    return;
  }
  std::string carried = wrapPrefix_ + text.substr(static_cast<size_t>(p) + 1);
  // A split that does not shorten (an indentation as wide as the margin)
  // ends the wrapping of this entry.
  if (carried.size() >= text.size()) return;
  text.resize(static_cast<size_t>(e) + 1);
  wrapLines_.insert(wrapLines_.begin() + static_cast<std::ptrdiff_t>(i) + 1, WrapLine{1, std::move(carried)});
  if (firstLine_ + index == trackLine_ && trackColumn_ > p) {
    ++trackLine_;
    trackColumn_ = static_cast<int32_t>(wrapPrefix_.size()) + trackColumn_ - p - 1;
  }
}

void MarginWrap::fill_text(size_t i, int32_t index) {
  while (i + 1 < wrapLines_.size()) {
    const std::string& next = wrapLines_[i + 1].text;
    if (next.empty() || next[0] == '!' || next[0] == '#' || next[0] == '/') return;
    if (next[0] == '\t' || (settings_.fillstop && next[0] == ' '))
      if (leading_white(next) != leading_white(wrapLines_[i].text)) return;
    std::string& text = wrapLines_[i].text;
    if (text.empty() || !blank(text.back())) text += ' ';
    text += SkipBlanks(next);
    wrapLines_.erase(wrapLines_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    if (static_cast<int32_t>(wrapLines_[i].text.size()) > settings_.margin) {
      wrap_text(i, index);
      return;
    }
  }
}

bool MarginWrap::apply(SECEdit& model) {
  bool differs = wrapLines_.size() != savedLines_.size();
  for (size_t i = 0; !differs && i < wrapLines_.size(); ++i) differs = wrapLines_[i].text != savedLines_[i].text;
  std::string joined;
  if (differs) {
    const std::string br = model.line_break();
    for (size_t i = 0; i < wrapLines_.size(); ++i) {
      if (i) joined += br;
      joined += wrapLines_[i].text;
    }
  }
  wrapLines_.clear();
  savedLines_.clear();
  if (!differs) return false;
  model.GroupCommands(true);
  (void)model.DeleteText(firstLine_, 0, lastLine_, lastColumn_);
  (void)model.InsertTextAt(firstLine_, 0, joined);
  model.GroupCommands(false);
  if (autoWrapUsed_) lastAutoWrapLine_ = firstLine_ + 1;
  return true;
}

bool MarginWrap::Fixup(SECEdit& model, bool source, SECEditLineCol cursor, const SourceSelection& selection, bool fill,
                       bool paragraph, const WrapSettings& settings) {
  model_ = &model;
  settings_ = settings;
  settings_.margin = std::clamp(settings_.margin, 1, 256);
  wrapFill_ = fill;
  wrapParagraph_ = paragraph;
  wrapLanguage_ = source;
  trackLine_ = trackColumn_ = -1;
  find_range(model, cursor, selection);
  for (int32_t l = firstLine_; l <= lastLine_; ++l) add_line(model, l);
  walk();
  return apply(model);
}

bool MarginWrap::AutoWrapLine(SECEdit& model, bool source, bool html, SECEditLineCol* cursor,
                              const SourceSelection& selection, const WrapSettings& settings) {
  if (!settings.autowrap || html) return false;
  model_ = &model;
  settings_ = settings;
  settings_.margin = std::clamp(settings_.margin, 1, 256);
  const int32_t length = model.GetLineLength(cursor->line);
  autoWrapUsed_ = 1;
  wrapLanguage_ = source;
  const bool at_end = cursor->col >= length;
  if (source && !at_end) return false;
  wrapFill_ = !at_end;
  wrapParagraph_ = 0;
  find_range(model, *cursor, selection);
  trackLine_ = cursor->line;
  trackColumn_ = cursor->col;
  for (int32_t l = firstLine_; l <= lastLine_; ++l) add_line(model, l);
  walk();
  // Typing inside a paragraph of prose pushes the overflow down a line at a
  // time until a line takes it.
  while (wrapLines_.size() > savedLines_.size() && !wrapLines_.back().text.empty() && lastLine_ < model.GetLastLine() &&
         wrapFill_) {
    ++lastLine_;
    lastColumn_ = model.GetLineLength(lastLine_);
    add_line(model, lastLine_);
    walk();
  }
  const bool changed = apply(model);
  // Joined lines do not move the followed position: it is kept inside the
  // text (GoToLineCol's clamping).
  if (changed) {
    const int32_t line = std::clamp(trackLine_, 0, model.GetLastLine());
    *cursor = {line, std::clamp(trackColumn_, 0, model.GetLineLength(line))};
  }
  return changed;
}

}  // namespace tv::ide
