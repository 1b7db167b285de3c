// Showing menus: the ring of modal menus, the standing menu, the answers.
#include "console/menu_run.h"

#include <array>
#include <memory>

#include "builtins/program_state.h"
#include "channels/key_table.h"
#include "interp/ask_set_hooks.h"
#include "interp/input_handlers.h"
#include "interp/window_bridge.h"
#include "runtime/status_codes.h"
#include "runtime/system_results.h"

namespace tv::console {

namespace {

bool g_window = false;

// The ring of the last 20 modal menus: each showing parses anew into the
// next slot, releasing the tree that held it.
std::array<std::unique_ptr<MenuDef>, 20> g_ring;
size_t g_next_slot = 0;

// The standing menu: its text and its tree.
std::string g_standing_text;
std::unique_ptr<MenuDef> g_standing;

// The running menu's answer: where the window side writes, and its room.
std::string* g_result = nullptr;
size_t g_room = 0;
std::string g_last_path;

// menu$show: the window shows the tree and the interpreter waits for the reply.
void show(MenuDef& tree, uint64_t wparam) {
  if (tree.bits_a & MenuDef::kNoSend) return;
  interp::WindowBridge* bridge = interp::window_bridge();
  if (bridge != nullptr) (void)bridge->send_to_window_thread(kMenuShowRequest, wparam, reinterpret_cast<uint64_t>(&tree));
}

// One modal showing of `tree` into `result`.
void run_modal(MenuDef& tree, std::string& result, size_t room, uint64_t wparam) {
  result.clear();
  runtime::string_result().clear();
  builtins::InputFlags& flags = builtins::input_flags();
  flags.back = flags.exit = flags.help = 0;
  tree.bookkeeping[0] = -1;
  g_result = &result;
  g_room = room;
  show(tree, wparam);
  g_result = nullptr;
  g_room = 0;
  // The last key the window side recorded is the terminator.
  flags.terminator = channels::key$terminator();
}

// A modal menu's tree in the next ring slot: parsed, marks cleared, the
// default path applied; 326 or 202 when the definition or the path is bad.
int prepare_modal(std::string_view definition, std::string_view default_path, MenuDef*& tree) {
  std::unique_ptr<MenuDef>& slot = g_ring[g_next_slot];
  g_next_slot = (g_next_slot + 1) % g_ring.size();
  slot.reset();
  if (int st = menu$parse(slot, definition); st != 0) return st;
  menu$clear_marks(*slot);
  if (int st = menu$apply_path(*slot, default_path); st != 0) return st;
  tree = slot.get();
  return 0;
}

// The INPUT MENU answer: the chosen value (or the checked ones) as the answer
// line. Without a window a menu cannot be shown (270), but a bad definition
// or default path is still reported as such first.
int menu_answer(std::string_view definition, std::string_view default_path, std::string& out) {
  if (!g_window) {
    out.clear();
    MenuDef* tree = nullptr;
    if (int st = prepare_modal(definition, default_path, tree); st != 0) return st;
    return status::NOTYETSUP;
  }
  return menu$run(out, static_cast<size_t>(interp::kAnswerLimit), definition, default_path);
}

// SET MENU: the standing menu. Headless, as for INPUT MENU, a definition that
// does not parse is 326 before the missing window's 270.
int define_menu(std::string_view text) {
  if (!g_window) {
    std::unique_ptr<MenuDef> tree;
    if (text.empty()) return status::NOTYETSUP;
    if (int st = menu$parse(tree, text); st != 0) return st;
    return status::NOTYETSUP;
  }
  return menu$define(text);
}

}  // namespace

void menu$set_window(bool shown) { g_window = shown; }
bool menu$window() { return g_window; }

int menu$run(std::string& result, size_t room, std::string_view definition, std::string_view default_path) {
  result.clear();
  MenuDef* tree = nullptr;
  if (int st = prepare_modal(definition, default_path, tree); st != 0) return st;
  // A preselected path is shown open; otherwise the first entry is selected.
  run_modal(*tree, result, room, (tree->bits_b & MenuDef::kPreselected) ? 1 : 0);
  return 0;
}

int menu$define(std::string_view definition) {
  if (definition.empty()) {
    g_standing_text.clear();
    g_standing.reset();
    return 0;
  }
  if (g_standing && definition == g_standing_text) return 0;
  g_standing.reset();
  g_standing_text.clear();
  std::unique_ptr<MenuDef> tree;
  if (int st = menu$parse(tree, definition); st != 0) return st;
  g_standing = std::move(tree);
  g_standing_text.assign(definition);
  // The standing menu is shown when it is defined; what is chosen there
  // goes nowhere (no INPUT waits for it).
  std::string ignored;
  run_modal(*g_standing, ignored, 0, 0);
  return 0;
}

const std::string& menu$standing_text() { return g_standing_text; }

int menu$reenter(std::string& result, size_t room) {
  result.clear();
  if (!g_standing) return status::NOTYETSUP;
  menu$clear_marks(*g_standing);
  g_standing->chosen = -1;
  run_modal(*g_standing, result, room, 0);
  return 0;
}

void menu$answer_item(const MenuDef& level, std::string_view value) {
  if (g_result == nullptr) return;
  menu$item_text(*g_result, value, g_room);
  g_last_path = menu$selection_path(level);
  runtime::string_result() = g_last_path;
}

void menu$answer_checked(const MenuDef& level) {
  if (g_result != nullptr) menu$collect_checked(*g_result, level, g_room);
}

const std::string& menu$last_path() { return g_last_path; }

void install_menu_services() {
  interp::input_hooks().menu_answer = menu_answer;
  interp::ChannelServiceHooks& h = interp::channel_service_hooks();
  h.define_menu = define_menu;
  h.menu_selection = [] { return g_last_path; };
}

}  // namespace tv::console
