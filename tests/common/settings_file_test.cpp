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

}  // namespace
}  // namespace tv::common
