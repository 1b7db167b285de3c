// A fake window for the edit controller: a viewport of fixed 8 x 16 cells
// that records what the controller asked of it (repaints, caret, capture,
// timers, posted commands, status text, menus), a clipboard kept in memory
// and a drag source that drops into a chosen controller. Used by the
// controller tests and the controller-script fuzz target.
#pragma once

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ide/editor/editor.h"

namespace tv::ide::testing {

class FakeViewport final : public EditViewport {
 public:
  int32_t line_height() const override { return 16; }
  int32_t char_width() const override { return 8; }
  int32_t client_width() const override { return width; }
  int32_t client_height() const override { return height; }
  int32_t first_line() const override { return top; }
  int32_t first_column() const override { return left; }
  void scroll_to(int32_t line, int32_t column) override {
    top = std::max(0, line);
    left = std::max(0, column);
    ++scrolls;
  }
  void invalidate_lines(int32_t first, int32_t last) override { invalid.emplace_back(first, last); }
  void invalidate_all() override { invalid.emplace_back(0, INT32_MAX); }
  void on_line_count(int32_t lines) override { line_count = lines; }
  void create_caret(int32_t w, int32_t h, bool s) override {
    caret = true;
    caret_w = w;
    caret_h = h;
    solid = s;
    shown = false;
  }
  void destroy_caret() override { caret = shown = false; }
  void show_caret(bool show) override { shown = show; }
  void move_caret(EditPoint client) override { caret_at = client; }
  void capture_mouse() override { capture = true; }
  void release_mouse() override { capture = false; }
  bool has_capture() const override { return capture; }
  EditPoint mouse_position() const override { return mouse; }
  void set_mouse_cursor(EditMouseCursor c) override { cursor = c; }
  void start_timer(int32_t id, int32_t period) override { timers.emplace_back(id, period); }
  void stop_timer(int32_t id) override { timers.erase(std::remove_if(timers.begin(), timers.end(), [&](auto& t) { return t.first == id; }), timers.end()); }
  void post_command(int32_t command) override { posted.push_back(command); }
  void set_status_text(const std::string& text) override { status = text; }
  void show_context_menu(EditPoint client, const std::vector<EditMenuItem>& items) override {
    menu_at = client;
    menu = items;
  }

  int32_t width = 808;    // the gutter and 98 columns
  int32_t height = 160;   // 10 lines
  int32_t top = 0;
  int32_t left = 0;
  int32_t scrolls = 0;
  int32_t line_count = 0;
  std::vector<std::pair<int32_t, int32_t>> invalid;
  bool caret = false, shown = false, solid = false;
  int32_t caret_w = 0, caret_h = 0;
  EditPoint caret_at;
  bool capture = false;
  EditPoint mouse;
  EditMouseCursor cursor = EditMouseCursor::kDefault;
  std::vector<std::pair<int32_t, int32_t>> timers;
  std::vector<int32_t> posted;
  std::string status;
  EditPoint menu_at;
  std::vector<EditMenuItem> menu;
};

class FakeClipboard final : public EditClipboard {
 public:
  void set(const EditClipData& d) override {
    data = d;
    ++sets;
  }
  bool has_text() const override { return !data.text.empty(); }
  bool get(EditClipData* out) override {
    if (data.text.empty()) return false;
    *out = data;
    return true;
  }
  EditClipData data;
  int sets = 0;
};

// Drops into `target` at `point` (client pixels) with `modifiers`; no
// target: the drag is cancelled, or answers `outside` (another program).
class FakeDrag final : public EditDragSource {
 public:
  DropEffect do_drag(const EditClipData& d) override {
    dragged = d;
    ++drags;
    if (!target) return outside;
    const DropEffect e = target->OnDragEnter(point, true, modifiers);
    if (e == DropEffect::kNone) {
      target->OnDragLeave();
      return e;
    }
    return target->OnDrop(point, d, e) ? e : DropEffect::kNone;
  }
  SECEditController* target = nullptr;
  EditPoint point;
  uint32_t modifiers = 0;
  DropEffect outside = DropEffect::kNone;
  EditClipData dragged;
  int drags = 0;
};

// Registers the test languages once: the shipped ones and "Tabs4", a plain
// configuration with tab size 4 that keeps tabs.
inline void register_controller_languages() {
  static const bool done = [] {
    auto& reg = LanguageRegistry::instance();
    reg.Register("Tarvex", std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(130)));
    reg.Register("NonTV", std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(151)));
    auto tabs = std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(151));
    SECEditLangConfig::Contents c = tabs->contents();
    c.tab_size = 4;
    c.replace_tabs = false;
    c.auto_indent = true;
    c.virtual_whitespace = false;
    tabs->Load(std::move(c));
    tabs->set_name("Tabs4");
    reg.Register("Tabs4", tabs);
    return true;
  }();
  (void)done;
}

// A model with a text, a controller with the focus over a fake window.
struct ControllerRig {
  explicit ControllerRig(std::string_view text, std::string_view language = "Tabs4") {
    register_controller_languages();
    model.InitModel(language);
    model.SetText(text);
    model.set_line_ends('\n', 0);
    model.ClearHistory();
    controller = std::make_unique<SECEditController>(&model, EditServices{&view, &clip, &drag});
    controller->OnSetFocus();
  }
  SECEditController& c() { return *controller; }
  std::string text() const { return model.GetAllText(); }
  // Client pixel of a position (no scrolling): the left edge of its cell.
  EditPoint at(int32_t line, int32_t display_col) const { return {20 + display_col * 8, line * 16 + 4}; }
  void key(int32_t k, uint32_t mods = 0) { (void)controller->OnKeyDown(k, mods); }
  void type(std::string_view s) {
    for (char ch : s) controller->OnChar(std::string_view(&ch, 1));
  }
  // Runs the posted commands as the window's event loop would.
  void run_posted() {
    std::vector<int32_t> p;
    std::swap(p, view.posted);
    for (int32_t id : p) (void)controller->ExecuteCommand(id);
  }

  TVDevEdit model;
  FakeViewport view;
  FakeClipboard clip;
  FakeDrag drag;
  std::unique_ptr<SECEditController> controller;
};

}  // namespace tv::ide::testing
