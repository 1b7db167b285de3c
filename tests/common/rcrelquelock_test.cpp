// Self-relative queues: the link arithmetic, counts and marks, a queue copied to
// another address, and entries handed between processes that map the queue at
// different addresses.
#include "common/rcrelquelock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "common/rc_error.h"
#include "mp_harness.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::SharedArea;

struct Item {
  RCRELQUEENT_DEF link;
  int32_t id;
  int32_t pad;
};

struct Fixture {
  RCRELQUE_DEF q;
  Item items[8];
  Fixture() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    relque_ctor(&q);
    relque_init(&q);
    for (int i = 0; i < 8; ++i) items[i].id = i;
  }
  RCRELQUEENT_DEF* e(int i) { return &items[i].link; }
  int id(RCRELQUEENT_DEF* x) { return x ? reinterpret_cast<Item*>(x)->id : -1; }
  std::vector<int> forward() {
    std::vector<int> v;
    for (auto* x = relque_first(&q); x; x = relque_next(&q, x)) v.push_back(id(x));
    return v;
  }
};

TEST(RelQue, SingleEntryLinksAndBack) {
  Fixture f;
  relque_insert_tail(&f.q, f.e(0));
  EXPECT_NE(f.q.next, 0);
  EXPECT_EQ(f.q.next, f.q.prev);
  EXPECT_EQ(f.e(0)->next, -f.q.next);
  EXPECT_EQ(f.e(0)->prev, -f.q.next);
  relque_remove(&f.q, f.e(0));
  EXPECT_EQ(f.q.next | f.q.prev | f.e(0)->next | f.e(0)->prev, 0);
  EXPECT_EQ(f.q.count, 0);
  relque_remove(&f.q, f.e(0));  // on no queue: count unchanged
  EXPECT_EQ(f.q.count, 0);
  EXPECT_TRUE(relque_check(&f.q));
}

TEST(RelQue, OperationsTable) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> act;
    std::vector<int> expect;
    int high_water;
  };
  const Case cases[] = {
      {"tails in order", [](Fixture& f) { for (int i = 0; i < 3; ++i) relque_insert_tail(&f.q, f.e(i)); },
       {0, 1, 2}, 3},
      {"heads reverse", [](Fixture& f) { for (int i = 0; i < 3; ++i) relque_insert_head_locked(&f.q, f.e(i)); },
       {2, 1, 0}, 3},
      {"after middle",
       [](Fixture& f) {
         relque_insert_tail(&f.q, f.e(0));
         relque_insert_tail(&f.q, f.e(1));
         relque_insert_after_locked(&f.q, f.e(2), f.e(0));
       },
       {0, 2, 1}, 3},
      {"after header is head",
       [](Fixture& f) {
         relque_insert_tail(&f.q, f.e(0));
         relque_insert_after(&f.q, f.e(1), relque_as_entry(&f.q));
       },
       {1, 0}, 2},
      {"three in three out",
       [](Fixture& f) {
         for (int i = 0; i < 3; ++i) relque_insert_tail(&f.q, f.e(i));
         EXPECT_EQ(f.id(relque_remove_head(&f.q)), 0);
         EXPECT_EQ(f.id(relque_remove_tail(&f.q)), 2);
         relque_remove(&f.q, f.e(1));
         EXPECT_EQ(relque_remove_head(&f.q), nullptr);
       },
       {}, 3},
      {"remove middle",
       [](Fixture& f) {
         for (int i = 0; i < 4; ++i) relque_insert_tail(&f.q, f.e(i));
         relque_remove(&f.q, f.e(2));
       },
       {0, 1, 3}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.act(f);
    EXPECT_EQ(f.forward(), c.expect);
    EXPECT_EQ(f.q.count, int32_t(c.expect.size()));
    EXPECT_EQ(f.q.high_water, c.high_water);
    EXPECT_TRUE(relque_check(&f.q));
  }
}

TEST(RelQue, WalkingAndNth) {
  Fixture f;
  EXPECT_EQ(relque_nth(&f.q, 0), nullptr);
  for (int i = 0; i < 4; ++i) relque_insert_tail(&f.q, f.e(i));
  EXPECT_EQ(f.id(relque_nth_locked(&f.q, 0)), 0);
  EXPECT_EQ(f.id(relque_nth(&f.q, 3)), 3);
  EXPECT_EQ(relque_nth(&f.q, 4), nullptr);
  EXPECT_EQ(f.id(relque_last_locked(&f.q)), 3);
  EXPECT_EQ(f.id(relque_prev_locked(&f.q, f.e(3))), 2);
  EXPECT_EQ(relque_prev(&f.q, f.e(0)), nullptr);
  EXPECT_EQ(relque_next_locked(&f.q, f.e(3)), nullptr);
}

TEST(RelQue, MarksAndInitTwice) {
  Fixture f;
  EXPECT_EQ(f.q.mark, kRelQLockMark);
  EXPECT_EQ(f.q.magic, kRelQMagic);
  try {
    relque_init(&f.q);
    ADD_FAILURE() << "no error";
  } catch (const RcError& e) {
    EXPECT_STREQ(e.what(), kRcErrQueueInited);
  }
  // A lock initialised before keeps its settings through relque_init.
  RCRELQUE_DEF q2;
  std::memset(&q2, 0, sizeof q2);
  rcspin_init_with(&q2.lock, 1000, 7);
  relque_init(&q2);
  EXPECT_EQ(q2.lock.timeout_ms, 7u);
  EXPECT_EQ(q2.lock.check_step_ms, 1000u);
  relque_term_locked(&q2);
  EXPECT_EQ(q2.mark | q2.magic | q2.lock.magic, 0u);
  // A zeroed queue's lock was never initialised.
  RCRELQUE_DEF q3;
  std::memset(&q3, 0, sizeof q3);
  EXPECT_THROW(relque_insert_tail(&q3, f.e(0)), RcError);
}

TEST(RelQue, CopiedBlockStaysValid) {
  Fixture f;
  for (int i = 0; i < 5; ++i) relque_insert_tail(&f.q, f.e(i));
  auto copy = std::make_unique<Fixture>();
  std::memcpy(static_cast<void*>(copy.get()), &f, sizeof f);
  EXPECT_TRUE(relque_check(&copy->q));
  EXPECT_EQ(copy->forward(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(relque_first(&copy->q), copy->e(0));  // the copy's own entries
}

TEST(RelQue, CorruptRingIsReportedNotFollowedForever) {
  Fixture f;
  for (int i = 0; i < 3; ++i) relque_insert_tail(&f.q, f.e(i));
  f.e(2)->next = reinterpret_cast<char*>(f.e(0)) - reinterpret_cast<char*>(f.e(2));
  EXPECT_FALSE(relque_check(&f.q));
}

// Producers in three processes put entries of a shared array on one queue; each
// process maps the section at its own address. The parent takes them off.
TEST(RelQue, EntriesHandedAcrossProcessesAtDifferentAddresses) {
  constexpr int kProducers = 3, kEach = 400;
  struct Shared {
    RCRELQUE_DEF q;
    Item items[kProducers * kEach];
  };
  SharedArea area(sizeof(Shared) + 4096);
  auto* s = static_cast<Shared*>(area.base());
  relque_ctor(&s->q);
  relque_init(&s->q);
  std::vector<std::unique_ptr<Child>> kids;
  for (int p = 0; p < kProducers; ++p) {
    kids.push_back(std::make_unique<Child>([&, p](int in, int) {
      auto seg = area.map_again();
      Shared* mine = area.in(seg, s);
      child_receive(in);
      for (int i = 0; i < kEach; ++i) {
        Item* it = &mine->items[p * kEach + i];
        it->id = p * kEach + i;
        relque_insert_tail(&mine->q, &it->link);
      }
    }));
  }
  for (auto& k : kids) k->send('g');
  std::set<int> seen;
  std::vector<int> last(kProducers, -1);
  while (seen.size() < size_t(kProducers * kEach)) {
    RCRELQUEENT_DEF* e = relque_remove_head(&s->q);
    if (!e) continue;
    int id = reinterpret_cast<Item*>(e)->id;
    ASSERT_TRUE(seen.insert(id).second) << id;
    ASSERT_GT(id, last[id / kEach]);  // each producer's entries in its order
    last[id / kEach] = id;
  }
  for (auto& k : kids) EXPECT_EQ(k->wait_exit(), 0);
  EXPECT_EQ(s->q.count, 0);
  EXPECT_TRUE(relque_check(&s->q));
}

}  // namespace
}  // namespace tv::common
