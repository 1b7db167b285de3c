// The line editor's io over the window's type-ahead and channel 0's screen
// array: the editor's control output lands on the screen as a terminal would
// show it, keys come from the type-ahead buffer in the window's codes, and
// the immediate-mode prompt runs over it.
#include "console/console_window_io.h"

#include <gtest/gtest.h>

#include "channels/channel_test_support.h"
#include "channels/channels.h"
#include "console/immediate_mode.h"
#include "console/input_services.h"
#include "console/line_editor.h"
#include "interp/input_handlers.h"
#include "runtime/status_codes.h"

namespace tv::console {
namespace {

using namespace tv::channels;  // the console channel, its type-ahead buffer and screen

class ConsoleWindowIoTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    console$set_has_window(true);
    typeahead$purge();
    console::history$clear();
  }
  void TearDown() override {
    typeahead$purge();
    console$set_has_window(false);
    ChannelTest::TearDown();
  }
  std::string row(int32_t r) { return screen$region_to_text(r, 1, r, 80); }
};

TEST_F(ConsoleWindowIoTest, ControlOutputLandsOnTheScreenAsAtATerminal) {
  ConsoleWindowIo& io = console$window_io();
  const struct {
    const char* bytes;
    const char* shown;
  } kCases[] = {
      {"abc\b\bX", "aXc"},                // BS moves back, text overwrites
      {"abcdef\b\b\b\x1b[K", "abc"},       // ESC [ K erases to the line's end
      {"ab\rZ", "Zb"},                     // CR returns to column 1
      {"a\x1b[3Cb", "a   b"},              // ESC [ n C moves right
      {"one\x1b[1", "one"},                // a cut-off sequence is dropped
  };
  int32_t r = 2;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    screen$set_cursor(r, 1);
    io.write(c.bytes);
    EXPECT_EQ(row(r), c.shown);
    ++r;
  }
  screen$set_cursor(r, 1);
  io.write("top\r\nnext");
  EXPECT_EQ(row(r), "top");
  EXPECT_EQ(row(r + 1), "next");
  io.write("\x1b[A\rup");  // one row up
  EXPECT_EQ(row(r), "upp");
}

TEST_F(ConsoleWindowIoTest, StartLineEndsALineThatOutputLeftOpen) {
  ConsoleWindowIo& io = console$window_io();
  screen$set_cursor(5, 1);
  ASSERT_EQ(channel$print_text(0, "no line end", 0), 0);
  io.start_line();
  EXPECT_EQ(runtime::valid_lun(0)->col, 1);
  EXPECT_EQ(runtime::valid_lun(0)->cursor_row, 6);
  io.start_line();  // already at column 1: stays
  EXPECT_EQ(runtime::valid_lun(0)->cursor_row, 6);
}

TEST_F(ConsoleWindowIoTest, ThePromptReadsTheWindowsKeysAndEditsOnTheScreen) {
  // Typed ahead in the window's codes: DELETE (127) takes back the 9, RETURN
  // (13) ends the line; then UP (168) recalls it and RETURN takes it again.
  screen$set_cursor(3, 1);
  typeahead$append("PRINT 9*9\x7f" "8\r");
  std::string line;
  ASSERT_EQ(console::immediate$read_line(console$window_io(), line), 1);
  EXPECT_EQ(line, "PRINT 9*8");
  // The banner, then the prompt and the edited line on the next row.
  EXPECT_EQ(row(3), "Tarvex V011.024.10");
  EXPECT_EQ(row(4), ">>> PRINT 9*8");
  typeahead$append("\xa8\r");
  ASSERT_EQ(console::immediate$read_line(console$window_io(), line), 1);
  EXPECT_EQ(line, "PRINT 9*8");
  EXPECT_EQ(row(5), ">>> PRINT 9*8");
}

TEST_F(ConsoleWindowIoTest, InputEditsItsAnswerOnTheScreenAndTimesOut) {
  // INPUT "Name"; N$ after output on the same row: the prompt and the typed
  // answer (its typo taken back) stand after it; the next output starts a row lower.
  screen$set_cursor(10, 1);
  ASSERT_EQ(channel$print_text(0, "Name", 0), 0);
  typeahead$append("Bog\x7f" "b\r");
  interp::ConsoleLineRequest r;
  r.prompt = "? ";
  r.limit = 40;
  std::string out;
  int32_t terminator = 0;
  ASSERT_EQ(input$console_line(r, out, terminator), 0);
  EXPECT_EQ(out, "Bob");
  EXPECT_EQ(terminator, 13);
  EXPECT_EQ(row(10), "Name? Bob");
  EXPECT_EQ(runtime::valid_lun(0)->cursor_row, 11);
  // A timed INPUT without keys ends with INPTMO; the default is offered on the screen.
  r.prompt = "Again? ";
  r.default_text = "yes";
  r.timeout = 1;
  EXPECT_EQ(input$console_line(r, out, terminator), tv::status::INPTMO);
  EXPECT_EQ(row(11), "Again? yes");
}

TEST_F(ConsoleWindowIoTest, TheReturnABreakPushedIsNoLineForTheNextPrompt) {
  ConsoleWindowIo& io = console$window_io();
  console$push_return();  // a break while the program ran: no read took it
  io.start_line();
  EXPECT_EQ(typeahead$pending(), 0);
  console$push_return();
  typeahead$append("x\r");  // typed after the break: the user's
  io.start_line();
  EXPECT_EQ(typeahead$pending(), 3);
  typeahead$purge();
  typeahead$append("\r");  // a typed Enter alone stays too
  io.start_line();
  EXPECT_EQ(typeahead$pending(), 1);
}

TEST_F(ConsoleWindowIoTest, WindowTextTakesLineFeedsAsLineEnds) {
  screen$set_cursor(7, 1);
  console$window_text("first\nsecond\r\nthird");
  EXPECT_EQ(row(7), "first");
  EXPECT_EQ(row(8), "second");
  EXPECT_EQ(row(9), "third");
}

}  // namespace
}  // namespace tv::console
