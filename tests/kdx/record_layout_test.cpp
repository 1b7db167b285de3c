// Record-layout updates and attribute buckets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kdx_fixture.h"

namespace tv::kdx {
namespace {

using testing::DefBuilder;
using testing::TempDir;

struct OpenFile {
  TempDir dir;
  std::string path;
  kdxctx_def* ctx = nullptr;
  explicit OpenFile(std::vector<std::pair<uint32_t, uint16_t>> segs = {{40, 4}}) {
    path = dir.file("r.kdx");
    DefBuilder b(100);
    b.key(12, std::move(segs));
    EXPECT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
    EXPECT_EQ(kdx_open(&ctx, path.c_str(), 0, -1), 1u);
  }
  ~OpenFile() {
    if (ctx != nullptr) (void)kdx_close(ctx);
  }
  uint32_t seg0() { return kdx_find_keydef(ctx, 1)->keysegs[0].segoff; }
};

TEST(KdxInsertField, SegmentsMoveOrTheInsertIsRefused) {
  struct Case {
    uint32_t segoff;
    uint16_t segsize;
    uint32_t at;
    uint16_t n;
    KDX_STATUS expect;
    uint32_t new_segoff;
  } cases[] = {
      {40, 4, 20, 10, 1, 50},            // after the insert: moved
      {40, 4, 40, 10, 1, 50},            // starting exactly there: moved, no overlap
      {16, 8, 20, 10, ks::KEYOVERLAP, 16},   // 16-23 spans 20
      {10, 4, 20, 10, 1, 10},            // before: stays
      {16, 4, 20, 10, 1, 16},            // ends exactly at the insert: stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segoff);
    OpenFile f({{c.segoff, c.segsize}});
    ASSERT_NE(f.ctx, nullptr);
    EXPECT_EQ(kdx_insert_field(f.ctx, c.at, c.n), c.expect);
    EXPECT_EQ(f.seg0(), c.new_segoff);
    EXPECT_EQ(kdx_close(f.ctx), 1u);
    f.ctx = nullptr;
    const kdxplg_def p = testing::read_prologue_raw(f.path);
    const bool done = kdx_ok(c.expect);
    EXPECT_EQ(p.recversion, done ? 1 : 0);   // a new file holds version 0; the first insert makes version 1
    EXPECT_EQ(p.maxrecsize, done ? 110u : 100u);
    auto kb = testing::read_blocks(f.path, p.keydefptr, 1);
    EXPECT_EQ(reinterpret_cast<const kdxkeydef_def*>(kb.data())->keysegs[0].segoff, c.new_segoff);
    auto rb = testing::read_blocks(f.path, 3, 4);
    const auto* ru = reinterpret_cast<const kdxrecupd_def*>(rb.data());
    EXPECT_EQ(ru->numsegs, done ? 1 : 0);
    if (done) {
      EXPECT_EQ(ru->segs[0].segoff, c.at);
      EXPECT_EQ(ru->segs[0].segsize, c.n);
      EXPECT_EQ(ru->segs[0].recversion, 1);
    }
    EXPECT_EQ(testing::check_file(f.path), "");
  }
}

TEST(KdxInsertField, The241stInsertIsRefused) {
  OpenFile f({{0, 4}});
  for (int i = 0; i < 240; ++i) ASSERT_EQ(kdx_insert_field(f.ctx, 200, 1), 1u) << i;
  EXPECT_EQ(kdx_insert_field(f.ctx, 200, 1), ks::TOOMANYSEGS);
  EXPECT_EQ(kdx_append_recupd_segment(f.ctx, 200, 1), ks::TOOMANYSEGS);
  EXPECT_EQ(f.ctx->plg->recversion, 240);
  EXPECT_EQ(f.ctx->plg->maxrecsize, 340u);
}

// Every change gets the next version: 1, 2, 3 in a new file; in a file made
// when new files started at record version 1 (prologue and ID block at 1, no
// segment) an empty version-1 segment keeps its records' layout and the
// changes are 2, 3, 4. The file checks clean after each.
TEST(KdxInsertField, EachChangeGetsAVersionOfItsOwn) {
  for (const bool made_at_one : {false, true}) {
    SCOPED_TRACE(made_at_one);
    OpenFile f;
    ASSERT_NE(f.ctx, nullptr);
    EXPECT_EQ(f.ctx->plg->recversion, 0);
    if (made_at_one) {
      ASSERT_EQ(kdx_close(f.ctx), 1u);
      f.ctx = nullptr;
      const uint32_t backup = testing::read_prologue_raw(f.path).backupplgptr;
      for (const uint32_t blk : {uint32_t{1}, uint32_t{2}, backup}) {
        if (blk == 0) continue;
        auto b = testing::read_blocks(f.path, blk, 1);
        auto* h = reinterpret_cast<kdxid_def*>(b.data());
        h->recversion = 1;
        if (h->bkttype == KDX_BT_PROLOGUE) reinterpret_cast<kdxplg_def*>(b.data())->recversion = 1;
        h->crc16 = kdx_bucket_crc(h, h->idflag & KDX_IDF_CRCMODE);
        testing::write_bytes(f.path, uint64_t{blk - 1} * kBlockSize, b.data(), b.size());
      }
      ASSERT_EQ(kdx_open(&f.ctx, f.path.c_str(), 0, -1), 1u);
    }
    const uint8_t first = made_at_one ? 2 : 1;
    for (uint8_t k = 0; k < 3; ++k) {
      ASSERT_EQ(kdx_insert_field(f.ctx, 100 + 10u * k, 10), 1u) << int{k};
      EXPECT_EQ(f.ctx->plg->recversion, first + k);
      const kdxrecupd_def* ru = kdx_recupd(f.ctx);
      ASSERT_NE(ru, nullptr);
      ASSERT_EQ(ru->numsegs, first + k);
      for (uint8_t i = 0; i < ru->numsegs; ++i) EXPECT_EQ(ru->segs[i].recversion, i + 1);
      const kdxrecseg_def& s = ru->segs[first + k - 1];
      EXPECT_EQ(s.segoff, 100 + 10u * k);
      EXPECT_EQ(s.segsize, 10);
      if (made_at_one) {
        EXPECT_EQ(ru->segs[0].segsize, 0);
      }
    }
    EXPECT_EQ(f.ctx->plg->maxrecsize, 130u);
    ASSERT_EQ(kdx_close(f.ctx), 1u);
    f.ctx = nullptr;
    EXPECT_EQ(testing::check_file(f.path), "");
  }
}

// The widening rule that the engine and the repair tool share, for records
// of every version of files changed two and three times, and for files that
// numbered their first change 1 like their records (version 1 shared).
TEST(KdxWidenRecord, EveryOlderVersionGetsTheLaterSegments) {
  struct Case {
    const char* what;
    std::vector<kdxrecseg_def> segs;
    uint8_t from, to;
    bool shared;
    std::string stored;
    const char* read;   // nullptr: refused
  } cases[] = {
      {"two changes, from 0", {{3, 2, 1, 0}, {5, 1, 2, 0}}, 0, 2, false, "abc", "abc..."},
      {"two changes, from 1", {{3, 2, 1, 0}, {5, 1, 2, 0}}, 1, 2, false, "abcde", "abcde."},
      {"two changes, current", {{3, 2, 1, 0}, {5, 1, 2, 0}}, 2, 2, false, "abcdef", "abcdef"},
      {"three changes inside, from 0", {{1, 1, 1, 0}, {0, 2, 2, 0}, {4, 1, 3, 0}}, 0, 3, false, "ab",
       "..a..b"},
      {"three changes inside, from 2", {{1, 1, 1, 0}, {0, 2, 2, 0}, {4, 1, 3, 0}}, 2, 3, false, "xxa-b",
       "xxa-.b"},
      {"a segment of a version above the file's is left", {{3, 2, 1, 0}, {5, 1, 2, 0}}, 0, 1, false, "abc",
       "abc.."},
      {"past the record: refused", {{3, 2, 1, 0}, {9, 1, 2, 0}}, 0, 2, false, "abc", nullptr},
      {"made at 1, padded: its records widened by the changes", {{0, 0, 1, 0}, {3, 2, 2, 0}, {5, 1, 3, 0}}, 1, 3,
       false, "abc", "abc..."},
      {"shared 1: a record of the older layout", {{3, 2, 1, 0}, {5, 1, 2, 0}}, 1, 2, true, "abc", "abc..."},
      {"shared 1: a record of the first change's layout", {{3, 2, 1, 0}, {5, 1, 2, 0}}, 1, 2, true, "abcde",
       "abcde."},
      {"shared 1, before a second change", {{3, 2, 1, 0}}, 1, 1, true, "abc", "abc.."},
      {"shared 1, a record of a later version", {{3, 2, 1, 0}, {5, 1, 2, 0}}, 2, 2, true, "abcdef", "abcdef"},
  };
  // The texts read: '.' stands for an inserted zero byte.
  const auto bytes = [](std::string t) {
    for (char& ch : t) {
      if (ch == '.') ch = '\0';
    }
    return t;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ru = std::make_unique<kdxrecupd_def>();
    ru->numsegs = static_cast<uint8_t>(c.segs.size());
    ru->recversion = ru->numsegs;
    for (size_t i = 0; i < c.segs.size(); ++i) ru->segs[i] = c.segs[i];
    EXPECT_EQ(kdx_needs_widening(c.from, c.to, c.shared), c.from < c.to || (c.from == 1 && c.shared));
    std::vector<uint8_t> rec(c.stored.begin(), c.stored.end());
    const bool ok = kdx_widen_record(*ru, c.from, c.to, c.shared, 1000, 1000, &rec);
    EXPECT_EQ(ok, c.read != nullptr);
    if (ok && c.read != nullptr) {
      EXPECT_EQ(std::string(rec.begin(), rec.end()), bytes(c.read));
    }
  }
  // Larger than allowed, or an offset beyond the largest record size: refused.
  auto ru = std::make_unique<kdxrecupd_def>();
  ru->numsegs = 1;
  ru->segs[0] = {2, 5, 1, 0};
  std::vector<uint8_t> rec(4, 'x');
  EXPECT_FALSE(kdx_widen_record(*ru, 0, 1, false, 1000, 8, &rec));
  rec.assign(4, 'x');
  EXPECT_FALSE(kdx_widen_record(*ru, 0, 1, false, 1, 1000, &rec));
  // Which files share version 1: made at 1 (the ID block says) and the first
  // segment a real change.
  kdxid_def id{};
  id.bkttype = KDX_BT_IDBLOCK;
  id.recversion = 1;
  EXPECT_TRUE(kdx_made_at_version_one(id));
  EXPECT_TRUE(kdx_version_one_shared(*ru, true));
  EXPECT_FALSE(kdx_version_one_shared(*ru, false));
  id.recversion = 0;
  EXPECT_FALSE(kdx_made_at_version_one(id));
  ru->segs[0] = {0, 0, 1, 0};
  EXPECT_FALSE(kdx_version_one_shared(*ru, true));
}

TEST(KdxInsertField, AppendLeavesKeySegmentsAlone) {
  OpenFile f({{40, 4}});
  ASSERT_EQ(kdx_append_recupd_segment(f.ctx, 20, 10), 1u);
  EXPECT_EQ(f.seg0(), 40u);
  EXPECT_EQ(f.ctx->plg->recversion, 1);
}

TEST(KdxAttributes, ChainGrowsAndKeepsItsBuckets) {
  OpenFile f;
  uint32_t total = 99;
  char buf[2000];
  EXPECT_EQ(kdx_read_attributes(f.ctx, sizeof buf, buf, &total), 1u);   // none: total 0
  EXPECT_EQ(total, 0u);
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  EXPECT_EQ(kdx_write_attributes(f.ctx, data.data(), 1000), ks::OTHER);   // no bucket yet: refused
  ASSERT_EQ(kdx_set_attr_bucket_size(f.ctx, 1), 1u);
  const uint32_t first = f.ctx->plg->attrbktptr;
  EXPECT_NE(first, 0u);
  ASSERT_EQ(kdx_set_attr_bucket_size(f.ctx, 4), 1u);                     // has one: nothing done
  EXPECT_EQ(f.ctx->plg->attrbktsize, 1u);
  ASSERT_EQ(kdx_write_attributes(f.ctx, data.data(), 1000), 1u);
  // three buckets of 384, 384 and 232 bytes, segnum 0, 1, 2
  std::vector<uint32_t> chain;
  for (uint32_t p = first; p != 0;) {
    auto b = testing::read_blocks(f.path, p, 1);
    const auto* a = reinterpret_cast<const kdxattr_def*>(b.data());
    EXPECT_EQ(a->segnum, chain.size());
    EXPECT_EQ(a->totsize, 1000u);
    EXPECT_EQ(a->segsize, chain.size() < 2 ? 384u : 232u);
    chain.push_back(p);
    p = a->attrbktptr;
    ASSERT_LT(chain.size(), 10u);
  }
  EXPECT_EQ(chain.size(), 3u);
  std::vector<uint8_t> back(1000);
  ASSERT_EQ(kdx_read_attributes(f.ctx, 1000, back.data(), &total), 1u);
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(back, data);
  ASSERT_EQ(kdx_write_attributes(f.ctx, data.data(), 100), 1u);
  std::vector<uint32_t> sizes;
  for (uint32_t p = first; p != 0;) {
    auto b = testing::read_blocks(f.path, p, 1);
    const auto* a = reinterpret_cast<const kdxattr_def*>(b.data());
    sizes.push_back(a->segsize);
    p = a->attrbktptr;
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{100, 0, 0}));
  void* all = nullptr;
  ASSERT_EQ(kdx_read_attributes_alloc(f.ctx, &all, &total), 1u);
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(std::memcmp(all, data.data(), 100), 0);
  kdx_free(all);
  char small[10];
  ASSERT_EQ(kdx_read_attributes(f.ctx, 10, small, &total), 1u);   // up to the maximum
  EXPECT_EQ(std::memcmp(small, data.data(), 10), 0);
  EXPECT_EQ(kdx_close(f.ctx), 1u);
  f.ctx = nullptr;
  EXPECT_EQ(testing::check_file(f.path), "");
  // a reopened file reads the same bytes
  ASSERT_EQ(kdx_open(&f.ctx, f.path.c_str(), 2, -1), 1u);
  ASSERT_EQ(kdx_read_attributes(f.ctx, 1000, back.data(), &total), 1u);
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(std::memcmp(back.data(), data.data(), 100), 0);
  EXPECT_EQ(kdx_write_attributes(f.ctx, data.data(), 10), ks::WRITEERR);   // read-only
}

}  // namespace
}  // namespace tv::kdx
