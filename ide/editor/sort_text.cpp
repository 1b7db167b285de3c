// Sort Text's line order and range, and the Go down/up target (see
// sort_text.h).
#include "ide/editor/sort_text.h"

#include <algorithm>
#include <string_view>

namespace tv::ide {

namespace {

std::string_view key_of(const std::string& line, int32_t start_column) {
  const size_t from = size_t(std::max<int32_t>(start_column, 1) - 1);
  if (from >= line.size()) return {};
  return std::string_view(line).substr(from, size_t(kSortKeyLength));
}

int compare_keys(std::string_view a, std::string_view b, bool insensitive) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (insensitive) {
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::vector<std::string> sort_text_lines(std::vector<std::string> lines, const SortTextChoice& choice) {
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
    const int c = compare_keys(key_of(a, choice.start_column), key_of(b, choice.start_column), choice.insensitive);
    return choice.descending ? c > 0 : c < 0;
  });
  return lines;
}

SortLineRange sort_line_range(bool has_selection, int32_t start_line, int32_t end_line, int32_t end_col,
                              int32_t line_count) {
  SortLineRange r;
  if (!has_selection) {
    r.first = 0;
    r.last = line_count - 1;
    return r;
  }
  r.first = start_line;
  if (end_col == 0 && end_line > start_line) {
    r.last = end_line - 1;
    r.ends_with_break = true;
  } else {
    r.last = end_line;
  }
  return r;
}

int32_t go_lines_target(int32_t line, int32_t n, bool down, int32_t line_count) {
  if (n == 0) return -1;
  const int64_t target = int64_t(line) + (down ? int64_t(n) : -int64_t(n));
  if (target < 0 || target > line_count) return -1;
  return int32_t(std::min<int64_t>(target, line_count - 1));
}

}  // namespace tv::ide
