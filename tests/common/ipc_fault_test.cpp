// The IPC link under failing system calls and killed processes: attaching,
// opening a channel, taking a slot and moving a packet with the n-th shared
// memory or file call failing, for every n until the steps go through; and
// processes killed inside slot allocation, post and take. Each run must end in
// a clean status, leave the pool sound for the consistency checker and let a
// fresh attach work.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ipc_channel.h"
#include "common/ipc_packet.h"
#include "common/ipc_pool.h"
#include "common/ipc_wake.h"
#include "common/owner_lock.h"
#include "mp_harness.h"
#include "platform/file.h"
#include "platform/shm.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;

constexpr char kChannel[] = "faulted";
constexpr char kPayload[] = "request 42";

// Descriptors open in this process (a failed step must not leave one behind).
int open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (readdir(d)) n++;
  closedir(d);
  return n;
}

// Which platform calls a sweep fails.
enum class Faults { kShm, kFile };

void arm(Faults f, uint64_t n) {
  if (f == Faults::kShm) {
    platform::shm_fault_fail_nth(n);
  } else {
    platform::file_fault_fail_nth(n);
  }
}

uint64_t calls(Faults f) { return f == Faults::kShm ? platform::shm_fault_calls() : platform::file_fault_calls(); }

void disarm() {
  platform::shm_fault_fail_nth(0);
  platform::file_fault_fail_nth(0);
}

// One round of the link's steps: attach, open the channel, take a handler slot,
// post a packet from it to slot 8 and take it there, then give everything back.
// Returns the first step's status that was not a success (1 when all went
// through). Whatever failed, what was had is returned: no context, slot or
// packet is left.
Status link_round(const char* pool, const char* backing) {
  IPCCTX_DEF* ctx = nullptr;
  Status st = ipc_attach(&ctx, pool, backing);
  if (!status_ok(st)) {
    EXPECT_EQ(ctx, nullptr) << "a failed attach left a context";
    return st;
  }
  ipc_set_channel_name(kChannel);
  IPCCHAN_DEF* chan = nullptr;
  Status result = ipcst::OK;
  st = ipc_channel_open(&chan, ctx, 0);
  if (!status_ok(st)) {
    EXPECT_EQ(chan, nullptr);
    result = st;
  }
  int32_t slot = -1;
  if (status_ok(result)) {
    st = ipc_slot_alloc(ctx, chan, &slot);
    if (!status_ok(st)) result = st;
  }
  if (status_ok(result)) {
    IPCPKT_DEF* pkt = nullptr;
    st = ipc_packet_alloc(ctx, uint32_t(slot), sizeof kPayload, &pkt);
    if (status_ok(st)) {
      std::memcpy(ipc_payload(pkt), kPayload, sizeof kPayload);
      st = ipc_slot_post(ctx, chan, uint32_t(slot), 8, pkt);
      if (!status_ok(st)) (void)ipc_packet_free(ctx, pkt);
    }
    IPCPKT_DEF* got = nullptr;
    if (status_ok(st)) st = ipc_slot_take(ctx, chan, 8, &got);
    if (status_ok(st)) {
      EXPECT_EQ(std::memcmp(ipc_payload(got), kPayload, sizeof kPayload), 0);
      EXPECT_EQ(got->from_slot, uint32_t(slot));
      (void)ipc_packet_free(ctx, got);
    }
    if (!status_ok(st)) result = st;
    EXPECT_EQ(ipc_slot_release(ctx, chan, uint32_t(slot)), ipcst::OK);
  }
  ipc_context_free(ctx);
  return result;
}

// A fresh attach works and finds a sound pool: the checker passes, nobody else
// is counted as attached, the channel (when it was made) has no handler slot,
// nothing queued, and the pool holds no block but the channel's.
void expect_pool_sound(const char* pool, const char* backing, int32_t others_attached) {
  IPCCTX_DEF* ctx = nullptr;
  Status st = ipc_attach(&ctx, pool, backing);
  ASSERT_TRUE(st == ipcst::OK || st == ipcst::CREATED) << "fresh attach gave " << st;
  EXPECT_EQ(ipcpool_check(ctx->pool), kst::SUCCESS);
  EXPECT_EQ(ctx->list->attach_count, others_attached + 1);
  EXPECT_EQ(ctx->list->mark, kIpcPoolMark);
  IPCCHAN_DEF* chan = nullptr;
  uint32_t channels = 0;
  if (ipc_channel_find(ctx, kChannel, &chan) == ipcst::OK) {
    channels = 1;
    EXPECT_EQ(chan->slots_in_use, 9);
    for (uint32_t i = 0; i < chan->slot_count; i++) EXPECT_EQ(ipc_slot_at(chan, i)->packet_count, 0) << "slot " << i;
  }
  uint64_t bytes = 0;
  uint32_t blocks = 0;
  EXPECT_EQ(ipcpool_used_blocks(ctx->pool, &bytes, &blocks), kst::SUCCESS);
  EXPECT_EQ(blocks, channels);
  ipc_context_free(ctx);
}

class IpcFault : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    std::snprintf(pool_, sizeof pool_, "ipcf.%u.%d", unsigned(getpid()), serial);
    std::snprintf(wake_, sizeof wake_, "ipcfw.%u.%d", unsigned(getpid()), serial);
    std::snprintf(dir_, sizeof dir_, "/tmp/ipcf.%u.%d", unsigned(getpid()), serial++);
    std::snprintf(backing_, sizeof backing_, "%s/TVIIS.GBLPOOL", dir_);
    ASSERT_EQ(mkdir(dir_, 0700), 0);
    ipc_wake_use_registry(wake_);
  }
  void TearDown() override {
    disarm();
    ipc_test_point = nullptr;
    remove_pool();
    rmdir(dir_);
    ipc_wake_use_registry("TVI_IPC_WAKE");
    ipc_wake_remove_registry(wake_);
  }
  void remove_pool() {
    ipcpool_unlink(pool_);
    unlink(backing_);
  }
  const char* backing(bool filed) const { return filed ? backing_ : nullptr; }

  char pool_[40];
  char wake_[40];
  char dir_[64];
  char backing_[96];
};

// ---- Fault sweeps ---------------------------------------------------------------

struct SweepCase {
  const char* what;
  Faults faults;
  bool filed;  // the pool has a backing file
};

constexpr SweepCase kSweeps[] = {
    {"shared memory, no backing file", Faults::kShm, false},
    {"shared memory, backing file", Faults::kShm, true},
    {"file calls, backing file", Faults::kFile, true},
};

constexpr uint64_t kMaxCalls = 400;  // far more than one round makes

// The first process builds the pool while its n-th call fails.
TEST_F(IpcFault, BuildingThePoolWithTheNthCallFailingEndsCleanly) {
  for (const SweepCase& c : kSweeps) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(link_round(pool_, backing(c.filed)), ipcst::OK);  // warm-up: per-process state exists now
    remove_pool();
    const int fds = open_fds();
    bool through = false;
    uint64_t swept = 0;
    for (uint64_t n = 1; !through && n < kMaxCalls; n++) {
      swept = n;
      SCOPED_TRACE("failing call " + std::to_string(n));
      arm(c.faults, n);
      Status st = link_round(pool_, backing(c.filed));
      const bool fired = calls(c.faults) >= n;
      disarm();
      through = !fired;
      if (through) {
        EXPECT_EQ(st, ipcst::OK);
      }
      expect_pool_sound(pool_, backing(c.filed), 0);
      EXPECT_EQ(open_fds(), fds);
      remove_pool();
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(through);
    EXPECT_GT(swept, 1u) << "the round made no call of this kind";
  }
}

// The pool exists (channel included), held by another process, and this one
// attaches it while its n-th call fails; after each round a fresh attach finds
// it sound with only the holder counted.
TEST_F(IpcFault, AttachingWithTheNthCallFailingEndsCleanly) {
  for (const SweepCase& c : kSweeps) {
    SCOPED_TRACE(c.what);
    const std::string pool = pool_;
    const char* file = backing(c.filed);
    Child holder([&](int in, int out) {
      IPCCTX_DEF* ctx = nullptr;
      if (ipc_attach(&ctx, pool.c_str(), file) != ipcst::CREATED) return 1;
      ipc_set_channel_name(kChannel);
      IPCCHAN_DEF* chan = nullptr;
      if (ipc_channel_open(&chan, ctx, 0) != ipcst::CREATED) return 2;
      child_send(out, 'h');
      child_receive(in);
      ipc_context_free(ctx);
      return 0;
    });
    ASSERT_EQ(holder.receive(), 'h');
    const int fds = open_fds();
    bool through = false;
    uint64_t swept = 0;
    for (uint64_t n = 1; !through && n < kMaxCalls; n++) {
      swept = n;
      SCOPED_TRACE("failing call " + std::to_string(n));
      arm(c.faults, n);
      Status st = link_round(pool_, file);
      const bool fired = calls(c.faults) >= n;
      disarm();
      through = !fired;
      if (through) {
        EXPECT_EQ(st, ipcst::OK);
      }
      expect_pool_sound(pool_, file, 1);
      EXPECT_EQ(open_fds(), fds);
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_TRUE(through);
    EXPECT_GT(swept, 1u) << "the round made no call of this kind";
    holder.send('e');
    EXPECT_EQ(holder.wait_exit(), 0);
    remove_pool();
    if (::testing::Test::HasFailure()) return;
  }
}

// ---- Crash tests --------------------------------------------------------------------
//
// A child runs one step of the link with the test hook armed for one named point:
// there it tells the parent ('p') and blocks on its pipe, locks held, until the
// parent kills it. The parent then checks the link from its own process.

int g_hook_in = -1;
int g_hook_out = -1;
const char* g_hook_point = nullptr;

void block_at_point(const char* point) {
  if (std::strcmp(point, g_hook_point) != 0) return;
  child_send(g_hook_out, 'p');
  child_receive(g_hook_in);  // never answered: killed here
  _exit(9);
}

class IpcCrash : public IpcFault {
 protected:
  void SetUp() override {
    IpcFault::SetUp();
    ASSERT_EQ(ipc_attach(&ctx_, pool_, nullptr), ipcst::CREATED);
    ipc_set_channel_name(kChannel);
    ASSERT_EQ(ipc_channel_open(&chan_, ctx_, 0), ipcst::CREATED);
  }
  void TearDown() override {
    ipc_context_free(ctx_);
    IpcFault::TearDown();
  }
  // Forks a child that attaches, finds the channel, runs step(ctx, chan) and is
  // killed at `point`. Returns once the child is dead and reaped.
  template <class Step>
  void kill_child_at(const char* point, Step step) {
    const std::string pool = pool_;
    Child child([&](int in, int out) {
      IPCCTX_DEF* ctx = nullptr;
      if (ipc_attach(&ctx, pool.c_str(), nullptr) != ipcst::OK) return 1;
      IPCCHAN_DEF* chan = nullptr;
      if (ipc_channel_find(ctx, kChannel, &chan) != ipcst::OK) return 2;
      g_hook_in = in;
      g_hook_out = out;
      g_hook_point = point;
      ipc_test_point = block_at_point;
      step(ctx, chan);
      child_send(out, 'n');  // the point was never reached
      return 3;
    });
    ASSERT_EQ(child.receive(), 'p') << "the child did not reach " << point;
    child.kill_and_reap();
  }
  IPCPKT_DEF* packet(const std::string& text) {
    IPCPKT_DEF* p = nullptr;
    EXPECT_EQ(ipc_packet_alloc(ctx_, 0, uint32_t(text.size()), &p), ipcst::OK);
    if (p) std::memcpy(ipc_payload(p), text.data(), text.size());
    return p;
  }
  // After a crash has been mended: a later packet is counted, arrives alone,
  // and the pool passes its checker.
  void expect_slot_serves_again() {
    ASSERT_EQ(ipc_slot_post(ctx_, chan_, 0, 8, packet("later")), ipcst::OK);
    EXPECT_EQ(ipc_slot_at(chan_, 8)->packet_count, 1);
    EXPECT_EQ(drain(), std::vector<std::string>{"later"});
    EXPECT_EQ(ipcpool_check(ctx_->pool), kst::SUCCESS);
  }
  // Takes slot 8 dry: the payloads in order; the slot's count ends at 0.
  std::vector<std::string> drain() {
    std::vector<std::string> got;
    for (;;) {
      IPCPKT_DEF* p = nullptr;
      Status st = ipc_slot_take(ctx_, chan_, 8, &p);
      if (st != ipcst::OK) {
        EXPECT_EQ(st, ipcst::EMPTY);
        break;
      }
      got.emplace_back(reinterpret_cast<char*>(ipc_payload(p)), p->length);
      EXPECT_GE(ipc_slot_at(chan_, 8)->packet_count, 0) << "count torn below the queue";
      EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, p)));
    }
    EXPECT_EQ(ipc_slot_at(chan_, 8)->packet_count, 0);
    return got;
  }
  uint32_t used_blocks() {
    uint64_t bytes = 0;
    uint32_t blocks = 0;
    EXPECT_EQ(ipcpool_used_blocks(ctx_->pool, &bytes, &blocks), kst::SUCCESS);
    return blocks;
  }

  IPCCTX_DEF* ctx_ = nullptr;
  IPCCHAN_DEF* chan_ = nullptr;
};

// Killed after counting the new slot in use, before any slot was marked: the
// count must come back down, not stay one too high forever.
TEST_F(IpcCrash, KilledWhileCountingASlotLeavesNoPhantomSlot) {
  kill_child_at("alloc.counted", [](IPCCTX_DEF* ctx, IPCCHAN_DEF* chan) {
    int32_t slot = -1;
    (void)ipc_slot_alloc(ctx, chan, &slot);
  });
  ipc_set_channel_name("after the kill");
  IPCCHAN_DEF* other = nullptr;
  ASSERT_EQ(ipc_channel_open(&other, ctx_, 0), ipcst::CREATED);  // reclaims
  EXPECT_EQ(chan_->slots_in_use, 9);
  int32_t slot = -1;
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan_, &slot), ipcst::OK);
  EXPECT_EQ(slot, 9);
  EXPECT_EQ(chan_->slots_in_use, 10);
  EXPECT_EQ(ipc_slot_release(ctx_, chan_, uint32_t(slot)), ipcst::OK);
  EXPECT_EQ(chan_->slots_in_use, 9);
  EXPECT_EQ(ipcpool_check(ctx_->pool), kst::SUCCESS);
}

// Killed holding the slot it has just marked as its own: the slot is reclaimed.
TEST_F(IpcCrash, KilledWhileMarkingASlotHasItReclaimed) {
  kill_child_at("alloc.marked", [](IPCCTX_DEF* ctx, IPCCHAN_DEF* chan) {
    int32_t slot = -1;
    (void)ipc_slot_alloc(ctx, chan, &slot);
  });
  EXPECT_EQ(ipc_slot_at(chan_, 9)->state, uint32_t(kSlotIdle));
  // The dead allocator also held the channel lock: freed here by its owner-died
  // path at once, so the open below waits out only the slot lock's owner check.
  EXPECT_TRUE(ipclock_free_dead_owner(&chan_->lock, ownerlock_owner_word(&chan_->lock)));
  ipc_set_channel_name(kChannel);
  IPCCHAN_DEF* again = nullptr;
  ASSERT_EQ(ipc_channel_open(&again, ctx_, 0), ipcst::OK);  // reclaims
  EXPECT_EQ(ipc_slot_at(chan_, 9)->state, uint32_t(kSlotFree));
  EXPECT_EQ(ipc_slot_at(chan_, 9)->owner_pid, 0u);
  EXPECT_EQ(chan_->slots_in_use, 9);
  int32_t slot = -1;
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan_, &slot), ipcst::OK);
  EXPECT_EQ(slot, 9);
  EXPECT_EQ(ipc_slot_release(ctx_, chan_, uint32_t(slot)), ipcst::OK);
  EXPECT_EQ(ipcpool_check(ctx_->pool), kst::SUCCESS);
}

// Killed after linking its packet on the receiver, before counting it: the
// packets already queued arrive once each, in order; the dying sender's packet
// at most once; the count matches the queue again once it is empty.
TEST_F(IpcCrash, KilledWhilePostingLosesAndDuplicatesNothingQueued) {
  ASSERT_EQ(ipc_slot_post(ctx_, chan_, 0, 8, packet("first")), ipcst::OK);
  ASSERT_EQ(ipc_slot_post(ctx_, chan_, 0, 8, packet("second")), ipcst::OK);
  const uint32_t blocks_before = used_blocks();
  kill_child_at("post.linked", [](IPCCTX_DEF* ctx, IPCCHAN_DEF* chan) {
    IPCPKT_DEF* p = nullptr;
    if (ipc_packet_alloc(ctx, 0, 5, &p) != ipcst::OK) return;
    std::memcpy(ipc_payload(p), "dying", 5);
    (void)ipc_slot_post(ctx, chan, 0, 8, p);
  });
  std::vector<std::string> got = drain();
  ASSERT_GE(got.size(), 2u);
  ASSERT_LE(got.size(), 3u);
  EXPECT_EQ(got[0], "first");
  EXPECT_EQ(got[1], "second");
  if (got.size() == 3) {
    EXPECT_EQ(got[2], "dying");
  }
  // Every block the queue held went back to the pool.
  EXPECT_EQ(used_blocks(), blocks_before - 2 + 1 - uint32_t(got.size() - 2));
  expect_slot_serves_again();
}

// Killed after unlinking the first packet, before uncounting it: that packet
// went with its taker; the rest arrive once each, in order, and the count
// matches the queue again.
TEST_F(IpcCrash, KilledWhileTakingLeavesTheRestQueuedOnce) {
  for (const char* t : {"one", "two", "three"}) ASSERT_EQ(ipc_slot_post(ctx_, chan_, 0, 8, packet(t)), ipcst::OK);
  kill_child_at("take.unlinked", [](IPCCTX_DEF* ctx, IPCCHAN_DEF* chan) {
    IPCPKT_DEF* p = nullptr;
    (void)ipc_slot_take(ctx, chan, 8, &p);
  });
  EXPECT_EQ(drain(), (std::vector<std::string>{"two", "three"}));
  expect_slot_serves_again();
}

// Killed between the two link writes of its post (the slot's tail already
// names the new packet, the old last packet does not yet): the slot must not
// turn into a hole that swallows every later packet. The queued packets and
// the later one arrive once each, in order, and so does the dying one's.
TEST_F(IpcCrash, KilledHalfWayThroughLinkingLosesNoLaterPacket) {
  ASSERT_EQ(ipc_slot_post(ctx_, chan_, 0, 8, packet("first")), ipcst::OK);
  ASSERT_EQ(ipc_slot_post(ctx_, chan_, 0, 8, packet("second")), ipcst::OK);
  kill_child_at("list.insert_half", [](IPCCTX_DEF* ctx, IPCCHAN_DEF* chan) {
    IPCPKT_DEF* p = nullptr;
    if (ipc_packet_alloc(ctx, 0, 5, &p) != ipcst::OK) return;
    std::memcpy(ipc_payload(p), "dying", 5);
    (void)ipc_slot_post(ctx, chan, 0, 8, p);
  });
  ASSERT_EQ(ipc_slot_post(ctx_, chan_, 0, 8, packet("after")), ipcst::OK);
  // The insert the dying poster had half done is completed, not dropped.
  EXPECT_EQ(drain(), (std::vector<std::string>{"first", "second", "dying", "after"}));
  expect_slot_serves_again();
}

// Killed between the two link writes of its take (the slot's head already
// skips the taken packet, the next packet still points back at it): the taken
// packet went with its taker and is never handed out again; the rest arrive
// once each, in order.
TEST_F(IpcCrash, KilledHalfWayThroughUnlinkingHandsNothingOutTwice) {
  for (const char* t : {"one", "two", "three"}) ASSERT_EQ(ipc_slot_post(ctx_, chan_, 0, 8, packet(t)), ipcst::OK);
  kill_child_at("list.remove_half", [](IPCCTX_DEF* ctx, IPCCHAN_DEF* chan) {
    IPCPKT_DEF* p = nullptr;
    (void)ipc_slot_take(ctx, chan, 8, &p);
  });
  EXPECT_EQ(drain(), (std::vector<std::string>{"two", "three"}));
  expect_slot_serves_again();
}

// Killed between the two link writes of putting a new channel at the front of
// the list (the old first channel already points back at it, the list header
// not yet at it): the next opener completes the insert, and removing the
// channel behind it later neither loses the new one nor leaves a freed block on
// the list.
TEST_F(IpcCrash, KilledHalfWayThroughListingAChannelLosesNoChannel) {
  const std::string pool = pool_;
  Child child([&](int in, int out) {
    IPCCTX_DEF* ctx = nullptr;
    if (ipc_attach(&ctx, pool.c_str(), nullptr) != ipcst::OK) return 1;
    g_hook_in = in;
    g_hook_out = out;
    g_hook_point = "list.insert_half";
    ipc_test_point = block_at_point;
    ipc_set_channel_name("second");
    IPCCHAN_DEF* chan = nullptr;
    (void)ipc_channel_open(&chan, ctx, 0);
    child_send(out, 'n');
    return 3;
  });
  ASSERT_EQ(child.receive(), 'p');
  child.kill_and_reap();
  ipc_set_channel_name("third");
  IPCCHAN_DEF* third = nullptr;
  ASSERT_EQ(ipc_channel_open(&third, ctx_, 0), ipcst::CREATED);
  IPCCHAN_DEF* second = nullptr;
  ASSERT_EQ(ipc_channel_find(ctx_, "second", &second), ipcst::OK);
  // Slot 0 of the first channel released with no handler: it leaves the list.
  ASSERT_EQ(ipc_slot_release(ctx_, chan_, 0), ipcst::OK);
  IPCCHAN_DEF* found = nullptr;
  EXPECT_EQ(ipc_channel_find(ctx_, kChannel, &found), ipcst::NOTFOUND);
  const IPCCHAN_DEF* expected[] = {third, second};
  for (uint32_t k = 0; k < 2; k++) {
    ASSERT_EQ(ipc_channel_at(ctx_, &found, k), ipcst::OK);
    EXPECT_EQ(found, expected[k]) << "position " << k;
  }
  EXPECT_EQ(ipc_channel_at(ctx_, &found, 2), ipcst::NOTFOUND);
  // Both go too, and the list is empty again: header linked to itself.
  ASSERT_EQ(ipc_slot_release(ctx_, second, 0), ipcst::OK);
  ASSERT_EQ(ipc_slot_release(ctx_, third, 0), ipcst::OK);
  EXPECT_EQ(ipc_channel_at(ctx_, &found, 0), ipcst::NOTFOUND);
  uint64_t self = 0;
  ASSERT_EQ(ipcpool_from_address(ctx_->pool, ctx_->list, &self), kst::SUCCESS);
  EXPECT_EQ(ipc_links_get(&ctx_->list->links).next, self);
  EXPECT_EQ(ipc_links_get(&ctx_->list->links).prev, self);
  EXPECT_EQ(used_blocks(), 0u);
  EXPECT_EQ(ipcpool_check(ctx_->pool), kst::SUCCESS);
  chan_ = nullptr;
}

}  // namespace
}  // namespace tv::common
