// FILESPEC$'s parts, facts and contents, on files in a scratch folder.
#include "builtins/file_functions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/channel_block.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

TEST(FileFunctions, PartsParsing) {
  struct Case {
    const char* parts;
    int status;
    unsigned flags;
    int item;
  } cases[] = {
      {"name", 0, 4, 0},          {"name,type", 0, 12, 0},  {" Name, TYPE", 0, 12, 0}, {"", 0, 31, 0},
      {"location", 0, 3, 0},      {"Size", 0, 0, 7},        {"contents", 0, 31, 8},    {"revision", 0, 0, 6},
      {"name,size", 336, 0, 0},   {"nome", 336, 0, 0},      {"creation_date", 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts);
    unsigned flags;
    int item;
    ASSERT_EQ(fileinfo$parse_parts(c.parts, &flags, &item), c.status);
    if (c.status == 0) {
      EXPECT_EQ(flags, c.flags);
      EXPECT_EQ(item, c.item);
    }
  }
}

TEST(FileFunctions, FactsAndContents) {
  const std::string dir = ::testing::TempDir() + "filefn_" + std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(dir);
  { std::ofstream(dir + "Report.TXT") << "0123456789"; }
  { std::ofstream(dir + "empty.dat"); }
  std::string out;
  ASSERT_EQ(fileinfo$get(dir + "Report.TXT", "name", "", out), 0);
  EXPECT_EQ(out, "Report");
  ASSERT_EQ(fileinfo$get(dir + "Report.TXT", "type", "", out), 0);
  EXPECT_EQ(out, ".TXT");
  ASSERT_EQ(fileinfo$get(dir + "Report.TXT", "name,type", "", out), 0);
  EXPECT_EQ(out, "Report.TXT");
  ASSERT_EQ(fileinfo$get(dir + "Report.TXT", "location", "", out), 0);
  EXPECT_EQ(out, dir);
  ASSERT_EQ(fileinfo$get(dir + "Report.TXT", "size", "", out), 0);
  EXPECT_EQ(out, "10");
  ASSERT_EQ(fileinfo$get(dir + "Report.TXT", "revision", "", out), 0);
  EXPECT_EQ(out, "1");
  ASSERT_EQ(fileinfo$get(dir + "Report.TXT", "revision_date", "", out), 0);
  EXPECT_EQ(out.size(), 15u);
  EXPECT_EQ(out[8], ' ');
  ASSERT_EQ(fileinfo$get(dir + "Report.TXT", "contents", "", out), 0);
  EXPECT_EQ(out, "0123456789");
  ASSERT_EQ(fileinfo$get(dir + "empty.dat", "contents", "", out), 0);
  EXPECT_EQ(out, "");
  ASSERT_EQ(fileinfo$get(dir + "missing.dat", "contents", "", out), 0);
  EXPECT_EQ(out, "");
  ASSERT_EQ(fileinfo$get(dir + "missing.dat", "size", "", out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(fileinfo$get(dir + "x", "name,size", "", out), status::BADFORMAT);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tv::builtins
