// SYS$FAIL: crash notice, debug-window line, pause, abnormal end.
#include "runtime/sys_fail.h"

#include <atomic>
#include <cstdio>

#include "platform/clock.h"
#include "platform/debugger.h"
#include "runtime/services.h"

namespace tv::runtime {

namespace {
std::atomic<int> g_failing{0};            // set at the first entry, never cleared
std::atomic<uint32_t> g_pause_ms{5000};
}  // namespace

void set_fail_pause_ms(uint32_t ms) { g_pause_ms.store(ms, std::memory_order_relaxed); }

void SYS$FAIL() {
  // A failure while failing (or a second thread failing at the same time) ends
  // at once: the first one is already telling the user.
  if (g_failing.exchange(1, std::memory_order_acq_rel) != 0) platform::abort_process();
  std::fputs("Tarvex is forcing a crash in a few seconds due to an internal failure.\n", stderr);
  std::fflush(stderr);
  platform::debugger_output("Tarvex is forcing a crash in a few seconds due to an internal failure!\n");
  debug_window_write("\n*** SYS$FAIL called.  Aborting Tarvex in a few seconds\n");
  if (uint32_t pause = g_pause_ms.load(std::memory_order_relaxed)) platform::sleep_ms(pause);
  platform::debugger_break();
  platform::abort_process();
}

void fail_with_message(std::string_view text) {
  debug_window_write(text);
  SYS$FAIL();
}

}  // namespace tv::runtime
