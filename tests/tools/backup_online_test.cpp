// Online backups: writer processes add, update and delete records while
// kdxbackup runs; the restored file is a snapshot that holds, for every writer,
// exactly its records after some number of its own operations. A backup killed
// with kill -9 leaves the writers going and the last good backup in place;
// writers killed with kill -9 during a backup and started again leave it a
// snapshot and the file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kdx/backup_coord.h"
#include "kdx/block_io.h"
#include "kdx/cache_api.h"
#include "kdx/cache_layout.h"
#include "kdx/data_bucket.h"
#include "kdx/key_bucket.h"
#include "kdx/open_close.h"
#include "kdx/record_ops.h"
#include "platform/clock.h"
#include "tests/common/mp_harness.h"
#include "tests/tools/kdxchk_run.h"
#include "tests/tools/tools_fixture.h"
#include "tools/backup_format.h"
#include "tools/backup_mains.h"

namespace tv::tools {
namespace {

namespace ks = kdx::ks;
using testing::make_file;
using testing::read_text;
using testing::run_main;
using testing::TempDir;

constexpr int kWriters = 4;

struct Shared {
  std::atomic<uint32_t> ops[kWriters];
  std::atomic<uint32_t> slowest_ms[kWriters];
  std::atomic<uint64_t> slowest_at[kWriters];   // when it ended
  std::atomic<int> stop;
  std::atomic<int32_t> pid[kWriters];   // the writer's process now
  // Writers started again after a kill: the operation the killed one may
  // have been inside, found wholly in the file or wholly out of it.
  std::atomic<uint32_t> found_in, found_out;
};

// One writer's operations, the same in the writer and in the check: op k adds
// a record, rewrites one of the writer's live records (its own or one of the
// file's first records given to it) or deletes one. A rewrite stores k at 44.
// The writer's records: the base records i with i % kWriters == w, and its own
// ids "W<w>-<number>".
struct WriterModel {
  WriterModel(int w, int base) : writer(w), rng(1000u + static_cast<uint32_t>(w)) {
    for (int i = w; i < base; i += kWriters) {
      const std::vector<uint8_t> r = testing::fixture_record(i);
      const std::string rec(r.begin(), r.end());
      live.push_back(rec.substr(0, 12));
      state[rec.substr(0, 12)] = rec;
    }
  }
  enum Kind { kAdd, kUpdate, kDelete };
  struct Op {
    Kind kind;
    std::string record;   // the record written, or (delete) its id
  };
  Op next() {
    ++k;
    const uint32_t r = rng() % 100;
    if (live.empty() || r < 40) {
      char id[13];
      std::snprintf(id, sizeof id, "W%d-%08u", writer, ++last_id);
      std::string rec(60, ' ');
      rec.replace(0, 12, id, 12);
      char name[21];
      std::snprintf(name, sizeof name, "WRITER%-14d", writer);
      rec.replace(12, 20, name, 20);
      const uint32_t op = k;
      rec.replace(44, 4, reinterpret_cast<const char*>(&op), 4);
      live.push_back(rec.substr(0, 12));
      state[rec.substr(0, 12)] = rec;
      return {kAdd, rec};
    }
    const size_t i = rng() % live.size();
    const std::string id = live[i];
    if (r < 80) {
      std::string rec = state[id];
      const uint32_t op = k;
      rec.replace(44, 4, reinterpret_cast<const char*>(&op), 4);
      state[id] = rec;
      return {kUpdate, rec};
    }
    live[i] = live.back();
    live.pop_back();
    state.erase(id);
    return {kDelete, id};
  }
  int writer;
  std::mt19937 rng;
  uint32_t k = 0, last_id = 0;
  std::vector<std::string> live;
  std::map<std::string, std::string> state;   // id -> record
};

// The writer a record of the file belongs to.
int owner_of(const std::string& rec) {
  if (rec[0] == 'W') return rec[1] - '0';
  int32_t i;
  std::memcpy(&i, rec.data() + 40, 4);
  return i % kWriters;
}

// What a writer met that no engine status names.
constexpr kdx::KDX_STATUS kWrongRecord = 0xFFFF0001u;   // the key found another record
constexpr kdx::KDX_STATUS kHalfDone = 0xFFFF0002u;      // an operation neither in nor out

// One operation of the model on the file: 1, or its status.
kdx::KDX_STATUS do_op(kdx::kdxctx_def* ctx, const WriterModel::Op& op, std::vector<uint8_t>* buf) {
  const auto* rec = reinterpret_cast<const uint8_t*>(op.record.data());
  kdx::kdxrecptr_def rp{};
  if (op.kind == WriterModel::kAdd) return kdx::kdx_put_record(ctx, &rp, rec, 60);
  kdx::kdxkeyptr_def pos{};
  uint32_t len = 0;
  kdx::KDX_STATUS st = kdx::kdx_find_by_key(ctx, &rp, 100, buf->data(), &len, &pos, rec, 1);
  if (kdx::kdx_ok(st) && std::memcmp(buf->data(), rec, 12) != 0) return kWrongRecord;
  if (kdx::kdx_ok(st)) {
    st = op.kind == WriterModel::kUpdate ? kdx::kdx_update_record(ctx, &rp, rec, 60) : kdx::kdx_delete_record(ctx, &rp);
  }
  return st;
}

// The record of `id` in the file: 1 and *rec, 68 (*rec empty), or the status.
// The look-up by key finds the first key from `id` on.
kdx::KDX_STATUS look_up(kdx::kdxctx_def* ctx, const std::string& id, std::vector<uint8_t>* buf, std::string* rec) {
  std::string key = id;
  key.resize(60, ' ');
  kdx::kdxrecptr_def rp{};
  kdx::kdxkeyptr_def pos{};
  uint32_t len = 0;
  rec->clear();
  const kdx::KDX_STATUS st = kdx::kdx_find_by_key(ctx, &rp, 100, buf->data(), &len, &pos,
                                                  reinterpret_cast<const uint8_t*>(key.data()), 1);
  kdx::kdx_release_pending(ctx);
  if (st == ks::NOMORE) return ks::KEYNOTFOUND;   // no key from `id` on
  if (!kdx::kdx_ok(st)) return st;
  if (std::memcmp(buf->data(), id.data(), 12) != 0) return ks::KEYNOTFOUND;   // the next key's record
  rec->assign(reinterpret_cast<const char*>(buf->data()), len);
  return st;
}

// A writer started again after a kill: its model is brought to the operations
// acknowledged, and the next one, which the killed process may have been
// inside, is looked up. Whoever took the operation lock after the kill undid
// a dead operation, so it is wholly in the file (acknowledged now) or wholly
// out (done now); kHalfDone when the record is in neither state, else 1 or the status.
kdx::KDX_STATUS resume_writer(kdx::kdxctx_def* ctx, Shared* sh, int w, WriterModel* m, std::vector<uint8_t>* buf) {
  const uint32_t acked = sh->ops[w].load();
  while (m->k < acked) (void)m->next();
  const std::map<std::string, std::string> before = m->state;
  const WriterModel::Op op = m->next();
  const std::string id = op.kind == WriterModel::kDelete ? op.record : op.record.substr(0, 12);
  std::string now;
  kdx::KDX_STATUS st = look_up(ctx, id, buf, &now);
  if (!kdx::kdx_ok(st) && st != ks::KEYNOTFOUND) return st;
  const auto after_it = m->state.find(id);
  const auto before_it = before.find(id);
  const std::string in = after_it == m->state.end() ? "" : after_it->second;
  const std::string out = before_it == before.end() ? "" : before_it->second;
  if (now == in) {
    sh->found_in.fetch_add(1);
  } else if (now == out) {
    sh->found_out.fetch_add(1);
    st = do_op(ctx, op, buf);
    if (!kdx::kdx_ok(st)) return st;
  } else {
    std::fprintf(stderr, "writer %d op %u kind %d: the record is neither as before nor as after\n", w, m->k, op.kind);
    return kHalfDone;
  }
  sh->ops[w].store(m->k);
  return ks::SUCCESS;
}

// The writer process: operations until told to stop; 0, or the failing step.
// `resume`: started again after a kill (resume_writer).
int run_writer(const std::string& path, Shared* sh, int w, int base, int64_t cache, bool resume = false) {
  sh->pid[w].store(static_cast<int32_t>(getpid()));
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, cache) != ks::SUCCESS) return 10;
  WriterModel m(w, base);
  std::vector<uint8_t> buf(100);
  if (resume) {
    const kdx::KDX_STATUS st = resume_writer(ctx, sh, w, &m, &buf);
    if (st == kHalfDone) return 14;
    if (!kdx::kdx_ok(st)) {
      std::fprintf(stderr, "writer %d resuming at op %u: status %u\n", w, m.k, st);
      return 15;
    }
  }
  while (sh->stop.load() == 0) {
    const uint64_t t0 = platform::tick_ms();
    const WriterModel::Op op = m.next();
    const kdx::KDX_STATUS st = do_op(ctx, op, &buf);
    if (st == kWrongRecord) return 11;
    if (!kdx::kdx_ok(st)) {
      std::fprintf(stderr, "writer %d op %u kind %d: status %u\n", w, m.k, op.kind, st);
      return 12;
    }
    const uint32_t took = static_cast<uint32_t>(platform::tick_ms() - t0);
    if (took > sh->slowest_ms[w].load()) {
      sh->slowest_ms[w].store(took);
      sh->slowest_at[w].store(platform::tick_ms());
    }
    sh->ops[w].store(m.k);
  }
  return kdx::kdx_ok(kdx::kdx_close(ctx)) ? 0 : 13;
}

// Waits until every writer has done `more` operations beyond `from`.
bool wait_ops(Shared* sh, const uint32_t from[kWriters], uint32_t more, uint64_t limit_ms) {
  const uint64_t until = platform::tick_ms() + limit_ms;
  for (;;) {
    bool all = true;
    for (int w = 0; w < kWriters; ++w) all = all && sh->ops[w].load() >= from[w] + more;
    if (all) return true;
    if (platform::tick_ms() > until) return false;
    platform::sleep_ms(5);
  }
}

std::vector<std::string> all_records(const std::string& path, uint32_t longest = 1000) {
  std::vector<std::string> out;
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0) != ks::SUCCESS) return out;
  std::vector<uint8_t> buf(longest);
  kdx::kdxrecptr_def rp{};
  uint32_t len = 0;
  for (kdx::KDX_STATUS st = kdx::kdx_phys_step(ctx, kdx::KDX_OP_PHYSFIRST, &rp, longest, buf.data(), &len);
       kdx::kdx_ok(st); st = kdx::kdx_phys_step(ctx, kdx::KDX_OP_PHYSNEXTRETRY, &rp, longest, buf.data(), &len)) {
    out.emplace_back(reinterpret_cast<const char*>(buf.data()), len);
  }
  (void)kdx::kdx_close(ctx);
  return out;
}

class OnlineBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("in"));
    std::filesystem::create_directories(dir.file("bk"));
    std::filesystem::create_directories(dir.file("out"));
    path = dir.file("in/live.kdx");
    make_file(dir, path, base_records);
    sh = static_cast<Shared*>(area.base());
  }
  void start_writers() {
    for (int w = 0; w < kWriters; ++w) {
      writers.push_back(std::make_unique<tv::testing::Child>([this, w](int, int) { return run_writer(path, sh, w, base_records, cache); }));
    }
  }
  void stop_writers() {
    sh->stop.store(1);
    for (auto& c : writers) EXPECT_EQ(c->wait_exit(), 0);
    writers.clear();
  }
  void ops_now(uint32_t out[kWriters]) const {
    for (int w = 0; w < kWriters; ++w) out[w] = sh->ops[w].load();
  }
  // Backs the file up while the writers run, restores it and checks it is a
  // snapshot of every writer; the backup's stats line into *stats.
  void backup_and_check_snapshot(std::string* stats);
  // Restores the backup, checks the file with kdxchk and that it holds, for
  // every writer, exactly its records after some number of its operations,
  // from[w] at least (those acknowledged before the backup began).
  void restore_and_check_snapshot(const uint32_t from[kWriters]);
  static constexpr int kBaseRecords = 20000;
  int base_records = kBaseRecords;
  int64_t cache = 0;   // the writers' cache size (the first opener's makes the section)
  TempDir dir;
  std::string path;
  tv::testing::SharedArea area{sizeof(Shared)};
  Shared* sh = nullptr;
  std::vector<std::unique_ptr<tv::testing::Child>> writers;
};

void OnlineBackup::backup_and_check_snapshot(std::string* stats_text) {
  start_writers();
  uint32_t before[kWriters] = {};
  ASSERT_TRUE(wait_ops(sh, before, 30, 60000));
  uint32_t from[kWriters];
  ops_now(from);   // acknowledged before the backup began: in the snapshot
  std::string printed;
  const uint64_t t0 = platform::tick_ms();
  const int rc = run_main(kdxbackup_main, {"kdxbackup", path, dir.file("bk"), "", "STATS"}, &printed);
  const uint64_t t1 = platform::tick_ms();
  ASSERT_EQ(rc, 0) << printed;
  const size_t stats = printed.find("  Bkts backed up:");
  ASSERT_NE(stats, std::string::npos) << printed;
  *stats_text = printed.substr(stats, printed.find("\n\n", stats) - stats + 1);
  std::printf("%s", stats_text->c_str());
  uint32_t after[kWriters];
  ops_now(after);
  ASSERT_TRUE(wait_ops(sh, after, 20, 60000)) << "writers go on after the backup";
  stop_writers();
  uint32_t slowest = 0;
  for (int w = 0; w < kWriters; ++w) slowest = std::max(slowest, sh->slowest_ms[w].load());
  std::printf("slowest writer operation: %u ms; backup ran %llu ms\n", slowest,
              static_cast<unsigned long long>(t1 - t0));
  for (int w = 0; w < kWriters; ++w) {
    std::printf("  writer %d: %u ms ending %lld ms after the backup began\n", w, sh->slowest_ms[w].load(),
                static_cast<long long>(sh->slowest_at[w].load() - t0));
  }
  EXPECT_LT(slowest, 10000u);

  restore_and_check_snapshot(from);
}

std::map<int, std::map<std::string, std::string>> records_by_writer(const std::string& path) {
  std::map<int, std::map<std::string, std::string>> got;   // writer -> id -> record
  for (const std::string& r : all_records(path)) {
    EXPECT_EQ(r.size(), 60u);
    EXPECT_TRUE(got[owner_of(r)].emplace(r.substr(0, 12), r).second) << "one record per id";
  }
  return got;
}

void expect_checked(const std::string& path) {
  KdxChkResult res{};
  std::string log;
  (void)testing::run_kdxchk(path, &res, &log);
  EXPECT_EQ(res.errors, 0u) << path << "\n" << log;
}

void OnlineBackup::restore_and_check_snapshot(const uint32_t from[kWriters]) {
  std::string printed;
  ASSERT_EQ(run_main(kdxrestore_main, {"kdxrestore", dir.file("bk/live.KDX_BACKUP"), dir.file("out")}, &printed), 0)
      << printed;
  const std::string restored = dir.file("out/live.kdx");
  expect_checked(restored);
  std::map<int, std::map<std::string, std::string>> got = records_by_writer(restored);
  for (int w = 0; w < kWriters; ++w) {
    // A state may come again (an add and a delete of the same record): the
    // first one from `from` on counts.
    WriterModel m(w, base_records);
    while (m.k < from[w]) (void)m.next();
    bool found = m.state == got[w];
    while (!found && m.k < sh->ops[w].load()) {
      (void)m.next();
      found = m.state == got[w];
    }
    EXPECT_TRUE(found) << "writer " << w << ": " << got[w].size() << " records match no state after " << from[w]
                       << " to " << sh->ops[w].load() << " of its operations";
    std::printf("writer %d: snapshot after %u of %u operations\n", w, m.k, sh->ops[w].load());
  }
}

TEST_F(OnlineBackup, RestoredFileIsASnapshotOfEveryWriter) {
  std::string stats;
  backup_and_check_snapshot(&stats);
}

// The file is several times the shared cache (the benchmark's 1 GB file is
// twice its 512 MB cache): the writers meet buckets the backup has not copied
// at almost every write and post them, and the backup's tries for the
// operation lock queue among theirs.
class OnlineBackupLarge : public OnlineBackup {
 protected:
  OnlineBackupLarge() {
    base_records = 90000;   // the fixture's keys repeat past 100,000
    cache = int64_t(kdx::kCacheMinBytes);
  }
};

TEST_F(OnlineBackupLarge, RestoredFileIsASnapshotWhenTheFileOutgrowsTheCache) {
  const auto bytes = std::filesystem::file_size(path);
  ASSERT_GT(bytes, 2 * (kdx::kCacheMinBytes - kdx::cache_off::kBucketSpace)) << "the file outgrows the cache";
  std::string stats;
  backup_and_check_snapshot(&stats);
  unsigned in_order = 0, out_of_order = 0;
  const size_t at = stats.find("Bkts in order:");
  ASSERT_NE(at, std::string::npos) << stats;
  ASSERT_EQ(std::sscanf(stats.c_str() + at, "Bkts in order: %u Bkts out of order: %u", &in_order, &out_of_order), 2)
      << stats;
  EXPECT_GT(in_order, 0u);
  EXPECT_GT(out_of_order, 0u) << "writers posted buckets";
}

// Long record i at version v: longer than a data bucket (2 KiB), its length
// and every byte after its fields told by (i, v), so a record put together
// from pieces of two versions, or cut short, shows.
std::string long_record(uint32_t i, uint32_t v) {
  std::string rec(3000 + (v * 977 + i * 131) % 6000, ' ');
  char id[13], name[21];
  std::snprintf(id, sizeof id, "LONG%08u", i);
  std::snprintf(name, sizeof name, "%-20s", "LONGRECORD");
  rec.replace(0, 12, id, 12);
  rec.replace(12, 20, name, 20);
  rec.replace(40, 4, reinterpret_cast<const char*>(&i), 4);
  rec.replace(44, 4, reinterpret_cast<const char*>(&v), 4);
  for (size_t j = 48; j < rec.size(); ++j) rec[j] = char((i * 7 + v * 13 + j * 31) >> 2);
  return rec;
}

// The long record that writer w's operation v rewrites (to version v): the
// same sequence in the writer and in the check.
struct LongWriterModel {
  LongWriterModel(int w, uint32_t count) : writer(static_cast<uint32_t>(w)), count(count), rng(77u + writer) {}
  uint32_t next() { return writer + kWriters * (rng() % (count / kWriters)); }
  uint32_t writer, count;
  std::mt19937 rng;
};

// A writer that rewrites the long records it owns (i % kWriters == w), each
// time at a new version and length; 0, or the failing step.
int run_long_writer(const std::string& path, Shared* sh, int w, uint32_t count) {
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != ks::SUCCESS) return 10;
  LongWriterModel model(w, count);
  std::vector<uint8_t> buf(10000);
  for (uint32_t v = 1; sh->stop.load() == 0; ++v) {
    const uint32_t i = model.next();
    const std::string rec = long_record(i, v);
    kdx::kdxrecptr_def rp{};
    kdx::kdxkeyptr_def pos{};
    uint32_t len = 0;
    kdx::KDX_STATUS st = kdx::kdx_find_by_key(ctx, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len, &pos,
                                              reinterpret_cast<const uint8_t*>(rec.data()), 1);
    if (kdx::kdx_ok(st) && std::memcmp(buf.data(), rec.data(), 12) != 0) return 11;
    if (kdx::kdx_ok(st)) {
      st = kdx::kdx_update_record(ctx, &rp, reinterpret_cast<const uint8_t*>(rec.data()),
                                  static_cast<uint32_t>(rec.size()));
    }
    if (!kdx::kdx_ok(st)) {
      std::fprintf(stderr, "long writer %d record %u: status %u\n", w, i, st);
      return 12;
    }
    sh->ops[w].store(v);
  }
  return kdx::kdx_ok(kdx::kdx_close(ctx)) ? 0 : 13;
}

// Records longer than a data bucket, rewritten while the backup walks the
// file (each rewrite moves pieces between buckets): every one comes back
// whole, as one of its versions, and none is lost or doubled; for every
// writer the versions are those after one number of its rewrites, made while
// the backup ran (a snapshot).
TEST_F(OnlineBackup, LongRecordsRewrittenDuringTheBackupComeBackWhole) {
  constexpr uint32_t kLong = 200;
  {
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_EXCLWRITER, 0), ks::SUCCESS);
    for (uint32_t i = 0; i < kLong; ++i) {
      const std::string rec = long_record(i, 0);
      kdx::kdxrecptr_def rp{};
      ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, reinterpret_cast<const uint8_t*>(rec.data()),
                                    static_cast<uint32_t>(rec.size())),
                ks::SUCCESS)
          << i;
    }
    ASSERT_EQ(kdx::kdx_close(ctx), ks::SUCCESS);
  }
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<tv::testing::Child>(
        [this, w](int, int) { return run_long_writer(path, sh, w, kLong); }));
  }
  uint32_t before[kWriters] = {};
  ASSERT_TRUE(wait_ops(sh, before, 20, 60000));
  ops_now(before);
  std::string printed;
  // The walk is slowed before each bucket it reads: a writer it let go too
  // early writes the buckets it has yet to read meanwhile.
  kdxbackup_set_read_hook([] { platform::sleep_ms(1); });
  const int rc = run_main(kdxbackup_main, {"kdxbackup", path, dir.file("bk"), "", "STATS"}, &printed);
  kdxbackup_set_read_hook(nullptr);
  ASSERT_EQ(rc, 0) << printed;
  const size_t stats = printed.find("  Bkts backed up:");
  if (stats != std::string::npos) std::printf("%s", printed.substr(stats, printed.find("\n\n", stats) - stats + 1).c_str());
  uint32_t after[kWriters];
  ops_now(after);
  stop_writers();
  uint32_t during = 0;
  for (int w = 0; w < kWriters; ++w) during += after[w] - before[w];
  std::printf("long records rewritten while the backup ran: %u\n", during);

  ASSERT_EQ(run_main(kdxrestore_main, {"kdxrestore", dir.file("bk/live.KDX_BACKUP"), dir.file("out")}, &printed), 0)
      << printed;
  const std::string restored = dir.file("out/live.kdx");
  KdxChkResult res{};
  std::string log;
  (void)testing::run_kdxchk(restored, &res, &log);
  EXPECT_EQ(res.errors, 0u) << log;
  std::map<uint32_t, uint32_t> seen;   // record -> version
  size_t others = 0;
  for (const std::string& r : all_records(restored, 10000)) {
    if (r.compare(0, 4, "LONG") != 0) {
      ++others;
      continue;
    }
    ASSERT_GE(r.size(), 48u);
    uint32_t i, v;
    std::memcpy(&i, r.data() + 40, 4);
    std::memcpy(&v, r.data() + 44, 4);
    ASSERT_LT(i, kLong);
    EXPECT_TRUE(r == long_record(i, v)) << "record " << i << " version " << v << ", " << r.size() << " bytes";
    EXPECT_LE(v, after[i % kWriters]) << "record " << i << ": a version not yet written when the backup ended";
    EXPECT_TRUE(seen.emplace(i, v).second) << "record " << i << " twice";
  }
  EXPECT_EQ(seen.size(), size_t{kLong});
  EXPECT_EQ(others, size_t{kBaseRecords});
  for (int w = 0; w < kWriters; ++w) {
    std::map<uint32_t, uint32_t> want;   // the writer's records after k rewrites
    std::map<uint32_t, uint32_t> got;
    for (uint32_t i = static_cast<uint32_t>(w); i < kLong; i += kWriters) {
      want[i] = 0;
      got[i] = seen.count(i) != 0 ? seen[i] : UINT32_MAX;
    }
    LongWriterModel m(w, kLong);
    uint32_t k = 0;
    for (; k < after[w] && want != got; ++k) want[m.next()] = k + 1;
    EXPECT_TRUE(want == got) << "writer " << w << ": the versions match no number of its rewrites";
    EXPECT_GE(k, before[w]) << "writer " << w << ": a state from before the backup began";
  }
}

// The writer of the marked-copied-bucket test and the backup's test hook.
struct Marked {
  std::atomic<uint32_t> x_blk, y_blk;   // buckets of the first and the last record
  std::atomic<int> ready, go, x_done, y_started, y_done, stop;
  int paused = 0, y_early = 0, x_in_pause = 0, y_posted = 0, y_done_at_mark = 0;   // the hook's (this process)
};
Marked* g_marked = nullptr;

bool wait_flag(const std::atomic<int>& f, uint64_t limit_ms) {
  const uint64_t until = platform::tick_ms() + limit_ms;
  while (f.load() == 0 && platform::tick_ms() < until) platform::sleep_ms(1);
  return f.load() != 0;
}

// The record changed at 44 (the writer's version) to 0xFFFFFFFF.
std::string rewritten(std::string rec) {
  rec.replace(44, 4, 4, '\xFF');
  return rec;
}

// Rewrites the file's first and last records (in the chain's order) when told.
int run_marked_writer(const std::string& path, Marked* m) {
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != ks::SUCCESS) return 10;
  std::vector<uint8_t> buf(100);
  uint32_t len = 0;
  kdx::kdxrecptr_def rp{}, first{}, last{};
  std::string first_rec, last_rec;
  for (kdx::KDX_STATUS st = kdx::kdx_phys_step(ctx, kdx::KDX_OP_PHYSFIRST, &rp, 100, buf.data(), &len); kdx::kdx_ok(st);
       st = kdx::kdx_phys_step(ctx, kdx::KDX_OP_PHYSNEXTRETRY, &rp, 100, buf.data(), &len)) {
    if (first_rec.empty()) {
      first = rp;
      first_rec.assign(reinterpret_cast<const char*>(buf.data()), len);
    }
    last = rp;
    last_rec.assign(reinterpret_cast<const char*>(buf.data()), len);
  }
  if (first_rec.empty()) return 11;
  m->x_blk.store(first.blkptr);
  m->y_blk.store(last.blkptr);
  m->ready.store(1);
  if (!wait_flag(m->go, 120000)) return 12;
  // Each record is read (which locks it) and rewritten.
  if (kdx::kdx_read_recptr(ctx, &first, 100, buf.data(), &len) != ks::SUCCESS) return 16;
  std::string rec = rewritten(first_rec);
  if (const kdx::KDX_STATUS st = kdx::kdx_update_record(ctx, &first, rec.data(), static_cast<uint32_t>(rec.size()));
      st != ks::SUCCESS) {
    std::fprintf(stderr, "update: status %u\n", st);
    return 13;
  }
  m->x_done.store(1);
  m->y_started.store(1);
  if (kdx::kdx_read_recptr(ctx, &last, 100, buf.data(), &len) != ks::SUCCESS) return 17;
  rec = rewritten(last_rec);
  if (kdx::kdx_update_record(ctx, &last, rec.data(), static_cast<uint32_t>(rec.size())) != ks::SUCCESS) return 14;
  m->y_done.store(1);
  (void)wait_flag(m->stop, 120000);
  return kdx::kdx_ok(kdx::kdx_close(ctx)) ? 0 : 15;
}

// At the walk's first letting go of the operation lock the writer rewrites a
// record of a bucket copied already (and must finish meanwhile), then one of
// a bucket not yet copied (it posts it and waits). Told that bucket is
// copied, the hook waits for the writer's rewrite: were the writers told
// before the copy was made, the backup would copy the rewritten bucket.
void marked_hook(void* section, uint32_t block) {
  Marked* m = g_marked;
  if (block == 0 && m->paused == 0) {
    m->paused = 1;
    m->go.store(1);
    m->x_in_pause = wait_flag(m->x_done, 30000);
    const uint64_t until = platform::tick_ms() + 30000;
    while (!(m->y_started.load() != 0 && kdx::bk_posted_hint(section)) && platform::tick_ms() < until) {
      platform::sleep_ms(1);
    }
    m->y_posted = kdx::bk_posted_hint(section);
  } else if (block != 0 && block == m->y_blk.load()) {
    if (m->paused == 0) m->y_early = 1;
    if (m->paused != 0 && m->y_done_at_mark == 0) m->y_done_at_mark = wait_flag(m->y_done, 30000);
  }
}

TEST_F(OnlineBackup, AWriterOfABucketCopiedAlreadyGoesOnAndTheBackupStaysASnapshot) {
  const std::vector<std::string> original = all_records(path);
  ASSERT_EQ(original.size(), size_t{kBaseRecords});
  tv::testing::SharedArea marked_area{sizeof(Marked)};
  g_marked = new (marked_area.base()) Marked{};
  tv::testing::Child writer([&](int, int) { return run_marked_writer(path, g_marked); });
  ASSERT_TRUE(wait_flag(g_marked->ready, 60000));
  ASSERT_NE(g_marked->x_blk.load(), g_marked->y_blk.load());
  kdxbackup_test_hook = marked_hook;
  std::string printed;
  const int rc = run_main(kdxbackup_main, {"kdxbackup", path, dir.file("bk")}, &printed);
  kdxbackup_test_hook = nullptr;
  ASSERT_EQ(rc, 0) << printed;
  g_marked->stop.store(1);
  EXPECT_EQ(writer.wait_exit(), 0);
  ASSERT_EQ(g_marked->paused, 1);
  ASSERT_EQ(g_marked->y_early, 0) << "the last record's bucket was copied before the walk first let the lock go";
  EXPECT_EQ(g_marked->x_in_pause, 1) << "the writer of a bucket copied already waited for the backup";
  EXPECT_EQ(g_marked->y_posted, 1) << "the writer of a bucket not yet copied posted it";
  EXPECT_EQ(g_marked->y_done_at_mark, 1) << "the writer of the posted bucket went on once it was copied";

  std::vector<std::string> live = all_records(path);
  std::vector<std::string> want = original;
  std::sort(want.begin(), want.end());
  std::sort(live.begin(), live.end());
  EXPECT_NE(live, want) << "the writer's rewrites are in the file";
  ASSERT_EQ(run_main(kdxrestore_main, {"kdxrestore", dir.file("bk/live.KDX_BACKUP"), dir.file("out")}, &printed), 0)
      << printed;
  std::vector<std::string> got = all_records(dir.file("out/live.kdx"));
  std::sort(got.begin(), got.end());
  EXPECT_TRUE(got == want) << "the restored file holds every record as it was when the backup began";
}

// The writer of the kept-image test and the backup's test hook.
struct Piece {
  std::atomic<uint32_t> first_blk, later_blk;   // the long record's first and second pieces' buckets
  std::atomic<int> ready, go, done, stop;
  int paused = 0, early = 0, posted = 0;   // the hook's (this process)
};
Piece* g_piece = nullptr;

// Changes bytes inside the second piece of the long record at `rp`: its
// bucket alone is written (posted to the backup), the first piece's is not.
int run_piece_writer(const std::string& path, Piece* p, kdx::kdxrecptr_def rp) {
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != ks::SUCCESS) return 10;
  const uint32_t blocks = ctx->plg->databktsize;
  std::vector<uint8_t> a(size_t{blocks} * 512), b(a.size());
  if (kdx::kdx_read_bucket(ctx, a.data(), rp.blkptr, blocks, kdx::KDX_BT_DATABKT) != ks::SUCCESS) return 11;
  const uint32_t off = kdx::kdx_slot_recoff(a.data(), rp.recnum);
  uint32_t word;
  std::memcpy(&word, a.data() + off, 4);
  if ((word & kdx::kRecContinued) == 0) return 12;
  kdx::kdxrecptr_def next{};
  std::memcpy(&next, a.data() + off + 12, 8);
  if (next.blkptr == 0 || next.blkptr == rp.blkptr) return 13;
  p->first_blk.store(rp.blkptr);
  p->later_blk.store(next.blkptr);
  p->ready.store(1);
  if (!wait_flag(p->go, 120000)) return 14;
  if (kdx::kdx_op_begin(ctx, kdx::KDX_OP_UPDATE) != ks::SUCCESS) return 15;
  kdx::KDX_STATUS st = kdx::kdx_read_bucket(ctx, b.data(), next.blkptr, blocks, kdx::KDX_BT_DATABKT);
  if (st == ks::SUCCESS) {
    const uint32_t poff = kdx::kdx_slot_recoff(b.data(), next.recnum);
    for (uint32_t j = 0; j < 16; ++j) b[poff + kdx::kPieceHdrSize + j] ^= 0x5A;
    st = kdx::kdx_cache_write(ctx, b.data());
  }
  (void)kdx::kdx_op_end(ctx, kdx::KDX_OP_UPDATE);
  if (st != ks::SUCCESS) return 16;
  p->done.store(1);
  (void)wait_flag(p->stop, 120000);
  return kdx::kdx_ok(kdx::kdx_close(ctx)) ? 0 : 17;
}

// At the walk's first letting go of the operation lock the writer changes the
// long record's second piece, in a bucket the walk has not reached; the hook
// waits until it is posted. Neither bucket may be copied before.
void piece_hook(void* section, uint32_t block) {
  Piece* p = g_piece;
  if (block == 0 && p->paused == 0) {
    p->paused = 1;
    p->go.store(1);
    const uint64_t until = platform::tick_ms() + 30000;
    while (!kdx::bk_posted_hint(section) && p->done.load() == 0 && platform::tick_ms() < until) platform::sleep_ms(1);
    p->posted = kdx::bk_posted_hint(section);
  } else if (block != 0 && p->paused == 0 && (block == p->first_blk.load() || block == p->later_blk.load())) {
    p->early = 1;
  }
}

// A posted bucket holding a later piece of a record whose first piece is not
// copied yet: its writer goes on once the bucket's image is kept, and the
// record, copied later from its first piece, comes back as it was at the
// start, not with the piece its writer changed meanwhile.
TEST_F(OnlineBackup, ARecordWhosePieceWasChangedMeanwhileComesBackFromTheKeptImage) {
  const std::string rec = long_record(7, 0);
  kdx::kdxrecptr_def rp{};
  {
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_EXCLWRITER, 0), ks::SUCCESS);
    ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, reinterpret_cast<const uint8_t*>(rec.data()),
                                  static_cast<uint32_t>(rec.size())),
              ks::SUCCESS);
    ASSERT_EQ(kdx::kdx_close(ctx), ks::SUCCESS);
  }
  tv::testing::SharedArea piece_area{sizeof(Piece)};
  g_piece = new (piece_area.base()) Piece{};
  tv::testing::Child writer([&](int, int) { return run_piece_writer(path, g_piece, rp); });
  ASSERT_TRUE(wait_flag(g_piece->ready, 60000));
  kdxbackup_test_hook = piece_hook;
  std::string printed;
  const int rc = run_main(kdxbackup_main, {"kdxbackup", path, dir.file("bk")}, &printed);
  kdxbackup_test_hook = nullptr;
  ASSERT_EQ(rc, 0) << printed;
  g_piece->stop.store(1);
  EXPECT_EQ(writer.wait_exit(), 0);
  ASSERT_EQ(g_piece->paused, 1);
  ASSERT_EQ(g_piece->early, 0) << "a bucket of the long record was copied before the walk first let the lock go";
  EXPECT_EQ(g_piece->posted, 1) << "the writer posted the piece's bucket";
  EXPECT_EQ(g_piece->done.load(), 1);

  bool changed = false;
  for (const std::string& r : all_records(path, 10000)) changed = changed || (r.compare(0, 4, "LONG") == 0 && r != rec);
  EXPECT_TRUE(changed) << "the live file holds the changed piece";
  ASSERT_EQ(run_main(kdxrestore_main, {"kdxrestore", dir.file("bk/live.KDX_BACKUP"), dir.file("out")}, &printed), 0)
      << printed;
  size_t found = 0;
  for (const std::string& r : all_records(dir.file("out/live.kdx"), 10000)) {
    if (r.compare(0, 4, "LONG") != 0) continue;
    ++found;
    EXPECT_TRUE(r == rec) << "the long record comes back as it was when the backup began";
  }
  EXPECT_EQ(found, 1u);
}

// The output's first write held at the "disk" (the write-behind's hook)
// until the walk has filled the room of its buffers and then every writer
// has done kMore operations: the walk must wait for the disk holding nothing,
// serving the buckets writers post meanwhile. A walk that wrote itself, or
// waited for room under the operation lock or without serving posts, would
// stop the writers for the whole hold.
struct OutputHold {
  Shared* sh = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> room_filled{false}, writers_went_on{false};
  static constexpr uint32_t kRoom = 2;
  static constexpr uint32_t kMore = 50;
};
OutputHold g_hold;

int hold_first_write(WriteBehind* wb) {
  if (g_hold.calls.fetch_add(1) != 0) return 0;
  uint64_t until = platform::tick_ms() + 20000;
  while (wb->queued() < OutputHold::kRoom && platform::tick_ms() < until) platform::sleep_ms(1);
  g_hold.room_filled = wb->queued() >= OutputHold::kRoom;
  uint32_t from[kWriters];
  for (int w = 0; w < kWriters; ++w) from[w] = g_hold.sh->ops[w].load();
  g_hold.writers_went_on = wait_ops(g_hold.sh, from, OutputHold::kMore, 20000);
  return 0;
}

TEST_F(OnlineBackup, WritersGoOnWhileTheBackupsOutputIsHeldAtTheDisk) {
  g_hold.sh = sh;
  WriteBehindLimits limits;
  limits.buffer = 64 * 1024;
  limits.room = OutputHold::kRoom;
  limits.most = 1024;   // never reached: the output is a few hundred KiB
  limits.before_write = hold_first_write;
  kdxbackup_set_output_limits(&limits);
  std::string stats;
  backup_and_check_snapshot(&stats);
  kdxbackup_set_output_limits(nullptr);
  EXPECT_GE(g_hold.calls.load(), 3) << "the output took several writes";
  EXPECT_TRUE(g_hold.room_filled.load()) << "the walk filled its buffers while the write was held";
  EXPECT_TRUE(g_hold.writers_went_on.load()) << "the writers stopped while the backup's write was held";
}

TEST_F(OnlineBackup, KilledBackupLeavesWritersGoingAndTheLastBackupIntact) {
#ifndef KDXBACKUP_PATH
  GTEST_SKIP() << "kdxbackup program not built";
#else
  std::string printed;
  ASSERT_EQ(run_main(kdxbackup_main, {"kdxbackup", path, dir.file("bk")}, &printed), 0) << printed;
  const std::string good = read_text(dir.file("bk/live.KDX_BACKUP"));
  start_writers();
  uint32_t before[kWriters] = {};
  ASSERT_TRUE(wait_ops(sh, before, 10, 60000));
  // A backup process killed while it writes its temporary file.
  const std::string tmp = dir.file("bk/live.KDX_BACKUP.tmp");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(KDXBACKUP_PATH, "kdxbackup", path.c_str(), dir.file("bk").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const uint64_t until = platform::tick_ms() + 60000;
  while (!std::filesystem::exists(tmp) && platform::tick_ms() < until) ::usleep(200);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the backup ended before it could be killed";
  uint32_t at_kill[kWriters];
  ops_now(at_kill);
  EXPECT_TRUE(wait_ops(sh, at_kill, 5, 10000)) << "writers go on within 10 s";
  EXPECT_EQ(read_text(dir.file("bk/live.KDX_BACKUP")), good) << "the last backup is untouched";
  // No registration or backup opener stays: a second run succeeds.
  const int rc = run_main(kdxbackup_main, {"kdxbackup", path, dir.file("bk")}, &printed);
  EXPECT_EQ(rc, 0) << printed;
  EXPECT_FALSE(std::filesystem::exists(tmp));
  stop_writers();
  EXPECT_EQ(run_main(kdxrestore_main, {"kdxrestore", dir.file("bk/live.KDX_BACKUP"), dir.file("out")}, &printed), 0)
      << printed;
#endif
}

// The walk's reads of buckets, counted by its read hook (a kill schedule keyed
// to the backup's progress, not to the clock).
std::atomic<uint32_t> g_walk_reads{0};

// The writers of the kill test, kept going from a process of their own with
// no threads: the test process runs the backup in a thread meanwhile, and a
// fork there could copy an engine lock that thread holds. Starts them; for
// each writer number read from `in` kills that writer with kill -9, reaps it
// and starts it again, answering 'k'; at 'q' (the writers told to stop)
// waits a bounded time for every one. 0, the first failing writer's exit
// status, or 99 when one did not stop.
int run_keeper(const std::function<int(int, bool)>& writer, int in, int out) {
  std::vector<std::unique_ptr<tv::testing::Child>> live;
  for (int w = 0; w < kWriters; ++w) {
    live.push_back(std::make_unique<tv::testing::Child>([&writer, w](int, int) { return writer(w, false); }));
  }
  int result = 0;
  for (;;) {
    const char c = tv::testing::child_receive(in);
    if (c >= '0' && c < '0' + kWriters) {
      const int w = c - '0';
      live[w]->kill_and_reap();
      live[w] = std::make_unique<tv::testing::Child>([&writer, w](int, int) { return writer(w, true); });
      tv::testing::child_send(out, 'k');
      continue;
    }
    for (int w = 0; w < kWriters; ++w) {
      const int rc = live[w]->wait_exit_for(60000);
      if (rc != 0) std::fprintf(stderr, "writer %d ended with %d\n", w, rc);
      if (rc != 0 && result == 0) result = rc == -2 ? 99 : rc;
    }
    tv::testing::child_send(out, 'q');
    return result;
  }
}

// Writers killed with kill -9 at random moments of a backup (seeded: points
// of the walk's progress, random delays after them, now and then the holder
// of the operation lock) and started again while the others go on. A dead
// operation is undone by the next taker of the operation lock, the backup
// among them, and every bucket it changed was posted or copied before: the
// backup still ends well and is a snapshot, the live file holds exactly every
// writer's operations (the one a kill fell in wholly or not at all), and
// nobody hangs: not the writers, not this backup, not the next one.
TEST_F(OnlineBackup, WritersKilledAtRandomMomentsOfTheBackupLeaveItASnapshot) {
  const uint32_t seed = tv::testing::test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (TV_TEST_SEED replays it)");
  // The smallest cache: a dead operation's buckets are often out of it by
  // the undo, which then puts them back on the disk.
  cache = int64_t(kdx::kCacheMinBytes);
  std::mt19937 rng(seed);
  std::string printed;
  // A quiet backup first: the walk's reads of this file, for the schedule.
  g_walk_reads = 0;
  kdxbackup_set_read_hook([] { g_walk_reads.fetch_add(1); });
  ASSERT_EQ(run_main(kdxbackup_main, {"kdxbackup", path, dir.file("bk")}, &printed), 0) << printed;
  const uint32_t quiet_reads = g_walk_reads.load();
  ASSERT_GT(quiet_reads, 100u);

  tv::testing::Child keeper([this](int in, int out) {
    return run_keeper([this](int w, bool resume) { return run_writer(path, sh, w, base_records, cache, resume); },
                      in, out);
  });
  uint32_t zero[kWriters] = {};
  ASSERT_TRUE(wait_ops(sh, zero, 30, 60000));
  // The test's own view of the file: whose process holds the operation lock.
  kdx::kdxctx_def* view = nullptr;
  ASSERT_EQ(kdx::kdx_open(&view, path.c_str(), kdx::KDX_MODE_READER, 0), ks::SUCCESS);
  const auto lock_holder = [&]() -> int {
    if (view->oplock == nullptr) return -1;
    const int32_t pid = static_cast<int32_t>(std::atomic_ref<uint32_t>(view->oplock->lock.owner_pid).load());
    for (int w = 0; w < kWriters; ++w) {
      if (pid != 0 && sh->pid[w].load() == pid) return w;
    }
    return -1;
  };
  // Kills at random points of the walk, one of them at its start.
  constexpr int kKills = 10;
  std::vector<uint32_t> points{0};
  while (points.size() < kKills) points.push_back(rng() % (quiet_reads * 9 / 10));
  std::sort(points.begin(), points.end());

  uint32_t from[kWriters];
  ops_now(from);
  // The walk is slowed before each bucket it reads, so the kills spread over
  // a run of a second or more on any machine.
  g_walk_reads = 0;
  kdxbackup_set_read_hook([] {
    g_walk_reads.fetch_add(1);
    platform::sleep_ms(1);
  });
  std::atomic<int> backup_done{0};
  int rc = -1;
  std::thread backup([&] {
    rc = run_main(kdxbackup_main, {"kdxbackup", path, dir.file("bk"), "", "STATS"}, &printed);
    backup_done.store(1);
  });
  // Nothing here may end the test while the backup's thread runs.
  int kills = 0, holders = 0;
  char keeper_said = 'k';
  for (const uint32_t at : points) {
    while (g_walk_reads.load() < at && backup_done.load() == 0) ::usleep(200);
    if (backup_done.load() != 0) break;
    ::usleep(rng() % 3000);
    int victim = static_cast<int>(rng() % kWriters);
    if (rng() % 2 == 0) {
      const int holder = lock_holder();
      if (holder >= 0) {
        victim = holder;
        ++holders;
      }
    }
    keeper.send(static_cast<char>('0' + victim));   // a failure here is kept, not returned
    keeper_said = keeper.receive();
    if (keeper_said != 'k') break;
    ++kills;
  }
  // Loose: the walk's reads take a second or two; a backup still running
  // after minutes waits for something that never comes.
  const uint64_t until = platform::tick_ms() + 180000;
  while (backup_done.load() == 0 && platform::tick_ms() < until) platform::sleep_ms(10);
  if (backup_done.load() == 0) {
    std::fprintf(stderr, "seed %u: kdxbackup hung after %d kills\n", seed, kills);
    std::abort();   // the backup's thread cannot be ended otherwise
  }
  backup.join();
  kdxbackup_set_read_hook(nullptr);
  ASSERT_EQ(keeper_said, 'k') << "the writers' keeper ended";
  ASSERT_EQ(rc, 0) << printed;
  std::printf("%d writers killed during the backup (%d holding the operation lock)\n", kills, holders);
  EXPECT_GE(kills, 3) << "the backup ended before the kills";

  uint32_t after[kWriters];
  ops_now(after);
  EXPECT_TRUE(wait_ops(sh, after, 20, 60000)) << "every writer goes on after the backup";
  sh->stop.store(1);
  keeper.send('q');
  EXPECT_EQ(keeper.receive(), 'q');
  EXPECT_EQ(keeper.wait_exit_for(120000), 0) << "a writer failed or did not stop";
  ASSERT_EQ(kdx::kdx_close(view), ks::SUCCESS);
  uint32_t slowest = 0;
  for (int w = 0; w < kWriters; ++w) slowest = std::max(slowest, sh->slowest_ms[w].load());
  std::printf("killed operations found done: %u, not done: %u; slowest writer operation %u ms\n",
              sh->found_in.load(), sh->found_out.load(), slowest);
  EXPECT_LT(slowest, 30000u) << "a writer waited for a dead one";

  // The live file: every writer's operations, each wholly.
  expect_checked(path);
  std::map<int, std::map<std::string, std::string>> live = records_by_writer(path);
  for (int w = 0; w < kWriters; ++w) {
    WriterModel m(w, base_records);
    while (m.k < sh->ops[w].load()) (void)m.next();
    EXPECT_TRUE(m.state == live[w]) << "writer " << w << ": the file is not as its " << m.k << " operations left it";
  }
  restore_and_check_snapshot(from);

  // The next backup meets no leftovers of the killed writers or of this one.
  std::filesystem::remove_all(dir.file("out"));
  std::filesystem::create_directories(dir.file("out"));
  ASSERT_EQ(run_main(kdxbackup_main, {"kdxbackup", path, dir.file("bk")}, &printed), 0) << printed;
  ASSERT_EQ(run_main(kdxrestore_main, {"kdxrestore", dir.file("bk/live.KDX_BACKUP"), dir.file("out")}, &printed), 0)
      << printed;
  EXPECT_TRUE(records_by_writer(dir.file("out/live.kdx")) == live) << "the second backup holds the file as it is";
}

}  // namespace
}  // namespace tv::tools
