// The menu windows of INPUT MENU and the standing menu: CMenuWnd with its
// kinds CMenuVert (a vertical menu of one or more columns), CMenuBar (a bar
// whose items pull down submenus) and CMenuMulti (check lists with "Done",
// "Back" and "Exit"), each column an owner-drawn list (CMenuCol, or
// CMultilist in a CMenuMulti). Submenus open as further windows chained to
// their parent; a REPLACE submenu takes the place of the whole menu. The
// chosen value, the selection path and the flags _EXIT, _BACK, _HELP and the
// terminator are written on the window thread before the menu's request is
// released. Keys, the type-ahead search and the keys typed before the menu
// was shown are handled here too. Window thread only.
#pragma once

#include <wx/font.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/timer.h>
#include <wx/vlbox.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/menu_definitions.h"
#include "gui/menu_layout.h"

namespace tv::gui {

class CTRVMainFrame;
class CMenuWnd;
class ColorButton;

// The main frame's menu fonts (LoadMenuFonts): the menu font, the heading
// font, and the average width of "A" to "Z" in the menu font.
struct MenuFonts {
  wxFont menu, heading;
  int char_width = 7;
  bool made = false;
};
MenuFonts& menu_fonts();
// CTRVMainFrame::LoadMenuFonts: section "fonts" keys "menu font", "menu
// pointsize", "menu heading font", "menu heading pointsize".
void menu$load_fonts(wxWindow* window);

// CMenuCol: one column of a vertical menu or a menu bar.
class CMenuCol : public wxVListBox {
 public:
  CMenuCol(CMenuWnd* owner, int id, const wxRect& rect, std::vector<MenuEntry> entries,
           const std::vector<int>* sub_widths);
  ~CMenuCol() override;

  virtual bool is_multi() const { return false; }
  const std::vector<MenuEntry>& entries() const { return entries_; }
  int count() const { return int(entries_.size()); }
  CMenuWnd* owner() const { return owner_; }

  // SetSelection: refuses headings and separators (the old selection is
  // returned); -1 clears it. Moving it off the item whose submenu is open
  // closes that submenu.
  int SetSel(int index);
  // SelectItem: SetSel, then an entry with a submenu (not REPLACE) opens it
  // and the entry becomes the owner's selected index.
  int SelectItem(int index);
  // The entry under a point of the client area (-1 none).
  int EntryAt(const wxPoint& p) const;
  void StopHover() { hover_.Stop(); }
  // The list's window is up and a menu waits for its answer.
  bool live() const;
  void RefillColumn();

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
  virtual int text_left(const wxRect& rect) const;

  CMenuWnd* owner_;
  std::vector<MenuEntry> entries_;
  const std::vector<int>* sub_widths_;  // the window's column slot owns them
  int column_width_ = 0;
  int sub_width_sum_ = 0;
  wxPoint last_mouse_{-1, -1};
  wxTimer hover_;

 private:
  void OnMouseMove(wxMouseEvent& e);
  void OnHoverTick(wxTimerEvent& e);
  void OnLeftDown(wxMouseEvent& e);
  void OnLeftUp(wxMouseEvent& e);
  void OnRightDown(wxMouseEvent& e);
  void OnKeyDown(wxKeyEvent& e);
  void OnChar(wxKeyEvent& e);
};

// CMultilist: a check list column of a CMenuMulti.
class CMultilist : public CMenuCol {
 public:
  CMultilist(CMenuWnd* owner, int id, const wxRect& rect, std::vector<MenuEntry> entries,
             const std::vector<int>* sub_widths);
  bool is_multi() const override { return true; }
  bool checked(int index) const { return index >= 0 && index < count() && checks_[size_t(index)]; }
  void set_checked(int index, bool on);
  void Toggle(int index);
  // Whether an entry has a check box (neither a separator nor a submenu).
  bool has_box(int index) const;

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  int text_left(const wxRect& rect) const override;

 private:
  std::vector<bool> checks_;
};

class CMenuWnd : public wxFrame {
 public:
  CMenuWnd(CTRVMainFrame& frame, console::MenuDef* record, const wxPoint& origin, CMenuWnd* parent);
  ~CMenuWnd() override;

  // Create: the column lists, the layout, the window placed and shown.
  bool Build();
  console::MenuDef* record() const { return record_; }
  MenuKind kind() const { return kind_; }
  CMenuWnd* parent_menu() const { return parent_; }
  CMenuWnd* submenu() const { return submenu_; }
  const std::vector<CMenuCol*>& lists() const { return lists_; }
  CMenuCol* focused_list() const { return focus_list_; }
  int selected_index() const { return selected_index_; }
  void set_selected_index(int i) { selected_index_ = i; }
  bool back_line() const { return back_line_; }
  const std::string& typeahead_text() const { return typeahead_; }

  // The operations of the menu.
  int SelectFirstItem(bool cascade);
  void OpenSubmenu(int32_t item, int index, CMenuCol* list);
  void OpenCurrentSubmenu();  // 7064
  void CloseSubmenu();
  int32_t GetCurrentItem(CMenuCol** list = nullptr, int* index = nullptr);
  void ChooseItem();
  void GoBack();
  void Exit();
  void Help();
  void Done();  // a MULTI menu's Done
  void CloseMenu();
  void HandleMenuKey(int code);
  // The exit, help and back roles of a key (the key table's): sets the flag
  // and closes the menu or goes back; false when the key has none of them.
  bool ActOnKeyRole(int code);
  void TypeAheadSearch(int ch, CMenuCol* list);
  void HoverFocus(CMenuCol* list, int index);
  void FocusList(CMenuCol* list);
  void ReturnToParent();
  // Keys of the window and its lists; true when the key was the menu's.
  bool OnMenuKey(wxKeyEvent& e);
  void OnListChar(CMenuCol* list, int ch);
  // The moves: 0 up, 1 down, 2 left, 3 right, 4 Tab, 5 Shift+Tab; 6 Home,
  // 7 End, 8 Page Up, 9 Page Down (the list's own keys).
  void MoveSelection(int move);
  // CMenuMulti: check marks from and into the items.
  void LoadChecks();
  void SyncChecks();
  void ClearChecks();
  // The screen point where a submenu of `item`, shown from entry `index`
  // of `list`, is placed.
  wxPoint SubmenuOrigin(const console::MenuDef& sub, CMenuCol* list, int index);
  // The type-ahead text is emptied (a move, a click, Back).
  void ClearTypeAhead() { typeahead_.clear(); }
  const MenuLayout& layout() const { return layout_; }
  // 7070: laid out again (the fonts made again for the top window) at its
  // origin, or at `origin` when given; an open submenu follows.
  void Relayout(const wxPoint* origin = nullptr);
  // The window is closed and waits to be deleted: it takes no more input.
  bool closed() const { return closed_; }
  void Dispose() {
    closed_ = true;
    Hide();
    Destroy();
  }

 private:
  void LayoutMenu();
  void ShowMenu();
  void ShowMenuMessage();
  void ColumnSwitch(size_t column, int start);
  size_t column_index(const CMenuCol* list) const;
  void OnPaint(wxPaintEvent& e);
  void OnScroll(wxScrollEvent& e);
  void OnCloseWindow(wxCloseEvent& e);
  void OnButton(wxCommandEvent& e);
  void OnMoved(wxMoveEvent& e);
  // Places the window at `p` (screen) and remembers it as where it is.
  void PlaceAt(const wxPoint& p);
  void ScrollBy(int amount);

  CTRVMainFrame& frame_;
  console::MenuDef* record_;
  CMenuWnd* parent_;
  CMenuWnd* submenu_ = nullptr;
  int submenu_index_ = -1;
  int32_t submenu_item_ = -1;
  CMenuCol* submenu_list_ = nullptr;
  CMenuCol* parent_focus_ = nullptr;  // the parent's list that had the focus
  wxPoint origin_;
  MenuKind kind_;
  MenuLayout layout_;
  std::vector<std::vector<MenuEntry>> entries_;
  std::vector<CMenuCol*> lists_;
  std::vector<std::vector<int>> sub_widths_;
  CMenuCol* focus_list_ = nullptr;
  int selected_index_ = -1;
  std::string typeahead_;
  bool back_line_ = false;
  int scroll_pos_ = 0;
  wxScrollBar* scrollbar_ = nullptr;
  ColorButton* buttons_[3] = {nullptr, nullptr, nullptr};  // Done, Back, Exit
  bool closed_ = false;
  wxPoint placed_{-1, -1};  // where the window was put; a move elsewhere is the user's
};

// The main frame's menu requests.
uint32_t menu$show_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);     // 7061
uint32_t menu$close_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7062
uint32_t menu$closed_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);   // 7063
uint32_t menu$replace_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);  // 7065
uint32_t menu$multi_done(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);       // 7066
// The menu that is up is closed without an answer and its request released
// (the frame's cancel and close).
void menu$cancel(CTRVMainFrame& frame);
// The main frame was resized: the menu that is up is laid out again (7070).
void menu$frame_resized(CTRVMainFrame& frame);
// Keys were typed into the console while a menu may be up: they act on it
// (the keyboard may have stayed with the main window).
void menu$keys_typed();
// The top-level menu window that is up (null when none).
CMenuWnd* menu$window_up();
// The keys waiting in the console's type-ahead buffer act on the menu that is
// up (menu$feed_typeahead; menu$key_command when a CMultilist has the focus).
void menu$feed_typeahead();

}  // namespace tv::gui
