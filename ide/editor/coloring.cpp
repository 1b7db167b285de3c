// Syntax colouring of the edit model: the runs of a line computed on demand
// and cached per line, tagged regions (strings, comments), and the record of
// multi-line regions so that lines inside one are coloured without scanning
// from the top. Lines strictly inside a recorded region are never cached:
// their colour is the region's, found by a binary search of the records, so
// dropping a record can never leave them with stale runs (invariant (5)).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "ide/editor/sec_edit.h"

namespace tv::ide {

namespace {

// The first occurrence of `needle` in `hay` from `from`, or npos.
size_t find_in(std::string_view hay, std::string_view needle, size_t from, bool match_case) {
  if (needle.empty() || from > hay.size()) return std::string_view::npos;
  if (match_case) return hay.find(needle, from);
  const auto eq = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  const auto it = std::search(hay.begin() + static_cast<ptrdiff_t>(from), hay.end(), needle.begin(), needle.end(), eq);
  return it == hay.end() ? std::string_view::npos : static_cast<size_t>(it - hay.begin());
}

}  // namespace

// ---- the cache ---------------------------------------------------------------

void SECEdit::empty_color_cache() {
  for (auto& slot : lineColors_) slot.reset();
  mlComments_.clear();
  firstStaleColorLine_ = 0;
  endScanTag_ = nullptr;
  endScanFrom_ = INT32_MAX;
}

void SECEdit::discard_line_color(int32_t line) {
  if (line >= 0 && static_cast<size_t>(line) < lineColors_.size()) lineColors_[static_cast<size_t>(line)].reset();
}

SECEditLineColor* SECEdit::color_slot(int32_t line) {
  auto& slot = lineColors_[static_cast<size_t>(line)];
  if (!slot) slot = std::make_unique<SECEditLineColor>();
  return slot.get();
}

void SECEdit::store_line_color(int32_t line, std::vector<SECEditTextColor> runs) {
  if (line < 0 || static_cast<size_t>(line) >= lineColors_.size()) return;
  color_slot(line)->runs = std::move(runs);
}

const SECEditMLComment* SECEdit::comment_inside(int32_t line) const {
  // The last record that starts above the line.
  auto it = std::lower_bound(mlComments_.begin(), mlComments_.end(), line,
                             [](const SECEditMLComment& c, int32_t l) { return c.start.line < l; });
  if (it == mlComments_.begin()) return nullptr;
  --it;
  return it->end.line > line ? &*it : nullptr;
}

void SECEdit::drop_ml_comments_from(SECEditLineCol p) {
  auto it = std::find_if(mlComments_.begin(), mlComments_.end(), [&](const SECEditMLComment& c) { return c.end >= p; });
  if (it == mlComments_.end()) return;
  for (auto j = it; j != mlComments_.end(); ++j) {
    const SECEditPaintMsg msg(j->start.line, j->end.line);
    NotifyObservers(&msg);
    discard_line_color(j->start.line);
    discard_line_color(j->end.line);
    firstStaleColorLine_ = std::min(firstStaleColorLine_, j->start.line);
  }
  mlComments_.erase(it, mlComments_.end());
}

void SECEdit::update_ml_comments(int32_t e) {
  const int32_t s = firstStaleColorLine_;
  auto it = std::find_if(mlComments_.begin(), mlComments_.end(),
                         [&](const SECEditMLComment& c) { return c.end.line >= s; });
  if (it != mlComments_.end()) {
    // Recolouring restarts at the earlier of the stale line and the region:
    // a region that lies after the stale line may be swallowed by one that
    // begins between them, so those lines must not be skipped.
    const int32_t start = it->start.line;
    for (auto j = it; j != mlComments_.end(); ++j) {
      const SECEditPaintMsg msg(j->start.line, j->end.line);
      NotifyObservers(&msg);
      discard_line_color(j->start.line);
      discard_line_color(j->end.line);
    }
    mlComments_.erase(it, mlComments_.end());
    firstStaleColorLine_ = std::min(s, start);
    if (start < s) ComputeLineColor(start, 0);
  }
  if (s == e) return;
  const auto& tags = langConfig_ ? langConfig_->multi_line_tags() : std::vector<const TagRecord*>{};
  while (firstStaleColorLine_ < e) {
    if (tags.empty()) {
      firstStaleColorLine_ = e + 1;
      break;
    }
    int32_t hit = -1;
    for (int32_t l = firstStaleColorLine_; l <= e && hit < 0; ++l) {
      const std::string_view text = store_.line_text(l);
      for (const TagRecord* t : tags)
        if (text.find(t->begin) != std::string_view::npos) {
          hit = l;
          break;
        }
    }
    if (hit < 0) {
      firstStaleColorLine_ = e + 1;
      break;
    }
    // Colouring the line records the region (when the hit is not inside a
    // string or comment of its line) and moves the stale line past it.
    ComputeLineColor(hit, 0);
  }
}

// ---- lines -----------------------------------------------------------------

const SECEditLineColor* SECEdit::GetLineColor(int32_t line) {
  if (!coloringEnabled_ || line < 0 || static_cast<size_t>(line) >= lineColors_.size()) return nullptr;
  if (line >= firstStaleColorLine_) update_ml_comments(line);
  if (const SECEditMLComment* c = comment_inside(line)) {
    // A line inside a multi-line region: one run of its group to the end.
    static thread_local SECEditLineColor inner;
    const TagRecord* tag = FindTagAt(store_.line_text(c->start.line).substr(static_cast<size_t>(c->start.col)), 2);
    inner.runs.assign(1, make_run(tag ? tag->group : 0, 0));
    return &inner;
  }
  if (SECEditLineColor* cached = lineColors_[static_cast<size_t>(line)].get()) return cached;
  ComputeLineColor(line, 0);
  return lineColors_[static_cast<size_t>(line)].get();
}

void SECEdit::ComputeLineColor(int32_t line, int32_t startColumn) {
  if (line < 0 || line >= GetLineCount() || static_cast<size_t>(line) >= lineColors_.size()) return;
  firstStaleColorLine_ = line + 1;
  const std::string_view text = store_.line_text(line);
  const int text_group = langConfig_ ? langConfig_->BuiltinGroup(0) : 0;
  SECEditLineColor* out = color_slot(line);
  if (text.empty()) {
    out->runs.assign(1, make_run(text_group, 0));
    return;
  }
  if (startColumn <= 0) {
    out->runs.clear();
    startColumn = 0;
    // The last line of a recorded region begins inside it.
    auto it = std::lower_bound(mlComments_.begin(), mlComments_.end(), line,
                               [](const SECEditMLComment& c, int32_t l) { return c.start.line < l; });
    if (it != mlComments_.begin() && std::prev(it)->end.line == line) {
      const SECEditMLComment& c = *std::prev(it);
      const TagRecord* tag =
          FindTagAt(store_.line_text(c.start.line).substr(static_cast<size_t>(c.start.col)), 2);
      out->runs.push_back(make_run(tag ? tag->group : text_group, static_cast<uint32_t>(c.end.col)));
      startColumn = c.end.col;
    }
  }
  if (static_cast<size_t>(startColumn) >= text.size()) return;
  ColorState s;
  s.line = line;
  s.text = text;
  s.pos = static_cast<size_t>(startColumn);
  s.out = out;
  while (s.pos < text.size()) {
    const size_t token = FindTokenEnd(text.substr(s.pos));
    const size_t used = ColorToken(s, token);
    s.pos += used ? used : 1;
  }
  FlushTextRun(s);
}

size_t SECEdit::ColorToken(ColorState& s, size_t token_length) {
  size_t consumed = 0;
  if (ColorKeyword(s, token_length, &consumed)) return consumed;
  if (ColorTag(s, &consumed)) return consumed;
  if (ColorOperator(s, &consumed)) return consumed;
  const size_t n = token_length ? token_length : 1;
  s.pending += static_cast<uint32_t>(n);
  return n;
}

bool SECEdit::ColorKeyword(ColorState& s, size_t token_length, size_t* consumed) {
  if (token_length == 0) return false;
  int group = 0;
  const std::string_view rest = s.text.substr(s.pos);
  const int len = LookupKeyword(rest.substr(0, token_length), rest, &group);
  if (len <= 0) return false;
  FlushTextRun(s);
  s.out->runs.push_back(make_run(group, static_cast<uint32_t>(len)));
  *consumed = static_cast<size_t>(len);
  return true;
}

bool SECEdit::ColorTag(ColorState& s, size_t* consumed) {
  const TagRecord* tag = FindTagAt(s.text.substr(s.pos), 0);
  if (!tag) return false;
  FlushTextRun(s);
  *consumed = tag->multi_line ? ColorMultiLineTag(s, *tag) : ColorSingleLineTag(s, *tag);
  return true;
}

bool SECEdit::ColorOperator(ColorState& s, size_t* consumed) {
  if (!langConfig_ || !langConfig_->IsCharInClass(static_cast<unsigned char>(s.text[s.pos]), kOperators)) return false;
  FlushTextRun(s);
  s.out->runs.push_back(make_run(langConfig_->BuiltinGroup(3), 1));
  *consumed = 1;
  return true;
}

const TagRecord* SECEdit::FindTagAt(std::string_view text, int which) const {
  return langConfig_ ? langConfig_->FindTagAt(text, which) : nullptr;
}

void SECEdit::FlushTextRun(ColorState& s) {
  const int group = langConfig_ ? langConfig_->BuiltinGroup(0) : 0;
  while (s.pending) {
    const uint32_t n = std::min<uint32_t>(s.pending, 0xFFFF);
    s.out->runs.push_back(make_run(group, n));
    s.pending -= n;
  }
}

SECEditLineCol SECEdit::FindTagEnd(const TagRecord& tag, SECEditLineCol from) const {
  const std::string_view line = store_.line_text(from.line);
  if (tag.end.empty()) return {from.line, static_cast<int32_t>(line.size())};
  const bool match_case = !langConfig_ || langConfig_->GetMatchCase();
  if (!tag.multi_line) {
    size_t at = static_cast<size_t>(from.col);
    while (at < line.size()) {
      const size_t hit = find_in(line, tag.end, at, match_case);
      if (hit == std::string_view::npos) break;
      if (!tag.escape.empty()) {
        // An odd number of escape strings right before the end tag escapes it.
        size_t count = 0;
        size_t back = hit;
        while (back >= static_cast<size_t>(from.col) + tag.escape.size() &&
               line.substr(back - tag.escape.size(), tag.escape.size()) == tag.escape) {
          ++count;
          back -= tag.escape.size();
        }
        if (count % 2 == 1) {
          at = hit + tag.end.size();
          continue;
        }
      }
      return {from.line, static_cast<int32_t>(hit + tag.end.size())};
    }
    return {from.line, static_cast<int32_t>(line.size())};
  }
  // A multi-line region ends at its end tag on a later line, or at the end of
  // the text.
  const int32_t clear_from = endScanTag_ == &tag ? endScanFrom_ : INT32_MAX;
  for (int32_t l = from.line; l < GetLineCount() && l < clear_from; ++l) {
    const std::string_view text = store_.line_text(l);
    const size_t start = l == from.line ? static_cast<size_t>(from.col) : 0;
    const size_t hit = find_in(text, tag.end, start, match_case);
    if (hit != std::string_view::npos) return {l, static_cast<int32_t>(hit + tag.end.size())};
  }
  // Unclosed: remember that nothing after the region's first line closes it.
  endScanTag_ = &tag;
  endScanFrom_ = std::min(clear_from, from.line + 1);
  return {GetLastLine(), GetLineLength(GetLastLine())};
}

size_t SECEdit::ColorSingleLineTag(ColorState& s, const TagRecord& tag) {
  const SECEditLineCol end = FindTagEnd(tag, {s.line, static_cast<int32_t>(s.pos + tag.begin.size())});
  const size_t len = std::max<size_t>(static_cast<size_t>(end.col) - s.pos, 1);
  s.out->runs.push_back(make_run(tag.group, static_cast<uint32_t>(len)));
  return len;
}

size_t SECEdit::ColorMultiLineTag(ColorState& s, const TagRecord& tag) {
  const SECEditLineCol begin{s.line, static_cast<int32_t>(s.pos)};
  const SECEditLineCol end = FindTagEnd(tag, {s.line, static_cast<int32_t>(s.pos + tag.begin.size())});
  if (end.line == s.line) {
    const size_t len = std::max<size_t>(static_cast<size_t>(end.col) - s.pos, 1);
    s.out->runs.push_back(make_run(tag.group, static_cast<uint32_t>(len)));
    return len;
  }
  const size_t rest = s.text.size() - s.pos;
  s.out->runs.push_back(make_run(tag.group, static_cast<uint32_t>(std::min<size_t>(rest, 0xFFFF))));
  const SECEditMLComment record{begin, end, 0};
  mlComments_.insert(std::upper_bound(mlComments_.begin(), mlComments_.end(), record,
                                      [](const SECEditMLComment& a, const SECEditMLComment& b) { return a.start < b.start; }),
                     record);
  const SECEditPaintMsg msg(begin.line, end.line);
  NotifyObservers(&msg);
  // The last line: the region's part, then its own colours from there on.
  store_line_color(end.line, {make_run(tag.group, static_cast<uint32_t>(end.col))});
  if (end.col < GetLineLength(end.line)) ComputeLineColor(end.line, end.col);
  firstStaleColorLine_ = std::max(firstStaleColorLine_, end.line + 1);
  return rest;
}

// ---- tagged regions for the controllers ---------------------------------------

bool SECEdit::FindNextTag(int32_t line, int32_t* col, int32_t* end) {
  const std::string_view text = store_.line_text(line);
  size_t pos = *col < 0 ? 0 : static_cast<size_t>(*col);
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    if (const TagRecord* tag = FindTagAt(rest, 1)) {
      *col = static_cast<int32_t>(pos);
      *end = FindTagEnd(*tag, {line, static_cast<int32_t>(pos + tag->begin.size())}).col;
      return true;
    }
    const size_t token = FindTokenEnd(rest);
    pos += token ? token : 1;
  }
  return false;
}

bool SECEdit::IsInTag(SECEditLineCol position, int32_t* start, int32_t* end) {
  if (position.col <= 0 || position.line < 0 || position.line >= GetLineCount()) return false;
  int32_t col = 0, stop = 0;
  while (FindNextTag(position.line, &col, &stop)) {
    if (col > position.col) return false;
    if (position.col <= stop) {
      if (start) *start = col;
      if (end) *end = stop;
      return true;
    }
    col = stop > col ? stop : col + 1;
  }
  return false;
}

int SECEdit::LookupKeyword(std::string_view token, std::string_view, int* group) const {
  return langConfig_ ? langConfig_->LookupKeyword(token, group) : 0;
}

}  // namespace tv::ide
