// save$program: the program's lines written beside the target and renamed
// over it; a failed write or sync at any point leaves the old file whole and
// reports the failure.
#include "interp/program_management.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "interp/startup_steps.h"
#include "platform/file_fault.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SaveProgram, AFailedWriteLeavesTheOldFileAndReportsIt) {
  const std::string path = ::testing::TempDir() + "save_program_" + std::to_string(::getpid()) + ".tvsrc";
  {
    std::ofstream out(path, std::ios::binary);
    out << "PRINT \"old\"\r\nEND";
  }
  set$program$name("before.tvsrc");
  for (uint64_t n : {1u}) {  // no program lines: the sync is the one write call
    SCOPED_TRACE(n);
    platform::file_fault_fail_nth_write(n);
    std::string text;
    const int st = save$program(path, false, &text);
    platform::file_fault_fail_nth_write(0);
    EXPECT_EQ(st, status::FILEERROR);
    EXPECT_NE(text.find("Could not write " + path), std::string::npos) << text;
    EXPECT_EQ(read_all(path), "PRINT \"old\"\r\nEND");
    EXPECT_EQ(program$name(), "before.tvsrc");  // a failed SAVE does not rename the program
  }
  std::string text;
  EXPECT_EQ(save$program(path, true, &text), 0);
  EXPECT_EQ(read_all(path), "");  // no program in memory: an empty file
  EXPECT_EQ(program$name(), path);
  ::unlink(path.c_str());
}

TEST(SaveProgram, DefaultTypeAndMissingFolder) {
  std::string text;
  const std::string base = ::testing::TempDir() + "no_such_folder_" + std::to_string(::getpid()) + "/prog";
  EXPECT_EQ(save$program(base, false, &text), status::FILENOTFOUND);
  EXPECT_NE(text.find(base + ".tvsrc"), std::string::npos) << text;
}

}  // namespace
}  // namespace tv::interp
