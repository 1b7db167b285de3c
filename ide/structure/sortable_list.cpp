// The sortable list's comparisons, sort state and column moves.
#include "ide/structure/sortable_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tv::ide {

namespace {

int compare_text(std::string_view a, std::string_view b, bool nocase) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (nocase) {
      if (ca >= 'A' && ca <= 'Z') ca += 32;
      if (cb >= 'A' && cb <= 'Z') cb += 32;
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool digits(std::string_view s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

bool parse_cell_time(std::string_view text, int64_t* seconds) {
  static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  int y = 0, m = 0, d = 0;
  size_t at = 0;
  if (digits(text, 0, 4, &y) && text.size() >= 10 && text[4] == '-' && digits(text, 5, 2, &m) && text[7] == '-' &&
      digits(text, 8, 2, &d)) {
    at = 10;
  } else {
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 2 || !digits(text, 0, dash, &d)) return false;
    if (text.size() < dash + 9 || text[dash + 4] != '-') return false;
    std::string mon(text.substr(dash + 1, 3));
    for (char& c : mon) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < 12; ++i)
      if (mon == kMonths[i]) m = i + 1;
    if (m == 0 || !digits(text, dash + 5, 4, &y)) return false;
    at = dash + 9;
  }
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  int hh = 0, mm = 0, ss = 0;
  if (at < text.size()) {
    if (text[at] != ' ' || !digits(text, at + 1, 2, &hh) || text.size() < at + 6 || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, &mm))
      return false;
    at += 6;
    if (at < text.size() && (text[at] != ':' || !digits(text, at + 1, 2, &ss) || at + 3 != text.size())) return false;
  }
  *seconds = days_from_civil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
  return true;
}

int compare_cells(uint8_t type, std::string_view a, std::string_view b, int64_t reference) {
  switch (type) {
    case 0: return compare_text(a, b, false);
    case 1: return compare_text(a, b, true);
    case 2: {
      const long long x = std::atoll(std::string(a).c_str()), y = std::atoll(std::string(b).c_str());
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 3: case 6: {
      int64_t x = 0, y = 0;
      if (!parse_cell_time(a, &x) || !parse_cell_time(b, &y)) return 0;
      if (type == 6 && reference >= 0) {
        if (x < reference) x += 86400;
        if (y < reference) y += 86400;
      }
      return x < y ? -1 : 1;
    }
    case 5: {
      const double x = std::atof(std::string(a).c_str()), y = std::atof(std::string(b).c_str());
      return x < y ? -1 : 1;
    }
    default: return 0;
  }
}

bool SortableList::set_column_types(const std::vector<uint8_t>& types) {
  types_.clear();
  for (const uint8_t t : types)
    if (t > kMaxColumnType) return false;
  types_ = types;
  return true;
}

uint8_t SortableList::column_type(int column) const {
  return column >= 0 && static_cast<size_t>(column) < types_.size() ? types_[static_cast<size_t>(column)] : 0;
}

void SortableList::header_click(int column) {
  if (column == sort_column_) {
    ascending_ = !ascending_;
  } else {
    sort_column_ = column;
    ascending_ = true;
  }
}

std::vector<size_t> SortableList::sorted(const std::vector<std::vector<std::string>>& rows) const {
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (sort_column_ < 0) return order;
  const size_t c = static_cast<size_t>(sort_column_);
  const uint8_t type = column_type(sort_column_);
  auto cell = [&](size_t r) -> std::string_view { return c < rows[r].size() ? rows[r][c] : std::string_view(); };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int r = compare_cells(type, cell(a), cell(b));
    return ascending_ ? r < 0 : r > 0;
  });
  return order;
}

int column_under(int x, const std::vector<int>& widths) {
  if (x < 0) return 0;
  int left = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (x < left + widths[i]) return static_cast<int>(i);
    left += widths[i];
  }
  return static_cast<int>(widths.size());
}

bool drop_moves(int pressed, int target) { return target != pressed && target != pressed + 1; }

std::vector<int> moved_order(const std::vector<int>& order, int from, int target) {
  std::vector<int> out = order;
  if (from < 0 || static_cast<size_t>(from) >= out.size() || !drop_moves(from, target)) return out;
  const int moving = out[static_cast<size_t>(from)];
  out.erase(out.begin() + from);
  const int at = target > from ? target - 1 : target;
  out.insert(out.begin() + std::clamp(at, 0, static_cast<int>(out.size())), moving);
  return out;
}

}  // namespace tv::ide
