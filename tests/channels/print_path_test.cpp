// The PRINT path: print zones, semicolons, TAB, wrapping at the margin, the
// column classes, the console's screen writer, headless standard output.
#include "channels/channels.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "channel_test_support.h"
#include "interp/print_handlers.h"
#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

struct Step {
  const char* text;  // null: TAB(mode)
  int mode;
};

class PrintLayout : public ChannelTest {
 protected:
  // Prints the steps on a text file of the given margin and zone; the file's bytes.
  std::string run(const std::vector<Step>& steps, int margin, int zone) {
    std::string path = temp_path("layout.txt");
    OpenRequest r;
    r.mode = 2;
    EXPECT_EQ(channel$open_user(1, path, r), 0);
    ChannelBlock* b = runtime::valid_lun(UserChannelMap[1]);
    b->margin = margin;
    b->zone = zone;
    for (const Step& s : steps) {
      if (s.text == nullptr)
        EXPECT_EQ(lun$tab(UserChannelMap[1], s.mode), 0);
      else
        EXPECT_EQ(channel$print_text(1, s.text, s.mode), 0);
    }
    EXPECT_EQ(lun$close(&UserChannelMap[1], true), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
};

TEST_F(PrintLayout, ZonesSemicolonsTabAndWrapping) {
  const std::string sp19(19, ' ');
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int margin, zone;
    std::string want;
  } cases[] = {
      {"commas on 80 columns", {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"E", 2}}, 80, 20,
       "A" + sp19 + "B" + sp19 + "C" + sp19 + "D\r\nE"},
      {"comma then end", {{"A", 1}, {"B", 2}}, 80, 20, "A" + sp19 + "B"},
      {"semicolons", {{"A", 0}, {"B", 0}, {"C", 2}}, 80, 20, "ABC"},
      {"item too long for the rest moves whole", {{"12345678", 0}, {"ABCDE", 2}}, 10, 10, "12345678\r\nABCDE"},
      {"text longer than the line wraps at the margin", {{"abcdefghijklmno", 2}}, 10, 10, "abcdefghij\r\nklmno"},
      {"full line fits exactly", {{"abcdefghij", 2}, {"k", 2}}, 10, 10, "abcdefghij\r\nk"},
      {"TAB forward", {{"ab", 0}, {nullptr, 6}, {"x", 2}}, 80, 20, "ab   x"},
      {"TAB left of the column starts a new line", {{"123456789", 0}, {nullptr, 5}, {"x", 2}}, 80, 20,
       "123456789\r\n    x"},
      {"TAB beyond the margin folds", {{nullptr, 13}, {"x", 2}}, 10, 10, "  x"},
      {"comma past the margin ends the line", {{"123456", 1}, {"x", 2}}, 10, 5, "123456\r\nx"},
      {"tab byte counts to the next stop", {{"a\tb", 1}, {"c", 2}}, 80, 20, "a\tb" + std::string(11, ' ') + "c"},
      {"margin 1 still progresses", {{"abc", 2}}, 1, 1, "a\r\nb\r\nc"},
      {"zone 0 ends the line at a comma", {{"a", 1}, {"b", 2}}, 80, 0, "a\r\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.steps, c.margin, c.zone), c.want);
  }
}

TEST_F(PrintLayout, TabArgumentBelowOneIsAnError) {
  OpenRequest r;
  r.mode = 2;
  ASSERT_EQ(channel$open_user(1, temp_path("t.txt"), r), 0);
  EXPECT_EQ(lun$tab(UserChannelMap[1], 0), tv::status::ILLARGTAB);
  ASSERT_EQ(channel$open_user(2, "data://", r), 0);
  OpenRequest in;
  ASSERT_EQ(channel$open_user(3, data_path("lines.txt"), in), 0);
  EXPECT_EQ(lun$tab(UserChannelMap[3], 3), tv::status::NOTOUTPUT);
}

TEST(ColumnClasses, MovesOfEachClass) {
  struct Case {
    int col;
    int byte;
    int want;
  } cases[] = {{1, 'a', 2}, {5, 13, 1}, {1, 9, 9}, {9, 9, 17}, {10, 9, 17}, {1, 8, 1}, {4, 8, 3},
               {3, 27, 3},  {3, 10, 3}, {3, 12, 3}, {3, 24, 4}, {3, 26, 4}, {3, 200, 4}, {3, 127, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "col " << c.col << " byte " << c.byte);
    EXPECT_EQ(column_after(c.col, static_cast<uint8_t>(c.byte)), c.want);
  }
}

TEST(Attributes, ParsedWordsAndErrors) {
  struct Case {
    const char* text;
    int status;
    int32_t bits;
  } cases[] = {{"bold", 0, 1},          {"Bold, REVERSE", 0, 3},    {"blink,underline", 0, 12},
               {"red", 0, 0x2800},      {"bold,white", 0, 0xE801},  {"normal", 0, 0},
               {"sparkle", 296, 0},     {"bold,", 296, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t bits = -1;
    EXPECT_EQ(screen$parse_attributes(&bits, c.text), c.status);
    if (c.status == 0) {
      EXPECT_EQ(bits, c.bits);
    }
  }
}

class ConsoleScreen : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    console$set_has_window(true);  // the array is the output; nothing reaches stdout
  }
  void TearDown() override {
    console$set_has_window(false);
    ChannelTest::TearDown();
  }
};

TEST_F(ConsoleScreen, PrintLandsInTheScreenArrayInZones) {
  ChannelBlock* b = runtime::valid_lun(0);
  int last = b->screen_rows;
  ASSERT_EQ(channel$print_text(0, "A", 1), 0);
  ASSERT_EQ(channel$print_text(0, "B", 2), 0);
  ASSERT_EQ(channel$print_text(0, "C", 0), 0);
  EXPECT_EQ(screen$region_to_text(last - 1, 1, last, 80), "A                   B\nC");
  EXPECT_EQ(b->col, 2);
  EXPECT_EQ(b->cursor_row, last);
}

TEST_F(ConsoleScreen, LongTextWrapsAtTheScreenWidth) {
  ChannelBlock* b = runtime::valid_lun(0);
  int last = b->screen_rows;
  std::string text(85, 'x');
  ASSERT_EQ(channel$print_text(0, text, 2), 0);
  EXPECT_EQ(screen$region_to_text(last - 2, 1, last, 80), std::string(80, 'x') + "\n" + "xxxxx");
}

TEST_F(ConsoleScreen, TypeAheadQueueAndReturn) {
  console$queue_command(std::string(2000, 'q'));
  EXPECT_EQ(typeahead$pending(), kQueuedCommandMax);
  typeahead$purge();
  console$queue_command("step\r\n");
  EXPECT_TRUE(typeahead$has_line());
  EXPECT_EQ(typeahead$take(), "step");
  EXPECT_EQ(typeahead$pending(), 0);

  console$push_return();
  runtime::DESC_S target;
  runtime::descriptor_init(&target);
  char* p = nullptr;
  ASSERT_EQ(runtime::str$get_buffer(&target, &p, 64), 0);
  int32_t length = -1;
  EXPECT_EQ(runtime::lun$read(&length, 0, &target), 0);
  EXPECT_EQ(length, 0);
  runtime::str$free(&target);
}

TEST_F(ConsoleScreen, TimedWaitWithoutInputTimesOut) {
  typeahead$purge();
  EXPECT_EQ(typeahead$wait(1), tv::status::INPTMO);
}

TEST_F(ConsoleScreen, CursorAndScrollRegion) {
  screen$set_cursor(3, 5);
  ChannelBlock* b = runtime::valid_lun(0);
  EXPECT_EQ(b->cursor_row, 3);
  EXPECT_EQ(b->col, 5);
  ASSERT_EQ(channel$print_text(0, "hi", 0), 0);
  EXPECT_EQ(screen$region_to_text(3, 1, 3, 80), "    hi");
  screen$set_cursor(999, 999);
  EXPECT_EQ(b->cursor_row, b->screen_rows);
  EXPECT_EQ(b->col, b->margin);
  console$set_scroll_region(2, 10);
  EXPECT_EQ(b->scroll_top, 2);
  EXPECT_EQ(b->scroll_bottom, 10);
  console$set_scroll_region(10, 2);  // refused
  EXPECT_EQ(b->scroll_top, 2);
  EXPECT_EQ(screen$set_cursor_user(240, 1, 1), tv::status::BADCHANNEL);
  EXPECT_EQ(screen$set_cursor_user(5, 1, 1), tv::status::FILENOTOPEN);
}

TEST(CgiQuery, ValuesAreDecoded) {
  std::string q = "&&a=1&name=x+y%41%4&empty=&long=abcdef";
  EXPECT_EQ(cgi$query_value(q, "name", 64), "x yA%4");
  EXPECT_EQ(cgi$query_value(q, "a", 64), "1");
  EXPECT_EQ(cgi$query_value(q, "empty", 64), "");
  EXPECT_EQ(cgi$query_value(q, "long", 6), "");  // does not fit capacity - 1
  EXPECT_EQ(cgi$query_value(q, "nam", 64), "");
}

class Headless : public ChannelTest {
 protected:
  void SetUp() override {
    headless_ = true;
    ChannelTest::SetUp();
  }
};

// The PRINT handlers reach the channel layer through the hooks it installs.
TEST_F(Headless, PrintHandlersReachTheConsole) {
  interp::PrintHooks& hooks = interp::print_hooks();
  ASSERT_NE(hooks.print_text, nullptr);
  runtime::DESC_S text;
  runtime::desc$init_text(&text, "via hook", 8);
  testing::internal::CaptureStdout();
  EXPECT_EQ(hooks.print_text(0, &text, 1), 0);
  EXPECT_EQ(hooks.print_text(0, &text, 2), 0);
  EXPECT_EQ(hooks.print_text(-1, &text, 2), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "via hook" + std::string(12, ' ') + "via hook\n");
  int32_t bits = 0;
  EXPECT_EQ(hooks.parse_attributes(&bits, "bold"), 0);
  EXPECT_EQ(hooks.set_console_attributes(bits), 0);
  EXPECT_EQ(runtime::valid_lun(0)->attributes, 1);
}

TEST_F(Headless, ConsoleOutputGoesToStdoutWithZones) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(channel$print_text(0, "Hello, world", 2), 0);
  EXPECT_EQ(channel$print_text(0, "A", 1), 0);
  EXPECT_EQ(channel$print_text(0, "B", 1), 0);
  EXPECT_EQ(channel$print_text(0, "C", 2), 0);
  EXPECT_EQ(channel$print_text(0, "X", 0), 0);
  EXPECT_EQ(channel$print_text(0, "Y", 2), 0);
  EXPECT_EQ(lun$tab(0, 4), 0);
  EXPECT_EQ(channel$print_text(0, "t", 2), 0);
  // Text goes out as it is: a line past the margin stays whole, a CR LF keeps its CR.
  EXPECT_EQ(channel$print_text(0, std::string(82, 'w'), 2), 0);
  EXPECT_EQ(channel$print_text(0, "dos\r\nline", 2), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Hello, world\nA" + std::string(19, ' ') + "B" + std::string(19, ' ') + "C\nXY\n   t\n" +
                     std::string(82, 'w') + "\ndos\r\nline\n");
}

}  // namespace
}  // namespace tv::channels

namespace tv::channels {
namespace {

// A console without a window outside headless runs (batch): the screen array
// is kept and each finished line reaches standard output.
TEST_F(ChannelTest, WindowlessConsoleWritesFinishedLinesToStdout) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(channel$print_text(0, "A", 1), 0);
  EXPECT_EQ(channel$print_text(0, "B", 2), 0);
  EXPECT_EQ(channel$print_text(0, "pending", 0), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "A" + std::string(19, ' ') + "B\n");
  ChannelBlock* b = runtime::valid_lun(0);
  EXPECT_EQ(b->col, 8);
  testing::internal::CaptureStdout();
  EXPECT_EQ(lun$put(b), 0);  // what a flush does
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "pending");
}

}  // namespace
}  // namespace tv::channels
