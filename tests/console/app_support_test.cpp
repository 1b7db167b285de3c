// Application support: private temporary files, the run-password filter and
// the ODBC option splitters.
#include "console/app_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tv::console {
namespace {

namespace fs = std::filesystem;

class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv_app_support_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* old = std::getenv("TMPDIR");
    old_tmpdir_ = old != nullptr ? old : "";
    had_tmpdir_ = old != nullptr;
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Names are made in the per-user 0700 folder, each one a new 0600 file; a
// taken name moves on instead of reusing another's file.
TEST_F(TempFileTest, CreatedExclusivelyInThePrivateFolder) {
  std::string first, second, numbered;
  ASSERT_EQ(make_temp_file_name("program", first), 1);
  const fs::path folder = fs::path(first).parent_path();
  EXPECT_EQ(folder, dir_ / ("tarvex-" + std::to_string(::getuid())));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(first), 0600u);
  const std::string name = fs::path(first).filename().string();
  EXPECT_EQ(name.rfind("tv4gl_program_", 0), 0u);
  EXPECT_EQ(name.size(), std::string("tv4gl_program_00001A2C.tmp").size());

  ASSERT_EQ(make_temp_file_name("program", second), 1);  // same thread, same stem
  EXPECT_NE(second, first);
  EXPECT_EQ(second.substr(second.size() - 6), "_1.tmp");

  ASSERT_EQ(make_numbered_temp_file("email", numbered, 7), 1);
  EXPECT_NE(fs::path(numbered).filename().string().find("tv4gl_email7_"), std::string::npos);
  std::string a, b;
  ASSERT_EQ(make_next_temp_file("url", a), 1);
  ASSERT_EQ(make_next_temp_file("url", b), 1);
  EXPECT_NE(a, b);
}

// A planted link at the name is never followed.
TEST_F(TempFileTest, PlantedLinkNotFollowed) {
  std::string first;
  ASSERT_EQ(make_temp_file_name("x", first), 1);
  fs::remove(first);
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, first);
  std::string made;
  ASSERT_EQ(make_temp_file_name("x", made), 1);
  EXPECT_NE(made, first);
  std::ifstream in(victim);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

// A temporary folder that is not the user's private one is refused.
TEST_F(TempFileTest, SharedFolderRefused) {
  const fs::path folder = dir_ / ("tarvex-" + std::to_string(::getuid()));
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0777);
  std::string out;
  EXPECT_EQ(make_temp_file_name("program", out), 0);
  EXPECT_EQ(make_numbered_temp_file("file", out, 1), -1);
}

TEST(AppSupport, PasswordFilter) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {{"ab-1 c", "AB1C"}, {"xy\x1aZZ", "XY"}, {"", ""}, {"a\xE9" "b", "AB"}, {"Q7", "Q7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string buf = c.in + '\0';
    int32_t length = int32_t(c.in.size());
    password_dialog_filter(buf.data(), length);
    EXPECT_EQ(std::string(buf.data(), size_t(length)), c.out);
  }
}

TEST(AppSupport, OptionSplitters) {
  const struct {
    bool quoted;
    std::string text;
    std::string word, rest;
  } cases[] = {
      {false, "one  two", "one", " two"},
      {false, "one", "one", ""},
      {false, "\tx y", "", "x y"},
      {true, "'a phrase' last", "'a phrase'", "last"},
      {true, "\"q\"   more", "\"q\"", "more"},
      {true, "'unclosed rest", "(unset)", "'unclosed rest"},
      {true, "'", "(unset)", "'"},
      {true, "plain word", "plain", "word"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string word = "(unset)", text = c.text;
    if (c.quoted) odbc$split_quoted_arg(word, text);
    else odbc$split_word(word, text);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(AppSupport, SmallRoutines) {
  EXPECT_EQ(is_dot_entry("."), 1);
  EXPECT_EQ(is_dot_entry(".."), 1);
  EXPECT_EQ(is_dot_entry("..."), 0);
  EXPECT_EQ(is_dot_entry(".x"), 0);
  EXPECT_EQ(text_length_or_zero(nullptr), 0u);
  EXPECT_EQ(text_length_or_zero("abc"), 3u);
}

}  // namespace
}  // namespace tv::console
