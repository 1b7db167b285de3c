// The shared block cache: sizing and names, attach rules of the open modes,
// hits and holds, eviction and release-pending entries, size mismatches, making
// room in a small cache, the flushes (never losing a write, also when the disk
// fails), the dirty-bucket listing, resize, and several processes sharing one
// file's cache, one of them killed while holding buckets.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/mp_harness.h"
#include "kdx/block_io.h"
#include "kdx/cache_internal.h"
#include "kdx/kdx.h"
#include "kdx/layout_create.h"
#include "kdx/memory.h"
#include "kdx/open_close.h"
#include "kdx/os_layer.h"
#include "kdx/backup_coord.h"
#include "kdx/record_locks.h"
#include "kdx/service_wire.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_fault.h"

namespace tv::kdx {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;

constexpr uint32_t kDataBlocks = 16;  // the test file's data bucket size (blocks)
constexpr uint32_t kFirstFree = 200;  // first block the tests write buckets at

// An aligned bucket image of `blocks` blocks at block `first`, filled with a
// pattern of `seed`.
struct Bucket {
  void* p = nullptr;
  Bucket(uint32_t first, uint32_t blocks, uint8_t type, uint32_t seed) {
    EXPECT_EQ(kdx_alloc_aligned(&p, size_t(blocks) * 512), ks::SUCCESS);
    kdx_init_header(hdr(), type, first, blocks * 512, 0, 1, 0);
    for (uint32_t i = 128; i < blocks * 512; ++i) bytes()[i] = uint8_t(seed * 31 + i);
  }
  ~Bucket() { kdx_free(p); }
  kdxid_def* hdr() { return static_cast<kdxid_def*>(p); }
  uint8_t* bytes() { return static_cast<uint8_t*>(p); }
};

bool pattern_ok(const void* image, uint32_t blocks, uint32_t seed) {
  const auto* b = static_cast<const uint8_t*>(image);
  for (uint32_t i = 128; i < blocks * 512; ++i) {
    if (b[i] != uint8_t(seed * 31 + i)) return false;
  }
  return true;
}

class Cache : public ::testing::Test {
 protected:
  void SetUp() override {
    tv::testing::use_private_event_registry();
    dir_ = std::filesystem::temp_directory_path() /
           ("kdxcache." + std::to_string(getpid()) + "." + std::to_string(serial_++));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "T.KDX").string();
    kdxfile_def def{};
    def.inirecsize = 100;
    def.databktsize = kDataBlocks;
    ASSERT_EQ(kdx_layout_create(path_.c_str(), &def), ks::SUCCESS);
  }
  void TearDown() override {
    for (auto* c : open_) (void)kdx_close(c);
    std::filesystem::remove_all(dir_);
  }
  kdxctx_def* open(uint32_t mode, int64_t cache = 0, KDX_STATUS want = ks::SUCCESS) {
    kdxctx_def* c = nullptr;
    KDX_STATUS s = kdx_open(&c, path_.c_str(), mode, cache);
    EXPECT_EQ(s, want) << "open in mode " << mode << " (os error " << kdx_os_last_error() << ")";
    if (c != nullptr) open_.push_back(c);
    return c;
  }
  void close(kdxctx_def* c) {
    open_.erase(std::find(open_.begin(), open_.end(), c));
    EXPECT_TRUE(kdx_ok(kdx_close(c)));
  }
  // The bucket as the disk has it now.
  std::vector<uint8_t> on_disk(kdxctx_def* c, uint32_t first, uint32_t blocks) {
    std::vector<uint8_t> v(size_t(blocks) * 512);
    void* buf = nullptr;
    EXPECT_EQ(kdx_alloc_aligned(&buf, v.size()), ks::SUCCESS);
    // Past the end of the file the bucket was never written: zeros.
    if (kdx_raw_read(c, buf, first, blocks) == ks::SUCCESS) std::memcpy(v.data(), buf, v.size());
    kdx_free(buf);
    return v;
  }
  static uint32_t holders_of(kdxctx_def* c, uint32_t first, uint8_t type) {
    CacheSec s(c);
    uint64_t head = CacheSec::hash_head(type, first, 0);
    for (uint64_t e = s.list().next(head); e != head; e = s.list().next(e)) {
      if (s.block(e) != first) continue;
      uint32_t n = 0;
      for (uint64_t h = s.holders(e); h != 0; h = s.u64(h)) ++n;
      return n;
    }
    return 0;
  }
  static const void* image_of(kdxctx_def* c, uint32_t first, uint8_t type) {
    CacheSec s(c);
    uint64_t head = CacheSec::hash_head(type, first, 0);
    for (uint64_t e = s.list().next(head); e != head; e = s.list().next(e)) {
      if (s.block(e) == first) return s.image_ptr(e);
    }
    return nullptr;
  }
  static uint32_t flags_of(kdxctx_def* c, uint32_t first, uint8_t type) {
    CacheSec s(c);
    uint64_t head = CacheSec::hash_head(type, first, 0);
    for (uint64_t e = s.list().next(head); e != head; e = s.list().next(e)) {
      if (s.block(e) == first) return s.flags(e) | 0x100;  // 0x100: cached at all
    }
    return 0;
  }

  static inline int serial_ = 0;
  std::filesystem::path dir_;
  std::string path_;
  std::vector<kdxctx_def*> open_;
};

TEST(CacheSizing, RequestedSizes) {
  kdxplg_def plg{};
  plg.databktsize = 200;
  plg.maxrecsize = 100;
  plg.totreccnt = 2000;
  kdxctx_def ctx{};
  const uint64_t page = platform::page_size();
  auto pages = [&](uint64_t n) { return int64_t((n + page - 1) / page * page); };
  struct Case {
    const char* what;
    bool prologue;
    uint8_t mode;
    int64_t requested, size;
  } cases[] = {
      {"no cache", true, 1, -1, -1},
      {"create, computed", false, 1, 0, 6263572},
      {"create, asked", false, 1, 5000, 5000},
      {"above the minimum: as asked", true, 1, 7000000, 7000000},
      {"1 in mode 1: minimum, header, record allowance", true, 1, 1, pages(10429992 + 100 * 100)},
      {"1 in mode 4: no record allowance", true, 4, 1, pages(10429992)},
      {"computed from the data bucket size", true, 4, 0, pages(200 * 16384 + 4169492 + 4166420)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx.plg = c.prologue ? &plg : nullptr;
    ctx.open_mode = c.mode;
    EXPECT_EQ(kdx_cache_size(&ctx, c.requested), c.size);
  }
  plg.maxrecsize = 0x10000;
  plg.totreccnt = 0x7FFFFFFF;  // the record allowance overflows: capped at 512 MiB
  ctx.plg = &plg;
  ctx.open_mode = 1;
  EXPECT_EQ(kdx_cache_size(&ctx, 1), int64_t(kCacheMaxBytes));
  EXPECT_EQ(kdx_cache_section_name("BASE", 10), "BASE_CA_0000000A");
  EXPECT_EQ(kdx_cache_section_name("BASE", 1), "BASE_CA_00000001");
}

TEST_F(Cache, OpenersShareOneCacheAndModesAreChecked) {
  kdxctx_def* a = open(1);
  kdxctx_def* b = open(1);
  kdxctx_def* r = open(2);
  ASSERT_TRUE(a && b && r);
  ASSERT_NE(a->cache, nullptr);
  EXPECT_STREQ(a->cache->base_name, b->cache->base_name);
  EXPECT_EQ(a->cache->cmb->generation, 1);
  uint32_t attached = 0, writers = 0;
  EXPECT_EQ(kdx_cache_openers(a, &attached, &writers), ks::SUCCESS);
  EXPECT_EQ(attached, 3u);
  EXPECT_EQ(writers, 2u);
  EXPECT_EQ(a->cache->cmb->mode_flags, kCmbModeLayout);
  kdxctx_def* k = open(4);
  ASSERT_NE(k, nullptr);
  (void)open(4, 0, ks::BACKUPOPENED);
  EXPECT_EQ(a->cache->cmb->backup_openers, 1) << "a refused backup opener leaves no count";
  close(k);
  close(r);
  close(b);
  close(a);
  // A backup opener alone admits an exclusive writer; then only backups may come.
  k = open(4);
  kdxctx_def* x = open(0);
  ASSERT_TRUE(k && x);
  EXPECT_EQ(x->cache->cmb->mode_flags, kCmbModeLayout | kCmbModeExclusive | kCmbModeBackup);
  (void)open(2, 0, ks::OPENMODE);
}

TEST_F(Cache, AControlBlockOfAnotherMakeIsRefused) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  struct Case {
    const char* what;
    uint32_t flags;
    uint16_t block_size;
  } cases[] = {
      {"creator bit missing", kCmbModeOurs ^ kCmbModeOurs, kCmbBlockSize},
      {"another block size", kCmbModeLayout, 512},
      {"the block of seven reader slots inside it", kCmbModeLayout, 384},
      {"buckets hashed by their low block bits", kCmbModeOurs | kCmbModeOpLog, kCmbBlockSize},
      {"free space in one sorted list, a region of heads per key",
       kCmbModeOurs | kCmbModeOpLog | kCmbModeHashMix, 1408},
      {"that block's size with this block's bits", kCmbModeLayout, 1408},
      {"an operation lock taken by whoever saw it free",
       kCmbModeOurs | kCmbModeOpLog | kCmbModeHashMix | kCmbModeFreeIndex, 1472},
      {"that block's size with this block's bits", kCmbModeLayout, 1472},
  };
  kdxcmb_def* cmb = a->cache->cmb;
  const kdxcmb_def saved = *cmb;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cmb->mode_flags = c.flags;
    cmb->block_size = c.block_size;
    (void)open(1, 0, ks::VERSIONS);
    cmb->mode_flags = saved.mode_flags;
    cmb->block_size = saved.block_size;
  }
  EXPECT_EQ(cmb->attached, 1u) << "a refused opener leaves no count";
}

TEST_F(Cache, NoCacheMeansDirectIo) {
  kdxctx_def* a = open(1, -1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->cache, nullptr);
  EXPECT_EQ(a->oplock, nullptr);
  Bucket b(kFirstFree, 4, kBktData, 7);
  EXPECT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS);
  EXPECT_TRUE(pattern_ok(on_disk(a, kFirstFree, 4).data(), 4, 7)) << "written through at once";
}

// Freed space merges with the free extents on both sides at once, and an
// extent gives back what it was given, whatever size its caller names.
TEST_F(Cache, FreedSpaceMergesWithBothNeighbours) {
  kdxctx_def* a = open(1, int64_t(kCacheMinBytes) + 1);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(kdx_cache_take_lock(a->cache));
  auto totals = [&] {
    uint64_t bytes = 0;
    uint32_t extents = 0, slots = 0;
    kdx_cache_free_totals(a, &bytes, &extents, &slots);
    return std::pair<uint64_t, uint32_t>(bytes, extents);
  };
  const auto [bytes0, extents0] = totals();
  KDX_STATUS st;
  const uint64_t x = kdx_cache_alloc_space(a, 1024, &st);
  const uint64_t y = kdx_cache_alloc_space(a, 1536, &st);
  const uint64_t z = kdx_cache_alloc_space(a, 1024, &st);
  ASSERT_TRUE(x != 0 && y != 0 && z != 0);
  ASSERT_TRUE(y == x + 1024 && z == y + 1536) << "cut one after the other from one extent";
  EXPECT_EQ(totals().first, bytes0 - 3584);
  kdx_cache_free_space(a, x, 4096);   // the size named is not the size given
  EXPECT_EQ(totals().first, bytes0 - 2560);
  kdx_cache_free_space(a, z, 1024);
  EXPECT_EQ(totals().second, extents0 + 1) << "x apart; z merged with the space after it";
  kdx_cache_free_space(a, y, 1536);
  EXPECT_EQ(totals(), std::make_pair(bytes0, extents0)) << "y joined both sides: one extent again";
  kdx_cache_free_space(a, y, 1536);   // given back twice: nothing changes
  EXPECT_EQ(totals(), std::make_pair(bytes0, extents0));
  kdx_cache_give_lock(a->cache);
}

// A cache full of clean buckets smaller than the one asked for makes room for
// it by freeing neighbouring images: the larger buckets are cached, not
// written past the cache, and every bucket reads back whole.
TEST_F(Cache, ACacheOfSmallerBucketsMakesRoomForLargerOnes) {
  struct Case {
    uint32_t small, large;
  };
  for (const Case& t : {Case{8, 9}, Case{1, 16}, Case{2, 12}}) {
    SCOPED_TRACE(std::to_string(t.small) + " then " + std::to_string(t.large));
    kdxctx_def* a = open(1, int64_t(kCacheMinBytes) + 1);
    ASSERT_NE(a, nullptr);
    // Three times the bucket space in small buckets, all written back.
    const uint32_t smalls = uint32_t(3 * (kCacheMinBytes - kCacheHeaderBytes) / (t.small * 512));
    for (uint32_t i = 0; i < smalls; ++i) {
      Bucket b(kFirstFree + i * t.small, t.small, kBktData, i);
      ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS) << i;
      kdx_cache_release_holds(a);
    }
    ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
    const uint32_t base = kFirstFree + smalls * t.small;
    constexpr uint32_t kLarge = 100;
    uint32_t cached = 0;
    for (uint32_t i = 0; i < kLarge; ++i) {
      Bucket b(base + i * t.large, t.large, kBktData, 5000 + i);
      ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS) << i;
      kdx_cache_release_holds(a);
      if (flags_of(a, base + i * t.large, kBktData) != 0) ++cached;
    }
    EXPECT_EQ(cached, kLarge) << "each larger bucket found room in the cache";
    ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
    for (uint32_t i = 0; i < smalls + kLarge; i += 7) {
      const bool small = i < smalls;
      const uint32_t blocks = small ? t.small : t.large;
      const uint32_t first = small ? kFirstFree + i * t.small : base + (i - smalls) * t.large;
      Bucket buf(first, blocks, kBktData, 0);
      void* img = nullptr;
      ASSERT_EQ(kdx_cache_read(a, &img, buf.p, first, blocks, kBktData, 0), ks::SUCCESS) << i;
      EXPECT_TRUE(pattern_ok(img, blocks, small ? i : 5000 + (i - smalls))) << i;
      kdx_cache_release_holds(a);
    }
    close(a);
  }
}

TEST_F(Cache, WriteBackHitsHoldsAndFlush) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  kdxcmb_def* cmb = a->cache->cmb;
  Bucket b(kFirstFree, 4, kBktData, 1);
  const uint32_t wrtphy = cmb->wrtphy;
  ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS);
  EXPECT_EQ(cmb->wrtphy, wrtphy) << "write-back: nothing on the disk yet";
  EXPECT_FALSE(pattern_ok(on_disk(a, kFirstFree, 4).data(), 4, 1));
  EXPECT_EQ(flags_of(a, kFirstFree, kBktData), 0x100u | kEntryDirty);
  kdx_cache_release_holds(a);
  EXPECT_EQ(holders_of(a, kFirstFree, kBktData), 0u);
  // Two reads in one operation: the cached image, one holder.
  const uint32_t rdphy = cmb->rdphy;
  void *p1 = nullptr, *p2 = nullptr;
  Bucket buf(kFirstFree, 4, kBktData, 0);
  ASSERT_EQ(kdx_cache_read(a, &p1, buf.p, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  ASSERT_EQ(kdx_cache_read(a, &p2, buf.p, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_EQ(p1, p2);
  EXPECT_NE(p1, buf.p) << "a hit hands out the shared image";
  EXPECT_TRUE(pattern_ok(p1, 4, 1));
  EXPECT_EQ(cmb->rdphy, rdphy);
  EXPECT_EQ(holders_of(a, kFirstFree, kBktData), 1u);
  kdx_cache_release_holds(a);
  EXPECT_EQ(holders_of(a, kFirstFree, kBktData), 0u);
  ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
  EXPECT_EQ(cmb->wrtphy, wrtphy + 1);
  EXPECT_EQ(flags_of(a, kFirstFree, kBktData), 0x100u);
  auto disk = on_disk(a, kFirstFree, 4);
  EXPECT_TRUE(pattern_ok(disk.data(), 4, 1));
  EXPECT_EQ(kdx_check_bucket(a, kFirstFree, reinterpret_cast<kdxid_def*>(disk.data()), false, disk.size()),
            ks::SUCCESS);
}

// The miss read hook's doings (a plain function: no captures).
kdxctx_def* g_meanwhile = nullptr;   // reads the bucket while the first reader is at the disk
void* g_meanwhile_image = nullptr;
void* g_meanwhile_buffer = nullptr;
uint32_t g_hook_calls = 0;
void read_meanwhile() {
  ++g_hook_calls;
  kdxctx_def* o = g_meanwhile;
  if (o == nullptr) return;
  g_meanwhile = nullptr;
  if (kdx_cache_read(o, &g_meanwhile_image, g_meanwhile_buffer, kFirstFree, 4, kBktData, 0) != ks::SUCCESS) {
    g_meanwhile_image = nullptr;
  }
}
// Another node's write of the bucket reaches the disk past this cache, with
// its notice; the new image then leaves the cache again (evicted).
void disk_changes_meanwhile() {
  ++g_hook_calls;
  kdxctx_def* o = g_meanwhile;
  if (o == nullptr) return;
  g_meanwhile = nullptr;
  Bucket v2(kFirstFree, 4, kBktData, 22);
  EXPECT_EQ(kdx_disk_write_bucket(o, v2.p), ks::SUCCESS);
  EXPECT_EQ(kdx_cache_put_blocks(o, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  kdx_cache_release_holds(o);
  EXPECT_EQ(kdx_cache_invalidate(o, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
}
void die_at_the_hook() { ::raise(SIGKILL); }

uint32_t entries_of(kdxctx_def* c, uint32_t first, uint8_t type) {
  CacheSec s(c);
  const uint64_t head = CacheSec::hash_head(type, first, 0);
  uint32_t n = 0;
  for (uint64_t e = s.list().next(head); e != head; e = s.list().next(e)) n += s.block(e) == first;
  return n;
}

// A bucket not cached, read inside an operation bracket, is read from the disk
// with the cache lock let go and then looked up again: another reader that
// loaded it meanwhile is found (one entry, one image for both), else it is
// loaded from what was read, unless another node's write changed the disk
// meanwhile (then it is read again under the lock). Outside a bracket a writer could change the disk
// meanwhile, so the miss is loaded under the lock. In a shared bracket the
// miss is seen without the lock and the bytes read are handed out, not held
// (no writer runs: they are the bucket's); the entry is loaded from them
// unless another reader's is there. A reader killed between its read and the
// second look leaves no entry and no reader behind.
TEST_F(Cache, AMissReadWithTheLockLetGoIsLoadedOnce) {
  kdxctx_def* a = open(1);
  kdxctx_def* b = open(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Bucket v(kFirstFree, 4, kBktData, 21);
  ASSERT_EQ(kdx_cache_write(a, v.p), ks::SUCCESS);
  kdx_cache_release_holds(a);
  ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
  Bucket other_buf(kFirstFree, 4, kBktData, 0);
  g_meanwhile_buffer = other_buf.p;
  enum class Bracket { kShared, kExclusive, kNone };
  struct Case {
    Bracket bracket;
    bool other_loads;
    bool disk_changes;   // else the other reader loads it, when other_loads
  };
  uint32_t seed = 21;   // the disk's version
  for (const Case& t : {Case{Bracket::kShared, true, false}, Case{Bracket::kShared, false, false},
                        Case{Bracket::kExclusive, true, false}, Case{Bracket::kExclusive, false, false},
                        Case{Bracket::kNone, true, false}, Case{Bracket::kShared, false, true}}) {
    SCOPED_TRACE(::testing::Message() << "bracket " << int(t.bracket) << ", other loads " << t.other_loads
                                      << ", disk changes " << t.disk_changes);
    kdx_cache_miss_read_hook(t.disk_changes ? disk_changes_meanwhile : read_meanwhile);
    ASSERT_EQ(kdx_cache_invalidate(a, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
    ASSERT_EQ(flags_of(a, kFirstFree, kBktData), 0u) << "not cached";
    g_hook_calls = 0;
    g_meanwhile = t.other_loads || t.disk_changes ? b : nullptr;
    g_meanwhile_image = nullptr;
    if (t.bracket == Bracket::kShared) {
      ASSERT_EQ(kdx_op_begin_read(a, 1), ks::SUCCESS);
    } else if (t.bracket == Bracket::kExclusive) {
      ASSERT_EQ(kdx_op_begin(a, 1), ks::SUCCESS);
    }
    Bucket buf(kFirstFree, 4, kBktData, 0);
    void* img = nullptr;
    ASSERT_EQ(kdx_cache_read(a, &img, buf.p, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
    if (t.bracket != Bracket::kNone) (void)kdx_op_end(a, 1);
    if (t.disk_changes) seed = 22;
    EXPECT_TRUE(pattern_ok(img, 4, seed)) << "the disk's version " << seed;
    EXPECT_EQ(entries_of(a, kFirstFree, kBktData), 1u) << "one entry of the bucket";
    const bool handed_buffer = t.bracket == Bracket::kShared && !t.disk_changes;
    if (handed_buffer) {
      EXPECT_EQ(img, buf.p) << "the bytes read, not held";
      EXPECT_TRUE(pattern_ok(image_of(a, kFirstFree, kBktData), 4, seed)) << "the entry holds them too";
    } else {
      EXPECT_NE(img, buf.p) << "served from the cache";
    }
    if (t.bracket == Bracket::kNone) {
      EXPECT_EQ(g_hook_calls, 0u) << "loaded under the lock";
    } else {
      EXPECT_EQ(g_hook_calls, 1u) << "read with the lock let go";
      if (t.other_loads && !handed_buffer) {
        // Each context maps the section at its own address: the same offset.
        ASSERT_NE(g_meanwhile_image, nullptr);
        EXPECT_EQ(static_cast<const char*>(img) - a->cache->cache,
                  static_cast<const char*>(g_meanwhile_image) - b->cache->cache)
            << "the other reader's entry was found";
      }
    }
    const uint32_t held = (t.bracket != Bracket::kNone && t.other_loads ? 2u : 1u) - (handed_buffer ? 1u : 0u);
    EXPECT_EQ(holders_of(a, kFirstFree, kBktData), held);
    kdx_cache_release_holds(a);
    kdx_cache_release_holds(b);
  }
  kdx_cache_miss_read_hook(nullptr);

  ASSERT_EQ(kdx_cache_invalidate(a, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  Child reader([&](int, int) {
    kdxctx_def* c = nullptr;
    if (kdx_open(&c, path_.c_str(), 1, 0) != ks::SUCCESS) return 3;
    if (kdx_op_begin_read(c, 1) != ks::SUCCESS) return 4;
    kdx_cache_miss_read_hook(die_at_the_hook);
    Bucket buf(kFirstFree, 4, kBktData, 0);
    void* img = nullptr;
    (void)kdx_cache_read(c, &img, buf.p, kFirstFree, 4, kBktData, 0);
    return 5;   // not reached
  });
  EXPECT_EQ(reader.wait_exit(), 128 + SIGKILL);
  EXPECT_EQ(flags_of(a, kFirstFree, kBktData), 0u) << "nothing loaded";
  ASSERT_EQ(kdx_op_begin(a, 1), ks::SUCCESS) << "the dead reader's slot is freed";
  Bucket buf(kFirstFree, 4, kBktData, 0);
  void* img = nullptr;
  ASSERT_EQ(kdx_cache_read(a, &img, buf.p, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  (void)kdx_op_end(a, 1);
  EXPECT_TRUE(pattern_ok(img, 4, seed));
  EXPECT_EQ(entries_of(a, kFirstFree, kBktData), 1u);
  kdx_cache_release_holds(a);
}

// The read without the cache lock: served only inside a read bracket, for a
// cached bucket, while no holder of the cache lock is at work; and a copy made
// while a holder came and went is void.
TEST_F(Cache, PeeksAreServedOnlyUndisturbed) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  Bucket b(kFirstFree, 4, kBktData, 3);
  ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS);
  kdx_cache_release_holds(a);
  const uint8_t* img = nullptr;
  uint32_t seq = 0;
  EXPECT_FALSE(kdx_cache_peek(a, kFirstFree, 4, kBktData, 0, &img, &seq)) << "outside a read bracket";
  ASSERT_EQ(kdx_op_begin_read(a, 25), ks::SUCCESS);
  ASSERT_NE(a->op_read_slot, 0);
  struct Case {
    const char* what;
    uint32_t first, blocks;
    bool lock_held;
    bool served;
  } cases[] = {
      {"a cached bucket", kFirstFree, 4, false, true},
      {"while the cache lock is held", kFirstFree, 4, true, false},
      {"another size", kFirstFree, 8, false, false},
      {"a bucket not cached", kFirstFree + 64, 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.lock_held) {
      ASSERT_EQ(kdx_cache_lock(a), ks::SUCCESS);
    }
    img = nullptr;
    const bool got = kdx_cache_peek(a, c.first, c.blocks, kBktData, 0, &img, &seq);
    if (c.lock_held) kdx_cache_unlock(a);
    EXPECT_EQ(got, c.served);
    if (!got) continue;
    EXPECT_TRUE(pattern_ok(img, 4, 3));
    EXPECT_TRUE(kdx_cache_peek_valid(a, seq));
    ASSERT_EQ(kdx_cache_lock(a), ks::SUCCESS);   // a holder comes and goes
    kdx_cache_unlock(a);
    EXPECT_FALSE(kdx_cache_peek_valid(a, seq)) << "read while a holder may have changed it";
  }
  // kdx_cache_read in a read bracket hands out a private copy and holds nothing.
  Bucket buf(kFirstFree, 4, kBktData, 0);
  void* p = nullptr;
  ASSERT_EQ(kdx_cache_read(a, &p, buf.p, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_EQ(p, buf.p);
  EXPECT_TRUE(pattern_ok(p, 4, 3));
  EXPECT_EQ(holders_of(a, kFirstFree, kBktData), 0u);
  EXPECT_EQ(kdx_op_end(a, 25), ks::SUCCESS);
}

// A context's peek goes straight to where its last peek found the bucket
// while no cache-lock holder came since; after one came (the bucket dropped,
// its space given to another, written again elsewhere) the bucket is looked up
// afresh, and an entry grown too old for a peek is refused either way.
TEST_F(Cache, APeekGoesStraightToItsBucketOnlyWhileNoLockHolderCame) {
  kdxctx_def* a = open(1);
  kdxctx_def* b = open(1);
  ASSERT_TRUE(a && b);
  const uint32_t x = kFirstFree, y = kFirstFree + 64;
  auto peek = [&](uint32_t first, const uint8_t** img) {
    uint32_t seq = 0;
    EXPECT_EQ(kdx_op_begin_read(a, 25), ks::SUCCESS);
    bool got = kdx_cache_peek(a, first, 4, kBktData, 0, img, &seq);
    if (got) got = kdx_cache_peek_valid(a, seq);
    EXPECT_EQ(kdx_op_end(a, 25), ks::SUCCESS);
    return got;
  };
  struct Case {
    const char* what;
    void (*meanwhile)(kdxctx_def* other);
    uint32_t seed;     // the pattern the second peek reads; 0: refused
    bool same_image;   // at the place the first peek found
  } cases[] = {
      {"nothing", [](kdxctx_def*) {}, 3, true},
      {"the bucket dropped",
       [](kdxctx_def* o) { ASSERT_EQ(kdx_cache_invalidate(o, kFirstFree, 4, kBktData, 0), ks::SUCCESS); }, 0, false},
      {"dropped and its space given to another",
       [](kdxctx_def* o) {
         ASSERT_EQ(kdx_cache_invalidate(o, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
         Bucket other(kFirstFree + 64, 4, kBktData, 9);
         ASSERT_EQ(kdx_cache_write(o, other.p), ks::SUCCESS);
         kdx_cache_release_holds(o);
       },
       0, false},
      {"dropped and written again",
       [](kdxctx_def* o) {
         ASSERT_EQ(kdx_cache_invalidate(o, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
         Bucket filler(kFirstFree + 128, 4, kBktData, 8);   // may take the old space first
         ASSERT_EQ(kdx_cache_write(o, filler.p), ks::SUCCESS);
         Bucket again(kFirstFree, 4, kBktData, 4);
         ASSERT_EQ(kdx_cache_write(o, again.p), ks::SUCCESS);
         kdx_cache_release_holds(o);
       },
       4, false},
      {"the clock 10 s on", [](kdxctx_def*) { kdx_cache_test_advance_clock(10001); }, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t blk : {x, y, x + 128}) (void)kdx_cache_invalidate(b, blk, 4, kBktData, 0);   // cached or not
    Bucket v(x, 4, kBktData, 3);
    ASSERT_EQ(kdx_cache_write(b, v.p), ks::SUCCESS);
    kdx_cache_release_holds(b);
    const uint8_t* first = nullptr;
    ASSERT_TRUE(peek(x, &first));
    const uint8_t* again = nullptr;
    ASSERT_TRUE(peek(x, &again)) << "no holder came: served as before";
    EXPECT_EQ(again, first);
    c.meanwhile(b);
    const uint8_t* img = nullptr;
    const bool got = peek(x, &img);
    EXPECT_EQ(got, c.seed != 0);
    if (!got) continue;
    EXPECT_TRUE(pattern_ok(img, 4, c.seed)) << "the bucket's bytes, not what its old place holds";
    if (c.same_image) {
      EXPECT_EQ(img, first);
    }
    EXPECT_EQ(img, image_of(a, x, kBktData));
  }
}

TEST_F(Cache, HeldEvictionIsReleasePendingAndNeverLosesAWrite) {
  kdxctx_def* a = open(1);
  kdxctx_def* b = open(1);
  ASSERT_TRUE(a && b);
  Bucket v1(kFirstFree, 4, kBktData, 1);
  ASSERT_EQ(kdx_cache_write(a, v1.p), ks::SUCCESS);  // dirty, held by a
  ASSERT_EQ(kdx_cache_invalidate(b, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_EQ(flags_of(a, kFirstFree, kBktData), 0x100u | kEntryReleasePending) << "written, then marked";
  EXPECT_TRUE(pattern_ok(on_disk(a, kFirstFree, 4).data(), 4, 1));
  // A read does not use it; it reads the disk.
  const uint32_t rdphy = a->cache->cmb->rdphy;
  Bucket buf(kFirstFree, 4, kBktData, 0);
  void* img = nullptr;
  ASSERT_EQ(kdx_cache_read(b, &img, buf.p, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_EQ(img, buf.p);
  EXPECT_EQ(a->cache->cmb->rdphy, rdphy + 1);
  // A write hit on it goes to the disk at once: the entry dies with its holder.
  Bucket v2(kFirstFree, 4, kBktData, 2);
  ASSERT_EQ(kdx_cache_write(b, v2.p), ks::SUCCESS);
  EXPECT_TRUE(pattern_ok(on_disk(a, kFirstFree, 4).data(), 4, 2));
  kdx_cache_release_holds(a);
  EXPECT_EQ(flags_of(a, kFirstFree, kBktData), 0u) << "freed when the last holder left";
  ASSERT_EQ(kdx_cache_read(b, &img, buf.p, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_TRUE(pattern_ok(img, 4, 2));
  kdx_cache_release_holds(b);
}

TEST_F(Cache, SizeMismatchDropsAndReloads) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  Bucket big(kFirstFree, 8, kBktData, 3);
  ASSERT_EQ(kdx_cache_write(a, big.p), ks::SUCCESS);
  kdx_cache_release_holds(a);
  Bucket small(kFirstFree, 4, kBktData, 4);
  // A read asking for 4 blocks where 8 are cached: the 8-block image is written
  // (dirty), dropped, and 4 blocks are read.
  Bucket buf(kFirstFree, 4, kBktData, 0);
  void* img = nullptr;
  const uint32_t mism = a->cache->cmb->size_mismatches;
  (void)kdx_cache_read(a, &img, buf.p, kFirstFree, 4, kBktData, 0);
  EXPECT_EQ(a->cache->cmb->size_mismatches, mism + 1);
  EXPECT_TRUE(pattern_ok(on_disk(a, kFirstFree, 8).data(), 8, 3)) << "the dirty image reached the disk";
  kdx_cache_release_holds(a);
}

TEST_F(Cache, ReadOnlyOpenNeverWrites) {
  kdxctx_def* w = open(1);
  kdxctx_def* r = open(2);
  ASSERT_TRUE(w && r);
  Bucket b(kFirstFree, 4, kBktData, 5);
  EXPECT_EQ(kdx_cache_write(r, b.p), ks::WRITEERR);
  ASSERT_EQ(kdx_cache_write(w, b.p), ks::SUCCESS);
  kdx_cache_release_holds(w);
  // The reader sees the writer's cached image; evicting it is refused (dirty).
  void* img = nullptr;
  Bucket buf(kFirstFree, 4, kBktData, 0);
  ASSERT_EQ(kdx_cache_read(r, &img, buf.p, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_TRUE(pattern_ok(img, 4, 5));
  kdx_cache_release_holds(r);
  ASSERT_TRUE(kdx_cache_take_lock(r->cache));
  {
    CacheSec c(r);
    uint64_t e = 0;
    ASSERT_EQ(c.lookup(kBktData, kFirstFree, 4, 0, &e), ks::SUCCESS);
    EXPECT_EQ(c.evict(e), ks::CACHEREADONLY);
  }
  kdx_cache_give_lock(r->cache);
  EXPECT_EQ(r->cache->cmb->refused_evictions, 1u);
}

TEST_F(Cache, AnotherTypeOnTheSameBlockDropsTheStaleEntry) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  Bucket ru(kFirstFree, 1, kBktRecUpdate, 6);
  ASSERT_EQ(kdx_cache_write(a, ru.p), ks::SUCCESS);
  kdx_cache_release_holds(a);
  EXPECT_NE(flags_of(a, kFirstFree, kBktRecUpdate), 0u);
  Bucket kd(kFirstFree, 1, kBktKeyDef, 7);
  ASSERT_EQ(kdx_cache_write(a, kd.p), ks::SUCCESS);
  kdx_cache_release_holds(a);
  ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
  auto disk = on_disk(a, kFirstFree, 1);
  EXPECT_EQ(reinterpret_cast<kdxid_def*>(disk.data())->bkttype, kBktKeyDef);
  EXPECT_TRUE(pattern_ok(disk.data(), 1, 7));
  uint32_t first, count;
  uint8_t type, key;
  EXPECT_EQ(kdx_cache_entry_info(a, 0, &first, &count, &type, &key), ks::NOMORE) << "only one entry was dirty";
}

// Another node wrote a bucket on the shared disk (here: straight to the disk,
// past this cache); its notice makes the next read see the disk's image. A
// dirty image stays: changed here after the other node's write, it is newer.
TEST_F(Cache, PutBlocksReplacesAStaleImageWithTheDisks) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  struct Case {
    const char* what;
    bool dirty;       // changed here (seed 2) after the disk got seed 3
    uint32_t served;  // the seed a read gives after the notice
  };
  const Case cases[] = {{"clean stale image", false, 3}, {"dirty newer image", true, 2}};
  uint32_t first = kFirstFree;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bucket old(first, 4, kBktData, 1);
    ASSERT_EQ(kdx_cache_write(a, old.p), ks::SUCCESS);
    kdx_cache_release_holds(a);
    ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
    Bucket theirs(first, 4, kBktData, 3);
    ASSERT_EQ(kdx_direct_write_bucket(a, theirs.p), ks::SUCCESS);
    if (k.dirty) {
      Bucket mine(first, 4, kBktData, 2);
      ASSERT_EQ(kdx_cache_write(a, mine.p), ks::SUCCESS);
      kdx_cache_release_holds(a);
    }
    Bucket got(first, 4, kBktData, 0);
    void* image = nullptr;
    ASSERT_EQ(kdx_cache_read(a, &image, got.p, first, 4, kBktData, 0), ks::SUCCESS);
    EXPECT_FALSE(pattern_ok(image, 4, 3)) << "the cache serves its own image before the notice";
    kdx_cache_release_holds(a);
    ASSERT_EQ(kdx_cache_put_blocks(a, first, 4, kBktData, 0), ks::SUCCESS);
    EXPECT_EQ(flags_of(a, first, kBktData), 0x100u | (k.dirty ? kEntryDirty : 0u));
    ASSERT_EQ(kdx_cache_read(a, &image, got.p, first, 4, kBktData, 0), ks::SUCCESS);
    EXPECT_TRUE(pattern_ok(image, 4, k.served));
    kdx_cache_release_holds(a);
    ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
    EXPECT_TRUE(pattern_ok(on_disk(a, first, 4).data(), 4, k.served));
    first += 64;
  }
  // A held image goes with its last holder, and then the disk's is read.
  Bucket held(first, 4, kBktData, 4);
  ASSERT_EQ(kdx_cache_write(a, held.p), ks::SUCCESS);
  ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
  Bucket theirs(first, 4, kBktData, 5);
  ASSERT_EQ(kdx_direct_write_bucket(a, theirs.p), ks::SUCCESS);
  kdxctx_def* b = open(1);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(kdx_cache_put_blocks(b, first, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_NE(flags_of(b, first, kBktData) & kEntryReleasePending, 0u) << "still held by a";
  kdx_cache_release_holds(a);
  Bucket got(first, 4, kBktData, 0);
  void* image = nullptr;
  ASSERT_EQ(kdx_cache_read(b, &image, got.p, first, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_TRUE(pattern_ok(image, 4, 5));
  kdx_cache_release_holds(b);
}

// What a node's service sends before it hands a lock on: every dirty bucket,
// listed and written under one hold of the cache lock.
TEST_F(Cache, ListAndFlushNamesExactlyWhatItWrote) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  std::set<uint32_t> want;
  for (uint32_t i = 0; i < 6; ++i) {
    Bucket b(kFirstFree + 8 * i, 4, kBktData, i);
    ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS);
    want.insert(kFirstFree + 8 * i);
  }
  kdx_cache_release_holds(a);
  std::vector<KdxCacheRange> written;
  ASSERT_EQ(kdx_cache_list_and_flush(a, &written), ks::SUCCESS);
  std::set<uint32_t> got;
  for (const KdxCacheRange& r : written) {
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(r.type, kBktData);
    got.insert(r.first);
    EXPECT_TRUE(pattern_ok(on_disk(a, r.first, 4).data(), 4, (r.first - kFirstFree) / 8));
  }
  EXPECT_EQ(got, want);
  ASSERT_EQ(kdx_cache_list_and_flush(a, &written), ks::SUCCESS);
  EXPECT_TRUE(written.empty()) << "nothing is dirty any more";
}

// The section's count of dirty entries lets the service skip its walk of a
// clean cache: it follows writes, flushes and the listing in every process
// of the cache, and a count left too high (a process that died between the
// count and the bit) is put right by the next listing, never trusted low.
TEST_F(Cache, DirtyCountTellsACleanCacheWithoutAWalk) {
  kdxctx_def* a = open(1);
  kdxctx_def* b = open(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::vector<KdxCacheRange> written;
  ASSERT_EQ(kdx_cache_list_and_flush(a, &written), ks::SUCCESS);
  EXPECT_FALSE(kdx_cache_has_dirty(b)) << "a fresh cache holds nothing dirty";
  struct Step {
    const char* what;
    int write;        // buckets written by a (0: none)
    bool flush_file;  // then the whole file written by b
    bool dirty;       // b's look afterwards
  };
  const Step steps[] = {
      {"three writes", 3, false, true},
      {"the file's flush", 0, true, false},
      {"one write more", 1, false, true},
  };
  uint32_t next = 0;
  for (const Step& st : steps) {
    for (int i = 0; i < st.write; ++i, ++next) {
      Bucket bk(kFirstFree + 8 * next, 4, kBktData, next);
      ASSERT_EQ(kdx_cache_write(a, bk.p), ks::SUCCESS) << st.what;
    }
    kdx_cache_release_holds(a);
    if (st.flush_file) {
      ASSERT_EQ(kdx_cache_flush_file(b), ks::SUCCESS) << st.what;
    }
    EXPECT_EQ(kdx_cache_has_dirty(b), st.dirty) << st.what;
  }
  ASSERT_EQ(kdx_cache_list_and_flush(b, &written), ks::SUCCESS);
  EXPECT_EQ(written.size(), 1u) << "the listing still walks when the count says dirty";
  EXPECT_FALSE(kdx_cache_has_dirty(a));
  // Too high: the next listing walks, finds nothing and puts the count right.
  ASSERT_TRUE(kdx_cache_lock(a) == ks::SUCCESS);
  CacheSec(a).set_dirty_count(5);
  kdx_cache_unlock(a);
  EXPECT_TRUE(kdx_cache_has_dirty(b));
  ASSERT_EQ(kdx_cache_list_and_flush(b, &written), ks::SUCCESS);
  EXPECT_TRUE(written.empty());
  EXPECT_FALSE(kdx_cache_has_dirty(a));
}

// A cache with 250 dirty buckets goes out as three notices: 119, 119 and 12
// ranges, in the order listed, each a whole 2048-byte buffer.
TEST_F(Cache, NoticesOf250BucketsAre119And119And12) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  for (uint32_t i = 0; i < 250; ++i) {
    Bucket b(kFirstFree + i, 1, kBktData, i);
    ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS);
  }
  kdx_cache_release_holds(a);
  std::vector<KdxCacheRange> written;
  ASSERT_EQ(kdx_cache_list_and_flush(a, &written), ks::SUCCESS);
  ASSERT_EQ(written.size(), 250u);
  std::vector<int32_t> counts;
  std::set<uint32_t> blocks;
  size_t next = 0;
  for (;;) {
    KDXX_COMM_BUF_DEF b{};
    const int32_t n = kdxx_notice_fill(&b, "00000001000000020000000", 7, 1, written, &next);
    if (n == 0) break;
    counts.push_back(n);
    EXPECT_EQ(b.cmdtype, KDXX_CMD_NOTICE);
    EXPECT_EQ(b.bufsize, 2048);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.runid.cluid, 7u);
    EXPECT_EQ(inet_payload_problem(&b, 2048 + 48), nullptr);
    const KDXX_CACHE_NOTICE_DEF* body = kdxx_notice_body(&b);
    EXPECT_EQ(body->count, n);
    EXPECT_EQ(body->broadcast, 1);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(body->entries[i].count, 1u);
      blocks.insert(body->entries[i].block);
    }
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{119, 119, 12}));
  EXPECT_EQ(blocks.size(), 250u) << "every bucket named once";
}

TEST_F(Cache, FlushIfDueAndDirtyListing) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  // Several chains ((block >> 6) & 31), more than one entry in some.
  const uint32_t blocks[] = {kFirstFree, kFirstFree + 4, kFirstFree + 64, kFirstFree + 200, kFirstFree + 204};
  for (uint32_t i = 0; i < 5; ++i) {
    Bucket b(blocks[i], 4, kBktData, i);
    ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS);
  }
  kdx_cache_release_holds(a);
  std::vector<uint32_t> listed;
  uint32_t first, count;
  uint8_t type, key;
  ASSERT_TRUE(kdx_cache_take_lock(a->cache));
  for (uint32_t i = 0; kdx_cache_entry_info(a, i, &first, &count, &type, &key) == ks::SUCCESS; ++i) {
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(type, kBktData);
    listed.push_back(first);
  }
  kdx_cache_give_lock(a->cache);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, std::vector<uint32_t>(std::begin(blocks), std::end(blocks)));
  // The first call arms the timer; 17,999 ms later nothing; 18,000 ms later the
  // idle buckets are written.
  a->last_flush_tick = 0;
  kdx_flush_if_due(a);
  const uint64_t armed = a->last_flush_tick;
  ASSERT_NE(armed, 0u);
  kdx_cache_test_advance_clock(17999);
  const uint32_t wrtphy = a->cache->cmb->wrtphy;
  a->last_flush_tick = kdx_cache_now() - 17999;
  kdx_flush_if_due(a);
  EXPECT_EQ(a->cache->cmb->wrtphy, wrtphy);
  a->last_flush_tick = kdx_cache_now() - 18000;
  kdx_flush_if_due(a);
  EXPECT_EQ(a->cache->cmb->wrtphy, wrtphy + 5);
  EXPECT_EQ(kdx_cache_entry_info(a, 0, &first, &count, &type, &key), ks::NOMORE);
}

TEST_F(Cache, AFailedWriteLeavesTheBucketDirty) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  Bucket b(kFirstFree, 4, kBktData, 9);
  ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS);
  kdx_cache_release_holds(a);
  platform::file_fault_fail_nth_write(1);
  EXPECT_FALSE(kdx_ok(kdx_cache_flush_file(a)));
  platform::file_fault_fail_nth_write(0);
  EXPECT_EQ(flags_of(a, kFirstFree, kBktData), 0x100u | kEntryDirty) << "still dirty after the failure";
  a->first_error = 0;  // the context's sticky error is the engine's, not the cache's
  ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
  EXPECT_TRUE(pattern_ok(on_disk(a, kFirstFree, 4).data(), 4, 9));
}

TEST_F(Cache, SmallCacheMakesRoomWithoutLosingBuckets) {
  kdxctx_def* a = open(1, int64_t(kCacheMinBytes) + 1);
  ASSERT_NE(a, nullptr);
  // 2 MiB of bucket space; 400 buckets of 8 KiB need 3.2 MiB: dirty ones are
  // written in batches to make room.
  constexpr uint32_t kCount = 400;
  for (uint32_t i = 0; i < kCount; ++i) {
    Bucket b(kFirstFree + i * kDataBlocks, kDataBlocks, kBktData, i);
    ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS) << i;
    kdx_cache_release_holds(a);
  }
  for (uint32_t i = 0; i < kCount; ++i) {
    Bucket buf(kFirstFree + i * kDataBlocks, kDataBlocks, kBktData, 0);
    void* img = nullptr;
    ASSERT_EQ(kdx_cache_read(a, &img, buf.p, kFirstFree + i * kDataBlocks, kDataBlocks, kBktData, 0),
              ks::SUCCESS);
    ASSERT_TRUE(pattern_ok(img, kDataBlocks, i)) << i;
    kdx_cache_release_holds(a);
  }
  uint64_t free_bytes;
  uint32_t extents, slots;
  ASSERT_TRUE(kdx_cache_take_lock(a->cache));
  kdx_cache_free_totals(a, &free_bytes, &extents, &slots);
  kdx_cache_give_lock(a->cache);
  EXPECT_LT(free_bytes, uint64_t(kDataBlocks) * 512 * 2) << "the space is in use, not leaked";
}

// A cache full of dirty buckets, all just used and as large as the one asked
// for (a file being loaded): making room writes back a batch -- a tenth of the
// cache, or nearly all of it for a loading context -- not one bucket per call.
TEST_F(Cache, AFullCacheOfFreshDirtyBucketsWritesABatch) {
  struct Case {
    uint32_t flags;
    uint32_t min_percent_clean;
  };
  for (const Case& t : {Case{0, 9}, Case{KDX_CF_FLUSHMOST, 90}}) {
    SCOPED_TRACE(t.flags);
    kdxctx_def* a = open(1, int64_t(kCacheMinBytes) + 1);
    ASSERT_NE(a, nullptr);
    a->flags |= t.flags;
    const uint32_t before = a->cache->cmb->wrtphy;
    uint32_t n = 0;
    for (; n < 1000 && a->cache->cmb->wrtphy == before; ++n) {
      Bucket b(kFirstFree + n * kDataBlocks, kDataBlocks, kBktData, n);
      ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS) << n;
      kdx_cache_release_holds(a);
    }
    ASSERT_LT(n, 1000u) << "the cache never filled";
    uint32_t cached = 0, clean = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t f = flags_of(a, kFirstFree + i * kDataBlocks, kBktData);
      if (f == 0) continue;
      ++cached;
      if (!(f & kEntryDirty)) ++clean;
    }
    EXPECT_GE(clean * 100, cached * t.min_percent_clean) << clean << " of " << cached << " cached buckets clean";
    for (uint32_t i = 0; i < n; ++i) {
      Bucket buf(kFirstFree + i * kDataBlocks, kDataBlocks, kBktData, 0);
      void* img = nullptr;
      ASSERT_EQ(kdx_cache_read(a, &img, buf.p, kFirstFree + i * kDataBlocks, kDataBlocks, kBktData, 0),
                ks::SUCCESS);
      ASSERT_TRUE(pattern_ok(img, kDataBlocks, i)) << i;
      kdx_cache_release_holds(a);
    }
    close(a);
  }
}

// A reader that finds its bucket cached but cannot hold it (no slot left for
// the hold, and a backup never makes room) gets the cached image, not the
// disk's: a dirty entry is newer than the disk. A backup holds every bucket it
// reads until it ends, so its holds can use up the slots of a small cache.
TEST_F(Cache, ABucketThatCannotBeHeldIsReadFromTheCacheNotTheDisk) {
  kdxctx_def* a = open(1, int64_t(kCacheMinBytes) + 1);
  ASSERT_NE(a, nullptr);
  // Each bucket twice: the first version on the disk, the second dirty in the
  // cache where it fits (2 MiB of bucket space, 8 KiB buckets).
  constexpr uint32_t kCount = 400;
  for (uint32_t v = 0; v < 2; ++v) {
    for (uint32_t i = 0; i < kCount; ++i) {
      Bucket b(kFirstFree + i * kDataBlocks, kDataBlocks, kBktData, i + v * 1000);
      ASSERT_EQ(kdx_cache_write(a, b.p), ks::SUCCESS) << i;
      kdx_cache_release_holds(a);
    }
    if (v == 0) {
      ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
    }
  }
  kdxctx_def* bk = open(4);
  ASSERT_NE(bk, nullptr);
  // The backup takes every free slot (it cannot make room for more).
  std::vector<uint64_t> taken;
  ASSERT_TRUE(kdx_cache_take_lock(bk->cache));
  for (KDX_STATUS st = ks::SUCCESS;;) {
    const uint64_t slot = kdx_cache_alloc_slot(bk, &st);
    if (slot == 0) break;
    taken.push_back(slot);
  }
  kdx_cache_give_lock(bk->cache);
  uint32_t dirty = 0;
  for (uint32_t i = 0; i < kCount; ++i) {
    const uint32_t first = kFirstFree + i * kDataBlocks;
    if (!(flags_of(a, first, kBktData) & kEntryDirty)) continue;
    ++dirty;
    Bucket buf(first, kDataBlocks, kBktData, 0);
    ASSERT_EQ(kdx_read_bucket(bk, buf.p, first, kDataBlocks, kBktData, 0), ks::SUCCESS) << i;
    EXPECT_EQ(holders_of(a, first, kBktData), 0u) << "no slot for a hold";
    ASSERT_TRUE(pattern_ok(buf.p, kDataBlocks, i + 1000)) << "bucket " << i << " is its second version";
  }
  EXPECT_GT(dirty, 100u) << "the second versions are in the cache";
  ASSERT_TRUE(kdx_cache_take_lock(bk->cache));
  for (uint64_t slot : taken) kdx_cache_free_slot(bk, slot);
  kdx_cache_give_lock(bk->cache);
}

// A shared-memory folder without room for the cache: the open fails with 152
// and leaves no section behind there. With the pages left unreserved the open
// went through and the process died of SIGBUS at the first page the folder
// could not give. The child has a 4 MB /dev/shm of its own, in a mount
// namespace of its own; where it may not make one, the test is skipped.
TEST_F(Cache, AFullSharedMemoryFolderGives152) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=4m") != 0) {
      _exit(77);
    }
    kdxctx_def* c = nullptr;
    const KDX_STATUS s = kdx_open(&c, path_.c_str(), KDX_MODE_SHARED, int64_t{64} << 20);
    if (c != nullptr) (void)kdx_close(c);
    // The attach mutex's small object may stay (the next opener takes it
    // over); no section may.
    uintmax_t left = 0;
    std::error_code ec;
    for (const auto& d : std::filesystem::directory_iterator("/dev/shm", ec)) left += d.file_size(ec);
    const bool empty = left < (uintmax_t{1} << 20);
    _exit(s != ks::CACHEALLOC ? 1 : empty ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own here";
  ASSERT_TRUE(WIFEXITED(status)) << "the opener died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the open did not fail with 152; 2: a section left in /dev/shm";
}

// The section's pages are reserved as the cache fills: a shared-memory folder
// with room for the header and a few MiB, but not for the 64 MiB section
// asked for, lets the open through, and when the folder is full the cache
// stops growing and the buckets go to the disk without it: no SIGBUS, every
// add kept. (With the whole section reserved at its creation, the open was
// refused with 152; with each allocation trying the reservation again, the
// adds took minutes in the kernel.) Own mount namespace as above, or skipped.
TEST_F(Cache, ACacheOutgrowingAFullSharedMemoryFolderGoesOnWithoutIt) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=12m") != 0) {
      _exit(77);
    }
    constexpr uint32_t kRecords = 120000;   // 12 MB of records: far more than the folder has left after the open
    kdxctx_def* c = nullptr;
    if (kdx_open(&c, path_.c_str(), KDX_MODE_SHARED, int64_t{64} << 20) != ks::SUCCESS) _exit(1);
    std::vector<uint8_t> rec(100);
    for (uint32_t i = 0; i < kRecords; ++i) {
      std::memset(rec.data(), int('a' + i % 26), rec.size());
      std::memcpy(rec.data(), &i, 4);
      kdxrecptr_def rp{};
      if (kdx_put_record(c, &rp, rec.data(), uint32_t(rec.size())) != ks::SUCCESS) _exit(2);
    }
    struct statvfs fs{};
    if (statvfs("/dev/shm", &fs) != 0 || uint64_t(fs.f_bavail) * fs.f_frsize > (uint64_t{2} << 20)) _exit(7);
    if (kdx_close(c) != ks::SUCCESS) _exit(3);
    if (kdx_open(&c, path_.c_str(), KDX_MODE_SHARED, int64_t{64} << 20) != ks::SUCCESS) _exit(4);
    std::vector<bool> seen(kRecords, false);
    uint32_t n = 0, len = 0;
    KDX_STATUS st = kdx_extract_init(c, 0, 0, nullptr, 0, nullptr);
    for (kdxrecptr_def rp{}; kdx_ok(st);) {
      st = kdx_extract_read(c, &rp, uint32_t(rec.size()), rec.data(), &len);
      if (!kdx_ok(st)) break;
      uint32_t id = 0;
      std::memcpy(&id, rec.data(), 4);
      if (id >= kRecords || seen[id] || rec[99] != uint8_t('a' + id % 26)) _exit(5);
      seen[id] = true;
      ++n;
    }
    (void)kdx_close(c);
    _exit(n == kRecords ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own here";
  ASSERT_TRUE(WIFEXITED(status)) << "the writer died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1/4: an open failed; 2: an add failed; 3: the close failed; "
                                       "5: a record read back wrong; 6: records missing; "
                                       "7: the cache never filled the folder";
}

TEST_F(Cache, ResizeIsFollowedByTheOtherOpener) {
  kdxctx_def* a = open(1);
  kdxctx_def* b = open(1);
  ASSERT_TRUE(a && b);
  Bucket v(kFirstFree, 4, kBktData, 11);
  ASSERT_EQ(kdx_cache_write(b, v.p), ks::SUCCESS);
  kdx_cache_release_holds(b);
  // b is inside a record operation, holding an image, when a resizes.
  Bucket other(kFirstFree + 64, 4, kBktData, 12);
  ASSERT_EQ(kdx_cache_write(b, other.p), ks::SUCCESS);
  kdx_cache_release_holds(b);
  void* held = nullptr;
  Bucket hb(kFirstFree + 64, 4, kBktData, 0);
  ASSERT_EQ(kdx_cache_read(b, &held, hb.p, kFirstFree + 64, 4, kBktData, 0), ks::SUCCESS);
  ASSERT_EQ(kdx_cache_resize(a, 8 << 20), ks::SUCCESS);
  EXPECT_EQ(a->cache->cmb->generation, 2);
  EXPECT_EQ(b->cache->generation, 1) << "b still maps the old section";
  void* img = nullptr;
  Bucket buf(kFirstFree, 4, kBktData, 0);
  ASSERT_EQ(kdx_cache_read(b, &img, buf.p, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_EQ(b->cache->generation, 2);
  EXPECT_EQ(b->cache->mapped_size, uint64_t(8 << 20));
  EXPECT_TRUE(pattern_ok(img, 4, 11)) << "b's dirty bucket was written before it moved";
  EXPECT_TRUE(pattern_ok(held, 4, 12)) << "an image held across the move stays readable";
  kdx_cache_release_holds(b);
}

TEST_F(Cache, ProcessesShareTheCacheAndTheLastWriterFlushes) {
  constexpr int kProcs = 3;
  constexpr uint32_t kPer = 40;
  std::vector<std::unique_ptr<Child>> kids;
  for (int p = 0; p < kProcs; ++p) {
    kids.push_back(std::make_unique<Child>([&, p](int in, int out) {
      kdxctx_def* c = nullptr;
      if (kdx_open(&c, path_.c_str(), 1, 0) != ks::SUCCESS) return 3;
      for (uint32_t i = 0; i < kPer; ++i) {
        uint32_t n = uint32_t(p) * kPer + i;
        Bucket b(kFirstFree + n * 4, 4, kBktData, n);
        if (kdx_op_begin(c, 1) != ks::SUCCESS) return 4;
        if (kdx_cache_write(c, b.p) != ks::SUCCESS) return 5;
        kdx_cache_release_holds(c);
        (void)kdx_op_end(c, 1);
      }
      child_send(out, 'w');
      (void)child_receive(in);
      // Every process reads every other's buckets through the shared cache.
      for (uint32_t n = 0; n < kProcs * kPer; ++n) {
        Bucket buf(kFirstFree + n * 4, 4, kBktData, 0);
        void* img = nullptr;
        if (kdx_cache_read(c, &img, buf.p, kFirstFree + n * 4, 4, kBktData, 0) != ks::SUCCESS) return 6;
        if (!pattern_ok(img, 4, n)) return 7;
        kdx_cache_release_holds(c);
      }
      return kdx_ok(kdx_close(c)) ? 0 : 8;
    }));
  }
  for (auto& k : kids) ASSERT_EQ(k->receive(), 'w');
  for (auto& k : kids) k->send('r');
  for (auto& k : kids) EXPECT_EQ(k->wait_exit(), 0);
  // Nobody is attached now: every bucket is on the disk.
  kdxctx_def* a = open(1, -1);
  ASSERT_NE(a, nullptr);
  for (uint32_t n = 0; n < kProcs * kPer; ++n) {
    auto disk = on_disk(a, kFirstFree + n * 4, 4);
    ASSERT_TRUE(pattern_ok(disk.data(), 4, n)) << n;
    ASSERT_EQ(kdx_check_bucket(a, kFirstFree + n * 4, reinterpret_cast<kdxid_def*>(disk.data()), false,
                               disk.size()),
              ks::SUCCESS);
  }
}

TEST_F(Cache, AKilledHolderLosesItsHoldsAtTheSweep) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  Bucket v(kFirstFree, 4, kBktData, 12);
  ASSERT_EQ(kdx_cache_write(a, v.p), ks::SUCCESS);
  kdx_cache_release_holds(a);
  ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
  Child holder([&](int in, int out) {
    kdxctx_def* c = nullptr;
    if (kdx_open(&c, path_.c_str(), 1, 0) != ks::SUCCESS) return 3;
    Bucket buf(kFirstFree, 4, kBktData, 0);
    void* img = nullptr;
    if (kdx_cache_read(c, &img, buf.p, kFirstFree, 4, kBktData, 0) != ks::SUCCESS) return 4;
    child_send(out, 'h');
    (void)child_receive(in);  // holds until killed
    return 0;
  });
  ASSERT_EQ(holder.receive(), 'h');
  EXPECT_EQ(holders_of(a, kFirstFree, kBktData), 1u);
  ASSERT_EQ(kdx_cache_invalidate(a, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_EQ(flags_of(a, kFirstFree, kBktData), 0x100u | kEntryReleasePending);
  holder.kill_and_reap();
  // Sweeps run at most once a second (the test clock is moved on).
  uint64_t until = platform::tick_ms() + 30000;
  for (uint32_t i = 0; flags_of(a, kFirstFree, kBktData) != 0 && platform::tick_ms() < until; ++i) {
    platform::sleep_ms(200);
    kdx_cache_test_advance_clock(1000);
    Bucket other(kFirstFree + 64 + 4 * i, 4, kBktData, 1);
    ASSERT_EQ(kdx_cache_write(a, other.p), ks::SUCCESS);  // a store runs the sweep when due
    kdx_cache_release_holds(a);
  }
  EXPECT_EQ(flags_of(a, kFirstFree, kBktData), 0u) << "the dead process's hold went, and the entry with it";
}

TEST_F(Cache, ADeadCacheLockHolderIsTakenOverAndItsHalfCopiedBucketDropped) {
  kdxctx_def* a = open(1);
  ASSERT_NE(a, nullptr);
  Bucket v(kFirstFree, 4, kBktData, 12);
  ASSERT_EQ(kdx_cache_write(a, v.p), ks::SUCCESS);
  ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);  // the disk holds pattern 12
  Bucket w(kFirstFree + 8, 4, kBktData, 13);
  ASSERT_EQ(kdx_cache_write(a, w.p), ks::SUCCESS);  // whole, dirty, only in the cache
  kdx_cache_release_holds(a);
  // The victim dies holding the cache lock halfway through copying a new image
  // over the first bucket's entry.
  Child victim([&](int in, int out) {
    kdxctx_def* c = nullptr;
    if (kdx_open(&c, path_.c_str(), 1, 0) != ks::SUCCESS) return 3;
    if (!kdx_cache_take_lock(c->cache)) return 4;
    CacheSec s(c);
    uint64_t e = 0;
    if (s.lookup(kBktData, kFirstFree, 4, 0, &e) != ks::SUCCESS) return 5;
    s.set_flags(e, s.flags(e) | kEntryUpdating | kEntryDirty);
    std::memset(s.image_ptr(e) + 512, 0xEE, 512);
    child_send(out, 'l');
    (void)child_receive(in);  // until killed
    return 0;
  });
  ASSERT_EQ(victim.receive(), 'l');
  victim.kill_and_reap();
  const uint64_t t0 = platform::tick_ms();
  Bucket buf(kFirstFree, 4, kBktData, 0);
  void* img = nullptr;
  ASSERT_EQ(kdx_cache_read(a, &img, buf.p, kFirstFree, 4, kBktData, 0), ks::SUCCESS);
  EXPECT_LT(platform::tick_ms() - t0, 20000u) << "the dead holder's cache lock is taken over";
  EXPECT_TRUE(pattern_ok(img, 4, 12)) << "the half-copied image is never served: the disk's copy is";
  kdx_cache_release_holds(a);
  EXPECT_EQ(a->cache->cmb->mode_flags & kCmbModeSuspect, 0u);
  EXPECT_EQ(flags_of(a, kFirstFree + 8, kBktData), 0x100u | kEntryDirty) << "a whole dirty bucket stays";
  ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
  EXPECT_TRUE(pattern_ok(on_disk(a, kFirstFree + 8, 4).data(), 4, 13));
  EXPECT_TRUE(pattern_ok(on_disk(a, kFirstFree, 4).data(), 4, 12)) << "nor is it written";
}

// A holder of the cache lock killed inside a move of an entry to the front of
// one of its chains (a look-up moves it on its hash chain, a use on its LRU
// chain: an unlink, then an insert) leaves the entry on the other chain only.
// A dirty bucket so left, whole and the only copy of finished work, still
// reaches the disk: through the next user that takes the lock over (its reads
// find the bucket, its flush writes it), or through the next opener when the
// dead holder was the last user (the abandoned cache's write-back).
TEST_F(Cache, AnEntryLeftOffOneChainByADeadCacheLockHolderIsStillReadAndWritten) {
  const struct {
    const char* name;
    bool lru;      // unlinked from its LRU chain, else from its hash chain
    bool keeper;   // another user keeps the file open, else nobody does
  } cases[] = {{"off its LRU chain, a user left", true, true},
               {"off its hash chain, a user left", false, true},
               {"off its LRU chain, nobody left", true, false},
               {"off its hash chain, nobody left", false, false}};
  uint32_t first = kFirstFree;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    first += 16;
    kdxctx_def* a = k.keeper ? open(1) : nullptr;
    if (k.keeper) {
      ASSERT_NE(a, nullptr);
    }
    Child victim([&](int in, int out) {
      kdxctx_def* c = nullptr;
      if (kdx_open(&c, path_.c_str(), 1, 0) != ks::SUCCESS) return 3;
      // The disk holds pattern 12 and a neighbour, the cache 13 (its only
      // dirty bucket).
      Bucket old(first, 4, kBktData, 12), w(first + 4, 4, kBktData, 14);
      if (kdx_cache_write(c, old.p) != ks::SUCCESS || kdx_cache_write(c, w.p) != ks::SUCCESS ||
          kdx_cache_flush_file(c) != ks::SUCCESS) {
        return 4;
      }
      Bucket v(first, 4, kBktData, 13);
      if (kdx_cache_write(c, v.p) != ks::SUCCESS) return 5;
      kdx_cache_release_holds(c);
      if (!kdx_cache_take_lock(c->cache)) return 6;
      CacheSec s(c);
      uint64_t e = 0;
      if (s.lookup(kBktData, first, 4, 0, &e) != ks::SUCCESS) return 7;
      s.list().unlink(k.lru ? e + slot_off::kLruPair : e);   // the move's first half
      child_send(out, 'u');
      (void)child_receive(in);  // until killed
      return 0;
    });
    ASSERT_EQ(victim.receive(), 'u');
    victim.kill_and_reap();
    if (k.keeper) {
      // The lock is taken over by a read of the neighbour (a read of the
      // bucket itself would move it back onto both chains).
      Bucket buf(first, 4, kBktData, 0);
      void* img = nullptr;
      ASSERT_EQ(kdx_cache_read(a, &img, buf.p, first + 4, 4, kBktData, 0), ks::SUCCESS);
      kdx_cache_release_holds(a);
      bool listed = false;
      uint32_t at = 0, count = 0;
      uint8_t type = 0, keynum = 0;
      for (uint32_t i = 0; kdx_cache_entry_info(a, i, &at, &count, &type, &keynum) == ks::SUCCESS; ++i) {
        listed = listed || at == first;
      }
      EXPECT_TRUE(listed) << "the walk of the dirty buckets finds it";
      ASSERT_EQ(kdx_cache_read(a, &img, buf.p, first, 4, kBktData, 0), ks::SUCCESS);
      EXPECT_TRUE(pattern_ok(img, 4, 13)) << "the read finds the cached bucket, not the disk's older copy";
      kdx_cache_release_holds(a);
      ASSERT_EQ(kdx_cache_flush_file(a), ks::SUCCESS);
      EXPECT_TRUE(pattern_ok(on_disk(a, first, 4).data(), 4, 13)) << "the flush writes it";
      close(a);
    } else {
      kdxctx_def* b = open(1);
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(pattern_ok(on_disk(b, first, 4).data(), 4, 13)) << "the next opener writes it back";
      close(b);
    }
    EXPECT_TRUE(pattern_ok(on_disk(open(1, -1), first + 4, 4).data(), 4, 14)) << "and its neighbour";
    close(open_.back());
  }
}

// The first opener builds the file's cache section holding the cache lock; one
// killed at a step of the building leaves a section only partly laid (its
// chain heads zero pages until laid, naming offsets far outside the section).
// The next opener, alone with the file, passes over such a section instead of
// walking it, builds its own, and finds what the disk holds: also when the
// killed builder had just written back an abandoned cache of a killed writer.
int g_die_at_step = 0;
void die_at_build_step(int step) {
  if (step == g_die_at_step) ::raise(SIGKILL);
}

TEST_F(Cache, AFirstOpenerKilledBuildingTheSectionLeavesTheNextOpenerAWholeCache) {
  uint32_t first = kFirstFree;
  for (const bool abandoned : {false, true}) {
    for (const int step : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << "killed at step " << step << (abandoned ? ", after a write-back" : ""));
      first += 16;
      const uint32_t seed = 40 + uint32_t(step);
      if (abandoned) {
        // A writer dies with the bucket dirty in the cache, nobody else attached.
        Child writer([&](int in, int out) {
          kdxctx_def* c = nullptr;
          if (kdx_open(&c, path_.c_str(), 1, 0) != ks::SUCCESS) return 3;
          Bucket v(first, 4, kBktData, seed);
          if (kdx_cache_write(c, v.p) != ks::SUCCESS) return 4;
          child_send(out, 'w');
          (void)child_receive(in);  // until killed
          return 0;
        });
        ASSERT_EQ(writer.receive(), 'w');
        writer.kill_and_reap();
      } else {
        kdxctx_def* a = open(1);
        ASSERT_NE(a, nullptr);
        Bucket v(first, 4, kBktData, seed);
        ASSERT_EQ(kdx_cache_write(a, v.p), ks::SUCCESS);
        close(a);
      }
      g_die_at_step = step;
      Child builder([&](int, int) {
        kdx_cache_build_hook(die_at_build_step);
        kdxctx_def* c = nullptr;
        (void)kdx_open(&c, path_.c_str(), 1, 0);
        return 3;   // not reached
      });
      EXPECT_EQ(builder.wait_exit(), 128 + SIGKILL) << "killed while building";
      // In a child: a walk of the half-laid section would kill the opener.
      Child next([&](int, int) {
        kdxctx_def* c = nullptr;
        if (kdx_open(&c, path_.c_str(), 1, 0) != ks::SUCCESS) return 3;
        if (!pattern_ok(on_disk(c, first, 4).data(), 4, seed)) return 4;
        Bucket buf(first, 4, kBktData, 0);
        void* img = nullptr;
        if (kdx_cache_read(c, &img, buf.p, first, 4, kBktData, 0) != ks::SUCCESS || !pattern_ok(img, 4, seed)) {
          return 5;
        }
        kdx_cache_release_holds(c);
        return kdx_close(c) == ks::SUCCESS ? 0 : 6;
      });
      EXPECT_EQ(next.wait_exit(), 0) << "3: the open failed; 4: the disk lacks the bucket; 5: the read; 6: the close";
    }
  }
}

// A writer killed with buckets dirty in the cache (finished work, not yet
// written) while only readers keep the file: the last of them to close is the
// last user, and the section must not go with the buckets in it: they reach
// the disk through the next opener. The writer dies before its close (still
// counted as attached), or inside it: its detach, under the cache lock, no
// longer counts it and has not yet written the cache. Also with the reader
// opened read-only as a backup.
TEST_F(Cache, AKilledWritersDirtyBucketsOutliveTheLastReadersClose) {
  uint32_t first = kFirstFree;
  for (const uint32_t mode : {2u, 4u}) {
    for (const bool in_detach : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "the last user's mode " << mode
                                        << (in_detach ? ", killed inside its detach" : ", killed before its close"));
      first += 16;
      const uint32_t seed = 50 + mode + (in_detach ? 1 : 0);
      kdxctx_def* r = open(mode);
      ASSERT_NE(r, nullptr);
      Child writer([&](int in, int out) {
        kdxctx_def* c = nullptr;
        if (kdx_open(&c, path_.c_str(), 1, 0) != ks::SUCCESS) return 3;
        Bucket v(first, 4, kBktData, seed);
        if (kdx_cache_write(c, v.p) != ks::SUCCESS) return 4;
        kdx_cache_release_holds(c);
        if (in_detach) {
          // The detach's first steps: the cache lock, the count of attached.
          if (!kdx_cache_take_lock(c->cache)) return 5;
          c->cache->cmb->attached--;
        }
        child_send(out, 'w');
        (void)child_receive(in);  // until killed
        return 0;
      });
      ASSERT_EQ(writer.receive(), 'w');
      writer.kill_and_reap();
      close(r);
      kdxctx_def* b = open(1);
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(pattern_ok(on_disk(b, first, 4).data(), 4, seed)) << "the dead writer's bucket reached the disk";
      close(b);
    }
  }
}

TEST_F(Cache, KilledInsideAnOperationAndARecordLock) {
  const kdxrecptr_def rec{kFirstFree, 3, 1};
  kdxctx_def* a = open(1);  // before the victim takes the operation lock: open runs operations too
  ASSERT_NE(a, nullptr);
  Child victim([&](int in, int out) {
    kdxctx_def* c = nullptr;
    if (kdx_open(&c, path_.c_str(), 1, 0) != ks::SUCCESS) return 3;
    if (kdx_reclock_lock(c, &rec, 1) != ks::SUCCESS) return 4;
    if (kdx_op_begin(c, 1) != ks::SUCCESS) return 5;
    child_send(out, 'i');
    (void)child_receive(in);  // inside the operation, holding the record, until killed
    return 0;
  });
  ASSERT_EQ(victim.receive(), 'i');
  EXPECT_EQ(kdx_reclock_try_lock(a, &rec, 1), ks::RLKALREADY);
  victim.kill_and_reap();
  const uint64_t t0 = platform::tick_ms();
  ASSERT_EQ(kdx_op_begin(a, 2), ks::SUCCESS) << "the dead holder's operation lock is taken over";
  EXPECT_LT(platform::tick_ms() - t0, 20000u);
  EXPECT_EQ(kdx_op_end(a, 2), ks::SUCCESS);
  EXPECT_EQ(kdx_reclock_lock(a, &rec, 1), ks::GRANTED) << "and its record lock";
  EXPECT_EQ(kdx_reclock_unlock(a, &rec), ks::SUCCESS);
}

TEST_F(Cache, BackupSeesEveryBucketBeforeWritersOverwriteIt) {
  struct Shared {
    std::atomic<int> done;
  };
  tv::testing::SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  kdxctx_def* bk = open(4);
  ASSERT_NE(bk, nullptr);
  ASSERT_NE(bk->cache, nullptr);
  ASSERT_EQ(bk_begin(bk->cache->rl), ks::SUCCESS);
  constexpr uint32_t kPer = 15;
  std::vector<std::unique_ptr<Child>> writers;
  for (uint32_t p = 0; p < 2; ++p) {
    writers.push_back(std::make_unique<Child>([&, p](int, int) {
      kdxctx_def* c = nullptr;
      if (kdx_open(&c, path_.c_str(), 1, 0) != ks::SUCCESS) return 3;
      for (uint32_t i = 0; i < kPer; ++i) {
        Bucket b(kFirstFree + (p * kPer + i) * 4, 4, kBktData, i);
        if (kdx_cache_write(c, b.p) != ks::SUCCESS) return 4;
        kdx_cache_release_holds(c);
      }
      sh->done.fetch_add(1);
      return kdx_ok(kdx_close(c)) ? 0 : 5;
    }));
  }
  std::set<uint32_t> posted;
  uint64_t until = platform::tick_ms() + 60000;
  while (sh->done.load() < 2 && platform::tick_ms() < until) {
    uint32_t block = 0;
    if (bk_next_posted(bk->cache->rl, &block) == ks::SUCCESS) {
      posted.insert(block);  // the backup copies the bucket's old bytes here
      ASSERT_EQ(bk_mark_copied(bk->cache->rl, block), ks::SUCCESS);
    } else {
      std::this_thread::yield();
    }
  }
  for (auto& w : writers) EXPECT_EQ(w->wait_exit(), 0);
  EXPECT_EQ(posted.size(), size_t(2 * kPer)) << "every data bucket written was posted first";
  EXPECT_EQ(bk_end(bk->cache->rl), ks::SUCCESS);
}

}  // namespace
}  // namespace tv::kdx
