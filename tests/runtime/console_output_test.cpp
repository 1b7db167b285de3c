// Result lines: the file is never created, emptied when first opened, kept
// open for the run, and a failed open disables it for good.
#include "runtime/console_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tv::runtime {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ResultLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tv_result_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    result_line$configure(false, false, "");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ResultLineTest, OldLinesAreNeverReadAsNew) {
  const fs::path file = dir_ / "result.txt";
  std::ofstream(file) << "$info | *** Clean build ***\n$info | and a long stale tail\n";
  result_line$configure(false, true, file.string());
  EXPECT_EQ(result_line$write("$error |a.tvsrc |2 |1 | "), 1);
  EXPECT_EQ(result_line$write("Syntax error\n"), 1);  // two pieces, one line
  EXPECT_EQ(result_line$write(nullptr), 0);
  result_line$close();
  EXPECT_EQ(read_file(file), "$error |a.tvsrc |2 |1 | Syntax error\n");
}

TEST_F(ResultLineTest, MissingFileIsNeitherCreatedNorRetried) {
  const fs::path file = dir_ / "absent.txt";
  result_line$configure(false, true, file.string());
  EXPECT_EQ(result_line$write("$info |x\n"), 0);
  EXPECT_FALSE(fs::exists(file));
  std::ofstream(file).flush();  // appears later: the run does not try again
  EXPECT_EQ(result_line$write("$info |y\n"), 0);
  EXPECT_EQ(read_file(file), "");
}

TEST_F(ResultLineTest, NoResultFileNamed) {
  result_line$configure(false, false, "");
  EXPECT_EQ(result_line$write("$info |z\n"), 0);
  EXPECT_EQ(console$write_text(nullptr), 0);
  EXPECT_EQ(console$write_text(""), 1);
}

}  // namespace
}  // namespace tv::runtime
