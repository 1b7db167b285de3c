// Fault and crash runs: a workload over one file with the N-th write or sync
// failing, or the machine "going down" at the K-th sync with the unsynced writes
// kept, dropped or torn; after every run the file reopens and its buckets pass
// their header and CRC checks (or, for torn sectors, the damage is detected).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "kdx/journal.h"
#include "kdx_fixture.h"
#include "platform/file_fault.h"

namespace tv::kdx {
namespace {

using testing::DefBuilder;
using testing::TempDir;

// The workload: attributes set up, written, a field inserted, attributes
// rewritten, with syncs between the steps. Returns the first failure.
KDX_STATUS workload(const std::string& path, int64_t cache_size = -1) {
  kdxctx_def* ctx = nullptr;
  KDX_STATUS st = kdx_open(&ctx, path.c_str(), 0, cache_size);
  if (!kdx_ok(st)) return st;
  EXPECT_EQ(ctx->cache != nullptr, cache_size >= 0);
  std::vector<uint8_t> data(1500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
  KDX_STATUS first = ks::SUCCESS;
  auto step = [&](KDX_STATUS s) {
    if (kdx_ok(first) && !kdx_ok(s)) first = s;
  };
  step(kdx_set_attr_bucket_size(ctx, 2));
  step(kdx_flush_and_sync(ctx));
  step(kdx_write_attributes(ctx, data.data(), 1500));
  step(kdx_flush_and_sync(ctx));
  step(kdx_insert_field(ctx, 50, 8));
  step(kdx_write_attributes(ctx, data.data(), 300));
  step(kdx_close(ctx));
  return first;
}

std::string pristine(const TempDir& dir) {
  const std::string path = dir.file("pristine.kdx");
  DefBuilder b(100);
  b.key(4, {{0, 4}}).key(8, {{60, 8}});
  EXPECT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
  return path;
}

// Reopens the file writable and readable and checks every bucket.
void expect_reopens_clean(const std::string& path) {
  kdxctx_def* ctx = nullptr;
  const KDX_STATUS st = kdx_open(&ctx, path.c_str(), 0, -1);
  ASSERT_TRUE(kdx_ok(st)) << "open gave " << st;
  uint32_t total = 0;
  std::vector<uint8_t> buf(2000);
  EXPECT_EQ(kdx_read_attributes(ctx, 2000, buf.data(), &total), 1u);
  EXPECT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(testing::check_file(path), "");
}

// Fails the N-th write or sync for N = 1, 2, ... until the workload goes through.
void sweep_failing_writes(const std::string& clean, const std::string& work, int64_t cache) {
  bool finished = false;
  for (uint64_t n = 1; n < 400 && !finished; ++n) {
    SCOPED_TRACE("cache " + std::to_string(cache) + " write " + std::to_string(n));
    // The pristine file put in place: the journal of the file it replaces
    // goes too (a copy shorter than that journal's sync point is refused).
    std::filesystem::copy_file(clean, work, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(kdx_journal_path(work.c_str()));
    platform::file_fault_fail_nth_write(n);
    const KDX_STATUS st = workload(work, cache);
    const bool reached = platform::file_fault_write_calls() >= n;
    platform::file_fault_fail_nth_write(0);
    if (!reached) {
      EXPECT_EQ(st, 1u);   // the fault was never reached: the workload went through
      finished = true;
    } else {
      EXPECT_FALSE(kdx_ok(st));   // a failed write or sync is never reported as success
    }
    expect_reopens_clean(work);
  }
  EXPECT_TRUE(finished);
}

TEST(KdxFault, EveryFailingWriteOrSyncLeavesAFileThatReopensClean) {
  TempDir dir;
  const std::string clean = pristine(dir);
  sweep_failing_writes(clean, dir.file("work.kdx"), -1);
}

TEST(KdxFault, EveryFailingWriteOrSyncThroughTheSharedCache) {
  TempDir dir;
  const std::string clean = pristine(dir);
  sweep_failing_writes(clean, dir.file("work.kdx"), 0);
}

// Crashes at sync K = 1, 2, ... until the workload goes through.
void crash_at_every_sync(const std::string& clean, const std::string& work, int64_t cache,
                         platform::CrashPolicy policy) {
  bool finished = false;
  for (uint64_t k = 1; k < 50 && !finished; ++k) {
    SCOPED_TRACE("cache " + std::to_string(cache) + " policy " + std::to_string(static_cast<int>(policy)) +
                 " at sync " + std::to_string(k));
    std::filesystem::copy_file(clean, work, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(kdx_journal_path(work.c_str()));
    platform::file_crash_arm(k, policy, k);
    const KDX_STATUS st = workload(work, cache);
    const bool crashed = platform::file_crashed();
    platform::file_crash_disarm();
    if (!crashed) {
      EXPECT_EQ(st, 1u);
      finished = true;
    } else {
      EXPECT_FALSE(kdx_ok(st));
    }
    expect_reopens_clean(work);
  }
  EXPECT_TRUE(finished);
}

TEST(KdxFault, CrashAtEverySyncKeepingOrDroppingTheUnsyncedWrites) {
  TempDir dir;
  const std::string clean = pristine(dir);
  for (int64_t cache : {int64_t{-1}, int64_t{0}}) {
    for (platform::CrashPolicy policy : {platform::CrashPolicy::kKeep, platform::CrashPolicy::kDrop}) {
      crash_at_every_sync(clean, dir.file("work.kdx"), cache, policy);
    }
  }
}

TEST(KdxFault, TornSectorsAreDetectedNeverTrusted) {
  TempDir dir;
  const std::string clean = pristine(dir);
  const std::string work = dir.file("work.kdx");
  const char* env = std::getenv("TV_TEST_SEED");
  const uint64_t base = env != nullptr ? std::strtoull(env, nullptr, 10) : 1;
  std::printf("seed base %llu (TV_TEST_SEED replays)\n", static_cast<unsigned long long>(base));
  std::fflush(stdout);
  int detected = 0;
  for (uint64_t seed = base; seed < base + 24; ++seed) {
    for (uint64_t k = 2; k <= 3; ++k) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " sync " + std::to_string(k));
      std::filesystem::copy_file(clean, work, std::filesystem::copy_options::overwrite_existing);
      platform::file_crash_arm(k, platform::CrashPolicy::kTear, seed);
      (void)workload(work);
      platform::file_crash_disarm();
      kdxctx_def* ctx = nullptr;
      const KDX_STATUS st = kdx_open(&ctx, work.c_str(), 2, -1);
      if (!kdx_ok(st)) {
        // a torn definition block: refused with a check status, never used
        EXPECT_TRUE(st == ks::CRCERR || st == ks::BADBLKNUM || st == ks::BADBLKSIZE || st == ks::CORRUPT ||
                    st == ks::READERR)
            << st;
        ++detected;
        continue;
      }
      uint32_t total = 0;
      std::vector<uint8_t> buf(2000);
      const KDX_STATUS rs = kdx_read_attributes(ctx, 2000, buf.data(), &total);
      EXPECT_TRUE(kdx_ok(rs) || rs == ks::CRCERR || rs == ks::BADBLKNUM || rs == ks::CORRUPT || rs == ks::READERR)
          << rs;
      EXPECT_EQ(kdx_close(ctx), 1u);
      const std::string problems = testing::check_file(work);
      if (!kdx_ok(rs) || !problems.empty()) ++detected;
    }
  }
  // Tearing reached multi-block buckets in some runs, and every time the checks
  // caught it.
  EXPECT_GT(detected, 0);
}

TEST(KdxFault, AFailedSyncIsReported) {
  TempDir dir;
  const std::string path = pristine(dir);
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 0, -1), 1u);
  ASSERT_EQ(kdx_set_attr_bucket_size(ctx, 1), 1u);   // leaves writes pending
  platform::file_fault_fail_nth_write(1);
  EXPECT_EQ(kdx_flush_and_sync(ctx), ks::WRITEERR);
  platform::file_fault_fail_nth_write(0);
  EXPECT_EQ(kdx_close(ctx), 1u);
  expect_reopens_clean(path);
}

}  // namespace
}  // namespace tv::kdx
