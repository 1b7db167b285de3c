// Named events and sync objects: one event per name across processes, auto- and
// manual-reset behaviour, wake-ups between processes, the sync-handle table's
// chunks and free list, and the service memory's build protocol, including a
// builder killed before it signals.
#include "common/rcsync.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "mp_harness.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;

std::string unique(const char* base) { return std::string(base) + "." + std::to_string(getpid()); }

class RcSync : public ::testing::Test {
 protected:
  void SetUp() override { tv::testing::use_private_event_registry(); }
};

TEST_F(RcSync, SameNameSameEventAcrossProcesses) {
  std::string name = unique("same");
  RCSYNC_DEF a{};
  bool created = false;
  ASSERT_TRUE(rcsync_create(&a, name.c_str(), &created));
  EXPECT_TRUE(created);
  EXPECT_EQ(std::string(a.name), name + "_event");
  EXPECT_EQ(a.magic, kRcSyncMagic);
  EXPECT_EQ(rchandle_type_word(a.entry), 0x03795348u);
  Child other([&](int in, int out) {
    RCSYNC_DEF b{};
    bool c = true;
    if (!rcsync_create(&b, name.c_str(), &c) || c) _exit(2);
    child_send(out, 'o');
    child_receive(in);
    if (!rcsync_set(&b)) _exit(3);  // wakes the parent, blocked below
    rcsync_delete(&b);
  });
  ASSERT_EQ(other.receive(), 'o');
  other.send('s');
  EXPECT_TRUE(rcsync_wait(&a));
  EXPECT_EQ(other.wait_exit(), 0);
  EXPECT_FALSE(rcsync_wait_timed(&a, 0));  // auto reset: consumed
  rcsync_delete(&a);
  EXPECT_EQ(a.magic, 0u);
  EXPECT_EQ(a.name[0], 0);
  EXPECT_EQ(a.entry, nullptr);
}

TEST_F(RcSync, AutoAndManualReset) {
  struct Case {
    EventReset reset;
    int first, second;   // two waits after one set
  };
  const Case cases[] = {{EventReset::kAuto, 1, 0}, {EventReset::kManual, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.reset));
    std::string name = unique("reset") + std::to_string(int(c.reset));
    NamedEvent ev;
    ASSERT_TRUE(named_event_open(name.c_str(), c.reset, &ev, nullptr));
    EXPECT_EQ(named_event_wait(&ev, 0), 0);
    named_event_set(&ev);
    EXPECT_EQ(named_event_wait(&ev, 0), c.first);
    EXPECT_EQ(named_event_wait(&ev, 0), c.second);
    named_event_reset(&ev);
    EXPECT_EQ(named_event_wait(&ev, 0), 0);
    named_event_close(&ev);
  }
  NamedEvent bad;
  EXPECT_FALSE(named_event_open("", EventReset::kAuto, &bad, nullptr));
  EXPECT_FALSE(named_event_open(std::string(64, 'x').c_str(), EventReset::kAuto, &bad, nullptr));
}

// A thousand round trips between two processes over two auto-reset events: a
// lost wake-up would hang here.
TEST_F(RcSync, PingPongAcrossProcessesLosesNoWakeUp) {
  std::string ping = unique("ping"), pong = unique("pong");
  NamedEvent a, b;
  ASSERT_TRUE(named_event_open(ping.c_str(), EventReset::kAuto, &a, nullptr));
  ASSERT_TRUE(named_event_open(pong.c_str(), EventReset::kAuto, &b, nullptr));
  constexpr int kRounds = 1000;
  Child other([&](int, int) {
    NamedEvent x, y;
    if (!named_event_open(ping.c_str(), EventReset::kAuto, &x, nullptr)) _exit(2);
    if (!named_event_open(pong.c_str(), EventReset::kAuto, &y, nullptr)) _exit(2);
    for (int i = 0; i < kRounds; ++i) {
      if (named_event_wait(&x, 20000) != 1) _exit(4);
      named_event_set(&y);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    named_event_set(&a);
    ASSERT_EQ(named_event_wait(&b, 20000), 1) << "round " << i;
  }
  EXPECT_EQ(other.wait_exit(), 0);
  named_event_close(&a);
  named_event_close(&b);
}

// An event whose every opener was killed ends with them: the next open creates it.
TEST_F(RcSync, EventOfKilledOpenersIsCreatedAnew) {
  std::string name = unique("orphan");
  Child opener([&](int in, int out) {
    NamedEvent ev;
    bool created = false;
    if (!named_event_open(name.c_str(), EventReset::kAuto, &ev, &created) || !created) _exit(2);
    named_event_set(&ev);
    child_send(out, 'o');
    child_receive(in);
  });
  ASSERT_EQ(opener.receive(), 'o');
  NamedEvent ev;
  bool created = true;
  ASSERT_TRUE(named_event_open(name.c_str(), EventReset::kAuto, &ev, &created));
  EXPECT_FALSE(created);  // the opener lives: same event, still signalled
  EXPECT_EQ(named_event_wait(&ev, 0), 1);
  named_event_close(&ev);
  opener.kill_and_reap();
  ASSERT_TRUE(named_event_open(name.c_str(), EventReset::kAuto, &ev, &created));
  EXPECT_TRUE(created);
  EXPECT_EQ(named_event_wait(&ev, 0), 0);
  named_event_close(&ev);
}

// The registry's builder is killed after it claimed the build (builder pid at
// byte 12) and before it stored the magic: the next process builds it instead of
// waiting for ever.
TEST(EventRegistry, BuilderKilledBeforeTheMagicIsReplaced) {
  tv::testing::use_private_event_registry();
  std::string reg = unique("test.deadreg");
  Child builder([&](int in, int out) {
    tv::platform::ShmSegment seg;
    if (tv::platform::shm_open_map(reg.c_str(), tv::platform::ShmOpen::kCreateExclusive,
                                   128 + kNamedEventSlots * sizeof(NamedEventSlot), &seg) != 0) {
      _exit(2);
    }
    static_cast<uint32_t*>(seg.addr)[3] = uint32_t(getpid());  // claimed, never built
    child_send(out, 'c');
    child_receive(in);
  });
  ASSERT_EQ(builder.receive(), 'c');
  builder.kill_and_reap();
  named_event_use_registry(reg.c_str());
  NamedEvent ev;
  bool created = false;
  EXPECT_TRUE(named_event_open("after.dead.builder", EventReset::kAuto, &ev, &created));
  EXPECT_TRUE(created);
  named_event_close(&ev);
  (void)tv::platform::shm_unlink(reg.c_str());
  named_event_use_registry(("test.events." + std::to_string(getpid())).c_str());
}

TEST(RcHandleTable, StartStateChunksAndFreeList) {
  rchandle_table_term();  // back to the state before main's first use
  EXPECT_EQ(rchandle_table.magic, 0u);
  EXPECT_EQ(rchandle_table.chunks.count, 0);
  EXPECT_EQ(rchandle_table.types[0].lock.magic, kRcSpinMagic);
  EXPECT_EQ(rchandle_table.types[255].lock.timeout_ms, 600000u);
  EXPECT_EQ(rchandle_table.free_list.mark, 0u);
  EXPECT_EQ(kRcHandleChunkCapacity, 287u);
  std::vector<RcHandleEntry*> taken;
  for (uint32_t i = 0; i < kRcHandleChunkCapacity; ++i) taken.push_back(rchandle_alloc_sync(1));
  EXPECT_EQ(rchandle_table.magic, kRcHandleMagic);
  EXPECT_EQ(rchandle_table.chunks.count, 1);
  RcHandleEntry* extra = rchandle_alloc_sync(2);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(rchandle_table.chunks.count, 2);
  EXPECT_EQ(std::set<RcHandleEntry*>(taken.begin(), taken.end()).count(extra), 0u);
  EXPECT_EQ(rchandle_table.types[kRcHandleTypeSync].count, int32_t(kRcHandleChunkCapacity + 1));
  // Type checks and refusals.
  EXPECT_TRUE(rchandle_type_ok(extra, -1));
  EXPECT_TRUE(rchandle_type_ok(extra, 3));
  EXPECT_FALSE(rchandle_type_ok(extra, 256));
  EXPECT_FALSE(rchandle_type_ok(extra, 2));
  EXPECT_EQ(rchandle_free(extra, 2), 2u << 24);
  EXPECT_EQ(rchandle_free(extra, 300), 300u << 24);
  // Given back, it is the next one handed out.
  EXPECT_EQ(rchandle_free(taken[5], 3), 1u);
  EXPECT_EQ(rchandle_alloc_sync(3), taken[5]);
  rchandle_table_term();
  EXPECT_EQ(rchandle_table.magic, 0u);
}

class GblMem : public ::testing::Test {
 protected:
  void SetUp() override {
    tv::testing::use_private_event_registry();
    static int serial = 0;
    base_ = unique("gblmem") + "." + std::to_string(serial++);
    kdxx_gblmem_use_base_name(base_.c_str());
  }
  void TearDown() override { (void)tv::platform::shm_unlink((base_ + "_section").c_str()); }
  std::string base_;
};

TEST_F(GblMem, LaterProcessWaitsForTheBuilderAndKeepsItsWork) {
  EXPECT_EQ(kdxx_gblmem_view_size() % tv::platform::page_size(), 0u);
  if (tv::platform::page_size() == 4096) {
    EXPECT_EQ(kdxx_gblmem_view_size(), 8851456u);
  }
  KdxxGblmem m;
  void* base = kdxx_gblmem_open(&m);
  ASSERT_NE(base, nullptr);
  Child later([&](int, int out) {
    KdxxGblmem mine;
    child_send(out, 'w');  // about to wait
    char* view = static_cast<char*>(kdxx_gblmem_open(&mine));
    if (!view) _exit(2);
    child_send(out, view[100] == 'B' ? 'y' : 'n');  // built, not cleared
    kdxx_gblmem_close(&mine);
  });
  ASSERT_EQ(later.receive(), 'w');
  static_cast<char*>(base)[100] = 'B';  // build
  kdxx_gblmem_signal(&m);
  EXPECT_EQ(later.receive(), 'y');
  EXPECT_EQ(later.wait_exit(), 0);
  kdxx_gblmem_close(&m);
}

// The builder is killed before it signals: the waiting process claims the
// builder's role, clears the half-built view and builds it.
TEST_F(GblMem, BuilderKilledBeforeSignallingIsReplaced) {
  Child builder([&](int in, int out) {
    KdxxGblmem m;
    char* view = static_cast<char*>(kdxx_gblmem_open(&m));
    if (!view) _exit(2);
    view[100] = 'H';  // half built
    child_send(out, 'b');
    child_receive(in);  // killed here
  });
  ASSERT_EQ(builder.receive(), 'b');
  Child waiter([&](int, int out) {
    KdxxGblmem m;
    bool created = false;
    if (!kdxx_gblmem_event(&m, &created)) _exit(2);
    child_send(out, created ? 'c' : 'a');
    if (!kdxx_gblmem_section(&m, nullptr)) _exit(3);
    if (created) kdxx_gblmem_clear(&m);
    child_send(out, static_cast<char*>(m.base)[100] == 0 ? 'z' : 'h');
    kdxx_gblmem_signal(&m);
    kdxx_gblmem_close(&m);
  });
  builder.kill_and_reap();
  EXPECT_EQ(waiter.receive(), 'c');
  EXPECT_EQ(waiter.receive(), 'z');
  EXPECT_EQ(waiter.wait_exit(), 0);
}

}  // namespace
}  // namespace tv::common
