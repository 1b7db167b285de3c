// The line store: one std::string of raw bytes per line, its line end kept.
#include "ide/editor/line_store.h"

#include <algorithm>
#include <cstring>

namespace tv::ide {

namespace {

// Bytes of a line that may hold a position: everything but the primary
// character that ends it (a CR before it and bytes after a lone CR included).
size_t content_length(const std::string& raw, char primary) {
  return !raw.empty() && raw.back() == primary ? raw.size() - 1 : raw.size();
}

}  // namespace

void LineStore::reset() {
  lines_.assign(1, std::string());
  primary_ = '\n';
  leading_ = '\r';
}

size_t LineStore::text_length(const std::string& raw) const {
  const size_t content = content_length(raw, primary_);
  const void* cr = std::memchr(raw.data(), '\r', content);
  return cr ? static_cast<size_t>(static_cast<const char*>(cr) - raw.data()) : content;
}

int32_t LineStore::line_length(int32_t line) const {
  if (line < 0 || line >= line_count()) return -1;
  return static_cast<int32_t>(text_length(lines_[static_cast<size_t>(line)]));
}

int32_t LineStore::raw_line_length(int32_t line) const {
  if (line < 0 || line >= line_count()) return -1;
  return static_cast<int32_t>(lines_[static_cast<size_t>(line)].size());
}

std::string_view LineStore::line_text(int32_t line) const {
  if (line < 0 || line >= line_count()) return {};
  const std::string& raw = lines_[static_cast<size_t>(line)];
  return std::string_view(raw.data(), text_length(raw));
}

std::string_view LineStore::raw_line(int32_t line) const {
  if (line < 0 || line >= line_count()) return {};
  return lines_[static_cast<size_t>(line)];
}

std::string LineStore::line_break() const {
  std::string s;
  if (leading_) s += leading_;
  s += primary_;
  return s;
}

bool LineStore::valid(SECEditLineCol p) const {
  return p.line >= 0 && p.line < line_count() && p.col >= 0 && p.col <= line_length(p.line);
}

bool LineStore::insert(SECEditLineCol p, std::string_view bytes, SECEditLineCol* after) {
  if (p.line < 0 || p.line >= line_count() || p.col < 0) return false;
  std::string& raw = lines_[static_cast<size_t>(p.line)];
  if (static_cast<size_t>(p.col) > content_length(raw, primary_)) return false;
  const void* first_break = std::memchr(bytes.data(), primary_, bytes.size());
  if (!first_break) {
    raw.insert(static_cast<size_t>(p.col), bytes);
    *after = {p.line, p.col + static_cast<int32_t>(bytes.size())};
    return true;
  }
  // Split: head + first piece, the middle pieces, the last piece + tail.
  std::string tail = raw.substr(static_cast<size_t>(p.col));
  raw.resize(static_cast<size_t>(p.col));
  std::vector<std::string> added;
  size_t from = 0;
  bool first = true;
  while (true) {
    const void* hit = std::memchr(bytes.data() + from, primary_, bytes.size() - from);
    if (!hit) break;
    const size_t end = static_cast<size_t>(static_cast<const char*>(hit) - bytes.data()) + 1;
    if (first) {
      raw.append(bytes.data() + from, end - from);
      first = false;
    } else {
      added.emplace_back(bytes.data() + from, end - from);
    }
    from = end;
  }
  std::string last(bytes.substr(from));
  const int32_t last_col = static_cast<int32_t>(last.size());
  last += tail;
  added.push_back(std::move(last));
  lines_.insert(lines_.begin() + p.line + 1, std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
  *after = {p.line + static_cast<int32_t>(added.size()), last_col};
  return true;
}

bool LineStore::resolve(SECEditLineCol a, SECEditLineCol* b) const {
  if (a.line < 0 || a.line >= line_count() || a.col < 0) return false;
  if (static_cast<size_t>(a.col) > content_length(lines_[static_cast<size_t>(a.line)], primary_)) return false;
  if (b->line == -1 || b->col == -1) {
    if (a.line == line_count() - 1)
      *b = {a.line, static_cast<int32_t>(lines_[static_cast<size_t>(a.line)].size())};
    else
      *b = {a.line + 1, 0};
    return true;
  }
  if (b->line < a.line || b->line >= line_count() || b->col < 0) return false;
  if (b->line == a.line && b->col < a.col) return false;
  return static_cast<size_t>(b->col) <= content_length(lines_[static_cast<size_t>(b->line)], primary_);
}

bool LineStore::erase(SECEditLineCol a, SECEditLineCol b) {
  if (!resolve(a, &b)) return false;
  std::string& first = lines_[static_cast<size_t>(a.line)];
  if (a.line == b.line) {
    first.erase(static_cast<size_t>(a.col), static_cast<size_t>(b.col - a.col));
    return true;
  }
  const std::string& last = lines_[static_cast<size_t>(b.line)];
  first.resize(static_cast<size_t>(a.col));
  first.append(last, static_cast<size_t>(b.col));
  lines_.erase(lines_.begin() + a.line + 1, lines_.begin() + b.line + 1);
  return true;
}

bool LineStore::copy(SECEditLineCol a, SECEditLineCol b, std::string* out) const {
  out->clear();
  if (!resolve(a, &b)) return false;
  const std::string& first = lines_[static_cast<size_t>(a.line)];
  if (a.line == b.line) {
    out->assign(first, static_cast<size_t>(a.col), static_cast<size_t>(b.col - a.col));
    return true;
  }
  out->assign(first, static_cast<size_t>(a.col));
  for (int32_t l = a.line + 1; l < b.line; ++l) *out += lines_[static_cast<size_t>(l)];
  out->append(lines_[static_cast<size_t>(b.line)], 0, static_cast<size_t>(b.col));
  return true;
}

int64_t LineStore::offset_of(SECEditLineCol p) const {
  if (p.line < 0) return 0;
  const int32_t line = std::min(p.line, line_count() - 1);
  int64_t offset = 0;
  for (int32_t l = 0; l < line; ++l) offset += static_cast<int64_t>(lines_[static_cast<size_t>(l)].size());
  return offset + std::clamp<int64_t>(p.col, 0, static_cast<int64_t>(lines_[static_cast<size_t>(line)].size()));
}

SECEditLineCol LineStore::position_of(int64_t offset) const {
  if (offset < 0) offset = 0;
  for (int32_t l = 0; l < line_count(); ++l) {
    const int64_t size = static_cast<int64_t>(lines_[static_cast<size_t>(l)].size());
    if (offset < size || l == line_count() - 1) return {l, static_cast<int32_t>(std::min(offset, size))};
    offset -= size;
  }
  return {0, 0};
}

int32_t LineStore::append(std::string_view bytes) {
  const size_t breaks = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), primary_));
  lines_.reserve(lines_.size() + breaks);
  const int32_t before = line_count();
  size_t from = 0;
  while (from < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + from, primary_, bytes.size() - from);
    const size_t end = hit ? static_cast<size_t>(static_cast<const char*>(hit) - bytes.data()) + 1 : bytes.size();
    lines_.back().append(bytes.data() + from, end - from);
    if (hit) lines_.emplace_back();
    from = end;
  }
  return line_count() - before;
}

std::string LineStore::all_bytes() const {
  std::string out;
  out.reserve(byte_size());
  for (const std::string& l : lines_) out += l;
  return out;
}

size_t LineStore::byte_size() const {
  size_t n = 0;
  for (const std::string& l : lines_) n += l.size();
  return n;
}

}  // namespace tv::ide
