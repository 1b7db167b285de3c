// The report list of the structure editor's "Fields" dialog: a wxListCtrl
// whose rows sort when a heading is clicked (the same column again flips the
// direction), each column compared by its type (ide/structure/sortable_list.h),
// with whole rows highlighted, and whose columns move when a heading is
// dragged onto another place (a marker shows where it drops). The rows'
// texts are kept here, in the columns' first order, so a sort or a move needs
// no item data but each row's index. Window thread only.
#pragma once

#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "ide/structure/sortable_list.h"

namespace tv::ide::shell {

class SortableListCtrl : public wxListCtrl {
 public:
  SortableListCtrl(wxWindow* parent, int id, const wxSize& size);

  // Columns: headings, right-aligned flags, widths in pixels; every column of
  // type `type`. The same headings again keep the order the columns were
  // dragged into.
  void SetColumns(const std::vector<std::string>& headings, const std::vector<bool>& right,
                  const std::vector<int>& widths, uint8_t type);
  // Replaces every row (cells by column, in the columns' first order) and shows them in the current order.
  void SetRows(std::vector<std::vector<std::string>> rows);
  // Sorts by the column shown at `column` as a heading click does.
  void ClickHeading(int column);
  // Moves the column shown at `from` to before the one shown at `target`
  // (the count of columns: to the end), as a drop of its heading does.
  void MoveColumn(int from, int target);
  // The cell of the first column given to SetColumns (the field's name,
  // wherever that column was moved) of each selected row.
  [[nodiscard]] std::vector<std::string> SelectedNames() const;
  [[nodiscard]] const SortableList& sorter() const { return sorter_; }

 private:
  void MakeColumns();
  void Show();
  std::vector<int> ShownWidths() const;
  int HeaderX(int x) const;
  void HeaderDown(wxMouseEvent& e);
  void HeaderMove(wxMouseEvent& e);
  void HeaderUp(wxMouseEvent& e);
  void DragEnded();
  void PlaceMarker(int target);

  SortableList sorter_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> headings_;
  std::vector<bool> right_;
  std::vector<int> widths_;   // pixels, by column in the first order
  std::vector<int> order_;    // the column shown at each place, by its first-order index
  // The heading drag: armed by a press on a heading, running from the first move.
  int pressed_ = -1, target_ = -1;
  bool armed_ = false, dragging_ = false;
  std::vector<int> drag_widths_;
  wxWindow* header_ = nullptr;   // the toolkit's heading bar
  wxWindow* marker_ = nullptr;   // the drop marker, a child of the heading bar
};

}  // namespace tv::ide::shell
