// Application support: private temporary files, the run-password filter and
// the ODBC option splitters.
#include "common/app_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tv::common {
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

TEST(AppSupport, ProgramPathFromCommandLine) {
  const struct {
    const char* line;
    const char* path;
  } cases[] = {{"\"/opt/my apps/tv4gl\" prog.tvsrc", "/opt/my apps/tv4gl"},
               {"/usr/bin/tv4gl prog.tvsrc", "/usr/bin/tv4gl"},
               {"tv4gl", "tv4gl"},
               {"\"unclosed path", "unclosed path"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string out;
    get_program_path(c.line, out);
    EXPECT_EQ(out, c.path);
  }
}

TEST(AppSupport, SplitLines) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {{"one\n\nthree\n", {"one", "", "three"}},
               {"", {" "}},
               {"a\\\nb\nc", {"a\\b", "c"}},
               {"single", {"single"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> lines;
    EXPECT_EQ(split_lines(lines, c.text), static_cast<int>(c.lines.size()));
    EXPECT_EQ(lines, c.lines);
  }
}

// Widths in characters: a break before a blank drops it, one after a hyphen
// keeps it; a line with no break that fits is left alone.
TEST(AppSupport, MeasureTextBlock) {
  const auto chars = [](std::string_view s) { return static_cast<int32_t>(s.size()); };
  const struct {
    const char* line;
    int32_t limit;
    bool fits;
    std::vector<std::string> lines;
  } cases[] = {{"short", 10, true, {"short"}},
               {"alpha beta gamma", 12, true, {"alpha beta", "gamma"}},
               {"well-known", 8, true, {"well-", "known"}},
               {"unbreakable", 5, false, {"unbreakable"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> lines{c.line};
    int32_t count = 1, extent = 0;
    EXPECT_EQ(measure_text_block(lines, count, 0, extent, c.limit, chars), c.fits);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(count, static_cast<int32_t>(c.lines.size()));
  }
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv_settings_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    had_ = old != nullptr;
    old_ = had_ ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_) ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::string old_;
  bool had_ = false;
};

TEST_F(SettingsTest, PerUserFileFromTheShared) {
  EXPECT_EQ(prepare_user_ini(), 0);  // neither file
  const AppTexts& t = app_texts();
  EXPECT_EQ(t.settings_path, t.user_settings_path);
  const fs::path folder = dir_ / "tarvex";
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(fs::path(t.user_settings_path).parent_path(), folder);
  EXPECT_EQ(fs::path(t.user_settings_path).filename().string().rfind("tv4gl_", 0), 0u);
  std::ofstream(folder / "tv4gl.ini") << "[colors]\n";
  EXPECT_EQ(prepare_user_ini(), 1);  // copied
  std::ifstream copy(t.user_settings_path);
  std::string first;
  std::getline(copy, first);
  EXPECT_EQ(first, "[colors]");
  EXPECT_EQ(mode_of(t.user_settings_path), 0600u);
  EXPECT_EQ(prepare_user_ini(), 1);  // the per-user file exists
}

TEST_F(SettingsTest, SystemInformationFile) {
  ASSERT_EQ(read_version_block(), 1);
  write_system_info_file("batch");
  std::ifstream in(dir_ / "tarvex" / "tv4gl_system_info.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("//tv4gl system information\n// created: ", 0), 0u) << text;
  EXPECT_NE(text.find("// build: 024.10\n"), std::string::npos);
  EXPECT_NE(text.find("// platform: Linux"), std::string::npos);
  EXPECT_NE(text.find("// run mode: batch\n"), std::string::npos);
}

TEST(AppSupport, UserName) {
  get_user_name();
  const std::string& name = app_texts().current_user_name;
  EXPECT_FALSE(name.empty());
  for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z');
  char tiny[8];
  uint32_t size = 1;
  get_user_name_into(tiny, size);
  EXPECT_EQ(size, 7u);
}

}  // namespace
}  // namespace tv::common
