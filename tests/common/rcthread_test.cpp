// Service threads: start and stop through a thread list, control messages that
// overtake work, lookup by name, data area, queue numbers and refusals.
#include "common/rcthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "common/atomics.h"
#include "mp_harness.h"

namespace tv::common {
namespace {

struct Journal {
  std::atomic<int> woken{0};
  std::vector<int32_t> order;   // types taken, in order (thread-local to the worker)
  std::atomic<bool> done{false};
};

// A service thread: takes messages until the stop message, then removes itself.
void worker(RcThread* t) {
  auto* j = static_cast<Journal*>(rcthread_user_data(t));
  rcthread_signal_start(t);
  for (;;) {
    RcMsg* m = rcthread_get_message(t);
    int32_t type = rcmsg_type(m);
    if (j) {
      j->order.push_back(type);
      if (type == kRcMsgWake) j->woken++;
    }
    std::free(m);
    if (type == kRcMsgStop) break;
  }
  if (j) j->done = true;
  rcthreadlist_delete(rcthread_list(t), t);
}

class RcThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    tv::testing::use_private_event_registry();
    rcwaitque_set_passes_before_sleep(100);
    rcthreadlist_ctor(&list_);
    rcthreadlist_init(&list_);
  }
  void TearDown() override {
    rcthreadlist_dtor(&list_);
    rcwaitque_set_passes_before_sleep(5'000'000);
  }
  std::string name(const char* base) { return std::string(base) + "." + std::to_string(getpid()); }
  RcThreadList list_;
};

TEST_F(RcThreads, StopOvertakesQueuedWorkAndStopAllWaitsForTheEnd) {
  Journal j;
  // A stopped thread (never started) holds work messages, then the stop.
  RcThread* t = rcthreadlist_create(&list_, worker, &j, nullptr, name("Overtake").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(rcthread_wait_start(t, 10000));
  // Hold the thread's queue lock so the worker cannot take anything meanwhile.
  relque_lock(&rcthread_queue(t)->q);
  for (int type : {10, 11}) {
    RcMsg* m = rcmsg_new();
    m->type = type;
    m->target = rcthread_queue(t);
    relque_insert_tail_unlocked(&rcthread_queue(t)->q, &m->link);
  }
  RcMsg* stop = rcmsg_new();
  stop->type = kRcMsgStop;
  stop->target = rcthread_queue(t);
  relque_insert_head(&rcthread_queue(t)->q, &stop->link);
  EXPECT_EQ(list_.count, 1);
  relque_remove(&list_.q, &t->link);  // as stop_each does, before the thread can end
  relque_unlock(&rcthread_queue(t)->q);
  // The entries went in behind the wait queue's back, so the worker may be
  // asleep already: wake it as a put would.
  ASSERT_TRUE(rcsync_set(&t->msgq_handle.sync));
  while (!j.done) std::this_thread::yield();
  EXPECT_EQ(j.order, (std::vector<int32_t>{kRcMsgStop}));
  EXPECT_TRUE(rcthreadlist_stop_all(&list_));
  EXPECT_EQ(atomic_read32(&list_.count), 0);
}

TEST_F(RcThreads, WakeAllThenStopAll) {
  constexpr int kThreads = 3;
  Journal j[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    RcThread* t = rcthreadlist_create(&list_, worker, &j[i], nullptr, name(("w" + std::to_string(i)).c_str()).c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(rcthread_wait_start(t, 10000));
  }
  rcthreadlist_wake_all(&list_);
  for (auto& x : j) {
    while (x.woken == 0) std::this_thread::yield();
  }
  EXPECT_TRUE(rcthreadlist_stop_all(&list_));
  EXPECT_EQ(atomic_read32(&list_.count), 0);
  for (auto& x : j) {
    EXPECT_TRUE(x.done);
    EXPECT_EQ(x.order.back(), kRcMsgStop);
  }
}

TEST_F(RcThreads, FindNamesDataAndNumbers) {
  EXPECT_TRUE(rcthreadlist_stop_all(&list_));  // empty: at once
  std::string n1 = name("Listener"), n2 = name("Sender");
  RcThread* a = rcthreadlist_create(&list_, worker, nullptr, nullptr, n1.c_str());
  RcThread* b = rcthreadlist_create(&list_, worker, nullptr, nullptr, n2.c_str());
  ASSERT_TRUE(a && b);
  std::string lower = n1;
  for (char& c : lower) c = char(std::tolower(c));
  EXPECT_EQ(rcthreadlist_find(&list_, lower.c_str()), a);
  EXPECT_EQ(rcthreadlist_find(&list_, std::string(64, 'x').c_str()), nullptr);
  EXPECT_EQ(rcwaitque_get_number(rcthread_queue(b)), rcwaitque_get_number(rcthread_queue(a)) + 1);
  EXPECT_STREQ(rcthread_queue(a)->name, n1.c_str());
  uint8_t bytes[300];
  std::memset(bytes, 7, sizeof bytes);
  EXPECT_FALSE(rcthread_set_data(a, bytes, 300));
  EXPECT_EQ(rcthread_data(a)[255], 7);
  EXPECT_TRUE(rcthread_set_data(a, bytes, 10));
  EXPECT_EQ(list_.count, 2);
  EXPECT_TRUE(rcthreadlist_stop_all(&list_));
  // A 64-character name is refused and nothing starts.
  EXPECT_EQ(rcthreadlist_create(&list_, worker, nullptr, nullptr, std::string(64, 'n').c_str()), nullptr);
  EXPECT_EQ(list_.count, 0);
  EXPECT_EQ(list_.q.count, 0);
}

TEST_F(RcThreads, StopHookRunsOnTheStopperAndStateIsKept) {
  RcThread* t = rcthreadlist_create(&list_, worker, nullptr, nullptr, name("hooked").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(rcthread_wait_start(t, 10000));
  static RcStopHook hook{[](RcThread* th) { return rcthread_state(th) == kRcThreadStopping ? 7 : 0; }};
  t->stop_hook = &hook;
  EXPECT_TRUE(rcthread_wake(t));
  EXPECT_EQ(rcthread_state(t), kRcThreadWoken);
  relque_remove(&list_.q, &t->link);
  EXPECT_EQ(rcthread_stop(t), 7);
  EXPECT_TRUE(rcthreadlist_stop_all(&list_));
}

}  // namespace
}  // namespace tv::common
