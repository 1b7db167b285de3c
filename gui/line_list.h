// LineList: the owner-drawn list of text lines inside the text windows and
// the message history. It keeps the lines (each with a kind: nonzero lines,
// errors, are drawn in red when the list colours kinds), an extended
// selection (click, Shift+click, Ctrl+click, drag), the keys Ctrl+A (select
// all), Ctrl+C (copy the selected lines joined by "\r\n"), Up, Down, Left,
// Right, Page Up, Page Down, Ctrl+Home and Ctrl+End (scrolling), a context
// menu ("Select &All", "&Copy", "Deselect All"), a horizontal extent in
// pixels, and a painting switch: while painting is off, added lines do not
// invalidate the window, so a burst of lines costs one repaint when it is
// turned on again. Window thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include <wx/font.h>
#include <wx/scrolwin.h>
#include <wx/string.h>

namespace tv::gui {

class LineList : public wxScrolled<wxWindow> {
 public:
  // The scroll requests of the keys and of the dialogs that own a list.
  enum class Scroll { kLineUp, kLineDown, kLeft, kRight, kPageUp, kPageDown, kTop, kBottom };

  // kinds_coloured: lines of a nonzero kind are drawn in red.
  LineList(wxWindow* parent, wxWindowID id, const wxFont& font, bool kinds_coloured);

  // ---- Lines ----
  void add_line(const wxString& text, int32_t kind = 0);  // at the end
  void remove_first();
  void remove_last();
  size_t count() const { return lines_.size(); }
  const wxString& text(size_t i) const { return lines_[i].text; }
  int32_t kind(size_t i) const { return lines_[i].kind; }

  // ---- Geometry ----
  // The width the lines are scrolled over (the horizontal scroll extent).
  void set_horizontal_extent(int pixels);
  int horizontal_extent() const { return extent_; }
  // The line height and the horizontal scroll step (the font's character cell).
  int line_height() const { return line_height_; }
  int char_width() const { return char_width_; }
  // The font's average character width (what fit_list_extent adds).
  int average_char_width() const { return average_width_; }
  // The first line in view and the pixels scrolled sideways.
  size_t first_visible_line() const;
  int horizontal_position() const;
  // Lines that fit in the client area (at least 1).
  int lines_per_page() const;

  // ---- Painting ----
  void set_painting(bool on);
  bool painting() const { return painting_; }

  // ---- Selection and copy ----
  void select_all();
  void deselect_all();
  void select_only(size_t line);
  bool is_selected(size_t line) const { return lines_[line].selected; }
  size_t selected_count() const { return selected_; }
  wxString selected_text() const;  // the selected lines in order, "\r\n" between
  void copy_selection();           // selected_text() to the clipboard sink

  // ---- Scrolling ----
  void scroll(Scroll request);

  // Where copied text goes: the system clipboard unless set (tests, the
  // console's own clipboard routine).
  std::function<void(const wxString&)> clipboard_sink;
  // Called before a scroll the user asked for (keys, wheel, scroll bars).
  std::function<void()> on_user_scroll;

 private:
  struct Line {
    wxString text;
    int32_t kind;
    bool selected;
  };
  void update_virtual_size();
  void refresh_line(size_t line);
  long line_at(int client_y) const;  // -1 below the last line
  void select_range(size_t from, size_t to, bool add);
  void on_paint(wxPaintEvent& event);
  void on_key(wxKeyEvent& event);
  void on_left_down(wxMouseEvent& event);
  void on_motion(wxMouseEvent& event);
  void on_context_menu(wxContextMenuEvent& event);
  void on_scrollwin(wxScrollWinEvent& event);
  void on_wheel(wxMouseEvent& event);

  std::deque<Line> lines_;
  bool kinds_coloured_;
  bool painting_ = true;
  int extent_ = 0;
  int line_height_ = 1;
  int char_width_ = 1;
  int average_width_ = 1;
  long drag_line_ = -1;  // the line a drag reached last
  size_t selected_ = 0;
  size_t anchor_ = 0;  // the line a Shift+click or a drag extends from
};

}  // namespace tv::gui
