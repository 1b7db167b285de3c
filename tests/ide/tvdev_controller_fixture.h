// A fake application for the language controller: the key map (the
// defaults unless a test changes it), the GOLD state, the stored macros, the
// settings, scripted answers of the number dialogs, the sounds and frame
// calls recorded, and keys turned into characters as a US keyboard types
// them. TVDevRig puts a controller over a model and the fake window of
// controller_fixture.h and plays key scripts of (virtual key, extended,
// modifiers) as the window would: key-down and key-up messages, and the
// characters of a key nobody consumed.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ide/editor/editor.h"
#include "tests/ide/controller_fixture.h"

namespace tv::ide::testing {

class FakeTVDevHost : public TVDevHost {
 public:
  FakeTVDevHost() { LoadDefaultKeyMap(&map); }

  const KeyMap& key_map() const override { return map; }
  bool gold() const override { return gold_on; }
  void set_gold(bool on) override { gold_on = on; }
  TVDevControllerSettings settings() const override { return config; }
  const std::string* find_macro(std::string_view name) const override {
    const auto it = macros.find(std::string(name));
    return it == macros.end() ? nullptr : &it->second;
  }
  void store_macro(const std::string& name, const std::string& keys) override {
    macros[name] = keys;
    stored.push_back(name);
  }
  void count_command_use(int32_t id) override { usage.CountCommandUse(id); }
  void play_sound(std::string_view name) override { sounds.emplace_back(name); }
  std::optional<int32_t> ask_number(const std::string& title, const std::string& prompt, int32_t initial,
                                    int32_t low, int32_t high) override {
    asked.push_back({title, prompt, initial, low, high});
    if (answers.empty()) return std::nullopt;
    const std::optional<int32_t> a = answers.front();
    answers.pop_front();
    return a;
  }
  void repeat_running(bool running) override { repeat_log.push_back(running); }
  void macro_aborted() override { ++aborted; }
  bool run_gold_alt_command(int32_t id) override {
    gold_alt.push_back(id);
    if (on_gold_alt) on_gold_alt(id);
    return true;
  }
  KeyModifiers modifiers_held() const override { return held; }
  std::string translate_key(int32_t key, bool extended, const KeyboardState& state) override {
    if (extended) return {};
    const bool shift = (state[vk::kShift] & kKeyStateDown) != 0;
    if ((state[vk::kControl] & kKeyStateDown) != 0 || (state[vk::kMenu] & kKeyStateDown) != 0) return {};
    if (key >= 'A' && key <= 'Z') return std::string(1, static_cast<char>(shift ? key : key - 'A' + 'a'));
    if (key >= '0' && key <= '9') return shift ? std::string(1, ")!@#$%^&*("[key - '0']) : std::string(1, char(key));
    if (key >= vk::kNumpad0 && key <= vk::kNumpad9) return std::string(1, static_cast<char>('0' + key - vk::kNumpad0));
    if (key == vk::kSpace) return " ";
    if (key == 187) return shift ? "+" : "=";
    if (key == 190) return shift ? ">" : ".";
    return {};
  }

  // A US layout's letters, digits and blank.
  bool key_of_character(std::string_view utf8, int32_t* key, KeyModifiers* mods) override {
    if (utf8.size() != 1) return false;
    const char c = utf8[0];
    *mods = KeyModifiers{};
    if (c >= 'a' && c <= 'z') *key = c - 'a' + 'A';
    else if (c >= 'A' && c <= 'Z') {
      *key = c;
      mods->shift = true;
    }
    else if (c >= '0' && c <= '9') *key = c;
    else if (c == ' ') *key = vk::kSpace;
    else return false;
    return true;
  }

  struct Asked {
    std::string title, prompt;
    int32_t initial, low, high;
  };
  KeyMap map;
  bool gold_on = false;
  TVDevControllerSettings config;
  std::map<std::string, std::string> macros;
  std::vector<std::string> stored;
  CommandUsage usage;
  std::vector<std::string> sounds;
  std::deque<std::optional<int32_t>> answers;
  std::vector<Asked> asked;
  std::vector<bool> repeat_log;
  int aborted = 0;
  std::vector<int32_t> gold_alt;
  std::function<void(int32_t)> on_gold_alt;
  KeyModifiers held;
};

// One key of a script: the virtual key, its extended bit and the modifiers
// held (kModShift, kModCtrl, kModAlt).
struct ScriptKey {
  int32_t key;
  bool extended = false;
  uint32_t mods = 0;
};

// The keys of a text typed on a US keyboard (letters, digits, blanks).
inline std::vector<ScriptKey> keys_of(std::string_view text) {
  std::vector<ScriptKey> out;
  for (const char ch : text) {
    if (ch >= 'a' && ch <= 'z') out.push_back({ch - 'a' + 'A'});
    else if (ch >= 'A' && ch <= 'Z') out.push_back({ch, false, kModShift});
    else if (ch >= '0' && ch <= '9') out.push_back({ch});
    else if (ch == ' ') out.push_back({vk::kSpace});
  }
  return out;
}

inline constexpr ScriptKey kGold{vk::kEscape};

struct TVDevRig {
  explicit TVDevRig(std::string_view text, FakeTVDevHost* shared = nullptr, std::string_view language = "Tabs4")
      : host(shared != nullptr ? shared : &own) {
    register_controller_languages();
    model.InitModel(language);
    model.SetText(text);
    model.set_line_ends('\n', 0);
    model.ClearHistory();
    controller = std::make_unique<TVDevController>(&model, EditServices{&view, &clip, &drag}, host);
    controller->OnSetFocus();
  }
  TVDevController& c() { return *controller; }
  std::string text() const { return model.GetAllText(); }
  SECEditLineCol caret() const { return controller->GetCaretPos(); }

  // A key-down as the window delivers it; a key nobody consumed types its
  // characters (the window's char event, not for Control or Alt).
  bool down(ScriptKey k) {
    const bool consumed = controller->OnKeyMessage(
        {KeyMessage::kKeyDown, k.key, k.extended ? kExtendedKeyBit : 0u, (k.mods & kModAlt) != 0}, k.mods);
    if (!consumed && (k.mods & (kModCtrl | kModAlt)) == 0) {
      KeyboardState state{};
      if ((k.mods & kModShift) != 0) state[vk::kShift] = kKeyStateDown;
      const std::string typed = host->translate_key(k.key, k.extended, state);
      if (!typed.empty()) controller->OnChar(typed);
    }
    return consumed;
  }
  void up(ScriptKey k) {
    (void)controller->OnKeyMessage({KeyMessage::kKeyUp, k.key, k.extended ? kExtendedKeyBit : 0u, false}, k.mods);
  }
  // Each key pressed and released, its modifiers pressed around it.
  void press(ScriptKey k) {
    const std::pair<uint32_t, int32_t> modifiers[] = {{kModShift, vk::kShift}, {kModCtrl, vk::kControl},
                                                      {kModAlt, vk::kMenu}};
    uint32_t held = 0;
    for (const auto& [bit, key] : modifiers)
      if ((k.mods & bit) != 0) {
        held |= bit;
        (void)down({key, false, held});
      }
    (void)down(k);
    up(k);
    for (const auto& [bit, key] : modifiers)
      if ((k.mods & bit) != 0) {
        held &= ~bit;
        up({key, false, held});
      }
  }
  void script(const std::vector<ScriptKey>& keys) {
    for (const ScriptKey& k : keys) press(k);
  }
  void type(std::string_view text) { script(keys_of(text)); }
  bool repeat_timer_running() const {
    for (const auto& t : view.timers)
      if (t.first == kRepeatTimer) return true;
    return false;
  }
  // Ticks the repeat timer until it stops (at most `ticks` times).
  int run_repeat(int ticks = 1000000) {
    int n = 0;
    while (repeat_timer_running() && n < ticks) {
      controller->OnTimer(kRepeatTimer);
      ++n;
    }
    return n;
  }

  FakeTVDevHost own;
  FakeTVDevHost* host;
  TVDevEdit model;
  FakeViewport view;
  FakeClipboard clip;
  FakeDrag drag;
  std::unique_ptr<TVDevController> controller;
};

}  // namespace tv::ide::testing
