// The service's record-lock table: the seven commands against one file's lock
// list, with answers caught in a list instead of wait queues: arrival order of
// waiters, try and request on a held record, release and release-all passing
// records on, repeated command 3, and command 5's holder that keeps no buffer.
#include "kdx/service_locks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tv::kdx {
namespace {

KdxxLockScope g_scope;
constexpr uint64_t kOpen = 0x1234;
std::vector<KDXX_COMM_BUF_DEF*> g_answers;

KdxxLockScope* resolve(uint64_t open) { return open == kOpen ? &g_scope : nullptr; }
void catch_answer(KDXX_COMM_BUF_DEF* b) { g_answers.push_back(b); }

struct Req {
  uint32_t pid, tid;
};

class ServiceLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    common::relque_init_plain(&list_);
    g_scope.locks = &list_;
    g_scope.opener = OSRUNID_DEF{900, 901, 0, 0};
    g_answers.clear();
    ASSERT_TRUE(kdxx_lock_service_init(&t_, resolve));
  }
  void TearDown() override {
    kdxx_lock_list_drop(&t_, &list_, catch_answer);
    kdxx_lock_service_term(&t_);
    for (auto* b : bufs_) delete b;
  }
  // A new buffer for a command of a requester on record `blk`.
  KDXX_COMM_BUF_DEF* cmd(Req r, int32_t c, uint32_t blk, uint64_t open = kOpen) {
    auto* b = new KDXX_COMM_BUF_DEF{};
    bufs_.push_back(b);
    b->runid = OSRUNID_DEF{r.pid, r.tid, 0, 0};
    b->cmdtype = KDXX_CMD_LOCK;
    b->bufsize = kKdxxLockBufsize;
    b->status = -1;
    kdxx_lock_body(b)->cmd = c;
    kdxx_lock_body(b)->open = open;
    kdxx_lock_body(b)->recptr = kdxrecptr_def{blk, 1, 1};
    kdxx_lock_body(b)->lockstate = -1;
    return b;
  }
  // Runs a command; returns the dispatch result.
  bool run(KDXX_COMM_BUF_DEF* b) { return kdxx_lock_dispatch(&t_, b, catch_answer); }
  bool answered(KDXX_COMM_BUF_DEF* b) const {
    for (auto* a : g_answers) {
      if (a == b) return true;
    }
    return false;
  }
  KDXX_LOCK_SERVICE_DEF t_;
  RCRELQUE_DEF list_;
  std::vector<KDXX_COMM_BUF_DEF*> bufs_;
};

constexpr Req A{10, 11}, B{20, 21}, C{30, 31};

TEST_F(ServiceLocks, ThreeRequestersOnOneRecordAreGrantedInArrivalOrder) {
  auto* a = cmd(A, KDXX_LK_LOCK, 7);
  auto* b = cmd(B, KDXX_LK_LOCK, 7);
  auto* c = cmd(C, KDXX_LK_LOCK, 7);
  ASSERT_TRUE(run(a));
  ASSERT_TRUE(run(b));
  ASSERT_TRUE(run(c));
  ASSERT_TRUE(answered(a));
  EXPECT_EQ(a->status, 1);
  EXPECT_EQ(kdxx_lock_body(a)->lockstate, KDXX_LS_GRANTED);
  EXPECT_FALSE(answered(b));
  EXPECT_FALSE(answered(c));
  auto* rel = cmd(A, KDXX_LK_RELEASE, 7);
  ASSERT_TRUE(run(rel));
  // The grant to the second requester goes out before the release's own answer.
  ASSERT_EQ(g_answers.size(), 3u);
  EXPECT_EQ(g_answers[1], b);
  EXPECT_EQ(g_answers[2], rel);
  EXPECT_EQ(b->status, 1);
  EXPECT_EQ(kdxx_lock_body(b)->lockstate, KDXX_LS_GRANTED);
  EXPECT_EQ(rel->status, 1);
  EXPECT_FALSE(answered(c));
  EXPECT_EQ(kdxx_lock_counts(&t_, &list_).holders, 2);
}

TEST_F(ServiceLocks, AnswersAtOnceByCommandAndState) {
  struct Case {
    const char* what;
    Req who;
    int32_t c;
    int32_t status, lockstate;
    int holders_after;
  };
  // Record 5 is held by A and waited on by nobody before each row.
  const Case cases[] = {
      {"try on a record held by another", B, KDXX_LK_TRY, 0, KDXX_LS_WAITING, 1},
      {"request on a record held by another queues", B, KDXX_LK_REQUEST, 0, KDXX_LS_WAITING, 2},
      {"try of the holder itself", A, KDXX_LK_TRY, 0, KDXX_LS_GRANTED, 1},
      {"repeated lock of the holder answers at once", A, KDXX_LK_LOCK, 1, KDXX_LS_GRANTED, 1},
      {"release by a non-holder changes nothing", B, KDXX_LK_RELEASE, 1, KDXX_LS_FREE, 1},
      {"own-lock query of the holder", A, KDXX_LK_OWN, 1, KDXX_LS_GRANTED, 1},
      {"record query", B, KDXX_LK_QUERY, 1, KDXX_LS_GRANTED, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    kdxx_lock_list_drop(&t_, &list_, catch_answer);
    g_answers.clear();
    ASSERT_TRUE(run(cmd(A, KDXX_LK_TRY, 5)));
    auto* b = cmd(k.who, k.c, 5);
    ASSERT_TRUE(run(b));
    ASSERT_TRUE(answered(b));
    EXPECT_EQ(b->status, k.status);
    EXPECT_EQ(kdxx_lock_body(b)->lockstate, k.lockstate);
    EXPECT_EQ(kdxx_lock_counts(&t_, &list_).holders, k.holders_after);
  }
}

TEST_F(ServiceLocks, CommandsTheTableDoesNotAnswer) {
  EXPECT_FALSE(run(cmd(A, KDXX_LK_QUERY, 3)));        // nobody locked it
  EXPECT_FALSE(run(cmd(A, KDXX_LK_OWN, 3)));
  EXPECT_FALSE(run(cmd(A, 8, 3)));
  EXPECT_FALSE(run(cmd(A, 0, 3)));
  EXPECT_FALSE(run(cmd(A, KDXX_LK_TRY, 3, 0x9999)));  // an open value naming no entry
  EXPECT_FALSE(run(cmd(A, KDXX_LK_TRY, 3, 0)));
  EXPECT_TRUE(g_answers.empty());
}

TEST_F(ServiceLocks, TwoThreadsOfOneProcessAreTwoRequesters) {
  ASSERT_TRUE(run(cmd(Req{10, 11}, KDXX_LK_TRY, 4)));
  auto* other = cmd(Req{10, 12}, KDXX_LK_TRY, 4);
  ASSERT_TRUE(run(other));
  EXPECT_EQ(other->status, 0);
}

TEST_F(ServiceLocks, ReleaseAllRemovesHeldAndWaitedAndPassesOn) {
  ASSERT_TRUE(run(cmd(A, KDXX_LK_LOCK, 1)));        // A holds 1
  auto* b_waits = cmd(B, KDXX_LK_LOCK, 1);          // B waits on 1
  ASSERT_TRUE(run(b_waits));
  ASSERT_TRUE(run(cmd(C, KDXX_LK_LOCK, 2)));        // C holds 2
  auto* a_waits = cmd(A, KDXX_LK_LOCK, 2);          // A waits on 2
  ASSERT_TRUE(run(a_waits));
  auto* all = cmd(A, KDXX_LK_RELEASE_ALL, 0);
  ASSERT_TRUE(run(all));
  EXPECT_TRUE(answered(b_waits));
  EXPECT_EQ(b_waits->status, 1);
  // A's waiting lock is answered as refused rather than left hanging.
  EXPECT_TRUE(answered(a_waits));
  EXPECT_EQ(a_waits->status, 0);
  EXPECT_EQ(all->status, 1);
  const KdxxLockCounts n = kdxx_lock_counts(&t_, &list_);
  EXPECT_EQ(n.records, 2);
  EXPECT_EQ(n.holders, 2);   // B on 1, C on 2
}

TEST_F(ServiceLocks, RequestHolderKeepsNoBufferAndLearnsOfItsGrantByAsking) {
  ASSERT_TRUE(run(cmd(A, KDXX_LK_LOCK, 9)));
  auto* req = cmd(B, KDXX_LK_REQUEST, 9);
  ASSERT_TRUE(run(req));
  EXPECT_EQ(req->status, 0);
  g_answers.clear();
  auto* rel = cmd(A, KDXX_LK_RELEASE, 9);
  ASSERT_TRUE(run(rel));
  ASSERT_EQ(g_answers.size(), 1u);   // only the release: the given-back buffer is not reused
  EXPECT_EQ(g_answers[0], rel);
  auto* ask = cmd(B, KDXX_LK_OWN, 9);
  ASSERT_TRUE(run(ask));
  EXPECT_EQ(ask->status, 1);
  EXPECT_EQ(kdxx_lock_body(ask)->lockstate, KDXX_LS_GRANTED);
}

TEST_F(ServiceLocks, MirrorActsInTheOpenersNameWithoutAnswering) {
  KDXX_CMD_LOCK_DEF body{};
  body.cmd = KDXX_LK_LOCK;
  body.open = kOpen;
  body.recptr = kdxrecptr_def{6, 1, 1};
  ASSERT_TRUE(kdxx_lock_mirror(&t_, &body, catch_answer));
  EXPECT_TRUE(g_answers.empty());
  // The opener (900/901) holds the record now.
  auto* own = cmd(Req{900, 901}, KDXX_LK_OWN, 6);
  ASSERT_TRUE(run(own));
  EXPECT_EQ(kdxx_lock_body(own)->lockstate, KDXX_LS_GRANTED);
  auto* waiter = cmd(B, KDXX_LK_LOCK, 6);
  ASSERT_TRUE(run(waiter));
  body.cmd = KDXX_LK_RELEASE;
  ASSERT_TRUE(kdxx_lock_mirror(&t_, &body, catch_answer));
  EXPECT_TRUE(answered(waiter));   // a mirrored release still answers a waiter's buffer
  body.open = 0x4444;
  EXPECT_FALSE(kdxx_lock_mirror(&t_, &body, catch_answer));
}

TEST_F(ServiceLocks, EntriesBeyondThePoolComeFromTheHeapAndAreRecycled) {
  for (uint32_t blk = 1; blk <= 2100; ++blk) ASSERT_TRUE(run(cmd(A, KDXX_LK_TRY, blk)));
  EXPECT_EQ(kdxx_lock_counts(&t_, &list_).records, 2100);
  ASSERT_TRUE(run(cmd(A, KDXX_LK_RELEASE_ALL, 0)));
  EXPECT_EQ(kdxx_lock_counts(&t_, &list_).records, 0);
  EXPECT_EQ(t_.free_locks.count, 2100);
}

}  // namespace
}  // namespace tv::kdx
