// Pools worked on without their lock by one owner thread: the claim, the
// hand-over to a second thread while the owner keeps allocating, ownership
// passing and then sharing, a slot passing to a later thread, and a child
// after fork. The stress cases are meant to be run many times under ASan
// (--gtest_repeat); each block carries its thread's pattern, so two threads
// given one block, or a block handed out twice, show as a changed pattern.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "runtime/pool_owner.h"
#include "runtime/runtime.h"

namespace tv::runtime {
namespace {

constexpr int kP = kPoolUdp;
constexpr int kStateUnclaimed = 0, kStateShared = 1, kStateMine = 2, kStateOther = 3;

uint32_t acquisitions(int n) { return pool_control_block(n).lock.acquisitions.load(); }

// One block in use: its address, size and the byte pattern written into it.
struct Held {
  void* p = nullptr;
  int64_t size = 0;
  uint8_t pattern = 0;
};

void fill(Held& h, uint8_t pattern) {
  h.pattern = pattern;
  std::memset(h.p, pattern, size_t(h.size));
}

// Compared with memcmp against a block of the pattern: the check stays short
// beside the pool operations, so a thread spends much of its time in them.
bool intact(const Held& h) {
  static constexpr size_t kMost = 3000;
  thread_local uint8_t model[kMost];
  thread_local int model_pattern = -1;
  if (model_pattern != h.pattern) {
    std::memset(model, h.pattern, kMost);
    model_pattern = h.pattern;
  }
  return size_t(h.size) <= kMost && std::memcmp(h.p, model, size_t(h.size)) == 0;
}

// Gets and frees blocks of mixed sizes (parked sizes and merged ones) from pool
// kP, keeping up to 32 at a time, checking each block's pattern before it is
// freed. Returns the number of damaged blocks seen.
int churn(uint8_t pattern, uint32_t seed, int rounds, std::atomic<int>* progress) {
  static constexpr int64_t kSizes[] = {16, 64, 64, 100, 200, 256, 400, 1000, 3000};
  std::mt19937 rng(seed);
  Held held[32];
  int damaged = 0;
  for (int r = 0; r < rounds; r++) {
    Held& h = held[rng() % 32];
    if (h.p) {
      if (!intact(h)) damaged++;
      pool$free(&h.p);
      if (h.p) return damaged + 1000;  // the lock was not had: nothing freed
    }
    h.size = kSizes[rng() % std::size(kSizes)];
    if (pool$get(&h.p, kP, h.size) != 0) return damaged + 1000;
    fill(h, pattern);
    if (progress) progress->fetch_add(1, std::memory_order_relaxed);
  }
  for (Held& h : held) {
    if (!h.p) continue;
    if (!intact(h)) damaged++;
    pool$free(&h.p);
  }
  return damaged;
}

// Counts of a whole-pool walk (parked blocks merged back first).
PoolWalk walk(int n) {
  PCB& pcb = pool_control_block(n);
  EXPECT_EQ(owner_lock$acquire(&pcb.lock, 1000), 1);
  PoolWalk w = pool_walk_locked(n);
  owner_lock$release(&pcb.lock);
  return w;
}

class PoolOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pool$init(kP, 20'000), 0);
    if (!platform::process_memory_barrier_ready()) GTEST_SKIP() << "no process-wide memory barrier here";
  }
  void TearDown() override { (void)pool$init(kP, 20'000); }
};

// The first get claims the fresh pool; from then on the owner's gets and frees
// take no lock (the lock's acquisition count stays), and the pool's walk and
// parked-block behaviour are those of a locked pool.
TEST_F(PoolOwner, ASingleThreadWorksWithoutTheLock) {
  EXPECT_EQ(pool_owner_state(kP), kStateUnclaimed);
  void* a = nullptr;
  ASSERT_EQ(pool$get(&a, kP, 64), 0);
  EXPECT_EQ(pool_owner_state(kP), kStateMine);
  const uint32_t before = acquisitions(kP);
  EXPECT_EQ(churn(0x5A, 1, 5000, nullptr), 0);
  void* b = nullptr;
  ASSERT_EQ(pool$get(&b, kP, 64), 0);
  pool$free(&b);
  ASSERT_EQ(pool$get(&b, kP, 64), 0);  // the parked block comes back
  EXPECT_EQ(acquisitions(kP), before);
  pool$free(&b);
  pool$free(&a);
  PoolWalk w = walk(kP);
  EXPECT_FALSE(w.stopped);
  EXPECT_EQ(w.allocated_blocks, 0);
}

// A second thread takes the pool over while its owner keeps allocating; with a
// third party that takes the lock itself (pool$get_locked, pool$free_locked, a
// statistics walk) the same. Nothing is handed out twice and the pool ends whole.
TEST_F(PoolOwner, HandOverWhileTheOwnerKeepsAllocating) {
  enum Second { kGetFree, kLockedCalls, kWalks };
  struct Case {
    const char* name;
    Second second;
    int owners;  // threads churning like the owner, the owner included
  } cases[] = {{"second thread gets and frees", kGetFree, 1},
               {"second thread locks and calls the _locked operations", kLockedCalls, 1},
               {"second thread walks the pool", kWalks, 1},
               {"three threads get and free beside a walker", kWalks, 3}};
  // Each round starts from a fresh (unclaimed) pool, so every round has its own
  // hand-overs; a round's seed is the run's seed plus its number.
  constexpr int kRounds = 30;
  const uint32_t run_seed = uint32_t(std::random_device{}());
  std::printf("seed %u\n", run_seed);
  for (int round = 0; round < kRounds * int(std::size(cases)); round++) {
    const Case& c = cases[round % std::size(cases)];
    const uint32_t seed = run_seed + uint32_t(round);
    SCOPED_TRACE(c.name);
    ASSERT_EQ(pool$init(kP, 20'000), 0);
    std::atomic<int> owner_progress{0};
    std::atomic<int> damaged{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { damaged += churn(0x11, seed, 6000, &owner_progress); });
    // The second party arrives while the owner is in full flow.
    while (owner_progress.load() < 300) std::this_thread::yield();
    EXPECT_NE(pool_owner_state(kP), kStateUnclaimed);
    for (int t = 1; t < c.owners; t++) {
      threads.emplace_back([&, t] { damaged += churn(uint8_t(0x11 + t), seed + uint32_t(t), 20'000, nullptr); });
    }
    threads.emplace_back([&] {
      std::mt19937 rng(seed ^ 0x9E3779B9u);
      PCB& pcb = pool_control_block(kP);
      for (int r = 0; r < 300; r++) {
        switch (c.second) {
          case kGetFree:
            damaged += churn(0x77, seed + 100 + uint32_t(r), 10, nullptr);
            break;
          case kLockedCalls: {
            Held h;
            h.size = 64 + int64_t(rng() % 4) * 200;
            ASSERT_EQ(owner_lock$acquire(&pcb.lock, 10'000), 1);
            ASSERT_EQ(pool$get_locked(&h.p, kP, h.size), 0);
            owner_lock$release(&pcb.lock);
            fill(h, 0x66);
            std::this_thread::yield();
            if (!intact(h)) damaged++;
            ASSERT_EQ(owner_lock$acquire(&pcb.lock, 10'000), 1);
            pool$free_locked(&h.p);
            owner_lock$release(&pcb.lock);
            break;
          }
          case kWalks: {
            PoolWalk w = walk(kP);
            if (w.stopped) damaged++;
            break;
          }
        }
      }
    });
    for (auto& th : threads) th.join();
    EXPECT_EQ(damaged.load(), 0);
    PoolWalk w = walk(kP);
    EXPECT_FALSE(w.stopped);
    EXPECT_EQ(w.allocated_blocks, 0);
  }
}

// The hand-over waits for the owner's running section: a taker that found the
// pool owned stores the new mode at once, then waits until the owner leaves
// its section, and only then works on the pool.
TEST_F(PoolOwner, ATakerWaitsForTheOwnersSection) {
  std::atomic<int> step{0};  // 1 owner in its section, 2 owner saw the new mode, 3 owner left
  std::atomic<bool> taker_done{false};
  std::thread owner([&] {
    void* p = nullptr;
    ASSERT_EQ(pool$get(&p, kP, 64), 0);  // claims
    pool$free(&p);
    ASSERT_TRUE(pool_owner::enter(kP));
    step = 1;
    while (pool_owner_state(kP) != kStateOther) std::this_thread::yield();
    step = 2;
    // Long enough for a taker that did not wait to have finished its get.
    for (int i = 0; i < 200 && !taker_done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(taker_done.load());
    pool_owner::leave(kP);
    step = 3;
  });
  while (step < 1) std::this_thread::yield();
  std::thread taker([&] {
    void* p = nullptr;
    EXPECT_EQ(pool$get(&p, kP, 64), 0);
    EXPECT_EQ(step.load(), 3);
    taker_done = true;
    pool$free(&p);
  });
  owner.join();
  taker.join();
  EXPECT_TRUE(taker_done.load());
}

// Ownership passes at the first hand-overs (a start-up thread's pools go to
// the thread that runs on); past that the pool is shared, taking the lock on
// every get and free, until a reset.
TEST_F(PoolOwner, OwnershipPassesThenThePoolIsShared) {
  auto get_free_in_other_thread = [] {
    int state = -1;
    std::thread([&] {
      void* p = nullptr;
      if (pool$get(&p, kP, 64) == 0) pool$free(&p);
      state = pool_owner_state(kP);
    }).join();
    return state;
  };
  void* p = nullptr;
  ASSERT_EQ(pool$get(&p, kP, 64), 0);  // claims
  pool$free(&p);
  EXPECT_EQ(pool_owner_state(kP), kStateMine);
  EXPECT_EQ(get_free_in_other_thread(), kStateMine);  // first hand-over: passed on
  EXPECT_EQ(pool_owner_state(kP), kStateOther);
  ASSERT_EQ(pool$get(&p, kP, 64), 0);  // second hand-over: back here
  pool$free(&p);
  EXPECT_EQ(pool_owner_state(kP), kStateMine);
  EXPECT_EQ(get_free_in_other_thread(), kStateShared);  // third: shared for good
  const uint32_t before = acquisitions(kP);
  ASSERT_EQ(pool$get(&p, kP, 64), 0);
  pool$free(&p);
  EXPECT_EQ(acquisitions(kP), before + 2);  // the lock again, once each
  EXPECT_EQ(pool_owner_state(kP), kStateShared);
  ASSERT_EQ(pool$init(kP, 20'000), 0);
  EXPECT_EQ(pool_owner_state(kP), kStateUnclaimed);
}

// A thread that ended leaves its slot, and with it the pools it owned, to the
// next thread that needs a slot: no hand-over is needed from a thread that is
// gone.
TEST_F(PoolOwner, AnEndedThreadsPoolsPassWithItsSlot) {
  constexpr int kQ = kPoolTcp;
  ASSERT_EQ(pool$init(kQ, 20'000), 0);
  std::thread([] {
    void* p = nullptr;
    ASSERT_EQ(pool$get(&p, kP, 64), 0);
    pool$free(&p);
  }).join();
  int seen_before = -1, seen_after = -1;
  std::thread([&] {
    seen_before = pool_owner_state(kP);
    void* p = nullptr;
    ASSERT_EQ(pool$get(&p, kQ, 64), 0);  // takes a slot: the ended thread's
    pool$free(&p);
    seen_after = pool_owner_state(kP);
    ASSERT_EQ(pool$get(&p, kP, 64), 0);
    pool$free(&p);
  }).join();
  EXPECT_EQ(seen_before, kStateOther);
  EXPECT_EQ(seen_after, kStateMine);
  ASSERT_EQ(pool$init(kQ, 20'000), 0);
}

// In a child after fork the pool of a thread the child does not have is
// unclaimed again: the child's thread uses it at once (no hand-over from a
// thread that is not there) and claims it.
TEST_F(PoolOwner, AChildAfterForkUsesAnotherThreadsPool) {
  std::atomic<bool> owned{false}, done{false};
  std::thread owner([&] {
    void* p = nullptr;
    ASSERT_EQ(pool$get(&p, kP, 64), 0);
    pool$free(&p);
    owned = true;
    while (!done) std::this_thread::yield();  // owns the pool, outside any section
  });
  while (!owned) std::this_thread::yield();
  pid_t child = fork();
  if (child == 0) {
    int before = pool_owner_state(kP);
    void* p = nullptr;
    if (pool$get(&p, kP, 200) != 0) _exit(3);
    pool$free(&p);
    _exit(before == kStateUnclaimed && pool_owner_state(kP) == kStateMine ? 0 : 4);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  done = true;
  owner.join();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tv::runtime
