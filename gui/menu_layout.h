// The menu windows' measuring and placement, apart from any display: the
// entries each column list shows (texts and display flags), the sizes of
// items and columns with their sub-columns, the content and title widths,
// and how a vertical menu, a menu bar and a MULTI menu fit their window into
// the work area (moving the origin, scrolling sideways, cutting columns,
// opening to the left of the parent). Texts are measured through
// MenuMeasure, so the placement is the same over a window's fonts and over
// a fixed measure in tests. Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/menu_definitions.h"

namespace tv::gui {

// Display flags of a list entry.
inline constexpr uint32_t kEntryHeadingColours = 1, kEntryHeadingFont = 2, kEntrySeparator = 4,
                          kEntryIndicator = 8, kEntryReplaceKind = 16, kEntryMultiKind = 32, kEntryBackLine = 64,
                          kEntryNotSelectable = 128;

// One entry of a column list.
struct MenuEntry {
  std::string text;
  uint32_t flags = 0;
  int32_t item = -1;  // index into the level's items; -1 for the "Back" line
};

// CMenuWnd::FillColumns: the entries of each column of `level`, the "Back"
// line first when the level is REPLACE.
std::vector<std::vector<MenuEntry>> menu$fill_columns(const console::MenuDef& level);
// The display flags of one item.
uint32_t menu$display_flags(const console::MenuItem& item);
// True when an entry can take the selection (neither a heading nor a separator).
inline bool menu$entry_selectable(const MenuEntry& e) {
  return (e.flags & (kEntryNotSelectable | kEntrySeparator)) == 0;
}

// The pieces of an item text as drawn and measured: split at "|" into
// sub-columns and, when the text has a "|", each sub-column at "," into
// lines (a text without "|" is one line: commas are its own characters).
// Every non-empty piece ends with one blank.
std::vector<std::vector<std::string>> menu$sub_columns(std::string_view text);

// The first entry (from the top) whose text begins with `prefix`, compared
// without regard to case, that can be selected; -1 when none.
int menu$prefix_match(const std::vector<MenuEntry>& entries, std::string_view prefix);

struct MenuSize {
  int cx = 0, cy = 0;
};

// The text extents the layout needs.
class MenuMeasure {
 public:
  virtual ~MenuMeasure() = default;
  // The extent of a text in the menu font, or the menu heading font.
  virtual MenuSize text(std::string_view text, bool heading) = 0;
  // The extent of the title in the caption's font.
  virtual MenuSize title(std::string_view text) = 0;
};

// The window system's sizes the layout uses (pixels).
struct MenuMetrics {
  int menu_check = 13;   // room left of an entry's text (and again at its right)
  int vscroll = 16;      // width of a vertical scroll bar
  int hscroll = 16;      // height of a horizontal scroll bar
  int dlg_frame = 3;     // the window frame
  int size_button = 18;  // one caption button
  int indicator_height = 12;
  int indicator_width = 13;
};

// Where the window is to go.
struct MenuPlace {
  int x = 0, y = 0;                            // the origin (screen)
  int work_left = 0, work_top = 0, work_right = 1280, work_bottom = 1024;
  bool has_parent = false;                     // a submenu window
  int parent_list_width = 0;                   // the parent's focused list
  int parent_item_height = 0;                  // its selected entry (menu bars)
  int menu_char_width = 7;                     // the average menu character width ("A".."Z")
  bool minimized = false;                      // the main frame is minimised
};

enum class MenuKind { kVertical, kBar, kMulti };

struct MenuColumnLayout {
  int x = 0;          // left edge in the window's client area
  int width = 0, height = 0;
  bool vscroll = false;
  bool vbar = false;
  std::vector<int> sub_widths;  // the widest piece of each sub-column
};

struct MenuLayout {
  std::vector<MenuColumnLayout> columns;
  int content_width = 0, content_height = 0;
  int title_width = 0;
  int extra_width = 0;  // added to every column for a title wider than the content
  int client_width = 0, client_height = 0;
  int origin_x = 0, origin_y = 0;  // after moving it into the work area
  int dx = 0, dy = 0;              // the window goes to origin - (dx, dy)
  bool hscroll = false;
  int scroll_range = 0, scroll_page = 0, scroll_step = 0;
  int first_x = 0, first_y = 0;  // where the first column starts
  // A MULTI menu's buttons "Done", "Back", "Exit".
  int button_x = 0, button_y = 0, button_width = 0, button_height = 0;
};

// CMenuWnd::CalcMenuSize and LayoutMenu of the kind.
MenuLayout menu$layout(const console::MenuDef& level, MenuKind kind, MenuMeasure& measure, const MenuMetrics& metrics,
                       const MenuPlace& place);

// The kind of window a level is shown in.
inline MenuKind menu$kind_of(const console::MenuDef& level) {
  if (level.bits_a & console::MenuDef::kMenuBar) return MenuKind::kBar;
  if (level.bits_a & console::MenuDef::kMulti) return MenuKind::kMulti;
  return MenuKind::kVertical;
}

}  // namespace tv::gui
