// The key/value store under failing system calls and killed processes: opening
// (creating or attaching) with the n-th shared-memory call failing, for every n
// until the open goes through; and processes killed with the store lock held in
// the middle of a new entry or a counter. Afterwards the store must be whole:
// every entry readable, no key twice, no key over another key's value, counters
// as they were or as they became, never in between.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "common/gkv_store.h"
#include "common/owner_lock.h"
#include "mp_harness.h"
#include "platform/shm.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;

int open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (readdir(d)) n++;
  closedir(d);
  return n;
}

// The store's shape, under its lock: the highest index in range, nothing in use
// above it, every key and value terminated in its field, no key twice; and the
// walk of gkv_next_entry meets exactly the entries in use.
void expect_store_whole() {
  GKVSTORE_DEF* s = gkv_view();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->magic, kGkvMagic);
  EXPECT_EQ(s->capacity, kGkvCapacity);
  std::set<std::string> keys;
  gkv_lock();
  const int h = s->highest;
  EXPECT_GE(h, -1);
  EXPECT_LT(h, kGkvCapacity);
  for (int i = 0; i < kGkvCapacity; i++) {
    const GkvEntry& e = s->entries[i];
    if (e.key[0] == '\0') continue;
    EXPECT_LE(i, h) << "entry " << i << " in use above the highest index";
    EXPECT_LT(strnlen(e.key, kGkvKeySize), size_t(kGkvKeySize)) << "entry " << i;
    EXPECT_LT(strnlen(e.value, kGkvValueSize), size_t(kGkvValueSize)) << "entry " << i;
    EXPECT_TRUE(keys.insert(std::string(e.key, strnlen(e.key, kGkvKeySize))).second) << "key twice: " << e.key;
  }
  gkv_unlock();
  size_t walked = 0;
  GkvEntry e;
  for (int cursor = 0; gkv_next_entry(&cursor, &e);) walked++;
  EXPECT_EQ(walked, keys.size());
}

std::string value_of(const char* key) {
  char out[kGkvValueSize];
  return gkv_get(key, out, 0) ? std::string(out) : std::string("<missing>");
}

class GkvFault : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    std::snprintf(name_, sizeof name_, "gkvfault.%u.%d", unsigned(getpid()), serial++);
  }
  void TearDown() override {
    platform::shm_fault_fail_nth(0);
    gkv_test_point = nullptr;
    gkv_set_lock_check_period(15000);
    gkv_close();
    (void)platform::shm_unlink(name_);
  }
  // Opens the store with its n-th shared-memory call failing; `through` tells
  // that the open made fewer than n calls (so nothing failed).
  bool open_failing_call(uint64_t n, bool* through) {
    platform::shm_fault_fail_nth(n);
    const bool opened = gkv_open_named(name_);
    *through = platform::shm_fault_calls() < n;
    platform::shm_fault_fail_nth(0);
    return opened;
  }
  char name_[64];
};

constexpr uint64_t kMaxCalls = 100;

// Creating a new store with the n-th call failing: false or a working store.
TEST_F(GkvFault, CreatingWithTheNthCallFailingEndsCleanly) {
  const int fds = open_fds();
  bool through = false;
  uint64_t n = 1;
  for (; !through && n < kMaxCalls; n++) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    const bool opened = open_failing_call(n, &through);
    if (through) {
      EXPECT_TRUE(opened);
    }
    EXPECT_EQ(gkv_is_open(), opened);
    if (opened) {
      EXPECT_TRUE(gkv_set("key", "value"));
      gkv_close();
    }
    ASSERT_TRUE(gkv_open_named(name_));  // a fresh open works
    expect_store_whole();
    if (opened) {
      EXPECT_EQ(value_of("key"), "value");
    }
    gkv_close();
    (void)platform::shm_unlink(name_);
    EXPECT_EQ(open_fds(), fds);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(through);
  EXPECT_GT(n, 2u) << "the open made no shared-memory call";
}

// Attaching a store that holds entries with the n-th call failing: false or the
// store with its entries untouched.
TEST_F(GkvFault, AttachingWithTheNthCallFailingEndsCleanly) {
  ASSERT_TRUE(gkv_open_named(name_));
  ASSERT_TRUE(gkv_set("label_00000001", "MAIN line 10"));
  ASSERT_TRUE(gkv_set("counter", "7"));
  gkv_close();
  const int fds = open_fds();
  bool through = false;
  uint64_t n = 1;
  for (; !through && n < kMaxCalls; n++) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    const bool opened = open_failing_call(n, &through);
    if (through) {
      EXPECT_TRUE(opened);
    }
    if (!opened) {
      ASSERT_TRUE(gkv_open_named(name_));
    }
    expect_store_whole();
    EXPECT_EQ(value_of("label_00000001"), "MAIN line 10");
    EXPECT_EQ(value_of("counter"), "7");
    gkv_close();
    EXPECT_EQ(open_fds(), fds);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(through);
  EXPECT_GT(n, 2u) << "the open made no shared-memory call";
}

// ---- Crash tests --------------------------------------------------------------------

int g_hook_in = -1;
int g_hook_out = -1;
const char* g_hook_point = nullptr;

void block_at_point(const char* point) {
  if (std::strcmp(point, g_hook_point) != 0) return;
  child_send(g_hook_out, 'p');
  child_receive(g_hook_in);  // never answered: killed here, the store lock held
  _exit(9);
}

struct CrashCase {
  const char* what;
  const char* point;
  void (*step)();             // what the child does (and dies in)
  const char* key;            // the key it touches
  const char* after;          // its value after the kill ("<missing>": none)
  const char* then_value;     // the value after the survivor's own step
  void (*survivor_step)();    // what the survivor does next
};

const CrashCase kCrashes[] = {
    {"new key by a set", "create.unpublished", [] { (void)gkv_set("fresh", "new value"); }, "fresh", "<missing>",
     "later value", [] { ASSERT_TRUE(gkv_set("fresh", "later value")); }},
    {"new key by a count", "create.unpublished",
     [] {
       char out[kGkvValueSize];
       (void)gkv_get("fresh", out, kGkvIncrement);
     },
     "fresh", "<missing>", "1",
     [] {
       char out[kGkvValueSize];
       ASSERT_TRUE(gkv_get("fresh", out, kGkvIncrement));
     }},
    {"count of an existing counter", "count.read",
     [] {
       char out[kGkvValueSize];
       (void)gkv_get("counter", out, kGkvIncrement);
     },
     "counter", "99", "100",
     [] {
       char out[kGkvValueSize];
       ASSERT_TRUE(gkv_get("counter", out, kGkvIncrement));
     }},
};

// The child dies with the lock held in the middle of its step; the survivor
// clears the dead holder's lock (after a 50 ms owner check), finds the store
// whole, the touched key as before the step, and its own step works.
TEST_F(GkvFault, KilledInsideAChangeLeavesTheStoreWhole) {
  for (const CrashCase& c : kCrashes) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(gkv_open_named(name_));
    // An entry used and freed before: a new key lands on its old value.
    ASSERT_TRUE(gkv_set("previous", "stale value"));
    ASSERT_TRUE(gkv_set("counter", "99"));
    gkv_lock();
    gkv_clear_entry(gkv_find("previous"));
    gkv_unlock();
    Child child([&](int in, int out) {
      g_hook_in = in;
      g_hook_out = out;
      g_hook_point = c.point;
      gkv_test_point = block_at_point;
      c.step();
      child_send(out, 'n');  // the point was never reached
      return 3;
    });
    ASSERT_EQ(child.receive(), 'p') << "the child did not reach " << c.point;
    child.kill_and_reap();
    const uint32_t cleared = reinterpret_cast<MinimalSpinlockArea*>(gkv_view()->lock_area)->dead_cleared;
    gkv_set_lock_check_period(50);
    expect_store_whole();
    gkv_set_lock_check_period(15000);
    EXPECT_EQ(reinterpret_cast<MinimalSpinlockArea*>(gkv_view()->lock_area)->dead_cleared, cleared + 1);
    EXPECT_EQ(value_of(c.key), c.after);
    EXPECT_EQ(value_of("previous"), "<missing>");
    c.survivor_step();
    EXPECT_EQ(value_of(c.key), c.then_value);
    EXPECT_EQ(value_of("counter"), std::string(c.key) == "counter" ? c.then_value : "99");
    expect_store_whole();
    gkv_close();
    (void)platform::shm_unlink(name_);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace tv::common
