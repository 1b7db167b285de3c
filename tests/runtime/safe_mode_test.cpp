// The safe environment's path check: the name's text and where it leads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "runtime/filespec.h"
#include "runtime/runtime.h"

namespace tv::runtime {
namespace {

namespace fs = std::filesystem;

// A default folder "work" beside "safe" and "outside", with links out of the
// safe folder and back into it.
class SafeModePath : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tv_safe_mode_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "safe" / "sub");
    fs::create_directories(root_ / "outside");
    fs::create_symlink(root_ / "outside", root_ / "safe" / "out_link");
    fs::create_symlink(root_ / "safe" / "sub", root_ / "safe" / "in_link");
    saved_ = default_directory();
    set$default$directory((root_ / "work").string() + "/");
  }
  void TearDown() override {
    safe_mode_flag.store(0);
    set$default$directory(saved_);
    fs::remove_all(root_);
  }
  fs::path root_;
  std::string saved_;
};

TEST_F(SafeModePath, OnlyTheSafeFolder) {
  EXPECT_EQ(safe_mode$check_path("/etc/passwd"), 0);  // the environment is off
  EXPECT_FALSE(safe_mode$on());
  safe_mode$enter();
  EXPECT_TRUE(safe_mode$on());
  struct Case {
    const char* spec;
    int want;
  } cases[] = {
      {"@..\\safe\\data.txt", 0},          {"@../safe/data.txt", 0},
      {"@../safe/sub/new.txt", 0},         {"@../safe/", 0},
      {"@../safe/*.txt", 0},               {"@../safe/in_link/x.txt", 0},
      {"@..\\safe\\..\\x", 319},           {"@../safe/..", 319},
      {"@../safe/a/../../b", 319},         {"@../safe/sub/../x", 319},
      {"data.txt", 319},                   {"/etc/passwd", 319},
      {"", 319},                           {"@../safe", 319},
      {"@../saferoom/x", 319},             {"@../safe/out_link/x.txt", 319},
      {"@../safe/out_link", 319},          {"../safe/data.txt", 319},
      {"SYS$LOGIN:@../safe/x", 319},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(safe_mode$check_path(c.spec), c.want);
  }
  const std::string with_nul("@../safe/x\0/../../etc/passwd", 28);
  EXPECT_EQ(safe_mode$check_path(with_nul), 319);
}

}  // namespace
}  // namespace tv::runtime
