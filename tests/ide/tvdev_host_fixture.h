// A language controller over a fake window with a host that answers its
// dialogs and records its sounds: the rig of the TVDevController command
// tests (Sort Text, Go down/up, SmartCopy).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "ide/editor/tvdev_controller.h"

namespace tv::ide::testing {

class AnsweringHost final : public TVDevHost {
 public:
  const KeyMap& key_map() const override { return map_; }
  bool gold() const override { return false; }
  void set_gold(bool) override {}
  TVDevControllerSettings settings() const override { return {}; }
  const std::string* find_macro(std::string_view) const override { return nullptr; }
  void store_macro(const std::string&, const std::string&) override {}
  void play_sound(std::string_view name) override { sounds.emplace_back(name); }
  std::optional<int32_t> ask_number(const std::string& title, const std::string&, int32_t, int32_t, int32_t) override {
    asked.push_back(title);
    return number;
  }
  std::optional<SortTextChoice> ask_sort_text(int32_t start_column) override {
    asked_column = start_column;
    return sort;
  }
  std::optional<int32_t> number;
  std::optional<SortTextChoice> sort;
  int32_t asked_column = 0;
  std::vector<std::string> asked, sounds;

 private:
  KeyMap map_;
};

struct Rig {
  explicit Rig(std::string_view text) {
    register_controller_languages();
    model.InitModel("Tabs4");
    model.SetText(text);
    model.set_line_ends('\n', 0);
    model.ClearHistory();
    c = std::make_unique<TVDevController>(&model, EditServices{&view, &clip, &drag}, &host);
    c->OnSetFocus();
  }
  TVDevEdit model;
  FakeViewport view;
  FakeClipboard clip;
  FakeDrag drag;
  AnsweringHost host;
  std::unique_ptr<TVDevController> c;
};

}  // namespace tv::ide::testing
