// Wait queues: attach counts and teardown, the sleeper count and signalling, the
// put-before-register race, LIFO gets, the number map, and entries handed between
// producer and consumer processes that map the queue at different addresses.
#include "common/rcwaitqueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "mp_harness.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;
using tv::testing::SharedArea;

struct Msg {
  RCRELQUEENT_DEF link;
  int32_t id;
  int32_t pad;
};

std::string qname(const char* base) {
  static int serial = 0;
  return std::string(base) + "." + std::to_string(getpid()) + "." + std::to_string(serial++);
}

class WaitQue : public ::testing::Test {
 protected:
  void SetUp() override {
    tv::testing::use_private_event_registry();
    rcwaitque_set_passes_before_sleep(1);  // block as soon as the queue is empty
  }
  void TearDown() override { rcwaitque_set_passes_before_sleep(5'000'000); }
};

TEST_F(WaitQue, CreateAttachDetachAcrossProcesses) {
  SharedArea area(4096);
  auto* wq = static_cast<RCWAITQUE_DEF*>(area.base());
  std::string name = qname("attach");
  OSRUNID_DEF me;
  osrunid_init(&me, 5);
  RcWaitQueHandle h;
  ASSERT_TRUE(rcwaitque_create(wq, &h, name.c_str(), me, 42));
  EXPECT_EQ(wq->q.mark, kRcWaitQueMark);
  EXPECT_EQ(wq->q.lock.check_step_ms, 1000u);
  Child other([&](int in, int out) {
    auto seg = area.map_again();
    RCWAITQUE_DEF* mine = area.in(seg, wq);
    OSRUNID_DEF them;
    osrunid_init(&them, 9);
    RcWaitQueHandle oh;
    if (!rcwaitque_create(mine, &oh, "other name", them, 7)) _exit(2);
    bool same = std::strcmp(mine->name, name.c_str()) == 0 && mine->number == 42 &&
                mine->creator.cluid == 5 && rcwaitque_attach_count(mine) == 2;
    child_send(out, same ? 'y' : 'n');
    child_receive(in);
    rcwaitque_detach(mine, &oh);
    child_send(out, 'd');
  });
  EXPECT_EQ(other.receive(), 'y');
  other.send('x');
  EXPECT_EQ(other.receive(), 'd');
  EXPECT_EQ(other.wait_exit(), 0);
  EXPECT_EQ(wq->q.mark, kRcWaitQueMark);  // the first detach keeps the queue
  EXPECT_EQ(rcwaitque_attach_count(wq), 1);
  rcwaitque_detach(wq, &h);
  EXPECT_EQ(wq->q.mark, 0u);              // the last one tears it down
  EXPECT_EQ(wq->name[0], 0);
  EXPECT_EQ(h.queue, nullptr);
}

TEST_F(WaitQue, PutSignalsOnceAConsumerHasSlept) {
  RCWAITQUE_DEF wq;
  rcwaitque_ctor(&wq);
  RcWaitQueHandle h;
  OSRUNID_DEF me;
  ASSERT_TRUE(rcwaitque_create(&wq, &h, qname("sleep").c_str(), *osrunid_init(&me, 0), 1));
  Msg m[3]{};
  EXPECT_EQ(rcwaitque_put(&wq, &m[0].link), 0);  // nobody sleeps: no signal
  // The consumer registers only after the put: it must not block (this would
  // hang without the second look of the wake-up protocol).
  rcwaitque_sleep_once(&wq, &h);
  EXPECT_EQ(rcwaitque_sleepers(&wq), 1);
  EXPECT_EQ(rcwaitque_get(&wq, &h), &m[0].link);
  EXPECT_EQ(rcwaitque_put(&wq, &m[1].link), 1);  // from now on every put signals
  EXPECT_EQ(rcwaitque_put_front(&wq, &m[2].link), 1);
  EXPECT_EQ(rcwaitque_try_get(&wq), &m[2].link);
  EXPECT_EQ(rcwaitque_first(&wq), &m[1].link);
  EXPECT_EQ(rcwaitque_remove(&wq, &m[1].link), 1);
  EXPECT_EQ(rcwaitque_try_get(&wq), nullptr);
  EXPECT_TRUE(rcwaitque_check(&wq));
  rcwaitque_detach(&wq, &h);
}

// Two queues of one name in two memories (two service nodes on one machine)
// with events of their own: a sleeper of one is not signalled by the other's
// puts, so it cannot take the other's wake-up. The spinning timed get takes
// its sleeper count back after it blocked, so producers stop signalling it.
TEST_F(WaitQue, SameNamedQueuesWithTheirOwnEventsAndTheSpinningGet) {
  RCWAITQUE_DEF a, b;
  rcwaitque_ctor(&a);
  rcwaitque_ctor(&b);
  RcWaitQueHandle ha, hb, hb2;
  OSRUNID_DEF me;
  osrunid_init(&me, 0);
  const std::string name = qname("twin");
  ASSERT_TRUE(rcwaitque_create_with_event(&a, &ha, name.c_str(), (name + ".A").c_str(), me, 0));
  ASSERT_TRUE(rcwaitque_create_with_event(&b, &hb, name.c_str(), (name + ".B").c_str(), me, 0));
  ASSERT_TRUE(rcwaitque_create_with_event(&b, &hb2, name.c_str(), (name + ".B").c_str(), me, 0));
  EXPECT_STREQ(a.name, b.name) << "the queues keep the given name";
  EXPECT_NE(rcsync_event(&ha.sync).slot, rcsync_event(&hb.sync).slot);
  EXPECT_EQ(rcsync_event(&hb.sync).slot, rcsync_event(&hb2.sync).slot) << "one queue's handles share its event";
  // A consumer of b blocks; a put on a must not wake it, a put on b must.
  Msg m{};
  std::atomic<RCRELQUEENT_DEF*> got{nullptr};
  std::thread consumer([&] { got = rcwaitque_get_spin_timed(&b, &hb, 10, 60000); });
  while (rcwaitque_sleepers(&b) == 0) tv::platform::sleep_ms(1);
  Msg other{};
  EXPECT_EQ(rcwaitque_put(&a, &other.link), 0) << "nobody sleeps on a";
  EXPECT_EQ(rcwaitque_put_wake(&b, &hb2, &m.link), true);
  consumer.join();
  EXPECT_EQ(got.load(), &m.link);
  EXPECT_EQ(rcwaitque_sleepers(&b), 0) << "the woken consumer took its count back";
  EXPECT_EQ(rcwaitque_try_get(&a), &other.link);
  // A timed-out spinning get leaves no count behind either.
  EXPECT_EQ(rcwaitque_get_spin_timed(&b, &hb, 10, 20), nullptr);
  EXPECT_EQ(rcwaitque_sleepers(&b), 0);
  rcwaitque_detach(&b, &hb2);
  rcwaitque_detach(&b, &hb);
  rcwaitque_detach(&a, &ha);
}

// The yielding get says whether its poll caught the entry: one already there
// or put while it polls is taken without a sleep; one put after the poll
// wakes the sleeper; with none it times out, and no sleeper count stays.
TEST_F(WaitQue, YieldingGetSaysWhetherItsPollCaughtTheEntry) {
  RCWAITQUE_DEF wq;
  rcwaitque_ctor(&wq);
  RcWaitQueHandle h;
  OSRUNID_DEF me;
  ASSERT_TRUE(rcwaitque_create(&wq, &h, qname("yielding").c_str(), *osrunid_init(&me, 0), 1));
  Msg m[2]{};
  bool slept = true;
  EXPECT_EQ(rcwaitque_put(&wq, &m[0].link), 0);
  EXPECT_EQ(rcwaitque_get_yielding(&wq, &h, 0, 1000, &slept), &m[0].link);
  EXPECT_FALSE(slept) << "an entry already there";
  EXPECT_EQ(rcwaitque_get_yielding(&wq, &h, 1000, 20, &slept), nullptr);
  EXPECT_TRUE(slept) << "nothing came within the poll or the wait";
  EXPECT_EQ(rcwaitque_sleepers(&wq), 0);
  // Put while the consumer polls for up to a minute: caught by the poll.
  std::atomic<bool> started{false};
  std::atomic<RCRELQUEENT_DEF*> got{nullptr};
  std::thread poller([&] {
    started = true;
    bool s = true;
    got = rcwaitque_get_yielding(&wq, &h, 60'000'000, 60000, &s);
    EXPECT_FALSE(s);
  });
  while (!started.load()) tv::platform::sleep_ms(1);
  EXPECT_EQ(rcwaitque_put_wake(&wq, &h, &m[1].link), true);
  poller.join();
  EXPECT_EQ(got.load(), &m[1].link);
  // Put after a short poll ended: the sleeper is woken.
  std::thread sleeper([&] {
    bool s = false;
    got = rcwaitque_get_yielding(&wq, &h, 10, 60000, &s);
    EXPECT_TRUE(s);
  });
  while (rcwaitque_sleepers(&wq) == 0) tv::platform::sleep_ms(1);
  EXPECT_EQ(rcwaitque_put_wake(&wq, &h, &m[0].link), true);
  sleeper.join();
  EXPECT_EQ(got.load(), &m[0].link);
  EXPECT_EQ(rcwaitque_sleepers(&wq), 0) << "the woken consumer took its count back";
  rcwaitque_detach(&wq, &h);
}

TEST_F(WaitQue, GetLastIsLastInFirstOut) {
  RCWAITQUE_DEF wq;
  rcwaitque_ctor(&wq);
  RcWaitQueHandle h;
  OSRUNID_DEF me;
  ASSERT_TRUE(rcwaitque_create(&wq, &h, qname("lifo").c_str(), *osrunid_init(&me, 0), 1));
  Msg m[3]{};
  for (Msg& x : m) (void)rcwaitque_put(&wq, &x.link);
  EXPECT_EQ(rcwaitque_get_last(&wq, &h), &m[2].link);
  EXPECT_EQ(rcwaitque_try_get_last(&wq), &m[1].link);
  EXPECT_EQ(rcwaitque_get_last(&wq, &h), &m[0].link);
  // A get_last that has to wait is woken by a put from another thread.
  std::thread producer([&] { rcwaitque_put_wake(&wq, &h, &m[1].link); });
  EXPECT_EQ(rcwaitque_get_last(&wq, &h), &m[1].link);
  producer.join();
  rcwaitque_detach(&wq, &h);
}

TEST(QMap, Table) {
  uint32_t map[64] = {};
  EXPECT_EQ(qmap_first_clear(map), 0);
  for (int i = 0; i <= 40; ++i) qmap_set(map, i);
  EXPECT_EQ(qmap_first_clear(map), 41);
  qmap_set(map, 2048);  // ignored
  qmap_set(map, 700);
  struct Case {
    int count, n, expect;
  };
  const Case cases[] = {{100, 100, -1}, {100, 0, 0}, {100, 41, -1}, {2048, 41, 700},
                        {700, 41, -1},  {701, 41, 700}, {2048, 701, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + "," + std::to_string(c.n));
    EXPECT_EQ(qmap_next_set(map, c.count, c.n), c.expect);
  }
  qmap_clear(map, 3);
  EXPECT_EQ(qmap_first_clear(map), 3);
  for (int i = 0; i < 2048; ++i) qmap_set(map, i);
  EXPECT_EQ(qmap_first_clear(map), -1);
}

// Two producer and two consumer processes, each mapping the section at its own
// address; consumers block whenever the queue is empty. Every entry arrives
// exactly once; a lost wake-up would end in the children's alarm.
TEST_F(WaitQue, EntriesHandedAcrossProcessesWithoutLostWakeUps) {
  uint32_t seed = tv::testing::test_seed();
  constexpr int kProducers = 2, kConsumers = 2, kEach = 1500, kTotal = kProducers * kEach;
  struct Shared {
    RCWAITQUE_DEF wq;
    Msg msgs[kTotal + kConsumers];  // the last ones are stop messages
    int32_t got[kTotal + kConsumers];
  };
  SharedArea area(sizeof(Shared) + 4096);
  auto* s = static_cast<Shared*>(area.base());
  std::string name = qname("mp");
  RcWaitQueHandle h;
  OSRUNID_DEF me;
  ASSERT_TRUE(rcwaitque_create(&s->wq, &h, name.c_str(), *osrunid_init(&me, 0), 1));
  auto attach = [&](tv::platform::ShmSegment* seg, RcWaitQueHandle* mh) {
    *seg = area.map_again();
    Shared* mine = area.in(*seg, s);
    if (!rcwaitque_create(&mine->wq, mh, name.c_str(), me, 0)) _exit(2);
    return mine;
  };
  std::vector<std::unique_ptr<Child>> kids;
  for (int c = 0; c < kConsumers; ++c) {
    kids.push_back(std::make_unique<Child>([&](int, int out) {
      alarm(60);
      tv::platform::ShmSegment seg;
      RcWaitQueHandle mh;
      Shared* mine = attach(&seg, &mh);
      child_send(out, 'r');
      for (;;) {
        auto* m = reinterpret_cast<Msg*>(rcwaitque_get(&mine->wq, &mh));
        __atomic_fetch_add(&mine->got[m->id], 1, __ATOMIC_SEQ_CST);
        if (m->id >= kTotal) break;
      }
      rcwaitque_release_handle(&mine->wq, &mh);
    }));
  }
  for (int p = 0; p < kProducers; ++p) {
    kids.push_back(std::make_unique<Child>([&, p](int, int out) {
      alarm(60);
      tv::platform::ShmSegment seg;
      RcWaitQueHandle mh;
      Shared* mine = attach(&seg, &mh);
      child_send(out, 'r');
      std::mt19937 rng(seed + p);
      for (int i = 0; i < kEach; ++i) {
        Msg* m = &mine->msgs[p * kEach + i];
        m->id = p * kEach + i;
        rcwaitque_put_wake(&mine->wq, &mh, &m->link);
        if (rng() % 8 == 0) tv::platform::thread_yield();  // let consumers run dry
      }
      rcwaitque_release_handle(&mine->wq, &mh);
    }));
  }
  for (auto& k : kids) ASSERT_EQ(k->receive(), 'r');
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(kids[kConsumers + p]->wait_exit(), 0);
  for (int c = 0; c < kConsumers; ++c) {
    s->msgs[kTotal + c].id = kTotal + c;
    rcwaitque_put_wake(&s->wq, &h, &s->msgs[kTotal + c].link);
  }
  for (int c = 0; c < kConsumers; ++c) EXPECT_EQ(kids[c]->wait_exit(), 0);
  for (int i = 0; i < kTotal + kConsumers; ++i) ASSERT_EQ(s->got[i], 1) << i;
  EXPECT_EQ(rcwaitque_count(&s->wq), 0);
  rcwaitque_detach(&s->wq, &h);
}

}  // namespace
}  // namespace tv::common
