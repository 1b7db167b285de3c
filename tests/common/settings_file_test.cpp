// Settings files: reading values by section and key without regard to case,
// writing that keeps every other line, and a new file made private.
#include "common/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tv::common {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv_settings_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "tv4gl_user.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string bytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(SettingsFile, ReadsBySectionAndKeyIgnoringCase) {
  put("[colors]\r\ntext = 008043\r\n[Fonts]\r\n; a comment\r\nOutput Font=courier new\r\nminimum pointsize= 6 \r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"fonts", "output font", "courier new"},
      {"FONTS", "Minimum Pointsize", "6"},
      {"colors", "text", "008043"},
      {"colors", "output font", "fallback"},  // the key of another section
      {"timers", "x", "fallback"},            // no such section
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(profile_read(path_, c.section, c.key, "fallback"), c.want);
  }
  EXPECT_EQ(profile_read((dir_ / "missing.ini").string(), "fonts", "x", "d"), "d");
}

TEST_F(SettingsFile, WriteReplacesAddsAndKeepsTheRest) {
  put("; kept\n[fonts]\ninput font=arial\n\n[colors]\ntext=008043\n");
  ASSERT_EQ(profile_write(path_, "Fonts", "INPUT FONT", "courier new"), 0);
  ASSERT_EQ(profile_write(path_, "fonts", "menu pointsize", "12"), 0);
  ASSERT_EQ(profile_write(path_, "files", "clean up temps", "no"), 0);
  EXPECT_EQ(bytes(),
            "; kept\n[fonts]\nINPUT FONT=courier new\nmenu pointsize=12\n\n[colors]\ntext=008043\n"
            "[files]\nclean up temps=no\n");
  EXPECT_EQ(profile_read(path_, "fonts", "menu pointsize", ""), "12");
}

TEST_F(SettingsFile, NewFileIsPrivate) {
  ASSERT_EQ(profile_write(path_, "fonts", "default pointsize", "10"), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(bytes(), "[fonts]\ndefault pointsize=10\n");
}

TEST_F(SettingsFile, WholeSectionsReadListedAndReplaced) {
  put("[keymap]\nGold = 0x60\nnot an entry\n[macros]\nm1=abc\n[KEYMAP]\nEnter=13\n[tail]\nx=1\n");
  std::vector<ProfileEntry> entries;
  ASSERT_TRUE(profile_read_section(path_, "Keymap", &entries));
  EXPECT_EQ(entries, (std::vector<ProfileEntry>{{"Gold", "0x60"}, {"Enter", "13"}}));   // both headers count
  EXPECT_EQ(profile_list_keys(path_, "macros"), std::vector<std::string>{"m1"});
  EXPECT_FALSE(profile_read_section(path_, "nothing", &entries));
  EXPECT_TRUE(entries.empty());

  // Replaced at the first header, every copy of the section gone.
  ASSERT_EQ(profile_write_section(path_, "keymap", {{"a", "1"}, {"b", "2"}}), 0);
  EXPECT_EQ(bytes(), "[keymap]\na=1\nb=2\n[macros]\nm1=abc\n[tail]\nx=1\n");
  // No entries: the section goes; a missing section is appended.
  ASSERT_EQ(profile_write_section(path_, "macros", {}), 0);
  ASSERT_EQ(profile_write_section(path_, "new", {{"k", "v"}}), 0);
  EXPECT_EQ(bytes(), "[keymap]\na=1\nb=2\n[tail]\nx=1\n[new]\nk=v\n");
}

TEST_F(SettingsFile, ManyValuesInOneWriteAndNoneWhenNothingChanges) {
  ASSERT_EQ(profile_write_values(path_, {{"files", "a", "1"}, {"settings", "b", "2"}, {"files", "c", "3"}}), 0);
  EXPECT_EQ(bytes(), "[files]\na=1\nc=3\n[settings]\nb=2\n");
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  ASSERT_EQ(profile_write_values(path_, {{"FILES", "a", "1"}, {"settings", "b", "2"}}), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);   // not replaced
  ASSERT_EQ(profile_write_values(path_, {{"files", "a", "9"}}), 0);
  EXPECT_EQ(profile_read(path_, "files", "a", ""), "9");
}

}  // namespace
}  // namespace tv::common
