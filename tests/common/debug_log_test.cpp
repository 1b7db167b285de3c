// Debug log: the text cap, log files (names, modes, entry forms, the entry
// bound) and the rotation routines over a scratch folder.
#include "common/debug_log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tv::common {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Sets a file's last-write time to a local calendar date (noon).
void set_written(const fs::path& p, int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv_debug_log_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("XDG_STATE_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_STATE_HOME");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST(DebugLogFamily, TextCap) {
  const struct {
    std::string text;
    int32_t n;
    std::string want;
  } cases[] = {{"abcde", 5, "abcde"},
               {"abcdef", 5, "abcde...[truncated at 5 of 6]"},
               {"", 0, ""},
               {std::string(2100, 'x'), 2048, std::string(2048, 'x') + "...[truncated at 2048 of 2100]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(log_text_cap(c.text, c.n), c.want);
  }
}

TEST(DebugLogFamily, SwitchStaysOff) {
  debug_log_printf("%s", "x");
  debug_log_printf_long("%d", 1);
  debug_trace("%s", "x");
  debug_logging_off();
  EXPECT_EQ(debug_logging_enabled, 0);
}

// A dated log without a folder lands in the per-user log folder: folder 0700,
// file 0600, named by date and thread; opening it again empties it.
TEST_F(DebugLogTest, DatedLogPlaceModeAndName) {
  CDebugLog log;
  ASSERT_TRUE(log.OpenDated("app", "log", false, 5));
  const fs::path folder = dir_ / "tarvex" / "log";
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(fs::path(log.path()).parent_path(), folder);
  EXPECT_EQ(mode_of(log.path()), 0600u);
  const std::string name = fs::path(log.path()).filename().string();
  ASSERT_EQ(name.size(), std::string("app_20260305_0000ABCD.log").size()) << name;
  EXPECT_EQ(name.substr(0, 4), "app_");
  EXPECT_EQ(name.substr(name.size() - 4), ".log");
  log.Write("first");
  log.Close();
  const std::string text = read_file(log.path());
  EXPECT_EQ(text.rfind("Log file " + log.path() + " created on ", 0), 0u) << text;
  EXPECT_NE(text.find(": first"), std::string::npos);
  EXPECT_NE(text.find("\n\nLog file closed on "), std::string::npos);

  CDebugLog again;
  again.flags = kLogQuiet;
  ASSERT_TRUE(again.OpenDated("app", "log", false, 5));
  EXPECT_EQ(again.path(), log.path());
  again.Close();
  EXPECT_EQ(read_file(log.path()), "");
}

// A planted symbolic link at the log's name is not followed.
TEST_F(DebugLogTest, LinkAtLogNameRefused) {
  const fs::path target = dir_ / "victim";
  write_file(target, "keep");
  const fs::path link = dir_ / "trap.log";
  fs::create_symlink(target, link);
  CDebugLog log;
  EXPECT_FALSE(log.Reopen(link.string(), "w", 0));
  EXPECT_FALSE(log.is_open());
  EXPECT_EQ(read_file(target), "keep");
}

TEST_F(DebugLogTest, EntryForms) {
  const struct {
    int32_t flags;
    std::string want;  // of Write("a"), Write("b"), with ## for a timestamp head
  } cases[] = {{kLogQuiet | kLogNoTimestamp, "\na\nb"},
               {kLogQuiet | kLogNoTimestamp | kLogNoBreak, "ab"},
               {kLogQuiet, "\n##: a\n##: b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const fs::path p = dir_ / "entries.log";
    CDebugLog log;
    log.flags = c.flags;
    ASSERT_TRUE(log.Reopen(p.string(), "w", 0));
    log.Write("a");
    log.Write("b");
    log.Close();
    std::string text = read_file(p);
    // Replace each "MM/DD hh:mm:ss" head by ##.
    for (size_t at = text.find('/'); at != std::string::npos; at = text.find('/')) {
      ASSERT_GE(at, 2u);
      text.replace(at - 2, 14, "##");
    }
    EXPECT_EQ(text, c.want);
  }
}

TEST_F(DebugLogTest, ReopenAppendsAndEntriesAreBounded) {
  const fs::path p = dir_ / "append.log";
  write_file(p, "old");
  ::chmod(p.c_str(), 0644);
  CDebugLog log;
  log.flags = kLogNoTimestamp | kLogNoBreak;
  ASSERT_TRUE(log.Reopen(p.string(), "a", 2));
  EXPECT_EQ(mode_of(p), 0600u);  // narrowed to the owner
  log.Write(std::string(kLogEntryCap + 10, 'y'));
  log.flags |= kLogQuiet;
  log.Close();
  const std::string text = read_file(p);
  const std::string head = "old\n\nFile reopened for append at ";
  ASSERT_EQ(text.rfind(head, 0), 0u);
  const size_t body = text.find('\n', head.size()) + 1;
  EXPECT_EQ(text.substr(body), std::string(kLogEntryCap, 'y') + "...[truncated at 65536 of 65546]");
}

TEST_F(DebugLogTest, WriteWithoutFileDoesNothing) {
  CDebugLog log;
  log.Write("nothing");
  log.Close();
  EXPECT_FALSE(log.is_open());
}

TEST_F(DebugLogTest, PurgeKeepsTheLastOfTheOrder) {
  for (int i = 1; i <= 6; ++i) {
    write_file(dir_ / ("p" + std::to_string(i) + ".txt"), "x");
    set_written(dir_ / ("p" + std::to_string(i) + ".txt"), 2026, 1, 10 - i);  // p6 oldest
  }
  fs::create_directory(dir_ / "pdir.txt");  // folders are not listed
  purge_old_files(dir_.string(), "p*.txt", 3, 2);
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"p1.txt", "p2.txt", "p3.txt", "pdir.txt"}));
  purge_old_files(dir_.string(), "p*.txt", 3, 2);  // nothing more to trim
  EXPECT_EQ(names_in(dir_).size(), 4u);
}

TEST_F(DebugLogTest, ListingOrdersAndLeavesTheWorkingFolder) {
  for (const char* n : {"v.src-2", "v.src-10", "v.src-1", "v.src"}) write_file(dir_ / n, "x");
  const fs::path before = fs::current_path();
  const struct {
    int32_t mode;
    std::vector<std::string> names;
  } cases[] = {{4, {"v.src", "v.src-1", "v.src-2", "v.src-10"}}, {5, {"v.src-10", "v.src-2", "v.src-1", "v.src"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    set_written(dir_ / "v.src", 2026, 1, 1);
    auto list = list_files_sorted(dir_.string(), "v.src*", c.mode);
    ASSERT_TRUE(list.has_value());
    std::vector<std::string> got;
    for (const auto& e : list->entries) got.push_back(e.name);
    EXPECT_EQ(got, c.names);
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(list_files_sorted(dir_.string(), "v.src*", 1).has_value());
  EXPECT_FALSE(list_files_sorted(dir_.string(), "none*", 2).has_value());
  EXPECT_FALSE(list_files_sorted((dir_ / "missing").string(), "*", 2).has_value());
}

// Rotation touches the file's own versions only: prog.tvsrc.bak and
// prog.tvsrc-old stay, the file itself is never deleted (count 0 included),
// and a copy keeps the source's permission bits.
TEST_F(DebugLogTest, RotateNumberedVersions) {
  struct Case {
    int32_t maximum;
    std::vector<std::pair<std::string, std::string>> before, after;   // name, contents
  };
  const std::vector<std::pair<std::string, std::string>> foreign = {{"prog.tvsrc.bak", "b"}, {"prog.tvsrc-old", "o"},
                                                                     {"prog.tvsrc.bak-1", "k"}};
  const Case cases[] = {
      {2, {{"prog.tvsrc", "v0"}, {"prog.tvsrc-1", "v1"}, {"prog.tvsrc-2", "v2"}},
       {{"prog.tvsrc", "v0"}, {"prog.tvsrc-1", "v0"}, {"prog.tvsrc-2", "v1"}}},
      {3, {{"prog.tvsrc", "v0"}, {"prog.tvsrc-1", "v1"}, {"prog.tvsrc-2", "v2"}, {"prog.tvsrc-3", "v3"}},
       {{"prog.tvsrc", "v0"}, {"prog.tvsrc-1", "v0"}, {"prog.tvsrc-2", "v1"}, {"prog.tvsrc-3", "v2"}}},
      {0, {{"prog.tvsrc", "v0"}, {"prog.tvsrc-1", "v1"}, {"prog.tvsrc-7", "v7"}}, {{"prog.tvsrc", "v0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maximum);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& [name, text] : c.before) write_file(dir_ / name, text);
    for (const auto& [name, text] : foreign) write_file(dir_ / name, text);
    ::chmod((dir_ / "prog.tvsrc").c_str(), 0644);
    rotate_numbered_files(dir_.string(), "prog.tvsrc*", '-', c.maximum);
    auto want = c.after;
    want.insert(want.end(), foreign.begin(), foreign.end());
    std::sort(want.begin(), want.end());
    std::vector<std::pair<std::string, std::string>> got;
    for (const std::string& name : names_in(dir_)) got.emplace_back(name, read_file(dir_ / name));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    if (c.maximum > 0) {
      EXPECT_EQ(mode_of(dir_ / "prog.tvsrc-1"), 0644u);
    }
  }
  // A name without "." gets no versions.
  write_file(dir_ / "README", "r");
  rotate_numbered_files(dir_.string(), "README*", '-', 3);
  EXPECT_FALSE(fs::exists(dir_ / "README-1"));
  EXPECT_EQ(numbered_version_of("prog.tvsrc-12", "prog.tvsrc", '-'), 12);
  EXPECT_EQ(numbered_version_of("prog.tvsrc", "prog.tvsrc", '-'), 0);
  EXPECT_EQ(numbered_version_of("prog.tvsrc.bak-1", "prog.tvsrc", '-'), -1);
  EXPECT_EQ(numbered_version_of("prog.tvsrc-", "prog.tvsrc", '-'), -1);
}

TEST_F(DebugLogTest, ArchiveUnderItsDateThenNumbered) {
  const fs::path p = dir_ / "app.log";
  const char* want[] = {"app_352026.log", "app_352026_0.log", "app_352026_1.log"};
  for (const char* name : want) {
    SCOPED_TRACE(name);
    write_file(p, name);
    set_written(p, 2026, 3, 5);
    std::string folder, pattern;
    ASSERT_TRUE(archive_existing_file(p.string(), folder, pattern));
    EXPECT_EQ(folder, dir_.string());
    EXPECT_EQ(pattern, "app*.log*");
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(read_file(dir_ / name), name);
  }
  std::string folder, pattern;
  EXPECT_FALSE(archive_existing_file(p.string(), folder, pattern));  // no file
  write_file(dir_ / "x.c", "c");
  ASSERT_TRUE(archive_existing_file((dir_ / "x.c").string(), folder, pattern));
  EXPECT_EQ(pattern, "x*.c");
}

// A rotating log archives the old file and keeps `keep` archives, the oldest going first.
TEST_F(DebugLogTest, RotatingLogKeepsArchives) {
  const fs::path p = dir_ / "svc.log";
  for (int day = 1; day <= 4; ++day) {
    write_file(p, "day" + std::to_string(day));
    set_written(p, 2026, 3, day);
    CDebugLog log;
    log.flags = kLogQuiet;
    ASSERT_TRUE(log.OpenRotating(p.string(), true, 2));
    log.Close();
  }
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"svc.log", "svc_332026.log", "svc_342026.log"}));
}

TEST(DebugLogNames, SplitNumberedName) {
  const struct {
    const char* in;
    char sep;
    bool found;
    const char* name;
    int32_t number;
  } cases[] = {{"prog.tvsrc-3", '-', true, "prog.tvsrc", 3}, {"prog.tvsrc", '-', false, "prog.tvsrc", 0},
               {"prog.tvsrc-x", '-', false, "prog.tvsrc-x", 0}, {"a-1.txt", '-', false, "a-1.txt", 0},
               {"log.txt_12", '_', true, "log.txt", 12},          {"prog.tvsrc-", '-', false, "prog.tvsrc-", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string name = c.in;
    int32_t number = -1;
    EXPECT_EQ(split_numbered_name(name, c.sep, number), c.found);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(number, c.number);
  }
}

TEST(DebugLogNames, SmallTextRoutines) {
  EXPECT_TRUE(has_numbered_extension("a.b-12"));
  EXPECT_FALSE(has_numbered_extension("a.b-1x"));
  EXPECT_FALSE(has_numbered_extension("a-1.b"));
  EXPECT_TRUE(has_numbered_extension("a.b-"));   // an empty tail counts
  EXPECT_FALSE(has_numbered_extension("ab-1"));
  EXPECT_EQ(extension_of("a.tar.gz").value_or("none"), "gz");
  EXPECT_FALSE(extension_of(".profile").has_value());
  EXPECT_FALSE(extension_of("README").has_value());
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  } cases[] = {{"/d/e/app.tar.gz", "/d/e", "app", "tar.gz"}, {"c:\\x\\f.log", "c:\\x", "f", "log"},
               {"/d/README", "/d", "", "README"},            {"plain.txt", "", "plain", "txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string folder, name, ext;
    split_path_parts(c.path, folder, name, ext);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(ext, c.ext);
  }
}

}  // namespace
}  // namespace tv::common
