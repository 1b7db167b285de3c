// The bulk load against the keyed add: the same records loaded both ways give
// the same records and every key the same order, and kdxchk accepts both;
// kdxrestore through the bulk path, and a kdxrestore killed at a random moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kdx/bulk_load.h"
#include "kdx/open_close.h"
#include "kdx/record_ops.h"
#include "tests/common/mp_harness.h"
#include "tests/tools/kdxchk_run.h"
#include "tests/tools/tools_fixture.h"
#include "tools/backup_mains.h"
#include "tools/fdl.h"
#include "tools/tool_mains.h"

namespace tv::tools {
namespace {

namespace ks = kdx::ks;
using testing::fixture_record;
using testing::run_main;
using testing::TempDir;

using Records = std::vector<std::string>;

// Every record in physical order (keynum 0) or in the order of key `keynum`.
Records walk(const std::string& path, uint32_t keynum) {
  Records out;
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0) != ks::SUCCESS) return {"<cannot open>"};
  std::vector<uint8_t> buf(1 << 20);
  const uint32_t cap = static_cast<uint32_t>(buf.size());
  kdx::kdxrecptr_def rp{};
  kdx::kdxkeyptr_def pos{};
  uint32_t len = 0;
  kdx::KDX_STATUS st = keynum == 0 ? kdx::kdx_phys_step(ctx, kdx::KDX_OP_PHYSFIRST, &rp, cap, buf.data(), &len)
                                   : kdx::kdx_key_step(ctx, kdx::KDX_OP_KEYFIRST, &rp, cap, buf.data(), &len, &pos, keynum);
  while (kdx::kdx_ok(st)) {
    out.emplace_back(reinterpret_cast<const char*>(buf.data()), len);
    st = keynum == 0 ? kdx::kdx_phys_step(ctx, kdx::KDX_OP_PHYSNEXTRETRY, &rp, cap, buf.data(), &len)
                     : kdx::kdx_key_step(ctx, kdx::KDX_OP_KEYNEXT, &rp, cap, buf.data(), &len, &pos, keynum);
  }
  if (st != ks::NOMORE) out.push_back("<read failed " + std::to_string(st) + ">");
  (void)kdx::kdx_close(ctx);
  return out;
}

uint32_t key_count(const std::string& path) {
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0) != ks::SUCCESS) return 0;
  kdx::KdxFileInfo fi{};
  (void)kdx::kdx_get_file_info(ctx, &fi);
  (void)kdx::kdx_close(ctx);
  return fi.numkeys;
}

void expect_clean(const std::string& path) {
  KdxChkResult res{};
  std::string log;
  (void)testing::run_kdxchk(path, &res, &log);
  EXPECT_EQ(res.errors, 0u) << path << "\n" << log;
}

// Two files hold the same records and every key walks them in the same order.
void expect_same_file(const std::string& a, const std::string& b) {
  const uint32_t keys = key_count(a);
  ASSERT_EQ(keys, key_count(b));
  ASSERT_GT(keys, 0u);
  for (uint32_t k = 0; k <= keys; ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    const Records ra = walk(a, k);
    EXPECT_EQ(ra, walk(b, k));
  }
}

// Fixture record i with a name that repeats out of arrival order (so the
// keys with duplicates get equal values from records far apart) and,
// every `big_every` records, a tail that makes it longer than a data bucket.
// big_every < 0 gives records of every length from 60 to past the largest
// that one bucket of 4 blocks holds in one piece (1,910 bytes, which fills
// the bucket exactly: every fifth record), their tails alternately without
// runs and with runs that compress; big_every -2 records of 950 bytes, two
// of which fill a bucket exactly when stored plain.
std::vector<uint8_t> record(int i, int big_every) {
  std::vector<uint8_t> r = fixture_record(i);
  char name[21];
  std::snprintf(name, sizeof name, "NAME%-16d", (i * 37) % 101);
  std::memcpy(r.data() + 12, name, 20);
  size_t len = r.size();
  bool runs = false;
  if (big_every > 0 && i % big_every == 1) {
    len = 9000;
  } else if (big_every == -2) {
    len = 950;
  } else if (big_every < 0) {
    len = i % 5 == 0 ? 1910 : 60 + static_cast<size_t>(i) * 131 % 1900;
    runs = i % 2 != 0;
  }
  for (size_t j = r.size(); j < len; ++j) r.push_back(static_cast<uint8_t>(runs ? (j / 9) * 7 : j * 13 + i));
  return r;
}

// The fixture's two keys (a unique id, a name and number with duplicates) in
// 1-block key buckets (a dozen entries: several levels), and a file whose
// keys are descending, case-blind, segmented and reversed text (which the
// sort orders through the key's own comparison), one of them unique.
const char* const kTwoKeys =
    "FILE\n\tNAME \"f.kdx\"\nRECORD\n\tSIZE 60\nAREA 0\n\tBUCKET_SIZE 4\nAREA 1\n\tBUCKET_SIZE 1\n"
    "AREA 2\n\tBUCKET_SIZE 1\n"
    "KEY 0\n\tDUPLICATES no\n\tNAME \"id\"\n\tSEG0_LENGTH 12\n\tSEG0_POSITION 0\n"
    "KEY 1\n\tNAME \"name\"\n\tSEG0_LENGTH 20\n\tSEG0_POSITION 12\n\tSEG1_LENGTH 4\n\tSEG1_POSITION 40\n"
    "\tSEG1_DTYPE int4\n";
const char* const kDescending =
    "FILE\n\tNAME \"f.kdx\"\nRECORD\n\tSIZE 60\nAREA 0\n\tBUCKET_SIZE 4\nAREA 1\n\tBUCKET_SIZE 2\n"
    "AREA 2\n\tBUCKET_SIZE 1\nAREA 3\n\tBUCKET_SIZE 1\nAREA 4\n\tBUCKET_SIZE 1\n"
    "KEY 0\n\tNAME \"name_desc\"\n\tSEG0_LENGTH 20\n\tSEG0_POSITION 12\n\tSEG0_DTYPE dstring\n"
    "KEY 1\n\tDUPLICATES no\n\tNAME \"num_id\"\n\tSEG0_LENGTH 4\n\tSEG0_POSITION 40\n\tSEG0_DTYPE dint4\n"
    "\tSEG1_LENGTH 12\n\tSEG1_POSITION 0\n\tSEG1_DTYPE stnocase\n"
    "KEY 2\n\tNAME \"tail\"\n\tSEG0_LENGTH 2\n\tSEG0_POSITION 13\n\tSEG0_DTYPE bin2\n"
    "KEY 3\n\tNAME \"reversed\"\n\tSEG0_LENGTH 6\n\tSEG0_POSITION 4\n\tSEG0_DTYPE rstring\n";

// kTwoKeys with its records stored as they are (no record compression).
const std::string kTwoKeysPlain = std::string(kTwoKeys).replace(0, 5, "FILE\n\tNOCOMPRESS\n");

// The record pointers of one file's adds, each bucket named by the order of its
// first use (the two files' key buckets take other blocks between them).
struct Placement {
  std::vector<uint32_t> blocks;
  std::vector<std::array<uint32_t, 3>> at;   // bucket ordinal, slot, sequence number
  void note(const kdx::kdxrecptr_def& rp) {
    uint32_t k = 0;
    while (k < blocks.size() && blocks[k] != rp.blkptr) ++k;
    if (k == blocks.size()) blocks.push_back(rp.blkptr);
    at.push_back({k, rp.recnum, rp.seqnum});
  }
};

kdx::kdxctx_def* create(const TempDir& dir, const char* fdl, const std::string& name) {
  const std::string f = dir.write("bulk.fdl", fdl);
  kdx::kdxctx_def* ctx = nullptr;
  if (fdl_read_and_create(f.c_str(), name.c_str(), 0, &ctx) != 1u) return nullptr;
  ctx->flags |= kdx::KDX_CF_NOAUTOSEQ;
  return ctx;
}

TEST(BulkLoad, GivesTheRecordsAndKeyOrdersOfTheKeyedAdd) {
  const struct Case {
    const char* name;
    const char* fdl;
    int records;
    int big_every;
  } cases[] = {
      {"two keys, many levels", kTwoKeys, 3000, 0},
      {"descending and segmented keys", kDescending, 2500, 0},
      {"no record", kTwoKeys, 0, 0},
      {"one record", kDescending, 1, 0},
      {"records longer than a bucket", kTwoKeys, 400, 7},
      {"every length, some filling a bucket", kTwoKeys, 600, -1},
      {"every length, not compressed", kTwoKeysPlain.c_str(), 600, -1},
      {"short records, not compressed", kTwoKeysPlain.c_str(), 2000, 0},
      {"two records filling each bucket", kTwoKeysPlain.c_str(), 300, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string keyed = dir.file("keyed.kdx"), bulk = dir.file("bulk.kdx");
    kdx::kdxctx_def* kc = create(dir, c.fdl, keyed);
    kdx::kdxctx_def* bc = create(dir, c.fdl, bulk);
    ASSERT_NE(kc, nullptr);
    ASSERT_NE(bc, nullptr);
    kdx::KdxBulkLoad* bl = nullptr;
    ASSERT_EQ(kdx::kdx_bulk_begin(bc, &bl), ks::SUCCESS);
    Placement kp, bp;
    for (int i = 0; i < c.records; ++i) {
      const std::vector<uint8_t> r = record(i, c.big_every);
      kdx::kdxrecptr_def rp{};
      ASSERT_EQ(kdx::kdx_put_record(kc, &rp, r.data(), static_cast<uint32_t>(r.size())), ks::SUCCESS) << i;
      kp.note(rp);
      ASSERT_EQ(kdx::kdx_bulk_add(bl, r.data(), static_cast<uint32_t>(r.size()), &rp), ks::SUCCESS) << i;
      bp.note(rp);
    }
    EXPECT_EQ(kdx::kdx_bulk_count(bl), static_cast<uint64_t>(c.records));
    // Each record lands in the bucket and slot the keyed add gave it.
    EXPECT_EQ(kp.at, bp.at);
    ASSERT_EQ(kdx::kdx_bulk_finish(bl), ks::SUCCESS);
    kdx::kdx_bulk_end(bl);
    ASSERT_EQ(kdx::kdx_close(kc), ks::SUCCESS);
    ASSERT_EQ(kdx::kdx_close(bc), ks::SUCCESS);
    expect_same_file(keyed, bulk);
    EXPECT_EQ(walk(bulk, 0).size(), static_cast<size_t>(c.records));
    expect_clean(keyed);
    expect_clean(bulk);
    // The bulk-built keys take the keyed operations afterwards.
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_open(&ctx, bulk.c_str(), kdx::KDX_MODE_EXCLWRITER, 0), ks::SUCCESS);
    for (int i = c.records; i < c.records + 50; ++i) {
      const std::vector<uint8_t> r = record(i, 0);
      kdx::kdxrecptr_def rp{};
      ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())), ks::SUCCESS) << i;
    }
    ASSERT_EQ(kdx::kdx_close(ctx), ks::SUCCESS);
    expect_clean(bulk);
    EXPECT_EQ(walk(bulk, 1).size(), static_cast<size_t>(c.records + 50));
  }
}

// A value twice in a key without duplicates: the load refuses the file with
// the keyed add's status and names the key, as the add names it.
TEST(BulkLoad, ADuplicateInAUniqueKeyFailsAsTheAddFails) {
  TempDir dir;
  kdx::kdxctx_def* kc = create(dir, kTwoKeys, dir.file("keyed.kdx"));
  kdx::kdxctx_def* bc = create(dir, kTwoKeys, dir.file("bulk.kdx"));
  ASSERT_NE(kc, nullptr);
  ASSERT_NE(bc, nullptr);
  kdx::KdxBulkLoad* bl = nullptr;
  ASSERT_EQ(kdx::kdx_bulk_begin(bc, &bl), ks::SUCCESS);
  kdx::kdxrecptr_def rp{};
  for (int i = 0; i < 500; ++i) {
    const std::vector<uint8_t> r = record(i, 0);
    ASSERT_EQ(kdx::kdx_put_record(kc, &rp, r.data(), static_cast<uint32_t>(r.size())), ks::SUCCESS);
    ASSERT_EQ(kdx::kdx_bulk_add(bl, r.data(), static_cast<uint32_t>(r.size()), &rp), ks::SUCCESS);
  }
  std::vector<uint8_t> twin = record(123, 0);
  twin[50] = 'x';   // another record, the same id
  EXPECT_EQ(kdx::kdx_put_record(kc, &rp, twin.data(), static_cast<uint32_t>(twin.size())), ks::DUPKEY);
  EXPECT_EQ(std::string(kdx::kdx_dup_key_name(kc)), "id");
  ASSERT_EQ(kdx::kdx_bulk_add(bl, twin.data(), static_cast<uint32_t>(twin.size()), &rp), ks::SUCCESS);
  EXPECT_EQ(kdx::kdx_bulk_finish(bl), ks::DUPKEY);
  EXPECT_EQ(std::string(kdx::kdx_dup_key_name(bc)), "id");
  EXPECT_EQ(kdx::kdx_bulk_finish(bl), ks::DUPKEY) << "the load stays in error";
  kdx::kdx_bulk_end(bl);
  (void)kdx::kdx_close(kc);
  (void)kdx::kdx_close(bc);
}

TEST(BulkLoad, RefusesAFileThatHoldsRecords) {
  TempDir dir;
  kdx::kdxctx_def* ctx = create(dir, kTwoKeys, dir.file("a.kdx"));
  ASSERT_NE(ctx, nullptr);
  const std::vector<uint8_t> r = record(1, 0);
  kdx::kdxrecptr_def rp{};
  ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())), ks::SUCCESS);
  kdx::KdxBulkLoad* bl = nullptr;
  EXPECT_EQ(kdx::kdx_bulk_begin(ctx, &bl), ks::BADKEYDEF);
  EXPECT_EQ(bl, nullptr);
  (void)kdx::kdx_close(ctx);
}

int backup(const std::string& in, const std::string& outdir, std::string* printed) {
  return run_main(kdxbackup_main, {"kdxbackup", in, outdir}, printed);
}
int restore(const std::string& in, const std::string& outdir, std::string* printed) {
  return run_main(kdxrestore_main, {"kdxrestore", in, outdir}, printed);
}

// Fills `path` through the keyed add.
void fill(const TempDir& dir, const char* fdl, const std::string& path, int records) {
  kdx::kdxctx_def* ctx = create(dir, fdl, path);
  ASSERT_NE(ctx, nullptr);
  for (int i = 0; i < records; ++i) {
    const std::vector<uint8_t> r = record(i, 0);
    kdx::kdxrecptr_def rp{};
    ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())), ks::SUCCESS);
  }
  ASSERT_EQ(kdx::kdx_close(ctx), ks::SUCCESS);
}

// kdx2kdx and kdxfix through the bulk load: the new file equals the one the
// keyed add makes of the same records (added in the input's physical order),
// with the input's layout and with one whose unique key refuses most of them
// (the load then hands the file to the keyed add).
TEST(BulkTools, CopyAndRepairGiveTheKeyedAddsFile) {
  const char* const kUniqueNames =
      "FILE\n\tNAME \"x.kdx\"\nRECORD\n\tSIZE 60\nAREA 0\n\tBUCKET_SIZE 4\nAREA 1\n\tBUCKET_SIZE 1\n"
      "KEY 0\n\tDUPLICATES no\n\tNAME \"name\"\n\tSEG0_LENGTH 20\n\tSEG0_POSITION 12\n";
  const struct Case {
    const char* tool;
    const char* fdl;   // null: the input's own layout
  } cases[] = {{"kdx2kdx", nullptr}, {"kdx2kdx", kUniqueNames}, {"kdxfix", nullptr}, {"kdxfix", kUniqueNames}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + (c.fdl != nullptr ? " unique names" : " same layout"));
    TempDir dir;
    const std::string in = dir.file("in.kdx"), out = dir.file("out.kdx"), oracle = dir.file("oracle.kdx");
    fill(dir, kTwoKeys, in, 2000);
    const std::string fdl = dir.write("new.fdl", c.fdl != nullptr ? c.fdl : kTwoKeys);
    // The oracle: every record of the input, in physical order, through the keyed add.
    {
      kdx::kdxctx_def* o = nullptr;
      ASSERT_EQ(fdl_read_and_create(fdl.c_str(), oracle.c_str(), 0, &o), 1u);
      for (const std::string& r : walk(in, 0)) {
        kdx::kdxrecptr_def rp{};
        const kdx::KDX_STATUS st = kdx::kdx_put_record(o, &rp, r.data(), static_cast<uint32_t>(r.size()));
        ASSERT_TRUE(st == ks::SUCCESS || (c.fdl != nullptr && st == ks::DUPKEY)) << st;
      }
      ASSERT_EQ(kdx::kdx_close(o), ks::SUCCESS);
    }
    const bool fix = std::string(c.tool) == "kdxfix";
    std::vector<std::string> args = {c.tool, in, out};
    if (c.fdl != nullptr || fix) args.push_back(c.fdl != nullptr ? fdl : "");
    if (fix) args.push_back(dir.file("fix.log"));
    std::string p;
    const int rc = run_main(fix ? kdxfix_main : kdx2kdx_main, args, &p);
    if (c.fdl == nullptr) {
      EXPECT_EQ(rc, 0) << p;
    }
    expect_same_file(oracle, out);
    expect_clean(out);
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
    if (c.fdl != nullptr) {
      EXPECT_EQ(walk(out, 0).size(), 101u);
    }
  }
}

TEST(BulkRestore, TheRestoredFileEqualsTheOriginalInRecordsAndKeys) {
  for (const char* fdl : {kTwoKeys, kDescending}) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("bk"));
    std::filesystem::create_directories(dir.file("out"));
    fill(dir, fdl, dir.file("a.kdx"), 2000);
    std::string p;
    ASSERT_EQ(backup(dir.file("a.kdx"), dir.file("bk"), &p), 0) << p;
    ASSERT_EQ(restore(dir.file("bk/a.KDX_BACKUP"), dir.file("out"), &p), 0) << p;
    expect_same_file(dir.file("a.kdx"), dir.file("out/a.kdx"));
    expect_clean(dir.file("out/a.kdx"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/a.kdx.tmp")));
  }
}

#ifdef KDXRESTORE_PATH
// kdxrestore killed at a random moment of its run: the output folder holds the
// file as it was before (or the complete new one), never a part of the new one
// under the file's name.
TEST(BulkRestore, AKilledRestoreLeavesTheOldFileOrTheWholeNewOne) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("bk"));
  std::filesystem::create_directories(dir.file("old"));
  std::filesystem::create_directories(dir.file("out"));
  std::string p;
  fill(dir, kTwoKeys, dir.file("old/a.kdx"), 5);
  fill(dir, kTwoKeys, dir.file("a.kdx"), 20000);
  ASSERT_EQ(backup(dir.file("a.kdx"), dir.file("bk"), &p), 0) << p;
  const Records whole = walk(dir.file("a.kdx"), 1);
  const Records old = walk(dir.file("old/a.kdx"), 1);
  auto run = [&](int64_t kill_after_us) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(ready[1], 1);
      ::execl(KDXRESTORE_PATH, "kdxrestore", dir.file("bk/a.KDX_BACKUP").c_str(), dir.file("out").c_str(),
              static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(ready[1]);
    // The restore has begun once it names its input.
    std::string said;
    char buf[256];
    while (said.find("Preparing restore") == std::string::npos) {
      const ssize_t n = ::read(ready[0], buf, sizeof buf);
      if (n <= 0) break;
      said.append(buf, static_cast<size_t>(n));
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (kill_after_us >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(kill_after_us));
      ::kill(pid, SIGKILL);
    }
    while (::read(ready[0], buf, sizeof buf) > 0) {
    }
    ::close(ready[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  };
  // One whole run, for the span the kills are spread over.
  std::filesystem::copy_file(dir.file("old/a.kdx"), dir.file("out/a.kdx"));
  const int64_t span = run(-1);
  ASSERT_EQ(walk(dir.file("out/a.kdx"), 1), whole);
  const uint32_t seed = tv::testing::test_seed();
  std::mt19937 g(seed);
  for (int round = 0; round < 6; ++round) {
    std::filesystem::remove(dir.file("out/a.kdx"));
    std::filesystem::copy_file(dir.file("old/a.kdx"), dir.file("out/a.kdx"));
    const int64_t at = static_cast<int64_t>(g() % static_cast<uint32_t>(span + 1));
    SCOPED_TRACE("killed after " + std::to_string(at) + " us of " + std::to_string(span));
    (void)run(at);
    const Records now = walk(dir.file("out/a.kdx"), 1);
    EXPECT_TRUE(now == old || now == whole) << now.size() << " records";
    expect_clean(dir.file("out/a.kdx"));
  }
}
#endif

}  // namespace
}  // namespace tv::tools
