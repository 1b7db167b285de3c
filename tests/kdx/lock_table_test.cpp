// Record locks in the shared lock table: grants, queues, refusals, partitions,
// exhaustion, bucket locks, and waiters across processes, including a holder
// killed with kill -9.
#include "kdx/lock_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../common/mp_harness.h"
#include "platform/clock.h"

namespace tv::kdx {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;
using tv::testing::SharedArea;

struct Ctx {
  kdxrlctx_def st{};
  RlRequester rq;
  Ctx(void* section, uint64_t id) : rq{section, id, &st} {}
};

class LockTable : public ::testing::Test {
 protected:
  LockTable() : area_(kRlSectionBytes) { rl_format(area_.base()); }
  void* sec() { return area_.base(); }
  SharedArea area_;
};

// Waits (without sleeping in steps) until n entries are queued on the name.
void await_queue(void* sec, const kdxrecptr_def& name, uint32_t n) {
  uint64_t until = tv::platform::tick_ms() + 20000;
  while (rl_queue_length(sec, name) != n && tv::platform::tick_ms() < until) std::this_thread::yield();
  ASSERT_EQ(rl_queue_length(sec, name), n);
}

TEST(LockTableLayout, Partitions) {
  struct Case {
    kdxrecptr_def a, b;
    bool same;
  } cases[] = {
      {{7, 4, 1}, {7, 5, 1}, false},
      {{8, 0xFFFF, 0xFFFF}, {9, 0xFFFF, 0xFFFF}, false},
      {{7, 4, 1}, {9, 6, 3}, true},
      {{10, 0xFFFF, 0xFFFF}, {12, 0xFFFF, 0xFFFF}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a.blkptr << "," << c.a.recnum << " vs " << c.b.blkptr << ","
                                      << c.b.recnum);
    EXPECT_EQ(rl_partition(c.a) == rl_partition(c.b), c.same);
  }
}

TEST_F(LockTable, GrantQueueRefuseAndRelease) {
  Ctx a(sec(), 0xA), b(sec(), 0xB);
  const kdxrecptr_def x{7, 4, 1};
  EXPECT_EQ(rl_lock(a.rq, x, 1), ks::SUCCESS);
  EXPECT_EQ(a.st.locks_held, 1);
  EXPECT_EQ(a.st.last_lock.blkptr, 7u);
  EXPECT_EQ(rl_lock(a.rq, x, 1), ks::GRANTED) << "a holder asking again is told it holds";
  EXPECT_EQ(a.st.locks_held, 1);
  EXPECT_EQ(rl_try_lock(b.rq, x, 1), ks::RLKALREADY);
  EXPECT_EQ(rl_queue_length(sec(), x), 1u) << "try lock never queues";
  EXPECT_EQ(rl_request(b.rq, x, 1), ks::RLKPENDING);
  EXPECT_EQ(rl_queue_length(sec(), x), 2u) << "request without waiting stays queued";
  EXPECT_EQ(rl_unlock(b.rq, kdxrecptr_def{7, 5, 1}), ks::RULKERR);
  EXPECT_EQ(rl_unlock(a.rq, x), ks::SUCCESS);
  EXPECT_EQ(a.st.locks_held, 0);
  EXPECT_EQ(rl_request(b.rq, x, 1), ks::SUCCESS) << "the queued context is first now";
  EXPECT_EQ(rl_unlock(a.rq, x), ks::RULKERR) << "a does not hold it any more";
  EXPECT_EQ(rl_queue_length(sec(), x), 1u);
  uint8_t head[128], entry[127];
  ASSERT_EQ(rl_query(b.rq, x, head, entry), ks::SUCCESS);
  EXPECT_EQ(entry[rl_off::kEntState], 1);
  EXPECT_EQ(rl_query(a.rq, x, head, entry), ks::RLKNOTFOUND);
  EXPECT_EQ(rl_unlock(b.rq, x), ks::SUCCESS);
  uint64_t h = 0;
  EXPECT_EQ(rl_find(sec(), x, &h), ks::RLKNOTFOUND) << "the head goes with its last entry";
  EXPECT_EQ(rl_lock(a.rq, kdxrecptr_def{0, 1, 1}, 1), ks::SUCCESS) << "block 0 is never locked";
  EXPECT_EQ(rl_queue_length(sec(), kdxrecptr_def{0, 1, 1}), 0u);
}

TEST_F(LockTable, UnlockAllCoversBothPartitions) {
  Ctx a(sec(), 0xA), b(sec(), 0xB);
  const kdxrecptr_def names[] = {{7, 4, 1}, {7, 5, 1}, {9, 0xFFFF, 0xFFFF}, {10, 0xFFFF, 0xFFFF}};
  for (const auto& n : names) ASSERT_EQ(rl_lock(a.rq, n, 1), ks::SUCCESS);
  ASSERT_EQ(rl_lock(b.rq, kdxrecptr_def{11, 2, 2}, 1), ks::SUCCESS);
  EXPECT_EQ(rl_unlock_all(a.rq), ks::SUCCESS);
  EXPECT_EQ(a.st.locks_held, 0);
  for (const auto& n : names) EXPECT_EQ(rl_queue_length(sec(), n), 0u);
  EXPECT_EQ(rl_queue_length(sec(), kdxrecptr_def{11, 2, 2}), 1u) << "others' locks stay";
}

TEST_F(LockTable, BucketLocksOneAtATime) {
  Ctx a(sec(), 0xA);
  ASSERT_EQ(rl_lock_bucket(a.rq, 10, 1), ks::SUCCESS);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(rl_lock_bucket(a.rq, 12, 1), ks::RLKERR);
  EXPECT_EQ(rl_unlock_bucket(a.rq, 11), ks::RULKERR);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Cannot lock bkt block 10 because 12 already locked\n"
            "Attempt to unlock bkt block 11 instead of 10\n");
  EXPECT_EQ(rl_unlock_bucket(a.rq, 10), ks::SUCCESS);
  EXPECT_EQ(a.st.bkt_lock_block, 0u);
  EXPECT_EQ(rl_lock_bucket(a.rq, 12, 1), ks::SUCCESS);
}

TEST_F(LockTable, ExhaustedHeadsGiveOneStatusAndBorrowAcrossPartitions) {
  Ctx a(sec(), 0xA);
  // Every name falls in partition 0, whose own heads run out half way: the rest
  // are borrowed from partition 1 until the table is full.
  uint32_t granted = 0;
  KDX_STATUS last = ks::SUCCESS;
  for (uint32_t i = 1; i <= kRlHeads + 1 && kdx_ok(last); ++i) {
    last = rl_lock(a.rq, kdxrecptr_def{i, 2, 0}, 1);
    if (kdx_ok(last)) ++granted;
  }
  EXPECT_EQ(granted, kRlHeads);
  EXPECT_EQ(last, ks::RLKERR);
  EXPECT_EQ(rl_unlock_all(a.rq), ks::SUCCESS);
  EXPECT_EQ(rl_lock(a.rq, kdxrecptr_def{1, 3, 0}, 1), ks::SUCCESS) << "everything came back";
}

TEST_F(LockTable, WaiterInAnotherProcessIsGrantedOnUnlock) {
  const kdxrecptr_def x{7, 4, 1};
  Ctx a(sec(), 0xA);
  ASSERT_EQ(rl_lock(a.rq, x, 1), ks::SUCCESS);
  Child waiter([&](int in, int out) {
    Ctx b(sec(), 0xB);
    child_send(out, 'q');
    KDX_STATUS s = rl_lock(b.rq, x, 1);
    child_send(out, s == ks::GRANTED || s == ks::SUCCESS ? 'g' : 'f');
    (void)child_receive(in);
    return rl_unlock(b.rq, x) == ks::SUCCESS ? 0 : 5;
  });
  ASSERT_EQ(waiter.receive(), 'q');
  await_queue(sec(), x, 2);
  ASSERT_EQ(rl_unlock(a.rq, x), ks::SUCCESS);
  EXPECT_EQ(waiter.receive(), 'g');
  EXPECT_EQ(rl_try_lock(a.rq, x, 1), ks::RLKALREADY);
  waiter.send('u');
  EXPECT_EQ(waiter.wait_exit(), 0);
  EXPECT_EQ(rl_queue_length(sec(), x), 0u);
}

TEST_F(LockTable, HolderKilledWhileHoldingLosesTheLock) {
  const kdxrecptr_def x{7, 4, 1};
  Child holder([&](int in, int out) {
    Ctx b(sec(), 0xB);
    child_send(out, rl_lock(b.rq, x, 1) == ks::SUCCESS ? 'l' : 'f');
    (void)child_receive(in);  // holds until killed
  });
  ASSERT_EQ(holder.receive(), 'l');
  Ctx a(sec(), 0xA);
  std::atomic<KDX_STATUS> got{0};
  std::thread t([&] { got = rl_lock(a.rq, x, 1); });
  await_queue(sec(), x, 2);
  holder.kill_and_reap();
  t.join();  // the head lock's owner test frees the dead thread's lock
  EXPECT_EQ(got.load(), ks::GRANTED);
  EXPECT_EQ(rl_queue_length(sec(), x), 1u) << "the dead holder's entry is gone";
  EXPECT_EQ(rl_unlock(a.rq, x), ks::SUCCESS);
}

TEST_F(LockTable, DeadHolderFoundByANewRequest) {
  const kdxrecptr_def x{7, 4, 1};
  Child holder([&](int, int out) {
    Ctx b(sec(), 0xB);
    child_send(out, rl_lock(b.rq, x, 1) == ks::SUCCESS ? 'l' : 'f');
    _exit(0);  // ends holding the lock
  });
  ASSERT_EQ(holder.receive(), 'l');
  ASSERT_EQ(holder.wait_exit(), 0);
  Ctx a(sec(), 0xA);
  EXPECT_EQ(rl_request(a.rq, x, 1), ks::GRANTED);
  EXPECT_EQ(a.st.locks_held, 1);
  RlStats st{};
  rl_stats(sec(), &st);
  EXPECT_EQ(st.holderless, 1);
}

}  // namespace
}  // namespace tv::kdx
