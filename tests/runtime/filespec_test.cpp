// File specifications: defaults, "@" names, logical device parts, both
// separators, case kept; wildcard matching; folder creation.
#include "runtime/filespec.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dir.h"
#include "platform/file.h"
#include "platform/textfile.h"
#include "runtime/status_codes.h"

namespace tv::runtime {
namespace {

bool translate(std::string_view name, std::string* value) {
  if (name == "dev" || name == "DEV") {
    *value = "/srv/data";
    return true;
  }
  if (name == "lib") {
    *value = "/opt/lib\\";
    return true;
  }
  return false;
}

class FileSpec : public ::testing::Test {
 protected:
  void SetUp() override {
    set_logical_translator(translate);
    set$default$directory("/work/dir");
  }
  void TearDown() override {
    set_logical_translator(nullptr);
    set$default$directory("/");
  }
};

TEST_F(FileSpec, Resolution) {
  struct Case {
    const char* spec;
    const char* def;
    int status;
    const char* want;
  } cases[] = {
      {"a.txt", "", 0, "/work/dir/a.txt"},
      {"a", "x.tvsrc", 0, "/work/dir/a.tvsrc"},
      {"a.dat", "/other/x.tvsrc", 0, "/other/a.dat"},
      {"", "/d/b.c", 0, "/d/b.c"},
      {"sub\\a.txt", "", 0, "/work/dir/sub/a.txt"},
      {"sub/inner\\a.txt", "", 0, "/work/dir/sub/inner/a.txt"},
      {"/abs/Mixed.TXT", "", 0, "/abs/Mixed.TXT"},
      {"@..\\safe\\x.txt", "", 0, "/work/safe/x.txt"},
      {"../up.txt", "", 0, "/work/up.txt"},
      {"./here//a.txt", "", 0, "/work/dir/here/a.txt"},
      {"dev:file.txt", "", 0, "/srv/data/file.txt"},
      {"DEV:\\sub\\file.txt", "", 0, "/srv/data/sub/file.txt"},
      {"a.txt", "lib:", 0, "/opt/lib/a.txt"},
      {"nodev:file.txt", "", tv::status::BADDIRNAME, ""},
      {"http://host/x", "", 0, "/work/dir/http:/host/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::string out;
    EXPECT_EQ(filespec$resolve(c.spec, c.def, &out, nullptr), c.status);
    if (c.status == 0) {
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST_F(FileSpec, PartsAndOverlongNames) {
  std::string out;
  FileSpecParts parts;
  ASSERT_EQ(filespec$resolve("sub/name.ext", "", &out, &parts), 0);
  EXPECT_EQ(parts.device, 0);
  EXPECT_EQ(parts.folder, static_cast<int32_t>(std::string("/work/dir/sub/").size()));
  EXPECT_EQ(parts.name, 4);
  EXPECT_EQ(parts.type, 4);
  EXPECT_EQ(filespec$resolve(std::string(9000, 'n'), "", &out, nullptr), tv::status::BADFILENAME);
}

TEST(Wildcard, Matching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"*", "anything", true},  {"", "x", true},          {"*", "..", false},        {"abc*", "abc", true},
      {"*.txt", "A.TXT", true}, {"*.txt", "a.log", false}, {"a%c", "abc", true},      {"a%c", "ac", false},
      {"a*c*e", "abcde", true}, {"a*b*", "axxbyy", true},  {"a*bc", "abcbc", false},  {"abc", "abcd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " ~ " << c.name);
    EXPECT_EQ(wildcard$match(c.pattern, c.name), c.want);
  }
}

TEST(MakeDirectoryPath, CreatesEveryLevel) {
  std::string base;
  ASSERT_EQ(platform::user_temp_folder(&base), 0);
  std::string root = base + "mkpath_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  std::string file = root + "\\one\\two/file.txt";
  ASSERT_EQ(make_directory_path(file), 0);
  platform::PathInfo info;
  ASSERT_EQ(platform::path_stat((root + "/one/two").c_str(), &info), 0);
  EXPECT_TRUE(info.is_dir);
  EXPECT_EQ(make_directory_path(file), 0);  // existing folders are no fault
  EXPECT_EQ(make_directory_path("nofolder"), -1);
  (void)platform::dir_remove((root + "/one/two").c_str());
  (void)platform::dir_remove((root + "/one").c_str());
  (void)platform::dir_remove(root.c_str());
}

}  // namespace
}  // namespace tv::runtime

namespace tv::runtime {
namespace {

class FileSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base;
    ASSERT_EQ(platform::user_temp_folder(&base), 0);
    // ctest runs each test in its own process at the same time: one folder per process.
    dir_ = base + "search_" + std::to_string(::getpid()) + "/";
    ASSERT_EQ(platform::dir_create(dir_.c_str(), true), 0);
    for (const char* name : {"a.txt", "b.txt", "c.log"}) {
      int fd = -1;
      ASSERT_EQ(platform::file_open((dir_ + name).c_str(), platform::kFileWrite | platform::kFileCreate, &fd), 0);
      ASSERT_EQ(platform::file_pwrite(fd, "12345", 5, 0), 0);
      platform::file_close(fd);
    }
  }
  void TearDown() override {
    for (const char* name : {"a.txt", "b.txt", "c.log"}) (void)platform::file_remove((dir_ + name).c_str());
    (void)platform::dir_remove(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(FileSearch, ContextsStartAndContinue) {
  std::string spec = dir_ + "*.TXT";
  std::string first = dir$find_next(spec, 1);
  std::string second = dir$find_next(spec, 2);
  EXPECT_EQ(dir$find_next(spec, 2), "");
  std::vector<std::string> got = {first, second};
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{dir_ + "a.txt", dir_ + "b.txt"}));
  EXPECT_EQ(dir$find_next(spec, 0), dir$find_next(spec, 0));  // context 0 starts anew each time
  EXPECT_EQ(dir$find_next(dir_ + "*.none", 1), "");
}

TEST_F(FileSearch, InfoItems) {
  int64_t v = -1;
  ASSERT_EQ(file_info_item(&v, dir_ + "c.log", 7), 0);
  EXPECT_EQ(v, 5);
  ASSERT_EQ(file_info_item(&v, dir_ + "c.log", 6), 0);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(file_info_item(&v, dir_ + "c.log", 4), 0);
  EXPECT_GT(v, 116444736000000000LL);  // after 1970 in 100-ns units since 1601
  EXPECT_NE(file_info_item(&v, dir_ + "missing.txt", 7), 0);
}

}  // namespace
}  // namespace tv::runtime
