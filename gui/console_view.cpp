// The console view: painting the screen array through a back buffer, the
// scroll-back, keys to type-ahead, selection and copy.
#include "gui/console_view.h"

#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "channels/console_channel.h"
#include "channels/sarray.h"
#include "gui/components.h"
#include "gui/fonts.h"
#include "gui/glyph_font.h"
#include "gui/frame_commands.h"
#include "gui/main_frame.h"
#include "gui/menu_windows.h"
#include "interp/startup_steps.h"

namespace tv::gui {

using channels::sarray;
using channels::sary_cell;

namespace {

constexpr int kMargin = 3;  // pixels left of column 1

wxColour colour_of(uint32_t bgr) { return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

sary_cell* cell_at(uint8_t* p) { return reinterpret_cast<sary_cell*>(p); }

void set_source(cairo_t* cr, uint32_t bgr) {
  cairo_set_source_rgb(cr, (bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0);
}
bool is_empty(const sary_cell* c) { return c->cell$kind == 0xFF; }

// Ring offset of a ring cell counted from the oldest row (ring order).
int64_t ring_order(const sarray* a, const uint8_t* cell) {
  const int64_t size = channels::sarray$ring_end(a) - a->sary$ringbase;
  int64_t d = cell - a->topScrollBuffer;
  if (d < 0) d += size;
  return d;
}

std::map<std::pair<const FontEntry*, bool>, GlyphFont>& glyph_fonts() {
  static std::map<std::pair<const FontEntry*, bool>, GlyphFont> fonts;
  return fonts;
}

double g_dpi = 96;

}  // namespace

const GlyphFont* glyph_font(const FontEntry* entry, bool bold) {
  if (entry == nullptr) return nullptr;
  auto& fonts = glyph_fonts();
  auto it = fonts.find({entry, bold});
  if (it == fonts.end()) it = fonts.emplace(std::make_pair(entry, bold), make_glyph_font(bold ? entry->bold : entry->normal, g_dpi)).first;
  return it->second.scaled != nullptr ? &it->second : nullptr;
}

void glyph_font_forget(const FontEntry* entry) {
  for (bool bold : {false, true}) {
    auto it = glyph_fonts().find({entry, bold});
    if (it == glyph_fonts().end()) continue;
    glyph_font_release(&it->second);
    glyph_fonts().erase(it);
  }
}

channels::sarray* console_array() {
  runtime::ChannelBlock* b = channels::console$current();
  return b != nullptr ? static_cast<sarray*>(b->screen_array) : nullptr;
}

CTRVView::CTRVView(CTRVMainFrame* frame)
    : wxWindow(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
      frame_(frame),
      retry_(this, 1),
      pace_(this, 2) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  scrollBar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
  Bind(wxEVT_PAINT, &CTRVView::OnPaint, this);
  Bind(wxEVT_SIZE, &CTRVView::OnSize, this);
  Bind(wxEVT_KEY_DOWN, &CTRVView::OnKeyDown, this);
  Bind(wxEVT_CHAR, &CTRVView::OnChar, this);
  Bind(wxEVT_LEFT_DOWN, &CTRVView::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CTRVView::OnLeftUp, this);
  // A capture taken away (a dialog popping up, a focus change mid-drag) ends the selection
  // as a button release would; wx also insists on a handler in every capturing window.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    SetCursor(wxNullCursor);
    selecting_ = false;
  });
  Bind(wxEVT_MOTION, &CTRVView::OnMotion, this);
  Bind(wxEVT_MOUSEWHEEL, &CTRVView::OnWheel, this);
  Bind(wxEVT_CONTEXT_MENU, &CTRVView::OnContextMenu, this);
  Bind(wxEVT_MENU, &CTRVView::OnMenuCommand, this);
  Bind(wxEVT_TIMER, &CTRVView::OnRetry, this, 1);
  Bind(
      wxEVT_TIMER,
      [this](wxTimerEvent&) {
        bool ring = false;
        {
          std::unique_lock<std::recursive_mutex> hold(channels::screen_lock(), std::try_to_lock);
          if (!hold.owns_lock()) return;
          ring = channels::ring_scrolled;
          channels::ring_scrolled = false;
        }
        RefreshConsole(ring);
        if (ring) SyncScrollBar();
      },
      2);
  pace_.Start(40);
  scrollBar_->Bind(wxEVT_SCROLL_THUMBTRACK, &CTRVView::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_CHANGED, &CTRVView::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_LINEUP, &CTRVView::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_LINEDOWN, &CTRVView::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_PAGEUP, &CTRVView::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_PAGEDOWN, &CTRVView::OnScroll, this);
}

CTRVView::~CTRVView() {
  backDC_.SelectObject(wxNullBitmap);
  std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
  channels::current_font_entry = nullptr;
}

void CTRVView::SetConsoleFont(const FontEntry* entry) {
  if (entry == nullptr) return;
  entry_ = entry;
  font_ = entry->normal;
  boldFont_ = entry->bold;
  const wxSize dpi = GetDPI();
  if (dpi.GetHeight() > 0) g_dpi = dpi.GetHeight();
  // The cell: the glyphs' average advance of "M" and "N"; the row: the
  // font's ascent and descent.
  if (const GlyphFont* g = glyph_font(entry, false)) {
    cellWidth_ = static_cast<int>(g->advance + 0.5);
    rowHeight_ = static_cast<int>(std::ceil(g->extents.ascent + g->extents.descent));
    ascent_ = static_cast<int>(g->extents.ascent + 0.5);
  }
  if (cellWidth_ <= 0) cellWidth_ = 8;
  if (rowHeight_ <= 0) rowHeight_ = 16;
  std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
  channels::current_font_entry = const_cast<FontEntry*>(entry);
}

wxSize CTRVView::ConsoleAreaSize(int rows, int cols) const {
  const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  return wxSize(kMargin + cols * cellWidth_ + (bar > 0 ? bar : 16), rows * rowHeight_);
}

bool CTRVView::ConsoleFits(const wxFont& font, const wxSize& area, int rows, int cols) const {
  GlyphFont g = make_glyph_font(font, g_dpi);
  if (g.scaled == nullptr) {
    glyph_font_release(&g);
    return false;
  }
  const int cell = static_cast<int>(g.advance + 0.5);
  const int row = static_cast<int>(std::ceil(g.extents.ascent + g.extents.descent));
  glyph_font_release(&g);
  const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  return kMargin + cols * cell + (bar > 0 ? bar : 16) <= area.GetWidth() && rows * row <= area.GetHeight();
}

void CTRVView::OnSize(wxSizeEvent& event) {
  const wxSize sz = GetClientSize();
  const int bar = scrollBar_->GetBestSize().GetWidth();
  scrollBar_->SetSize(sz.GetWidth() - bar, 0, bar, sz.GetHeight());
  backDC_.SelectObject(wxNullBitmap);
  back_ = wxBitmap();
  RefreshConsole(true);
  event.Skip();
}

void CTRVView::RefreshConsole(bool full) {
  if (!DrawBackBuffer(full || !back_.IsOk())) {
    // The interpreter thread holds the array: try again shortly, never wait.
    retryFull_ = retryFull_ || full;
    if (!retry_.IsRunning()) retry_.StartOnce(10);
    return;
  }
  Refresh(false);
}

void CTRVView::OnRetry(wxTimerEvent&) {
  const bool full = retryFull_;
  retryFull_ = false;
  RefreshConsole(full);
}

bool CTRVView::DrawBackBuffer(bool full) {
  std::unique_lock<std::recursive_mutex> hold(channels::screen_lock(), std::try_to_lock);
  if (!hold.owns_lock()) return false;
  sarray* a = console_array();
  const uint32_t* colours = channels::color_table();
  const wxSize sz = GetClientSize();
  if (sz.GetWidth() <= 0 || sz.GetHeight() <= 0) return true;
  if (!back_.IsOk() || back_.GetWidth() != sz.GetWidth() || back_.GetHeight() != sz.GetHeight()) {
    // The back buffer stays selected into its device context: selecting a
    // bitmap in and out copies its pixels each time.
    backDC_.SelectObject(wxNullBitmap);
    back_ = wxBitmap(sz.GetWidth(), sz.GetHeight());
    backDC_.SelectObject(back_);
    full = true;
  }
  if (selectionActive_) full = true;
  wxGraphicsContext* gc = backDC_.GetGraphicsContext();
  cairo_t* cr = gc != nullptr ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
  if (cr == nullptr) return true;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_reset_clip(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  if (full) {
    set_source(cr, colours[4]);
    cairo_paint(cr);
  }
  if (a == nullptr || channels::sarray$is_disabled(a)) {
    cairo_restore(cr);
    return true;
  }
  blinkSeen_ = false;
  const int rows = a->sary$rows, cols = a->sary$cols;
  std::vector<cairo_glyph_t> glyphs;
  for (int r = 1; r <= rows; ++r) {
    const double top = (r - 1) * rowHeight_;
    int c = 1;
    while (c <= cols) {
      sary_cell* cell = channels::sarray$cell(a, r, c);
      if (is_empty(cell) || (!full && cell->cell$dirty != 1)) {
        if (!full && is_empty(cell) && cell->cell$dirty == 1) {
          // A cell emptied since the last paint: its background.
          set_source(cr, colours[4]);
          cairo_rectangle(cr, kMargin + (c - 1) * cellWidth_, top, cellWidth_, rowHeight_);
          cairo_fill(cr);
        }
        ++c;
        continue;
      }
      // A run: neighbouring non-empty cells of one font, kind, attribute
      // word, colours and selection, drawn with one glyph call.
      const uint8_t kind = cell->cell$kind;
      const uint32_t attr = cell->cell$attr;
      uint32_t fore = cell->cell$colour;
      const uint8_t inputbg = cell->cell$inputbg;
      const uint8_t bold = cell->cell$spare[0];
      const uint8_t selected = cell->cell$select & 1;
      void* const fontpos = cell->cell$fontpos;
      const FontEntry* e = font$entry_of(fontpos);
      const GlyphFont* g = glyph_font(e, bold == 1);
      const int start = c;
      glyphs.clear();
      while (c <= cols) {
        sary_cell* n = channels::sarray$cell(a, r, c);
        if (is_empty(n) || n->cell$kind != kind || n->cell$attr != attr || n->cell$colour != fore ||
            n->cell$inputbg != inputbg || n->cell$spare[0] != bold || (n->cell$select & 1) != selected ||
            n->cell$fontpos != fontpos)
          break;
        if (g != nullptr && n->cell$char != ' ')
          glyphs.push_back({g->glyph[n->cell$char], kMargin + (c - 1) * static_cast<double>(cellWidth_), top + ascent_});
        ++c;
      }
      uint32_t back = inputbg == 1 ? colours[30] : colours[4];
      if ((attr & 2) != 0) std::swap(fore, back);
      if (selected) {
        fore ^= 0xFFFFFF;
        back ^= 0xFFFFFF;
      }
      if ((attr & 4) != 0) {
        blinkSeen_ = true;
        if (!blinkPhase_) std::swap(fore, back);
      }
      const double left = kMargin + (start - 1) * cellWidth_, width = (c - start) * cellWidth_;
      if (!full || back != colours[4]) {
        set_source(cr, back);
        cairo_rectangle(cr, left, top, width, rowHeight_);
        cairo_fill(cr);
      }
      set_source(cr, fore);
      if (g != nullptr && !glyphs.empty()) {
        cairo_set_scaled_font(cr, g->scaled);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      }
      if ((attr & 8) != 0) {
        cairo_rectangle(cr, left, top + ascent_ + 1, width, 1);
        cairo_fill(cr);
      }
    }
  }
  cairo_restore(cr);
  // The painted cells are clean; blinking ones stay dirty for the next tick.
  for (uint8_t* p = a->sary$screenstart; p < a->sary$screenend; p += channels::kCellBytes) {
    sary_cell* cell = cell_at(p);
    if (cell->cell$dirty == 1 && (is_empty(cell) || (cell->cell$attr & 4) == 0)) cell->cell$dirty = 0;
  }
  const int64_t off = a->sary$cursor - a->sary$screenstart;
  caretRow_ = static_cast<int>(off / a->sary$rowbytes) + 1;
  caretCol_ = static_cast<int>((off % a->sary$rowbytes) / channels::kCellBytes) + 1;
  return true;
}

void CTRVView::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (back_.IsOk()) {
    wxRegionIterator it(GetUpdateRegion());
    for (; it; ++it) {
      const wxRect r = it.GetRect();
      dc.Blit(r.GetLeft(), r.GetTop(), r.GetWidth(), r.GetHeight(), &backDC_, r.GetLeft(), r.GetTop());
    }
  } else {
    dc.SetBackground(wxBrush(colour_of(channels::color_table()[4])));
    dc.Clear();
  }
  if (caretOn_ && !ScrolledBack() && HasFocus()) {
    dc.SetBrush(wxBrush(colour_of(channels::color_table()[5])));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(kMargin + (caretCol_ - 1) * cellWidth_, (caretRow_ - 1) * rowHeight_,
                     cellWidth_ / 3 > 0 ? cellWidth_ / 3 : 1, rowHeight_);
  }
}

void CTRVView::SetCaretToCell(int col, int row) {
  caretCol_ = col;
  caretRow_ = row;
  Refresh(false);
}

bool CTRVView::CaretShown() const { return caretOn_; }

void CTRVView::ShowCaretCell(bool on) {
  caretOn_ = on;
  Refresh(false);
}

void CTRVView::BlinkTick() {
  if (!blinkSeen_) return;
  blinkPhase_ = !blinkPhase_;
  RefreshConsole(false);
}

// ---- Scrolling ------------------------------------------------------------------------

bool CTRVView::ScrolledBack() const {
  std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
  const sarray* a = console_array();
  return a != nullptr && a->sary$scrolledback != 0;
}

void CTRVView::ScrollRows(int n) {
  {
    std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
    sarray* a = console_array();
    if (a == nullptr || n == 0) return;
    bool moved = false;
    if (n > 0) {
      for (int i = 0; i < n && channels::sarray$rows_above_view(a) > 0; ++i) {
        a->topScrollScreen = channels::sarray$ring_prev_row(a->topScrollScreen, a);
        a->bottomScrollScreen = channels::sarray$ring_prev_row(a->bottomScrollScreen, a);
        moved = true;
      }
      if (moved) {
        channels::sarray$set_scrollback(a, 1);
        channels::sarray$restore_view(a);
      }
    } else {
      for (int i = 0; i < -n && channels::sarray$rows_below_view(a) > 0; ++i) {
        a->topScrollScreen = channels::sarray$ring_next_row(a->topScrollScreen, a);
        a->bottomScrollScreen = channels::sarray$ring_next_row(a->bottomScrollScreen, a);
        moved = true;
      }
      if (moved) {
        if (channels::sarray$rows_below_view(a) == 0) {
          channels::sarray$set_scrollback(a, 0);  // the newest rows again, with what was written meanwhile
        } else {
          channels::sarray$restore_view(a);
        }
      }
    }
    if (!moved) return;
  }
  SyncScrollBar();
  RefreshConsole(true);
}

void CTRVView::ScrollToEnd() {
  if (ScrolledBack()) ScrollRows(-(channels::kHistoryRows + 1000));
}

void CTRVView::SyncScrollBar() {
  std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
  const sarray* a = console_array();
  if (a == nullptr) return;
  const int region = static_cast<int>((a->sary$regionend - a->sary$regionstart) / a->sary$rowbytes);
  const int history = a->sary$historyrows;
  scrollBar_->SetScrollbar(channels::sarray$rows_above_view(a), region > 0 ? region : 1, history + region,
                           region > 1 ? region - 1 : 1);
}

void CTRVView::OnScroll(wxScrollEvent& event) {
  int above = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
    const sarray* a = console_array();
    if (a == nullptr) return;
    above = channels::sarray$rows_above_view(a);
  }
  ScrollRows(above - event.GetPosition());
}

void CTRVView::OnWheel(wxMouseEvent& event) {
  const int lines = event.GetLinesPerAction() > 0 ? event.GetLinesPerAction() : 3;
  const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
  const int k = event.GetWheelRotation() * lines / delta;
  if (k != 0) ScrollRows(k);
}

// ---- Keys ------------------------------------------------------------------------------

void CTRVView::ScrollCommand(int command) {
  switch (command) {
    case command::kHome:
      ScrollRows(channels::kHistoryRows + 1000);
      return AppendCode(198);
    case command::kEnd:
      ScrollToEnd();
      return AppendCode(199);
    case command::kPageUp:
      ScrollRows(console_array() != nullptr ? RegionRows() - 1 : 1);
      return AppendCode(196);
    case command::kPageDown:
      ScrollRows(-(RegionRows() - 1));
      return AppendCode(197);
    default:
      return;
  }
}

void CTRVView::OnKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  // The frame's accelerator table first: a key it names is that command
  // (or nothing, when no one handles the command).
  const int id = accelerator$command(key, event.GetModifiers());
  if (id >= 0) {
    (void)frame$command(*frame_, id);
    return;
  }
  switch (key) {
    case WXK_INSERT: return frame_->OnKeyCommand(193);
    case WXK_DELETE: return frame_->OnKeyCommand(127);
    default: break;
  }
  // The keypad's digits with Num Lock off arrive as movement keys: 154 + digit.
  static const struct {
    int key;
    int digit;
  } kKeypad[] = {{WXK_NUMPAD_INSERT, 0}, {WXK_NUMPAD_END, 1},  {WXK_NUMPAD_DOWN, 2},  {WXK_NUMPAD_PAGEDOWN, 3},
                 {WXK_NUMPAD_LEFT, 4},   {WXK_NUMPAD_BEGIN, 5}, {WXK_NUMPAD_RIGHT, 6}, {WXK_NUMPAD_HOME, 7},
                 {WXK_NUMPAD_UP, 8},     {WXK_NUMPAD_PAGEUP, 9}};
  for (const auto& k : kKeypad)
    if (key == k.key) return frame_->OnKeyCommand(154 + k.digit);
  // Keys with a modifier the table does not name send the plain key's code.
  if (key >= WXK_F1 && key <= WXK_F12) return frame_->OnKeyCommand(172 + (key - WXK_F1));
  switch (key) {
    case WXK_UP: return frame_->OnKeyCommand(168);
    case WXK_DOWN: return frame_->OnKeyCommand(169);
    case WXK_LEFT: return frame_->OnKeyCommand(170);
    case WXK_RIGHT: return frame_->OnKeyCommand(171);
    case WXK_TAB: return frame_->OnKeyCommand(event.ShiftDown() ? 139 : 9);
    case WXK_BACK: return frame_->OnKeyCommand(event.ControlDown() ? 8 : 127);
    default: break;
  }
  event.Skip();  // characters come as wxEVT_CHAR
}

int CTRVView::RegionRows() const {
  std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
  const sarray* a = console_array();
  if (a == nullptr) return 1;
  const int rows = static_cast<int>((a->sary$regionend - a->sary$regionstart) / a->sary$rowbytes);
  return rows > 1 ? rows : 2;
}

void CTRVView::AppendCode(int code) {
  if (request_button$up(*frame_)) return;
  const char c = static_cast<char>(code);
  channels::typeahead$append(std::string_view(&c, 1));
  menu$keys_typed();  // a menu that is up takes them
}

void CTRVView::OnContextMenu(wxContextMenuEvent& event) {
  wxMenu menu;
  menu.Append(menu$id(command::kCopy), "&Copy");
  menu.Append(menu$id(command::kPaste), "&Paste");
  menu.Append(menu$id(command::kHistory), "Message &History");
  menu.Append(menu$id(command::kCopyAll), "Copy All &Text");
  menu.AppendSeparator();
  menu.Append(menu$id(command::kResetWindows), "&Reset Windows");
  menu.Append(menu$id(command::kFonts), "&Fonts...");
  menu.Append(menu$id(command::kColors), "C&olors...");
  menu.Enable(menu$id(command::kCopy), selectionActive_);
  bool text = false;
  if (wxTheClipboard->Open()) {
    text = wxTheClipboard->IsSupported(wxDF_TEXT);
    wxTheClipboard->Close();
  }
  menu.Enable(menu$id(command::kPaste), text);
  wxPoint p = event.GetPosition();
  p = p == wxDefaultPosition ? wxPoint(10, 10) : ScreenToClient(p);
  PopupMenu(&menu, p);
}

void CTRVView::OnMenuCommand(wxCommandEvent& event) {
  if (!frame$command(*frame_, event.GetId() + kMenuIdBase)) event.Skip();
}

std::string CTRVView::AllText() {
  // Every ring row from the oldest: each run of written cells of one kind
  // becomes a line (a prompt and its answer in another colour are two).
  std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
  sarray* a = console_array();
  std::string out;
  if (a == nullptr) return out;
  const int64_t size = channels::sarray$ring_end(a) - a->sary$ringbase;
  const int64_t row_bytes = a->sary$rowbytes;
  for (int64_t row = 0; row < size; row += row_bytes) {
    int kind = -1;
    for (int64_t off = row; off < row + row_bytes; off += channels::kCellBytes) {
      uint8_t* p = a->topScrollBuffer + off;
      if (p >= channels::sarray$ring_end(a)) p -= size;
      const sary_cell* c = cell_at(p);
      if (is_empty(c)) {
        kind = -1;
        continue;
      }
      if (c->cell$kind != kind) {
        if (!out.empty()) out += '\n';
        kind = c->cell$kind;
      }
      out += static_cast<char>(c->cell$char);
    }
  }
  return out;
}

std::vector<std::string> CTRVView::ScreenLines() {
  std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
  sarray* a = console_array();
  std::vector<std::string> lines;
  if (a == nullptr) return lines;
  for (uint8_t* row = a->sary$screenstart; row < a->sary$screenend; row += a->sary$rowbytes) {
    std::string line;
    for (uint8_t* p = row; p < row + a->sary$rowbytes; p += channels::kCellBytes) {
      const sary_cell* c = cell_at(p);
      line += is_empty(c) ? ' ' : static_cast<char>(c->cell$char);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The console fills from its last row upwards: the blank rows above go too.
  size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
  return lines;
}

void CTRVView::OnChar(wxKeyEvent& event) {
  int ch = event.GetKeyCode();
  if (ch == WXK_RETURN || ch == WXK_NUMPAD_ENTER) ch = '\r';
  if (ch <= 0 || ch > 255) return;
  if (request_button$up(*frame_)) return;
  ScrollToEnd();
  const char c = static_cast<char>(ch);
  channels::typeahead$append(std::string_view(&c, 1));
  menu$keys_typed();  // a menu that is up takes them
}

// ---- Selection -------------------------------------------------------------------------

uint8_t* CTRVView::RingCellAt(const wxPoint& p) {
  sarray* a = console_array();
  if (a == nullptr) return nullptr;
  int row = p.y / rowHeight_ + 1;
  int col = (p.x - kMargin) / cellWidth_ + 1;
  if (row < 1) row = 1;
  if (row > a->sary$rows) row = a->sary$rows;
  if (col < 1) col = 1;
  if (col > a->sary$cols) col = a->sary$cols;
  // The region's rows live in the ring; a point on a row of its own outside
  // the region has no ring cell.
  uint8_t* screen = reinterpret_cast<uint8_t*>(channels::sarray$cell(a, row, col));
  if (screen < a->sary$regionstart || screen >= a->sary$regionend) return nullptr;
  const int64_t d = screen - a->sary$regionstart;
  uint8_t* r = a->topScrollScreen + d;
  uint8_t* end = channels::sarray$ring_end(a);
  if (r >= end) r -= end - a->sary$ringbase;
  return r;
}

void CTRVView::MarkSelection(uint8_t* to) {
  sarray* a = console_array();
  if (a == nullptr || anchor_ == nullptr || to == nullptr) return;
  int64_t from = ring_order(a, anchor_), till = ring_order(a, to);
  if (from > till) std::swap(from, till);
  const int64_t size = channels::sarray$ring_end(a) - a->sary$ringbase;
  for (int64_t off = 0; off < size; off += channels::kCellBytes) {
    uint8_t* p = a->topScrollBuffer + off;
    if (p >= channels::sarray$ring_end(a)) p -= size;
    sary_cell* c = cell_at(p);
    if (is_empty(c)) continue;
    c->cell$select = (off >= from && off <= till) ? 1 : 0;
  }
  channels::sarray$restore_view(a);  // the marks reach the screen cells that show them
}

void CTRVView::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  {
    std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
    if (selectionActive_) {
      anchor_ = nullptr;
      ClearSelection();
    }
    anchor_ = RingCellAt(event.GetPosition());
    selecting_ = anchor_ != nullptr;
  }
  if (selecting_) {
    CaptureMouse();
    SetCursor(wxCursor(wxCURSOR_IBEAM));
  }
}

void CTRVView::OnMotion(wxMouseEvent& event) {
  if (!selecting_ || !event.LeftIsDown()) return;
  const wxPoint p = event.GetPosition();
  if (p.y < 0) ScrollRows(1);
  if (p.y >= GetClientSize().GetHeight()) ScrollRows(-1);
  {
    std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
    MarkSelection(RingCellAt(p));
    selectionActive_ = true;
  }
  RefreshConsole(true);
}

void CTRVView::OnLeftUp(wxMouseEvent&) {
  if (HasCapture()) ReleaseMouse();
  SetCursor(wxNullCursor);
  selecting_ = false;
}

void CTRVView::ClearSelection() {
  std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
  sarray* a = console_array();
  selectionActive_ = false;
  if (a == nullptr) return;
  auto clear = [](uint8_t* from, uint8_t* to) {
    for (uint8_t* p = from; p < to; p += channels::kCellBytes)
      if (cell_at(p)->cell$select != 0xFF) cell_at(p)->cell$select = 0;
  };
  clear(a->sary$ringbase, channels::sarray$ring_end(a));
  clear(a->sary$screenstart, a->sary$screenend);
}

void CTRVView::SelectAll() {
  {
    std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
    sarray* a = console_array();
    if (a == nullptr) return;
    for (uint8_t* p = a->sary$ringbase; p < channels::sarray$ring_end(a); p += channels::kCellBytes)
      if (!is_empty(cell_at(p))) cell_at(p)->cell$select = 1;
    channels::sarray$restore_view(a);
    selectionActive_ = true;
  }
  RefreshConsole(true);
}

std::string CTRVView::SelectedText() {
  std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
  sarray* a = console_array();
  std::string out;
  if (a == nullptr || !selectionActive_) return out;
  const int64_t size = channels::sarray$ring_end(a) - a->sary$ringbase;
  const int64_t row_bytes = a->sary$rowbytes;
  bool started = false, row_taken = false, pending_break = false;
  for (int64_t row = 0; row < size; row += row_bytes) {
    row_taken = false;
    for (int64_t off = row; off < row + row_bytes; off += channels::kCellBytes) {
      uint8_t* p = a->topScrollBuffer + off;
      if (p >= channels::sarray$ring_end(a)) p -= size;
      const sary_cell* c = cell_at(p);
      if (is_empty(c)) continue;
      if ((c->cell$select & 1) == 0) {
        if (started) return out;
        continue;
      }
      if (pending_break) out += '\n';
      pending_break = false;
      started = row_taken = true;
      out += static_cast<char>(c->cell$char);
    }
    if (row_taken) pending_break = true;
  }
  return out;
}

void CTRVView::CopySelection() {
  const std::string text = SelectedText();
  if (text.empty()) return;
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(wxString::From8BitData(text.data(), text.size())));
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
  }
  ClearSelection();
  RefreshConsole(true);
}

std::string clipboard$console_text() {
  if (!wxTheClipboard->Open()) return {};
  wxTextDataObject data;
  const bool got = (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) &&
                   wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  if (!got) return {};
  std::string out;
  for (const wxUniChar c : data.GetText()) out += c.GetValue() < 256 ? static_cast<char>(c.GetValue()) : '?';
  return out;
}

void CTRVView::PasteClipboard() {
  const std::string text = clipboard$console_text();
  if (text.empty()) return;
  ScrollToEnd();
  channels::typeahead$append(text);
}

}  // namespace tv::gui
