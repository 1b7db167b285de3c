// The textwindow:// device against a recorded window side: the open request
// built from the name, the settings kept from open to open, the lines written
// and the close, a window its user closed, and an open without a window.
#include "channels/text_window_device.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel_test_support.h"
#include "channels/console_channel.h"
#include "runtime/status_codes.h"
#include "runtime/text_window_requests.h"
#include "runtime/window_requests.h"

namespace tv::channels {
namespace {

struct Opened {
  std::string title;
  int32_t max_lines, width, height, noclose, top, left;
};

// What the fake window side saw.
struct WindowSide {
  bool answers = true;            // false: no window (as headless)
  std::vector<Opened> opens;
  std::vector<std::string> lines;
  std::vector<void*> closed;
  void** last_handle = nullptr;   // the channel's handle variable
  int window_token = 0;           // its address is the window handle
};
WindowSide* g_side = nullptr;

uint32_t fake_send(uint32_t message, uint64_t wparam, uint64_t lparam) {
  WindowSide& s = *g_side;
  auto* reply = reinterpret_cast<runtime::WindowReply*>(static_cast<uintptr_t>(wparam));
  if (message == runtime::kRequestTextWindowOpen && s.answers) {
    auto* r = reinterpret_cast<runtime::TextWindowOpenRequest*>(static_cast<uintptr_t>(lparam));
    s.opens.push_back({std::string(r->title, static_cast<size_t>(r->title_length)), r->max_lines, r->width,
                       r->height, r->noclose, r->top, r->left});
    runtime::set_text_window_handle(r->window, &s.window_token);
    s.last_handle = r->window;
    reply->result = 1;
  } else if (message == runtime::kRequestTextWindowWrite && s.answers) {
    auto* r = reinterpret_cast<runtime::TextWindowWriteRequest*>(static_cast<uintptr_t>(lparam));
    EXPECT_EQ(r->window, &s.window_token);
    EXPECT_EQ(r->line_complete, 1);
    s.lines.emplace_back(r->text, static_cast<size_t>(r->length));
    reply->result = 1;
  } else if (message == runtime::kRequestTextWindowClose) {
    s.closed.push_back(reinterpret_cast<void*>(static_cast<uintptr_t>(lparam)));
  }
  return 0;
}

class TextWindowDevice : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    g_side = &side_;
    runtime::window_request_hooks().send = fake_send;
    textwindow$settings() = TextWindowSettings{};
  }
  void TearDown() override {
    runtime::window_request_hooks() = runtime::WindowRequestHooks{};
    g_side = nullptr;
    ChannelTest::TearDown();
  }
  int open(int n, const std::string& name) {
    OpenRequest r;
    r.mode = 1;  // output
    return channel$open_user(n, name, r);
  }
  WindowSide side_;
};

TEST_F(TextWindowDevice, NameAndOptionsMakeTheOpenRequest) {
  const runtime::ChannelBlock* console = console$current();
  const int32_t cw = console != nullptr && console->margin > 0 ? console->margin : 80;
  const int32_t ch = console != nullptr && console->screen_rows > 0 ? console->screen_rows : 24;
  struct Case {
    const char* name;
    Opened want;
  } cases[] = {
      {"textwindow://Log?width=60&noclose", {"Log", 5000, 60, ch, 1, -1, -1}},
      // noclose, once given, stays for the next opens; max does not parse: 10000.
      {"TEXTWINDOW://Trace?max=x&height=5", {"Trace", 10000, cw, 5, 1, -1, -1}},
      {"textwindow://W?max=3&top=10&left=20&width=0", {"W", 3, cw, ch, 1, 10, 20}},
      // Not given: max, top and left keep the last open's values.
      {"textwindow://Same", {"Same", 3, cw, ch, 1, 10, 20}},
      {"textwindow://?top=zz", {"text window 1", 3, cw, ch, 1, -1, 20}},
      {"textwindow://", {"text window 2", 3, cw, ch, 1, -1, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    side_.opens.clear();
    ASSERT_EQ(open(1, c.name), 0);
    ASSERT_EQ(side_.opens.size(), 1u);
    const Opened& o = side_.opens[0];
    EXPECT_EQ(o.title, c.want.title);
    EXPECT_EQ(o.max_lines, c.want.max_lines);
    EXPECT_EQ(o.width, c.want.width);
    EXPECT_EQ(o.height, c.want.height);
    EXPECT_EQ(o.noclose, c.want.noclose);
    EXPECT_EQ(o.top, c.want.top);
    EXPECT_EQ(o.left, c.want.left);
    ASSERT_GE(UserChannelMap[1], 0);
    EXPECT_EQ(runtime::LunTable[UserChannelMap[1]]->margin, c.want.width);
    ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  }
}

TEST_F(TextWindowDevice, TitleIsCutAt255Bytes) {
  const std::string title(300, 't');
  EXPECT_EQ(textwindow$title("textwindow://" + title + "?width=5"), title.substr(0, 255));
}

TEST_F(TextWindowDevice, RecordsBecomeLinesAndCloseClosesTheWindow) {
  ASSERT_EQ(open(1, "textwindow://Out"), 0);
  EXPECT_EQ(channel$print_text(1, "first", 2), 0);
  EXPECT_EQ(channel$print_text(1, "second", 2), 0);
  EXPECT_EQ(runtime::text_window_output_pending.load(), 1);
  ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  EXPECT_EQ(side_.lines, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(side_.closed, (std::vector<void*>{&side_.window_token}));
}

TEST_F(TextWindowDevice, WindowClosedByItsUserRefusesQuietly) {
  ASSERT_EQ(open(1, "textwindow://Gone"), 0);
  // The user closes the window: the window side clears the handle.
  runtime::set_text_window_handle(side_.last_handle, nullptr);
  EXPECT_EQ(channel$print_text(1, "lost", 2), 0);
  ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  EXPECT_TRUE(side_.lines.empty());
  EXPECT_TRUE(side_.closed.empty());  // nothing left to close
}

TEST_F(TextWindowDevice, NoWindowSideFailsTheOpen) {
  side_.answers = false;
  EXPECT_EQ(open(1, "textwindow://Log"), tv::status::FILEERROR);
  EXPECT_LT(UserChannelMap[1], 0);
}

}  // namespace
}  // namespace tv::channels
