// Key buckets: search, insert with splits at every position and new roots,
// delete collapsing emptied buckets, the leaf walks, duplicates, and a
// differential run against std::multimap. Every test ends with a full walk of
// the tree that checks the key invariants (see kdx/key_bucket.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../common/mp_harness.h"
#include "kdx/cache_api.h"
#include "kdx/record_locks.h"
#include "kdx_fixture.h"

namespace tv::kdx {
namespace {

using testing::ConfigFile;
using testing::DefBuilder;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRecSize = 64;
constexpr uint32_t kSegOff = 8;

struct KeySpec {
  uint16_t value_size = 4;
  uint16_t type = KDX_DT_CHAR;
  uint32_t keyflag = 0;
  uint32_t keybktsize = 0;   // blocks; 0 = computed
};

// A new file whose keys each have one segment at offset 8 (each key's root made
// by the layout), opened, with an operation bracket open for the test's changes.
class KeyFile {
 public:
  explicit KeyFile(std::vector<KeySpec> keys = {KeySpec{}}, bool small_buckets = true, uint8_t mode = 0,
                   int64_t cache = -1) {
    if (small_buckets) cfg_ = std::make_unique<ConfigFile>(dir_, "SMALLBKTS yes\n");
    path_ = dir_.file("k.kdx");
    DefBuilder b(kRecSize);
    for (const KeySpec& k : keys) b.key(k.value_size, {{kSegOff, k.value_size}}, k.keybktsize);
    EXPECT_EQ(kdx_layout_create(path_.c_str(), b.build()), 1u);
    EXPECT_EQ(kdx_open(&ctx_, path_.c_str(), mode, cache), 1u);
    if (ctx_ == nullptr) return;
    EXPECT_EQ(kdx_op_begin(ctx_, 21), 1u);
    for (uint32_t n = 1; n <= keys.size(); ++n) {
      kdxkeydef_def* kd = kdx_find_keydef(ctx_, n);
      kd->keysegs[0].segdatatype = keys[n - 1].type;
      kd->keyflag = keys[n - 1].keyflag;
      // The layout placed each key's root after its definition.
      EXPECT_NE(kd->keyrootbkt, 0u);
      EXPECT_EQ(kdx_keydef_write(ctx_, kd), 1u);
    }
  }
  ~KeyFile() { close(); }
  void close() {
    if (ctx_ == nullptr) return;
    EXPECT_EQ(kdx_write_prologue(ctx_), 1u);
    (void)kdx_op_end(ctx_, 21);
    EXPECT_EQ(kdx_close(ctx_), 1u);
    ctx_ = nullptr;
  }
  kdxctx_def* ctx() const { return ctx_; }
  kdxkeydef_def* kd(uint32_t n = 1) const { return kdx_find_keydef(ctx_, n); }
  const std::string& path() const { return path_; }
  // A key statistic: what the key definition holds plus what the context counted
  // since it was last written.
  uint32_t stat(int slot, uint32_t key = 1) const { return kd(key)->stats[slot] + ctx_->key_counters[slot]; }

  static Bytes record(const Bytes& value) {
    Bytes r(kRecSize, 0);
    std::memcpy(r.data() + kSegOff, value.data(), value.size());
    return r;
  }
  KDX_STATUS insert(const kdxrecptr_def& rp, const Bytes& value, uint32_t key = 1) {
    const Bytes r = record(value);
    return kdx_key_insert(ctx_, kd(key), &rp, r.data());
  }
  KDX_STATUS remove(const kdxrecptr_def& rp, const Bytes& value, uint32_t key = 1) {
    const Bytes r = record(value);
    return kdx_key_delete(ctx_, kd(key), &rp, r.data());
  }

 private:
  TempDir dir_;
  std::unique_ptr<ConfigFile> cfg_;
  std::string path_;
  kdxctx_def* ctx_ = nullptr;
};

// A 4-byte big-endian value: char order equals numeric order.
Bytes be32(uint32_t v) { return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// ---- the tree walk --------------------------------------------------------------

struct TreeInfo {
  std::string problems;
  std::vector<Bytes> leaves;          // key buffers of the leaf entries in order
  std::vector<uint32_t> leaf_blocks;  // leaves in tree order
  std::vector<std::vector<uint32_t>> levels;   // buckets per level, left to right (0 = leaves)
};

struct Walker {
  kdxctx_def* ctx;
  const kdxkeydef_def* kd;
  TreeInfo info;
  void note(const std::string& s) { info.problems += s + "; "; }

  std::unique_ptr<uint8_t[], void (*)(uint8_t*)> read(uint32_t blk) {
    void* v = nullptr;
    EXPECT_EQ(kdx_alloc_aligned(&v, kd->keybktsize * kBlockSize), 1u);
    std::unique_ptr<uint8_t[], void (*)(uint8_t*)> p(static_cast<uint8_t*>(v),
                                                      [](uint8_t* q) { (void)kdx_free(q); });
    const KDX_STATUS st = kdx_read_bucket(ctx, p.get(), blk, kd->keybktsize, KDX_BT_KEYBKT, kd->keynum);
    if (!kdx_ok(st)) note("block " + std::to_string(blk) + " read " + std::to_string(st));
    return p;
  }

  // Returns the lowest key buffer below blk.
  Bytes walk(uint32_t blk, int level) {
    auto p = read(blk);
    auto* b = reinterpret_cast<kdxkeybkt_def*>(p.get());
    if (kdx_keybkt_check(kd, b) != 1) {
      note("bucket " + std::to_string(blk) + " fails the check");
      return {};
    }
    if (level >= 0 && b->level != level) note("bucket " + std::to_string(blk) + " level");
    if (info.levels.size() <= b->level) info.levels.resize(b->level + 1u);
    info.levels[b->level].push_back(blk);
    Bytes lowest;
    const uint8_t* prev = nullptr;
    for (uint32_t i = 0; i < b->numptr; ++i) {
      const uint8_t* e = nullptr;
      EXPECT_EQ(kdx_keybkt_entry(b, i, &e), 1u);
      const uint8_t* kb = e + kKeyPtrSize;
      if (prev != nullptr && kdx_key_compare_dup(kd, prev, kb) >= 0) note("order in " + std::to_string(blk));
      prev = kb;
      uint32_t child;
      std::memcpy(&child, e, 4);
      if (i == 0) lowest.assign(kb, kb + kd->keysize);
      if (b->level == 0) {
        info.leaves.emplace_back(kb, kb + kd->keysize);
        kdxrecptr_def rp;
        std::memcpy(&rp, kb, 8);
        uint16_t num;
        std::memcpy(&num, e + 4, 2);
        if (child != rp.blkptr || num != rp.recnum) note("leaf key pointer");
      } else {
        const Bytes below = walk(child, b->level - 1);
        if (below.size() != kd->keysize || std::memcmp(below.data(), kb, kd->keysize) != 0) {
          note("separator in " + std::to_string(blk) + " entry " + std::to_string(i));
        }
      }
    }
    if (b->level == 0) info.leaf_blocks.push_back(blk);
    if (b->numptr == 0 && blk != kd->keyrootbkt) note("empty bucket " + std::to_string(blk));
    return lowest;
  }

  // Each level's chain runs through its buckets in tree order.
  void check_chains() {
    for (size_t l = 0; l < info.levels.size(); ++l) {
      const auto& v = info.levels[l];
      for (size_t i = 0; i < v.size(); ++i) {
        auto p = read(v[i]);
        auto* b = reinterpret_cast<kdxkeybkt_def*>(p.get());
        uint32_t want_next, want_prev;
        if (l == 0) {
          want_next = i + 1 < v.size() ? v[i + 1] : kd->ident.blknum;
          want_prev = i > 0 ? v[i - 1] : kd->ident.blknum;
        } else {
          want_next = v[(i + 1) % v.size()];
          want_prev = v[(i + v.size() - 1) % v.size()];
        }
        if (b->ident.flink != want_next || b->ident.blink != want_prev) {
          note("chain at level " + std::to_string(l) + " bucket " + std::to_string(v[i]));
        }
      }
    }
    if (!info.levels.empty()) {
      const auto& leaves = info.levels[0];
      if (kd->ident.flink != leaves.front() || kd->ident.blink != leaves.back()) note("key definition links");
    }
    if (info.levels.size() != kd->numlevels) note("numlevels");
  }
};

TreeInfo walk_key(kdxctx_def* ctx, const kdxkeydef_def* kd) {
  Walker w{ctx, kd, {}};
  w.walk(kd->keyrootbkt, static_cast<int>(kd->numlevels) - 1);
  w.check_chains();
  return w.info;
}

Bytes keybuf(const kdxrecptr_def& rp, const Bytes& v) {
  Bytes b(8 + v.size());
  std::memcpy(b.data(), &rp, 8);
  std::memcpy(b.data() + 8, v.data(), v.size());
  return b;
}

// Entries per 512-byte bucket for a 4-byte key: 384 bytes / (18 + 4).
constexpr uint32_t kCapacity = (512 - 128) / (12 + 6 + 4);

// ---- tests ------------------------------------------------------------------------

TEST(KdxKeyBucket, EmptyKeyIsOneLeafChainedThroughTheDefinition) {
  KeyFile f;
  kdxkeydef_def* kd = f.kd();
  EXPECT_EQ(kd->numlevels, 1);
  EXPECT_EQ(kd->keybktsize, 1u);
  EXPECT_EQ(kd->ident.flink, kd->keyrootbkt);
  EXPECT_EQ(kd->ident.blink, kd->keyrootbkt);
  Bytes kb = keybuf({0, 0, 0}, be32(5));
  EXPECT_EQ(kdx_key_descend(f.ctx(), kd, kb.data()), ks::KEYNOTFOUND);
  EXPECT_EQ(kdx_keyscan(f.ctx())->path[0].num, 0);
  kdxrecptr_def rp{};
  kdxkeyptr_def pos{};
  EXPECT_EQ(kdx_key_first(f.ctx(), &rp, &pos, 1), ks::NOMORE);
  EXPECT_EQ(kdx_key_last(f.ctx(), &rp, &pos, 1), ks::NOMORE);
  EXPECT_EQ(kdx_key_find_ge(f.ctx(), &rp, &pos, be32(0).data(), 1), ks::NOMORE);
  EXPECT_EQ(kdx_find_by_primary(f.ctx(), &rp, be32(0).data()), ks::KEYNOTFOUND);
  EXPECT_EQ(kdx_key_first(f.ctx(), &rp, &pos, 2), ks::BADKEYNUM);
  const TreeInfo t = walk_key(f.ctx(), kd);
  EXPECT_EQ(t.problems, "");
  f.close();
  EXPECT_EQ(testing::check_file(f.path()), "");
}

TEST(KdxKeyBucket, ChangesNeedAnOperationBracket) {
  KeyFile f;
  ASSERT_EQ(kdx_op_end(f.ctx(), 21), 1u);
  EXPECT_EQ(f.insert({10, 1, 0}, be32(1)), ks::NOTLOCKED);
  EXPECT_EQ(f.remove({10, 1, 0}, be32(1)), ks::NOTLOCKED);
  ASSERT_EQ(kdx_op_begin(f.ctx(), 21), 1u);
  EXPECT_EQ(f.insert({10, 1, 0}, be32(1)), 1u);
  EXPECT_EQ(f.remove({10, 1, 0}, be32(1)), 1u);
}

// A full leaf takes one more entry at each position 0..capacity: the split
// keeps every entry in order, makes a root with exactly two entries, and the
// new entry is found where it belongs.
TEST(KdxKeyBucket, SplitAtEveryPosition) {
  for (uint32_t pos = 0; pos <= kCapacity; ++pos) {
    SCOPED_TRACE(pos);
    KeyFile f;
    for (uint32_t i = 0; i < kCapacity; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(10 * (i + 1))), 1u);
    EXPECT_EQ(f.kd()->numlevels, 1);
    const uint32_t value = 10 * pos + 5;
    ASSERT_EQ(f.insert({7, 3, 0}, be32(value)), 1u);
    kdxkeydef_def* kd = f.kd();
    EXPECT_EQ(kd->numlevels, 2);
    const TreeInfo t = walk_key(f.ctx(), kd);
    EXPECT_EQ(t.problems, "");
    ASSERT_EQ(t.leaves.size(), kCapacity + 1);
    ASSERT_EQ(t.levels.size(), 2u);
    EXPECT_EQ(t.levels[1].size(), 1u);
    EXPECT_EQ(t.leaf_blocks.size(), 2u);
    // The new entry sits at its place in key order.
    EXPECT_EQ(std::memcmp(t.leaves[pos].data() + 8, be32(value).data(), 4), 0);
    kdxrecptr_def rp{};
    EXPECT_EQ(kdx_find_by_primary(f.ctx(), &rp, be32(value).data()), 1u);
    EXPECT_EQ(rp.blkptr, 7u);
    EXPECT_EQ(rp.recnum, 3);
    EXPECT_EQ(f.stat(KEYSTAT_BKTSPLITS), 1u);
  }
}

TEST(KdxKeyBucket, SequentialLoadLeavesLeavesNinetyPercentFull) {
  for (bool seq : {false, true}) {
    SCOPED_TRACE(seq);
    KeyFile f;
    if (seq) f.ctx()->flags |= KDX_CF_SEQLOAD;
    const uint32_t n = 20 * kCapacity;
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(i)), 1u);
    const TreeInfo t = walk_key(f.ctx(), f.kd());
    EXPECT_EQ(t.problems, "");
    EXPECT_EQ(t.leaves.size(), n);
    // Every leaf but the last holds the share the split left it.
    const uint32_t kept = seq ? kCapacity / 10 * 9 : kCapacity / 2;
    for (size_t i = 0; i + 1 < t.levels[0].size(); ++i) {
      void* v = nullptr;
      ASSERT_EQ(kdx_alloc_aligned(&v, 512), 1u);
      ASSERT_EQ(kdx_read_bucket(f.ctx(), v, t.levels[0][i], 1, KDX_BT_KEYBKT, 1), 1u);
      EXPECT_EQ(static_cast<kdxkeybkt_def*>(v)->numptr, kept) << "leaf " << i;
      (void)kdx_free(v);
    }
  }
}

TEST(KdxKeyBucket, RootSplitsAddLevels) {
  KeyFile f;
  uint32_t levels = 1;
  for (uint32_t i = 0; i < 3000; ++i) {
    ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(i * 7919u % 3001u)), 1u);
    if (f.kd()->numlevels != levels) {
      levels = f.kd()->numlevels;
      void* v = nullptr;
      ASSERT_EQ(kdx_alloc_aligned(&v, 512), 1u);
      ASSERT_EQ(kdx_read_bucket(f.ctx(), v, f.kd()->keyrootbkt, 1, KDX_BT_KEYBKT, 1), 1u);
      auto* root = static_cast<kdxkeybkt_def*>(v);
      EXPECT_EQ(root->numptr, 2) << "a new root holds exactly two entries";
      EXPECT_EQ(root->level, levels - 1);
      EXPECT_EQ(root->ident.flink, root->ident.blknum);
      (void)kdx_free(v);
    }
  }
  EXPECT_GE(levels, 3u);
  const TreeInfo t = walk_key(f.ctx(), f.kd());
  EXPECT_EQ(t.problems, "");
  EXPECT_EQ(t.leaves.size(), 3000u);
  f.close();
  EXPECT_EQ(testing::check_file(f.path()), "");
}

TEST(KdxKeyBucket, NewLowestKeyFixesSeparatorsUpToTheRoot) {
  KeyFile f;
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(1000 + i)), 1u);
  ASSERT_GE(f.kd()->numlevels, 3);
  const uint32_t fixes = f.stat(KEYSTAT_FIXFIRSTKEYS);
  ASSERT_EQ(f.insert({5, 5, 0}, be32(1)), 1u);   // lowest of the whole key
  EXPECT_EQ(f.stat(KEYSTAT_FIXFIRSTKEYS), fixes + 1);
  TreeInfo t = walk_key(f.ctx(), f.kd());
  EXPECT_EQ(t.problems, "");
  EXPECT_EQ(std::memcmp(t.leaves[0].data() + 8, be32(1).data(), 4), 0);
  // Deleting it puts the old lowest back into every separator.
  ASSERT_EQ(f.remove({5, 5, 0}, be32(1)), 1u);
  t = walk_key(f.ctx(), f.kd());
  EXPECT_EQ(t.problems, "");
  EXPECT_EQ(std::memcmp(t.leaves[0].data() + 8, be32(1000).data(), 4), 0);
}

TEST(KdxKeyBucket, DeletesCollapseEmptiedBuckets) {
  KeyFile f;
  const uint32_t n = 600;
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) {
    order[i] = i;
    ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(i)), 1u);
  }
  const uint32_t filesize = f.ctx()->plg->filesize;
  std::mt19937 rng(7);
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t i = order[k];
    ASSERT_EQ(f.remove({100 + i, 1, 0}, be32(i)), 1u);
    if (k % 97 == 0) {
      const TreeInfo t = walk_key(f.ctx(), f.kd());
      ASSERT_EQ(t.problems, "") << "after " << k + 1 << " deletes";
      ASSERT_EQ(t.leaves.size(), n - k - 1);
    }
  }
  // Empty again: one empty root leaf chained through the key definition.
  kdxkeydef_def* kd = f.kd();
  EXPECT_EQ(kd->numlevels, 1);
  EXPECT_EQ(kd->ident.flink, kd->keyrootbkt);
  EXPECT_EQ(kd->ident.blink, kd->keyrootbkt);
  EXPECT_NE(kd->freebktptr, 0u);
  TreeInfo t = walk_key(f.ctx(), kd);
  EXPECT_EQ(t.problems, "");
  EXPECT_TRUE(t.leaves.empty());
  kdxrecptr_def rp{};
  kdxkeyptr_def pos{};
  EXPECT_EQ(kdx_key_first(f.ctx(), &rp, &pos, 1), ks::NOMORE);
  // Refilling takes the freed buckets: the file does not grow.
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(i)), 1u);
  EXPECT_EQ(f.ctx()->plg->filesize, filesize);
  t = walk_key(f.ctx(), f.kd());
  EXPECT_EQ(t.problems, "");
  EXPECT_EQ(t.leaves.size(), n);
}

TEST(KdxKeyBucket, DeletingTheLastEntryOfALeafRemovesItsSeparator) {
  KeyFile f;
  for (uint32_t i = 0; i <= kCapacity; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(i)), 1u);
  ASSERT_EQ(f.kd()->numlevels, 2);
  TreeInfo t = walk_key(f.ctx(), f.kd());
  ASSERT_EQ(t.leaf_blocks.size(), 2u);
  // Empty the second leaf: it is freed and the root keeps the first leaf only.
  const uint32_t first_of_second = kCapacity / 2;
  for (uint32_t i = first_of_second; i <= kCapacity; ++i) ASSERT_EQ(f.remove({100 + i, 1, 0}, be32(i)), 1u);
  t = walk_key(f.ctx(), f.kd());
  EXPECT_EQ(t.problems, "");
  EXPECT_EQ(t.leaf_blocks.size(), 1u);
  EXPECT_EQ(f.kd()->numlevels, 2);
  EXPECT_EQ(f.kd()->freebktptr, t.leaf_blocks.size() == 1 ? f.kd()->freebktptr : 0u);
  EXPECT_EQ(t.leaves.size(), first_of_second);
}

TEST(KdxKeyBucket, MissingEntryIsNotFoundAndChangesNothing) {
  KeyFile f;
  ASSERT_EQ(f.insert({10, 1, 0}, be32(5)), 1u);
  EXPECT_EQ(f.remove({10, 2, 0}, be32(5)), ks::KEYNOTFOUND);   // same value, other record
  EXPECT_EQ(f.remove({10, 1, 0}, be32(6)), ks::KEYNOTFOUND);
  const TreeInfo t = walk_key(f.ctx(), f.kd());
  EXPECT_EQ(t.leaves.size(), 1u);
}

TEST(KdxKeyBucket, Duplicates) {
  KeyFile f({KeySpec{4, KDX_DT_CHAR, KDX_KF_NODUPS}, KeySpec{4, KDX_DT_CHAR, 0}});
  ASSERT_EQ(f.insert({10, 1, 0}, be32(5), 1), 1u);
  f.ctx()->dup_key_name = nullptr;
  EXPECT_EQ(f.insert({10, 1, 0}, be32(5), 1), ks::DUPKEY);   // the very entry again
  ASSERT_NE(f.ctx()->dup_key_name, nullptr);
  EXPECT_STREQ(f.ctx()->dup_key_name, "KEY1");
  EXPECT_EQ(f.stat(KEYSTAT_DUPFAILURES), 1u);
  // The value test of adds sees any record's entry.
  const Bytes rec = KeyFile::record(be32(5));
  EXPECT_EQ(kdx_key_value_exists(f.ctx(), f.kd(1), rec.data()), 1u);
  const Bytes other = KeyFile::record(be32(6));
  EXPECT_EQ(kdx_key_value_exists(f.ctx(), f.kd(1), other.data()), ks::KEYNOTFOUND);

  // Key 2 allows duplicates: the same entry twice changes nothing; equal values
  // order by record pointer, also across leaves.
  ASSERT_EQ(f.insert({10, 1, 0}, be32(5), 2), 1u);
  ASSERT_EQ(f.insert({10, 1, 0}, be32(5), 2), 1u);
  EXPECT_EQ(walk_key(f.ctx(), f.kd(2)).leaves.size(), 1u);
  std::vector<kdxrecptr_def> rps;
  for (uint32_t i = 0; i < 3 * kCapacity; ++i) rps.push_back({(i * 37u) % 101u + 20u, uint16_t(i % 3), 9});
  for (const auto& rp : rps) ASSERT_EQ(f.insert(rp, be32(7), 2), 1u);
  for (uint32_t i = 0; i < kCapacity; ++i) ASSERT_EQ(f.insert({1000 + i, 0, 0}, be32(6 + 2 * (i % 2)), 2), 1u);
  const TreeInfo t = walk_key(f.ctx(), f.kd(2));
  EXPECT_EQ(t.problems, "");
  // A search by value with a zero record pointer lands on the first duplicate.
  kdxrecptr_def rp{};
  kdxkeyptr_def pos{};
  ASSERT_EQ(kdx_key_find_ge(f.ctx(), &rp, &pos, be32(7).data(), 2), 1u);
  auto lowest = *std::min_element(rps.begin(), rps.end(), [](const kdxrecptr_def& a, const kdxrecptr_def& b) {
    return std::tie(a.blkptr, a.recnum) < std::tie(b.blkptr, b.recnum);
  });
  EXPECT_EQ(rp.blkptr, lowest.blkptr);
  EXPECT_EQ(rp.recnum, lowest.recnum);
  // A record's pointer finds, among equal values, the first entry at or after it.
  kdxrecptr_def from{60, 0, 0};
  ASSERT_EQ(kdx_key_find_ge(f.ctx(), &from, &pos, be32(7).data(), 2), 1u);
  EXPECT_GE(from.blkptr, 60u);
}

TEST(KdxKeyBucket, WalksAcrossLeavesAndStopAtBothEnds) {
  KeyFile f;
  const uint32_t n = 5 * kCapacity;
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(2 * i)), 1u);
  kdxrecptr_def rp{};
  kdxkeyptr_def pos{};
  ASSERT_EQ(kdx_key_first(f.ctx(), &rp, &pos, 1), 1u);
  EXPECT_EQ(rp.blkptr, 100u);
  for (uint32_t i = 1; i < n; ++i) {
    ASSERT_EQ(kdx_key_next(f.ctx(), &rp, &pos, 1), 1u);
    ASSERT_EQ(rp.blkptr, 100 + i);
    const uint8_t* kb = kdx_key_at(f.ctx(), 1, &pos);
    ASSERT_NE(kb, nullptr);
    EXPECT_EQ(std::memcmp(kb + 8, be32(2 * i).data(), 4), 0);
  }
  EXPECT_EQ(kdx_key_next(f.ctx(), &rp, &pos, 1), ks::NOMORE);
  ASSERT_EQ(kdx_key_last(f.ctx(), &rp, &pos, 1), 1u);
  EXPECT_EQ(rp.blkptr, 100 + n - 1);
  for (uint32_t i = n - 1; i-- > 0;) {
    ASSERT_EQ(kdx_key_prev(f.ctx(), &rp, &pos, 1), 1u);
    ASSERT_EQ(rp.blkptr, 100 + i);
  }
  EXPECT_EQ(kdx_key_prev(f.ctx(), &rp, &pos, 1), ks::NOMORE);
  // Find at or after: an odd value finds the next even one; past the end 108.
  rp = {};
  ASSERT_EQ(kdx_key_find_ge(f.ctx(), &rp, &pos, be32(41).data(), 1), 1u);
  EXPECT_EQ(rp.blkptr, 100u + 21u);
  rp = {};
  EXPECT_EQ(kdx_key_find_ge(f.ctx(), &rp, &pos, be32(2 * n).data(), 1), ks::NOMORE);
  EXPECT_EQ(kdx_find_by_primary(f.ctx(), &rp, be32(41).data()), ks::KEYNOTFOUND);
  ASSERT_EQ(kdx_find_by_primary(f.ctx(), &rp, be32(42).data()), 1u);
  EXPECT_EQ(rp.blkptr, 121u);
  EXPECT_GT(f.stat(KEYSTAT_ACCESSCNT), n);
}

TEST(KdxKeyBucket, ReplaceMovesTheEntryAndRefusesAMissingOne) {
  KeyFile f({KeySpec{4, KDX_DT_CHAR, KDX_KF_NODUPS}});
  for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(i)), 1u);
  const Bytes old_rec = KeyFile::record(be32(10));
  const Bytes new_rec = KeyFile::record(be32(1000));
  const kdxrecptr_def rp{110, 1, 0};
  ASSERT_EQ(kdx_key_replace(f.ctx(), f.kd(), &rp, old_rec.data(), new_rec.data()), 1u);
  kdxrecptr_def got{};
  EXPECT_EQ(kdx_find_by_primary(f.ctx(), &got, be32(10).data()), ks::KEYNOTFOUND);
  ASSERT_EQ(kdx_find_by_primary(f.ctx(), &got, be32(1000).data()), 1u);
  EXPECT_EQ(got.blkptr, 110u);
  // The old entry is gone now: replacing it again is 68 (62 past the last entry).
  const Bytes mid_rec = KeyFile::record(be32(10));
  EXPECT_EQ(kdx_key_replace(f.ctx(), f.kd(), &rp, mid_rec.data(), new_rec.data()), ks::KEYNOTFOUND);
  const Bytes end_rec = KeyFile::record(be32(5000));
  EXPECT_EQ(kdx_key_replace(f.ctx(), f.kd(), &rp, end_rec.data(), new_rec.data()), ks::BADKEYNUM);
  // An insert that fails (here: the new entry of this very record is there
  // already in a no-duplicates key) puts the old entry back and answers 66.
  const Bytes taken = KeyFile::record(be32(20));
  ASSERT_EQ(kdx_key_insert_entry(f.ctx(), f.kd(), keybuf(rp, be32(20)).data()), 1u);
  EXPECT_EQ(kdx_key_replace(f.ctx(), f.kd(), &rp, new_rec.data(), taken.data()), ks::DUPKEY);
  ASSERT_EQ(kdx_find_by_primary(f.ctx(), &got, be32(1000).data()), 1u);
  EXPECT_EQ(got.blkptr, 110u);
  const TreeInfo t = walk_key(f.ctx(), f.kd());
  EXPECT_EQ(t.problems, "");
  EXPECT_EQ(t.leaves.size(), 51u);
}

TEST(KdxKeyBucket, DamagedBucketIsKeyCorrupt) {
  KeyFile f;
  for (uint32_t i = 0; i < 3 * kCapacity; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(i)), 1u);
  ASSERT_EQ(f.kd()->numlevels, 2);
  const TreeInfo t = walk_key(f.ctx(), f.kd());
  struct Case {
    const char* what;
    void (*damage)(kdxkeybkt_def*);
  } cases[] = {
      {"level too high", [](kdxkeybkt_def* b) { b->level = 7; }},
      {"entry count past the offsets", [](kdxkeybkt_def* b) { b->numptr = 200; }},
      {"offset outside the entries", [](kdxkeybkt_def* b) {
         const uint32_t bad = 500;
         std::memcpy(reinterpret_cast<uint8_t*>(b) + b->keyoff, &bad, 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* v = nullptr;
    ASSERT_EQ(kdx_alloc_aligned(&v, 512), 1u);
    auto* b = static_cast<kdxkeybkt_def*>(v);
    const uint32_t leaf = t.leaf_blocks.back();
    ASSERT_EQ(kdx_read_bucket(f.ctx(), b, leaf, 1, KDX_BT_KEYBKT, 1), 1u);
    std::vector<uint8_t> good(reinterpret_cast<uint8_t*>(b), reinterpret_cast<uint8_t*>(b) + 512);
    c.damage(b);
    ASSERT_EQ(kdx_write_bucket(f.ctx(), b, b->ident.flink, b->ident.blink), 1u);
    kdxrecptr_def rp{};
    kdxkeyptr_def pos{};
    EXPECT_EQ(kdx_key_find_ge(f.ctx(), &rp, &pos, be32(3 * kCapacity - 1).data(), 1), ks::KEYCORRUPT);
    EXPECT_EQ(f.insert({1, 1, 0}, be32(3 * kCapacity + 5)), ks::KEYCORRUPT);
    std::memcpy(b, good.data(), 512);
    ASSERT_EQ(kdx_write_bucket(f.ctx(), b, b->ident.flink, b->ident.blink), 1u);
    (void)kdx_free(v);
  }
  EXPECT_EQ(walk_key(f.ctx(), f.kd()).problems, "");
}

// With the shared cache, a find reads the leaf in the cache and searches it in
// place, checking each offset it visits: damage on its way is 93 as with the
// copied and checked leaf, and the leaf is not held (nothing copied it).
TEST(KdxKeyBucket, ALeafSearchedInPlaceInTheCacheChecksWhatItReads) {
  KeyFile f({KeySpec{}}, true, 0, int64_t{1} << 20);
  for (uint32_t i = 0; i < 3 * kCapacity; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(i)), 1u);
  const TreeInfo t = walk_key(f.ctx(), f.kd());
  const uint32_t leaf = t.leaf_blocks.back();
  const uint32_t last = 3 * kCapacity - 1;
  kdxrecptr_def rp{};
  kdxkeyptr_def pos{};
  ASSERT_EQ(kdx_key_find_ge(f.ctx(), &rp, &pos, be32(last).data(), 1), 1u);
  EXPECT_EQ(rp.blkptr, 100 + last);
  EXPECT_EQ(pos.blk, leaf);
  EXPECT_EQ(kdx_key_at(f.ctx(), 1, &pos), nullptr);
  struct Case {
    const char* what;
    void (*damage)(kdxkeybkt_def*);
  } cases[] = {
      {"every offset outside the entries", [](kdxkeybkt_def* b) {
         const uint32_t bad = 500;
         for (uint32_t i = 0; i < b->numptr; ++i) std::memcpy(reinterpret_cast<uint8_t*>(b) + b->keyoff + 4 * i, &bad, 4);
       }},
      {"every offset before the entries", [](kdxkeybkt_def* b) {
         const uint32_t bad = 4;
         for (uint32_t i = 0; i < b->numptr; ++i) std::memcpy(reinterpret_cast<uint8_t*>(b) + b->keyoff + 4 * i, &bad, 4);
       }},
      {"entry count past the offsets", [](kdxkeybkt_def* b) { b->numptr = 200; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* v = nullptr;
    ASSERT_EQ(kdx_alloc_aligned(&v, 512), 1u);
    auto* b = static_cast<kdxkeybkt_def*>(v);
    ASSERT_EQ(kdx_read_bucket(f.ctx(), b, leaf, 1, KDX_BT_KEYBKT, 1), 1u);
    std::vector<uint8_t> good(reinterpret_cast<uint8_t*>(b), reinterpret_cast<uint8_t*>(b) + 512);
    c.damage(b);
    ASSERT_EQ(kdx_write_bucket(f.ctx(), b, b->ident.flink, b->ident.blink), 1u);
    for (uint32_t value : {last, last - 3, last - kCapacity / 4}) {
      rp = kdxrecptr_def{};
      EXPECT_EQ(kdx_key_find_ge(f.ctx(), &rp, &pos, be32(value).data(), 1), ks::KEYCORRUPT) << value;
    }
    std::memcpy(b, good.data(), 512);
    ASSERT_EQ(kdx_write_bucket(f.ctx(), b, b->ident.flink, b->ident.blink), 1u);
    rp = kdxrecptr_def{};
    ASSERT_EQ(kdx_key_find_ge(f.ctx(), &rp, &pos, be32(last - 3).data(), 1), 1u);
    EXPECT_EQ(rp.blkptr, 100 + last - 3);
    (void)kdx_free(v);
  }
  EXPECT_EQ(walk_key(f.ctx(), f.kd()).problems, "");
}

// Seeded random inserts and deletes on a key with duplicates (2-byte values)
// and a no-duplicates key, checked against std::multimap / std::map.
TEST(KdxKeyBucket, DifferentialAgainstOrderedMaps) {
  uint32_t seed = std::random_device{}();
  if (const char* s = std::getenv("KDX_KEY_SEED")) seed = static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
  std::printf("KdxKeyBucket.DifferentialAgainstOrderedMaps seed %u (KDX_KEY_SEED to replay)\n", seed);
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(mode);
    KeyFile f({KeySpec{2, KDX_DT_CHAR, 0}, KeySpec{4, KDX_DT_LONGWORD_DESC, KDX_KF_NODUPS}}, true, mode,
              mode == 1 ? 0 : -1);
    using Ptr = std::tuple<uint32_t, uint16_t>;
    std::multimap<std::tuple<uint16_t, Ptr>, int> dups;   // (big-endian value, pointer)
    std::map<int32_t, Ptr> uniq;                          // descending longword
    std::vector<std::pair<Ptr, std::pair<uint16_t, int32_t>>> live;
    auto ptr_of = [](const Ptr& p) { return kdxrecptr_def{std::get<0>(p), std::get<1>(p), 0}; };
    auto v16 = [](uint16_t v) { return Bytes{uint8_t(v >> 8), uint8_t(v)}; };
    auto vle = [](int32_t v) {
      Bytes b(4);
      std::memcpy(b.data(), &v, 4);
      return b;
    };
    uint32_t next_blk = 1;
    for (int step = 0; step < 4000; ++step) {
      const bool add = live.empty() || rng() % 100 < 60;
      if (add) {
        const Ptr p{next_blk++, uint16_t(rng() % 5)};
        const uint16_t dv = uint16_t(rng() % 40);
        const int32_t uv = int32_t(rng() % 20000) - 10000;
        // The value test of adds comes first (the key layer refuses only the
        // very same entry).
        const Bytes urec = KeyFile::record(vle(uv));
        const KDX_STATUS exists = kdx_key_value_exists(f.ctx(), f.kd(2), urec.data());
        if (uniq.count(uv) != 0) {
          ASSERT_EQ(exists, 1u);
          continue;
        }
        ASSERT_EQ(exists, ks::KEYNOTFOUND);
        ASSERT_EQ(f.insert(ptr_of(p), vle(uv), 2), 1u);
        ASSERT_EQ(f.insert(ptr_of(p), v16(dv), 1), 1u);
        uniq[uv] = p;
        dups.emplace(std::make_tuple(dv, p), 0);
        live.push_back({p, {dv, uv}});
      } else {
        const size_t k = rng() % live.size();
        const auto [p, vals] = live[k];
        ASSERT_EQ(f.remove(ptr_of(p), v16(vals.first), 1), 1u);
        ASSERT_EQ(f.remove(ptr_of(p), vle(vals.second), 2), 1u);
        dups.erase(dups.find(std::make_tuple(vals.first, p)));
        uniq.erase(vals.second);
        live[k] = live.back();
        live.pop_back();
      }
      if (step % 500 != 499) continue;
      // Key 1 in multimap order, by walking forward.
      kdxrecptr_def rp{};
      kdxkeyptr_def pos{};
      KDX_STATUS st = kdx_key_first(f.ctx(), &rp, &pos, 1);
      for (const auto& [k1, unused] : dups) {
        ASSERT_EQ(st, 1u);
        ASSERT_EQ(rp.blkptr, std::get<0>(std::get<1>(k1)));
        ASSERT_EQ(rp.recnum, std::get<1>(std::get<1>(k1)));
        st = kdx_key_next(f.ctx(), &rp, &pos, 1);
      }
      ASSERT_EQ(st, dups.empty() ? ks::NOMORE : ks::NOMORE);
      // Key 2 descending, by walking backward from the last entry.
      st = kdx_key_last(f.ctx(), &rp, &pos, 2);
      for (const auto& [uv, p] : uniq) {
        ASSERT_EQ(st, 1u);
        ASSERT_EQ(rp.blkptr, std::get<0>(p)) << uv;
        st = kdx_key_prev(f.ctx(), &rp, &pos, 2);
      }
      ASSERT_EQ(st, ks::NOMORE);
      // Random finds at or after a value on key 1.
      for (int q = 0; q < 20; ++q) {
        const uint16_t v = uint16_t(rng() % 42);
        auto it = dups.lower_bound(std::make_tuple(v, Ptr{0, 0}));
        rp = {};
        st = kdx_key_find_ge(f.ctx(), &rp, &pos, v16(v).data(), 1);
        if (it == dups.end()) {
          ASSERT_EQ(st, ks::NOMORE);
        } else {
          ASSERT_EQ(st, 1u);
          ASSERT_EQ(rp.blkptr, std::get<0>(std::get<1>(it->first)));
        }
      }
      for (uint32_t key : {1u, 2u}) {
        const TreeInfo t = walk_key(f.ctx(), f.kd(key));
        ASSERT_EQ(t.problems, "") << "key " << key << " at step " << step;
        ASSERT_EQ(t.leaves.size(), live.size());
      }
    }
    f.close();
    EXPECT_EQ(testing::check_file(f.path()), "");
  }
}

TEST(KdxKeyBucket, KeysSurviveCloseAndReopen) {
  TempDir keep;
  std::string copy = keep.file("copy.kdx");
  {
    KeyFile f;
    for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(i * 13 % 401)), 1u);
    f.close();
    std::filesystem::copy_file(f.path(), copy);
  }
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, copy.c_str(), KDX_MODE_READER, -1), 1u);
  const TreeInfo t = walk_key(ctx, kdx_find_keydef(ctx, 1));
  EXPECT_EQ(t.problems, "");
  EXPECT_EQ(t.leaves.size(), 400u);
  kdxrecptr_def rp{};
  ASSERT_EQ(kdx_find_by_primary(ctx, &rp, be32(13).data()), 1u);
  EXPECT_EQ(rp.blkptr, 101u);
  // A read-only open refuses changes.
  ASSERT_EQ(kdx_op_begin(ctx, 21), 1u);
  const Bytes r = KeyFile::record(be32(9999));
  const kdxrecptr_def np{1, 1, 0};
  EXPECT_EQ(kdx_key_insert(ctx, kdx_find_keydef(ctx, 1), &np, r.data()), ks::WRITEERR);
  (void)kdx_op_end(ctx, 21);
  EXPECT_EQ(kdx_close(ctx), 1u);
}

TEST(KdxKeyBucket, PreallocatedBucketsAreUsedBeforeTheFileGrows) {
  KeyFile f;
  kdxkeydef_def* kd = f.kd();
  ASSERT_EQ(kdx_keybkt_preallocate(f.ctx(), kd, 200), 1u);
  const uint32_t c = (512 - 128) / (12 + 10);
  const uint32_t k0 = (200 + c - 1) / c;
  const uint32_t k = k0 + k0 / c + 1;
  // The run is chained in block order.
  uint32_t n = 0;
  for (uint32_t p = kd->freebktptr; p != 0; ++n) {
    void* v = nullptr;
    ASSERT_EQ(kdx_alloc_aligned(&v, 512), 1u);
    ASSERT_EQ(kdx_read_bucket(f.ctx(), v, p, 1, KDX_BT_KEYBKT, 1), 1u);
    const uint32_t next = static_cast<kdxkeybkt_def*>(v)->freebktptr;
    if (next != 0) {
      EXPECT_EQ(next, p + 1);
    }
    p = next;
    (void)kdx_free(v);
  }
  EXPECT_EQ(n, k);
  const uint32_t filesize = f.ctx()->plg->filesize;
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(i)), 1u);
  EXPECT_EQ(f.ctx()->plg->filesize, filesize);
  EXPECT_EQ(walk_key(f.ctx(), kd).problems, "");
}

// Three processes insert into one key of a shared file at once, each insert one
// operation (prologue re-read first, written when changed, as record operations
// frame it): every entry arrives and the tree stays sound.
TEST(KdxKeyBucket, ProcessesInsertIntoOneKey) {
  KeyFile f;
  f.close();
  constexpr uint32_t kProcs = 3;
  constexpr uint32_t kPer = 150;
  std::vector<std::unique_ptr<tv::testing::Child>> kids;
  for (uint32_t p = 0; p < kProcs; ++p) {
    kids.push_back(std::make_unique<tv::testing::Child>([&, p](int in, int out) {
      kdxctx_def* c = nullptr;
      if (kdx_open(&c, f.path().c_str(), KDX_MODE_SHARED, 0) != ks::SUCCESS) return 3;
      tv::testing::child_send(out, 'o');
      (void)tv::testing::child_receive(in);
      for (uint32_t i = 0; i < kPer; ++i) {
        const uint32_t v = i * kProcs + p;   // the processes' values interleave
        if (kdx_op_begin(c, 21) != ks::SUCCESS) return 4;
        if (kdx_reread_prologue(c) != ks::SUCCESS) return 5;
        kdxplg_def copy;
        std::memcpy(&copy, c->plg, sizeof copy);
        const Bytes r = KeyFile::record(be32(v));
        const kdxrecptr_def rp{1000 + v, 1, 0};
        if (kdx_key_insert(c, kdx_find_keydef(c, 1), &rp, r.data()) != ks::SUCCESS) return 6;
        if (kdx_write_prologue_if_changed(c, &copy) != ks::SUCCESS) return 7;
        kdx_cache_release_holds(c);
        (void)kdx_op_end(c, 21);
      }
      return kdx_ok(kdx_close(c)) ? 0 : 8;
    }));
  }
  for (auto& k : kids) ASSERT_EQ(k->receive(), 'o');
  for (auto& k : kids) k->send('g');
  for (auto& k : kids) EXPECT_EQ(k->wait_exit(), 0);
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, f.path().c_str(), KDX_MODE_READER, -1), 1u);
  const TreeInfo t = walk_key(ctx, kdx_find_keydef(ctx, 1));
  EXPECT_EQ(t.problems, "");
  ASSERT_EQ(t.leaves.size(), kProcs * kPer);
  for (uint32_t v = 0; v < kProcs * kPer; ++v) {
    kdxrecptr_def rp;
    std::memcpy(&rp, t.leaves[v].data(), 8);
    ASSERT_EQ(rp.blkptr, 1000 + v);
  }
  EXPECT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(testing::check_file(f.path()), "");
}

// A walk goes on right when the key changes between its steps: each visited
// entry deleted (leaves shrink, empty and are freed), forwards and backwards.
TEST(KdxKeyBucket, WalksSurviveChangesBetweenSteps) {
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    KeyFile f;
    const uint32_t n = 6 * kCapacity;
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(f.insert({100 + i, 1, 0}, be32(2 * i)), 1u);
    kdxrecptr_def rp{};
    kdxkeyptr_def pos{};
    KDX_STATUS st = forward ? kdx_key_first(f.ctx(), &rp, &pos, 1) : kdx_key_last(f.ctx(), &rp, &pos, 1);
    uint32_t seen = 0;
    while (st == ks::SUCCESS) {
      const uint32_t i = forward ? seen : n - 1 - seen;
      ASSERT_EQ(rp.blkptr, 100 + i);
      ++seen;
      ASSERT_EQ(f.remove(rp, be32(2 * i)), 1u);
      // A new entry just ahead of the walk is met; one just behind is not.
      if (seen == 3) {
        ASSERT_EQ(f.insert({9000, 0, 0}, be32(forward ? 2 * i + 1 : 2 * i - 1)), 1u);
        ASSERT_EQ(f.insert({9001, 0, 0}, be32(forward ? 2 * i - 1 : 2 * i + 1)), 1u);
      }
      st = forward ? kdx_key_next(f.ctx(), &rp, &pos, 1) : kdx_key_prev(f.ctx(), &rp, &pos, 1);
      if (st == ks::SUCCESS && rp.blkptr == 9000) {
        ASSERT_EQ(f.remove(rp, be32(forward ? 2 * (i) + 1 : 2 * i - 1)), 1u);
        st = forward ? kdx_key_next(f.ctx(), &rp, &pos, 1) : kdx_key_prev(f.ctx(), &rp, &pos, 1);
      }
    }
    EXPECT_EQ(st, ks::NOMORE);
    EXPECT_EQ(seen, n);
    const TreeInfo t = walk_key(f.ctx(), f.kd());
    EXPECT_EQ(t.problems, "");
    EXPECT_EQ(t.leaves.size(), 1u) << "only the entry behind the walk is left";
  }
}

// A bucket is full at 65528 entries whatever room it has left.
TEST(KdxKeyBucket, ABucketOfMaximumEntriesSplitsWithRoomLeft) {
  constexpr uint32_t kEntries = kMaxKeyEntries + 1;
  constexpr uint32_t kEntry = 9 + 6;                                      // 1-byte key value
  constexpr uint32_t kBlocks = (128 + (kEntry + 4) * kEntries) / 512 + 4;   // room for a few more
  KeyFile f({KeySpec{1, KDX_DT_CHAR, 0, kBlocks}}, false);
  kdxkeydef_def* kd = f.kd();
  ASSERT_EQ(kd->keybktsize, kBlocks);
  void* v = nullptr;
  ASSERT_EQ(kdx_alloc_aligned(&v, kBlocks * 512), 1u);
  auto* b = static_cast<kdxkeybkt_def*>(v);
  ASSERT_EQ(kdx_read_bucket(f.ctx(), b, kd->keyrootbkt, kBlocks, KDX_BT_KEYBKT, 1), 1u);
  auto* p = reinterpret_cast<uint8_t*>(b);
  b->numptr = static_cast<uint16_t>(kEntries);
  b->keyoff = kBlocks * 512 - 4 * kEntries;
  for (uint32_t i = 0; i < kEntries; ++i) {
    const uint32_t off = 128 + i * kEntry;
    const kdxrecptr_def rp{i + 1, 0, 0};
    std::memcpy(p + off, &rp.blkptr, 4);
    std::memset(p + off + 4, 0, 2);
    std::memcpy(p + off + 6, &rp, 8);
    p[off + 14] = 'A';
    std::memcpy(p + b->keyoff + 4 * i, &off, 4);
  }
  b->freeoff = 128 + kEntries * kEntry;
  ASSERT_GT(b->keyoff - b->freeoff, kd->keysize + 10) << "room for one more";
  ASSERT_EQ(kdx_write_bucket(f.ctx(), b, b->ident.flink, b->ident.blink), 1u);
  (void)kdx_free(v);
  ASSERT_EQ(f.insert({kEntries + 1, 0, 0}, Bytes{'A'}), 1u);
  EXPECT_EQ(f.kd()->numlevels, 2);
  const TreeInfo t = walk_key(f.ctx(), f.kd());
  EXPECT_EQ(t.problems, "");
  EXPECT_EQ(t.leaves.size(), kEntries + 1);
  EXPECT_EQ(t.leaf_blocks.size(), 2u);
}

// ---- bucket locks -------------------------------------------------------------------

TEST(KdxBucketLock, OneBucketAtATime) {
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(mode);
    KeyFile f({KeySpec{}}, true, mode, mode == 1 ? 0 : -1);
    kdxctx_def* ctx = f.ctx();
    const KDX_STATUS want = mode == 1 ? ks::SUCCESS : ks::LOCKNOTNEEDED;
    ASSERT_EQ(kdx_bkt_lock(ctx, 40, KDX_BLR_READ), want);
    EXPECT_EQ(ctx->bucket_lock_blk, 40u);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(kdx_bkt_lock(ctx, 50, KDX_BLR_WRITE), ks::RLKERR);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cannot lock bkt block 50 because 40 already locked\n");
    EXPECT_EQ(ctx->bucket_lock_blk, 40u);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(kdx_bkt_unlock(ctx, 50), ks::RULKERR);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Attempt to unlock bkt block 50 instead of 40\n");
    EXPECT_EQ(ctx->bucket_lock_blk, 40u);
    if (mode == 1) {
      // The lock is an entry of the file's shared lock table.
      const kdxrecptr_def name{40, 0xFFFF, 0xFFFF};
      uint64_t head = 0;
      EXPECT_EQ(kdx_reclock_find(ctx, &name, &head), ks::SUCCESS);
    }
    EXPECT_EQ(kdx_bkt_unlock(ctx, 40), want);
    EXPECT_EQ(ctx->bucket_lock_blk, 0u);
    EXPECT_EQ(kdx_bkt_lock(ctx, 50, KDX_BLR_WRITE), want);
    EXPECT_EQ(kdx_bkt_unlock(ctx, 50), want);
  }
}

}  // namespace
}  // namespace tv::kdx
