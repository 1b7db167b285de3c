// Console screen routines (clearing and writing rectangles, screen images,
// width changes), temporary files, the program source channel.
#include "channels/channels.h"

#include <gtest/gtest.h>

#include "channel_test_support.h"
#include "channels/sarray.h"
#include "platform/file.h"
#include "platform/textfile.h"
#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

class ConsoleRoutines : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    console$set_has_window(true);
  }
  void TearDown() override {
    console$set_has_window(false);
    ChannelTest::TearDown();
  }
};

TEST_F(ConsoleRoutines, TextToRegionAndClearRegion) {
  screen$set_cursor(20, 7);
  screen$text_to_region("abc\nde", 2, 3, 4, 8);
  EXPECT_EQ(screen$region_to_text(1, 1, 5, 80), "\n  abc\n  de");
  ChannelBlock* b = runtime::valid_lun(0);
  EXPECT_EQ(b->cursor_row, 20);  // the cursor comes back
  EXPECT_EQ(b->col, 7);
  screen$clear_region(2, 1, 2, 80, 0);
  EXPECT_EQ(screen$region_to_text(1, 1, 5, 80), "\n\n  de");
  screen$clear_region(-1, -1, -1, -1, -1);
  EXPECT_EQ(screen$region_to_text(1, 1, b->screen_rows, 80), "");
}

TEST_F(ConsoleRoutines, ScreenImageRoundTrip) {
  screen$set_cursor(3, 1);
  ASSERT_EQ(channel$print_text(0, "saved text", 0), 0);
  std::string image = save$screen$image();
  ASSERT_GT(image.size(), 208u);
  screen$clear_region(-1, -1, -1, -1, -1);
  screen$set_cursor(10, 10);
  ASSERT_EQ(restore$screen$image(image), 0);
  EXPECT_EQ(screen$region_to_text(3, 1, 3, 80), "saved text");
  ChannelBlock* b = runtime::valid_lun(0);
  EXPECT_EQ(b->cursor_row, 3);
  EXPECT_EQ(b->col, 11);
  EXPECT_EQ(restore$screen$image(image.substr(0, 39)), tv::status::SARYCORRUPT);
  image[30] ^= 1;
  EXPECT_EQ(restore$screen$image(image), tv::status::SARYCORRUPT);
  EXPECT_EQ(screen$region_to_text(3, 1, 3, 80), "saved text");  // unchanged by the failures
}

TEST_F(ConsoleRoutines, WidthChangeReshapesTheArray) {
  screen$set_width(132);
  ChannelBlock* b = runtime::valid_lun(0);
  EXPECT_EQ(b->margin, 132);
  EXPECT_EQ(channels::sarray$cols(static_cast<channels::sarray*>(b->screen_array)), 132);
  std::string wide(130, 'w');
  ASSERT_EQ(channel$print_text(0, wide, 0), 0);
  EXPECT_EQ(screen$region_to_text(1, 1, 1, 132), wide);
  screen$set_width(80);
}

TEST_F(ChannelTest, TemporaryFilesAreUniqueAndPrivate) {
  OpenRequest r;
  r.mode = 2;
  std::string first, second;
  ASSERT_EQ(temp$open_file(1, "work", r, &first), 0);
  ASSERT_EQ(temp$open_file(2, "work", r, &second), 0);
  EXPECT_NE(first, second);
  EXPECT_NE(first.find("work_"), std::string::npos);
  EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
  uint32_t mode = 0;
  ASSERT_EQ(platform::path_mode(first.c_str(), &mode), 0);
  EXPECT_EQ(mode, 0600u);
  EXPECT_EQ(temp$open_file(-1, "x", r), 0);
  EXPECT_EQ(temp$open_file(240, "x", r), tv::status::BADCHANNEL);
  EXPECT_EQ(temp$open_file(1, "x", r), tv::status::CHANNELINUSE);
  ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  ASSERT_EQ(lun$close(&UserChannelMap[2], true), 0);
  (void)platform::file_remove(first.c_str());
  (void)platform::file_remove(second.c_str());
}

TEST_F(ChannelTest, SourceChannelTakesTheDefaultExtension) {
  std::string stem = data_path("prog");
  ASSERT_EQ(source$open(stem), 1);
  EXPECT_EQ(program$name(), stem + ".tvsrc");
  EXPECT_GE(source_lun(), 0);
  EXPECT_EQ(source$open(data_path("no_such_program")), 0);
  EXPECT_EQ(source_lun(), -1);
}

}  // namespace
}  // namespace tv::channels
