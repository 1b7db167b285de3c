// Balloons: the placement and tail by quadrant and near the work area's
// edges, word wrapping, and a live balloon's timeout, close button and colours.
#include "gui/balloon_help.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "gui/window_capture.h"
#include "gui/window_test_support.h"

namespace tv::gui {
namespace {

TEST(BalloonShapeTest, PlacementByQuadrantAndEdges) {
  const wxSize client(200, 50);  // E = 49
  struct Case {
    const char* what;
    wxRect work;
    wxPoint anchor;
    int quadrant;
    wxPoint window;  // top left
    wxPoint tip;     // window coordinates
    int body_top;
  } cases[] = {
      {"lower left: above the anchor, tip x = E", {0, 0, 1000, 800}, {100, 700}, 3, {51, 616}, {49, 84}, 0},
      {"upper right: below the anchor", {0, 0, 1000, 800}, {900, 100}, 0, {733, 99}, {167, 1}, 20},
      {"right edge: shifted left, tip moved right", {0, 0, 1000, 800}, {990, 100}, 0, {784, 99}, {206, 1}, 20},
      {"left edge: shifted right, tip moved left", {0, 0, 1000, 800}, {5, 100}, 1, {0, 99}, {5, 1}, 20},
      {"lower right", {0, 0, 1000, 800}, {800, 600}, 2, {633, 516}, {167, 84}, 0},
      {"above the work area: moved down", {0, 50, 1000, 750}, {400, 20}, 1, {351, 30}, {49, 1}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BalloonShape s = balloon_shape(c.anchor, c.work, client);
    EXPECT_EQ(s.quadrant, c.quadrant);
    EXPECT_EQ(s.window, wxRect(c.window, wxSize(216, 86)));
    EXPECT_EQ(s.tail[1], c.tip);
    EXPECT_EQ(s.body, wxRect(0, c.body_top, 216, 66));
    // The tip meets the anchor unless the window had to move vertically.
    if (c.window.y + c.tip.y == c.anchor.y) {
      EXPECT_EQ(c.window.x + c.tip.x, c.anchor.x);
    }
  }
}

TEST(BalloonShapeTest, WrapsWordsAtTheLimit) {
  auto measure = [](const wxString& s) { return static_cast<int>(s.length()) * 10; };
  struct Case {
    const char* text;
    int limit;
    std::vector<wxString> want;
  } cases[] = {
      {"aaa bbb ccc", 70, {"aaa bbb", "ccc"}},
      {"aaa bbb ccc", 200, {"aaa bbb ccc"}},
      {"a verylongwordindeed b", 50, {"a", "verylongwordindeed", "b"}},
      {"one\ntwo three", 70, {"one", "two", "three"}},
      {"", 70, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wrap_words(c.text, c.limit, measure), c.want);
  }
}

class Balloons : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(50, 50), wxSize(400, 300));
    frame_->Show();
    balloon_ = new BalloonHelp(frame_);
    balloon_->on_done = [this] { ++done_; };
    balloon_->on_timeout = [this] { ++timeouts_; };
    pump_events();
  }
  void TearDown() override {
    frame_->Destroy();  // the balloon goes with its owner
    pump_events();
  }
  wxFrame* frame_ = nullptr;
  BalloonHelp* balloon_ = nullptr;
  int done_ = 0;
  int timeouts_ = 0;
};

TEST_F(Balloons, CreateShowsWithDefaultsAndWrapsLongText) {
  const wxColour info(0xE5, 0xFF, 0xE5);
  wxString long_text;
  for (int i = 0; i < 200; ++i) long_text += "word ";
  ASSERT_TRUE(balloon_->create("", long_text, wxPoint(300, 100), BalloonHelp::Icon::kInformation, 0, info, nullptr));
  pump_events();
  EXPECT_TRUE(balloon_->IsShown());
  EXPECT_EQ(balloon_->timeout(), BalloonHelp::kDefaultTimeoutMs);
  EXPECT_TRUE(balloon_->timer_running());
  EXPECT_EQ(balloon_->options(), 0x200u | 0x400u | 0x1000u | 0x4000u | 0x8000u);
  const wxRect work = wxDisplay(0u).GetClientArea();
  EXPECT_LE(balloon_->shape().client.width, (work.width + 1) / 2);
  EXPECT_GT(balloon_->shape().client.height, 3 * balloon_->GetCharHeight());
  // What the screen shows inside the body, below the text: the background colour.
  const BalloonShape& s = balloon_->shape();
  const wxImage shot = capture_screen(s.window);
  EXPECT_EQ(pixel(shot, s.client.x + 2, s.client.GetBottom() + 4), info);
  // set_timeout(0): the balloon stays until closed.
  balloon_->set_timeout(0);
  EXPECT_FALSE(balloon_->timer_running());
}

TEST_F(Balloons, TimeoutHidesAndNotifiesOnce) {
  ASSERT_TRUE(balloon_->create("", "short", wxPoint(300, 100), BalloonHelp::Icon::kError, 30, *wxWHITE, nullptr));
  EXPECT_TRUE(pump_until([&] { return !balloon_->IsShown(); }));
  pump_events();
  EXPECT_EQ(timeouts_, 1);
  EXPECT_EQ(done_, 1);
  // Refilled and shown again with a new text.
  balloon_->set_content("again");
  balloon_->reshow(0);
  EXPECT_TRUE(balloon_->IsShown());
  EXPECT_EQ(balloon_->timeout(), BalloonHelp::kDefaultTimeoutMs);
  // Closed by the frame (WM_CLOSE): no notification.
  balloon_->close_balloon();
  pump_events();
  EXPECT_EQ(done_, 1);
}

TEST_F(Balloons, CloseButtonHidesWithNotification) {
  ASSERT_TRUE(balloon_->create("Title", "press the cross", wxPoint(300, 100), BalloonHelp::Icon::kInformation, 60000,
                               *wxWHITE, nullptr));
  pump_events();
  const wxRect button = balloon_->close_button_rect();
  const wxPoint centre = balloon_->shape().window.GetPosition() + button.GetPosition() + wxPoint(button.width / 2, button.height / 2);
  wxUIActionSimulator sim;
  sim.MouseMove(centre);
  pump_events();
  EXPECT_TRUE(pump_until([&] { return balloon_->button_state() == BalloonHelp::ButtonState::kHot; }));
  sim.MouseDown();
  EXPECT_TRUE(pump_until([&] { return balloon_->button_state() == BalloonHelp::ButtonState::kPushed; }));
  sim.MouseUp();
  EXPECT_TRUE(pump_until([&] { return !balloon_->IsShown(); }));
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(timeouts_, 0);
}

TEST_F(Balloons, CopyPutsTheContent) {
  ASSERT_TRUE(balloon_->create("", "copy me", wxPoint(300, 100), BalloonHelp::Icon::kNone, 0, *wxWHITE, nullptr));
  wxString copied;
  balloon_->clipboard_sink = [&](const wxString& t) { copied = t; };
  balloon_->copy_content();
  EXPECT_EQ(copied, "copy me");
}

}  // namespace
}  // namespace tv::gui
