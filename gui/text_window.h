// TextWindow: a separate, resizable window whose lines a program writes
// through a "textwindow://" channel. It holds a LineList sized to the
// requested characters and lines in the console font, keeps at most its line
// limit (the oldest lines drop out), continues an open last line, and
// paints in bursts: painting goes off while lines arrive and on again 25 ms
// after the last one, or at once when the user scrolls. The main frame makes
// one per open request (7107), writes into it (7108), closes it (7109) and
// brings it up to date (7110). Window thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/timer.h>

#include "gui/line_list.h"

namespace tv::gui {

class TextWindow : public wxDialog {
 public:
  struct Params {
    wxString title;
    int32_t max_lines = -1;  // -1 no limit
    int32_t width = 80;      // characters
    int32_t height = 10;     // lines
    bool noclose = false;    // no close box; the user cannot close it
    int32_t top = -1;        // screen pixels; -1 (or off the screen) centred
    int32_t left = -1;
  };

  // on_closed: told once, when the window closes (by its user or by close()),
  // before it is destroyed; the frame drops it from its list there.
  TextWindow(wxWindow* owner, const Params& params, const wxFont& console_font,
             std::function<void(TextWindow*)> on_closed);
  ~TextWindow() override;

  // CTextWindow::WriteText: the text as a new line, or appended to the open
  // last line; the last line stays open when line_complete is false.
  void write_text(const wxString& text, bool line_complete);
  // CTextWindow::AddLine: one line at the end, dropping the oldest past the limit.
  void add_line(const wxString& text);
  // 7110: when lines were added since the last time, scroll to the end and repaint.
  void scroll_to_end_if_pending();
  // Closes the window as the program does (7109): no veto.
  void close_by_program();

  LineList* list() const { return list_; }
  bool scroll_pending() const { return scroll_pending_; }
  bool last_line_open() const { return last_line_open_; }
  int widest_line() const { return widest_; }
  const std::deque<int>& line_widths() const { return line_widths_; }
  int32_t line_limit() const { return max_lines_; }

 private:
  void on_close(wxCloseEvent& event);
  void on_size(wxSizeEvent& event);
  void on_paint_timer(wxTimerEvent& event);

  LineList* list_ = nullptr;
  std::function<void(TextWindow*)> on_closed_;
  wxTimer paint_timer_;                // timer 25: painting resumes after a burst
  int32_t max_lines_;
  int32_t line_count_ = 0;
  int widest_ = 0;
  bool last_line_open_ = false;
  bool scroll_pending_ = false;
  bool bottom_scroll_pending_ = false;
  bool noclose_;
  bool closing_by_program_ = false;
  bool closed_ = false;
  std::deque<int> line_widths_;        // pixels, oldest first
};

}  // namespace tv::gui
