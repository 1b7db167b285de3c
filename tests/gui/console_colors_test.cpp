// The console colours from the settings file: defaults, colours the file
// holds, derived colours (same or inverse) only from colours in the file, a
// value that is no colour, and writing every colour back.
#include "gui/console_colors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "channels/sarray.h"
#include "common/settings_file.h"

namespace tv::gui {
namespace {

class ConsoleColours : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv_colours_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/tv4gl_user.ini";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, path_;
};

TEST_F(ConsoleColours, DefaultsFileValuesAndDerivations) {
  std::ofstream(path_) << "[colors]\nbackground=000000\nmessage info background=102030\ninput text=zz0000\n"
                          "menu background=ABCDEF\n";
  colors$load(path_);
  const uint32_t* t = channels::color_table();
  struct Case {
    int index;
    uint32_t want;
    const char* why;
  } cases[] = {
      {4, 0x000000, "in the file"},
      {7, 0x302010, "in the file: RRGGBB becomes 0x00BBGGRR"},
      {5, 0xFFFFFF, "absent: the inverse of background, which the file holds"},
      {9, 0x000000, "absent: the same as background"},
      {6, 0xCFDFEF, "absent: the inverse of message info background"},
      {10, 0xFF0000, "not a colour: the default 0000FF"},
      {12, 0xD8B0FF, "absent, its source (10) not in the file: its default"},
      {24, 0xEFCDAB, "absent: the same as menu background"},
      {0, 0x8080FF, "absent, no source: its default FF8080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(t[c.index], c.want) << "index " << c.index;
  }
}

TEST_F(ConsoleColours, SaveWritesEveryColourAndLoadReadsThemBack) {
  colors$load(path_);  // no file: all defaults
  channels::color_table()[35] = 0x123456;
  ASSERT_EQ(colors$save(path_), 0);
  EXPECT_EQ(common::profile_read(path_, "colors", "visited anchor text", ""), "563412");
  EXPECT_EQ(common::profile_read(path_, "colors", "active title", ""), "FF8080");
  channels::color_table()[35] = 0;
  colors$load(path_);
  EXPECT_EQ(channels::color_table()[35], 0x123456u);
  for (int i = 0; i < kConsoleColours; ++i) EXPECT_NE(common::profile_read(path_, "colors", colors$key(i), ""), "");
}

}  // namespace
}  // namespace tv::gui
