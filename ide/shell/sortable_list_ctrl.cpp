// The sortable report list.
#include "ide/shell/sortable_list_ctrl.h"

#include <wx/dcclient.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace tv::ide::shell {

namespace {
// A press this near a column's right edge is the heading bar's own resizing.
constexpr int kDividerSlop = 4;

// The drop marker: a filled triangle, its point down.
class DropMarker : public wxWindow {
 public:
  DropMarker(wxWindow* header, int size)
      : wxWindow(header, wxID_ANY, wxDefaultPosition, wxSize(size, size), wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      const wxSize s = GetClientSize();
      dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
      dc.Clear();
      dc.SetBrush(*wxBLACK_BRUSH);
      dc.SetPen(*wxBLACK_PEN);
      const wxPoint points[] = {{0, 0}, {s.x - 1, 0}, {s.x / 2, s.y - 1}};
      dc.DrawPolygon(3, points);
    });
  }
};
}  // namespace

SortableListCtrl::SortableListCtrl(wxWindow* parent, int id, const wxSize& size)
    : wxListCtrl(parent, id, wxDefaultPosition, size, wxLC_REPORT | wxLC_HRULES | wxBORDER_SUNKEN) {
  Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { ClickHeading(e.GetColumn()); });
  // The heading bar of the toolkit's list: its presses on a heading arm a
  // drag here (a click without a move still sorts); the rest is its own.
  for (wxWindow* child : GetChildren()) {
    const void* header = m_headerWin;   // a window class the toolkit keeps private
    if (static_cast<const void*>(child) != header) continue;
    header_ = child;
    child->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { HeaderDown(e); });
    child->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { HeaderMove(e); });
    child->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { HeaderUp(e); });
    child->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { DragEnded(); });
  }
}

void SortableListCtrl::SetColumns(const std::vector<std::string>& headings, const std::vector<bool>& right,
                                  const std::vector<int>& widths, uint8_t type) {
  if (headings != headings_) {
    order_.resize(headings.size());
    std::iota(order_.begin(), order_.end(), 0);
  }
  headings_ = headings;
  right_ = right;
  widths_ = widths;
  MakeColumns();
  (void)sorter_.set_column_types(std::vector<uint8_t>(headings.size(), type));
}

void SortableListCtrl::MakeColumns() {
  ClearAll();
  for (size_t i = 0; i < order_.size(); ++i) {
    const auto c = static_cast<size_t>(order_[i]);
    InsertColumn(static_cast<long>(i), wxString::FromUTF8(headings_[c]),
                 right_[c] ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT, widths_[c]);
  }
}

void SortableListCtrl::SetRows(std::vector<std::vector<std::string>> rows) {
  rows_ = std::move(rows);
  Show();
}

void SortableListCtrl::ClickHeading(int column) {
  if (column < 0 || static_cast<size_t>(column) >= order_.size()) return;
  sorter_.header_click(order_[static_cast<size_t>(column)]);
  Show();
}

void SortableListCtrl::MoveColumn(int from, int target) {
  if (from < 0 || static_cast<size_t>(from) >= order_.size() || !drop_moves(from, target)) return;
  const std::vector<int> shown = ShownWidths();   // widths the user dragged are kept
  for (size_t i = 0; i < order_.size() && i < shown.size(); ++i) widths_[static_cast<size_t>(order_[i])] = shown[i];
  order_ = moved_order(order_, from, target);
  MakeColumns();
  Show();
}

void SortableListCtrl::Show() {
  DeleteAllItems();
  const std::vector<size_t> order = sorter_.sorted(rows_);
  auto cell = [&](const std::vector<std::string>& row, size_t place) {
    const auto c = place < order_.size() ? static_cast<size_t>(order_[place]) : place;
    return c < row.size() ? wxString::FromUTF8(row[c]) : wxString();
  };
  long at = 0;
  for (const size_t r : order) {
    const std::vector<std::string>& row = rows_[r];
    const long item = InsertItem(at++, cell(row, 0));
    SetItemData(item, static_cast<long>(r));
    for (size_t c = 1; c < row.size(); ++c) SetItem(item, static_cast<long>(c), cell(row, c));
  }
}

std::vector<std::string> SortableListCtrl::SelectedNames() const {
  std::vector<std::string> out;
  for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    const auto r = static_cast<size_t>(GetItemData(i));
    out.push_back(r < rows_.size() && !rows_[r].empty() ? rows_[r][0] : std::string());
  }
  return out;
}

std::vector<int> SortableListCtrl::ShownWidths() const {
  std::vector<int> out;
  for (int i = 0; i < GetColumnCount(); ++i) out.push_back(GetColumnWidth(i));
  return out;
}

// A heading bar's x as a place in the columns: the list scrolled sideways
// has its first row's left edge left of 0.
int SortableListCtrl::HeaderX(int x) const {
  wxRect first;
  if (GetItemCount() > 0 && GetSubItemRect(GetTopItem(), 0, first)) return x - first.x;
  return x;
}

void SortableListCtrl::HeaderDown(wxMouseEvent& e) {
  const int x = HeaderX(e.GetX());
  const std::vector<int> widths = ShownWidths();
  int edge = 0;
  for (const int w : widths) {
    edge += w;
    if (std::abs(x - edge) < kDividerSlop) {
      e.Skip();   // the divider: the bar resizes the column
      return;
    }
  }
  const int column = column_under(x, widths);
  if (column >= static_cast<int>(widths.size())) {
    e.Skip();
    return;
  }
  pressed_ = column;
  target_ = -1;
  armed_ = true;
}

void SortableListCtrl::HeaderMove(wxMouseEvent& e) {
  if (!armed_ || !e.LeftIsDown()) {
    e.Skip();
    return;
  }
  if (!dragging_) {
    dragging_ = true;
    drag_widths_ = ShownWidths();
    if (!header_->HasCapture()) header_->CaptureMouse();
  }
  const int target = column_under(HeaderX(e.GetX()), drag_widths_);
  if (target != target_) PlaceMarker(target);
  target_ = target;
}

void SortableListCtrl::HeaderUp(wxMouseEvent& e) {
  if (!armed_) {
    e.Skip();
    return;
  }
  const bool dragged = dragging_;
  const int pressed = pressed_, target = target_;
  DragEnded();
  if (!dragged) ClickHeading(pressed);
  else if (target >= 0) MoveColumn(pressed, target);
}

void SortableListCtrl::DragEnded() {
  armed_ = dragging_ = false;
  drag_widths_.clear();
  if (header_ != nullptr && header_->HasCapture()) header_->ReleaseMouse();
  if (marker_ != nullptr) marker_->Hide();
  if (header_ != nullptr) header_->Refresh();
}

// The marker's point on the target column's left edge at the bar's bottom,
// its base at half the bar's height, a quarter of the height to each side.
void SortableListCtrl::PlaceMarker(int target) {
  const int height = header_->GetClientSize().y;
  const int half = std::max(2, height / 2);
  if (marker_ == nullptr) marker_ = new DropMarker(header_, half);
  int left = 0;
  for (size_t i = 0; static_cast<int>(i) < target && i < drag_widths_.size(); ++i) left += drag_widths_[i];
  const int scrolled = left - HeaderX(0);   // back to the bar's own x
  marker_->SetSize(scrolled - half / 2, height - half, half, half);
  marker_->Show();
  marker_->Raise();
  marker_->Refresh();
}

}  // namespace tv::ide::shell
