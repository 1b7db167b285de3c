// A library run file as an include level: its lines are read like an include
// file's; a protected one asks for its password through the installed form.
#include "compiler/run_file_include.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "compiler/run_file.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;

class RunFileIncludeTest : public CompilerTest {
 protected:
  void TearDown() override {
    set_run_password_ask(nullptr);
    CompilerTest::TearDown();
  }
};

// Writes a run file of the lines to path (a password keys it).
void write_run_file(const std::string& path, const std::vector<std::string>& lines, std::string_view password) {
  std::ofstream out(path, std::ios::binary);
  TVRUN_CTX ctx;
  tvrun$alloc(ctx, kWriterHeaderSize);
  tvrun$init_plain_header(ctx);
  ctx.write_line = [&out](std::string_view l) {
    out << l << "\r\n";
    return 0;
  };
  tvrun$put_record(ctx, "$required");
  tvrun$put_record(ctx, "$end_required");
  if (!password.empty()) {
    const PasswordKeys k = deploy$password_keys(password);
    tvrun$set_keys(ctx, k.key1, k.key2);
    tvrun$make_keyed(ctx, k.check);
  }
  tvrun$put_record(ctx, "$code");
  tvrun$put_record(ctx, "");
  for (const auto& l : lines) tvrun$put_record(ctx, l);
  tvrun$put_record(ctx, "$end_code");
}

std::vector<std::string> read_include() {
  std::vector<std::string> lines;
  std::string line;
  while (include$read_line(line) == 0) lines.push_back(line);
  return lines;
}

TEST_F(RunFileIncludeTest, LibraryLinesAreTheIncludesLines) {
  const std::string base = ::testing::TempDir() + "runlib_" + std::to_string(::getpid());
  write_run_file(base + ".tvlib", {"L1 = 1", "L2 = 2"}, "");
  ASSERT_EQ(include$open(base, true), 0);  // default type .tvlib
  EXPECT_EQ(include$depth(), 1);
  EXPECT_EQ(read_include(), (std::vector<std::string>{"L1 = 1", "L2 = 2"}));
  EXPECT_EQ(include$depth(), 0);
  ::unlink((base + ".tvlib").c_str());
}

TEST_F(RunFileIncludeTest, ProtectedLibraryAsksUntilTheCheckMatches) {
  const std::string path = ::testing::TempDir() + "runlib_key_" + std::to_string(::getpid()) + ".tvlib";
  write_run_file(path, {"K = 1"}, "LIBKEY");
  EXPECT_EQ(include$open(path, true), tv::status::BADFORMAT);  // no form to ask with
  static int asked;
  asked = 0;
  set_run_password_ask([](std::string& p) {
    p = ++asked == 1 ? "WRONG" : "LIBKEY";
    return 0;
  });
  ASSERT_EQ(include$open(path, true), 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(read_include(), (std::vector<std::string>{"K = 1"}));
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace tv::compiler
