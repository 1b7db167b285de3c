// Online backup coordination: registration by one process at a time, writers
// posting buckets and waiting for the copy, and a backup killed with kill -9.
#include "kdx/backup_coord.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "../common/mp_harness.h"
#include "kdx/lock_table.h"
#include "platform/clock.h"

namespace tv::kdx {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;
using tv::testing::SharedArea;

class Backup : public ::testing::Test {
 protected:
  Backup() : area_(kRlSectionBytes) { rl_format(area_.base()); }
  void* sec() { return area_.base(); }
  SharedArea area_;
};

void await_next(void* s, uint32_t block) {
  uint32_t got = 0;
  uint64_t until = tv::platform::tick_ms() + 20000;
  while (!(bk_next_posted(s, &got) == ks::SUCCESS && got == block) && tv::platform::tick_ms() < until) {
    std::this_thread::yield();
  }
  ASSERT_EQ(got, block);
}

TEST_F(Backup, WithoutBackupEverythingAnswersAtOnce) {
  uint32_t b = 0;
  EXPECT_EQ(bk_post_and_wait(sec(), 5), ks::NOBACKUPACTIVE);
  EXPECT_EQ(bk_next_posted(sec(), &b), ks::BACKUPNOTACTIVE);
  EXPECT_EQ(bk_mark_copied(sec(), 5), ks::BACKUPNOTACTIVE);
  EXPECT_EQ(bk_check(sec()), ks::BACKUPNOTACTIVE);
  EXPECT_EQ(bk_begin(sec()), ks::SUCCESS);
  EXPECT_EQ(bk_begin(sec()), ks::SUCCESS) << "the registered process may begin again";
  EXPECT_EQ(bk_next_posted(sec(), &b), ks::NOBACKUPBKTS);
  EXPECT_EQ(bk_check(sec()), ks::SUCCESS);
  EXPECT_EQ(bk_end(sec()), ks::SUCCESS);
  EXPECT_EQ(bk_end(sec()), ks::NOPROCESS);
}

TEST_F(Backup, TwoWritersOfOneBlockReleasedByOneMark) {
  ASSERT_EQ(bk_begin(sec()), ks::SUCCESS);
  std::atomic<KDX_STATUS> r1{0}, r2{0};
  std::thread w1([&] { r1 = bk_post_and_wait(sec(), 42); });
  await_next(sec(), 42);
  std::thread w2([&] { r2 = bk_post_and_wait(sec(), 42); });
  // Both posts are pending when a second entry of 42 follows the first.
  uint64_t until = tv::platform::tick_ms() + 20000;
  for (;;) {
    uint32_t n = 0;
    const char* b = static_cast<const char*>(sec());
    uint64_t e = sec_u64(b, rl_off::kBkPending);
    while (e != rl_off::kBkPending) {
      n += sec_u32(b, e + kBkEntBlock) == 42;
      e = sec_u64(b, e);
    }
    if (n == 2 || tv::platform::tick_ms() > until) break;
    std::this_thread::yield();
  }
  EXPECT_EQ(bk_mark_copied(sec(), 42), ks::SUCCESS);
  w1.join();
  w2.join();
  EXPECT_EQ(r1.load(), ks::SUCCESS);
  EXPECT_EQ(r2.load(), ks::SUCCESS);
  uint32_t b = 0;
  EXPECT_EQ(bk_next_posted(sec(), &b), ks::NOBACKUPBKTS);
  EXPECT_EQ(bk_end(sec()), ks::SUCCESS);
}

TEST_F(Backup, OnlyTheRegisteredProcessEndsItsBackup) {
  Child other([&](int in, int out) {
    child_send(out, bk_begin(sec()) == ks::SUCCESS ? 'b' : 'f');
    (void)child_receive(in);
    return bk_end(sec()) == ks::SUCCESS ? 0 : 5;
  });
  ASSERT_EQ(other.receive(), 'b');
  EXPECT_EQ(bk_begin(sec()), ks::BACKUPSTARTED);
  EXPECT_EQ(bk_end(sec()), ks::NOPROCESS);
  EXPECT_EQ(bk_check(sec()), ks::SUCCESS) << "the living backup keeps its registration";
  other.send('e');
  EXPECT_EQ(other.wait_exit(), 0);
  EXPECT_EQ(bk_begin(sec()), ks::SUCCESS);
  EXPECT_EQ(bk_end(sec()), ks::SUCCESS);
}

TEST_F(Backup, KilledBackupReleasesItsWaitingWriter) {
  Child backup([&](int in, int out) {
    child_send(out, bk_begin(sec()) == ks::SUCCESS ? 'b' : 'f');
    (void)child_receive(in);
  });
  ASSERT_EQ(backup.receive(), 'b');
  std::atomic<KDX_STATUS> r{0};
  std::thread writer([&] { r = bk_post_and_wait(sec(), 7); });
  await_next(sec(), 7);
  backup.kill_and_reap();
  writer.join();
  EXPECT_EQ(r.load(), ks::NOBACKUPACTIVE);
  EXPECT_EQ(sec_u32(sec(), rl_off::kBackupPid), 0u);
  EXPECT_EQ(bk_begin(sec()), ks::SUCCESS) << "a new backup may register";
  EXPECT_EQ(bk_end(sec()), ks::SUCCESS);
}

// The copied-bucket marks a writer reads stand for the registration that made
// them only: a killed backup's marks let writers go on (nobody copies for it
// any more) until its registration is found dead; a new backup's registration
// never sees an earlier one's marks, even through a view mapped before.
TEST_F(Backup, CopiedMarksStandOnlyForTheRegistrationThatMadeThem) {
  const std::string base = "test.bkmap." + std::to_string(getpid());
  platform::ShmSegment view;
  EXPECT_FALSE(bk_map_copied(sec(), base.c_str(), &view, 7)) << "no backup";
  Child backup([&](int in, int out) {
    platform::ShmSegment made;
    const bool ok = bk_begin(sec()) == ks::SUCCESS && bk_map_create(sec(), base.c_str(), 100, &made) == 0;
    if (ok) bk_map_mark(made, 7);
    if (ok) bk_map_mark(made, 100);   // past the map: left unmarked
    child_send(out, ok ? 'm' : 'f');
    (void)child_receive(in);
  });
  ASSERT_EQ(backup.receive(), 'm');
  EXPECT_TRUE(bk_map_copied(sec(), base.c_str(), &view, 7));
  EXPECT_FALSE(bk_map_copied(sec(), base.c_str(), &view, 8)) << "not copied yet: the writer posts it";
  EXPECT_FALSE(bk_map_copied(sec(), base.c_str(), &view, 100)) << "past the map";
  backup.kill_and_reap();
  EXPECT_TRUE(bk_map_copied(sec(), base.c_str(), &view, 7)) << "nobody copies for the killed backup: no wait";
  EXPECT_EQ(bk_check(sec()), ks::BACKUPNOTACTIVE);
  EXPECT_FALSE(bk_map_copied(sec(), base.c_str(), &view, 7)) << "the dead registration was cleared";

  ASSERT_EQ(bk_begin(sec()), ks::SUCCESS);
  EXPECT_FALSE(bk_map_copied(sec(), base.c_str(), &view, 7)) << "the killed backup's map, before the new one is made";
  platform::ShmSegment made;
  ASSERT_EQ(bk_map_create(sec(), base.c_str(), 100, &made), 0);
  EXPECT_FALSE(bk_map_copied(sec(), base.c_str(), &view, 7)) << "a fresh map";
  bk_map_mark(made, 7);
  EXPECT_TRUE(bk_map_copied(sec(), base.c_str(), &view, 7));
  EXPECT_EQ(bk_end(sec()), ks::SUCCESS);
  EXPECT_FALSE(bk_map_copied(sec(), base.c_str(), &view, 7)) << "the backup ended";
  (void)platform::shm_unlink(bk_map_name(base.c_str()).c_str());
  platform::shm_close(&made);
  platform::shm_close(&view);
}

}  // namespace
}  // namespace tv::kdx
