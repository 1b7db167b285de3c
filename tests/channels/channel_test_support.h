// Fixture of the channel tests: a fresh channel table with the console on #0
// (headless or windowless as the test chooses) and a private scratch folder.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "channels/channels.h"
#include "interp/command_line.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/process.h"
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
    // A parameterised test's name holds '/', which no folder name may.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test)
      if (c == '/') c = '_';
    dir_ = base + "ch" + std::to_string(platform::current_pid()) + "_" + test + "/";
    remove_tree(dir_);
    ASSERT_EQ(platform::dir_create(dir_.c_str(), true), 0);
    channel$init();
  }
  void TearDown() override {
    channel$reset_for_tests();
    remove_tree(dir_);
  }
  std::string temp_path(const std::string& name) const { return dir_ + name; }
  static std::string data_path(const std::string& name) {
    const char* d = std::getenv("TV_TEST_DATA");
    return std::string(d == nullptr ? "tests/channels/data" : d) + "/" + name;
  }

  // Removes a folder with everything under it.
  static void remove_tree(const std::string& folder) {
    platform::DirSearch* search = nullptr;
    if (platform::dir_search_open(folder.c_str(), "*", &search) != 0) return;
    char name[4096];
    while (platform::dir_search_next(search, name, sizeof name) == 0) {
      std::string entry(name);
      if (entry == "." || entry == "..") continue;
      std::string path = folder + (folder.back() == '/' ? "" : "/") + entry;
      platform::PathInfo info;
      if (platform::path_stat(path.c_str(), &info) == 0 && info.is_dir)
        remove_tree(path);
      else
        (void)platform::file_remove(path.c_str());
    }
    platform::dir_search_close(search);
    (void)platform::dir_remove(folder.c_str());
  }

  bool headless_ = false;
  std::string dir_;
};

}  // namespace tv::channels
