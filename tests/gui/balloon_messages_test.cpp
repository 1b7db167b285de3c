// The frame's message balloons: a message of two lines, errors queued behind
// a sticky balloon and shown when it closes, the beep interval of errors, the
// limit of 100 queued messages, the cleared message line, and a minimised frame.
#include "gui/balloon_messages.h"

#include <gtest/gtest.h>
#include <wx/display.h>

#include "gui/balloon_help.h"
#include "gui/frame_fixture.h"

namespace tv::gui {
namespace {

long long g_now = 1000;  // grows from test to test: the last beep's time is the process's
long long test_clock() { return g_now; }
bool g_minimised = false;
bool test_minimised(const CTRVMainFrame&) { return g_minimised; }

class BalloonMessages : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    g_now += 1000;
    g_minimised = false;
    balloon$set_clock(test_clock);
    balloon$set_minimised_query(test_minimised);
  }
  void TearDown() override {
    FrameTest::TearDown();
    balloon$set_clock(nullptr);
    balloon$set_minimised_query(nullptr);
  }
  uint32_t error_showing() {
    uint32_t word = 99;
    request(7101, 0, address(&word));
    return word;
  }
  wxString content() { return balloon$current() != nullptr ? balloon$current()->content() : wxString("(none)"); }
};

TEST_F(BalloonMessages, TwoLineMessageIsOneBalloonAndTheTitleShowsTheLast) {
  message_line("first\\nsecond");
  ASSERT_NE(balloon$current(), nullptr);
  EXPECT_TRUE(balloon$current()->IsShown());
  EXPECT_EQ(content(), "first\nsecond");
  EXPECT_EQ(balloon$current()->icon(), BalloonHelp::Icon::kInformation);
  EXPECT_TRUE(frame_->GetTitle().EndsWith(" - second"));
  EXPECT_EQ(error_showing(), 0u);
  // The anchor is the client area's bottom right for information.
  const wxPoint origin = frame_->GetScreenPosition() + frame_->GetClientAreaOrigin();
  EXPECT_EQ(balloon$current()->anchor(), origin + frame_->GetClientSize());
}

TEST_F(BalloonMessages, ErrorIsStickyAndQueuesWhatFollows) {
  error_balloon("disk full", 5);
  EXPECT_EQ(error_showing(), 1u);
  EXPECT_EQ(balloon$current()->icon(), BalloonHelp::Icon::kError);
  EXPECT_EQ(balloon$current()->timeout(), 5000);
  message_line("later information");
  EXPECT_EQ(balloon$queued(), 1u);
  EXPECT_EQ(content(), "disk full");
  // The balloon closes (its close button, or the runtime's dismissal): the
  // queued message follows in the same window.
  BalloonHelp* same = balloon$current();
  request(7092);
  EXPECT_EQ(balloon$current(), same);
  EXPECT_EQ(content(), "later information");
  EXPECT_EQ(balloon$queued(), 0u);
  EXPECT_EQ(error_showing(), 0u);
  EXPECT_TRUE(balloon$shown());
  // Closed again with nothing queued: nothing shows.
  request(7092);
  EXPECT_FALSE(balloon$shown());
  EXPECT_FALSE(balloon$current()->IsShown());
}

TEST_F(BalloonMessages, SecondErrorWithinFiveSecondsDoesNotBeep) {
  const int before = balloon$beeps();
  error_balloon("one", 10);
  g_now += 20;  // two seconds later
  error_balloon("two", 10);
  request(7092);  // "one" closes, "two" shows
  EXPECT_EQ(content(), "two");
  EXPECT_EQ(balloon$beeps(), before + 1);
  // Without its beep it also loses its display time: it stays until closed.
  EXPECT_EQ(balloon$current()->timeout(), BalloonHelp::kDefaultTimeoutMs);
  g_now += 60;
  request(7092);
  error_balloon("three", 10);
  EXPECT_EQ(balloon$beeps(), before + 2);
  EXPECT_EQ(balloon$current()->timeout(), 10000);
}

TEST_F(BalloonMessages, AtMostTheNewest100QueuedAreConsidered) {
  error_balloon("blocking", 30);
  for (int i = 1; i <= 150; ++i) message_line("m" + std::to_string(i));
  EXPECT_EQ(balloon$queued(), 150u);
  request(7092);
  EXPECT_EQ(content(), "m51");  // the 50 oldest were dropped
  // Timer 10 then shows the rest in turn, each replacing the last.
  EXPECT_TRUE(pump_until([&] { return content() == "m150"; }));
  EXPECT_EQ(balloon$queued(), 0u);
}

TEST_F(BalloonMessages, ClearedMessageLineClosesTheBalloonAndEmptiesTheQueue) {
  error_balloon("stuck", 30);
  message_line("queued");
  message_line("");
  EXPECT_EQ(balloon$queued(), 0u);
  EXPECT_FALSE(balloon$shown());
  EXPECT_FALSE(balloon$current()->IsShown());
  EXPECT_FALSE(frame_->GetTitle().Contains(" - "));
}

TEST_F(BalloonMessages, MinimisedFrameShowsOnlyErrorsAndHeldMessages) {
  g_minimised = true;
  message_line("not shown");
  EXPECT_FALSE(balloon$shown());
  message_line("held", 0, 0, 1);
  EXPECT_TRUE(balloon$shown());
  EXPECT_EQ(content(), "held");
  // Beside a minimised frame the balloon points at the work area's corner.
  const wxRect work = wxDisplay(0u).GetClientArea();
  EXPECT_EQ(balloon$current()->anchor(), wxPoint(work.width, work.y + work.height));
  request(7092);
  error_balloon("error");
  EXPECT_EQ(content(), "error");
}

TEST_F(BalloonMessages, EmptyErrorOnlyBeeps) {
  const int before = balloon$beeps();
  error_balloon("");
  EXPECT_FALSE(balloon$shown());
  EXPECT_EQ(balloon$beeps(), before);  // a plain bell, not the balloon's beep
}

}  // namespace
}  // namespace tv::gui
