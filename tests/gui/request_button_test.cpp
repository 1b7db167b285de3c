// The request button: its place by console cell (column and row 0 count as
// 1, kept inside the view, centred for a minimised frame), a click that is
// Enter behind a half-typed line, its colours, the keyboard's answer (7026),
// and rescaling with the console's point size.
#include "gui/request_button.h"

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "channels/console_channel.h"
#include "channels/sarray.h"
#include "gui/color_button.h"
#include "gui/components.h"
#include "gui/console_view.h"
#include "gui/frame_fixture.h"
#include "gui/window_capture.h"
#include "runtime/window_requests.h"

namespace tv::gui {
namespace {

TEST(RequestButtonOrigin, CellsInsideTheView) {
  const wxRect view(100, 200, 640, 480);
  const wxSize cell(8, 16), window(200, 30), screen(1280, 1024);
  struct Case {
    const char* what;
    int col, row;
    bool minimised;
    wxPoint want;
  } cases[] = {
      {"column and row 0 are 1 and 1", 0, 0, false, {100, 200}},
      {"a cell", 5, 3, false, {132, 232}},
      {"below the view: its last line", 10, 100, false, {172, 664}},
      {"right of the view: its last cell", 200, 2, false, {732, 216}},
      {"minimised: centred on the screen", 5, 3, true, {540, 497}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(request_button_origin(c.col, c.row, cell, view, c.minimised, window, screen), c.want);
  }
}

class RequestButtons : public FrameTest {
 protected:
  void show(const std::string& text, int col, int row) {
    runtime::RequestButtonText record{text.data(), static_cast<int32_t>(text.size())};
    request(7027, static_cast<uint64_t>(col) | (static_cast<uint64_t>(row) << 16), address(&record));
    pump_events();
  }
  void TearDown() override {
    request_button$cancel(*frame_);
    channels::typeahead$purge();
    FrameTest::TearDown();
  }
};

TEST_F(RequestButtons, ClickIsEnterBehindTheTypedCharacters) {
  channels::typeahead$purge();
  show("Press the ENTER key to continue", 3, 2);
  RequestButton* b = request_button$current();
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(request_button$up(*frame_));
  EXPECT_EQ(b->button()->GetLabel(), " Press the ENTER key to continue ");
  EXPECT_EQ(b->col(), 3);
  EXPECT_EQ(b->row(), 2);
  channels::typeahead$append("ab");  // a line half typed
  EXPECT_FALSE(channels::typeahead$has_line());
  const wxRect r = b->button()->GetScreenRect();
  wxUIActionSimulator sim;
  sim.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
  sim.MouseClick();
  EXPECT_TRUE(pump_until([] { return request_button$current() == nullptr; }));
  EXPECT_TRUE(channels::typeahead$has_line());
  EXPECT_EQ(channels::typeahead$take(), "ab");
}

TEST_F(RequestButtons, DrawnInTheRequestButtonColours) {
  show("Go", 1, 1);
  RequestButton* b = request_button$current();
  ASSERT_NE(b, nullptr);
  const uint32_t bgr = channels::color_table()[15];
  const wxColour background(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  EXPECT_EQ(b->button()->background(), background);
  b->button()->Refresh();
  b->button()->Update();
  pump_events();
  const wxRect r = b->button()->GetScreenRect();
  const wxImage shot = capture_screen(r);
  EXPECT_EQ(pixel(shot, 3, r.height / 2), background);  // inside the frame, left of the label
  // The button sits at the console's first cell.
  const wxPoint view = frame_->view()->GetScreenPosition();
  EXPECT_EQ(b->GetPosition(), view);
}

TEST_F(RequestButtons, KeyboardAnswerAndCancelRemoveIt) {
  show("Press the ENTER key to continue", 1, 1);
  ASSERT_TRUE(request_button$up(*frame_));
  request(7026);
  pump_events();
  EXPECT_FALSE(request_button$up(*frame_));
  show("again", 1, 1);
  request_button$cancel(*frame_);
  EXPECT_FALSE(request_button$up(*frame_));
}

TEST_F(RequestButtons, RescaleFollowsThePointSize) {
  show("Press the ENTER key to continue", 1, 1);
  RequestButton* b = request_button$current();
  ASSERT_NE(b, nullptr);
  const wxSize before = b->button()->GetSize();
  b->rescale(2 * frame$point_size());
  EXPECT_GT(b->button()->GetSize().y, before.y + before.y / 2);
  EXPECT_GT(b->GetSize().x, b->button()->GetSize().x);
}

}  // namespace
}  // namespace tv::gui
