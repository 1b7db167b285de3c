// The repair, copy, lock monitor and small record-file tools, run through their
// mains in this process (and record locks held by child processes).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kdx/data_bucket.h"
#include "kdx/record_ops.h"
#include "tools/checker.h"
#include "tools/tool_mains.h"
#include "tools_fixture.h"

namespace tv::tools {
namespace {

using testing::TempDir;
using testing::run_main;

// The fixture's layout with CRCs over whole buckets, so that any damaged block
// of a bucket is seen.
std::string full_crc_fdl() {
  std::string t = testing::fixture_fdl();
  const std::string at = "\tNAME \"fixture.kdx\"\n";
  t.insert(t.find(at) + at.size(), "\tCRCTYPE FULL\n");
  return t;
}

// Record i of the repair files: the fixture record, every 40th one long enough
// to be continued over several data buckets.
std::vector<uint8_t> repair_record(int i) {
  std::vector<uint8_t> r = testing::fixture_record(i);
  if (i % 40 == 7) {
    for (int k = 0; k < 5000; ++k) r.push_back(static_cast<uint8_t>((k * 31 + i) % 251));
  }
  return r;
}

void make_repair_file(const TempDir& dir, const std::string& path, int records) {
  const std::string fdl = dir.write("full.fdl", full_crc_fdl());
  kdx::kdxctx_def* ctx = nullptr;
  ASSERT_EQ(fdl_read_and_create(fdl.c_str(), path.c_str(), 0, &ctx), 1u);
  for (int i = 0; i < records; ++i) {
    const std::vector<uint8_t> r = repair_record(i);
    kdx::kdxrecptr_def rp{};
    ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())), 1u) << i;
  }
  ASSERT_EQ(kdx::kdx_close(ctx), 1u);
}

uint32_t u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// For every record of a sound file (by its 12-byte id): the data buckets that
// hold a piece of it, read from the raw blocks.
std::map<std::string, std::set<uint32_t>> record_buckets(const std::string& path) {
  struct Piece {
    uint32_t blk;
    uint32_t number;
    std::vector<uint8_t> bytes;
    bool compressed;
  };
  std::map<std::string, std::set<uint32_t>> out;
  std::map<std::string, std::vector<Piece>> continued;   // by the first piece's pointer (8 bytes)
  auto add = [&](const std::vector<uint8_t>& stored, bool compressed, const std::set<uint32_t>& blks) {
    std::vector<uint8_t> rec = stored;
    if (compressed) {
      rec.assign(kdx::kdx_rle_expanded_size(stored.data(), stored.size()), 0);
      ASSERT_EQ(kdx::kdx_rle_expand(stored.data(), stored.size(), rec.data(), rec.size()), rec.size());
    }
    ASSERT_GE(rec.size(), 12u);
    out[std::string(rec.begin(), rec.begin() + 12)] = blks;
  };
  for (uint32_t b : testing::buckets_of_type(path, kdx::KDX_BT_DATABKT)) {
    const auto first = testing::read_blocks(path, b, 1);
    const uint32_t size = reinterpret_cast<const kdx::kdxid_def*>(first.data())->blksize;
    const auto bkt = testing::read_blocks(path, b, size / 512);
    const auto* h = reinterpret_cast<const kdx::kdxdatabkt_def*>(bkt.data());
    for (uint32_t i = 0; i < h->numptr; ++i) {
      const uint32_t off = u32(bkt.data() + size - 6 * (i + 1));
      if (off == 0) continue;
      const uint32_t word = u32(bkt.data() + off);
      const uint32_t n = word & kdx::kRecLenMask;
      const bool compressed = (word & kdx::kRecCompressed) != 0;
      if ((word & kdx::kRecContinued) == 0) {
        add(std::vector<uint8_t>(bkt.begin() + off + 4, bkt.begin() + off + 4 + n), compressed, {b});
      } else {
        const std::string key(reinterpret_cast<const char*>(bkt.data()) + off + 4, 8);
        continued[key].push_back(Piece{b, bkt[off + 20],
                                       std::vector<uint8_t>(bkt.begin() + off + 24, bkt.begin() + off + 24 + n),
                                       compressed});
      }
    }
  }
  for (auto& [key, pieces] : continued) {
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.number < b.number; });
    std::vector<uint8_t> joined;
    std::set<uint32_t> blks;
    for (const Piece& p : pieces) {
      joined.insert(joined.end(), p.bytes.begin(), p.bytes.end());
      blks.insert(p.blk);
    }
    add(joined, pieces[0].compressed, blks);
  }
  return out;
}

// Every record of a file, by id, read through key 1.
std::map<std::string, std::vector<uint8_t>> records_by_key(const std::string& path) {
  std::map<std::string, std::vector<uint8_t>> out;
  kdx::kdxctx_def* ctx = nullptr;
  EXPECT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0), 1u);
  if (ctx == nullptr) return out;
  std::vector<uint8_t> buf(8000);
  kdx::kdxrecptr_def rp{};
  kdx::kdxkeyptr_def pos{};
  uint32_t len = 0;
  kdx::KDX_STATUS st =
      kdx::kdx_key_step(ctx, kdx::KDX_OP_KEYFIRST, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len, &pos, 1);
  while (st == 1u) {
    out[std::string(buf.begin(), buf.begin() + 12)] = std::vector<uint8_t>(buf.begin(), buf.begin() + len);
    st = kdx::kdx_key_step(ctx, kdx::KDX_OP_KEYNEXT, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len, &pos,
                           1);
  }
  EXPECT_EQ(st, kdx::ks::NOMORE);
  EXPECT_EQ(kdx::kdx_close(ctx), 1u);
  return out;
}

std::string check_log(const TempDir& dir, const std::string& path, KdxChkResult* r) {
  const std::string log = dir.file("check.log");
  EXPECT_EQ(kdxchk_check_file(path.c_str(), log.c_str(), false, false, r), 1u);
  return testing::read_text(log);
}

// kdxfix in place on files damaged at seeded random blocks: one random block of
// a data bucket, of a key bucket, or the prologue overwritten with random bytes.
// The new file passes kdxchk and holds, unchanged, every record none of whose
// pieces lay in the damaged bucket; the damaged file stays as <name>_original
// with exit status 1 exactly when records were lost.
TEST(Kdxfix, RepairsFilesDamagedAtRandomBlocks) {
  enum Kind { kData, kKey, kPrologue };
  struct Case {
    Kind kind;
    uint32_t seed;
    bool header;   // the bucket's first block, with its header
  };
  const Case cases[] = {{kData, 1, false}, {kData, 2, false}, {kData, 3, true}, {kKey, 4, false},
                        {kKey, 5, true},   {kPrologue, 6, true}};
  constexpr int kRecords = 400;
  for (const Case& tc : cases) {
    SCOPED_TRACE("kind " + std::to_string(tc.kind) + " seed " + std::to_string(tc.seed));
    TempDir dir;
    const std::string path = dir.file("damaged.kdx");
    make_repair_file(dir, path, kRecords);
    const auto where = record_buckets(path);
    ASSERT_EQ(where.size(), static_cast<size_t>(kRecords));
    std::mt19937 rng(tc.seed);
    uint32_t bucket = 1, blocks = 1;
    if (tc.kind != kPrologue) {
      const auto list = testing::buckets_of_type(path, tc.kind == kData ? kdx::KDX_BT_DATABKT : kdx::KDX_BT_KEYBKT);
      ASSERT_FALSE(list.empty());
      bucket = list[rng() % list.size()];
      const auto first = testing::read_blocks(path, bucket, 1);
      blocks = reinterpret_cast<const kdx::kdxid_def*>(first.data())->blksize / 512;
    }
    std::vector<uint8_t> junk(512);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    testing::write_blocks(path, bucket + (tc.header ? 0 : rng() % blocks), junk);
    std::set<std::string> lost;
    if (tc.kind == kData) {
      for (const auto& [id, blks] : where) {
        if (blks.count(bucket) != 0) lost.insert(id);
      }
      ASSERT_FALSE(lost.empty());
    }

    std::string printed;
    const int rc = run_main(kdxfix_main, {"kdxfix", path}, &printed);
    EXPECT_EQ(rc, lost.empty() ? 0 : 1) << printed;
    EXPECT_EQ(std::filesystem::exists(path + "_original"), !lost.empty()) << printed;
    EXPECT_FALSE(std::filesystem::exists(path + "_temporary"));
    KdxChkResult chk;
    const std::string log = check_log(dir, path, &chk);
    EXPECT_EQ(chk.errors, 0u) << log;
    const auto got = records_by_key(path);
    EXPECT_EQ(got.size(), static_cast<size_t>(kRecords) - lost.size()) << printed;
    for (int i = 0; i < kRecords; ++i) {
      const std::vector<uint8_t> want = repair_record(i);
      const std::string id(want.begin(), want.begin() + 12);
      if (lost.count(id) != 0) continue;
      auto it = got.find(id);
      ASSERT_NE(it, got.end()) << "record " << i << " missing\n" << printed;
      EXPECT_EQ(it->second, want) << "record " << i;
    }
  }
}

// A writer killed with its last adds only in the shared cache: the repair
// first lets the engine write them back, so every record reaches the new file.
TEST(Kdxfix, TakesAKilledWritersCachedWorkAlong) {
  TempDir dir;
  const std::string path = dir.file("killed.kdx");
  make_repair_file(dir, path, 10);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    kdx::kdxctx_def* ctx = nullptr;
    if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(2);
    for (int i = 10; i < 150; ++i) {
      const std::vector<uint8_t> r = repair_record(i);
      kdx::kdxrecptr_def rp{};
      if (kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())) != 1) ::_exit(3);
    }
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::string printed;
  EXPECT_EQ(run_main(kdxfix_main, {"kdxfix", path}, &printed), 0) << printed;
  EXPECT_FALSE(std::filesystem::exists(path + "_original"));
  const auto got = records_by_key(path);
  ASSERT_EQ(got.size(), 150u) << printed;
  for (int i = 0; i < 150; ++i) {
    const std::vector<uint8_t> want = repair_record(i);
    const auto it = got.find(std::string(want.begin(), want.begin() + 12));
    ASSERT_NE(it, got.end()) << i;
    EXPECT_EQ(it->second, want) << i;
  }
}

// A file another process holds open is skipped and left as it was; a file that
// is no record file at all is uncorrectable. Both end with status 1.
TEST(Kdxfix, OpenAndHopelessFilesAreLeftAlone) {
  TempDir dir;
  const std::string path = dir.file("open.kdx");
  make_repair_file(dir, path, 50);
  kdx::kdxctx_def* held = nullptr;
  ASSERT_EQ(kdx::kdx_open(&held, path.c_str(), kdx::KDX_MODE_SHARED, 0), 1u);
  std::string printed;
  EXPECT_EQ(run_main(kdxfix_main, {"kdxfix", path}, &printed), 1);
  EXPECT_NE(printed.find(path + " -- file was open -- skipped"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  Skipped         :          1 "), std::string::npos) << printed;
  ASSERT_EQ(kdx::kdx_close(held), 1u);
  EXPECT_EQ(records_by_key(path).size(), 50u);

  const std::string text = dir.write("text.kdx", std::string(4096, 'x'));
  EXPECT_EQ(run_main(kdxfix_main, {"kdxfix", text}, &printed), 1);
  EXPECT_NE(printed.find("  Uncorrectable   :          1 "), std::string::npos) << printed;
  EXPECT_EQ(testing::read_text(text), std::string(4096, 'x'));
  EXPECT_FALSE(std::filesystem::exists(text + "_original"));

  // A damaged file an earlier repair kept is never replaced by a second run.
  dir.write("open.kdx_original", "kept");
  EXPECT_EQ(run_main(kdxfix_main, {"kdxfix", path}, &printed), 1);
  EXPECT_NE(printed.find("open.kdx_original exists from an earlier repair"), std::string::npos) << printed;
  EXPECT_EQ(testing::read_text(path + "_original"), "kept");
  EXPECT_EQ(records_by_key(path).size(), 50u);

  EXPECT_EQ(run_main(kdxfix_main, {"kdxfix"}, &printed), 1);
  EXPECT_NE(printed.find("  KDXFIX filespecs [flags ...]"), std::string::npos);
}

// The alternate form writes the rescue into a named new file (here from an
// FDL text) and leaves the old file where it is.
TEST(Kdxfix, IntoANamedFileFromAnFdl) {
  TempDir dir;
  const std::string path = dir.file("old.kdx");
  make_repair_file(dir, path, 120);
  const std::string fdl = dir.write("new.fdl", testing::fixture_fdl());
  const std::string out = dir.file("new.kdx");
  const std::string log = dir.file("fix.log");
  std::string printed;
  EXPECT_EQ(run_main(kdxfix_main, {"kdxfix", path, out, fdl, log}, &printed), 0) << printed;
  EXPECT_NE(testing::read_text(log).find(" KDXFIX added 120 records to new file"), std::string::npos);
  EXPECT_EQ(records_by_key(out), records_by_key(path));
  // The new file may not be the old one under another name.
  EXPECT_EQ(run_main(kdxfix_main, {"kdxfix", path, dir.file("./old.kdx")}, &printed), 1);
  EXPECT_NE(printed.find("is the file to repair"), std::string::npos) << printed;
  EXPECT_EQ(records_by_key(path).size(), 120u);
}

// ---- kdx2kdx ------------------------------------------------------------------------

// A copy like the input; an empty input; and a new layout whose first key takes
// no duplicates while the input holds ten records per name: each repeat is shown
// between the markers and skipped, and the copy fails with 999.
TEST(Kdx2kdx, CopiesAndReportsDuplicates) {
  TempDir dir;
  const std::string in = dir.file("in.kdx");
  testing::make_file(dir, in, 30);
  std::string printed;
  const std::string same = dir.file("same.kdx");
  EXPECT_EQ(run_main(kdx2kdx_main, {"kdx2kdx", in, same, "-cachesize", "8000000"}, &printed), 0) << printed;
  EXPECT_NE(printed.find("Actually copied 30 records"), std::string::npos) << printed;
  EXPECT_EQ(records_by_key(same), records_by_key(in));

  const std::string empty = dir.file("empty.kdx");
  testing::make_file(dir, empty, 0);
  EXPECT_EQ(run_main(kdx2kdx_main, {"kdx2kdx", empty, dir.file("empty2.kdx"), "-cachesize", "8000000"}, &printed), 0);
  EXPECT_NE(printed.find("Records to copy: 0\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Actually copied 0 records"), std::string::npos) << printed;

  const std::string fdl = dir.write(
      "unique_names.fdl",
      "FILE\n\tNAME \"x.kdx\"\nRECORD\n\tSIZE 60\nKEY 0\n\tDUPLICATES no\n\tNAME \"name\"\n\tSEG0_LENGTH 20\n"
      "\tSEG0_POSITION 12\n");
  const std::string unique = dir.file("unique.kdx");
  EXPECT_EQ(run_main(kdx2kdx_main, {"kdx2kdx", in, unique, fdl, "-cachesize", "8000000"}, &printed), 999);
  EXPECT_NE(printed.find("Actually copied 3 records"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Duplicates skipped: 27"), std::string::npos) << printed;
  const std::vector<uint8_t> second = testing::fixture_record(1);
  EXPECT_NE(printed.find("[[start_duplicate]]\n" + std::string(second.begin(), second.begin() + 40)),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("Error Copying KDX file to KDX file - Errnum = 66"), std::string::npos);
  KdxChkResult chk;
  const std::string log = check_log(dir, unique, &chk);
  EXPECT_EQ(chk.errors, 0u) << log;
  EXPECT_EQ(chk.records, 3u);
}

// A new file of fixed-length records: every record is written at the new
// length, the added bytes zeros (never the bytes of an earlier, longer
// record); a record longer than that length is not cut but left out, and the
// copy then fails.
TEST(Kdx2kdx, PadsRecordsWithZerosAndNeverCutsThem) {
  TempDir dir;
  const std::string in = dir.file("in.kdx");
  const std::string fdl = dir.write("fixed.fdl", testing::fixture_fdl());
  auto length = [](int i) -> size_t { return i == 6 ? 200 : i % 2 == 0 ? 90 : 60; };
  auto record = [&](int i) {
    std::vector<uint8_t> r = testing::fixture_record(i);
    r.resize(length(i), 'z');
    return r;
  };
  {
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(fdl_read_and_create(fdl.c_str(), in.c_str(), 0, &ctx), 1u);
    for (int i = 0; i < 7; ++i) {
      const std::vector<uint8_t> r = record(i);
      kdx::kdxrecptr_def rp{};
      ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())), 1u);
    }
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
  }
  std::string text = testing::fixture_fdl();
  text.replace(text.find("\tSIZE 60\n"), 9, "\tFORMAT fixed\n\tSIZE 100\n");
  const std::string fixed_fdl = dir.write("out.fdl", text);
  const std::string out = dir.file("out.kdx");
  std::string printed;
  EXPECT_EQ(run_main(kdx2kdx_main, {"kdx2kdx", in, out, fixed_fdl, "-cachesize", "8000000"}, &printed), 999)
      << printed;
  EXPECT_NE(printed.find("Record of 200 bytes is longer than the new file's fixed length 100 - not copied\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("Records too long: 1\n"), std::string::npos) << printed;
  const auto got = records_by_key(out);
  ASSERT_EQ(got.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    std::vector<uint8_t> want = record(i);
    want.resize(100, 0);
    const auto it = got.find(std::string(want.begin(), want.begin() + 12));
    ASSERT_NE(it, got.end());
    EXPECT_EQ(it->second, want) << i;
  }
}

TEST(Kdx2kdx, CommandLineFaults) {
  TempDir dir;
  const std::string in = dir.file("in.kdx");
  testing::make_file(dir, in, 4);
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string text;
  };
  const Case cases[] = {
      {{"kdx2kdx"}, 0, "  KDX2KDX infilespec outfilespec [fdlfilespec] [flags]\n"},
      {{"kdx2kdx", "a.kdx"}, 999, "You must specify an KDX Input and Output File Spec as arguments 1 & 2\n"},
      {{"kdx2kdx", dir.file("missing.kdx"), dir.file("b.kdx")}, 999,
       "??" + dir.file("missing.kdx") + ": file not found\nError Opening Input File - KDX Errnum = 26\n"},
      {{"kdx2kdx", in, dir.file("./in.kdx")}, 999, "The output file " + dir.file("./in.kdx") + " is the input file\n"},
  };
  for (const Case& c : cases) {
    std::string printed;
    EXPECT_EQ(run_main(kdx2kdx_main, c.args, &printed), c.rc) << printed;
    EXPECT_NE(printed.find(c.text), std::string::npos) << printed;
  }
  EXPECT_EQ(records_by_key(in).size(), 4u);
}

// ---- the small tools ---------------------------------------------------------------

TEST(Kdxerr2text, TextsAndExitCodes) {
  struct Case {
    std::string arg;
    int rc;
    std::string line;
  };
  const Case cases[] = {
      {"1", 0, "1 = Successful\n"},
      {"57", 1, "57 is an Invalid KDX error number\n"},
      {"234", 0,
       "234 = KDX error - Running incompatible versions of tarvex components (old and new 32 bit versions and or 32 "
       "bit and 64 bit versions) at the same time\n"},
      {"66", 0, "66 = KDX Error - Duplicate key not allowed\n"},
      {"12x", 1, "12x is an Invalid KDX error number\n"},
      {"-3", 1, "-3 is an Invalid KDX error number\n"},
  };
  for (const Case& c : cases) {
    std::string printed;
    EXPECT_EQ(run_main(kdxerr2text_main, {"kdxerr2text", c.arg}, &printed), c.rc);
    EXPECT_EQ(printed, "KDXERR2TEXT V11.024\n" + c.line);
  }
  std::string printed;
  EXPECT_EQ(run_main(kdxerr2text_main, {"kdxerr2text", "-HELP"}, &printed), 1);
  EXPECT_EQ(printed,
            "KDXERR2TEXT V11.024\n\nCommand Format:\n  KDXERR2TEXT errnum\n"
            "    errnum - the decimal error number to display a text description for\n\n");
}

// kdxflush writes what a writer left in the shared cache: the writer's adds
// are on the disk (kdxchk reads the disk) while the writer still holds the file.
// Files that fail make the exit status 1.
TEST(Kdxflush, WritesAnotherWritersBuckets) {
  TempDir dir;
  const std::string path = dir.file("busy.kdx");
  testing::make_file(dir, path, 10);
  kdx::kdxctx_def* writer = nullptr;
  ASSERT_EQ(kdx::kdx_open(&writer, path.c_str(), kdx::KDX_MODE_SHARED, 0), 1u);
  for (int i = 10; i < 60; ++i) {
    const std::vector<uint8_t> r = testing::fixture_record(i);
    kdx::kdxrecptr_def rp{};
    ASSERT_EQ(kdx::kdx_put_record(writer, &rp, r.data(), static_cast<uint32_t>(r.size())), 1u);
  }
  std::string printed;
  EXPECT_EQ(run_main(kdxflush_main, {"kdxflush", dir.file("*.kdx")}, &printed), 0) << printed;
  EXPECT_NE(printed.find("Flushing cache for file " + path), std::string::npos) << printed;
  // The raw data buckets now hold all 60 records.
  uint32_t on_disk = 0;
  for (uint32_t b : testing::buckets_of_type(path, kdx::KDX_BT_DATABKT)) {
    const auto blk = testing::read_blocks(path, b, 4);
    on_disk += reinterpret_cast<const kdx::kdxdatabkt_def*>(blk.data())->numptr -
               reinterpret_cast<const kdx::kdxdatabkt_def*>(blk.data())->numfreeptr;
  }
  EXPECT_EQ(on_disk, 60u);
  ASSERT_EQ(kdx::kdx_close(writer), 1u);

  dir.write("junk.kdx", std::string(2048, 'j'));
  EXPECT_EQ(run_main(kdxflush_main, {"kdxflush", dir.file("*.kdx")}, &printed), 1);
  EXPECT_NE(printed.find(dir.file("junk.kdx") + " does NOT appear to be an KDX file"), std::string::npos) << printed;
  EXPECT_EQ(run_main(kdxflush_main, {"kdxflush", dir.file("*.none")}, &printed), 1);
  EXPECT_NE(printed.find("No such file as"), std::string::npos);
}

TEST(Kdxcachesize, StatisticsOfAnUnreadFile) {
  TempDir dir;
  const std::string path = dir.file("quiet.kdx");
  testing::make_file(dir, path, 5);
  std::string printed;
  EXPECT_EQ(run_main(kdxcachesize_main, {"kdxcachesize", path}, &printed), 0) << printed;
  EXPECT_NE(printed.find("Caching Info for: " + path + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("   Cache Read  Stats: Hit% "), std::string::npos) << printed;
  EXPECT_NE(printed.find("   Lock Stats: Waits 1 - Ticks 0 - Ticks per Wait 0\n"), std::string::npos) << printed;
  dir.write("bad.kdx", std::string(2048, 'b'));
  EXPECT_EQ(run_main(kdxcachesize_main, {"kdxcachesize", dir.file("bad.kdx")}, &printed), 1);
  EXPECT_NE(printed.find("** Error opening file " + dir.file("bad.kdx") + " = 46 **"), std::string::npos) << printed;
}

// ---- kdxlockmon ----------------------------------------------------------------------

// A child that opens a file as a shared writer and locks the record with key
// `id`, then waits to be killed.
pid_t lock_holder(const std::string& path, int record) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    kdx::kdxctx_def* ctx = nullptr;
    if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(2);
    const std::vector<uint8_t> r = testing::fixture_record(record);
    std::vector<uint8_t> buf(100);
    kdx::kdxrecptr_def rp{};
    kdx::kdxkeyptr_def pos{};
    uint32_t len = 0;
    if (!kdx::kdx_ok(kdx::kdx_find_by_key(ctx, &rp, 100, buf.data(), &len, &pos, r.data(), 1))) ::_exit(3);
    if (::write(ready[1], "r", 1) != 1) ::_exit(4);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c;
  const bool ok = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  return ok ? pid : -1;
}

// What the Python reader makes of the JSON document.
std::string python_reading(const std::string& json) {
  const std::string cmd = "python3 " TV_TOOLS_TEST_DIR "/lockmon_json.py " + json + " 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  EXPECT_EQ(::pclose(p), 0) << out;
  return out;
}

// The JSON document parses for no, one and several files: a file with two
// holders, a file without locks and a file that is no record file; a holder
// killed while holding shows "Unable to open process" and an empty source.
TEST(Kdxlockmon, JsonForNoneOneAndSeveralFilesWithAKilledHolder) {
  TempDir dir;
  const std::string a = dir.file("a.kdx");
  const std::string b = dir.file("b.kdx");
  testing::make_file(dir, a, 20);
  testing::make_file(dir, b, 5);
  dir.write("c.kdx", std::string(1024, 'c'));
  const std::string json = dir.file("locks.json");
  std::string printed;

  EXPECT_EQ(run_main(kdxlockmon_main, {"kdxlockmon", "-json", json, dir.file("*.none")}, &printed), 1);
  EXPECT_EQ(python_reading(json), "");

  // A file open only by the monitor holds no lock.
  EXPECT_EQ(run_main(kdxlockmon_main, {"kdxlockmon", "-json", json, b}, &printed), 0) << printed;
  EXPECT_EQ(python_reading(json), "b.kdx locks 0\n");

  const pid_t h1 = lock_holder(a, 3);
  const pid_t h2 = lock_holder(a, 4);
  ASSERT_GT(h1, 0);
  ASSERT_GT(h2, 0);
  EXPECT_EQ(run_main(kdxlockmon_main, {"kdxlockmon", "-json", json, dir.file("*.kdx")}, &printed), 1) << printed;
  std::string reading = python_reading(json);
  EXPECT_NE(reading.find("a.kdx locks 2\n"), std::string::npos) << reading;
  EXPECT_NE(reading.find(" GRANTED " + std::to_string(h1) + " source=Unknown\n"), std::string::npos) << reading;
  EXPECT_NE(reading.find(" GRANTED " + std::to_string(h2) + " source=Unknown\n"), std::string::npos) << reading;
  EXPECT_NE(reading.find("b.kdx locks 0\n"), std::string::npos) << reading;
  EXPECT_NE(reading.find("c.kdx error does not appear to be an KDX file\n"), std::string::npos) << reading;
  EXPECT_NE(printed.find("Record Lock Entries for " + a), std::string::npos) << printed;
  EXPECT_NE(printed.find("Record lock RFA block#: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("GRANTED   Process:   " + std::string(12 - std::to_string(h1).size(), ' ') +
                         std::to_string(h1)),
            std::string::npos)
      << printed;

  ASSERT_EQ(::kill(h1, SIGKILL), 0);
  ASSERT_EQ(::waitpid(h1, nullptr, 0), h1);
  EXPECT_EQ(run_main(kdxlockmon_main, {"kdxlockmon", "-json", json, a}, &printed), 0) << printed;
  reading = python_reading(json);
  EXPECT_NE(reading.find(" GRANTED " + std::to_string(h1) + " source=\n"), std::string::npos) << reading;
  EXPECT_NE(reading.find(" GRANTED " + std::to_string(h2) + " source=Unknown\n"), std::string::npos) << reading;
  EXPECT_NE(printed.find("Unable to open process: " + std::to_string(h1) + "\n"), std::string::npos) << printed;

  ASSERT_EQ(::kill(h2, SIGKILL), 0);
  ASSERT_EQ(::waitpid(h2, nullptr, 0), h2);
}

TEST(Kdxlockmon, CommandLine) {
  TempDir dir;
  std::string printed;
  EXPECT_EQ(run_main(kdxlockmon_main, {"kdxlockmon", "-?"}, &printed), 1);
  EXPECT_NE(printed.find("  KDXLOCKMON files-to-display [-json <filename>]\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.rfind("KDXLOCKMON V11.024 (", 0), 0u) << printed;
  const std::string a = dir.file("a.kdx");
  testing::make_file(dir, a, 3);
  EXPECT_EQ(run_main(kdxlockmon_main, {"kdxlockmon", "-json", dir.file("no/such/dir.json"), a}, &printed), 1);
  EXPECT_NE(printed.find("Unable to open json file " + dir.file("no/such/dir.json") + " for writing\n"),
            std::string::npos)
      << printed;
}

}  // namespace
}  // namespace tv::tools
