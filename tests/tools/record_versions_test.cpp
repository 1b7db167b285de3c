// Record-layout changes over a file with records: every change gets a record
// version of its own, and the records written under every earlier version are
// read back widened (their old bytes, zero bytes where fields were inserted),
// by the engine and by kdxchk, also in files made when a new file and its
// first change both carried record version 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kdx/extract.h"
#include "kdx/prologue.h"
#include "kdx/record_layout.h"
#include "tests/tools/kdxchk_run.h"
#include "tests/tools/tools_fixture.h"
#include "tools/tool_mains.h"

namespace tv::tools {
namespace {

using testing::TempDir;

struct Change {
  uint32_t at;
  uint16_t n;
};

// The records the file should hold, by record number, as they should read.
class Expected {
 public:
  // A record of the fixture at the layout of now: the fields inserted since
  // the file was made are filled.
  void add(kdx::kdxctx_def* ctx, int i) {
    std::vector<uint8_t> r = testing::fixture_record(i);
    for (const Change& c : changes_) r.insert(r.begin() + c.at, c.n, static_cast<uint8_t>('a' + i % 26));
    kdx::kdxrecptr_def rp{};
    ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())), 1u) << i;
    records_[i] = r;
    ptrs_[i] = rp;
  }
  // Record i rewritten at the layout of now, its bytes past the id changed.
  void update(kdx::kdxctx_def* ctx, int i) {
    std::vector<uint8_t> r = records_.at(i);
    for (size_t k = 0; k < r.size(); ++k) {
      if (k < id_at_ || k >= id_at_ + 12) r[k] = static_cast<uint8_t>('A' + (k + i) % 26);
    }
    ASSERT_EQ(kdx::kdx_update_record(ctx, &ptrs_.at(i), r.data(), static_cast<uint32_t>(r.size())), 1u) << i;
    records_[i] = r;
  }
  // A change widens what every record already stored should read; the id
  // (key 1) moves when the bytes go in at or before it.
  void widen(const Change& c) {
    for (auto& [i, r] : records_) r.insert(r.begin() + c.at, c.n, uint8_t{0});
    if (c.at <= id_at_) id_at_ += c.n;
    changes_.push_back(c);
  }
  // Every record read through key 1 is the one expected, and none is missing.
  void expect_read(kdx::kdxctx_def* ctx) const {
    std::map<std::string, std::vector<uint8_t>> by_id;
    for (const auto& [i, r] : records_) by_id[std::string(r.begin() + id_at_, r.begin() + id_at_ + 12)] = r;
    ASSERT_EQ(by_id.size(), records_.size());
    ASSERT_EQ(kdx::kdx_extract_init(ctx, 1, 0, nullptr, 0, nullptr), 1u);
    auto want = by_id.begin();
    std::vector<uint8_t> buf(size_t{1} << 16);
    for (;;) {
      kdx::kdxrecptr_def rp{};
      uint32_t len = 0;
      const kdx::KDX_STATUS st = kdx::kdx_extract_read(ctx, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len);
      if (st == kdx::ks::NOMORE) break;
      ASSERT_EQ(st, 1u) << "record " << std::distance(by_id.begin(), want);
      ASSERT_NE(want, by_id.end()) << "more records than stored";
      EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), want->second) << want->first;
      ++want;
    }
    kdx::kdx_extracts_free(ctx);
    EXPECT_EQ(want, by_id.end()) << "records missing";
  }
  size_t count() const { return records_.size(); }
  uint32_t size() const {
    uint32_t n = 60;
    for (const Change& c : changes_) n += c.n;
    return n;
  }

 private:
  std::map<int, std::vector<uint8_t>> records_;
  std::map<int, kdx::kdxrecptr_def> ptrs_;
  std::vector<Change> changes_;
  uint32_t id_at_ = 0;
};

void expect_checked(const std::string& path, size_t records) {
  KdxChkResult res;
  std::string log;
  ASSERT_EQ(testing::run_kdxchk(path, &res, &log), 1u);
  EXPECT_EQ(res.errors, 0u) << log;
  EXPECT_EQ(res.records, records);
}

kdx::kdxctx_def* open_file(const std::string& path) {
  kdx::kdxctx_def* ctx = nullptr;
  EXPECT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_EXCLUSIVE, -1), 1u);
  return ctx;
}

// kdxfix in place widens every record by the engine's rule: the new file
// reads the same and checks clean.
void expect_repaired(const std::string& path, const Expected& expected) {
  std::string printed;
  ASSERT_EQ(testing::run_main(kdxfix_main, {"kdxfix", path}, &printed), 0) << printed;
  kdx::kdxctx_def* ctx = open_file(path);
  ASSERT_NE(ctx, nullptr);
  expected.expect_read(ctx);
  EXPECT_EQ(kdx::kdx_close(ctx), 1u);
  expect_checked(path, expected.count());
}

// Records stored at every step (the file closed and opened again between the
// steps, so each is read from what the disk holds), then the changes; after
// the last, every record reads back widened and kdxchk finds no fault.
void run_changes(const std::string& path, const std::vector<Change>& changes, Expected* expected, int* next) {
  for (const Change& c : changes) {
    SCOPED_TRACE("insert " + std::to_string(c.n) + " at " + std::to_string(c.at));
    kdx::kdxctx_def* ctx = open_file(path);
    ASSERT_NE(ctx, nullptr);
    for (int k = 0; k < 25; ++k) expected->add(ctx, (*next)++);
    ASSERT_EQ(kdx::kdx_insert_field(ctx, c.at, c.n), 1u);
    expected->widen(c);
    EXPECT_EQ(ctx->plg->maxrecsize, expected->size());
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
  }
  kdx::kdxctx_def* ctx = open_file(path);
  ASSERT_NE(ctx, nullptr);
  for (int k = 0; k < 25; ++k) expected->add(ctx, (*next)++);
  expected->expect_read(ctx);
  EXPECT_EQ(kdx::kdx_close(ctx), 1u);
  expect_checked(path, expected->count());
}

const std::vector<std::vector<Change>> kChangeRuns = {
    {{60, 1000}, {1060, 1000}},                        // two expansions at the end (the editor's)
    {{60, 1000}, {1060, 1000}, {2060, 1000}, {3060, 10}},
    {{50, 8}, {0, 3}, {71, 1000}, {1071, 40}},         // inside the records too, before the keys
};

TEST(KdxRecordVersions, EveryChangeWidensTheRecordsOfEveryOlderVersion) {
  for (const auto& changes : kChangeRuns) {
    SCOPED_TRACE(changes.size());
    TempDir dir;
    const std::string path = dir.file("v.kdx");
    testing::make_file(dir, path, 0);
    {
      // A new file holds no layout change: its record version is 0, each
      // change then adds the next one.
      kdx::kdxctx_def* ctx = open_file(path);
      ASSERT_NE(ctx, nullptr);
      EXPECT_EQ(ctx->plg->recversion, 0u);
      ASSERT_EQ(kdx::kdx_close(ctx), 1u);
    }
    Expected expected;
    int next = 0;
    run_changes(path, changes, &expected, &next);
    kdx::kdxctx_def* ctx = open_file(path);
    ASSERT_NE(ctx, nullptr);
    const kdx::kdxrecupd_def* ru = kdx::kdx_recupd(ctx);
    ASSERT_NE(ru, nullptr);
    EXPECT_EQ(size_t{ru->numsegs}, changes.size());
    EXPECT_EQ(size_t{ctx->plg->recversion}, changes.size());
    for (size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(size_t{ru->segs[i].recversion}, i + 1);
    EXPECT_EQ(kdx::kdx_close(ctx), 1u);
    expect_repaired(path, expected);
  }
}

// A record stored before one or two changes and rewritten after them reads as
// rewritten; the others of its bucket (brought to the current version with it)
// still read widened.
TEST(KdxRecordVersions, ARecordRewrittenAfterAChangeReadsAsWritten) {
  const std::vector<std::vector<Change>> runs = {{{60, 1000}}, {{60, 1000}, {0, 5}}};
  for (const auto& changes : runs) {
    SCOPED_TRACE(changes.size());
    TempDir dir;
    const std::string path = dir.file("v.kdx");
    testing::make_file(dir, path, 0);
    Expected expected;
    kdx::kdxctx_def* ctx = open_file(path);
    ASSERT_NE(ctx, nullptr);
    for (int i = 0; i < 25; ++i) expected.add(ctx, i);
    for (const Change& c : changes) {
      ASSERT_EQ(kdx::kdx_insert_field(ctx, c.at, c.n), 1u);
      expected.widen(c);
    }
    expected.update(ctx, 3);
    expected.update(ctx, 17);
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
    ctx = open_file(path);
    ASSERT_NE(ctx, nullptr);
    expected.expect_read(ctx);
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
    expect_checked(path, expected.count());
  }
}

// ---- files made when a new file started at record version 1 -----------------------

// Turns the new file at `path` (closed, no records) into one as such files
// were made: the prologue (and its copy), the ID block and the record-update
// block at record version 1.
void make_version_one_file(const std::string& path) {
  const auto plg = testing::read_blocks(path, 1, 1);
  const uint32_t backup = reinterpret_cast<const kdx::kdxplg_def*>(plg.data())->backupplgptr;
  for (const uint32_t blk : {uint32_t{1}, backup}) {
    if (blk == 0) continue;
    testing::edit_bucket(path, blk, [](uint8_t* b) {
      auto* p = reinterpret_cast<kdx::kdxplg_def*>(b);
      p->recversion = 1;
      p->ident.recversion = 1;
    });
  }
  for (const uint32_t blk : {uint32_t{2}, uint32_t{3}}) {
    testing::edit_bucket(path, blk, [](uint8_t* b) { reinterpret_cast<kdx::kdxid_def*>(b)->recversion = 1; });
  }
}

// The change such files got: the record-update block's first segment and the
// prologue's record size, both at version 1.
void first_change_at_version_one(const std::string& path, const Change& c) {
  const auto plg = testing::read_blocks(path, 1, 1);
  const uint32_t backup = reinterpret_cast<const kdx::kdxplg_def*>(plg.data())->backupplgptr;
  for (const uint32_t blk : {uint32_t{1}, backup}) {
    if (blk == 0) continue;
    testing::edit_bucket(path, blk, [&](uint8_t* b) { reinterpret_cast<kdx::kdxplg_def*>(b)->maxrecsize += c.n; });
  }
  testing::edit_bucket(path, 3, [&](uint8_t* b) {
    auto* ru = reinterpret_cast<kdx::kdxrecupd_def*>(b);
    ru->numsegs = 1;
    ru->recversion = 1;
    ru->segs[0] = kdx::kdxrecseg_def{c.at, c.n, 1, 0};
  });
}

TEST(KdxRecordVersions, AFileMadeAtVersionOneWithoutChangesTakesNewOnes) {
  TempDir dir;
  const std::string path = dir.file("old.kdx");
  testing::make_file(dir, path, 0);
  make_version_one_file(path);
  expect_checked(path, 0);
  Expected expected;
  int next = 0;
  run_changes(path, {{60, 1000}, {1060, 1000}, {2060, 7}}, &expected, &next);
  // Its records' version 1 is kept by an empty first segment; the changes follow.
  kdx::kdxctx_def* ctx = open_file(path);
  ASSERT_NE(ctx, nullptr);
  const kdx::kdxrecupd_def* ru = kdx::kdx_recupd(ctx);
  ASSERT_NE(ru, nullptr);
  EXPECT_EQ(ru->numsegs, 4u);
  EXPECT_EQ(ru->segs[0].segsize, 0u);
  EXPECT_EQ(ctx->plg->recversion, 4u);
  EXPECT_EQ(ctx->plg->maxrecsize, 2067u);
  EXPECT_EQ(kdx::kdx_close(ctx), 1u);
}

// Such a file changed once already: its version-1 records are of both layouts.
// Those that end where the change inserted its bytes are the older ones.
TEST(KdxRecordVersions, AFileChangedOnceAtVersionOneStillReadsBothLayouts) {
  TempDir dir;
  const std::string path = dir.file("old.kdx");
  testing::make_file(dir, path, 0);
  make_version_one_file(path);
  Expected expected;
  int next = 0;
  kdx::kdxctx_def* ctx = open_file(path);
  ASSERT_NE(ctx, nullptr);
  for (int k = 0; k < 25; ++k) expected.add(ctx, next++);
  ASSERT_EQ(kdx::kdx_close(ctx), 1u);
  first_change_at_version_one(path, {60, 1000});
  expected.widen({60, 1000});
  ctx = open_file(path);
  ASSERT_NE(ctx, nullptr);
  expected.expect_read(ctx);
  ASSERT_EQ(kdx::kdx_close(ctx), 1u);
  expect_checked(path, expected.count());
  {
    // Repaired as it is: the older layout's records widened as the engine reads them.
    const std::string copy = dir.file("copy.kdx");
    std::filesystem::copy_file(path, copy);
    expect_repaired(copy, expected);
  }
  run_changes(path, {{1060, 1000}, {2060, 1000}}, &expected, &next);
  expect_repaired(path, expected);
}

}  // namespace
}  // namespace tv::tools
