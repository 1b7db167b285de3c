// The sortable list's rules without its window: how two cells compare by
// column type, the heading click's sort state, sorting rows, where a dragged
// heading drops and how the column order changes. The window (ide/shell)
// keeps the rows and draws them. Pure functions and a small state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

// Column types: 0 text, 1 text ignoring case, 2 whole numbers, 3 date and
// time, 4 no order, 5 floating-point, 6 date and time against a reference.
inline constexpr uint8_t kMaxColumnType = 6;

// A date and time parsed from a cell ("YYYY-MM-DD[ HH:MM[:SS]]" or
// "DD-MMM-YYYY[ HH:MM[:SS]]"), as seconds from an epoch; false when it does not parse.
[[nodiscard]] bool parse_cell_time(std::string_view text, int64_t* seconds);

// Compares two cells of a column of `type` (ascending; the caller flips it).
// `reference` (-1 none) is the reference time of type 6.
[[nodiscard]] int compare_cells(uint8_t type, std::string_view a, std::string_view b, int64_t reference = -1);

class SortableList {
 public:
  // One type per column; false (and no types kept) when one is above 6.
  bool set_column_types(const std::vector<uint8_t>& types);
  [[nodiscard]] uint8_t column_type(int column) const;
  // A heading click: the sort column again flips the direction, another sorts ascending.
  void header_click(int column);
  [[nodiscard]] int sort_column() const { return sort_column_; }
  [[nodiscard]] bool ascending() const { return ascending_; }
  // The row order of `rows` (cells by column) sorted by the current state; stable.
  [[nodiscard]] std::vector<size_t> sorted(const std::vector<std::vector<std::string>>& rows) const;

 private:
  std::vector<uint8_t> types_;
  int sort_column_ = -1;
  bool ascending_ = true;
};

// The column under x given the widths from the left: before the first
// counts as 0, after the last as widths.size().
[[nodiscard]] int column_under(int x, const std::vector<int>& widths);
// A drop moves the column unless the target is the pressed column or the one after it.
[[nodiscard]] bool drop_moves(int pressed, int target);
// The column order after moving the column at `from` to before `target`.
[[nodiscard]] std::vector<int> moved_order(const std::vector<int>& order, int from, int target);

}  // namespace tv::ide
