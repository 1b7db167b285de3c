// Owner locks: exclusion between threads, and the owner checks -- a lock is
// taken over from a dead thread or a killed process, never from a live owner.
// The checks run every 5 seconds, so the take-over tests take about that long.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/runtime.h"

namespace tv::runtime {
namespace {

uint64_t my_ids() { return uint64_t(platform::current_tid()) | (uint64_t(platform::current_pid()) << 32); }

TEST(OwnerLock, UncontendedAcquireRecordsTheOwner) {
  owner_lock lock{};
  owner_lock_reset(&lock, 10'000);
  ASSERT_EQ(owner_lock$acquire(&lock, lock.timeout_ms), 1);
  EXPECT_EQ(lock.word.load(), 1u);
  EXPECT_EQ(lock.owner_ids.load(), my_ids());
  EXPECT_EQ(lock.owner_start.load(), platform::current_process_start_time());
  EXPECT_EQ(lock.acquisitions.load(), 1u);
  owner_lock$release(&lock);
  EXPECT_EQ(lock.word.load(), 0u);
  EXPECT_EQ(lock.owner_ids.load(), 0u);
}

TEST(OwnerLock, ExcludesBetweenThreads) {
  owner_lock lock{};
  owner_lock_reset(&lock, 10'000);
  int64_t counter = 0;  // plain: the lock is the only protection
  constexpr int kThreads = 4, kRounds = 20'000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; i++) {
        ASSERT_EQ(owner_lock$acquire(&lock, lock.timeout_ms), 1);
        counter++;
        owner_lock$release(&lock);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, int64_t(kThreads) * kRounds);
  EXPECT_EQ(lock.acquisitions.load(), uint32_t(kThreads * kRounds));
}

TEST(OwnerLock, LiveHolderIsNeverRobbed) {
  owner_lock lock{};
  owner_lock_reset(&lock, 1);
  int to_holder[2], from_holder[2];
  ASSERT_EQ(pipe(to_holder), 0);
  ASSERT_EQ(pipe(from_holder), 0);
  std::thread holder([&] {
    ASSERT_EQ(owner_lock$acquire(&lock, 0), 1);
    char c = 'h';
    ASSERT_EQ(write(from_holder[1], &c, 1), 1);
    ASSERT_EQ(read(to_holder[0], &c, 1), 1);  // hold until told
    owner_lock$release(&lock);
  });
  char c;
  ASSERT_EQ(read(from_holder[0], &c, 1), 1);
  uint64_t holder_ids = lock.owner_ids.load();
  EXPECT_EQ(owner_lock$owner_gone(&lock), 1);
  // Timeout 1 ms: the waiter gives up at its first owner check, lock untouched.
  EXPECT_EQ(owner_lock$acquire(&lock, 1), 0);
  EXPECT_EQ(lock.word.load(), 1u);
  EXPECT_EQ(lock.owner_ids.load(), holder_ids);
  ASSERT_EQ(write(to_holder[1], &c, 1), 1);
  holder.join();
  EXPECT_EQ(owner_lock$acquire(&lock, 1), 1);
  owner_lock$release(&lock);
  for (int fd : {to_holder[0], to_holder[1], from_holder[0], from_holder[1]}) close(fd);
}

TEST(OwnerLock, TakenOverFromAThreadThatEnded) {
  owner_lock lock{};
  owner_lock_reset(&lock, 10'000);
  std::thread([&] { ASSERT_EQ(owner_lock$acquire(&lock, 0), 1); }).join();  // ends holding it
  // join returns once the kernel clears the thread id; its /proc entry goes a
  // moment later (on a loaded machine, a noticeable moment).
  const uint32_t tid = uint32_t(lock.owner_ids.load());
  const uint64_t until = platform::tick_ms() + 10'000;
  while (platform::thread_alive_in(platform::current_pid(), tid) && platform::tick_ms() < until) std::this_thread::yield();
  EXPECT_EQ(owner_lock$owner_gone(&lock), 2);
  ASSERT_EQ(owner_lock$acquire(&lock, lock.timeout_ms), 1);
  EXPECT_EQ(lock.owner_ids.load(), my_ids());
  owner_lock$release(&lock);
}

TEST(OwnerLock, OwnerWhoseIdsNeverAppearIsPresumedAlive) {
  owner_lock lock{};
  owner_lock_reset(&lock, 10'000);
  lock.word.store(1);  // taken, ids not (yet) published
  EXPECT_EQ(owner_lock$owner_gone(&lock), 1);
  EXPECT_EQ(lock.word.load(), 1u);  // never released on a guess
}

// A lock in memory shared with a child process that takes it and then either
// dies by kill -9 or stays alive.
class SharedLock : public ::testing::Test {
 protected:
  void SetUp() override {
    void* p = mmap(nullptr, sizeof(owner_lock), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    lock_ = new (p) owner_lock{};
    owner_lock_reset(lock_, 10'000);
  }
  void TearDown() override { munmap(lock_, sizeof(owner_lock)); }

  // Starts the holder child; returns once it holds the lock.
  pid_t start_holder() {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      if (owner_lock$acquire(lock_, 0) != 1) _exit(3);
      char c = 'h';
      if (write(ready[1], &c, 1) != 1) _exit(4);
      for (;;) pause();  // holds the lock until killed
    }
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    return child;
  }

  owner_lock* lock_ = nullptr;
};

TEST_F(SharedLock, TakenOverFromAKilledProcess) {
  pid_t child = start_holder();
  ASSERT_GT(child, 0);
  EXPECT_EQ(uint32_t(lock_->owner_ids.load() >> 32), uint32_t(child));
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(owner_lock$acquire(lock_, 0), 1);
  EXPECT_EQ(lock_->owner_ids.load(), my_ids());
  owner_lock$release(lock_);
}

TEST_F(SharedLock, NeverTakenFromALiveProcess) {
  pid_t child = start_holder();
  ASSERT_GT(child, 0);
  uint64_t ids = lock_->owner_ids.load();
  EXPECT_EQ(owner_lock$owner_gone(lock_), 1);
  EXPECT_EQ(owner_lock$acquire(lock_, 1), 0);
  EXPECT_EQ(lock_->owner_ids.load(), ids);
  EXPECT_EQ(lock_->word.load(), 1u);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace tv::runtime
