// The report list of the structure editor's "Fields" dialog: a wxListCtrl
// whose rows sort when a heading is clicked (the same column again flips the
// direction), each column compared by its type (ide/structure/sortable_list.h),
// with whole rows highlighted. The rows' texts are kept here so a sort needs
// no item data. Window thread only.
#pragma once

#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "ide/structure/sortable_list.h"

namespace tv::ide::shell {

class SortableListCtrl : public wxListCtrl {
 public:
  SortableListCtrl(wxWindow* parent, int id, const wxSize& size);

  // Columns: headings, right-aligned flags, widths in pixels; every column of type `type`.
  void SetColumns(const std::vector<std::string>& headings, const std::vector<bool>& right,
                  const std::vector<int>& widths, uint8_t type);
  // Replaces every row (cells by column) and shows them in the current order.
  void SetRows(std::vector<std::vector<std::string>> rows);
  // Sorts by a column as a heading click does.
  void ClickHeading(int column);
  // The first cell of each selected row.
  [[nodiscard]] std::vector<std::string> SelectedNames() const;
  [[nodiscard]] const SortableList& sorter() const { return sorter_; }

 private:
  void Show();
  SortableList sorter_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace tv::ide::shell
