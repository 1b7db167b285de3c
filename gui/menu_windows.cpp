// The menu windows, their column lists, keys and type-ahead, and the main
// frame's menu requests.
#include "gui/menu_windows.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "builtins/program_state.h"
#include "channels/console_channel.h"
#include "channels/key_table.h"
#include "channels/sarray.h"
#include "common/app_support.h"
#include "common/settings_file.h"
#include "console/menu_run.h"
#include "gui/color_button.h"
#include "gui/components.h"
#include "gui/console_view.h"
#include "gui/fonts.h"
#include "gui/main_frame.h"
#include "gui/own_controls.h"
#include "gui/shell_requests.h"
#include "gui/text_measure.h"
#include "interp/startup_steps.h"

namespace tv::gui {

using console::MenuDef;
using console::MenuItem;

namespace {

// Colours of the colour table by name.
constexpr int kMenuHeading = 12, kMenuText = 20, kMenuBackground = 21, kMenuHeadingBackground = 22,
              kMenuHighlightText = 23, kMenuHighlightBackground = 24, kMenuBar = 25, kMenuItemBar = 26;
constexpr int kFirstListId = 1058, kDoneId = 1101, kBackId = 1100, kExitId = 1059, kHistoryCommand = 32843;

wxColour colour(int index) {
  const uint32_t c = channels::color_table()[index];
  return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The main frame's menu state.
struct MenuState {
  CMenuWnd* window = nullptr;     // the top-level window
  MenuDef* top = nullptr;         // the menu's top record
  bool active = false;            // a menu request waits
  bool replacement = false;       // a REPLACE submenu took the menu's place
  bool message_shown = false;     // a MESSAGE went to the message line
  bool closing = false;           // the menu's end is on its way (no further keys act)
  CMenuWnd* key_window = nullptr; // the window whose list has the menu's focus
};
MenuState g_menu;

// The submenu indicators (resources 167, 154, 153), drawn once.
struct Indicators {
  std::unique_ptr<TransBmp> plain, multi, replace;
};
Indicators& indicators() {
  static Indicators ind;
  if (!ind.plain) {
    auto make = [](int w, int h, int kind) {
      wxBitmap bmp(w, h, 24);
      wxMemoryDC dc(bmp);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      if (kind == 2) {
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        for (int i = 0; i < 3; ++i) dc.DrawRectangle(1 + i * 4, h - 4, 2, 2);
      } else {
        const wxColour c = kind == 1 ? wxColour(0, 0, 160) : *wxBLACK;
        dc.SetPen(wxPen(c));
        dc.SetBrush(wxBrush(c));
        const wxPoint tri[3] = {wxPoint(4, 2), wxPoint(4, h - 3), wxPoint(w - 4, h / 2)};
        dc.DrawPolygon(3, tri);
      }
      dc.SelectObject(wxNullBitmap);
      return std::make_unique<TransBmp>(bmp);
    };
    ind.plain = make(13, 12, 0);
    ind.multi = make(13, 12, 1);
    ind.replace = make(13, 11, 2);
  }
  return ind;
}

TransBmp* indicator_for(uint32_t flags) {
  if (!(flags & kEntryIndicator)) return nullptr;
  Indicators& ind = indicators();
  if (flags & kEntryReplaceKind) return ind.replace.get();
  if (flags & kEntryMultiKind) return ind.multi.get();
  return ind.plain.get();
}

int metric(wxSystemMetric m, int fallback) {
  const int v = wxSystemSettings::GetMetric(m);
  return v > 0 ? v : fallback;
}

MenuMetrics window_metrics() {
  MenuMetrics m;
  m.vscroll = metric(wxSYS_VSCROLL_X, 16);
  m.hscroll = metric(wxSYS_HSCROLL_Y, 16);
  return m;
}

class WxMenuMeasure final : public MenuMeasure {
 public:
  MenuSize text(std::string_view t, bool heading) override {
    dc_.SetFont(heading ? menu_fonts().heading : menu_fonts().menu);
    const wxSize s = dc_.GetTextExtent(t.empty() ? wxString(" ") : wx_text(t));
    return {t.empty() ? 0 : s.x, s.y};
  }
  MenuSize title(std::string_view t) override {
    dc_.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const wxSize s = dc_.GetTextExtent(wx_text(t));
    return {s.x, s.y};
  }

 private:
  wxScreenDC dc_;
};

// The work area: the console view in screen coordinates, or the screen while
// the frame is minimised.
wxRect work_area(CTRVMainFrame& frame) {
  if (!frame.IsIconized() && frame.view() != nullptr && frame.IsShown()) {
    CTRVView* v = frame.view();
    const wxPoint tl = v->ClientToScreen(wxPoint(0, 0));
    return wxRect(tl, v->GetClientSize());
  }
  return wxRect(wxPoint(0, 0), wxGetDisplaySize());
}

int row_pixel(CTRVMainFrame& frame, int row) {
  const int rh = frame.view() != nullptr ? frame.view()->RowHeight() : 16;
  return (row - 1) * rh;
}

// CTRVMainFrame::GetMenuOrigin.
wxPoint menu_origin(CTRVMainFrame& frame, const MenuDef& rec) {
  const wxSize screen = wxGetDisplaySize();
  wxPoint p(screen.x / 2, screen.y / 2);
  const int cw = frame.view() != nullptr ? frame.view()->CellWidth() : 8;
  const bool at = (rec.bits_a & MenuDef::kAtGiven) != 0;
  if (!frame.IsIconized() && frame.view() != nullptr) {
    p.y = row_pixel(frame, std::max(rec.row - 1, 1));
    p.x = rec.column < 2 ? 3 : (rec.column - 1) * cw + 3;
    if ((rec.bits_a & MenuDef::kMenuBar) && !at) p.x = 3;
    p = frame.view()->ClientToScreen(p);
  } else if (at) {
    p.y = row_pixel(frame, std::max(rec.row - 1, 1));
    p.x = rec.column < 2 ? 3 : (rec.column - 1) * cw + 3;
  }
  return p;
}

// The window kind of a record and its creation.
CMenuWnd* create_menu_window(CTRVMainFrame& frame, MenuDef* rec, const wxPoint& origin, CMenuWnd* parent) {
  auto* w = new CMenuWnd(frame, rec, origin, parent);
  if (!w->Build()) {
    w->Destroy();
    return nullptr;
  }
  return w;
}

void debug_print(CTRVMainFrame& frame, const char* text) {
  (void)frame.dispatch(7044, 0, reinterpret_cast<uint64_t>(text));
}

// Every window of the chain below `w` (deepest last).
std::vector<CMenuWnd*> chain_from(CMenuWnd* w) {
  std::vector<CMenuWnd*> out;
  for (; w != nullptr; w = w->submenu()) out.push_back(w);
  return out;
}

// The window the menu's keys act on: the one whose list was given the focus
// last. A new window takes the keyboard on some desktops and not on others,
// so every window of the chain hands its keys to this one.
CMenuWnd* key_window() {
  for (CMenuWnd* w : chain_from(g_menu.window))
    if (w == g_menu.key_window) return w;
  return g_menu.window;
}

void destroy_menu_chain() {
  std::vector<CMenuWnd*> chain = chain_from(g_menu.window);
  g_menu.window = nullptr;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->Dispose();
}

// The menu has ended: the main window is active again and the request released.
void menu_finished(CTRVMainFrame& frame) {
  destroy_menu_chain();
  const bool was_active = g_menu.active;
  g_menu.active = false;
  g_menu.closing = false;
  g_menu.replacement = false;
  if (g_menu.message_shown) {
    g_menu.message_shown = false;
    post_message_line(0, std::string_view());
  }
  frame.Raise();
  if (frame.view() != nullptr) frame.view()->SetFocus();
  if (was_active) CTRVMainFrame::reply();
}

// Builds the top-level window on `rec` and starts it.
void start_top(CTRVMainFrame& frame, MenuDef* rec, bool restore_path) {
  destroy_menu_chain();
  CMenuWnd* w = create_menu_window(frame, rec, menu_origin(frame, *rec), nullptr);
  g_menu.window = w;
  if (w == nullptr) {
    debug_print(frame, "CMenuWnd creation failed\n");
    menu_finished(frame);
    return;
  }
  if (!restore_path) {
    (void)w->SelectFirstItem(false);
    return;
  }
  // RestoreMenuPath: each level's current item is selected again, its
  // submenu open.
  for (CMenuWnd* level = w; level != nullptr;) {
    MenuDef* r = level->record();
    if (level->lists().empty()) break;
    level->FocusList(level->lists()[0]);
    if (r->chosen < 0) {
      (void)level->SelectFirstItem(true);
      break;
    }
    size_t c = 0;
    for (size_t k = 0; k < r->columns.size(); ++k)
      if (r->columns[k].first_item <= r->chosen) c = k;
    if (c >= level->lists().size()) break;
    CMenuCol* list = level->lists()[c];
    level->FocusList(list);
    const int index = r->chosen - (c < r->columns.size() ? r->columns[c].first_item : 0) + (c == 0 && level->back_line() ? 1 : 0);
    (void)list->SelectItem(index);
    const MenuItem& it = r->items[size_t(r->chosen)];
    if (!it.submenu || it.submenu->chosen < 0 || (it.submenu->bits_a & MenuDef::kReplace)) break;
    if (level->submenu() == nullptr) level->OpenCurrentSubmenu();
    level = level->submenu();
  }
}

}  // namespace

MenuFonts& menu_fonts() {
  static MenuFonts f;
  return f;
}

void menu$load_fonts(wxWindow* window) {
  MenuFonts& f = menu_fonts();
  const std::string& ini = common::app_texts().user_settings_path;
  auto text = [&ini](const char* key, const char* fallback) {
    std::string v = ini.empty() ? std::string(fallback) : common::profile_read(ini, "fonts", key, fallback);
    return v.empty() ? std::string(fallback) : v;
  };
  const FontState& fs = font_state();
  const int def = fs.defaultPointSize > 0 ? fs.defaultPointSize : 10;
  const std::string def_text = std::to_string(def);
  int size = std::atoi(text("menu pointsize", def_text.c_str()).c_str());
  if (size <= 0) size = def;
  // Scaled with the console's font (halves rounding up).
  size = static_cast<int>(std::floor(double(size) * fs.pointSize / def + 0.5));
  if (size <= 0) size = def;
  int heading = std::atoi(text("menu heading pointsize", def_text.c_str()).c_str());
  if (heading <= 0) heading = def;
  f.menu = wxFont(wxFontInfo(size).FaceName(wx_text(text("menu font", "Arial"))).Weight(500));
  f.heading = wxFont(wxFontInfo(heading).FaceName(wx_text(text("menu heading font", "Arial"))).Weight(500));
  if (!f.menu.IsOk()) f.menu = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (!f.heading.IsOk()) f.heading = f.menu;
  wxScreenDC dc;
  dc.SetFont(f.menu);
  int sum = 0;
  for (char c = 'A'; c <= 'Z'; ++c) sum += dc.GetTextExtent(wxString(c)).x;
  f.char_width = std::max(1, sum / 26);
  f.made = true;
  (void)window;
}

// ---- CMenuCol -----------------------------------------------------------------------------

CMenuCol::CMenuCol(CMenuWnd* owner, int id, const wxRect& rect, std::vector<MenuEntry> entries,
                   const std::vector<int>* sub_widths)
    : wxVListBox(owner, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE | wxWANTS_CHARS),
      owner_(owner), entries_(std::move(entries)), sub_widths_(sub_widths), hover_(this, 1) {
  if (!menu_fonts().made) menu$load_fonts(owner);
  column_width_ = rect.width;
  if (sub_widths_ != nullptr)
    for (int w : *sub_widths_) sub_width_sum_ += w;
  SetBackgroundColour(colour(kMenuBackground));
  SetItemCount(entries_.size());
  Bind(wxEVT_MOTION, &CMenuCol::OnMouseMove, this);
  Bind(wxEVT_TIMER, &CMenuCol::OnHoverTick, this, 1);
  Bind(wxEVT_LEFT_DOWN, &CMenuCol::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CMenuCol::OnLeftUp, this);
  Bind(wxEVT_LEFT_DCLICK, &CMenuCol::OnLeftUp, this);
  Bind(wxEVT_RIGHT_DOWN, &CMenuCol::OnRightDown, this);
  Bind(wxEVT_KEY_DOWN, &CMenuCol::OnKeyDown, this);
  Bind(wxEVT_CHAR, &CMenuCol::OnChar, this);
}

CMenuCol::~CMenuCol() { hover_.Stop(); }

bool CMenuCol::live() const { return g_menu.active && !owner_->closed(); }

int CMenuCol::SetSel(int index) {
  const int old = GetSelection();
  if (index >= count()) return old;
  if (index >= 0 && !menu$entry_selectable(entries_[size_t(index)])) return old;
  SetSelection(index);
  // The selection moved off the item whose submenu is open: it closes.
  if (index != old && owner_->submenu() != nullptr) owner_->CloseSubmenu();
  if (index >= 0) {
    const int item = entries_[size_t(index)].item;
    if (item >= 0) owner_->record()->chosen = item;
  }
  return index;
}

int CMenuCol::SelectItem(int index) {
  const int r = SetSel(index);
  if (r != index || index < 0) return r;
  const MenuEntry& e = entries_[size_t(index)];
  owner_->set_selected_index(index);
  if ((e.flags & kEntryIndicator) && !(e.flags & kEntryReplaceKind)) owner_->OpenCurrentSubmenu();
  return r;
}

int CMenuCol::EntryAt(const wxPoint& p) const {
  if (p.x < 0 || p.y < 0 || p.x >= GetClientSize().x || p.y >= GetClientSize().y) return -1;
  const int n = VirtualHitTest(p.y);
  return n == wxNOT_FOUND ? -1 : n;
}

void CMenuCol::RefillColumn() {
  Freeze();
  SetItemCount(entries_.size());
  Thaw();
  Refresh();
  Update();
}

wxCoord CMenuCol::OnMeasureItem(size_t n) const {
  const MenuEntry& e = entries_[n];
  if (e.flags & kEntrySeparator) return 2;
  wxClientDC dc(const_cast<CMenuCol*>(this));
  dc.SetFont((e.flags & kEntryHeadingFont) ? menu_fonts().heading : menu_fonts().menu);
  int lines = 1;
  if (e.text.find('|') != std::string::npos)
    for (const auto& piece : menu$sub_columns(e.text)) lines = std::max(lines, int(piece.size()));
  const int h = lines * dc.GetTextExtent(e.text.empty() ? wxString(" ") : wx_text(e.text)).y;
  const int ind = (e.flags & kEntryIndicator) && !is_multi() ? 12 : 0;
  return std::max(h, is_multi() ? 0 : std::max(ind, 12)) + 4;
}

void CMenuCol::OnDrawBackground(wxDC&, const wxRect&, size_t) const {}

int CMenuCol::text_left(const wxRect& rect) const {
  const int check = 13;
  if (column_width_ > sub_width_sum_) return rect.x + std::max(check, (column_width_ - sub_width_sum_) / 2);
  return rect.x + check;
}

void CMenuCol::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  const MenuEntry& e = entries_[n];
  if (e.flags & kEntrySeparator) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour(kMenuBackground)));
    dc.DrawRectangle(rect);
    dc.SetPen(wxPen(colour(kMenuBar), 2));
    const int y = rect.y + rect.height / 2;
    dc.DrawLine(0, y, rect.GetRight() + 1, y);
    return;
  }
  wxColour text = colour(kMenuText), back = colour(kMenuBackground);
  const bool selected = IsSelected(n);
  if (selected) {
    text = colour(kMenuHighlightText);
    back = colour(kMenuHighlightBackground);
  } else if (e.flags & kEntryHeadingColours) {
    text = colour(kMenuHeading);
    const bool blank = e.text.find_first_not_of(' ') == std::string::npos;
    back = blank ? colour(kMenuBackground) : colour(kMenuHeadingBackground);
  }
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(back));
  dc.DrawRectangle(rect);
  dc.SetFont((e.flags & kEntryHeadingFont) ? menu_fonts().heading : menu_fonts().menu);
  dc.SetTextForeground(text);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const int x0 = text_left(rect);
  const size_t subs = sub_widths_ != nullptr ? sub_widths_->size() : 0;
  if (subs < 2 || e.text.find('|') == std::string::npos) {
    dc.DrawText(wx_text(e.text), x0, rect.y + 2);
  } else {
    int x = x0;
    const auto pieces = menu$sub_columns(e.text);
    for (size_t s = 0; s < pieces.size(); ++s) {
      int y = rect.y + 2;
      for (const std::string& line : pieces[s]) {
        const wxString t = wx_text(line);
        dc.DrawText(t, x, y);
        y += dc.GetTextExtent(t.empty() ? wxString(" ") : t).y;
        if (is_multi()) break;  // a check list shows the pieces on one line
      }
      x += s < subs ? (*sub_widths_)[s] : 0;
    }
  }
  if (!is_multi()) {
    if (TransBmp* bmp = indicator_for(e.flags)) {
      int y = rect.y;
      if (rect.height > bmp->height()) y = rect.y + (rect.height - bmp->height()) / 2 - 2;
      bmp->draw_transparent(dc, rect.GetRight() + 1 - bmp->width(), std::max(rect.y, y));
    }
  }
  dc.SetPen(wxPen(colour(kMenuItemBar), 1));
  dc.DrawLine(0, rect.GetBottom(), rect.GetRight() + 1, rect.GetBottom());
}

void CMenuCol::OnMouseMove(wxMouseEvent& e) {
  const wxPoint p = e.GetPosition();
  if (p == last_mouse_) return;
  last_mouse_ = p;
  const bool no_hover = (owner_->record()->bits_c & MenuDef::kNoMouseOver) != 0;
  if (is_multi() || !no_hover) hover_.StartOnce(5);
}

void CMenuCol::OnHoverTick(wxTimerEvent&) {
  if (!live()) return;
  const wxPoint p = ScreenToClient(wxGetMousePosition());
  if (p.x < 0 || p.y < 0 || p.x >= GetClientSize().x || p.y >= GetClientSize().y) return;
  if (owner_->record()->bits_c & MenuDef::kNoMouseOver) return;
  const int n = EntryAt(last_mouse_);
  if (n < 0) return;
  if (owner_->focused_list() == this && n == GetSelection()) return;
  // The pointer in the open submenu window leaves the selection alone.
  if (!is_multi() && owner_->submenu() != nullptr && owner_->submenu()->GetScreenRect().Contains(wxGetMousePosition()))
    return;
  owner_->HoverFocus(this, n);
  (void)SelectItem(n);
}

void CMenuCol::OnLeftDown(wxMouseEvent& e) {
  if (!live()) return;
  const int n = EntryAt(e.GetPosition());
  if (n < 0) return;
  const bool no_hover = (owner_->record()->bits_c & MenuDef::kNoMouseOver) != 0;
  if (!no_hover || owner_->focused_list() != this || n != GetSelection()) {
    owner_->HoverFocus(this, n);
    (void)SelectItem(n);
  }
  // A check list toggles the check of a click on its box.
  if (is_multi()) {
    auto* m = static_cast<CMultilist*>(this);
    if (e.GetPosition().x < 16 && m->has_box(n)) m->Toggle(n);
  }
  owner_->ClearTypeAhead();
  SetFocus();
}

void CMenuCol::OnLeftUp(wxMouseEvent& e) {
  if (!live()) return;
  const int n = EntryAt(e.GetPosition());
  if (n < 0) return;
  if (is_multi()) {
    (void)SelectItem(n);
    if (e.GetEventType() == wxEVT_LEFT_DCLICK) {
      auto* m = static_cast<CMultilist*>(this);
      if (m->has_box(n)) m->Toggle(n);
    }
    return;
  }
  (void)SelectItem(n);
  hover_.Stop();
  owner_->FocusList(this);
  owner_->ChooseItem();
}

void CMenuCol::OnRightDown(wxMouseEvent& e) {
  wxMenu popup;
  popup.Append(kHistoryCommand, "Message &History");
  CTRVMainFrame* frame = main_frame();
  popup.Bind(wxEVT_MENU, [frame](wxCommandEvent&) {
    if (frame != nullptr) history$show(*frame);
  }, kHistoryCommand);
  PopupMenu(&popup, e.GetPosition());
}

void CMenuCol::OnKeyDown(wxKeyEvent& e) {
  if (!live()) return;
  if (owner_->OnMenuKey(e)) return;
  // The blank is the menu's own (the list would take it as a selection key).
  if (e.GetKeyCode() == WXK_SPACE && !e.HasAnyModifiers()) {
    owner_->OnListChar(this, ' ');
    return;
  }
  e.Skip();
}

void CMenuCol::OnChar(wxKeyEvent& e) {
  if (!live()) return;
  const int ch = e.GetUnicodeKey() != WXK_NONE ? int(e.GetUnicodeKey()) : e.GetKeyCode();
  if (ch <= 0 || ch > 255) return;
  owner_->OnListChar(this, ch);
}

// ---- CMultilist -----------------------------------------------------------------------------

CMultilist::CMultilist(CMenuWnd* owner, int id, const wxRect& rect, std::vector<MenuEntry> entries,
                       const std::vector<int>* sub_widths)
    : CMenuCol(owner, id, rect, std::move(entries), sub_widths), checks_(entries_.size(), false) {}

bool CMultilist::has_box(int index) const {
  if (index < 0 || index >= count()) return false;
  const uint32_t f = entries_[size_t(index)].flags;
  return !(f & (kEntrySeparator | kEntryIndicator | kEntryNotSelectable | kEntryBackLine));
}

void CMultilist::set_checked(int index, bool on) {
  if (index < 0 || index >= count()) return;
  checks_[size_t(index)] = on;
  RefreshRow(size_t(index));
}

void CMultilist::Toggle(int index) {
  if (has_box(index)) set_checked(index, !checked(index));
}

int CMultilist::text_left(const wxRect& rect) const { return rect.x + 13; }

void CMultilist::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  const bool focus = IsSelected(n);
  // The check box area, then the entry beside it.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(focus ? colour(kMenuHighlightBackground) : colour(kMenuBackground)));
  dc.DrawRectangle(wxRect(rect.x, rect.y, 16, rect.height));
  if (has_box(int(n))) {
    const int side = std::min(11, rect.height - 2);
    const wxRect box(rect.x + 2, rect.y + (rect.height - side) / 2, side, side);
    dc.SetPen(wxPen(colour(kMenuText)));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(box);
    if (checks_[n]) {
      dc.SetPen(wxPen(colour(kMenuText), 2));
      dc.DrawLine(box.x + 2, box.y + side / 2, box.x + side / 2 - 1, box.GetBottom() - 2);
      dc.DrawLine(box.x + side / 2 - 1, box.GetBottom() - 2, box.GetRight() - 1, box.y + 2);
    }
  }
  wxRect rest(rect.x + 16, rect.y, rect.width - 16, rect.height);
  CMenuCol::OnDrawItem(dc, rest, n);
}

// ---- CMenuWnd -----------------------------------------------------------------------------

namespace {

long frame_style(const MenuDef& rec, bool bar) {
  long style = wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT;
  if (!bar) style |= wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX;
  else style |= wxBORDER_SIMPLE;
  // Any menu but an INACTIVE one stays above the other windows.
  if (!(rec.bits_c & MenuDef::kInactive)) style |= wxSTAY_ON_TOP;
  return style;
}

}  // namespace

CMenuWnd::CMenuWnd(CTRVMainFrame& frame, MenuDef* record, const wxPoint& origin, CMenuWnd* parent)
    : wxFrame(parent != nullptr ? static_cast<wxWindow*>(parent) : static_cast<wxWindow*>(&frame), wxID_ANY,
              wx_text(record->title), wxDefaultPosition, wxDefaultSize,
              frame_style(*record, menu$kind_of(*record) == MenuKind::kBar)),
      frame_(frame), record_(record), parent_(parent), origin_(origin), kind_(menu$kind_of(*record)) {
  if (parent_ != nullptr) parent_focus_ = parent_->focused_list();
  back_line_ = (record_->bits_a & MenuDef::kReplace) != 0;
  SetBackgroundColour(colour(kMenuBackground));
  Bind(wxEVT_PAINT, &CMenuWnd::OnPaint, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMenuWnd::OnCloseWindow, this);
  Bind(wxEVT_MOVE, &CMenuWnd::OnMoved, this);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    // Keys outside the lists (a MULTI menu's buttons) reach the menu too.
    if (wxWindow::FindFocus() != nullptr && dynamic_cast<CMenuCol*>(wxWindow::FindFocus()) != nullptr) {
      e.Skip();
      return;
    }
    if (!OnMenuKey(e)) e.Skip();
  });
}

CMenuWnd::~CMenuWnd() {
  if (parent_ != nullptr && parent_->submenu_ == this) {
    parent_->submenu_ = nullptr;
    parent_->submenu_index_ = -1;
  }
  if (g_menu.window == this) g_menu.window = nullptr;
  if (g_menu.key_window == this) g_menu.key_window = nullptr;
}

bool CMenuWnd::Build() {
  if (!menu_fonts().made || parent_ == nullptr) menu$load_fonts(this);  // every layout makes them again
  entries_ = menu$fill_columns(*record_);
  LayoutMenu();
  sub_widths_.clear();
  for (const MenuColumnLayout& c : layout_.columns) sub_widths_.push_back(c.sub_widths);
  const int y = layout_.first_y;
  for (size_t c = 0; c < entries_.size() && c < layout_.columns.size(); ++c) {
    const MenuColumnLayout& col = layout_.columns[c];
    const wxRect r(col.x, y, col.width, kind_ == MenuKind::kBar ? layout_.content_height : col.height);
    CMenuCol* list = kind_ == MenuKind::kMulti
                         ? new CMultilist(this, kFirstListId + int(c), r, entries_[c], &sub_widths_[c])
                         : new CMenuCol(this, kFirstListId + int(c), r, entries_[c], &sub_widths_[c]);
    lists_.push_back(list);
  }
  if (layout_.hscroll) {
    scrollbar_ = new wxScrollBar(this, wxID_ANY, wxPoint(0, layout_.client_height - window_metrics().hscroll),
                                 wxSize(layout_.client_width, window_metrics().hscroll), wxSB_HORIZONTAL);
    scrollbar_->SetScrollbar(0, layout_.scroll_page, layout_.scroll_range, layout_.scroll_page);
    scrollbar_->Bind(wxEVT_SCROLL_CHANGED, &CMenuWnd::OnScroll, this);
    scrollbar_->Bind(wxEVT_SCROLL_THUMBTRACK, &CMenuWnd::OnScroll, this);
    scrollbar_->Bind(wxEVT_SCROLL_LINEUP, &CMenuWnd::OnScroll, this);
    scrollbar_->Bind(wxEVT_SCROLL_LINEDOWN, &CMenuWnd::OnScroll, this);
    scrollbar_->Bind(wxEVT_SCROLL_PAGEUP, &CMenuWnd::OnScroll, this);
    scrollbar_->Bind(wxEVT_SCROLL_PAGEDOWN, &CMenuWnd::OnScroll, this);
  }
  if (kind_ == MenuKind::kMulti) {
    static const char* kLabels[3] = {"Done", "Back", "Exit"};
    static const int kIds[3] = {kDoneId, kBackId, kExitId};
    int x = layout_.button_x;
    for (int i = 0; i < 3; ++i) {
      auto* b = new ColorButton(this, kIds[i], kLabels[i], colour(kMenuText), colour(kMenuBackground),
                                colour(kMenuHighlightText));
      b->SetFont(menu_fonts().heading);
      b->SetSize(x, layout_.button_y, layout_.button_width, layout_.button_height);
      b->Bind(wxEVT_BUTTON, &CMenuWnd::OnButton, this);
      buttons_[i] = b;
      x += layout_.button_width + 8;
    }
  }
  ShowMenu();
  ShowMenuMessage();
  if (kind_ == MenuKind::kMulti && parent_ != nullptr) LoadChecks();
  return true;
}

void CMenuWnd::LayoutMenu() {
  WxMenuMeasure measure;
  MenuPlace place;
  const wxRect work = work_area(frame_);
  place.x = origin_.x;
  place.y = origin_.y;
  place.work_left = work.GetLeft();
  place.work_top = work.GetTop();
  place.work_right = work.GetRight() + 1;
  place.work_bottom = work.GetBottom() + 1;
  place.has_parent = parent_ != nullptr;
  if (parent_focus_ != nullptr) {
    place.parent_list_width = parent_focus_->GetSize().x;
    const int sel = parent_focus_->GetSelection();
    if (sel >= 0) place.parent_item_height = parent_focus_->GetItemRect(size_t(sel)).height;
  }
  place.menu_char_width = menu_fonts().char_width;
  place.minimized = frame_.IsIconized();
  layout_ = menu$layout(*record_, kind_, measure, window_metrics(), place);
  origin_ = wxPoint(layout_.origin_x, layout_.origin_y);
}

void CMenuWnd::ShowMenu() {
  SetClientSize(layout_.client_width + (kind_ == MenuKind::kMulti ? 2 : 0),
                layout_.client_height + (kind_ == MenuKind::kMulti ? 2 : 0));
  const int x = kind_ == MenuKind::kBar ? origin_.x : origin_.x - layout_.dx;
  PlaceAt(wxPoint(x, origin_.y - layout_.dy));
  Show(true);
  // A submenu opens beside its parent, which keeps the keyboard.
  if (parent_ == nullptr) Raise();
}

void CMenuWnd::Relayout(const wxPoint* origin) {
  if (closed_) return;
  if (parent_ == nullptr) menu$load_fonts(this);
  if (origin != nullptr) origin_ = *origin;
  LayoutMenu();
  for (size_t c = 0; c < lists_.size() && c < layout_.columns.size(); ++c) {
    const MenuColumnLayout& col = layout_.columns[c];
    sub_widths_[c] = col.sub_widths;
    lists_[c]->SetSize(col.x - scroll_pos_, layout_.first_y, col.width,
                       kind_ == MenuKind::kBar ? layout_.content_height : col.height);
    lists_[c]->RefillColumn();
  }
  SetClientSize(layout_.client_width + (kind_ == MenuKind::kMulti ? 2 : 0),
                layout_.client_height + (kind_ == MenuKind::kMulti ? 2 : 0));
  PlaceAt(wxPoint(kind_ == MenuKind::kBar ? origin_.x : origin_.x - layout_.dx, origin_.y - layout_.dy));
  if (submenu_ != nullptr && submenu_list_ != nullptr) {
    const wxPoint at = SubmenuOrigin(*submenu_->record(), submenu_list_, submenu_index_);
    submenu_->Relayout(&at);
  }
}

void CMenuWnd::ShowMenuMessage() {
  if (record_->message.empty()) return;
  g_menu.message_shown = true;
  post_message_line(0, record_->message);
}

size_t CMenuWnd::column_index(const CMenuCol* list) const {
  for (size_t i = 0; i < lists_.size(); ++i)
    if (lists_[i] == list) return i;
  return lists_.size();
}

void CMenuWnd::FocusList(CMenuCol* list) {
  focus_list_ = list;
  if (list != nullptr) {
    // The keys of every window of the chain act here (key_window), so the
    // keyboard itself stays where it is: a window that takes it away would
    // drop it when it closes.
    g_menu.key_window = this;
    list->SetFocus();
  }
}

void CMenuWnd::HoverFocus(CMenuCol* list, int index) {
  if (focus_list_ != nullptr && focus_list_ != list && column_index(focus_list_) < lists_.size())
    (void)focus_list_->SetSel(-1);
  focus_list_ = list;
  selected_index_ = index;
  g_menu.key_window = this;
  if (!list->HasFocus()) list->SetFocus();
}

int CMenuWnd::SelectFirstItem(bool cascade) {
  for (CMenuCol* list : lists_) {
    FocusList(list);
    for (int i = 0; i < list->count(); ++i) {
      const int r = cascade ? list->SelectItem(i) : list->SetSel(i);
      if (r == i) {
        selected_index_ = i;
        return i;
      }
    }
  }
  return -1;
}

wxPoint CMenuWnd::SubmenuOrigin(const MenuDef& sub, CMenuCol* list, int index) {
  if (sub.bits_a & MenuDef::kAtGiven) {
    const int cw = frame_.view() != nullptr ? frame_.view()->CellWidth() : 8;
    wxPoint p((std::max(sub.column, 1) - 1) * cw, row_pixel(frame_, std::max(sub.row, 1)));
    return frame_.view() != nullptr ? frame_.view()->ClientToScreen(p) : p;
  }
  if (kind_ == MenuKind::kBar) {
    const wxPoint left = list->ClientToScreen(wxPoint(0, 0));
    return wxPoint(left.x, GetScreenRect().GetBottom() + 1);
  }
  const wxRect item = index >= 0 ? list->GetItemRect(size_t(index)) : wxRect();
  return list->ClientToScreen(wxPoint(list->GetClientSize().x, item.y));
}

void CMenuWnd::OpenSubmenu(int32_t item, int index, CMenuCol* list) {
  if (item < 0 || item >= record_->item_count()) return;
  MenuDef* sub = record_->items[size_t(item)].submenu.get();
  if (sub == nullptr) return;
  if (sub->bits_a & MenuDef::kReplace) {
    if (g_menu.closing) return;
    g_menu.closing = true;
    CTRVMainFrame& frame = frame_;
    wxTheApp->CallAfter([&frame, sub] { (void)menu$replace_request(frame, 1, reinterpret_cast<uint64_t>(sub)); });
    return;
  }
  CMenuWnd* w = create_menu_window(frame_, sub, SubmenuOrigin(*sub, list, index), this);
  if (w == nullptr) {
    debug_print(frame_, "CMenuWnd creation failed\n");
    return;
  }
  submenu_ = w;
  submenu_item_ = item;
  submenu_index_ = index;
  submenu_list_ = list;
  // The focus stays with the list that opened it.
  FocusList(list);
}

void CMenuWnd::OpenCurrentSubmenu() {
  CMenuCol* list = nullptr;
  int index = -1;
  const int32_t item = GetCurrentItem(&list, &index);
  if (submenu_ != nullptr) {
    if (submenu_item_ == item) return;
    CloseSubmenu();
  }
  if (item >= 0 && record_->items[size_t(item)].submenu) OpenSubmenu(item, index, list);
}

void CMenuWnd::CloseSubmenu() {
  if (submenu_ == nullptr) return;
  CMenuWnd* sub = submenu_;
  // A submenu window that has the keyboard (it was clicked) gives it back
  // here before it goes, so that it never falls to the desktop with it.
  const std::vector<CMenuWnd*> below = chain_from(sub);
  for (CMenuWnd* w : below)
    if (w->IsActive()) Raise();
  if (std::find(below.begin(), below.end(), key_window()) != below.end()) g_menu.key_window = this;
  // Its own submenus first.
  sub->CloseSubmenu();
  if (sub->kind() == MenuKind::kMulti) sub->SyncChecks();
  submenu_ = nullptr;
  submenu_index_ = -1;
  submenu_item_ = -1;
  sub->Dispose();
  ShowMenuMessage();
}

int32_t CMenuWnd::GetCurrentItem(CMenuCol** list_out, int* index_out) {
  if (list_out != nullptr) *list_out = nullptr;
  if (index_out != nullptr) *index_out = -1;
  CMenuCol* list = focus_list_;
  if (list == nullptr) return -1;
  const int sel = list->GetSelection();
  if (list_out != nullptr) *list_out = list;
  if (index_out != nullptr) *index_out = sel;
  if (sel < 0 || sel >= list->count()) return -1;
  const int32_t item = list->entries()[size_t(sel)].item;
  if (item >= 0) record_->chosen = item;
  return item;
}

void CMenuWnd::ChooseItem() {
  if (!g_menu.active || g_menu.closing) return;
  CMenuCol* list = nullptr;
  int index = -1;
  const int32_t item = GetCurrentItem(&list, &index);
  if (back_line_ && list == (lists_.empty() ? nullptr : lists_[0]) && index == 0) {
    if (g_menu.closing) return;
    g_menu.closing = true;
    CTRVMainFrame& frame = frame_;
    wxTheApp->CallAfter([&frame] { (void)menu$replace_request(frame, uint64_t(-1), 0); });
    return;
  }
  if (item < 0) {
    CloseMenu();
    return;
  }
  const MenuItem& it = record_->items[size_t(item)];
  if (it.submenu) {
    if (it.submenu->bits_a & MenuDef::kReplace) {
      OpenSubmenu(item, index, list);
      return;
    }
    if (submenu_ == nullptr || submenu_item_ != item) {
      CloseSubmenu();
      OpenSubmenu(item, index, list);
    }
    if (submenu_ != nullptr) {
      (void)submenu_->SelectFirstItem(true);
      submenu_->FocusList(submenu_->focused_list());
    }
    return;
  }
  if (!(it.bits & MenuItem::kSelectable)) return;  // INVALID: the menu stays
  console::menu$answer_item(*record_, it.value);
  CloseMenu();
}

void CMenuWnd::ReturnToParent() {
  if (parent_ == nullptr) return;
  CMenuCol* back = parent_focus_ != nullptr ? parent_focus_ : parent_->focused_list();
  parent_->FocusList(back);
}

void CMenuWnd::GoBack() {
  typeahead_.clear();
  if (parent_ != nullptr) {
    ReturnToParent();
    return;
  }
  builtins::input_flags().back = 1;
  CloseMenu();
}

void CMenuWnd::Exit() {
  builtins::input_flags().exit = 1;
  CloseMenu();
}

void CMenuWnd::Help() {
  builtins::input_flags().help = 1;
  ChooseItem();
}

void CMenuWnd::Done() {
  if (g_menu.closing) return;
  g_menu.closing = true;
  CTRVMainFrame& frame = frame_;
  wxTheApp->CallAfter([&frame] { (void)menu$multi_done(frame, 0, 0); });
}

void CMenuWnd::CloseMenu() {
  // The whole chain closes; the top window reports to the main frame.
  if (g_menu.closing) return;
  g_menu.closing = true;
  CTRVMainFrame& frame = frame_;
  wxTheApp->CallAfter([&frame] { (void)menu$closed_request(frame, 0, 0); });
}

void CMenuWnd::LoadChecks() {
  for (size_t c = 0; c < lists_.size(); ++c) {
    auto* m = static_cast<CMultilist*>(lists_[c]);
    for (int i = 0; i < m->count(); ++i) {
      const int32_t item = m->entries()[size_t(i)].item;
      m->set_checked(i, item >= 0 && (record_->items[size_t(item)].bits & MenuItem::kChecked));
    }
  }
}

void CMenuWnd::SyncChecks() {
  if (kind_ != MenuKind::kMulti) return;
  for (CMenuCol* list : lists_) {
    auto* m = static_cast<CMultilist*>(list);
    for (int i = 0; i < m->count(); ++i) {
      const int32_t item = m->entries()[size_t(i)].item;
      if (item < 0) continue;
      uint32_t& bits = record_->items[size_t(item)].bits;
      bits = m->checked(i) ? (bits | MenuItem::kChecked) : (bits & ~MenuItem::kChecked);
    }
  }
}

void CMenuWnd::ClearChecks() {
  if (kind_ != MenuKind::kMulti) return;
  for (CMenuCol* list : lists_) {
    auto* m = static_cast<CMultilist*>(list);
    for (int i = 0; i < m->count(); ++i) m->set_checked(i, false);
  }
}

// ---- Keys ---------------------------------------------------------------------------------

bool CMenuWnd::OnMenuKey(wxKeyEvent& e) {
  if (closed_ || !g_menu.active) return true;
  if (CMenuWnd* w = key_window(); w != nullptr && w != this) return w->OnMenuKey(e);
  const int k = e.GetKeyCode();
  const bool alt = e.AltDown(), ctrl = e.ControlDown(), shift = e.ShiftDown();
  if (alt && (k == 'B' || k == 'b')) {
    // Break: a pending console read ends and the run loop goes to BREAK.
    interp::request$break();
    CloseMenu();
    return true;
  }
  if (ctrl && (k == 'Z' || k == 'z')) {
    Exit();
    return true;
  }
  // The keypad with NumLock off: the keypad digit codes 154 to 163.
  static const int kPadOff[10] = {WXK_NUMPAD_INSERT, WXK_NUMPAD_END,  WXK_NUMPAD_DOWN,  WXK_NUMPAD_PAGEDOWN,
                                  WXK_NUMPAD_LEFT,   WXK_NUMPAD_BEGIN, WXK_NUMPAD_RIGHT, WXK_NUMPAD_HOME,
                                  WXK_NUMPAD_UP,     WXK_NUMPAD_PAGEUP};
  for (int d = 0; d < 10; ++d)
    if (k == kPadOff[d]) {
      HandleMenuKey(154 + d);
      return true;
    }
  if (k >= WXK_NUMPAD0 && k <= WXK_NUMPAD9) {
    HandleMenuKey('0' + (k - WXK_NUMPAD0));
    return true;
  }
  switch (k) {
    case WXK_ESCAPE: GoBack(); return true;
    case WXK_F1: Help(); return true;
    case WXK_UP: MoveSelection(0); return true;
    case WXK_DOWN: MoveSelection(1); return true;
    case WXK_LEFT: MoveSelection(2); return true;
    case WXK_RIGHT: MoveSelection(3); return true;
    case WXK_TAB: MoveSelection(shift ? 5 : 4); return true;
    case WXK_HOME: MoveSelection(6); return true;
    case WXK_END: MoveSelection(7); return true;
    case WXK_PAGEUP: MoveSelection(8); return true;
    case WXK_PAGEDOWN: MoveSelection(9); return true;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: {
      // OnOK: Return is the last key, with the flags its entry gives.
      channels::key$set_last_code(13);
      const channels::KeyEntry entry = channels::key$entry(13);
      builtins::InputFlags& f = builtins::input_flags();
      if (entry.flags & channels::kKeyBack) f.back = 1;
      if (entry.flags & channels::kKeyExit) f.exit = 1;
      if (entry.flags & channels::kKeyHelp) f.help = 1;
      if (kind_ == MenuKind::kMulti) {
        wxWindow* focus = wxWindow::FindFocus();
        if (focus == buttons_[1]) GoBack();
        else if (focus == buttons_[2]) Exit();
        else Done();
      } else {
        ChooseItem();
      }
      return true;
    }
    default: break;
  }
  if (k >= WXK_F2 && k <= WXK_F12) {
    HandleMenuKey(173 + (k - WXK_F2));
    return true;
  }
  return false;
}

bool CMenuWnd::ActOnKeyRole(int code) {
  channels::key$set_last_code(code);
  const channels::KeyEntry entry = channels::key$entry(code);
  builtins::InputFlags& f = builtins::input_flags();
  if (entry.flags & (channels::kKeyExit | channels::kKeyHelp)) {
    if (entry.flags & channels::kKeyHelp) f.help = 1;
    f.exit = 1;
    CloseMenu();
    return true;
  }
  if (entry.flags & channels::kKeyBack) {
    f.back = 1;
    GoBack();
    return true;
  }
  return false;
}

void CMenuWnd::HandleMenuKey(int code) {
  if (ActOnKeyRole(code)) return;
  TypeAheadSearch((channels::key$entry(code).flags & channels::kKeyTerminator) ? 13 : code, focus_list_);
}

void CMenuWnd::OnListChar(CMenuCol* list, int ch) {
  if (CMenuWnd* w = key_window(); w != nullptr && w != this) {
    if (w->focused_list() != nullptr) w->OnListChar(w->focused_list(), ch);
    return;
  }
  focus_list_ = list;
  if (list->is_multi()) {
    auto* m = static_cast<CMultilist*>(list);
    const int sel = m->GetSelection();
    if (ch != ' ') {
      TypeAheadSearch(ch, list);
      return;
    }
    if (sel < 0) return;
    const MenuEntry& e = m->entries()[size_t(sel)];
    if (!(e.flags & kEntryIndicator)) {
      m->Toggle(sel);
      typeahead_.clear();
      return;
    }
    const bool continues = e.text.size() > typeahead_.size() && e.text[typeahead_.size()] == ' ' && !typeahead_.empty();
    if (continues) {
      typeahead_.clear();
      return;
    }
    if (submenu_ == nullptr) OpenCurrentSubmenu();
    if (submenu_ != nullptr) {
      (void)submenu_->SelectFirstItem(false);
      submenu_->FocusList(submenu_->focused_list());
    }
    return;
  }
  if (ActOnKeyRole(ch)) return;
  if (channels::key$entry(ch).flags & channels::kKeyTerminator) ch = 13;
  const int sel = list->GetSelection();
  if (ch == ' ' && sel >= 0 && (list->entries()[size_t(sel)].flags & kEntryIndicator)) {
    const std::string& text = list->entries()[size_t(sel)].text;
    const bool continues = !typeahead_.empty() && text.size() > typeahead_.size() && text[typeahead_.size()] == ' ';
    if (!continues) {
      ChooseItem();
      return;
    }
  }
  TypeAheadSearch(ch, list);
}

void CMenuWnd::TypeAheadSearch(int ch, CMenuCol* list) {
  if (list == nullptr) list = lists_.empty() ? nullptr : lists_[0];
  if (list == nullptr) return;
  if (ch == 8 || ch == 127) {
    if (!typeahead_.empty()) typeahead_.pop_back();
  } else if (ch == 21) {
    typeahead_.clear();
  } else {
    typeahead_ += static_cast<char>(ch);
  }
  for (CMenuCol* l : lists_) {
    if (l->is_multi() != list->is_multi()) continue;
    const int found = menu$prefix_match(l->entries(), typeahead_);
    if (found < 0) continue;
    if (l != list) {
      (void)list->SetSel(-1);
      FocusList(l);
    }
    (void)l->SelectItem(found);
    return;
  }
  // Nothing begins with it: the last character goes again.
  if (!typeahead_.empty()) typeahead_.pop_back();
  (void)list->SetSel(-1);
  if (!typeahead_.empty()) {
    const int found = menu$prefix_match(list->entries(), typeahead_);
    if (found >= 0) (void)list->SelectItem(found);
    wxBell();
  } else {
    for (CMenuCol* l : lists_) {
      for (int i = 0; i < l->count(); ++i)
        if (l->SelectItem(i) == i) {
          FocusList(l);
          return;
        }
    }
  }
}

void CMenuWnd::ColumnSwitch(size_t column, int start) {
  if (column >= lists_.size()) return;
  CMenuCol* target = lists_[column];
  FocusList(target);
  for (int i = std::max(start, 0); i < target->count(); ++i)
    if (target->SelectItem(i) == i) break;
  if (!layout_.hscroll || layout_.scroll_step == 0) return;
  const wxRect r = target->GetRect();
  if (r.GetLeft() < 0 && scroll_pos_ > 0) ScrollBy(-layout_.scroll_step);
  else if (r.GetRight() >= GetClientSize().x && scroll_pos_ < layout_.scroll_range - layout_.scroll_page)
    ScrollBy(layout_.scroll_step);
}

void CMenuWnd::MoveSelection(int move) {
  typeahead_.clear();
  (void)GetCurrentItem();
  CMenuCol* list = focus_list_;
  if (list == nullptr) {
    if (move == 4 && !lists_.empty()) ColumnSwitch(0, 0);
    return;
  }
  list->StopHover();
  const size_t col = column_index(list);
  const int n = list->count();
  int sel = list->GetSelection();
  auto scan = [&](int from, int step) {
    for (int i = from; i >= 0 && i < n; i += step)
      if (menu$entry_selectable(list->entries()[size_t(i)])) return i;
    return -1;
  };
  const bool first_col = col == 0;
  const int32_t item = sel >= 0 && sel < n ? list->entries()[size_t(sel)].item : -1;
  const bool has_sub = item >= 0 && record_->items[size_t(item)].submenu != nullptr;
  const int row = sel < 0 ? 0 : sel;
  // Another column of this window takes the selection at `at`.
  auto to_column = [&](size_t target, int at) {
    (void)list->SetSel(-1);
    ColumnSwitch(target, at);
  };
  // Left: the column before, or from the first column back to the parent.
  auto left_or_parent = [&](int at) {
    if (!first_col) to_column(col - 1, at);
    else if (parent_ != nullptr) ReturnToParent();
  };
  // Right: the next column, when there is one.
  auto next_column = [&](int at) {
    if (col + 1 >= lists_.size()) return false;
    to_column(col + 1, at);
    return true;
  };
  switch (move) {
    case 6: case 7: case 8: case 9: {
      // The list's own Home, End, Page Up and Page Down: no submenu opens.
      int target = -1;
      const int page = std::max(1, int(list->GetVisibleRowsEnd()) - int(list->GetVisibleRowsBegin()) - 1);
      if (move == 6) target = scan(0, 1);
      else if (move == 7) target = scan(n - 1, -1);
      else if (move == 8) target = scan(std::max(0, row - page), 1);
      else target = scan(std::min(n - 1, row + page), -1);
      if (target >= 0) {
        (void)list->SetSel(target);
        selected_index_ = target;
      }
      return;
    }
    default: break;
  }
  if (kind_ == MenuKind::kBar) {
    switch (move) {
      case 0: return;  // Up only empties the type-ahead text
      case 1:
        if (has_sub) ChooseItem();
        return;
      case 2:
        left_or_parent(row);
        return;
      case 3:
      case 4:
        if (move == 4 && has_sub) {
          ChooseItem();
          return;
        }
        (void)next_column(0);
        return;
      case 5:
        if (!first_col) to_column(col - 1, row);
        return;
      default: return;
    }
  }
  switch (move) {
    case 0: {
      const int up = scan((sel < 0 ? n : sel) - 1, -1);
      if (up >= 0) {
        (void)list->SelectItem(up);
        return;
      }
      left_or_parent(first_col ? row : (kind_ == MenuKind::kMulti ? lists_[col - 1]->count() : row));
      return;
    }
    case 1: {
      const int down = scan(sel < 0 ? 0 : sel + 1, 1);
      if (down >= 0) {
        (void)list->SelectItem(down);
        return;
      }
      (void)next_column(0);
      return;
    }
    case 2:
      left_or_parent(row);
      return;
    case 3:
      if (has_sub) {
        if (kind_ == MenuKind::kMulti) {
          if (submenu_ == nullptr) OpenCurrentSubmenu();
          if (submenu_ != nullptr) {
            (void)submenu_->SelectFirstItem(false);
            submenu_->FocusList(submenu_->focused_list());
          }
        } else {
          ChooseItem();
        }
        return;
      }
      (void)next_column(kind_ == MenuKind::kMulti ? row : 0);
      return;
    case 4:
      if (kind_ != MenuKind::kMulti && has_sub) {
        ChooseItem();
        return;
      }
      if (!next_column(0) && kind_ == MenuKind::kMulti && buttons_[0] != nullptr) {
        buttons_[0]->SetFocus();
        focus_list_ = nullptr;
      }
      return;
    case 5:
      if (!first_col) to_column(col - 1, kind_ == MenuKind::kMulti ? list->count() : row);
      return;
    default: return;
  }
}

// ---- Window events ------------------------------------------------------------------------

void CMenuWnd::ScrollBy(int amount) {
  const int limit = std::max(0, layout_.scroll_range - layout_.scroll_page);
  const int pos = std::clamp(scroll_pos_ + amount, 0, limit);
  if (pos == scroll_pos_) return;
  scroll_pos_ = pos;
  for (size_t c = 0; c < lists_.size() && c < layout_.columns.size(); ++c)
    lists_[c]->Move(layout_.columns[c].x - scroll_pos_, layout_.first_y);
  if (scrollbar_ != nullptr) scrollbar_->SetThumbPosition(scroll_pos_);
  Refresh();
}

void CMenuWnd::OnScroll(wxScrollEvent& e) { ScrollBy(e.GetPosition() - scroll_pos_); }

void CMenuWnd::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (lists_.empty()) return;
  // The vertical rules right of VBAR columns.
  dc.SetPen(wxPen(colour(kMenuItemBar), 1));
  for (size_t c = 0; c < layout_.columns.size(); ++c) {
    const MenuColumnLayout& col = layout_.columns[c];
    if (!col.vbar) continue;
    const int x = col.x + col.width - scroll_pos_;
    if (x >= layout_.first_x && x < layout_.first_x + layout_.client_width)
      dc.DrawLine(x, 0, x, layout_.content_height);
  }
  if (kind_ == MenuKind::kMulti) {
    bool focused = false;
    for (CMenuCol* l : lists_) focused = focused || l->HasFocus();
    dc.SetPen(wxPen(focused ? colour(kMenuHighlightText) : colour(kMenuItemBar), 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(layout_.first_x - 1, 0, layout_.content_width + 2, layout_.content_height + 2);
  }
}

void CMenuWnd::PlaceAt(const wxPoint& p) {
  placed_ = p;
  SetPosition(p);
}

void CMenuWnd::OnMoved(wxMoveEvent& e) {
  e.Skip();
  if (closed_ || placed_ == wxPoint(-1, -1)) return;
  const wxPoint now = GetPosition();
  if (now == placed_) return;
  // Moved by the user: every window of the chain, parents and submenus,
  // moves by the same amount, their origins with them.
  const wxPoint delta = now - placed_;
  CMenuWnd* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  for (CMenuWnd* w = top; w != nullptr; w = w->submenu_) {
    w->origin_ += delta;
    if (w == this) w->placed_ = now;
    else w->PlaceAt(w->placed_ + delta);
  }
}

void CMenuWnd::OnCloseWindow(wxCloseEvent& e) {
  // The close box: Exit.
  if (e.CanVeto()) e.Veto();
  Exit();
}

void CMenuWnd::OnButton(wxCommandEvent& e) {
  switch (e.GetId()) {
    case kDoneId: Done(); break;
    case kBackId: GoBack(); break;
    case kExitId: Exit(); break;
    default: break;
  }
}

// ---- The main frame's requests --------------------------------------------------------------

CMenuWnd* menu$window_up() { return g_menu.window; }

void menu$keys_typed() {
  if (g_menu.window == nullptr || !g_menu.active || g_menu.closing) return;
  wxTheApp->CallAfter([] { menu$feed_typeahead(); });
}

void menu$frame_resized(CTRVMainFrame&) {
  if (g_menu.window == nullptr || !g_menu.active) return;
  // After the view has its new size and the console its new font.
  wxTheApp->CallAfter([] {
    if (g_menu.window != nullptr && g_menu.active && !g_menu.closing) g_menu.window->Relayout();
  });
}

uint32_t menu$show_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  auto* rec = reinterpret_cast<MenuDef*>(lparam);
  if (rec == nullptr) {
    CTRVMainFrame::reply();
    return 0;
  }
  frame.ShowForRequest();
  g_menu.top = rec;
  g_menu.replacement = false;
  g_menu.active = true;
  g_menu.closing = false;
  start_top(frame, rec, wparam != 0);
  menu$feed_typeahead();
  return 0;
}

uint32_t menu$close_request(CTRVMainFrame& frame, uint64_t, uint64_t) {
  if (g_menu.window != nullptr && g_menu.active) menu_finished(frame);
  return 0;
}

uint32_t menu$closed_request(CTRVMainFrame& frame, uint64_t, uint64_t) {
  if (!g_menu.active) return 0;
  menu_finished(frame);
  return 0;
}

uint32_t menu$replace_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  if (!g_menu.active) return 0;
  g_menu.closing = false;
  if (wparam == 1 && lparam != 0) {
    start_top(frame, reinterpret_cast<MenuDef*>(lparam), false);
    g_menu.replacement = true;
  } else if (wparam == uint64_t(-1) && g_menu.top != nullptr) {
    start_top(frame, g_menu.top, false);
    g_menu.replacement = false;
    menu$feed_typeahead();
  } else {
    frame.Raise();
  }
  return 0;
}

namespace {

// The checked values of every MULTI level of the tree, submenus before the
// level that holds them.
void collect_checked(const MenuDef& level) {
  for (const MenuItem& it : level.items)
    if (it.submenu) collect_checked(*it.submenu);
  if (level.bits_a & MenuDef::kMulti) console::menu$answer_checked(level);
}

}  // namespace

uint32_t menu$multi_done(CTRVMainFrame& frame, uint64_t, uint64_t) {
  if (!g_menu.active) return 0;
  // The open windows' check marks go into their levels first. Checks made
  // in a submenu window that has closed since are in its level already, and
  // are answered too.
  for (CMenuWnd* w : chain_from(g_menu.window)) w->SyncChecks();
  const MenuDef* top = g_menu.window != nullptr ? g_menu.window->record() : g_menu.top;
  while (top != nullptr && top->parent != nullptr) top = top->parent;
  if (top != nullptr) collect_checked(*top);
  menu_finished(frame);
  return 0;
}

void menu$cancel(CTRVMainFrame& frame) {
  if (g_menu.active || g_menu.window != nullptr) menu_finished(frame);
}

void menu$feed_typeahead() {
  for (;;) {
    CMenuWnd* top = g_menu.window;
    if (top == nullptr || !g_menu.active || g_menu.closing) return;
    CMenuWnd* w = key_window();
    if (w == nullptr || (w->focused_list() == nullptr && w->lists().empty())) return;
    if (channels::typeahead$pending() <= 0) return;
    const int c = channels::console$next_char();
    if (c < 0) return;
    const bool multi = w->kind() == MenuKind::kMulti;
    switch (c) {
      case 5: w->MoveSelection(7); break;
      case 8: w->MoveSelection(6); break;
      case 26: w->Exit(); return;
      case 27: w->GoBack(); break;
      case 168: w->MoveSelection(0); break;
      case 169: w->MoveSelection(1); break;
      case 170: w->MoveSelection(2); break;
      case 171: w->MoveSelection(3); break;
      case 196: w->MoveSelection(8); break;
      case 197: w->MoveSelection(9); break;
      case 13:
      case 10:
        if (multi) w->Done();
        else w->ChooseItem();
        return;  // the menu's end: what follows waits for the next input
      case 194:
      case 195:
        if (w->focused_list() != nullptr) w->OnListChar(w->focused_list(), ' ');
        break;
      default:
        if (w->focused_list() != nullptr) w->OnListChar(w->focused_list(), c);
        break;
    }
  }
}

}  // namespace tv::gui
