// Showing menus: the modal menu of INPUT MENU (menu$run, with its ring of the
// last 20 parsed menus), the standing menu a program defines with SET
// WINDOW: MENU (menu$define) and runs again from an INPUT line's menu key
// (menu$reenter), and the answers the menu windows write while the
// interpreter waits: the chosen value, the selection path in _STRING, the
// checked values of a MULTI menu.
// Thread safety: menu$run, menu$define and menu$reenter run on the
// interpreter thread; the menu$answer_* routines run on the window thread
// while the interpreter waits for the menu's reply (the bridge's wait orders
// the two).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/menu_definitions.h"

namespace tv::console {

// The request number the menu is shown with (wparam 1 restores the chosen
// path, lparam the MenuDef* of the top level).
inline constexpr uint32_t kMenuShowRequest = 7061;
// The answer room of the menu key of an INPUT line.
inline constexpr size_t kKeyMenuRoom = 254;

// Whether a window shows menus (set by the window shell at start-up);
// without one INPUT MENU and SET WINDOW: MENU answer 270.
void menu$set_window(bool shown);
bool menu$window();

// menu$run: parses `definition` into the next ring slot, clears its marks,
// applies `default_path`, shows it and waits. The chosen value (or the
// checked values of a MULTI menu) is left in `result`, cut to `room`; the
// selection path in _STRING. 0, 326 for a definition that does not parse,
// 202 for a malformed default path.
int menu$run(std::string& result, size_t room, std::string_view definition, std::string_view default_path);

// menu$define: the standing menu. An empty text removes it; the same text
// as the one shown does nothing; any other is parsed (326 when it does not)
// and shown. 0 or 326.
int menu$define(std::string_view definition);
// The standing menu's definition text (empty: none).
const std::string& menu$standing_text();
// menu$reenter: runs the standing menu modally; the choice in `result`
// (cut to `room`). 0; 270 when there is no standing menu.
int menu$reenter(std::string& result, size_t room);

// Window side. The chosen value of an entry of `level`: the value into the
// running menu's result, and the selection path of `level` (its `chosen`
// entries up through its parents) into _STRING.
void menu$answer_item(const MenuDef& level, std::string_view value);
// The checked values of `level` appended to the result, one per line.
void menu$answer_checked(const MenuDef& level);
// The last selection path (ASK WINDOW: MENU).
const std::string& menu$last_path();

// Installs the INPUT MENU answer and the SET WINDOW: MENU hooks.
void install_menu_services();

}  // namespace tv::console
