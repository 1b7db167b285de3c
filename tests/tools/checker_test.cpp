// kdxchk: a sound file passes; each planted fault is reported with its message
// and counted in the summary.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "kdx/data_bucket.h"
#include "kdx/extract.h"
#include "kdx/key_bucket.h"
#include "tests/common/mp_harness.h"
#include "tests/tools/tools_fixture.h"
#include "tools/checker.h"

namespace tv::tools {
namespace {

using testing::TempDir;

// Checks a file into a log and gives the log's text.
std::string check(const TempDir& dir, const std::string& path, bool nocrc = false, bool count_only = false,
                  KdxChkResult* result = nullptr) {
  const std::string log = dir.file("check.log");
  EXPECT_EQ(kdxchk_check_file(path.c_str(), log.c_str(), nocrc, count_only, result), 1u);
  return testing::read_text(log);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CheckerTest : public ::testing::Test {
 protected:
  // 300 records with key buckets of one block: several leaves and levels per key.
  void SetUp() override { testing::make_file(dir_, path_, 300, 1); }
  TempDir dir_;
  std::string path_ = dir_.file("c.kdx");
};

TEST_F(CheckerTest, SoundFilePasses) {
  KdxChkResult r;
  const std::string log = check(dir_, path_, false, false, &r);
  EXPECT_EQ(r.errors, 0u) << log;
  EXPECT_EQ(r.records, 300u);
  EXPECT_TRUE(has(log, " SUCCESSFUL Validation of " + path_ + "\n")) << log;
  EXPECT_TRUE(has(log, " Total Records in file: 300\n")) << log;
  EXPECT_TRUE(has(log, " Key# 1 Records: 300\n")) << log;
  EXPECT_TRUE(has(log, " Key# 2 Records: 300\n")) << log;
  EXPECT_TRUE(has(log, "  Records read for key# 2 = 300\n")) << log;
  EXPECT_TRUE(has(log, "Records: 300\n")) << log;
}

TEST_F(CheckerTest, BadCrcOfADataBucket) {
  const uint32_t blk = testing::buckets_of_type(path_, kdx::KDX_BT_DATABKT).at(0);
  testing::edit_bucket(path_, blk, [](uint8_t* b) { b[100] ^= 0x5A; }, /*restamp=*/false);
  KdxChkResult r;
  const std::string log = check(dir_, path_, false, false, &r);
  EXPECT_TRUE(has(log, "?? CRC failed for data bucket at blk# " + std::to_string(blk) + "\n")) << log;
  EXPECT_TRUE(has(log, "    # Maybe Data Buckets    :         1")) << log;
  EXPECT_TRUE(has(log, " Errors reported for " + path_ + "\n")) << log;
  // NOCRC: no CRC message and no "Maybe" counter.
  const std::string quiet = check(dir_, path_, true);
  EXPECT_FALSE(has(quiet, "CRC failed")) << quiet;
  EXPECT_FALSE(has(quiet, "Maybe")) << quiet;
}

TEST_F(CheckerTest, BrokenDataBucketQueue) {
  const auto data = testing::buckets_of_type(path_, kdx::KDX_BT_DATABKT);
  ASSERT_GE(data.size(), 2u);
  testing::edit_bucket(path_, data[1], [](uint8_t* b) { reinterpret_cast<kdx::kdxid_def*>(b)->blink = 1; });
  const std::string log = check(dir_, path_);
  EXPECT_TRUE(has(log, "?? BAD Queue Backward Link at blk# " + std::to_string(data[1]) + "\n")) << log;
}

TEST_F(CheckerTest, BrokenKeyBucketQueue) {
  // The first leaf of key 1 gets a forward link to a bucket of another level.
  const auto keys = testing::buckets_of_type(path_, kdx::KDX_BT_KEYBKT);
  uint32_t first_leaf = 0, other = 0;
  for (uint32_t b : keys) {
    const auto blk = testing::read_blocks(path_, b, 1);
    const auto* kb = reinterpret_cast<const kdx::kdxkeybkt_def*>(blk.data());
    if (kb->keynum != 1) continue;
    if (kb->level == 0 && kb->ident.blink == kb->keydefptr) first_leaf = b;
    if (kb->level > 0) other = b;
  }
  ASSERT_NE(first_leaf, 0u);
  ASSERT_NE(other, 0u);
  testing::edit_bucket(path_, first_leaf, [&](uint8_t* b) { reinterpret_cast<kdx::kdxid_def*>(b)->flink = other; });
  const std::string log = check(dir_, path_);
  EXPECT_TRUE(has(log, "does not agree with qfl " + std::to_string(other) + " at blk# " + std::to_string(first_leaf)))
      << log;
  EXPECT_FALSE(has(log, " Key# 1 Records: 300\n")) << log;
  EXPECT_TRUE(has(log, "?? Key# 1 Record count (")) << log;
}

TEST_F(CheckerTest, KeysOutOfOrderInABucket) {
  // Two offsets of a leaf of key 2 (with duplicates) change places.
  uint32_t leaf = 0;
  for (uint32_t b : testing::buckets_of_type(path_, kdx::KDX_BT_KEYBKT)) {
    const auto blk = testing::read_blocks(path_, b, 1);
    const auto* kb = reinterpret_cast<const kdx::kdxkeybkt_def*>(blk.data());
    if (kb->keynum == 2 && kb->level == 0 && kb->numptr >= 3) leaf = b;
  }
  ASSERT_NE(leaf, 0u);
  testing::edit_bucket(path_, leaf, [](uint8_t* b) {
    auto* kb = reinterpret_cast<kdx::kdxkeybkt_def*>(b);
    uint32_t o1, o2;
    std::memcpy(&o1, b + kb->keyoff + 4, 4);
    std::memcpy(&o2, b + kb->keyoff + 8, 4);
    std::memcpy(b + kb->keyoff + 4, &o2, 4);
    std::memcpy(b + kb->keyoff + 8, &o1, 4);
  });
  const std::string log = check(dir_, path_);
  EXPECT_TRUE(has(log, "?? Key Bucket has key# 2 out of order at blk# " + std::to_string(leaf) + "\n")) << log;
  EXPECT_TRUE(has(log, "    # Bad Key Buckets       :         1")) << log;
}

TEST_F(CheckerTest, WrongRecordCount) {
  testing::edit_bucket(path_, 1, [](uint8_t* b) { reinterpret_cast<kdx::kdxplg_def*>(b)->totreccnt = 301; });
  const std::string log = check(dir_, path_);
  EXPECT_TRUE(has(log, "?? Record count (300) does not match prologue value (301)\n")) << log;
  EXPECT_TRUE(has(log, "Records: 301\n")) << log;
  EXPECT_TRUE(has(log, "    # Miscellaneous Errors  :         1")) << log;
}

TEST_F(CheckerTest, RecordPastFreeSpace) {
  const uint32_t blk = testing::buckets_of_type(path_, kdx::KDX_BT_DATABKT).at(0);
  testing::edit_bucket(path_, blk, [](uint8_t* b) {
    uint32_t recoff;
    std::memcpy(&recoff, b + 4 * 512 - 6, 4);   // slot 0 of a four-block bucket
    uint32_t word;
    std::memcpy(&word, b + recoff, 4);
    word = (word & 0xFF000000u) | 0x00FFFF00u;
    std::memcpy(b + recoff, &word, 4);
  });
  const std::string log = check(dir_, path_);
  EXPECT_TRUE(has(log, "?? Data Bucket record# 0 has bad reclen at blk# " + std::to_string(blk) + "\n")) << log;
  EXPECT_TRUE(has(log, "    # Bad Data Buckets      :         1")) << log;
}

TEST_F(CheckerTest, CountOnly) {
  const std::string log = check(dir_, path_, false, true);
  EXPECT_TRUE(has(log, "Records: 300\n")) << log;
  EXPECT_FALSE(has(log, "Scanning")) << log;
  EXPECT_FALSE(has(log, "Key Bucket Queues")) << log;
  EXPECT_FALSE(has(log, "Keys down to data")) << log;
  EXPECT_TRUE(has(log, "SUCCESSFUL Validation")) << log;
}

TEST_F(CheckerTest, BadFirstPrologueUsesTheBackup) {
  testing::edit_bucket(path_, 1, [](uint8_t* b) { b[70] ^= 0x01; }, /*restamp=*/false);
  const std::string log = check(dir_, path_);
  EXPECT_TRUE(has(log, "?? CRC failed for Prologue at blk# 1\n")) << log;
  EXPECT_TRUE(has(log, "?? Errors found in Prologues\n")) << log;
  EXPECT_TRUE(has(log, " Total Records in file: 300\n")) << log;   // the rest ran on the backup
  EXPECT_TRUE(has(log, " Key# 1 Records: 300\n")) << log;
}

TEST(Kdxchk, ProgramTextsAndExitCodes) {
  TempDir dir;
  std::string printed;
  EXPECT_EQ(testing::run_main(kdxchk_main, {"kdxchk", "-help"}, &printed), 1);
  EXPECT_EQ(printed,
            "KDXCHK V11.024\n\nCommand Format:\n  KDXCHK file-to-check [NOCRC] [log-file] [-COUNT]\n"
            "    file-to_check: name of file we want to check\n"
            "    NOCRC:         OPTIONAL 2nd parameter to disable CRC checking\n"
            "    log-file:      OPTIONAL 3rd parameter filespec to log results to\n"
            "    -COUNT:        OPTIONAL parameter to only count records\n\n");
  const std::string none = dir.file("none.kdx");
  EXPECT_EQ(testing::run_main(kdxchk_main, {"kdxchk", none}, &printed), 1);
  EXPECT_EQ(printed, "KDXCHK V11.024\n??" + none + ": file not found\n") << "what could not be found, and nothing else";
  const std::string folder = dir.file("");
  EXPECT_EQ(testing::run_main(kdxchk_main, {"kdxchk", folder}, &printed), 1);
  EXPECT_NE(printed.find("??Error checking file " + folder + ": a folder, not a record file\n"), std::string::npos)
      << printed;
  testing::make_file(dir, dir.file("g.kdx"), 5);
  const std::string log = dir.file("g.log");
  EXPECT_EQ(testing::run_main(kdxchk_main, {"kdxchk", dir.file("g.kdx"), "nocrc", log}, &printed), 0);
  EXPECT_EQ(printed, "KDXCHK V11.024\n");
  EXPECT_NE(testing::read_text(log).find("SUCCESSFUL Validation"), std::string::npos);
}

}  // namespace
}  // namespace tv::tools

namespace tv::tools {
namespace {

TEST(CheckerRecords, ContinuedRecordsCountOnceAndDeletesLeaveASoundFile) {
  TempDir dir;
  const std::string fdl = dir.write("big.fdl",
                                    "RECORD\n SIZE 6000\nAREA 0\n BUCKET_SIZE 4\n"
                                    "KEY 0\n DUPLICATES no\n SEG0_LENGTH 8\n SEG0_POSITION 0\n");
  const std::string path = dir.file("big.kdx");
  kdx::kdxctx_def* ctx = nullptr;
  ASSERT_EQ(fdl_read_and_create(fdl.c_str(), path.c_str(), 0, &ctx), 1u);
  std::vector<kdx::kdxrecptr_def> rps;
  for (int i = 0; i < 20; ++i) {
    // Incompressible bytes, so each record takes three buckets' pieces.
    std::vector<uint8_t> r(5000);
    uint32_t x = 2463534242u + static_cast<uint32_t>(i);
    for (uint8_t& b : r) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    std::snprintf(reinterpret_cast<char*>(r.data()), 9, "K%07d", i);
    kdx::kdxrecptr_def rp{};
    ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())), 1u) << i;
    rps.push_back(rp);
  }
  for (int i = 0; i < 20; i += 3) {
    uint8_t buf[6000];
    uint32_t len = 0;
    ASSERT_EQ(kdx::kdx_read_recptr(ctx, &rps[static_cast<size_t>(i)], sizeof buf, buf, &len), 1u);
    ASSERT_EQ(kdx::kdx_delete_record(ctx, &rps[static_cast<size_t>(i)]), 1u) << i;
  }
  ASSERT_EQ(kdx::kdx_close(ctx), 1u);
  KdxChkResult r;
  const std::string log = check(dir, path, false, false, &r);
  EXPECT_EQ(r.errors, 0u) << log;
  EXPECT_EQ(r.records, 13u) << log;
  EXPECT_TRUE(has(log, "  Records read for key# 1 = 13\n")) << log;
}

}  // namespace
}  // namespace tv::tools

namespace tv::tools {
namespace {

// kdxchk while another process holds the file open for writing (it added
// records, flushed, and waits): the check passes and counts that process's
// records; after the writer added more and closed, it passes again.
TEST(CheckerShared, ChecksAFileAnotherProcessHoldsOpen) {
  TempDir dir;
  const std::string path = dir.file("busy.kdx");
  testing::make_file(dir, path, 10, 1);
  int ready[2], go_on[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go_on), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    ::close(go_on[1]);
    kdx::kdxctx_def* ctx = nullptr;
    if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(2);
    int bad = 0;
    for (int i = 10; i < 200 && bad == 0; ++i) {
      const std::vector<uint8_t> r = testing::fixture_record(i);
      kdx::kdxrecptr_def rp{};
      if (kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())) != 1) ++bad;
      if (i == 99) {
        if (kdx::kdx_flush_cache(ctx) != 1) ++bad;
        char c;
        if (::write(ready[1], "r", 1) != 1 || ::read(go_on[0], &c, 1) != 1) ++bad;
      }
    }
    if (kdx::kdx_close(ctx) != 1) ++bad;
    ::_exit(bad == 0 ? 0 : 1);
  }
  ::close(ready[1]);
  ::close(go_on[0]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  {
    KdxChkResult r;
    const std::string log = check(dir, path, false, false, &r);
    EXPECT_EQ(r.errors, 0u) << log;
    EXPECT_EQ(r.records, 100u) << log;
  }
  ASSERT_EQ(::write(go_on[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  KdxChkResult r;
  const std::string log = check(dir, path, false, false, &r);
  EXPECT_EQ(r.errors, 0u) << log;
  EXPECT_EQ(r.records, 200u);
}

// kdxchk while a live writer holds the file idle, its last adds (enough to split
// key buckets) still only in the shared cache: the check flushes them under its
// operation and passes, counting every record; the file stays as it was for
// the writer, which adds more and closes.
TEST(CheckerShared, ChecksAFileAnIdleWriterHoldsWithBucketsOnlyInTheCache) {
  TempDir dir;
  const std::string path = dir.file("idle.kdx");
  testing::make_file(dir, path, 10, 1);
  constexpr int kHeld = 1500;
  tv::testing::Child writer([&](int in, int out) {
    kdx::kdxctx_def* ctx = nullptr;
    if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(2);
    int bad = 0;
    for (int i = 10; i < kHeld && bad == 0; ++i) {
      const std::vector<uint8_t> r = testing::fixture_record(i);
      kdx::kdxrecptr_def rp{};
      if (kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())) != 1) ++bad;
    }
    tv::testing::child_send(out, bad == 0 ? 'a' : 'x');
    (void)tv::testing::child_receive(in);
    for (int i = kHeld; i < kHeld + 50 && bad == 0; ++i) {
      const std::vector<uint8_t> r = testing::fixture_record(i);
      kdx::kdxrecptr_def rp{};
      if (kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())) != 1) ++bad;
    }
    if (kdx::kdx_close(ctx) != 1) ++bad;
    return bad == 0 ? 0 : 1;
  });
  ASSERT_EQ(writer.receive(), 'a');
  {
    KdxChkResult r;
    const std::string log = check(dir, path, false, false, &r);
    EXPECT_EQ(r.errors, 0u) << log;
    EXPECT_EQ(r.records, uint32_t(kHeld)) << log;
  }
  writer.send('g');
  EXPECT_EQ(writer.wait_exit(), 0);
  KdxChkResult r;
  const std::string log = check(dir, path, false, false, &r);
  EXPECT_EQ(r.errors, 0u) << log;
  EXPECT_EQ(r.records, uint32_t(kHeld + 50));
}

}  // namespace
}  // namespace tv::tools

namespace tv::tools {
namespace {

// Random bytes written over random places of the buckets: every run ends with a
// report, whatever it finds (sanitizers catch any read out of bounds).
TEST(CheckerRobust, DamagedBucketsAlwaysGiveAReport) {
  const char* env = std::getenv("KDX_SEED");
  const unsigned seed = env != nullptr ? static_cast<unsigned>(std::atoi(env)) : 19u;
  std::printf("seed %u\n", seed);
  TempDir dir;
  const std::string clean = dir.file("clean.kdx");
  testing::make_file(dir, clean, 120, 1);
  const auto plg = testing::read_blocks(clean, 1, 1);
  const uint32_t filesize = reinterpret_cast<const kdx::kdxplg_def*>(plg.data())->filesize;
  std::mt19937 rng(seed);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string path = dir.file("damaged.kdx");
    std::filesystem::copy_file(clean, path, std::filesystem::copy_options::overwrite_existing);
    // Blocks 7 and 8 hold the key definitions the engine's open needs.
    for (int hit = 0; hit < 6; ++hit) {
      const uint32_t blk = 9 + rng() % (filesize - 8);
      auto b = testing::read_blocks(path, blk, 1);
      const size_t at = rng() % 512;
      const size_t len = 1 + rng() % 16;
      for (size_t i = at; i < at + len && i < b.size(); ++i) b[i] = static_cast<uint8_t>(rng());
      testing::write_blocks(path, blk, b);
    }
    KdxChkResult r;
    const std::string log = check(dir, path, rng() % 2 == 0, false, &r);
    EXPECT_TRUE(has(log, "KDXCHK finished: ")) << log;
  }
}

}  // namespace
}  // namespace tv::tools

namespace tv::tools {
namespace {

// A data bucket whose first record header holds a damaged length (its CRC
// stamped again, so only the length is wrong): 0, or one that runs past the
// bucket's records. Reading that record through the engine, by key and in
// storage order, reports the data as corrupt, and so do its update and delete
// (which change nothing: the next record still reads back); kdxchk reports the
// fault. Nothing copies from nowhere or past the bucket.
TEST(CheckerDamage, ARecordHeaderWithADamagedLength) {
  const struct {
    const char* what;
    uint32_t length;
  } cases[] = {{"length 0", 0}, {"length past the records", kdx::kRecLenMask}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("damaged.kdx");
    testing::make_file(dir, path, 20, 1);
    const std::vector<uint32_t> data = testing::buckets_of_type(path, kdx::KDX_BT_DATABKT);
    ASSERT_FALSE(data.empty());
    uint16_t seq = 0;
    testing::edit_bucket(path, data[0], [&](uint8_t* b) {
      const auto* h = reinterpret_cast<const kdx::kdxdatabkt_def*>(b);
      ASSERT_GT(h->numptr, 0u);
      uint32_t off = 0, word = 0;
      const uint32_t slot = h->ident.blksize - kdx::kDataSlotSize;   // slot 0: the first record added
      std::memcpy(&off, b + slot, 4);
      std::memcpy(&seq, b + slot + 4, 2);
      std::memcpy(&word, b + off, 4);
      word = (word & ~kdx::kRecLenMask) | c.length;
      std::memcpy(b + off, &word, 4);
    });
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_EXCLUSIVE, 0), 1u);
    const std::vector<uint8_t> first = testing::fixture_record(0);
    uint8_t buf[256];
    uint32_t len = 0;
    kdx::kdxrecptr_def rp{};
    kdx::kdxkeyptr_def pos{};
    EXPECT_EQ(kdx::kdx_find_by_key(ctx, &rp, sizeof buf, buf, &len, &pos, first.data(), 1), kdx::ks::DATACORRUPT);
    kdx::KDX_STATUS st = kdx::kdx_extract_init(ctx, 0, 0, nullptr, 0, nullptr);
    uint32_t read = 0;
    while (kdx::kdx_ok(st)) {
      st = kdx::kdx_extract_read(ctx, &rp, sizeof buf, buf, &len);
      if (kdx::kdx_ok(st)) {
        EXPECT_GT(len, 0u) << "a record of no bytes delivered";
        ++read;
      }
    }
    EXPECT_EQ(st, kdx::ks::DATACORRUPT) << "after " << read << " records";
    const kdx::kdxrecptr_def damaged{data[0], 0, seq};
    std::vector<uint8_t> changed = first;
    changed[50] = 'X';
    EXPECT_EQ(kdx::kdx_update_record(ctx, &damaged, changed.data(), static_cast<uint32_t>(changed.size())),
              kdx::ks::DATACORRUPT);
    EXPECT_EQ(kdx::kdx_delete_record(ctx, &damaged), kdx::ks::DATACORRUPT);
    const std::vector<uint8_t> second = testing::fixture_record(1);
    ASSERT_EQ(kdx::kdx_find_by_key(ctx, &rp, sizeof buf, buf, &len, &pos, second.data(), 1), 1u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + len), second) << "the next record";
    EXPECT_EQ(kdx::kdx_close(ctx), 1u);
    KdxChkResult r;
    const std::string log = check(dir, path, false, false, &r);
    EXPECT_GT(r.errors, 0u) << log;
  }
}

}  // namespace
}  // namespace tv::tools
