// The IPC link: attachment, channels and slots, packets posted, taken and waited
// for with wake-ups, broadcast and least-loaded posts, dead slot owners, and
// refused oversize and malformed packets. Several tests run two processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "common/atomics.h"
#include "common/ipc_channel.h"
#include "common/ipc_packet.h"
#include "common/ipc_pool.h"
#include "common/ipc_wake.h"
#include "mp_harness.h"
#include "platform/clock.h"
#include "platform/shm.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;

class IpcLink : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    std::snprintf(pool_, sizeof pool_, "ipct.%u.%d", unsigned(getpid()), serial);
    std::snprintf(wake_, sizeof wake_, "ipcw.%u.%d", unsigned(getpid()), serial++);
    ipc_wake_use_registry(wake_);
    ASSERT_EQ(ipc_attach(&ctx_, pool_, nullptr), ipcst::CREATED);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_TRUE(status_ok(ipcpool_used_blocks(ctx_->pool, &initial_free_, &initial_blocks_)));
  }
  void TearDown() override {
    ipc_context_free(ctx_);
    ipcpool_unlink(pool_);
    ipc_wake_use_registry("TVI_IPC_WAKE");
    ipc_wake_remove_registry(wake_);
  }
  IPCCHAN_DEF* open(const char* name, uint32_t slots = 0, Status expect = ipcst::CREATED) {
    ipc_set_channel_name(name);
    IPCCHAN_DEF* chan = nullptr;
    EXPECT_EQ(ipc_channel_open(&chan, ctx_, slots), expect);
    return chan;
  }
  IPCPKT_DEF* packet(uint32_t from, const std::string& text) {
    IPCPKT_DEF* p = nullptr;
    EXPECT_EQ(ipc_packet_alloc(ctx_, from, uint32_t(text.size()), &p), ipcst::OK);
    if (p) std::memcpy(ipc_payload(p), text.data(), text.size());
    return p;
  }
  std::string text_of(IPCPKT_DEF* p) {
    uint8_t* data = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(ipc_packet_payload(ctx_, p, &data, &n), ipcst::OK);
    return std::string(reinterpret_cast<char*>(data), n);
  }
  // Notes the pool's blocks in use now (after the channels a test keeps are made).
  void pool_mark() {
    ASSERT_EQ(ipcpool_used_blocks(ctx_->pool, &initial_free_, &initial_blocks_), kst::SUCCESS);
  }
  // Every packet was returned: the pool's blocks in use are what pool_mark saw.
  void expect_pool_whole() {
    uint64_t bytes = 0;
    uint32_t blocks = 0;
    ASSERT_EQ(ipcpool_used_blocks(ctx_->pool, &bytes, &blocks), kst::SUCCESS);
    EXPECT_EQ(bytes, initial_free_);
    EXPECT_EQ(blocks, initial_blocks_);
  }

  char pool_[32];
  char wake_[32];
  IPCCTX_DEF* ctx_ = nullptr;
  uint64_t initial_free_ = 0;
  uint32_t initial_blocks_ = 0;
};

TEST_F(IpcLink, AttachLaysOutTheListHeader) {
  IpcChannelList* list = ctx_->list;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(list) - ipcpool_control(ctx_->pool), 476);
  EXPECT_EQ(list->mark, 2);
  EXPECT_EQ(list->one, 1);
  EXPECT_EQ(list->attach_count, 1);
  EXPECT_EQ(list->server_slots, 8);
  EXPECT_EQ(list->lock.timeout_ms, 30000u);
  EXPECT_EQ(std::memcmp(ipcpool_control(ctx_->pool) + 4, "STRT", 4), 0);
  IPCCTX_DEF* second = nullptr;
  ASSERT_EQ(ipc_attach(&second, pool_, nullptr), ipcst::OK);
  EXPECT_EQ(list->attach_count, 2);
  ipc_context_free(second);
  EXPECT_EQ(list->attach_count, 1);
  EXPECT_EQ(initial_blocks_, 0u);
}

TEST_F(IpcLink, PoolWithoutTheMarkIsRefused) {
  char other[40];
  std::snprintf(other, sizeof other, "%s.x", pool_);
  IpcPool* plain = nullptr;
  ASSERT_EQ(ipcpool_open(other, nullptr, kIpcSegmentSize, nullptr, &plain), kst::CREATED);
  IPCCTX_DEF* ctx = reinterpret_cast<IPCCTX_DEF*>(1);
  EXPECT_EQ(ipc_attach(&ctx, other, nullptr), ipcst::NOTREADY);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(ipcpool_channel_list(plain)->attach_count, 0);
  ipcpool_close(plain);
  ipcpool_unlink(other);
}

TEST_F(IpcLink, BackingFileAndItsFolderArePrivate) {
  char dir[64], runtime[200], file[600];
  std::snprintf(dir, sizeof dir, "/tmp/ipct.%u", unsigned(getpid()));
  ASSERT_EQ(mkdir(dir, 0700), 0);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string saved_value = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", dir, 1);
  ASSERT_EQ(ipc_default_backing_file(file, sizeof file), ipcst::OK);
  std::snprintf(runtime, sizeof runtime, "%s/tarvex/tvhandlers/TVIIS.GBLPOOL", dir);
  EXPECT_STREQ(file, runtime);
  char name[40];
  std::snprintf(name, sizeof name, "%s.f", pool_);
  IPCCTX_DEF* ctx = nullptr;
  ASSERT_EQ(ipc_attach(&ctx, name, file), ipcst::CREATED);
  struct stat st {};
  ASSERT_EQ(stat(file, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(uint64_t(st.st_size), uint64_t(kIpcSegmentSize));
  std::snprintf(runtime, sizeof runtime, "%s/tarvex/tvhandlers", dir);
  ASSERT_EQ(stat(runtime, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ipc_set_channel_name("filed");
  IPCCHAN_DEF* chan = nullptr;
  EXPECT_EQ(ipc_channel_open(&chan, ctx, 0), ipcst::CREATED);
  ipc_context_free(ctx);
  ipcpool_unlink(name);
  unlink(file);
  rmdir(runtime);
  std::snprintf(runtime, sizeof runtime, "%s/tarvex", dir);
  rmdir(runtime);
  rmdir(dir);
  if (saved) {
    setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST_F(IpcLink, NewChannelsHaveTheirSizeAndReservedSlots) {
  struct Case {
    uint32_t asked;
    uint32_t slots;
    uint32_t length;
  };
  const Case cases[] = {{0, 32, 8208}, {128, 128, 23568}, {10, 10, 4688}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    std::string name = "sized" + std::to_string(c.asked);
    IPCCHAN_DEF* chan = open(name.c_str(), c.asked);
    ASSERT_NE(chan, nullptr);
    EXPECT_EQ(chan->slot_count, c.slots);
    EXPECT_EQ(chan->length, c.length);
    EXPECT_EQ(chan->slots_in_use, 9);
    EXPECT_EQ(chan->state, 4);
    EXPECT_EQ(chan->version, 18);
    EXPECT_STREQ(chan->name, name.c_str());
    uint32_t block = 0;
    ASSERT_EQ(ipcpool_block_size(ctx_->pool, chan, &block), kst::SUCCESS);
    EXPECT_EQ(block, c.length);
    for (uint32_t i = 0; i < c.slots; i++) {
      IPCSLOT_DEF* s = ipc_slot_at(chan, i);
      EXPECT_EQ(s->state, i < 9 ? 1u : 0u) << i;
      EXPECT_EQ(s->number, i);
      EXPECT_EQ(s->lock.timeout_ms, 30000u);
    }
    // The tail behind the slots stays 0.
    const uint8_t* tail = reinterpret_cast<uint8_t*>(ipc_slot_at(chan, c.slots));
    for (uint32_t k = 0; k < 2880; k++) ASSERT_EQ(tail[k], 0) << k;
  }
  IPCCHAN_DEF* none = nullptr;
  ipc_set_channel_name("tiny");
  EXPECT_EQ(ipc_channel_open(&none, ctx_, 5), ipcst::BADSLOT);
  EXPECT_EQ(none, nullptr);
}

TEST_F(IpcLink, ChannelsAreFoundWithoutRegardToCaseAndNotReadyOnesRefused) {
  IPCCHAN_DEF* chan = open("Handler_Pool");
  IPCCHAN_DEF* found = nullptr;
  EXPECT_EQ(ipc_channel_find(ctx_, "HANDLER_POOL", &found), ipcst::OK);
  EXPECT_EQ(found, chan);
  EXPECT_EQ(open("HANDLER_pool", 0, ipcst::OK), chan);
  EXPECT_EQ(ipc_channel_find(ctx_, "other", &found), ipcst::NOTFOUND);
  EXPECT_EQ(found, nullptr);

  IPCCHAN_DEF* second = open("second");
  IPCCHAN_DEF* at = nullptr;
  EXPECT_EQ(ipc_channel_at(ctx_, &at, 0), ipcst::OK);
  EXPECT_EQ(at, second);  // new channels go to the front
  EXPECT_EQ(ipc_channel_at(ctx_, &at, 2), ipcst::NOTFOUND);
  uint8_t array[12 + 12 * 4];
  uint32_t count = 0;
  EXPECT_EQ(ipc_channel_list(ctx_, array, 4, &count), ipcst::NOTFOUND);
  EXPECT_EQ(count, 2u);
  uint64_t first_address = 0;
  std::memcpy(&first_address, array + 16, 8);
  EXPECT_EQ(first_address, reinterpret_cast<uintptr_t>(second));

  chan->state = 3;  // its creator has not made it ready
  IPCCHAN_DEF* refused = reinterpret_cast<IPCCHAN_DEF*>(1);
  ipc_set_channel_name("handler_pool");
  EXPECT_EQ(ipc_channel_open(&refused, ctx_, 0), ipcst::NOTREADY);
  EXPECT_EQ(refused, nullptr);
}

TEST_F(IpcLink, SlotsAreHandedOutLowestFirstAndRefusedWhenFull) {
  IPCCHAN_DEF* chan = open("slots", 12);
  int32_t a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(ipc_slot_alloc(ctx_, chan, &a), ipcst::OK);
  EXPECT_EQ(ipc_slot_alloc(ctx_, chan, &b), ipcst::OK);
  EXPECT_EQ(a, 9);
  EXPECT_EQ(b, 10);
  EXPECT_EQ(ipc_slot_at(chan, 9)->owner_pid, uint32_t(getpid()));
  EXPECT_NE(ipc_slot_at(chan, 9)->owner_tid, 0u);
  EXPECT_EQ(ipc_slot_release(ctx_, chan, 9), ipcst::OK);
  EXPECT_EQ(chan->slots_in_use, 10);
  // A second release of a free slot does not lower the count again.
  EXPECT_EQ(ipc_slot_release(ctx_, chan, 9), ipcst::OK);
  EXPECT_EQ(chan->slots_in_use, 10);
  EXPECT_EQ(ipc_slot_alloc(ctx_, chan, &c), ipcst::OK);
  EXPECT_EQ(c, 9);
  EXPECT_EQ(ipc_slot_alloc(ctx_, chan, &d), ipcst::OK);
  EXPECT_EQ(d, 11);
  EXPECT_EQ(ipc_slot_alloc(ctx_, chan, &d), ipcst::NOSLOT);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(chan->slots_in_use, 12);

  EXPECT_EQ(ipc_slot_set_context(chan, 9, 0xABCDEF), ipcst::OK);
  EXPECT_EQ(ipc_slot_set_state(chan, 9, 77), ipcst::OK);
  uint64_t v = 0;
  int32_t st = 0;
  EXPECT_EQ(ipc_slot_get_context(chan, 9, &v), ipcst::OK);
  EXPECT_EQ(ipc_slot_get_state(chan, 9, &st), ipcst::OK);
  EXPECT_EQ(v, 0xABCDEFu);
  EXPECT_EQ(st, 77);
  int32_t before = chan->bad_slot_calls;
  EXPECT_EQ(ipc_slot_set_state(chan, 12, 1), ipcst::BADSLOT);
  EXPECT_EQ(ipc_slot_release(ctx_, chan, 99), ipcst::BADSLOT);
  EXPECT_EQ(chan->bad_slot_calls, before + 2);
}

TEST_F(IpcLink, ReleasingSlotZeroRemovesTheChannelOnlyWhenNoHandlerRemains) {
  IPCCHAN_DEF* chan = open("going");
  int32_t h = 0;
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan, &h), ipcst::OK);
  IPCCHAN_DEF* found = nullptr;
  EXPECT_EQ(ipc_slot_release(ctx_, chan, 0), ipcst::OK);
  EXPECT_EQ(ipc_channel_find(ctx_, "going", &found), ipcst::OK);
  EXPECT_EQ(ipc_slot_release(ctx_, chan, 9), ipcst::OK);
  EXPECT_EQ(ipc_slot_release(ctx_, chan, 0), ipcst::OK);
  EXPECT_EQ(ipc_channel_find(ctx_, "going", &found), ipcst::NOTFOUND);
  expect_pool_whole();
}

TEST_F(IpcLink, PacketsArriveInPostingOrderStampedWithTheSender) {
  IPCCHAN_DEF* chan = open("order");
  pool_mark();
  int32_t me = 0;
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan, &me), ipcst::OK);
  for (const char* t : {"one", "two", "three"}) ASSERT_EQ(ipc_slot_post(ctx_, chan, me, 8, packet(0, t)), ipcst::OK);
  EXPECT_EQ(ipc_slot_at(chan, 8)->packet_count, 3);
  EXPECT_EQ(ipc_slot_at(chan, 9)->state, uint32_t(kSlotPosted));
  for (const char* t : {"one", "two", "three"}) {
    IPCPKT_DEF* p = nullptr;
    ASSERT_EQ(ipc_slot_take(ctx_, chan, 8, &p), ipcst::OK);
    EXPECT_EQ(text_of(p), t);
    EXPECT_EQ(p->from_slot, 9u);
    EXPECT_EQ(ipc_slot_at(chan, 8)->state, uint32_t(kSlotTook));
    EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, p)));
  }
  IPCPKT_DEF* p = reinterpret_cast<IPCPKT_DEF*>(1);
  EXPECT_EQ(ipc_slot_take(ctx_, chan, 8, &p), ipcst::EMPTY);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(ipc_slot_at(chan, 8)->state, uint32_t(kSlotEmpty));
  EXPECT_EQ(ipc_slot_post(ctx_, chan, 9, 8, nullptr), ipcst::NOPACKET);
  EXPECT_EQ(ipc_slot_at(chan, 9)->state, uint32_t(kSlotPosting));
  expect_pool_whole();
}

TEST_F(IpcLink, APairIsPostedTogetherOrNotAtAll) {
  IPCCHAN_DEF* chan = open("pairs");
  pool_mark();
  int32_t me = 0;
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan, &me), ipcst::OK);
  ASSERT_EQ(ipc_slot_post_pair(ctx_, chan, me, 8, packet(0, "output"), packet(0, "end")), ipcst::OK);
  EXPECT_EQ(ipc_slot_at(chan, 8)->packet_count, 2);
  EXPECT_EQ(ipc_slot_at(chan, 9)->state, uint32_t(kSlotPosted));
  // One signal for both: the waiter that takes it finds the second queued.
  EXPECT_TRUE(ipc_wait_wake(chan, 8, 1000));
  EXPECT_FALSE(ipc_wait_wake(chan, 8, 1));
  for (const char* t : {"output", "end"}) {
    IPCPKT_DEF* p = nullptr;
    ASSERT_EQ(ipc_slot_take(ctx_, chan, 8, &p), ipcst::OK);
    EXPECT_EQ(text_of(p), t);
    EXPECT_EQ(p->from_slot, 9u);
    EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, p)));
  }
  // Refused pairs: nothing is queued and both packets stay the caller's.
  struct Case {
    const char* what;
    uint32_t to;
    uint32_t bad_length;  // given to the second packet; 0 keeps it sound
    Status expect;
  };
  const Case cases[] = {
      {"receiver free", 20, 0, ipcst::BADSLOT},
      {"receiver out of range", 32, 0, ipcst::BADSLOT},
      {"second packet longer than its block", 8, 100000, ipcst::BADPACKET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IPCPKT_DEF* a = packet(9, "a");
    IPCPKT_DEF* b = packet(9, "b");
    if (c.bad_length) b->length = c.bad_length;
    EXPECT_EQ(ipc_slot_post_pair(ctx_, chan, 9, c.to, a, b), c.expect);
    EXPECT_EQ(ipc_slot_at(chan, 8)->packet_count, 0);
    b->length = 1;
    EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, a)));
    EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, b)));
  }
  EXPECT_EQ(ipc_slot_release(ctx_, chan, 9), ipcst::OK);
  expect_pool_whole();
}

// A waiter that spins shows it in its slot, so a post wakes no sleeper; a
// spin shown by a waiter that is gone (its time still ahead) delays a
// sleeper's packet only to its next look, never loses it, and a time too
// far ahead to be a spin is ignored.
TEST_F(IpcLink, SpinningWaitersTakeTheirSignalsAndSleepersStillGetTheirs) {
  IPCCHAN_DEF* chan = open("spinners");
  IPCSLOT_DEF* slot = ipc_slot_at(chan, 8);
  auto spin_word = [&] { return std::atomic_ref<uint64_t>(slot->spin_until).load(); };
  struct Case {
    const char* what;
    uint64_t spin_ns;   // the waiter's own spin
    uint64_t stale_ns;  // a spin shown by nobody, this far ahead; 0 none
  };
  const Case cases[] = {
      {"spinning waiter", 60'000'000'000ull, 0},
      {"sleeping waiter", 1, 0},
      {"sleeping waiter behind a dead spinner's time", 1, 5'000'000ull},
      {"sleeping waiter behind a time from before the clock restarted", 1, 600'000'000'000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool stale = c.stale_ns != 0;
    if (stale) std::atomic_ref<uint64_t>(slot->spin_until).store(platform::tick_ns() + c.stale_ns);
    std::atomic<Status> result{999};
    IPCPKT_DEF* got = nullptr;
    // The long spin as the process's own, which holds however busy the
    // machine is (a thread's longer spin gives way while processors are all taken).
    if (c.spin_ns > 1) ipc_wake_set_spin(c.spin_ns);
    std::thread waiter([&] {
      if (c.spin_ns == 1) ipc_wake_set_thread_spin(1);
      result = ipc_slot_wait(ctx_, chan, 8, 60000, &got);
    });
    if (c.spin_ns > 1) {
      while (spin_word() == 0) std::this_thread::yield();  // it spins now
    } else {
      while (atomic_read32(&ctx_->waiting) == 0) std::this_thread::yield();
    }
    ASSERT_EQ(ipc_slot_post(ctx_, chan, 0, 8, packet(0, c.what)), ipcst::OK);
    waiter.join();
    ipc_wake_set_spin(30000);
    EXPECT_EQ(result.load(), ipcst::OK);
    EXPECT_EQ(text_of(got), c.what);
    EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, got)));
    if (stale) {
      // Another's time still ahead is not withdrawn by a waiter (the 5 ms one
      // may have passed before the waiter spun, and then it raised its own).
      if (c.stale_ns > 1'000'000'000ull) {
        EXPECT_NE(spin_word(), 0u);
      }
      std::atomic_ref<uint64_t>(slot->spin_until).store(0);
    } else {
      EXPECT_EQ(spin_word(), 0u);  // withdrawn after the spin
    }
  }
}

TEST_F(IpcLink, RefusedPostsAndTakesChangeNoSlot) {
  IPCCHAN_DEF* chan = open("refusals");
  pool_mark();
  IPCPKT_DEF* p = packet(9, "x");
  struct Case {
    const char* what;
    uint32_t from, to;
    int32_t IPCCHAN_DEF::*counter;
  };
  const Case cases[] = {
      {"receiver out of range", 9, 32, &IPCCHAN_DEF::bad_takes},
      {"sender out of range", 40, 8, &IPCCHAN_DEF::bad_slot_calls},
      {"receiver free", 8, 20, &IPCCHAN_DEF::bad_slot_calls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t before = chan->*c.counter;
    uint32_t sender_state = c.from < 32 ? ipc_slot_at(chan, c.from)->state : 0;
    EXPECT_EQ(ipc_slot_post(ctx_, chan, c.from, c.to, p), ipcst::BADSLOT);
    EXPECT_EQ(chan->*c.counter, before + 1);
    if (c.to >= 32) {
      EXPECT_EQ(ipc_slot_at(chan, c.from)->state, sender_state);
    }
  }
  IPCPKT_DEF* got = nullptr;
  int32_t before = chan->bad_takes;
  EXPECT_EQ(ipc_slot_take(ctx_, chan, 32, &got), ipcst::BADSLOT);
  EXPECT_EQ(ipc_slot_take(ctx_, chan, 15, &got), ipcst::BADSLOT);  // a free slot
  EXPECT_EQ(ipc_slot_wait(ctx_, chan, 15, 10, &got), ipcst::BADSLOT);
  EXPECT_EQ(chan->bad_takes, before + 3);
  // Neither a wait on a free slot nor a post from one makes it look in use.
  EXPECT_EQ(ipc_slot_post(ctx_, chan, 15, 8, nullptr), ipcst::NOPACKET);
  EXPECT_EQ(ipc_slot_at(chan, 15)->state, uint32_t(kSlotFree));
  int32_t first = 0;
  EXPECT_EQ(ipc_slot_alloc(ctx_, chan, &first), ipcst::OK);
  EXPECT_EQ(first, 9);
  EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, p)));
  expect_pool_whole();
}

TEST_F(IpcLink, OversizeAndMalformedPacketsAreRefused) {
  IPCCHAN_DEF* chan = open("malformed");
  IPCPKT_DEF* p = nullptr;
  EXPECT_EQ(ipc_packet_alloc(ctx_, 9, 0x7FFFFFFF, &p), ipcst::BADPACKET);
  EXPECT_EQ(ipc_packet_alloc(ctx_, 9, UINT32_MAX, &p), ipcst::BADPACKET);
  EXPECT_EQ(p, nullptr);

  // A length field beyond its block is refused at the post.
  p = packet(9, "short");
  p->length = 100000;
  EXPECT_EQ(ipc_slot_post(ctx_, chan, 9, 8, p), ipcst::BADPACKET);
  EXPECT_EQ(ipc_slot_at(chan, 8)->packet_count, 0);
  p->length = 5;

  // ... and at the take, when another process rewrote it after the post: the
  // packet is dropped and the queue goes on.
  ASSERT_EQ(ipc_slot_post(ctx_, chan, 9, 8, p), ipcst::OK);
  ASSERT_EQ(ipc_slot_post(ctx_, chan, 9, 8, packet(9, "good")), ipcst::OK);
  p->length = 48 + 1;
  IPCPKT_DEF* got = nullptr;
  EXPECT_EQ(ipc_slot_take(ctx_, chan, 8, &got), ipcst::BADPACKET);
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(ipc_slot_take(ctx_, chan, 8, &got), ipcst::OK);
  EXPECT_EQ(text_of(got), "good");
  EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, got)));

  // A copy is bounded by the block too.
  p = packet(9, "copy me");
  p->length = 4096;
  EXPECT_EQ(ipc_post_copy(ctx_, chan, 9, 8, p), ipcst::BADPACKET);
  p->length = 7;

  // A queue link that leads outside the pool: the take refuses it and the slot
  // works again afterwards.
  ASSERT_EQ(ipc_slot_post(ctx_, chan, 9, 8, p), ipcst::OK);
  ipc_slot_at(chan, 8)->queue.next = 0x7FFFFFFFFFFFull;
  EXPECT_EQ(ipc_slot_take(ctx_, chan, 8, &got), ipcst::BADADDR);
  EXPECT_EQ(ipc_slot_take(ctx_, chan, 8, &got), ipcst::EMPTY);
  ASSERT_EQ(ipc_slot_post(ctx_, chan, 9, 8, packet(9, "after")), ipcst::OK);
  ASSERT_EQ(ipc_slot_take(ctx_, chan, 8, &got), ipcst::OK);
  EXPECT_EQ(text_of(got), "after");
  EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, got)));

  // A packet address that is not a pool block is not freed or posted.
  uint8_t outside[64] = {};
  EXPECT_FALSE(status_ok(ipc_slot_post(ctx_, chan, 9, 8, reinterpret_cast<IPCPKT_DEF*>(outside))));
  EXPECT_FALSE(status_ok(ipc_packet_free(ctx_, reinterpret_cast<IPCPKT_DEF*>(outside))));
}

TEST_F(IpcLink, WaitsEndOnTimeOutWithTheirStates) {
  IPCCHAN_DEF* chan = open("waits");
  struct Case {
    uint32_t timeout_ms;
  };
  for (Case c : {Case{0}, Case{30}}) {
    SCOPED_TRACE(c.timeout_ms);
    uint64_t start = platform::tick_ms();
    IPCPKT_DEF* p = reinterpret_cast<IPCPKT_DEF*>(1);
    EXPECT_EQ(ipc_slot_wait(ctx_, chan, 8, c.timeout_ms, &p), ipcst::EMPTY);
    EXPECT_EQ(p, nullptr);
    EXPECT_GE(platform::tick_ms() - start, uint64_t(c.timeout_ms));
    EXPECT_EQ(ipc_slot_at(chan, 8)->state, uint32_t(kSlotWaitTimeout));
    EXPECT_EQ(ctx_->waiting, 0);
  }
  // A pending packet ends the wait at once.
  ASSERT_EQ(ipc_slot_post(ctx_, chan, 0, 8, packet(0, "now")), ipcst::OK);
  IPCPKT_DEF* p = nullptr;
  EXPECT_EQ(ipc_slot_wait(ctx_, chan, 8, 10000, &p), ipcst::OK);
  EXPECT_EQ(text_of(p), "now");
  EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, p)));
}

TEST_F(IpcLink, PostWakesAWaitingThreadAndShutDownEndsWaits) {
  IPCCHAN_DEF* chan = open("wakeup");
  std::atomic<Status> result{999};
  IPCPKT_DEF* got = nullptr;
  std::thread waiter([&] { result = ipc_slot_wait(ctx_, chan, 8, 60000, &got); });
  while (atomic_read32(&ctx_->waiting) == 0) std::this_thread::yield();
  ASSERT_EQ(ipc_slot_post(ctx_, chan, 0, 8, packet(0, "wake")), ipcst::OK);
  waiter.join();
  EXPECT_EQ(result.load(), ipcst::OK);
  EXPECT_EQ(text_of(got), "wake");
  EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, got)));

  IpcActivity activity{1};
  std::thread second([&] { result = ipc_slot_wait_flagged(&activity, ctx_, chan, 8, 60000, &got); });
  while (atomic_read32(&ctx_->waiting) == 0) std::this_thread::yield();
  ipc_shutdown_set(ctx_);
  second.join();
  ipc_shutdown_clear(ctx_);
  EXPECT_EQ(result.load(), ipcst::SHUTDOWN);
  EXPECT_EQ(activity.active, 0);
  EXPECT_EQ(ipc_slot_at(chan, 8)->state, uint32_t(kSlotWaitShutdown));
}

TEST_F(IpcLink, BroadcastReachesEverySlotInUseButTheSender) {
  IPCCHAN_DEF* chan = open("broadcast");
  pool_mark();
  int32_t a = 0, b = 0;
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan, &a), ipcst::OK);
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan, &b), ipcst::OK);
  IPCPKT_DEF* p = packet(9, "to all");
  ASSERT_EQ(ipc_broadcast(ctx_, chan, 9, p), ipcst::OK);
  int copies = 0;
  for (uint32_t i = 0; i < chan->slot_count; i++) {
    IPCPKT_DEF* got = nullptr;
    while (ipc_slot_at(chan, i)->state != kSlotFree && ipc_slot_take(ctx_, chan, i, &got) == ipcst::OK) {
      EXPECT_NE(i, 9u);
      EXPECT_EQ(text_of(got), "to all");
      EXPECT_EQ(got->from_slot, 9u);
      EXPECT_NE(got, p);
      copies++;
      EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, got)));
    }
  }
  EXPECT_EQ(copies, 10);
  EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, p)));
  EXPECT_EQ(ipc_broadcast(ctx_, chan, 32, p), ipcst::BADSLOT);
  expect_pool_whole();
}

TEST_F(IpcLink, LeastLoadedPostPicksTheFewestPacketsLowestFirst) {
  IPCCHAN_DEF* chan = open("least", 12);
  int32_t me = 0, other = 0;
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan, &me), ipcst::OK);
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan, &other), ipcst::OK);
  pool_mark();
  // Loads per slot 0..8 and 10; the sender is 9.
  struct Case {
    const char* what;
    int loads[11];
    uint32_t expect;
  };
  const Case cases[] = {
      {"an empty slot is taken at once", {3, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, 10},
      {"fewest, lowest on a tie", {3, 2, 1, 2, 1, 2, 2, 2, 2, 0, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t i = 0; i < 11; i++) {
      if (i == 9) continue;
      for (int k = 0; k < c.loads[i]; k++) ASSERT_EQ(ipc_slot_post(ctx_, chan, 9, i, packet(9, "load")), ipcst::OK);
    }
    int32_t before = ipc_slot_at(chan, c.expect)->packet_count;
    EXPECT_EQ(ipc_post_least_loaded(ctx_, chan, 9, packet(9, "least")), ipcst::OK);
    EXPECT_EQ(ipc_slot_at(chan, c.expect)->packet_count, before + 1);
    for (uint32_t i = 0; i < 11; i++) EXPECT_EQ(ipc_slot_discard(ctx_, chan, i), ipcst::OK);
  }
  expect_pool_whole();
  // Nobody else in use: 8 and counted at 100 (a channel whose reserved slots
  // were all taken out of use by hand).
  for (uint32_t i = 0; i < 11; i++)
    if (i != 9) ipc_slot_at(chan, i)->state = kSlotFree;
  IPCPKT_DEF* p = packet(9, "nobody");
  EXPECT_EQ(ipc_post_least_loaded(ctx_, chan, 9, p), ipcst::NORECEIVER);
  EXPECT_EQ(chan->no_slot_posts, 1);
  EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, p)));
}

TEST_F(IpcLink, WakeEventsBeyondTheCacheStillWork) {
  IPCCHAN_DEF* chan = open("many", 600);
  for (uint32_t i = 0; i < 600; i++) {
    IpcWakeEvent ev{};
    ASSERT_TRUE(ipc_wake_event(chan, i, &ev)) << i;
  }
  EXPECT_EQ(ipc_wake_cached(), kIpcWakeCacheSize);
  // The 513th and later pairs: signalled and waited on through the registry.
  EXPECT_TRUE(ipc_wake_slot(chan, 599));
  EXPECT_TRUE(ipc_wait_wake(chan, 599, 1000));
  EXPECT_FALSE(ipc_wait_wake(chan, 599, 1));  // auto-reset: the signal was consumed
}

// A registry entry as laid out in shared memory: 64 header bytes, then
// entries of {state, word, waiters, hash, name[112]}.
struct RegistryView {
  platform::ShmSegment seg;
  uint32_t* entry(uint32_t i) { return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(seg.addr) + 64 + 128 * i); }
  int find(const char* name) {
    for (uint32_t i = 0; i < kIpcWakeRegistryEntries; i++)
      if (entry(i)[0] == 1 && std::strcmp(reinterpret_cast<char*>(entry(i) + 4), name) == 0) return int(i);
    return -1;
  }
};

TEST_F(IpcLink, AThreadThatUsedOneRegistrySignalsThroughTheNextOne) {
  IPCCHAN_DEF* chan = open("switch");
  IpcWakeEvent ev{};
  ASSERT_TRUE(ipc_wake_event(chan, 9, &ev));
  ASSERT_TRUE(ipc_wake_event(chan, 9, &ev));  // the second comes from the thread's own cache
  const size_t size = 64 + 128 * size_t(kIpcWakeRegistryEntries);
  RegistryView first;
  ASSERT_EQ(platform::shm_open_map(wake_, platform::ShmOpen::kCreateOrAttach, size, &first.seg), 0);
  const int at = first.find("TVI_IPC_WAKE_switch_9");
  ASSERT_GE(at, 0);
  // The second registry has another name where this one's entry would go, so
  // its entry lies elsewhere: a thread still using the first registry's
  // place would signal the wrong entry.
  char second_name[48];
  std::snprintf(second_name, sizeof second_name, "%s.two", wake_);
  RegistryView second;
  ASSERT_EQ(platform::shm_open_map(second_name, platform::ShmOpen::kCreateOrAttach, size, &second.seg), 0);
  second.entry(uint32_t(at))[3] = 1;  // hash
  std::snprintf(reinterpret_cast<char*>(second.entry(uint32_t(at)) + 4), 112, "someone else");
  second.entry(uint32_t(at))[0] = 1;
  ipc_wake_use_registry(second_name);
  EXPECT_TRUE(ipc_wake_slot(chan, 9));
  const int moved = second.find("TVI_IPC_WAKE_switch_9");
  ASSERT_GE(moved, 0);
  EXPECT_NE(moved, at);
  EXPECT_EQ(second.entry(uint32_t(moved))[1], 1u);  // signalled
  EXPECT_EQ(second.entry(uint32_t(at))[1], 0u);     // the other name's event untouched
  EXPECT_TRUE(ipc_wait_wake(chan, 9, 1000));
  EXPECT_EQ(second.entry(uint32_t(moved))[1], 0u);  // consumed there
  platform::shm_close(&first.seg);
  platform::shm_close(&second.seg);
  ipc_wake_use_registry(wake_);
  ipc_wake_remove_registry(second_name);
}

TEST_F(IpcLink, WithoutWakeEventsWaitersStillFindTheirPackets) {
  IPCCHAN_DEF* chan = open("no events");
  // A registry object of a layout this program does not know: no event can be had.
  char bad[48];
  std::snprintf(bad, sizeof bad, "%s.bad", wake_);
  platform::ShmSegment seg;
  ASSERT_EQ(platform::shm_open_map(bad, platform::ShmOpen::kCreateExclusive, 1 << 20, &seg), 0);
  static_cast<uint32_t*>(seg.addr)[12] = 0xBADBAD;  // the magic word
  platform::shm_close(&seg);
  ipc_wake_use_registry(bad);
  IpcWakeEvent ev{};
  EXPECT_FALSE(ipc_wake_event(chan, 8, &ev));
  std::atomic<Status> result{999};
  IPCPKT_DEF* got = nullptr;
  std::thread waiter([&] { result = ipc_slot_wait(ctx_, chan, 8, 60000, &got); });
  while (atomic_read32(&ctx_->waiting) == 0) std::this_thread::yield();
  ASSERT_EQ(ipc_slot_post(ctx_, chan, 0, 8, packet(0, "polled")), ipcst::OK);
  waiter.join();
  EXPECT_EQ(result.load(), ipcst::OK);
  EXPECT_EQ(text_of(got), "polled");
  EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, got)));
  ipc_wake_use_registry(wake_);
  ipc_wake_remove_registry(bad);
}

// ---- Two processes ----------------------------------------------------------------

TEST_F(IpcLink, RequestAndReplyBetweenProcesses) {
  IPCCHAN_DEF* chan = open("pair");
  int32_t server = 0;
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan, &server), ipcst::OK);
  pool_mark();
  std::string pool = pool_;
  constexpr int kRounds = 200;
  Child c([&](int, int out) {
    IPCCTX_DEF* ctx = nullptr;
    if (ipc_attach(&ctx, pool.c_str(), nullptr) != ipcst::OK) return 1;
    IPCCHAN_DEF* ch = nullptr;
    if (ipc_channel_find(ctx, "PAIR", &ch) != ipcst::OK) return 2;
    int32_t mine = 0;
    if (ipc_slot_alloc(ctx, ch, &mine) != ipcst::OK || mine != 10) return 3;
    child_send(out, 'r');
    for (int k = 0; k < kRounds; k++) {
      IPCPKT_DEF* req = nullptr;
      if (ipc_slot_wait(ctx, ch, uint32_t(mine), 60000, &req) != ipcst::OK) return 4;
      // Answer with the request's text reversed, from our slot to the sender's.
      uint8_t* data = nullptr;
      uint32_t n = 0;
      if (ipc_packet_payload(ctx, req, &data, &n) != ipcst::OK) return 5;
      std::string text(reinterpret_cast<char*>(data), n);
      uint32_t to = req->from_slot;
      if (!status_ok(ipc_packet_free(ctx, req))) return 6;
      IPCPKT_DEF* rep = nullptr;
      if (ipc_packet_alloc(ctx, uint32_t(mine), n, &rep) != ipcst::OK) return 7;
      for (uint32_t i = 0; i < n; i++) ipc_payload(rep)[i] = uint8_t(text[n - 1 - i]);
      if (ipc_slot_post(ctx, ch, uint32_t(mine), to, rep) != ipcst::OK) return 8;
    }
    if (ipc_slot_release(ctx, ch, uint32_t(mine)) != ipcst::OK) return 9;
    ipc_context_free(ctx);
    return 0;
  });
  ASSERT_EQ(c.receive(), 'r');
  EXPECT_EQ(ctx_->list->attach_count, 2);
  for (int k = 0; k < kRounds; k++) {
    std::string text = "request " + std::to_string(k);
    ASSERT_EQ(ipc_slot_post(ctx_, chan, uint32_t(server), 10, packet(uint32_t(server), text)), ipcst::OK);
    IPCPKT_DEF* rep = nullptr;
    ASSERT_EQ(ipc_slot_wait(ctx_, chan, uint32_t(server), 60000, &rep), ipcst::OK);
    EXPECT_EQ(text_of(rep), std::string(text.rbegin(), text.rend()));
    EXPECT_EQ(rep->from_slot, 10u);
    EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, rep)));
  }
  EXPECT_EQ(c.wait_exit(), 0);
  EXPECT_EQ(ctx_->list->attach_count, 1);
  EXPECT_EQ(ipc_slot_at(chan, 10)->state, uint32_t(kSlotFree));
  EXPECT_EQ(ipc_slot_release(ctx_, chan, uint32_t(server)), ipcst::OK);
  expect_pool_whole();
}

TEST_F(IpcLink, SlotOfAKilledHolderIsReclaimedWithItsPackets) {
  IPCCHAN_DEF* chan = open("reclaim");
  std::string pool = pool_;
  Child c([&](int in, int out) {
    IPCCTX_DEF* ctx = nullptr;
    if (ipc_attach(&ctx, pool.c_str(), nullptr) != ipcst::OK) return 1;
    IPCCHAN_DEF* ch = nullptr;
    if (ipc_channel_find(ctx, "reclaim", &ch) != ipcst::OK) return 2;
    int32_t mine = 0;
    if (ipc_slot_alloc(ctx, ch, &mine) != ipcst::OK) return 3;
    child_send(out, char('0' + mine - 9));
    child_receive(in);  // never comes: killed here
    return 0;
  });
  char got = c.receive();
  ASSERT_EQ(got, '0');
  IPCSLOT_DEF* s = ipc_slot_at(chan, 9);
  EXPECT_EQ(s->owner_pid, uint32_t(c.pid()));
  EXPECT_FALSE(ipc_slot_owner_dead(s));
  // Requests queued for the handler before it died.
  for (int k = 0; k < 3; k++) ASSERT_EQ(ipc_slot_post(ctx_, chan, 0, 9, packet(0, "lost")), ipcst::OK);
  EXPECT_EQ(chan->slots_in_use, 10);
  c.kill_and_reap();
  EXPECT_TRUE(ipc_slot_owner_dead(s));
  // The next open of any channel name reclaims it.
  open("someone else");
  EXPECT_EQ(s->state, uint32_t(kSlotFree));
  EXPECT_EQ(s->owner_pid, 0u);
  EXPECT_EQ(s->packet_count, 0);
  EXPECT_EQ(chan->slots_in_use, 9);
  int32_t again = 0;
  EXPECT_EQ(ipc_slot_alloc(ctx_, chan, &again), ipcst::OK);
  EXPECT_EQ(again, 9);
}

TEST_F(IpcLink, ListLockOfAKilledHolderIsFreed) {
  std::string pool = pool_;
  Child c([&](int in, int out) {
    IPCCTX_DEF* ctx = nullptr;
    if (ipc_attach(&ctx, pool.c_str(), nullptr) != ipcst::OK) return 1;
    if (ipc_list_lock(&ctx->list->lock) != ipcst::OK) return 2;
    child_send(out, 'h');  // holding
    child_receive(in);        // never comes: killed while holding
    return 0;
  });
  ASSERT_EQ(c.receive(), 'h');
  EXPECT_EQ(ctx_->list->lock.owner_pid, uint32_t(c.pid()));
  uint64_t held = (uint64_t(ctx_->list->lock.owner_pid) << 32) | ctx_->list->lock.owner_tid;
  EXPECT_FALSE(ipc_list_lock_free_dead_owner(&ctx_->list->lock, held));  // alive: kept
  c.kill_and_reap();
  // The next opener waits one owner check (5 s) and goes on.
  EXPECT_EQ(open("after the kill")->state, kIpcChannelReady);
  EXPECT_EQ(ctx_->list->lock.owner_pid, 0u);
  EXPECT_EQ(ctx_->list->lock.lock, 0);
}

TEST_F(IpcLink, ServerReceiveSlotsGoRoundRobinOncePerProcess) {
  std::string pool = pool_;
  int seen[3];
  for (int& slot : seen) {
    Child c([&](int, int out) {
      IPCCTX_DEF* ctx = nullptr;
      if (ipc_attach(&ctx, pool.c_str(), nullptr) != ipcst::OK) return 1;
      int32_t first = ipc_server_slot(ctx);
      if (ipc_server_slot(ctx) != first) return 2;  // kept for the process
      child_send(out, char('0' + first));
      return 0;
    });
    slot = c.receive() - '0';
    EXPECT_EQ(c.wait_exit(), 0);
  }
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(seen[2], 2);
  EXPECT_EQ(ctx_->list->server_cursor, 3);
  ctx_->list->server_cursor = 7;
  Child c([&](int, int out) {
    IPCCTX_DEF* ctx = nullptr;
    if (ipc_attach(&ctx, pool.c_str(), nullptr) != ipcst::OK) return 1;
    child_send(out, char('0' + ipc_server_slot(ctx)));
    return 0;
  });
  EXPECT_EQ(c.receive(), '7');
  EXPECT_EQ(c.wait_exit(), 0);
  EXPECT_EQ(ctx_->list->server_cursor, 0);  // wrapped at the 8 receive slots
}

TEST_F(IpcLink, DiscardAllEmptiesEveryQueueAndFlaggedWaitsMarkActivity) {
  IPCCHAN_DEF* a = open("discard a");
  IPCCHAN_DEF* b = open("discard b");
  pool_mark();
  for (uint32_t i = 0; i < 9; i++) {
    ASSERT_EQ(ipc_slot_post(ctx_, a, 0, i, packet(0, "a")), ipcst::OK);
    ASSERT_EQ(ipc_slot_post(ctx_, b, 0, i, packet(0, "b")), ipcst::OK);
  }
  IpcActivity activity{0};
  IPCPKT_DEF* p = nullptr;
  EXPECT_EQ(ipc_slot_wait_flagged(&activity, ctx_, a, 8, 1000, &p), ipcst::OK);
  EXPECT_EQ(activity.active, 1);
  EXPECT_TRUE(status_ok(ipc_packet_free(ctx_, p)));
  EXPECT_EQ(ipc_discard_all(ctx_), ipcst::OK);
  for (IPCCHAN_DEF* c : {a, b})
    for (uint32_t i = 0; i < 9; i++) EXPECT_EQ(ipc_slot_at(c, i)->packet_count, 0);
  expect_pool_whole();
  EXPECT_EQ(ipc_slot_wait_flagged(&activity, ctx_, a, 8, 0, &p), ipcst::EMPTY);
  EXPECT_EQ(activity.active, 0);
}

TEST_F(IpcLink, ASlotWhosePidWasReusedCountsAsDead) {
  IPCCHAN_DEF* chan = open("reused");
  int32_t mine = 0;
  ASSERT_EQ(ipc_slot_alloc(ctx_, chan, &mine), ipcst::OK);
  IPCSLOT_DEF* s = ipc_slot_at(chan, uint32_t(mine));
  EXPECT_FALSE(ipc_slot_owner_dead(s));
  s->owner_start += 1;  // an owner that started at another time: an earlier process with our pid
  EXPECT_TRUE(ipc_slot_owner_dead(s));
}

TEST_F(IpcLink, AttachersRaceForANewPoolAndOneLaysItOut) {
  char fresh[40];
  std::snprintf(fresh, sizeof fresh, "%s.r", pool_);
  std::string name = fresh;
  constexpr int kChildren = 5;
  std::vector<std::unique_ptr<Child>> kids;
  for (int i = 0; i < kChildren; i++) {
    kids.push_back(std::make_unique<Child>([&](int in, int out) {
      child_receive(in);
      IPCCTX_DEF* ctx = nullptr;
      Status st = ipc_attach(&ctx, name.c_str(), nullptr);
      if (!status_ok(st)) return 1;
      ipc_set_channel_name("raced");
      IPCCHAN_DEF* ch = nullptr;
      Status o = ipc_channel_open(&ch, ctx, 0);
      if (!status_ok(o)) return 2;
      int32_t slot = 0;
      if (ipc_slot_alloc(ctx, ch, &slot) != ipcst::OK) return 3;
      // Stay attached until every child has its slot.
      child_send(out, st == ipcst::CREATED ? 'c' : 'a');
      child_receive(in);
      return 0;
    }));
  }
  for (auto& k : kids) k->send('g');
  int created = 0;
  for (auto& k : kids) created += k->receive() == 'c';
  EXPECT_EQ(created, 1);
  IPCCTX_DEF* ctx = nullptr;
  ASSERT_EQ(ipc_attach(&ctx, fresh, nullptr), ipcst::OK);
  EXPECT_EQ(ctx->list->attach_count, kChildren + 1);
  IPCCHAN_DEF* ch = nullptr;
  ASSERT_EQ(ipc_channel_find(ctx, "raced", &ch), ipcst::OK);
  EXPECT_EQ(ch->slots_in_use, 9 + kChildren);
  IPCCHAN_DEF* second = nullptr;
  EXPECT_EQ(ipc_channel_at(ctx, &second, 1), ipcst::NOTFOUND);  // one channel, made once
  for (auto& k : kids) k->send('e');
  for (auto& k : kids) EXPECT_EQ(k->wait_exit(), 0);
  ipc_context_free(ctx);
  ipcpool_unlink(fresh);
}

}  // namespace
}  // namespace tv::common
