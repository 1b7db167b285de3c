// Fixture of the channel tests: a fresh channel table with the console on #0
// (headless or windowless as the test chooses) and a private scratch folder.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "channels/channels.h"
#include "interp/command_line.h"
#include "platform/textfile.h"
#include "runtime/sys_fail.h"

namespace tv::channels {

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::set_fail_pause_ms(0);
    interp::run_modes() = interp::RunModes{};
    interp::run_modes().headless = headless_ ? 1 : 0;
    std::string base;
    ASSERT_EQ(platform::user_temp_folder(&base), 0);
    char pattern[] = "chXXXXXX";
    dir_ = base + "ch" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    (void)pattern;
    std::string cmd = "rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    channel$init();
  }
  void TearDown() override {
    channel$reset_for_tests();
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }
  std::string temp_path(const std::string& name) const { return dir_ + name; }
  static std::string data_path(const std::string& name) {
    const char* d = std::getenv("TV_TEST_DATA");
    return std::string(d == nullptr ? "tests/channels/data" : d) + "/" + name;
  }

  bool headless_ = false;
  std::string dir_;
};

}  // namespace tv::channels
