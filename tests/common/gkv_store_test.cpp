// The cross-process key/value store: keys and values, counters, entry reuse, the
// purge of abandoned entries, several processes at once and a dead lock holder.
#include "common/gkv_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/owner_lock.h"
#include "common/run_identity.h"
#include "mp_harness.h"
#include "platform/clock.h"
#include "platform/shm.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;

class GkvStore : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    std::snprintf(name_, sizeof name_, "gkvtest.%u.%d", unsigned(getpid()), serial++);
    ASSERT_TRUE(gkv_open_named(name_));
  }
  void TearDown() override {
    gkv_close();
    (void)platform::shm_unlink(name_);
  }
  std::string get(const char* key, unsigned flags = 0, bool* ok = nullptr) {
    char out[kGkvValueSize];
    bool r = gkv_get(key, out, flags);
    if (ok) *ok = r;
    return out;
  }
  char name_[64];
};

TEST_F(GkvStore, FreshStoreIsLaidOut) {
  GKVSTORE_DEF* s = gkv_view();
  EXPECT_EQ(s->magic, kGkvMagic);
  EXPECT_EQ(std::memcmp(&s->magic, "GSKV", 4), 0);
  EXPECT_EQ(s->capacity, 1024);
  EXPECT_EQ(s->highest, -1);
  int cap = 0;
  EXPECT_TRUE(gkv_capacity(&cap));
  EXPECT_EQ(cap, 1024);
  // A second open in the same process does nothing.
  EXPECT_TRUE(gkv_open_named(name_));
  EXPECT_EQ(gkv_view(), s);
}

TEST_F(GkvStore, SetGetAndLongKeysAndValues) {
  EXPECT_TRUE(gkv_set("label_00000042", "MAIN line 10"));
  EXPECT_EQ(get("label_00000042"), "MAIN line 10");
  EXPECT_TRUE(gkv_set("label_00000042", "MAIN line 20"));
  EXPECT_EQ(get("label_00000042"), "MAIN line 20");
  EXPECT_EQ(gkv_view()->highest, 0);
  // Case counts.
  bool ok = true;
  EXPECT_EQ(get("LABEL_00000042", 0, &ok), "");
  EXPECT_FALSE(ok);

  std::string long_key(200, 'k');
  long_key[126] = 'x';
  EXPECT_TRUE(gkv_set(long_key.c_str(), "v"));
  GkvEntry e;
  ASSERT_TRUE(gkv_get_entry(long_key.substr(0, 127).c_str(), &e));
  EXPECT_EQ(std::strlen(e.key), 127u);
  EXPECT_EQ(e.creator_pid, self_pid());
  EXPECT_EQ(uint64_t{e.reserved0}, 0u);
  EXPECT_EQ(e.reserved1, 0u);
  EXPECT_NE(uint64_t{e.last_set_tick}, 0u);

  EXPECT_FALSE(gkv_set("", "an empty key would mark its entry free"));
  EXPECT_EQ(get("", kGkvIncrement, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(gkv_view()->highest, 1);

  std::string long_value(3000, 'v');
  EXPECT_TRUE(gkv_set("big", long_value.c_str()));
  EXPECT_EQ(get("big"), long_value.substr(0, 2047));
}

TEST_F(GkvStore, Counters) {
  struct Case {
    const char* start;  // nullptr: key missing
    unsigned flags;
    const char* expect;
    bool ok;
  };
  const Case cases[] = {
      {"41", kGkvIncrement, "42", true},
      {"no digits", kGkvDecrement, "-1", true},
      {"  +007x", kGkvIncrement | kGkvDecrement, "7", true},
      {"-5", kGkvIncrement, "-4", true},
      {nullptr, kGkvIncrement, "1", true},
      {nullptr, 0, "", false},
      {"2147483647", kGkvIncrement, "2147483648", true},  // no wrap to a negative
      {"12abc", 0, "12abc", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start ? c.start : "(missing)") + " flags " + std::to_string(c.flags));
    std::string key = "counter" + std::to_string(n++);
    uint64_t tick_before = 0;
    if (c.start) {
      ASSERT_TRUE(gkv_set(key.c_str(), c.start));
      GkvEntry e;
      ASSERT_TRUE(gkv_get_entry(key.c_str(), &e));
      tick_before = e.last_set_tick;
    }
    bool ok = false;
    EXPECT_EQ(get(key.c_str(), c.flags, &ok), c.expect);
    EXPECT_EQ(ok, c.ok);
    GkvEntry e;
    EXPECT_EQ(gkv_get_entry(key.c_str(), &e), c.ok);
    if (c.ok) {
      EXPECT_STREQ(e.value, c.expect);
    }
    // Counting does not change the last-set tick.
    if (c.start) {
      EXPECT_EQ(uint64_t{e.last_set_tick}, tick_before);
    }
  }
  char out[kGkvValueSize];
  EXPECT_FALSE(gkv_get("x", nullptr, 0));
  EXPECT_FALSE(gkv_get(nullptr, out, 0));
}

TEST_F(GkvStore, ClearingAndReuseOfEntries) {
  for (int i = 0; i < 4; i++) ASSERT_TRUE(gkv_set(("k" + std::to_string(i)).c_str(), "v"));
  GKVSTORE_DEF* s = gkv_view();
  EXPECT_EQ(s->highest, 3);
  gkv_lock();
  gkv_clear_entry(1);
  EXPECT_EQ(s->highest, 3);
  gkv_clear_entry(3);
  EXPECT_EQ(s->highest, 2);
  gkv_clear_entry(-1);    // ignored
  gkv_clear_entry(1024);  // ignored
  gkv_unlock();
  ASSERT_TRUE(gkv_set("new", "v"));
  gkv_lock();
  EXPECT_EQ(gkv_find("new"), 1);  // the lowest free entry
  EXPECT_EQ(gkv_find("k1"), -1);
  gkv_unlock();

  int cursor = 0;
  GkvEntry e;
  std::string seen;
  while (gkv_next_entry(&cursor, &e)) seen += std::string(e.key) + ",";
  EXPECT_EQ(seen, "k0,new,k2,");
  EXPECT_EQ(cursor, 1024);
  cursor = 1025;
  EXPECT_FALSE(gkv_next_entry(&cursor, &e));
  cursor = -1;
  EXPECT_FALSE(gkv_next_entry(&cursor, &e));
}

TEST_F(GkvStore, DeleteFreesOnlyItsKey) {
  ASSERT_TRUE(gkv_set("label_00000042", "MAIN.3"));
  ASSERT_TRUE(gkv_set("keep", "v"));
  EXPECT_TRUE(gkv_delete("label_00000042"));
  bool ok = true;
  EXPECT_EQ(get("label_00000042", 0, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(get("keep"), "v");
  EXPECT_FALSE(gkv_delete("label_00000042"));  // already gone
  EXPECT_FALSE(gkv_delete(""));
  EXPECT_FALSE(gkv_delete(nullptr));
  ASSERT_TRUE(gkv_set("next", "v"));
  gkv_lock();
  EXPECT_EQ(gkv_find("next"), 0);  // the freed entry is reused
  gkv_unlock();
}

TEST_F(GkvStore, SweepClearsOnlyProcessKeysOfEndedProcesses) {
  // A child that has ended and been waited for: its id runs no process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  char ended[32], alive[32];
  std::snprintf(ended, sizeof ended, "%08d", int(child));
  std::snprintf(alive, sizeof alive, "%08d", int(getpid()));
  const std::string ended_label = std::string("label_") + ended, ended_cmd = std::string("cmd_") + ended;
  const std::string own_label = std::string("label_") + alive;
  for (const std::string& k : {ended_label, ended_cmd, own_label, std::string("label_12"),
                               std::string("label_") + ended + "x", std::string("other_") + ended})
    ASSERT_TRUE(gkv_set(k.c_str(), "v"));
  static const char* const kPrefixes[] = {"label_", "stack_", "cmd_"};
  EXPECT_EQ(gkv_sweep_process_keys(kPrefixes, 3), 2);
  bool ok = true;
  for (const std::string& gone : {ended_label, ended_cmd}) {
    (void)get(gone.c_str(), 0, &ok);
    EXPECT_FALSE(ok) << gone;
  }
  // Kept: a running process's key, a short number, a key with more after
  // the digits, another prefix.
  for (const std::string& kept : {own_label, std::string("label_12"), std::string("label_") + ended + "x",
                                  std::string("other_") + ended}) {
    (void)get(kept.c_str(), 0, &ok);
    EXPECT_TRUE(ok) << kept;
  }
  EXPECT_EQ(gkv_sweep_process_keys(kPrefixes, 3), 0);
}

TEST_F(GkvStore, FullStoreRefusesNewKeysButChangesOldOnes) {
  for (int i = 0; i < kGkvCapacity; i++)
    ASSERT_TRUE(gkv_set(("key" + std::to_string(i)).c_str(), "v")) << i;
  EXPECT_EQ(gkv_view()->highest, 1023);
  EXPECT_FALSE(gkv_set("one more", "v"));
  bool ok = true;
  get("one more", kGkvIncrement, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(gkv_set("key77", "changed"));
  EXPECT_EQ(get("key77"), "changed");
}

TEST_F(GkvStore, DamagedHighestIndexIsClamped) {
  ASSERT_TRUE(gkv_set("a", "1"));
  gkv_view()->highest = 5000;  // another process wrote garbage
  gkv_lock();
  EXPECT_EQ(gkv_find("a"), 0);
  EXPECT_EQ(gkv_find("zz"), -1);
  gkv_unlock();
  gkv_view()->highest = -77;
  EXPECT_TRUE(gkv_set("b", "2"));
  EXPECT_EQ(gkv_view()->highest, 0);
}

// A creator that has ended: a child that exits at once.
uint32_t dead_pid() {
  Child c([](int, int) { return 0; });
  uint32_t pid = uint32_t(c.pid());
  c.wait_exit();
  return pid;
}

TEST_F(GkvStore, PurgeClearsOnlyOldEntriesOfEndedCreators) {
  GKVSTORE_DEF* s = gkv_view();
  uint32_t gone = dead_pid();
  ASSERT_TRUE(gkv_set("old_dead", "v"));
  ASSERT_TRUE(gkv_set("old_alive", "v"));
  ASSERT_TRUE(gkv_set("young_dead", "v"));
  uint64_t now = platform::tick_ms();
  const uint64_t two_days = 2 * kGkvPurgeAgeMs;
  // Ticks are unsigned: a time before the clock's origin wraps and still compares right.
  s->entries[0].creator_pid = gone;
  s->entries[0].last_set_tick = now - two_days;
  s->entries[1].last_set_tick = now - two_days;  // creator: this process
  s->entries[2].creator_pid = gone;

  // A purge less than a day after the last one does nothing.
  s->last_purge_tick = now;
  EXPECT_TRUE(gkv_purge());
  gkv_lock();
  EXPECT_EQ(gkv_find("old_dead"), 0);
  gkv_unlock();

  s->last_purge_tick = now - two_days;
  EXPECT_TRUE(gkv_purge());
  gkv_lock();
  EXPECT_EQ(gkv_find("old_dead"), -1);
  EXPECT_EQ(gkv_find("old_alive"), 1);
  EXPECT_EQ(gkv_find("young_dead"), 2);
  gkv_unlock();
  EXPECT_GE(uint64_t{s->last_purge_tick}, now);
}

TEST_F(GkvStore, ClosedStoreRefusesEverything) {
  gkv_close();
  char out[kGkvValueSize] = "x";
  int cap = 0, cursor = 0;
  GkvEntry e;
  EXPECT_FALSE(gkv_set("a", "b"));
  EXPECT_FALSE(gkv_get("a", out, 0));
  EXPECT_FALSE(gkv_get_entry("a", &e));
  EXPECT_FALSE(gkv_delete("a"));
  EXPECT_EQ(gkv_sweep_process_keys(nullptr, 0), -1);
  EXPECT_FALSE(gkv_next_entry(&cursor, &e));
  EXPECT_FALSE(gkv_capacity(&cap));
  EXPECT_FALSE(gkv_purge());
  ASSERT_TRUE(gkv_open_named(name_));
}

TEST_F(GkvStore, ForeignLayoutIsRefused) {
  char other[80];
  std::snprintf(other, sizeof other, "%s.foreign", name_);
  platform::ShmSegment seg;
  ASSERT_EQ(platform::shm_open_map(other, platform::ShmOpen::kCreateExclusive, sizeof(GKVSTORE_DEF), &seg), 0);
  static_cast<GKVSTORE_DEF*>(seg.addr)->magic = 0x12345678;
  gkv_close();
  EXPECT_FALSE(gkv_open_named(other));
  EXPECT_FALSE(gkv_is_open());
  platform::shm_close(&seg);
  (void)platform::shm_unlink(other);
  ASSERT_TRUE(gkv_open_named(name_));
}

TEST_F(GkvStore, AStoreOfAnotherUserIsRefused) {
  char other[80], sys[256];
  std::snprintf(other, sizeof other, "%s.owner", name_);
  ASSERT_TRUE(platform::shm_system_name(other, sys, sizeof sys));
  int fd = shm_open(sys, O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  bool chowned = fchown(fd, 65534, 65534) == 0 && ftruncate(fd, sizeof(GKVSTORE_DEF)) == 0;
  close(fd);
  if (!chowned) {
    (void)platform::shm_unlink(other);
    GTEST_SKIP() << "needs the right to give an object to another user";
  }
  gkv_close();
  EXPECT_FALSE(gkv_open_named(other));
  EXPECT_FALSE(gkv_is_open());
  (void)platform::shm_unlink(other);
  ASSERT_TRUE(gkv_open_named(name_));
}

TEST_F(GkvStore, ProcessesShareKeysAndCountWithoutLosingUpdates) {
  constexpr int kChildren = 4;
  constexpr int kCounts = 500;
  std::vector<std::unique_ptr<Child>> kids;
  std::string nm = name_;
  for (int i = 0; i < kChildren; i++) {
    kids.push_back(std::make_unique<Child>([&](int in, int) {
      gkv_close();  // the child's inherited mapping; open afresh by name
      if (!gkv_open_named(nm.c_str())) return 1;
      child_receive(in);  // go
      char out[kGkvValueSize];
      for (int i = 0; i < kCounts; i++)
        if (!gkv_get("hits", out, kGkvIncrement)) return 2;
      char key[32];
      std::snprintf(key, sizeof key, "child_%08u", unsigned(getpid()));
      return gkv_set(key, "done") ? 0 : 3;
    }));
  }
  for (auto& k : kids) k->send('g');
  for (auto& k : kids) EXPECT_EQ(k->wait_exit(), 0);
  EXPECT_EQ(get("hits"), std::to_string(kChildren * kCounts));
  int cursor = 0, children = 0;
  GkvEntry e;
  while (gkv_next_entry(&cursor, &e))
    if (std::strncmp(e.key, "child_", 6) == 0) children++;
  EXPECT_EQ(children, kChildren);
}

TEST_F(GkvStore, NewStoreIsInitialisedOnceWhenManyOpenAtOnce) {
  char fresh[80];
  std::snprintf(fresh, sizeof fresh, "%s.fresh", name_);
  std::string nm = fresh;
  constexpr int kChildren = 6;
  std::vector<std::unique_ptr<Child>> kids;
  for (int i = 0; i < kChildren; i++) {
    kids.push_back(std::make_unique<Child>([&](int in, int) {
      gkv_close();
      child_receive(in);
      if (!gkv_open_named(nm.c_str())) return 1;
      char key[32];
      std::snprintf(key, sizeof key, "opener_%u", unsigned(getpid()));
      return gkv_set(key, "1") ? 0 : 2;
    }));
  }
  for (auto& k : kids) k->send('g');
  for (auto& k : kids) EXPECT_EQ(k->wait_exit(), 0);
  gkv_close();
  ASSERT_TRUE(gkv_open_named(fresh));
  // Had a late initialiser laid the store out again, earlier keys would be gone.
  int cursor = 0, n = 0;
  GkvEntry e;
  while (gkv_next_entry(&cursor, &e)) n++;
  EXPECT_EQ(n, kChildren);
  gkv_close();
  (void)platform::shm_unlink(fresh);
  ASSERT_TRUE(gkv_open_named(name_));
}

TEST_F(GkvStore, CommandMailboxBetweenProcesses) {
  std::string nm = name_;
  Child c([&](int in, int out) {
    gkv_close();
    if (!gkv_open_named(nm.c_str())) return 1;
    child_send(out, 'r');  // ready
    child_receive(in);        // a command was posted
    // What the run timer does: under the lock, copy the value of its own key.
    char key[kGkvKeySize];
    gkv_command_key(uint32_t(getpid()), key);
    char cmd[kGkvValueSize] = "";
    gkv_lock();
    int i = gkv_find(key);
    if (i >= 0) std::snprintf(cmd, sizeof cmd, "%s", gkv_view()->entries[i].value);
    gkv_unlock();
    bool known = std::strcmp(cmd, "$show all") == 0;
    return gkv_set(key, known ? "success" : "failure") ? 0 : 2;
  });
  ASSERT_EQ(c.receive(), 'r');
  char key[kGkvKeySize];
  gkv_command_key(uint32_t(c.pid()), key);
  char expect_key[32];
  std::snprintf(expect_key, sizeof expect_key, "cmd_%08d", int(c.pid()));
  EXPECT_STREQ(key, expect_key);
  ASSERT_TRUE(gkv_set(key, "$show all"));
  c.send('c');
  EXPECT_EQ(c.wait_exit(), 0);
  EXPECT_EQ(get(key), "success");
}

TEST_F(GkvStore, LockOfKilledHolderIsCleared) {
  std::string nm = name_;
  Child c([&](int in, int out) {
    gkv_close();
    if (!gkv_open_named(nm.c_str())) return 1;
    gkv_lock();
    child_send(out, 'h');  // holding
    child_receive(in);        // never comes: killed while holding
    return 0;
  });
  ASSERT_EQ(c.receive(), 'h');
  c.kill_and_reap();
  auto* area = reinterpret_cast<MinimalSpinlockArea*>(gkv_view()->lock_area);
  EXPECT_EQ(area->owner_pid, uint32_t(c.pid()));
  gkv_set_lock_check_period(50);
  EXPECT_TRUE(gkv_set("after", "kill"));
  gkv_set_lock_check_period(15000);
  EXPECT_EQ(area->dead_cleared, 1u);
  EXPECT_EQ(get("after"), "kill");
}

}  // namespace
}  // namespace tv::common
