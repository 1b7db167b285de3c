// The record-file service memory: layout of the command buffer and its bodies,
// the build (4096 buffers, lowest first), wait-queue numbers reused lowest first,
// replies to numbers outside 0-2047, a request answered by a serving thread, a
// request answered by a serving child process, and bounded waits when no
// service lives.
#include "kdx/service_comm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "common/mp_harness.h"

namespace tv::kdx {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;

class ServiceComm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tv::testing::use_private_event_registry();
    static std::string base = "test.kdxx." + std::to_string(getpid());
    common::kdxx_gblmem_use_base_name(base.c_str());
    base_ = base;
    ASSERT_TRUE(kdxx_comm_attach());
  }
  static void TearDownTestSuite() {
    kdxx_comm_detach();
    (void)tv::platform::shm_unlink((base_ + "_section").c_str());
  }
  static int32_t free_count() { return common::rcwaitque_count(&kdxx_comm()->gbl->free_queue); }
  static std::string base_;
};
std::string ServiceComm::base_;

TEST_F(ServiceComm, BufferLayoutIsByteExact) {
  // The same bytes a peer reads: offsets of the header and of each body.
  KDXX_COMM_BUF_DEF b{};
  auto* raw = reinterpret_cast<uint8_t*>(&b);
  b.bufsize = 0x11223344;
  b.cmdtype = 3;
  b.netcmdtype = 2;
  kdxx_lock_body(&b)->cmd = 6;
  kdxx_lock_body(&b)->recptr = kdxrecptr_def{0xA1B2C3D4u, 0x0102, 0x0304};
  EXPECT_EQ(raw[48], 0x44);
  EXPECT_EQ(raw[51], 0x11);
  EXPECT_EQ(raw[68], 3);
  EXPECT_EQ(raw[70], 2);
  EXPECT_EQ(raw[72], 6);
  EXPECT_EQ(raw[96], 0xD4);
  EXPECT_EQ(raw[100], 0x02);
  EXPECT_EQ(raw[102], 0x04);
  std::memset(&b, 0, sizeof b);
  std::strcpy(kdxx_file_body(&b)->filename, "F");
  kdxx_file_body(&b)->openmode = 1;
  std::strcpy(kdxx_file_body(&b)->masterip, "127.000.000.002");
  EXPECT_EQ(raw[96], 'F');
  EXPECT_EQ(raw[416], 1);
  EXPECT_EQ(raw[417], '1');
  EXPECT_EQ(raw[417 + 14], '2');
  kdxx_notice_body(&b)->count = 12;
  kdxx_notice_body(&b)->entries[118].key_number = 9;
  EXPECT_EQ(raw[136], 12);
  EXPECT_EQ(raw[144 + 118 * 16 + 9], 9);
  EXPECT_EQ(kdxx_bufsize_of(KDXX_CMD_OPEN), 457);
  EXPECT_EQ(kdxx_bufsize_of(KDXX_CMD_LOCK), 112);
  EXPECT_EQ(kdxx_bufsize_of(KDXX_CMD_NOTICE), 2048);
  EXPECT_EQ(kdxx_bufsize_of(9), 0);
}

// The poll of a service thread: halved by each poll that ended asleep, down
// to none after eight, whole again after one that caught its message; once
// at none, every 16th wait polls whole (a stream that began is found again).
TEST(KdxxAdaptivePoll, HalvesOnMissesAndComesBackWhenItCatches) {
  KdxxAdaptivePoll p(256);
  const uint32_t down[] = {256, 128, 64, 32, 16, 8, 4, 2};
  for (uint32_t want : down) {
    EXPECT_EQ(p.next_us(), want);
    p.ended(false);
  }
  int whole = 0;
  for (int i = 1; i <= 32; ++i) {
    const uint32_t us = p.next_us();
    EXPECT_TRUE(us == 0 || us == 256) << us;
    if (us == 256) {
      ++whole;
      EXPECT_EQ(i % 16, 0) << "wait " << i;
    }
    p.ended(false);
  }
  EXPECT_EQ(whole, 2);
  (void)p.next_us();
  p.ended(true);
  EXPECT_EQ(p.next_us(), 256u);
  p.ended(false);
  EXPECT_EQ(p.next_us(), 128u);
  p.ended(true);
  EXPECT_EQ(p.next_us(), 256u) << "one catch gives back the whole poll";
}

TEST_F(ServiceComm, BuiltMemoryHandsOutTheLowestBufferStamped) {
  KDXX_GBLMEM_DEF* g = kdxx_comm()->gbl;
  EXPECT_EQ(g->magic, kKdxxGblMagic);
  EXPECT_EQ(free_count(), kKdxxBuffers);
  KDXX_COMM_BUF_DEF* a = kdxx_get_free_buffer();
  KDXX_COMM_BUF_DEF* b = kdxx_get_free_buffer();
  ASSERT_EQ(a, &g->buffers[0]);
  ASSERT_EQ(b, &g->buffers[1]);
  EXPECT_EQ(a->cmdseqnum, 1);
  EXPECT_EQ(b->cmdseqnum, 2);
  EXPECT_EQ(a->comm_version, kKdxxCommVersion);
  EXPECT_TRUE(kdxx_is_buffer(a));
  EXPECT_FALSE(kdxx_is_buffer(reinterpret_cast<uint8_t*>(a) + 8));
  kdxx_free_buffer(a);
  kdxx_free_buffer(b);
  EXPECT_EQ(free_count(), kKdxxBuffers);
}

TEST_F(ServiceComm, WaitQueueNumbersAreReusedLowestFirst) {
  char name[32];
  kdxx_waitque_name(2047, name);
  EXPECT_STREQ(name, "KdxXLockCMDQue_000007FF");
  kdxx_waitque_name(42, name);
  EXPECT_STREQ(name, "KdxXLockCMDQue_0000002A");
  RcWaitQueHandle h[4];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(kdxx_waitque_alloc(&h[i]));
    EXPECT_EQ(common::rcwaitque_get_number(h[i].queue), i);
  }
  EXPECT_STREQ(h[1].queue->name, "KdxXLockCMDQue_00000001");
  kdxx_waitque_release(&h[1], 1);
  EXPECT_EQ(h[1].queue, nullptr);
  ASSERT_TRUE(kdxx_waitque_alloc(&h[3]));
  EXPECT_EQ(common::rcwaitque_get_number(h[3].queue), 1);
  // A reply handle the service attached does not keep the number taken.
  ASSERT_NE(kdxx_waitque_handle(2), nullptr);
  kdxx_waitque_release(&h[2], 2);
  ASSERT_TRUE(kdxx_waitque_alloc(&h[2]));
  EXPECT_EQ(common::rcwaitque_get_number(h[2].queue), 2);
  for (int i : {0, 2, 3}) kdxx_waitque_release(&h[i], common::rcwaitque_get_number(h[i].queue));
}

TEST_F(ServiceComm, ReplyOutsideTheNumbersReturnsTheBufferToTheFreeQueue) {
  for (int32_t n : {2048, -1, 77 /* a number nobody holds */}) {
    SCOPED_TRACE(n);
    KDXX_COMM_BUF_DEF* b = kdxx_get_free_buffer();
    ASSERT_NE(b, nullptr);
    b->waitquenum = n;
    EXPECT_EQ(free_count(), kKdxxBuffers - 1);
    EXPECT_EQ(kdxx_reply(b), 0);
    EXPECT_EQ(free_count(), kKdxxBuffers);
  }
}

TEST_F(ServiceComm, WaitsEndWhenNoServiceLives) {
  RcWaitQueHandle h;
  ASSERT_TRUE(kdxx_waitque_alloc(&h));
  EXPECT_FALSE(kdxx_service_alive());
  EXPECT_EQ(kdxx_wait_buffer(&h), nullptr);  // bounded: about one check period
  kdxx_waitque_release(&h, common::rcwaitque_get_number(h.queue));
}

// The request order of the engine against a serving thread of this process.
TEST_F(ServiceComm, RequestIsAnsweredThroughTheOwnWaitQueue) {
  ASSERT_TRUE(kdxx_service_register());
  std::thread server([] {
    KDXX_COMM_BUF_DEF* b = kdxx_cmdque_get(0, 60000);
    if (b == nullptr) return;
    kdxx_lock_body(b)->lockstate = 2;
    (void)kdxx_reply_status(b, true);
  });
  RcWaitQueHandle h;
  ASSERT_TRUE(kdxx_waitque_alloc(&h));
  KDXX_COMM_BUF_DEF* b = kdxx_get_free_buffer();
  ASSERT_NE(b, nullptr);
  b->cmdtype = KDXX_CMD_LOCK;
  b->bufsize = kKdxxLockBufsize;
  b->waitquenum = common::rcwaitque_get_number(h.queue);
  kdxx_lock_body(b)->cmd = 4;
  ASSERT_TRUE(kdxx_send_command(b));
  KDXX_COMM_BUF_DEF* answer = kdxx_wait_buffer(&h);
  server.join();
  ASSERT_EQ(answer, b);
  EXPECT_EQ(answer->status, 1);
  EXPECT_EQ(kdxx_lock_body(answer)->lockstate, 2);
  kdxx_free_buffer(answer);
  kdxx_waitque_release(&h, common::rcwaitque_get_number(h.queue));
  kdxx_service_unregister();
  EXPECT_EQ(free_count(), kKdxxBuffers);
}

// A child process is the service; a requester here waits. When the child is
// killed, the requester's wait ends with no answer instead of hanging.
TEST_F(ServiceComm, RequesterOfAKilledServiceStopsWaiting) {
  Child service([&](int in, int out) {
    // Fork keeps the mapping and the attach; the child registers itself.
    if (!kdxx_service_register()) _exit(2);
    child_send(out, 'r');
    KDXX_COMM_BUF_DEF* b = kdxx_cmdque_get(0, 60000);
    if (b == nullptr) _exit(4);
    (void)kdxx_reply_status(b, true);
    child_send(out, 'a');
    child_receive(in);  // killed here, holding the second request
  });
  ASSERT_EQ(service.receive(), 'r');
  RcWaitQueHandle h;
  ASSERT_TRUE(kdxx_waitque_alloc(&h));
  const int32_t n = common::rcwaitque_get_number(h.queue);
  for (int round = 0; round < 2; ++round) {
    KDXX_COMM_BUF_DEF* b = kdxx_get_free_buffer();
    ASSERT_NE(b, nullptr);
    b->cmdtype = KDXX_CMD_LOCK;
    b->waitquenum = n;
    ASSERT_TRUE(kdxx_send_command(b));
    if (round == 0) {
      ASSERT_EQ(service.receive(), 'a');
      KDXX_COMM_BUF_DEF* answer = kdxx_wait_buffer(&h);
      ASSERT_EQ(answer, b);
      EXPECT_EQ(answer->status, 1);
      kdxx_free_buffer(answer);
    } else {
      service.kill_and_reap();
      EXPECT_EQ(kdxx_wait_buffer(&h), nullptr);
      // The unanswered buffer is still on command queue 0: taken back here.
      KDXX_COMM_BUF_DEF* left = kdxx_cmdque_get(0, 1000);
      EXPECT_EQ(left, b);
      if (left) kdxx_free_buffer(left);
    }
  }
  kdxx_waitque_release(&h, n);
}

// The guard of a master's open: held while the service that was noted lives,
// lost for good when it is killed, gives up a master role or is replaced.
TEST_F(ServiceComm, GuardEndsWithTheServiceThatWasNoted) {
  EXPECT_EQ(kdxx_service_guard(), 0u);   // no service: nothing to note
  for (const bool renew : {false, true}) {
    Child service([&](int in, int out) {
      if (!kdxx_service_register()) _exit(2);
      child_send(out, 'r');
      if (child_receive(in) == 'n') kdxx_service_renew();
      child_send(out, 'd');
      child_receive(in);  // killed here
    });
    ASSERT_EQ(service.receive(), 'r');
    const uint32_t gen = kdxx_service_guard();
    ASSERT_NE(gen, 0u);
    EXPECT_TRUE(kdxx_service_guard_holds(gen));
    if (renew) {
      service.send('n');
      ASSERT_EQ(service.receive(), 'd');
      EXPECT_FALSE(kdxx_service_guard_holds(gen));   // gave up a master role
      service.kill_and_reap();
    } else {
      service.send('k');
      ASSERT_EQ(service.receive(), 'd');
      EXPECT_TRUE(kdxx_service_guard_holds(gen));
      service.kill_and_reap();   // kill -9: the kernel marks the mark
      EXPECT_FALSE(kdxx_service_guard_holds(gen));
      EXPECT_EQ(kdxx_service_guard(), 0u);
    }
  }
  // A later service is another one: the first's guard stays lost.
  ASSERT_TRUE(kdxx_service_register());
  const uint32_t now = kdxx_service_guard();
  EXPECT_NE(now, 0u);
  kdxx_service_unregister();
  EXPECT_FALSE(kdxx_service_guard_holds(now));
}

}  // namespace
}  // namespace tv::kdx
