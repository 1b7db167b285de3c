// Showing menus through the bridge: a stand-in window side answers request
// 7061 as the menu windows do (it walks the shown tree to an entry and writes
// its value and path, or checks entries of a MULTI menu), so the answer, its
// room, _STRING, the default path, the ring's fresh parse and the standing
// menu are checked without a display.
#include "console/menu_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "builtins/program_state.h"
#include "channels/console_beep.h"
#include "console/line_editor.h"
#include "interp/window_bridge.h"
#include "runtime/status_codes.h"
#include "runtime/system_results.h"

namespace tv::console {
namespace {

// What the stand-in window does with the shown tree.
using Answer = std::function<void(MenuDef& top, uint64_t wparam)>;

class MenuWindowStandIn final : public interp::WindowBridge {
 public:
  uint32_t send_to_window_thread(uint32_t message, uint64_t wparam, uint64_t lparam) override {
    if (message == kMenuShowRequest) {
      ++shown;
      if (answer) answer(*reinterpret_cast<MenuDef*>(lparam), wparam);
    }
    return 0;
  }
  bool on_window_thread() const override { return false; }
  int run() override { return 0; }
  Answer answer;
  int shown = 0;
};

class MenuRun : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = interp::window_bridge();
    interp::set_window_bridge(&bridge_);
  }
  void TearDown() override {
    interp::set_window_bridge(saved_);
    (void)menu$define("");
  }
  // Chooses entry `item` of the level reached through `path` (item indexes).
  static Answer choose(std::vector<int> path) {
    return [path](MenuDef& top, uint64_t) {
      MenuDef* level = &top;
      for (size_t i = 0; i + 1 < path.size(); ++i) {
        level->chosen = path[i];
        level = level->items[size_t(path[i])].submenu.get();
      }
      level->chosen = path.back();
      menu$answer_item(*level, level->items[size_t(path.back())].value);
    };
  }
  MenuWindowStandIn bridge_;
  interp::WindowBridge* saved_ = nullptr;
};

TEST_F(MenuRun, ChosenValueAndPath) {
  bridge_.answer = choose({1, 1});
  std::string result = "old";
  ASSERT_EQ(menu$run(result, 100, "Apple, File={New, Open = opened}, Quit", ""), 0);
  EXPECT_EQ(result, "opened");
  EXPECT_EQ(runtime::string_result(), "#2;#2");
  EXPECT_EQ(menu$last_path(), "#2;#2");
  // Cut to the answer's room.
  ASSERT_EQ(menu$run(result, 3, "Apple, File={New, Open = opened}, Quit", ""), 0);
  EXPECT_EQ(result, "ope");
}

TEST_F(MenuRun, NothingChosen) {
  // The window closed without a choice (Escape): empty answer and path.
  bridge_.answer = [](MenuDef&, uint64_t) { builtins::input_flags().back = 1; };
  runtime::string_result() = "stale";
  std::string result = "old";
  ASSERT_EQ(menu$run(result, 100, "One, Two", ""), 0);
  EXPECT_EQ(result, "");
  EXPECT_EQ(runtime::string_result(), "");
  EXPECT_EQ(builtins::input_flags().back, 1);
}

TEST_F(MenuRun, DefaultPathIsShownOpen) {
  uint64_t seen_wparam = 99;
  int32_t top_chosen = -2, sub_chosen = -2;
  bridge_.answer = [&](MenuDef& top, uint64_t wparam) {
    seen_wparam = wparam;
    top_chosen = top.chosen;
    sub_chosen = top.items[1].submenu->chosen;
  };
  std::string result;
  ASSERT_EQ(menu$run(result, 100, "Apple, File={New, Open}, Quit", "#2;#2"), 0);
  EXPECT_EQ(seen_wparam, 1u);
  EXPECT_EQ(top_chosen, 1);
  EXPECT_EQ(sub_chosen, 1);
  // Without a path nothing is preselected, and each showing parses anew.
  ASSERT_EQ(menu$run(result, 100, "Apple, File={New, Open}, Quit", ""), 0);
  EXPECT_EQ(seen_wparam, 0u);
  EXPECT_EQ(top_chosen, -1);
  EXPECT_EQ(sub_chosen, -1);
}

TEST_F(MenuRun, Errors) {
  std::string result;
  EXPECT_EQ(menu$run(result, 100, ",One", ""), status::BADMENU);
  EXPECT_EQ(menu$run(result, 100, "One, Two", "#x;"), status::ILLNUM);
  EXPECT_EQ(bridge_.shown, 0);  // nothing is shown
  EXPECT_EQ(menu$reenter(result, 254), status::NOTYETSUP);  // no standing menu
}

TEST_F(MenuRun, MultiCheckedValues) {
  bridge_.answer = [](MenuDef& top, uint64_t) {
    top.items[0].bits |= MenuItem::kChecked;
    top.items[2].bits |= MenuItem::kChecked;
    menu$answer_checked(top);
  };
  std::string result;
  ASSERT_EQ(menu$run(result, 100, "%MULTI, Red, Green, Blue = b", ""), 0);
  EXPECT_EQ(result, "Red\nb");
}

TEST_F(MenuRun, StandingMenu) {
  bridge_.answer = choose({1});
  ASSERT_EQ(menu$define("alpha, beta"), 0);
  EXPECT_EQ(bridge_.shown, 1);  // shown when it is defined
  EXPECT_EQ(menu$standing_text(), "alpha, beta");
  // The same text again shows nothing; a bad one removes it.
  ASSERT_EQ(menu$define("alpha, beta"), 0);
  EXPECT_EQ(bridge_.shown, 1);
  std::string result;
  ASSERT_EQ(menu$reenter(result, kKeyMenuRoom), 0);
  EXPECT_EQ(result, "beta");
  EXPECT_EQ(bridge_.shown, 2);
  EXPECT_EQ(menu$define("%TITLE x"), status::BADMENU);
  EXPECT_EQ(menu$standing_text(), "");
  bridge_.answer = nullptr;
  ASSERT_EQ(menu$define("gamma"), 0);
  ASSERT_EQ(menu$define(""), 0);
  EXPECT_EQ(menu$standing_text(), "");
  EXPECT_EQ(menu$reenter(result, kKeyMenuRoom), status::NOTYETSUP);
}

// Keys from a list for the line editor; the screen output is ignored.
class Keys final : public LineEditIo {
 public:
  explicit Keys(std::vector<int32_t> keys) : keys_(std::move(keys)) {}
  int read_key(int32_t& code) override {
    if (next_ >= keys_.size()) return 245;
    code = keys_[next_++];
    return 0;
  }
  void write(std::string_view) override {}
  int32_t screen_width() override { return 80; }
  void sound_bell() override { ++bells; }
  int bells = 0;

 private:
  std::vector<int32_t> keys_;
  size_t next_ = 0;
};

std::string edit_line(Keys& keys) {
  std::string buffer;
  LineEditRequest r;
  EXPECT_EQ(console$line_edit(keys, 80, buffer, r), 0);
  return buffer.substr(0, size_t(r.result_length));
}

TEST_F(MenuRun, KeyMenuOfTheLineEditor) {
  // CTRL/L runs the standing menu; its choice goes in after a blank.
  bridge_.answer = choose({1});
  ASSERT_EQ(menu$define("alpha, beta"), 0);
  Keys typed({'x', 12, 13});
  EXPECT_EQ(edit_line(typed), "x beta");
  EXPECT_EQ(bridge_.shown, 2);
  // Nothing chosen: the beep, and the line as it was.
  bridge_.answer = nullptr;
  channels::console$beep_reset();
  Keys nothing({'y', ' ', 12, 'z', 13});
  EXPECT_EQ(edit_line(nothing), "y z");
  EXPECT_EQ(nothing.bells, 1);
  // No standing menu: the beep.
  ASSERT_EQ(menu$define(""), 0);
  channels::console$beep_reset();
  Keys none({12, 'q', 13});
  EXPECT_EQ(edit_line(none), "q");
  EXPECT_EQ(none.bells, 1);
}

}  // namespace
}  // namespace tv::console
