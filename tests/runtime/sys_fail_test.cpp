// SYS$FAIL: the crash notice, the debug-window line, the abnormal end, and a
// second failure during the pause ending at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/runtime.h"

namespace tv::runtime {
namespace {

TEST(SysFailDeath, NoticeThenAbnormalEnd) {
  set_fail_pause_ms(0);
  EXPECT_EXIT(SYS$FAIL(), ::testing::KilledBySignal(SIGABRT),
              "Tarvex is forcing a crash in a few seconds due to an internal failure\\.\n"
              "(.|\n)*\\*\\*\\* SYS\\$FAIL called\\.  Aborting Tarvex in a few seconds");
}

// The first failure announces itself in the debug window and then pauses for a
// minute; the second, on another thread, must end the process at once.
std::mutex g_mutex;
std::condition_variable g_announced;
bool g_seen = false;

void announce(std::string_view text) {
  if (text.find("SYS$FAIL called") == std::string_view::npos) return;
  std::lock_guard<std::mutex> guard(g_mutex);
  g_seen = true;
  g_announced.notify_all();
}

TEST(SysFailDeath, SecondFailureDuringThePauseEndsAtOnce) {
  EXPECT_EXIT(
      {
        set_fail_pause_ms(60'000);
        set_debug_window_sink(announce);
        std::thread([] { SYS$FAIL(); }).detach();
        std::unique_lock<std::mutex> lock(g_mutex);
        g_announced.wait(lock, [] { return g_seen; });
        std::fputs("second failure\n", stderr);
        SYS$FAIL();
      },
      ::testing::KilledBySignal(SIGABRT), "second failure");
}

}  // namespace
}  // namespace tv::runtime
