// File time stamps, deletion and raw reads: time texts (leap days, short
// texts), folders, missing files, and reads of files shorter than asked.
#include "runtime/file_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dir.h"
#include "platform/textfile.h"
#include "runtime/filespec.h"
#include "runtime/status_codes.h"

namespace tv::runtime {
namespace {

class FileServices : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = "/tmp/tv_file_services_" + std::to_string(getpid());
    (void)platform::dir_create(dir_.c_str(), false);
    // The status table's map (installed by run control in tv4gl).
    set_os_error_mapper([](int32_t e) -> int32_t { return e == 0 ? 0 : e == ENOENT ? 309 : 324; });
    file_ = dir_ + "/five.txt";
    FILE* f = std::fopen(file_.c_str(), "w");
    std::fputs("12345", f);
    std::fclose(f);
  }
  void TearDown() override {
    std::remove(file_.c_str());
    (void)platform::dir_remove(dir_.c_str());
  }
  int64_t written() {
    platform::PathTimes t;
    EXPECT_EQ(platform::path_times(file_.c_str(), &t), 0);
    return t.written;
  }
  std::string dir_, file_;
};

TEST(FileTimeText, ValidAndInvalidTexts) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"20240229 120000", true},  {"20230229 120000", false}, {"20231231 235959", true},
      {"20231301 000000", false}, {"20230101 240000", false}, {"20230101 1200", false},
      {"2023010", false}, {"16010101 000000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t t = 0;
    EXPECT_EQ(parse_file_time(c.text, &t), c.ok);
  }
  int64_t t = -1;
  ASSERT_TRUE(parse_file_time("16010101 000001", &t));
  EXPECT_EQ(t, 10'000'000);
  ASSERT_TRUE(parse_file_time("19700101 000000", &t));
  EXPECT_EQ(t, 116'444'736'000'000'000LL);
}

TEST_F(FileServices, SetsTheWriteTimeAndRefusesBadDates) {
  ASSERT_EQ(set_file_datetime(file_, nullptr, "20240229 120000", nullptr), 0);
  int64_t expected = 0;
  ASSERT_TRUE(parse_file_time("20240229 120000", &expected));
  EXPECT_EQ(written(), expected);
  // A date that does not exist changes nothing, not even the valid ones.
  EXPECT_EQ(set_file_datetime(file_, "20230229 120000", "20200101 000000", nullptr), status::ILLARGDATE$);
  EXPECT_EQ(written(), expected);
  EXPECT_EQ(set_file_datetime(file_, nullptr, "2020", nullptr), status::ILLARGDATE$);
  EXPECT_EQ(set_file_datetime(dir_ + "/missing", nullptr, "20200101 000000", nullptr), status::BADFILENAME);
  // A folder's times can be set.
  EXPECT_EQ(set_file_datetime(dir_, nullptr, "20200101 000000", "20200101 000000"), 0);
}

TEST_F(FileServices, DeleteAndReadHead) {
  char buf[16] = {};
  EXPECT_EQ(read_file_bytes(file_.c_str(), buf, 10), 0);  // shorter than asked
  EXPECT_EQ(std::string(buf), "12345");
  EXPECT_EQ(read_file_bytes((dir_ + "/missing").c_str(), buf, 4), -1);
  EXPECT_EQ(delete_file(file_, ""), 0);
  EXPECT_EQ(delete_file(file_, ""), status::FILENOTFOUND);
  EXPECT_EQ(delete_file(dir_, ""), status::FILEERROR);  // a folder is not a file
}

}  // namespace
}  // namespace tv::runtime
