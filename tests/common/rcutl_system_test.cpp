// Threads, time and system facts of the portability layer.
#include "common/rcutl_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/rcutl_section.h"
#include "common/rcutl_time.h"
#include "platform/clock.h"
#include "platform/shm.h"

namespace tv::common {
namespace {

std::atomic<int> g_ran{0};

void* body(void* p) {
  g_ran.store(*static_cast<int*>(p));
  return nullptr;
}

TEST(RcutlSystem, ThreadRunsAndExitCodes) {
  int value = 7;
  oshandle h = 0;
  ASSERT_EQ(rcutl_thread_create(&h, body, &value), kst::SUCCESS);
  const uint64_t start = platform::tick_ms();
  while (g_ran.load() != 7 && platform::tick_ms() - start < 10000) rcutl_sleep(1);
  EXPECT_EQ(g_ran.load(), 7);
  EXPECT_EQ(rcutl_thread_exit(h, 1), 0);
  EXPECT_EQ(rcutl_thread_exit(h, 2), 22);  // handle already stale: only the code
}

TEST(RcutlSystem, FactsAndMemoryRoutines) {
  EXPECT_EQ(rcutl_process_exists(rcutl_current_process_id()), kst::SUCCESS);
  EXPECT_EQ(rcutl_process_exists(0x7FFFFFF0), kst::NOPROCESS);
  EXPECT_EQ(rcutl_thread_exists(rcutl_current_thread_id()), kst::SUCCESS);
  EXPECT_GT(rcutl_memory_budget(), 0u);
  char text[128];
  EXPECT_EQ(rcutl_os_error_text(text, sizeof text, ENOENT), kst::SUCCESS);
  EXPECT_GT(std::strlen(text), 0u);
  uint32_t rec[2] = {9, 9};
  EXPECT_EQ(rcutl_platform_record(rec), 0u);
  EXPECT_EQ(rec[0], 1u);
  unsigned char a[4] = {1, 2, 3, 4}, b[4];
  rcutl_copy_bytes(4, a, b);
  EXPECT_EQ(rcutl_compare_bytes(4, a, b), 0);
  b[3] = 9;
  EXPECT_GT(rcutl_compare_bytes(4, a, b), 0);  // the second against the first
  rcutl_fill(4, b, 0xFF);
  EXPECT_LT(rcutl_compare_bytes(4, b, a), 0);
  rcutl_zero(4, b);
  EXPECT_EQ(b[2], 0);
  int counter = 8;
  rcutl_backoff_short(&counter);
  EXPECT_EQ(counter, 9);
  rcutl_backoff_short(&counter);  // at the limit: 10 ms sleep, counter reset
  EXPECT_EQ(counter, 0);
  uint64_t t100 = 0;
  EXPECT_EQ(rcutl_utc_time_100ns(&t100), 1u);
  EXPECT_EQ(t100 % 10000000ull, 0u);
  EXPECT_GT(t100, 130000000000000000ull);  // after 2012
}

TEST(RcutlSystem, EventsHoldAndRelease) {
  const std::string name = "tvev" + std::to_string(rcutl_current_process_id());
  oshandle a = 0, b = 0;
  ASSERT_EQ(rcutl_event_create(&a, name.c_str(), 0), kst::CREATED);  // made and held
  EXPECT_EQ(rcutl_event_set(a), kst::SUCCESS);
  ASSERT_EQ(rcutl_event_create(&b, name.c_str(), 0), kst::SUCCESS);  // existed; taken over
  EXPECT_EQ(rcutl_event_set(b), kst::SUCCESS);
  EXPECT_EQ(rcutl_event_wait(a), kst::SUCCESS);
  EXPECT_EQ(rcutl_event_set(a), kst::SUCCESS);
  EXPECT_EQ(rcutl_event_reset(a), kst::SUCCESS);
  rcutl_event_close(a);
  rcutl_event_close(b);
  EXPECT_EQ(rcutl_event_set(a), kst::SYNCERR);
  (void)platform::shm_unlink(name.c_str());
  oshandle c = 0;
  EXPECT_EQ(rcutl_event_create(&c, std::string(32, 'e').c_str(), 0), kst::PARTIAL);
}

}  // namespace
}  // namespace tv::common
