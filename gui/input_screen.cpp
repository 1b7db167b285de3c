// The input screen and the input area over the console view.
//
// Each is one child window of the view that draws its model itself: the
// input screen's literal pieces and stubs at their console cells, the input
// area's lines in its rectangle with the buttons "Done", "Back", "Exit" and
// "Help" below it. Every key goes to the model; after each key the window
// shows the model's message (on the message line, as an error), beeps and
// repaints, and when the model has ended it writes the answers into the
// request, goes away and releases the interpreter.
#include "gui/input_screen.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "channels/console_channel.h"
#include "channels/sarray.h"
#include "console/screen_editing.h"
#include "gui/console_view.h"
#include "gui/fonts.h"
#include "gui/frame_requests.h"
#include "gui/main_frame.h"
#include "gui/shell_requests.h"
#include "interp/startup_steps.h"

namespace tv::gui {

namespace {

constexpr int kViewMargin = 3;  // the view's pixels left of column 1
constexpr int kPad = 4;         // the screen's border around its pieces

wxColour colour_of(uint32_t bgr) { return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
// A colour of the "colors" section by its key's index.
wxColour window_colour(int key) { return colour_of(channels::color_table()[key + 4]); }
enum : int {
  kInputDialogBackground = 4, kInputPrompt = 5, kInputBlinkText = 7, kPromptBackground = 10,
  kScreenText = 23, kScreenTextBackground = 24, kAreaText = 25, kAreaBackground = 26, kAreaBlink = 27,
};

void show_error(CTRVMainFrame& frame, const std::string& text) {
  if (text.empty()) return;
  auto* r = new MessageLineRequest;
  r->kind = 1;
  r->text = text;
  (void)frame$message_line(frame, 0, reinterpret_cast<uint64_t>(r));
}

// The keys already typed: replayed into a new window.
std::string pending_typeahead() {
  std::string keys;
  while (channels::typeahead$pending() > 0) {
    const int c = channels::console$next_char();
    if (c < 0) break;
    keys += static_cast<char>(c);
  }
  return keys;
}

bool is_paste_key(const wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  return (event.ControlDown() && !event.AltDown() && (key == 'V' || key == 'v')) ||
         (event.ShiftDown() && !event.ControlDown() && (key == WXK_INSERT || key == WXK_NUMPAD_INSERT));
}

// The console code of a function key F1..F12 (172..183), else -1.
int function_key(int key) { return key >= WXK_F1 && key <= WXK_F12 ? 172 + (key - WXK_F1) : -1; }

// The character code (1..255) a typed key gives, Ctrl+letter as its control
// code; 0 for a key that gives none in that range.
int char_code(const wxKeyEvent& event) {
  int c = event.GetUnicodeKey();
  if (c == WXK_NONE) c = event.GetKeyCode();
  if (event.ControlDown() && c >= 'A' && c <= 'Z') c -= 64;
  else if (event.ControlDown() && c >= 'a' && c <= 'z') c -= 96;
  return c > 0 && c <= 255 ? c : 0;
}

// ---- The input screen ------------------------------------------------------------------

class CInputScreen;
CInputScreen* g_screen = nullptr;

class CInputScreen : public wxWindow {
 public:
  CInputScreen(CTRVMainFrame& frame, console::ScreenRequest* request)
      : frame_(frame), request_(request) {
    CTRVView* view = frame.view();
    model_ = std::make_unique<console::ScreenEditor>(*request->chain, request->cursor_row, request->cursor_col,
                                                     request->words);
    // Its own font: the "input font" at the console's size, one point
    // smaller when two fields sit on consecutive rows.
    const FontState& fs = font_state();
    consolePoints_ = fs.pointSize;
    screenPoints_ = fs.pointSize - (ConsecutiveRows() ? 1 : 0);
    MakeFonts(screenPoints_);
    for (const auto& f : model_->fields())
      if (f.record != nullptr && (f.record->display_attributes & 4) != 0) hasBlink_ = true;
    const wxRect place = Placement();
    Create(view, wxID_ANY, place.GetPosition(), place.GetSize(), wxWANTS_CHARS | wxBORDER_NONE, "input screen");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CInputScreen::OnPaint, this);
    Bind(wxEVT_KEY_DOWN, &CInputScreen::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CInputScreen::OnChar, this);
    Bind(wxEVT_LEFT_DOWN, &CInputScreen::OnLeftDown, this);
    view->Bind(wxEVT_SIZE, &CInputScreen::OnViewSize, this);
    Show();
    SetFocus();
  }

  // 7086: the keys typed before the screen appeared.
  void ReplayTypeAhead() {
    const std::string keys = pending_typeahead();
    if (!keys.empty()) model_->replay(keys);
    AfterKey();
  }

  // The screen ends without answers (the frame closes, 7033).
  void Abandon() {
    if (request_ == nullptr) return;
    model_->cancel();
    AfterKey();
  }

  // Ctrl+V and the Paste command: the clipboard into the focused stub.
  void Paste() {
    if (request_ == nullptr) return;
    model_->paste(clipboard$console_text());
    AfterKey();
  }

 private:
  // Whether two fields' rows (0 for a field without a position) are
  // consecutive console rows among rows 0 to 99.
  bool ConsecutiveRows() const {
    bool marked[400] = {};
    for (const auto& f : model_->fields())
      if (f.record != nullptr && !f.stubs.empty() && f.record->row >= 0 && f.record->row < 400)
        marked[f.record->row] = true;
    for (int r = 0; r + 1 < 100; ++r)
      if (marked[r] && marked[r + 1]) return true;
    return false;
  }

  // The screen's normal and bold fonts at `points` and their cell: the mean
  // of the widths of "M" and "N" by the text height.
  void MakeFonts(int points) {
    const wxString face = font_state().inputFace.empty() ? frame_.view()->ConsoleFont().GetFaceName()
                                                         : font_state().inputFace;
    font_ = wxFont(wxFontInfo(std::max(points, 1)).FaceName(face));
    if (!font_.IsOk()) font_ = frame_.view()->ConsoleFont();
    bold_ = font_.Bold();
    wxClientDC dc(frame_.view());
    dc.SetFont(font_);
    const wxSize m = dc.GetTextExtent("M"), n = dc.GetTextExtent("N");
    cw_ = std::max((m.GetWidth() + n.GetWidth()) / 2, 1);
    rh_ = std::max(dc.GetCharHeight(), 1);
    fontPoints_ = points;
  }

  // The pieces' rectangles (view pixels): a field with a position starts at
  // its console cell, one without goes on where the last one ended (the
  // first at the console's cursor, or at the top left after a rescale); a
  // literal is as wide as its text, a stub as its cells in the screen's font.
  void LayOut() {
    CTRVView* view = frame_.view();
    const int ccw = view->CellWidth(), crh = view->RowHeight();
    wxClientDC dc(view);
    rects_.assign(model_->fields().size(), {});
    int x = 0, y = 0;
    bool started = rescaled_;
    for (size_t k = 0; k < model_->fields().size(); ++k) {
      const auto& f = model_->fields()[k];
      const int row = f.record != nullptr ? f.record->row : 0, column = f.record != nullptr ? f.record->column : 0;
      if (row != 0 || column != 0) {
        x = kViewMargin + (std::max(column, 1) - 1) * ccw;
        y = (std::max(row, 1) - 1) * crh;
        started = true;
      } else if (!started && !f.pieces.empty()) {
        x = kViewMargin + (f.pieces.front().col - 1) * ccw;
        y = (f.pieces.front().row - 1) * crh;
        started = true;
      }
      for (const auto& p : f.pieces) {
        int w = p.cells * cw_;
        if (p.stub < 0) {
          dc.SetFont(font_);
          w = dc.GetTextExtent(wxString::From8BitData(p.literal.data(), p.literal.size())).GetWidth();
        }
        rects_[k].push_back(wxRect(x, y, w, rh_));
        x += w;
      }
    }
  }

  // The window's place over the view (the union of the pieces' rectangles
  // and a border); a screen that would start below or right of the view is
  // moved up or left into it.
  wxRect Placement() {
    CTRVView* view = frame_.view();
    consoleCw_ = view->CellWidth();
    consoleRh_ = view->RowHeight();
    LayOut();
    int left = 1 << 30, top = 1 << 30, right = 0, bottom = 0;
    for (const auto& field : rects_)
      for (const wxRect& r : field) {
        left = std::min(left, r.GetLeft());
        top = std::min(top, r.GetTop());
        right = std::max(right, r.GetRight() + 1);
        bottom = std::max(bottom, r.GetBottom() + 1);
      }
    if (right == 0) left = top = 0;
    origin_ = wxPoint(left - kPad, top - kPad);
    const wxSize size(right - left + 2 * kPad, bottom - top + 2 * kPad);
    wxPoint at = origin_;
    const wxSize client = view->GetClientSize();
    if (at.y >= client.y) at.y = std::max(0, client.y - consoleRh_);
    if (at.x >= client.x) at.x = std::max(0, client.x - consoleCw_);
    return wxRect(at, size);
  }

  // 7070, after the window's size or the console font changed: the screen's
  // font follows the console's size in proportion (halves down); a new size
  // lays the screen out again from the top left, and the window is placed
  // again over the console's cells.
  void Rescale() {
    CTRVView* view = frame_.view();
    if (view == nullptr || request_ == nullptr) return;
    const double exact = double(screenPoints_) * font_state().pointSize / std::max(consolePoints_, 1);
    const double whole = std::floor(exact);
    const int size = static_cast<int>(whole) + (exact - whole > 0.5 ? 1 : 0);
    if (size != fontPoints_) {
      MakeFonts(size);
      rescaled_ = true;
    } else if (view->CellWidth() == consoleCw_ && view->RowHeight() == consoleRh_) {
      return;
    }
    SetSize(Placement());
    Refresh(false);
  }

  // 7067, the frame's blink timer: the frames of blinking fields' stubs
  // change colour.
 public:
  void Blink() {
    if (!hasBlink_ || request_ == nullptr) return;
    blinkOn_ = !blinkOn_;
    Refresh(false);
  }

 private:
  wxRect local(size_t field, size_t piece) const {
    wxRect r = rects_[field][piece];
    r.Offset(-origin_.x, -origin_.y);
    return r;
  }

  void OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    CallAfter([this] { Rescale(); });
    dc.SetBackground(wxBrush(window_colour(kInputDialogBackground)));
    dc.Clear();
    const auto& stubs = model_->stubs();
    for (size_t k = 0; k < model_->fields().size(); ++k) {
      const auto& f = model_->fields()[k];
      const int32_t rendition = f.record->display_attributes;
      const bool reversed = (rendition & (2 | 8)) != 0;
      for (size_t i = 0; i < f.pieces.size(); ++i) {
        const auto& p = f.pieces[i];
        const wxRect box = local(k, i);
        const wxPoint at = box.GetTopLeft();
        if (p.stub < 0) {
          dc.SetFont(font_);
          dc.SetPen(*wxTRANSPARENT_PEN);
          dc.SetBrush(wxBrush(window_colour(kPromptBackground)));
          dc.DrawRectangle(box);
          dc.SetTextForeground(window_colour(kInputPrompt));
          dc.DrawText(wxString::From8BitData(p.literal.data(), p.literal.size()), at);
          continue;
        }
        const wxColour text = window_colour(reversed ? kScreenTextBackground : kScreenText);
        const wxColour back = window_colour(reversed ? kScreenText : kScreenTextBackground);
        dc.SetFont((rendition & 1) ? bold_ : font_);
        // A blinking field's stubs: a one-pixel frame in the blink colour in
        // the on phase, in the stub's own colour in the off phase.
        const bool blink_frame = (rendition & 4) != 0 && blinkOn_;
        dc.SetPen(wxPen(blink_frame ? window_colour(kInputBlinkText) : back));
        dc.SetBrush(wxBrush(back));
        dc.DrawRectangle(box);
        const std::string shown = model_->shown_text(p.stub);
        const wxString wide = wxString::From8BitData(shown.data(), shown.size());
        dc.SetTextForeground(text);
        dc.DrawText(wide, at);
        if (p.stub == model_->focus()) {
          const size_t caret = std::min(size_t(stubs[size_t(p.stub)].caret), shown.size());
          const int x = at.x + dc.GetTextExtent(wide.Left(caret)).GetWidth();
          dc.SetPen(wxPen(text, 2));
          dc.DrawLine(x, at.y + 1, x, at.y + rh_ - 1);
        }
      }
    }
  }

  void OnViewSize(wxSizeEvent& event) {
    event.Skip();
    CallAfter([this] { Rescale(); });
  }

  void OnKeyDown(wxKeyEvent& event) {
    if (request_ == nullptr) return;
    const int key = event.GetKeyCode();
    const bool ctrl = event.ControlDown();
    if (is_paste_key(event)) return Paste();
    if (const int f = function_key(key); f >= 0) {
      model_->process_char(f);
    } else {
      switch (key) {
        case WXK_TAB: model_->handle_key(9); break;
        case WXK_END: case WXK_NUMPAD_END: model_->handle_key(5); break;
        case WXK_HOME: case WXK_NUMPAD_HOME: model_->handle_key(8); break;
        case WXK_LEFT: case WXK_NUMPAD_LEFT: model_->handle_key(170); break;
        case WXK_UP: case WXK_NUMPAD_UP: model_->handle_key(168); break;
        case WXK_RIGHT: case WXK_NUMPAD_RIGHT: model_->handle_key(171); break;
        case WXK_DOWN: case WXK_NUMPAD_DOWN: model_->handle_key(169); break;
        case WXK_RETURN: case WXK_NUMPAD_ENTER: model_->enter(); break;
        case WXK_ESCAPE: model_->escape(); break;
        case WXK_BACK: model_->process_char(8); break;
        case WXK_DELETE: case WXK_NUMPAD_DELETE: model_->process_char(127); break;
        default:
          if (ctrl && (key == 'B' || key == 'b')) {
            // A break ends the screen and stops the program (the console's
            // break key).
            model_->cancel();
            (void)interp::break$callback();
            break;
          }
          event.Skip();
          return;
      }
    }
    AfterKey();
  }

  void OnChar(wxKeyEvent& event) {
    if (request_ == nullptr) return;
    const int c = char_code(event);
    if (c == 0) return;
    model_->process_char(c);
    AfterKey();
  }

  void OnLeftDown(wxMouseEvent& event) {
    if (request_ == nullptr) return;
    for (size_t k = 0; k < model_->fields().size(); ++k)
      for (size_t i = 0; i < model_->fields()[k].pieces.size(); ++i) {
        const auto& p = model_->fields()[k].pieces[i];
        if (p.stub < 0) continue;
        const wxRect box = local(k, i);
        if (box.Contains(event.GetPosition())) {
          model_->click(p.stub, (event.GetX() - box.GetLeft() + cw_ / 2) / cw_);
          AfterKey();
          return;
        }
      }
    SetFocus();
  }

  void AfterKey() {
    show_error(frame_, model_->take_message());
    for (int n = model_->take_beeps(); n > 0; --n) wxBell();
    Refresh(false);
    if (model_->end() != console::ScreenEditor::End::kNone) Finish();
  }

  void Finish() {
    if (request_ == nullptr) return;
    console::ScreenRequest* r = request_;
    request_ = nullptr;
    r->ok = model_->end() == console::ScreenEditor::End::kOk;
    r->status = model_->failed_status();
    if (r->ok) {
      for (size_t k = 0; k < model_->fields().size(); ++k) {
        const auto& f = model_->fields()[k];
        for (const auto& p : f.pieces) {
          console::ScreenRequest::Echo e;
          e.row = p.row;
          e.col = p.col;
          if (p.stub >= 0) {
            e.text = model_->shown_text(p.stub);
            e.text.resize(size_t(p.cells), ' ');
            e.rendition = f.record->display_attributes;
          } else {
            e.text = p.literal;
          }
          r->echo.push_back(e);
        }
      }
    }
    g_screen = nullptr;
    if (frame_.view() != nullptr) frame_.view()->Unbind(wxEVT_SIZE, &CInputScreen::OnViewSize, this);
    Hide();
    if (frame_.view() != nullptr) frame_.view()->SetFocus();
    // The window goes once its own event has been handled.
    CallAfter([this] { Destroy(); });
    CTRVMainFrame::reply();
  }

  CTRVMainFrame& frame_;
  console::ScreenRequest* request_;
  std::unique_ptr<console::ScreenEditor> model_;
  wxFont font_, bold_;                // the screen's own fonts ("input font")
  int cw_ = 8, rh_ = 16;              // their cell (pixels)
  int consoleCw_ = 8, consoleRh_ = 16;  // the console's cell when last laid out
  int consolePoints_ = 10;            // the console's size at creation (points)
  int screenPoints_ = 10;             // the screen font's size at creation (points)
  int fontPoints_ = 10;               // the screen font's size now (points)
  bool rescaled_ = false;             // laid out again after a rescale: unplaced fields from the top left
  bool hasBlink_ = false, blinkOn_ = false;
  std::vector<std::vector<wxRect>> rects_;  // per field, per piece: view pixels
  wxPoint origin_;  // the view pixel of the window's top left corner as laid out
};

// ---- The input area --------------------------------------------------------------------

class CInputArea;
CInputArea* g_area = nullptr;

// The area's text region.
class CKMXChars : public wxWindow {
 public:
  CKMXChars(wxWindow* parent, const wxPoint& at, const wxSize& size) {
    Create(parent, wxID_ANY, at, size, wxWANTS_CHARS | wxBORDER_NONE, "input area text");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
  }
};

class CInputArea : public wxWindow {
 public:
  CInputArea(CTRVMainFrame& frame, console::InputAreaRequest* request) : frame_(frame), request_(request) {
    CTRVView* view = frame.view();
    const int cw = view->CellWidth(), rh = view->RowHeight();
    font_ = view->ConsoleFont();
    if (request->flags & 1) font_ = font_.Bold();
    const int rows = request->last_row - request->first_row + 1;
    const int cols = request->last_col - request->first_col + 1;
    model_ = std::make_unique<console::AreaEditor>(request->default_text, rows, request->words);
    // The text region over the area's cells, a 3-pixel frame around it and
    // the buttons below.
    const wxSize client = view->GetClientSize();
    int w = cols * cw, h = rows * rh;
    const int left = kViewMargin + cw * std::max(request->first_col - 1, 0);
    const int top = rh * std::max(request->first_row - 1, 0);
    if (top + 3 + h > client.y) h = std::max(rh, client.y - top - 3);
    wxSize button(0, 0);
    for (const char* label : {"Done", "Back", "Exit", "Help"}) {
      wxSize s = view->GetTextExtent(label);
      button.x = std::max(button.x, s.x + 16);
      button.y = std::max(button.y, s.y + 10);
    }
    const int band = 4 * button.x + 24;
    int offset = 0, width = w + 6;
    if (band > width) {
      offset = (band - width) / 2;
      width = band;
    }
    Create(view, wxID_ANY, wxPoint(left - offset, std::max(top - 3, 0)), wxSize(width, h + 6 + button.y + 2),
           wxBORDER_NONE | wxTAB_TRAVERSAL, "input area");
    SetBackgroundColour(window_colour(kAreaBackground));
    Bind(wxEVT_PAINT, &CInputArea::OnPaint, this);
    text_ = new CKMXChars(this, wxPoint(offset + 3, 3), wxSize(w, h));
    text_->Bind(wxEVT_PAINT, &CInputArea::OnTextPaint, this);
    text_->Bind(wxEVT_KEY_DOWN, &CInputArea::OnKeyDown, this);
    text_->Bind(wxEVT_CHAR, &CInputArea::OnChar, this);
    const int bx = (width - band) / 2;
    const char* labels[4] = {"Done", "Back", "Exit", "Help"};
    for (int i = 0; i < 4; ++i) {
      buttons_[i] = new wxButton(this, wxID_ANY, labels[i], wxPoint(bx + i * (button.x + 8), h + 7), button);
      buttons_[i]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { Pressed(i); });
      buttons_[i]->Bind(wxEVT_KEY_DOWN, [this, i](wxKeyEvent& e) { OnButtonKey(i, e); });
    }
    Show();
    text_->SetFocus();
  }

  void ReplayTypeAhead() {
    for (const char c : pending_typeahead()) {
      if (model_->end() != console::AreaEditor::End::kNone) break;
      const int code = static_cast<unsigned char>(c);
      switch (code) {
        case 13: model_->enter(); break;
        case 9: buttons_[0]->SetFocus(); break;
        case 2: case 168: model_->up(); break;
        case 14: case 169: model_->down(); break;
        case 4: case 170: model_->left(); break;
        case 6: case 171: model_->right(); break;
        default: model_->key(code);
      }
    }
    AfterKey();
  }

  void Abandon() {
    if (request_ == nullptr) return;
    model_->back();
    AfterKey();
  }

  // Ctrl+V and the Paste command: the clipboard at the caret.
  void Paste() {
    if (request_ == nullptr) return;
    model_->paste(clipboard$console_text());
    AfterKey();
  }

 private:
  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxPoint at = text_->GetPosition();
    const wxSize size = text_->GetSize();
    dc.SetPen(wxPen(window_colour(kAreaBlink), 3));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(at.x - 2, at.y - 2, size.x + 4, size.y + 4);
  }

  void OnTextPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(text_);
    const bool reversed = (request_ != nullptr && (request_->flags & (2 | 8)) != 0);
    const wxColour ink = window_colour(reversed ? kAreaBackground : kAreaText);
    const wxColour paper = window_colour(reversed ? kAreaText : kAreaBackground);
    dc.SetBackground(wxBrush(paper));
    dc.Clear();
    dc.SetFont(font_);
    const int rh = frame_.view()->RowHeight(), cw = frame_.view()->CellWidth();
    const std::vector<std::string> lines = model_->lines();
    const int caret_line = model_->caret_line();
    const int first = std::max(0, caret_line - (text_->GetSize().y / rh - 1));
    for (size_t i = size_t(first); i < lines.size(); ++i) {
      const int y = int(i - size_t(first)) * rh;
      if (model_->selected_all() && !lines[i].empty()) {
        dc.SetTextBackground(ink);
        dc.SetTextForeground(paper);
        dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
      } else {
        dc.SetTextForeground(ink);
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
      }
      dc.DrawText(wxString::From8BitData(lines[i].data(), lines[i].size()), 0, y);
    }
    const int x = model_->caret_column() * cw, y = (caret_line - first) * rh;
    dc.SetPen(wxPen(ink, 2));
    dc.DrawLine(x + 1, y + 1, x + 1, y + rh - 1);
  }

  void OnKeyDown(wxKeyEvent& event) {
    if (request_ == nullptr) return;
    const int key = event.GetKeyCode();
    if (is_paste_key(event)) return Paste();
    if (const int f = function_key(key); f >= 0) {
      model_->key(f);
    } else {
      switch (key) {
        case WXK_TAB:
          buttons_[event.ShiftDown() ? 3 : 0]->SetFocus();
          return;
        case WXK_RETURN: case WXK_NUMPAD_ENTER: model_->enter(); break;
        case WXK_ESCAPE: model_->back(); break;
        case WXK_LEFT: case WXK_NUMPAD_LEFT: model_->left(); break;
        case WXK_RIGHT: case WXK_NUMPAD_RIGHT: model_->right(); break;
        case WXK_UP: case WXK_NUMPAD_UP: model_->up(); break;
        case WXK_DOWN: case WXK_NUMPAD_DOWN: model_->down(); break;
        case WXK_DELETE: case WXK_NUMPAD_DELETE: model_->delete_at_caret(); break;
        case WXK_BACK: model_->key(8); break;
        default:
          if (event.ControlDown() && (key == 'B' || key == 'b')) {
            model_->back();
            (void)interp::break$callback();
            break;
          }
          event.Skip();
          return;
      }
    }
    AfterKey();
  }

  void OnChar(wxKeyEvent& event) {
    if (request_ == nullptr) return;
    const int c = char_code(event);
    if (c == 0 || c == 9 || c == 13 || c == 27) return;
    model_->key(c);
    AfterKey();
  }

  // Tab moves Done, Back, Exit, Help and back to the text; Shift+Tab the
  // other way.
  void OnButtonKey(int i, wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_TAB) {
      event.Skip();
      return;
    }
    const int next = event.ShiftDown() ? i - 1 : i + 1;
    if (next < 0 || next > 3) text_->SetFocus();
    else buttons_[next]->SetFocus();
  }

  void Pressed(int i) {
    if (request_ == nullptr) return;
    switch (i) {
      case 0: model_->done(); break;
      case 1: model_->back(); break;
      case 2: model_->exit(); break;
      default: model_->help(); break;
    }
    AfterKey();
  }

  void AfterKey() {
    for (int n = model_->take_beeps(); n > 0; --n) wxBell();
    text_->Refresh(false);
    if (model_->end() != console::AreaEditor::End::kNone) Finish();
  }

  void Finish() {
    if (request_ == nullptr) return;
    console::InputAreaRequest* r = request_;
    request_ = nullptr;
    r->ok = model_->end() == console::AreaEditor::End::kOk;
    if (r->ok) r->result = model_->result();
    g_area = nullptr;
    Hide();
    if (frame_.view() != nullptr) frame_.view()->SetFocus();
    CallAfter([this] { Destroy(); });
    CTRVMainFrame::reply();
  }

  CTRVMainFrame& frame_;
  console::InputAreaRequest* request_;
  std::unique_ptr<console::AreaEditor> model_;
  wxFont font_;
  CKMXChars* text_ = nullptr;
  wxButton* buttons_[4] = {};
};

}  // namespace

uint32_t frame$input_screen(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  auto* r = reinterpret_cast<console::ScreenRequest*>(lparam);
  if (r == nullptr || r->chain == nullptr || frame.view() == nullptr || g_screen != nullptr) {
    CTRVMainFrame::reply();
    return 0;
  }
  frame.ShowForRequest();
  g_screen = new CInputScreen(frame, r);
  g_screen->ReplayTypeAhead();
  return 0;
}

uint32_t frame$input_area(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  auto* r = reinterpret_cast<console::InputAreaRequest*>(lparam);
  if (r == nullptr || frame.view() == nullptr || g_area != nullptr) {
    CTRVMainFrame::reply();
    return 0;
  }
  frame.ShowForRequest();
  g_area = new CInputArea(frame, r);
  g_area->ReplayTypeAhead();
  return 0;
}

uint32_t frame$input_cancel(CTRVMainFrame&, uint64_t, uint64_t) {
  if (g_screen != nullptr) g_screen->Abandon();
  if (g_area != nullptr) g_area->Abandon();
  return 0;
}

bool input$window_up() { return g_screen != nullptr || g_area != nullptr; }

void input$blink() {
  if (g_screen != nullptr) g_screen->Blink();
}

bool input$paste() {
  if (g_screen != nullptr) g_screen->Paste();
  else if (g_area != nullptr) g_area->Paste();
  else return false;
  return true;
}

}  // namespace tv::gui
