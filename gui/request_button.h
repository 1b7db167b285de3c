// RequestButton: the one-button window the interpreter shows over the
// console when a program waits for the user ("Press the ENTER key to
// continue"). Clicking it is pressing Enter: a carriage return goes into the
// type-ahead buffer, the window goes and the interpreter's waited request
// (7027) is released. It sits at the console cell of its column and row
// (within the view), follows moves of the main window (7028) and rescales
// with the console's point size (7070). The frame's requests are
// request_button$... of components.h. Window thread only.
#pragma once

#include <string>

#include <wx/font.h>
#include <wx/popupwin.h>

namespace tv::gui {

class CTRVMainFrame;
class ColorButton;

// The screen point of a request button's window for console cell (col, row)
// (each at least 1): the cell's top left in the view, kept inside the view
// (a point below it moves to its bottom less one line, right of it to its
// right less one cell); centred on the screen when the frame is minimised.
wxPoint request_button_origin(int col, int row, wxSize cell, const wxRect& view_on_screen, bool minimised,
                              wxSize window, wxSize screen);

class RequestButton : public wxPopupWindow {
 public:
  // label: the request text (shown with a blank before and after).
  RequestButton(CTRVMainFrame& frame, const std::string& label, int col, int row);
  ~RequestButton() override;

  // CRequestButton::PlaceButton and the window's placement.
  void place();
  // 7028: follows the main window's move since it was last placed.
  void follow_frame();
  // 7070: the font rescaled to the console's current point size.
  void rescale(int point_size);

  ColorButton* button() const { return button_; }
  int col() const { return col_; }
  int row() const { return row_; }

 private:
  void on_click(wxCommandEvent& event);

  CTRVMainFrame& frame_;
  ColorButton* button_ = nullptr;
  int col_, row_;
  wxRect frame_rect_;  // the main window when last placed
  int base_point_size_;
  int base_font_height_;
  wxFont font_;
};

// 7028 and 7070 for the request button that is up (nothing when none is).
void request_button$follow_frame(CTRVMainFrame& frame);
void request_button$rescale(CTRVMainFrame& frame);
// For tests: the request button that is up, or null.
RequestButton* request_button$current();

}  // namespace tv::gui
