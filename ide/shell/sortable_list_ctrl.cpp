// The sortable report list.
#include "ide/shell/sortable_list_ctrl.h"

namespace tv::ide::shell {

SortableListCtrl::SortableListCtrl(wxWindow* parent, int id, const wxSize& size)
    : wxListCtrl(parent, id, wxDefaultPosition, size, wxLC_REPORT | wxLC_HRULES | wxBORDER_SUNKEN) {
  Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { ClickHeading(e.GetColumn()); });
}

void SortableListCtrl::SetColumns(const std::vector<std::string>& headings, const std::vector<bool>& right,
                                  const std::vector<int>& widths, uint8_t type) {
  ClearAll();
  for (size_t i = 0; i < headings.size(); ++i)
    InsertColumn(static_cast<long>(i), wxString::FromUTF8(headings[i]), right[i] ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                 widths[i]);
  (void)sorter_.set_column_types(std::vector<uint8_t>(headings.size(), type));
}

void SortableListCtrl::SetRows(std::vector<std::vector<std::string>> rows) {
  rows_ = std::move(rows);
  Show();
}

void SortableListCtrl::ClickHeading(int column) {
  sorter_.header_click(column);
  Show();
}

void SortableListCtrl::Show() {
  DeleteAllItems();
  const std::vector<size_t> order = sorter_.sorted(rows_);
  long at = 0;
  for (const size_t r : order) {
    const std::vector<std::string>& row = rows_[r];
    const long item = InsertItem(at++, row.empty() ? wxString() : wxString::FromUTF8(row[0]));
    for (size_t c = 1; c < row.size(); ++c) SetItem(item, static_cast<long>(c), wxString::FromUTF8(row[c]));
  }
}

std::vector<std::string> SortableListCtrl::SelectedNames() const {
  std::vector<std::string> out;
  for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    out.push_back(GetItemText(i, 0).utf8_string());
  return out;
}

}  // namespace tv::ide::shell
