// Menu definitions: the comma-separated definition language of INPUT MENU
// ("File={New,Open},%BAR,Quit") parsed into a tree of menu levels with their
// entries and column layout, the default path that preselects entries, and
// the answers the menu windows write back (chosen value, selection path,
// checked values). The windows themselves read these records. Interpreter
// thread only (the window side writes answers while the interpreter waits).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::console {

struct MenuDef;

// One entry of a level.
struct MenuItem {
  static constexpr uint32_t kSelectable = 0x1, kBar = 0x2, kChecked = 0x4, kHeading = 0x8;
  std::string text;                  // shown, unquoted
  std::string value;                 // returned when chosen
  std::unique_ptr<MenuDef> submenu;  // opened by the item; none otherwise
  uint32_t bits = 0;
};

// One column of a level.
struct MenuCol {
  static constexpr uint32_t kVbar = 0x1;
  int32_t visible_rows = 0;
  int32_t first_item = 0;
  int32_t item_count = 0;
  int32_t offset = 0;
  int32_t width = 0;
  int32_t width_with_separator = 0;
  int32_t width_setting = 0;  // WIDTH, inherited by the next column
  uint32_t bits = 0;
};

// One menu level (the top menu or a submenu).
struct MenuDef {
  // bits_a
  static constexpr uint8_t kAtGiven = 0x01, kTopOrReplace = 0x02, kReplace = 0x04, kLockstep = 0x08, kMulti = 0x10,
                           kNoSend = 0x20, kAutoVbar = 0x40, kMenuBar = 0x80;
  // bits_b
  static constexpr uint8_t kDropdown = 0x01, kAutoDisplay = 0x04, kPreselected = 0x08, kColumnCentred = 0x10,
                           kRowCentred = 0x20, kBorder = 0xC0;
  // bits_c
  static constexpr uint8_t kInactive = 0x01, kNoMouseOver = 0x02, kAttached = 0x04;

  std::string title;
  std::string message;
  int32_t column = 4;
  int32_t row = 4;
  int32_t total_width = 0;
  int32_t tallest_column = 0;
  int32_t maximum_width = 0;
  std::vector<MenuItem> items;
  std::vector<MenuCol> columns;
  int32_t chosen = -1;
  int32_t bookkeeping[4] = {-1, 0, 0, 0};
  int32_t items_per_column = 1000;
  int32_t columns_wanted = 1;
  MenuDef* parent = nullptr;
  uint8_t bits_a = kLockstep | kAutoVbar;
  uint8_t bits_b = kAutoDisplay | kBorder;
  uint8_t bits_c = 0;

  int32_t item_count() const { return int32_t(items.size()); }
};

// The console size that AT CENTER centres on.
struct MenuScreen {
  int32_t rows = 25;
  int32_t columns = 80;
  bool status_area_shown = false;  // the status area takes 5 rows
};

// Submenus nest at most this deep; a deeper definition does not parse.
inline constexpr int kMenuMaxDepth = 64;

// menu$parse: 0 and the tree, or 326 (BADMENU) when the definition does
// not parse (tree left empty).
int menu$parse(std::unique_ptr<MenuDef>& tree, std::string_view definition, const MenuScreen& screen = {});

// menu$clear_marks: no preselection, nothing chosen, nothing checked, in
// every level.
void menu$clear_marks(MenuDef& tree);

// menu$apply_path: the default path "#n;#m;..." preselects the n-th
// selectable entry of the top level, the m-th of its submenu, and so on.
// 0, or 202 (ILLNUM) for a malformed path.
int menu$apply_path(MenuDef& tree, std::string_view path);

// menu$selection_path: "#n;#m" for the chosen entry of `level` and the
// chosen entries of the levels above it (at most 100 characters).
std::string menu$selection_path(const MenuDef& level);

// menu$item_text: the chosen value cut to the answer room.
void menu$item_text(std::string& result, std::string_view value, size_t room);

// menu$collect_checked: the values of the checked entries of a MULTI
// level, one per line, while they fit below the room.
void menu$collect_checked(std::string& result, const MenuDef& level, size_t room);

}  // namespace tv::console
