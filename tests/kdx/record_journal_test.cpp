// The record journal and its replay in one process: the journal's name, the
// records each journaled operation leaves, what is not journaled, a failed
// append, a journal that cannot be made, malformed records, names outside the journal's folder, pacing,
// analysis, and the statistics text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kdx/cache_api.h"
#include "kdx/journal_replay.h"
#include "kdx/record_journal.h"
#include "tests/kdx/kdx_fixture.h"
#include "tests/kdx/record_test_util.h"

namespace tv::kdx {
namespace {

using testing::create_file;
using testing::KeySpec;
using testing::TempDir;

constexpr uint32_t kRec = 32;

// A record: a 4-byte id (key 1, unique), 4 bytes of group (key 2, duplicates).
std::vector<uint8_t> rec(uint32_t id, uint32_t grp) {
  std::vector<uint8_t> r(kRec, 0);
  std::memcpy(r.data(), &id, 4);
  std::memcpy(r.data() + 4, &grp, 4);
  return r;
}

std::string make_file(const TempDir& dir, const char* name) {
  const std::string path = dir.file(name);
  kdxctx_def* ctx = nullptr;
  EXPECT_EQ(create_file(&ctx, path, {KeySpec{0, 4, KDX_DT_CHAR, KDX_KF_NODUPS}, KeySpec{4, 4, KDX_DT_CHAR, 0}}, kRec), 1u);
  if (ctx != nullptr) {
    EXPECT_EQ(kdx_close(ctx), 1u);
  }
  return path;
}

// The journal's records in the order written.
std::vector<std::vector<uint8_t>> journal_records(const std::string& journal) {
  std::vector<std::vector<uint8_t>> out;
  kdxctx_def* j = nullptr;
  EXPECT_EQ(kdx_open(&j, journal.c_str(), KDX_MODE_READER, 0), 1u);
  if (j == nullptr) return out;
  kdxrecptr_def rp{};
  int16_t code = KDX_OP_PHYSFIRST;
  for (;;) {
    std::vector<uint8_t> buf(70000);
    uint32_t len = 0;
    const KDX_STATUS st = kdx_phys_step(j, code, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len);
    if (!kdx_ok(st)) {
      EXPECT_EQ(st, ks::NOMORE);
      break;
    }
    buf.resize(len);
    out.push_back(buf);
    code = KDX_OP_PHYSNEXTRETRY;
  }
  EXPECT_EQ(kdx_close(j), 1u);
  return out;
}

uint32_t type_of(const std::vector<uint8_t>& r) { return kdx_jnl_u32(r.data() + jnl_off::kType); }

std::vector<uint32_t> types_of(const std::vector<std::vector<uint8_t>>& rs) {
  std::vector<uint32_t> t;
  for (const auto& r : rs) t.push_back(type_of(r));
  return t;
}

// Every record by key `keynum`, in key order.
std::vector<std::vector<uint8_t>> by_key(const std::string& path, uint32_t keynum) {
  kdxctx_def* ctx = nullptr;
  EXPECT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_READER, 0), 1u);
  if (ctx == nullptr) return {};
  auto out = testing::scan_key(ctx, keynum);
  EXPECT_EQ(kdx_close(ctx), 1u);
  return out;
}

// Replays the whole journal; the status that ended it (108 when complete).
KDX_STATUS replay_all(const std::string& journal, const char* replacement, uint32_t flags, uint32_t* records,
                      std::FILE* out = nullptr) {
  KDX_STATUS st = kdx_jnl_replay_start(journal.c_str(), replacement, flags);
  if (!kdx_ok(st)) return st;
  uint32_t n = 0;
  for (;;) {
    KDX_STATUS op = 0;
    st = kdx_jnl_replay_next(&op);
    if (!kdx_ok(st)) break;
    ++n;
  }
  const KDX_STATUS end = kdx_jnl_replay_stats(out);
  EXPECT_EQ(end, 1u);
  if (records != nullptr) *records = n;
  return st;
}

TEST(RecordJournalTest, JournalNameReplacesTheExtensionOfTheLastComponent) {
  struct Case {
    const char* file;
    const char* journal;
  } cases[] = {
      {"/data/orders.dat", "/data/orders.KDX_JNL"},
      {"C:\\data\\orders.dat", "C:\\data\\orders.KDX_JNL"},
      {"/data/orders", "/data/orders.KDX_JNL"},
      {"/da.ta/orders", "/da.ta/orders.KDX_JNL"},
      {"orders.v2.kdx", "orders.v2.KDX_JNL"},
      {"/data/", "/data/.KDX_JNL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(kdx_jnl_name(c.file), c.journal);
  }
}

// One process journals each kind of operation; the records come in order with
// the layout of their type, and failed operations leave none.
TEST(RecordJournalTest, EachFinishedOperationLeavesItsRecord) {
  TempDir dir;
  const std::string path = make_file(dir, "orders.kdx");
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(jnl::kdx_open_journaled(&ctx, path.c_str(), KDX_MODE_SHARED | KDX_OPEN_JOURNAL, 0), 1u);
  ASSERT_TRUE(std::filesystem::exists(dir.file("orders.KDX_JNL")));
  kdxrecptr_def rp1{}, rp2{}, dup{};
  auto r1 = rec(1, 7), r2 = rec(2, 7);
  ASSERT_EQ(jnl::kdx_add_record(ctx, &rp1, r1.data(), kRec), 1u);
  ASSERT_EQ(jnl::kdx_add_record(ctx, &rp2, r2.data(), kRec), 1u);
  EXPECT_EQ(jnl::kdx_add_record(ctx, &dup, r1.data(), kRec), ks::DUPKEY);   // journaled: a refusal
  // Not locked: refused and not journaled.
  auto r2b = rec(2, 9);
  EXPECT_EQ(jnl::kdx_update_record(ctx, &rp2, r2b.data(), kRec), ks::RNOTLOCKED);
  uint8_t buf[64];
  uint32_t len = 0;
  ASSERT_EQ(jnl::kdx_read_recptr(ctx, &rp2, sizeof buf, buf, &len), 1u);
  ASSERT_EQ(jnl::kdx_update_record(ctx, &rp2, r2b.data(), kRec), 1u);
  const uint32_t low = 7;
  ASSERT_EQ(jnl::kdx_extract_init(ctx, 1, 2, 1, 1, 4, &low, 0, nullptr), 1u);
  kdxrecptr_def rp{};
  ASSERT_EQ(jnl::kdx_extract_read(ctx, 1, &rp, sizeof buf, buf, &len), 1u);
  EXPECT_EQ(jnl::kdx_extract_read(ctx, 1, &rp, sizeof buf, buf, &len), ks::NOMORE);
  ASSERT_EQ(jnl::kdx_read_recptr(ctx, &rp1, sizeof buf, buf, &len), 1u);
  ASSERT_EQ(jnl::kdx_unlock_record(ctx, &rp1), 1u);
  ASSERT_EQ(jnl::kdx_read_recptr(ctx, &rp1, sizeof buf, buf, &len), 1u);
  ASSERT_EQ(jnl::kdx_remove_record(ctx, &rp1), 1u);
  EXPECT_EQ(jnl::kdx_file_unlock(ctx), ks::NOTLOCKED);
  ASSERT_EQ(kdx_file_lock(ctx), 1u);
  ASSERT_EQ(jnl::kdx_file_unlock(ctx), 1u);
  ASSERT_EQ(jnl::kdx_flush_journaled(ctx), 1u);
  ASSERT_EQ(jnl::kdx_unlock_all(ctx), 1u);
  ASSERT_EQ(jnl::kdx_close_journaled(ctx), 1u);

  const auto rs = journal_records(dir.file("orders.KDX_JNL"));
  const std::vector<uint32_t> want = {JNL_FILE_OPEN,          JNL_RECORD_ADD,    JNL_RECORD_ADD,
                                      JNL_RECORD_ADD,         JNL_RECORD_READ_RECPTR, JNL_RECORD_UPDATE,
                                      JNL_EXTRACT_INIT,       JNL_EXTRACT_READ,  JNL_REC_UNLOCKALL,
                                      JNL_RECORD_READ_RECPTR, JNL_REC_UNLOCK,    JNL_RECORD_READ_RECPTR,
                                      JNL_RECORD_DELETE,      JNL_FILE_UNLOCK,   JNL_FLUSH_DATA_FULL,
                                      JNL_REC_UNLOCKALL,      JNL_FILE_CLOSE};
  ASSERT_EQ(types_of(rs), want);
  const uint64_t identity = kdx_jnl_u64(rs[0].data() + jnl_off::kContext);
  for (const auto& r : rs) {
    EXPECT_EQ(kdx_jnl_u32(r.data() + jnl_off::kLength), r.size());
    EXPECT_EQ(r.size() % 4, 0u);
    EXPECT_EQ(kdx_jnl_u64(r.data() + jnl_off::kContext), identity);
    EXPECT_EQ(kdx_jnl_u32(r.data() + jnl_off::kPid), static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(kdx_jnl_u32(r.data() + jnl_off::kTick + 4), 0u);
    EXPECT_EQ(kdx_jnl_u32(r.data() + jnl_off::kZero), 0u);
  }
  // FILE_OPEN: the full path, its length, the open flags with the journal bit.
  const auto& open = rs[0];
  EXPECT_EQ(open.size(), (path.size() + 52) & ~size_t{3});
  EXPECT_EQ(open[40], KDX_MODE_SHARED | KDX_OPEN_JOURNAL);
  EXPECT_EQ(kdx_jnl_u32(open.data() + 44), path.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(open.data() + 48)), path);
  // RECORD_ADD: the bytes; RECORD_UPDATE: the pointer and the new bytes.
  EXPECT_EQ(rs[1].size(), kRec + 44);
  EXPECT_EQ(kdx_jnl_u32(rs[1].data() + 40), kRec);
  EXPECT_EQ(std::vector<uint8_t>(rs[1].begin() + 44, rs[1].end()), r1);
  EXPECT_EQ(std::memcmp(rs[5].data() + 44, &rp2, 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(rs[5].begin() + 52, rs[5].end()), r2b);
  // EXTRACT_INIT: number, key, direction, match, the low key and its zero.
  const auto& init = rs[6];
  EXPECT_EQ(init.size(), 60u);   // 4 + 0 + 54 rounded up
  EXPECT_EQ(init[32], 1);
  EXPECT_EQ(init[33], 2);
  EXPECT_EQ(kdx_jnl_u32(init.data() + 36), 1u);
  EXPECT_EQ(kdx_jnl_u32(init.data() + 44), 4u);
  EXPECT_EQ(kdx_jnl_u32(init.data() + 48), 0u);
  EXPECT_EQ(kdx_jnl_u32(init.data() + 52), low);
  EXPECT_EQ(rs[7].size(), 64u);
  EXPECT_EQ(kdx_jnl_u32(rs[7].data() + 44), sizeof buf);
  EXPECT_EQ(rs[9].size(), 68u);
  EXPECT_EQ(std::memcmp(rs[9].data() + 60, &rp1, 8), 0);
  EXPECT_EQ(std::memcmp(rs[10].data() + 32, &rp1, 8), 0);
  EXPECT_EQ(rs[12].size(), 48u);
  EXPECT_EQ(std::memcmp(rs[12].data() + 40, &rp1, 8), 0);
  for (size_t i : {13u, 14u, 15u, 16u}) EXPECT_EQ(rs[i].size(), 32u);
}

// The journal records a file's whole history; replayed onto a copy taken
// before, every key gives the same records as the original; the file without
// the journal flag is not journaled.
TEST(RecordJournalTest, ReplayOntoACopyGivesTheSameFileByEveryKey) {
  TempDir dir;
  const std::string path = make_file(dir, "stock.kdx");
  const std::string copy = dir.file("stock.copy");
  std::filesystem::copy_file(path, copy);
  kdxctx_def* a = nullptr;
  kdxctx_def* b = nullptr;
  ASSERT_EQ(jnl::kdx_open_journaled(&a, path.c_str(), KDX_MODE_SHARED | KDX_OPEN_JOURNAL, 0), 1u);
  ASSERT_EQ(jnl::kdx_open_journaled(&b, path.c_str(), KDX_MODE_SHARED | KDX_OPEN_JOURNAL, 0), 1u);
  std::vector<kdxrecptr_def> rps(300);
  for (uint32_t i = 0; i < rps.size(); ++i) {
    auto r = rec(i, i % 11);
    ASSERT_EQ(jnl::kdx_add_record(i % 2 ? a : b, &rps[i], r.data(), kRec), 1u) << i;
  }
  uint8_t buf[64];
  uint32_t len = 0;
  for (uint32_t i = 0; i < rps.size(); i += 3) {
    kdxctx_def* c = i % 2 ? b : a;
    ASSERT_EQ(jnl::kdx_read_recptr(c, &rps[i], sizeof buf, buf, &len), 1u);
    if (i % 2) {
      ASSERT_EQ(jnl::kdx_remove_record(c, &rps[i]), 1u);
    } else {
      auto r = rec(i, 100 + i % 5);
      ASSERT_EQ(jnl::kdx_update_record(c, &rps[i], r.data(), kRec), 1u);
    }
  }
  // Adds into the room the deletes made.
  for (uint32_t i = 1000; i < 1100; ++i) {
    auto r = rec(i, 3);
    kdxrecptr_def rp{};
    ASSERT_EQ(jnl::kdx_add_record(i % 2 ? a : b, &rp, r.data(), kRec), 1u);
  }
  ASSERT_EQ(jnl::kdx_close_journaled(a), 1u);
  ASSERT_EQ(jnl::kdx_close_journaled(b), 1u);
  uint32_t n = 0;
  ASSERT_EQ(replay_all(dir.file("stock.KDX_JNL"), copy.c_str(), KDX_REPLAY_NOWAIT, &n), ks::NOMORE);
  EXPECT_GT(n, 500u);
  for (uint32_t key : {0u, 1u, 2u}) {
    SCOPED_TRACE(key);
    const auto want = by_key(path, key);
    EXPECT_EQ(want.size(), 300u - 50u + 100u);
    EXPECT_EQ(by_key(copy, key), want);
  }
  EXPECT_EQ(testing::check_file(copy), "");
  // Opened without the flag: no journal, no record.
  const size_t before = journal_records(dir.file("stock.KDX_JNL")).size();
  ASSERT_EQ(jnl::kdx_open_journaled(&a, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  auto r = rec(5000, 1);
  kdxrecptr_def rp{};
  ASSERT_EQ(jnl::kdx_add_record(a, &rp, r.data(), kRec), 1u);
  ASSERT_EQ(jnl::kdx_close_journaled(a), 1u);
  EXPECT_EQ(journal_records(dir.file("stock.KDX_JNL")).size(), before);
}

// An append the journal refuses fails the operation's report, though the
// operation itself was made: the caller never takes it for journaled.
TEST(RecordJournalTest, AFailedAppendFailsTheOperationsReport) {
  TempDir dir;
  const std::string path = make_file(dir, "f.kdx");
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(jnl::kdx_open_journaled(&ctx, path.c_str(), KDX_MODE_SHARED | KDX_OPEN_JOURNAL, 0), 1u);
  auto* j = static_cast<kdxctx_def*>(ctx->journal);
  ASSERT_NE(j, nullptr);
  const uint8_t mode = j->open_mode;
  j->open_mode = KDX_MODE_READER;   // the journal now refuses every add (34)
  auto r = rec(1, 1);
  kdxrecptr_def rp{};
  EXPECT_EQ(jnl::kdx_add_record(ctx, &rp, r.data(), kRec), ks::WRITEERR);
  uint8_t buf[64];
  uint32_t len = 0;
  EXPECT_EQ(kdx_read_recptr(ctx, &rp, sizeof buf, buf, &len), 1u);   // the add itself was made
  EXPECT_EQ(jnl::kdx_read_recptr(ctx, &rp, sizeof buf, buf, &len), ks::WRITEERR);
  j->open_mode = mode;
  ASSERT_EQ(jnl::kdx_close_journaled(ctx), 1u);
  EXPECT_EQ(types_of(journal_records(dir.file("f.KDX_JNL"))), (std::vector<uint32_t>{JNL_FILE_OPEN, JNL_FILE_CLOSE}));
}

// A journal that cannot be made (a folder holds its name): the open reports
// the journal's failure, and the file stays open in the context handed back,
// without a journal; its operations work and are journaled nowhere.
TEST(RecordJournalTest, AJournalThatCannotBeMadeFailsTheOpenAndLeavesTheFileOpen) {
  TempDir dir;
  const std::string path = make_file(dir, "g.kdx");
  std::filesystem::create_directory(dir.file("g.KDX_JNL"));
  kdxctx_def* ctx = nullptr;
  const KDX_STATUS st = jnl::kdx_open_journaled(&ctx, path.c_str(), KDX_MODE_SHARED | KDX_OPEN_JOURNAL, 0);
  EXPECT_FALSE(kdx_ok(st)) << st;
  ASSERT_NE(ctx, nullptr);
  EXPECT_FALSE(kdx_jnl_active(ctx));
  auto r = rec(1, 1);
  kdxrecptr_def rp{};
  EXPECT_EQ(jnl::kdx_add_record(ctx, &rp, r.data(), kRec), 1u);
  EXPECT_EQ(jnl::kdx_close_journaled(ctx), 1u);
  EXPECT_EQ(by_key(path, 1).size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("g.KDX_JNL")));
}

// Journal records written raw into a journal of the engine's making.
class RawJournal {
 public:
  explicit RawJournal(const std::string& data_file) : path_(kdx_jnl_name(data_file.c_str())) {
    kdxctx_def* ctx = nullptr;
    EXPECT_EQ(kdx_open(&ctx, data_file.c_str(), KDX_MODE_SHARED, 0), 1u);
    EXPECT_EQ(kdx_jnl_open(ctx), 1u);
    j_ = static_cast<kdxctx_def*>(ctx->journal);
    ctx->journal = nullptr;   // the journal stays open here, without records of the file
    EXPECT_EQ(kdx_close(ctx), 1u);
  }
  ~RawJournal() { close(); }
  void close() {
    if (j_ != nullptr) {
      EXPECT_EQ(kdx_close(j_), 1u);
    }
    j_ = nullptr;
  }
  void add(const std::vector<uint8_t>& bytes) {
    kdxrecptr_def rp{};
    ASSERT_EQ(kdx_put_record(j_, &rp, bytes.data(), static_cast<uint32_t>(bytes.size())), 1u);
  }
  // A FILE_OPEN of `name` for context 1, with a tick.
  void open_record(const std::string& name, uint32_t tick = 0) {
    kdxjnl_def r;
    const auto n = static_cast<uint32_t>(name.size());
    kdx_jnl_alloc(&r, JNL_FILE_OPEN, (n + 52) & ~3u, 1);
    r.bytes[40] = KDX_MODE_SHARED;
    kdx_jnl_put_u32(r.bytes.data() + 44, n);
    std::memcpy(r.bytes.data() + 48, name.data(), n);
    kdx_jnl_put_u32(r.bytes.data() + jnl_off::kTick, tick);
    add(r.bytes);
  }
  void add_record(uint32_t id, uint32_t tick = 0) {
    kdxjnl_def r;
    kdx_jnl_alloc(&r, JNL_RECORD_ADD, kRec + 44, 1);
    kdx_jnl_put_u32(r.bytes.data() + 40, kRec);
    auto bytes = rec(id, 0);
    std::memcpy(r.bytes.data() + 44, bytes.data(), kRec);
    kdx_jnl_put_u32(r.bytes.data() + jnl_off::kTick, tick);
    add(r.bytes);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  kdxctx_def* j_ = nullptr;
};

// A record whose own lengths do not fit, or that belongs to a context the
// journal never opened, is refused with 84, whatever comes after it; the
// records before it were replayed.
TEST(RecordJournalTest, MalformedRecordsEndTheReplay) {
  struct Case {
    const char* what;
    uint32_t type;
    uint32_t length;                      // bytes of the record
    std::vector<std::pair<uint32_t, uint32_t>> fields;   // u32 values put at offsets
    bool keep_length_field = true;        // else the header says 4 bytes more
    uint64_t context = 1;                 // the journaled context it names
  } cases[] = {
      {"length field differs", JNL_RECORD_ADD, 76, {{40, 32}}, false},
      {"add longer than its record", JNL_RECORD_ADD, 76, {{40, 33}}},
      {"add length near 2^32", JNL_RECORD_ADD, 76, {{40, 0xFFFFFFF0u}}},
      {"update longer than its record", JNL_RECORD_UPDATE, 84, {{40, 64}}},
      {"extract keys past the record", JNL_EXTRACT_INIT, 60, {{44, 4}, {48, 4}}},
      {"extract key lengths wrapping", JNL_EXTRACT_INIT, 60, {{44, 0xFFFFFFFFu}, {48, 0xFFFFFFFFu}}},
      {"open name past the record", JNL_FILE_OPEN, 52, {{44, 8}}},
      {"delete cut short", JNL_RECORD_DELETE, 44, {}},
      {"read cut short", JNL_RECORD_READ_RECPTR, 64, {}},
      {"type 0", 0, 32, {}},
      {"type 13", 13, 32, {}},
      {"a well-made add of a context never opened", JNL_RECORD_ADD, 76, {{40, 32}}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = make_file(dir, "m.kdx");
    const std::string copy = dir.file("m.copy");
    std::filesystem::copy_file(path, copy);
    RawJournal jr(path);
    jr.open_record(path);
    jr.add_record(1);
    kdxjnl_def bad;
    kdx_jnl_alloc(&bad, c.type, c.length, c.context);
    for (auto [off, v] : c.fields) kdx_jnl_put_u32(bad.bytes.data() + off, v);
    if (!c.keep_length_field) kdx_jnl_put_u32(bad.bytes.data(), c.length + 4);
    jr.add(bad.bytes);
    jr.add_record(2);
    jr.close();
    uint32_t n = 0;
    EXPECT_EQ(replay_all(jr.path(), copy.c_str(), KDX_REPLAY_NOWAIT, &n), ks::DATACORRUPT);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(by_key(copy, 1).size(), 1u);
  }
}

// Without a replacement only files of the journal's own folder are opened;
// another name ends the replay with 38 and is kept for the report.
TEST(RecordJournalTest, JournaledNamesOutsideTheJournalsFolderAreRefused) {
  TempDir dir;
  TempDir other;
  std::filesystem::create_directory(dir.file("sub"));
  const std::string path = make_file(dir, "p.kdx");
  const std::string outside = make_file(other, "x.kdx");
  std::filesystem::create_directory_symlink(other.path(), dir.file("link"));
  struct Case {
    std::string name;
    bool allowed;
  } cases[] = {
      {path, true},
      {"p.kdx", true},
      {dir.file("sub/../p.kdx"), true},
      {outside, false},
      {dir.file("../") + std::filesystem::path(other.path()).filename().string() + "/x.kdx", false},
      {dir.file("link/x.kdx"), false},
      {dir.file("sub/p.kdx"), false},
      {"/etc/passwd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      RawJournal jr(path);
      jr.open_record(c.name);
      jr.add_record(77);
    }
    uint32_t n = 0;
    const KDX_STATUS st = replay_all(kdx_jnl_name(path.c_str()), nullptr, KDX_REPLAY_NOWAIT, &n);
    if (c.allowed) {
      EXPECT_EQ(st, ks::NOMORE);
      EXPECT_EQ(kdx_jnl_replay_refused_name(), "");
    } else {
      EXPECT_EQ(st, ks::BADFILESPEC);
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(kdx_jnl_replay_refused_name(), c.name);
    }
    std::filesystem::remove(kdx_jnl_name(path.c_str()));
  }
  EXPECT_EQ(by_key(outside, 1).size(), 0u);
  // The allowed cases added id 77 once; the later two adds were refused as
  // duplicates, as they would have been when journaled.
  EXPECT_EQ(by_key(path, 1).size(), 1u);
}

// Records 250 ms apart are replayed at least 250 ms apart; without waiting, a
// gap of a minute is not waited for.
TEST(RecordJournalTest, PacingFollowsTheJournaledTicksUnlessNowait) {
  struct Case {
    uint32_t gap_ms;
    uint32_t flags;
    bool paced;
  } cases[] = {{250, 0, true}, {60000, KDX_REPLAY_NOWAIT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap_ms);
    TempDir dir;
    const std::string path = make_file(dir, "t.kdx");
    {
      RawJournal jr(path);
      jr.open_record(path, 1000);
      jr.add_record(1, 1000);
      jr.add_record(2, 1000 + c.gap_ms);
    }
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t n = 0;
    ASSERT_EQ(replay_all(kdx_jnl_name(path.c_str()), nullptr, c.flags, &n), ks::NOMORE);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(n, 3u);
    if (c.paced) {
      EXPECT_GE(ms.count(), 250);
    } else {
      EXPECT_LT(ms.count(), 30000);
    }
    EXPECT_EQ(by_key(path, 1).size(), 2u);
  }
}

std::string journal_then_replay_text(const TempDir& dir, uint32_t flags, std::string* copy_out) {
  const std::string path = make_file(dir, "s.kdx");
  const std::string copy = dir.file("s.copy");
  std::filesystem::copy_file(path, copy);
  kdxctx_def* ctx = nullptr;
  EXPECT_EQ(jnl::kdx_open_journaled(&ctx, path.c_str(), KDX_MODE_SHARED | KDX_OPEN_JOURNAL, 0), 1u);
  for (uint32_t i = 0; i < 3; ++i) {
    auto r = rec(i, 4);
    kdxrecptr_def rp{};
    EXPECT_EQ(jnl::kdx_add_record(ctx, &rp, r.data(), kRec), 1u);
  }
  uint8_t buf[64];
  uint32_t len = 0;
  kdxrecptr_def rp{};
  for (uint32_t key : {2u, 2u, 1u}) {
    EXPECT_EQ(jnl::kdx_extract_init(ctx, 1, key, 1, 1, 0, nullptr, 0, nullptr), 1u);
    while (kdx_ok(jnl::kdx_extract_read(ctx, 1, &rp, sizeof buf, buf, &len))) {
    }
  }
  EXPECT_EQ(jnl::kdx_close_journaled(ctx), 1u);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  uint32_t n = 0;
  EXPECT_EQ(replay_all(dir.file("s.KDX_JNL"), copy.c_str(), flags, &n, out), ks::NOMORE);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  *copy_out = copy;
  return s;
}

// The statistics: the record count, a count line per type, extract reads by
// key of the file, and the cache and lock lines.
TEST(RecordJournalTest, StatisticsCountEveryTypeAndTheExtractReadsByKey) {
  TempDir dir;
  std::string copy;
  const std::string text = journal_then_replay_text(dir, KDX_REPLAY_NOWAIT | KDX_REPLAY_STATS, &copy);
  // open, 3 adds, 3 x (init, 3 reads, unlock-all), close.
  EXPECT_NE(text.find("\nFile stats for journal replay of 20 records for 1 seconds:\n"), std::string::npos) << text;
  for (const char* line : {"  JNL_FILE_OPENs:                  1", "  JNL_RECORD_ADDs:                 3",
                           "  JNL_RECORD_READ_RECPTRs:         0", "  JNL_EXTRACT_INITs:               3",
                           "  JNL_EXTRACT_READs:               9", "  JNL_REC_UNLOCKALLs:              3",
                           "  JNL_FILE_CLOSEs:                 1", "  JNL_RECORD_DELETEs:              0",
                           "Printing stats for extract reads by keys\n",
                           "  Key#   0 extract reads           0", "  Key#   1 extract reads           3",
                           "  Key#   2 extract reads           6", "Printing caching statistics:\n",
                           "  Cache Read  Stats: Hit% ", "  Cache Write Stats: Hit% ", "   Reads I/Os per second ",
                           "   Reads PHY  per second ", "   Lock Stats: Waits 1 - Ticks "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(text.find("Key#   3"), std::string::npos);
  EXPECT_EQ(by_key(copy, 1).size(), 3u);
}

// ANALYZE opens and closes the files and counts extract reads by key, without
// adding, reading or changing anything.
TEST(RecordJournalTest, AnalyzeCountsWithoutTouchingTheFile) {
  TempDir dir;
  std::string copy;
  const std::string text =
      journal_then_replay_text(dir, KDX_REPLAY_NOWAIT | KDX_REPLAY_STATS | KDX_REPLAY_ANALYZE, &copy);
  EXPECT_NE(text.find("  JNL_RECORD_ADDs:                 3"), std::string::npos) << text;
  EXPECT_NE(text.find("  Key#   2 extract reads           6"), std::string::npos) << text;
  EXPECT_EQ(by_key(copy, 1).size(), 0u);
}

// Appends change the journal's prologue in the shared cache's copy only: block
// 1 on the disk stays as it was until a sync point of the journal (a journaled
// flush, the close), while every opener reads the current count.
TEST(RecordJournalTest, AppendsKeepTheJournalsPrologueInTheCacheUntilASyncPoint) {
  TempDir dir;
  const std::string path = make_file(dir, "f.kdx");
  const std::string journal = dir.file("f.KDX_JNL");
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(jnl::kdx_open_journaled(&ctx, path.c_str(), KDX_MODE_SHARED | KDX_OPEN_JOURNAL, 0), 1u);
  kdxrecptr_def rp{};
  const kdxplg_def before = testing::disk_prologue(journal);
  for (uint32_t id = 1; id <= 50; ++id) {
    auto r = rec(id, id % 3);
    ASSERT_EQ(jnl::kdx_add_record(ctx, &rp, r.data(), kRec), 1u);
  }
  const kdxplg_def after = testing::disk_prologue(journal);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "an append wrote block 1";
  kdxctx_def* reader = nullptr;
  ASSERT_EQ(kdx_open(&reader, journal.c_str(), KDX_MODE_READER, 0), 1u);
  EXPECT_EQ(reader->plg->totreccnt, 51u);   // FILE_OPEN and the adds
  EXPECT_EQ(kdx_close(reader), 1u);
  ASSERT_EQ(jnl::kdx_flush_journaled(ctx), 1u);
  EXPECT_EQ(testing::disk_prologue(journal).totreccnt, 52u);   // with FLUSH_DATA_FULL
  EXPECT_EQ(testing::first_unwritten_block(journal, 2), 0u);
  ASSERT_EQ(jnl::kdx_close_journaled(ctx), 1u);
  EXPECT_EQ(testing::disk_prologue(journal).totreccnt, 53u);
  EXPECT_EQ(journal_records(journal).size(), 53u);
}

// A context that keeps its prologue in the cache, with adds that split key
// buckets (new blocks past the file's end, only in the cache so far): when the
// cache writes block 1 out of turn (here its eviction), those buckets reach the
// disk first, so block 1 on the disk never names a block the disk lacks.
TEST(RecordJournalTest, ACachedPrologueReachesTheDiskAfterTheBucketsItNames) {
  TempDir dir;
  const std::string path = make_file(dir, "f.kdx");
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  const uint32_t base = ctx->plg->filesize;
  ctx->flags |= KDX_CF_DEFERPLG;
  for (uint32_t id = 1; id <= 3000; ++id) {
    auto r = rec(id, id % 5);
    kdxrecptr_def rp{};
    ASSERT_EQ(kdx_put_record(ctx, &rp, r.data(), kRec), 1u);
  }
  ASSERT_LT(testing::disk_prologue(path).filesize, ctx->plg->filesize) << "no bucket only in the cache";
  ASSERT_EQ(kdx_cache_invalidate(ctx, 1, 1, KDX_BT_PROLOGUE, 0), 1u);
  EXPECT_EQ(testing::disk_prologue(path).filesize, ctx->plg->filesize);
  EXPECT_EQ(testing::first_unwritten_block(path, base), 0u);
  ASSERT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(by_key(path, 1).size(), 3000u);
}

}  // namespace
}  // namespace tv::kdx
