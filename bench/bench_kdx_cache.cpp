// Record-file buckets through the shared block cache beside LMDB and SQLite
// doing comparable page reads and writes, in one run: random reads of 2 KiB
// buckets (values) out of 4,000, from one process and from four processes at
// once, and single-process writes.
//
// Workloads (all on files in the temporary folder, warmed before timing):
//   Kdx/CacheRead         read by pointer through the cache, holds released each time
//   Kdx/CacheReadCopy     the same, copied into the caller's buffer
//   Kdx/DirectRead        no cache: pread and CRC check of every bucket
//   Kdx/CacheWrite        write-back into the cache (a hit, marked dirty)
//   Lmdb/Read             mdb_get in a renewed read transaction per read
//   Lmdb/Write            mdb_put, one write transaction per 100 puts, MDB_NOSYNC
//   Sqlite/Read           prepared SELECT by INTEGER PRIMARY KEY, blob column
//   Sqlite/Write          prepared UPDATE, one transaction per 100, synchronous=OFF
//   */Read4Proc           four processes reading at once; items are all reads made
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kdx/block_io.h"
#include "kdx/cache_section.h"
#include "kdx/layout_create.h"
#include "kdx/memory.h"
#include "kdx/open_close.h"

namespace {

using namespace tv::kdx;

constexpr uint32_t kBuckets = 4000;
constexpr uint32_t kBlocks = 4;           // 2 KiB per bucket / value
constexpr uint32_t kValue = kBlocks * 512;
constexpr uint32_t kFirst = 100;          // first bucket's block
constexpr int kProcs = 4;
constexpr int kReadsPerProc = 50000;
// A cache that holds every bucket (the peers keep the whole file mapped or cached).
constexpr int64_t kCacheBytes = int64_t(32) << 20;

std::string folder() {
  static std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kdxbench." + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("kdxbench." + std::to_string(getpid())),
                                  ec);
    });
    return d.string();
  }();
  return dir;
}

uint32_t block_of(uint32_t i) { return kFirst + i * kBlocks; }

// ---- the record file --------------------------------------------------------
std::string kdx_file() {
  static std::string path = [] {
    std::string p = folder() + "/B.KDX";
    kdxfile_def def{};
    def.inirecsize = 100;
    def.databktsize = kBlocks;
    if (kdx_layout_create(p.c_str(), &def) != ks::SUCCESS) std::abort();
    kdxctx_def* c = nullptr;
    if (!kdx_ok(kdx_open(&c, p.c_str(), KDX_MODE_EXCLUSIVE, -1))) std::abort();
    void* buf = nullptr;
    if (!kdx_ok(kdx_alloc_aligned(&buf, kValue))) std::abort();
    for (uint32_t i = 0; i < kBuckets; ++i) {
      kdx_init_header(static_cast<kdxid_def*>(buf), KDX_BT_DATABKT, block_of(i), kValue, 0, 1, 0);
      std::memset(static_cast<char*>(buf) + 128, int(i & 0xFF), kValue - 128);
      if (!kdx_ok(kdx_write_bucket(c, buf, 0, 0))) std::abort();
    }
    kdx_free(buf);
    if (!kdx_ok(kdx_close(c))) std::abort();
    return p;
  }();
  return path;
}

kdxctx_def* kdx_open_shared(int64_t cache) {
  kdxctx_def* c = nullptr;
  if (!kdx_ok(kdx_open(&c, kdx_file().c_str(), KDX_MODE_SHARED, cache))) std::abort();
  return c;
}

void kdx_reads(kdxctx_def* c, void* buf, std::mt19937& rng, int n, bool copy, uint64_t* sum) {
  for (int k = 0; k < n; ++k) {
    uint32_t i = rng() % kBuckets;
    void* img = nullptr;
    if (copy) {
      if (kdx_read_bucket(c, buf, block_of(i), kBlocks, KDX_BT_DATABKT) != ks::SUCCESS) std::abort();
      img = buf;
    } else if (kdx_cache_read(c, &img, buf, block_of(i), kBlocks, KDX_BT_DATABKT, 0) != ks::SUCCESS) {
      std::abort();
    }
    *sum += static_cast<const uint8_t*>(img)[200];
    kdx_cache_release_holds(c);
  }
}

void BM_KdxRead(benchmark::State& state, bool copy, int64_t cache) {
  kdxctx_def* c = kdx_open_shared(cache);
  void* buf = nullptr;
  if (!kdx_ok(kdx_alloc_aligned(&buf, kValue))) std::abort();
  std::mt19937 rng(7);
  uint64_t sum = 0;
  kdx_reads(c, buf, rng, int(kBuckets) * 2, copy, &sum);  // warm
  for (auto _ : state) kdx_reads(c, buf, rng, 1, copy, &sum);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  kdx_free(buf);
  (void)kdx_close(c);
}
void BM_Kdx_CacheRead(benchmark::State& s) { BM_KdxRead(s, false, kCacheBytes); }
void BM_Kdx_CacheReadCopy(benchmark::State& s) { BM_KdxRead(s, true, kCacheBytes); }
void BM_Kdx_DirectRead(benchmark::State& s) { BM_KdxRead(s, true, -1); }

void BM_Kdx_CacheWrite(benchmark::State& state) {
  kdxctx_def* c = kdx_open_shared(kCacheBytes);
  void* buf = nullptr;
  if (!kdx_ok(kdx_alloc_aligned(&buf, kValue))) std::abort();
  std::mt19937 rng(11);
  for (auto _ : state) {
    uint32_t i = rng() % kBuckets;
    kdx_init_header(static_cast<kdxid_def*>(buf), KDX_BT_DATABKT, block_of(i), kValue, 0, 1, 0);
    static_cast<char*>(buf)[200] = char(i);
    if (kdx_write_bucket(c, buf, 0, 0) != ks::SUCCESS) std::abort();
    kdx_cache_release_holds(c);
  }
  state.SetItemsProcessed(state.iterations());
  kdx_free(buf);
  (void)kdx_close(c);  // the last writer's close writes the dirty buckets
}

// Runs body(proc) in kProcs forked processes at once; the parent times them.
template <class Body>
void four_processes(benchmark::State& state, Body body) {
  for (auto _ : state) {
    std::fflush(nullptr);
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
      pid_t pid = fork();
      if (pid == 0) _exit(body(p));
      kids.push_back(pid);
    }
    for (pid_t pid : kids) {
      int st = 0;
      waitpid(pid, &st, 0);
      if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) state.SkipWithError("a reader failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kProcs * kReadsPerProc);
}

void BM_Kdx_Read4Proc(benchmark::State& state) {
  kdxctx_def* warm = kdx_open_shared(kCacheBytes);  // keeps the cache alive and full
  {
    void* buf = nullptr;
    if (!kdx_ok(kdx_alloc_aligned(&buf, kValue))) std::abort();
    std::mt19937 rng(3);
    uint64_t sum = 0;
    kdx_reads(warm, buf, rng, int(kBuckets) * 2, false, &sum);
    kdx_free(buf);
  }
  four_processes(state, [](int p) {
    kdxctx_def* c = kdx_open_shared(kCacheBytes);
    void* buf = nullptr;
    if (!kdx_ok(kdx_alloc_aligned(&buf, kValue))) return 2;
    std::mt19937 rng(100 + p);
    uint64_t sum = 0;
    kdx_reads(c, buf, rng, kReadsPerProc, false, &sum);
    kdx_free(buf);
    return kdx_ok(kdx_close(c)) ? 0 : 3;
  });
  (void)kdx_close(warm);
}

// ---- LMDB ----------------------------------------------------------------------
std::string lmdb_dir() {
  static std::string dir = [] {
    std::string d = folder() + "/lmdb";
    std::filesystem::create_directories(d);
    MDB_env* env;
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, size_t(256) << 20);
    if (mdb_env_open(env, d.c_str(), MDB_NOSYNC, 0600) != 0) std::abort();
    MDB_txn* txn;
    MDB_dbi dbi;
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    std::vector<char> v(kValue);
    for (uint32_t i = 0; i < kBuckets; ++i) {
      std::memset(v.data(), int(i & 0xFF), v.size());
      MDB_val key{sizeof i, &i}, val{v.size(), v.data()};
      if (mdb_put(txn, dbi, &key, &val, 0) != 0) std::abort();
    }
    mdb_txn_commit(txn);
    mdb_env_close(env);
    return d;
  }();
  return dir;
}

struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  MDB_txn* rtxn = nullptr;
  explicit Lmdb(unsigned flags = 0) {
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, size_t(256) << 20);
    if (mdb_env_open(env, lmdb_dir().c_str(), MDB_NOTLS | flags, 0600) != 0) std::abort();
    MDB_txn* txn;
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    mdb_txn_commit(txn);
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &rtxn);
    mdb_txn_reset(rtxn);
  }
  ~Lmdb() {
    mdb_txn_abort(rtxn);
    mdb_env_close(env);
  }
  uint64_t reads(std::mt19937& rng, int n) {
    uint64_t sum = 0;
    for (int k = 0; k < n; ++k) {
      uint32_t i = rng() % kBuckets;
      mdb_txn_renew(rtxn);
      MDB_val key{sizeof i, &i}, val;
      if (mdb_get(rtxn, dbi, &key, &val) != 0) std::abort();
      sum += static_cast<const uint8_t*>(val.mv_data)[200];
      mdb_txn_reset(rtxn);
    }
    return sum;
  }
};

void BM_Lmdb_Read(benchmark::State& state) {
  Lmdb db;
  std::mt19937 rng(7);
  uint64_t sum = db.reads(rng, int(kBuckets) * 2);
  for (auto _ : state) sum += db.reads(rng, 1);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_Lmdb_Write(benchmark::State& state) {
  Lmdb db(MDB_NOSYNC);
  std::mt19937 rng(11);
  std::vector<char> v(kValue, 1);
  MDB_txn* txn = nullptr;
  int n = 0;
  for (auto _ : state) {
    if (txn == nullptr) mdb_txn_begin(db.env, nullptr, 0, &txn);
    uint32_t i = rng() % kBuckets;
    v[200] = char(i);
    MDB_val key{sizeof i, &i}, val{v.size(), v.data()};
    if (mdb_put(txn, db.dbi, &key, &val, 0) != 0) std::abort();
    if (++n % 100 == 0) {
      mdb_txn_commit(txn);
      txn = nullptr;
    }
  }
  if (txn != nullptr) mdb_txn_commit(txn);
  state.SetItemsProcessed(state.iterations());
}

void BM_Lmdb_Read4Proc(benchmark::State& state) {
  (void)lmdb_dir();
  four_processes(state, [](int p) {
    Lmdb db;
    std::mt19937 rng(100 + p);
    benchmark::DoNotOptimize(db.reads(rng, kReadsPerProc));
    return 0;
  });
}

// ---- SQLite -------------------------------------------------------------------
std::string sqlite_file() {
  static std::string path = [] {
    std::string p = folder() + "/s.db";
    sqlite3* db;
    if (sqlite3_open(p.c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; "
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr);
    std::vector<char> v(kValue);
    for (uint32_t i = 0; i < kBuckets; ++i) {
      std::memset(v.data(), int(i & 0xFF), v.size());
      sqlite3_bind_int(st, 1, int(i));
      sqlite3_bind_blob(st, 2, v.data(), int(v.size()), SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) std::abort();
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p;
  }();
  return path;
}

struct Sqlite {
  sqlite3* db = nullptr;
  sqlite3_stmt* sel = nullptr;
  Sqlite() {
    if (sqlite3_open(sqlite_file().c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "PRAGMA cache_size=-65536; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT data FROM t WHERE id=?", -1, &sel, nullptr);
  }
  ~Sqlite() {
    sqlite3_finalize(sel);
    sqlite3_close(db);
  }
  uint64_t reads(std::mt19937& rng, int n) {
    uint64_t sum = 0;
    for (int k = 0; k < n; ++k) {
      sqlite3_bind_int(sel, 1, int(rng() % kBuckets));
      if (sqlite3_step(sel) != SQLITE_ROW) std::abort();
      sum += static_cast<const uint8_t*>(sqlite3_column_blob(sel, 0))[200];
      sqlite3_reset(sel);
    }
    return sum;
  }
};

void BM_Sqlite_Read(benchmark::State& state) {
  Sqlite s;
  std::mt19937 rng(7);
  uint64_t sum = s.reads(rng, int(kBuckets) * 2);
  for (auto _ : state) sum += s.reads(rng, 1);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_Sqlite_Write(benchmark::State& state) {
  Sqlite s;
  sqlite3_stmt* up;
  sqlite3_prepare_v2(s.db, "UPDATE t SET data=? WHERE id=?", -1, &up, nullptr);
  std::vector<char> v(kValue, 1);
  std::mt19937 rng(11);
  int n = 0;
  sqlite3_exec(s.db, "BEGIN;", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    uint32_t i = rng() % kBuckets;
    v[200] = char(i);
    sqlite3_bind_blob(up, 1, v.data(), int(v.size()), SQLITE_STATIC);
    sqlite3_bind_int(up, 2, int(i));
    if (sqlite3_step(up) != SQLITE_DONE) std::abort();
    sqlite3_reset(up);
    if (++n % 100 == 0) sqlite3_exec(s.db, "COMMIT; BEGIN;", nullptr, nullptr, nullptr);
  }
  sqlite3_exec(s.db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_finalize(up);
  state.SetItemsProcessed(state.iterations());
}

void BM_Sqlite_Read4Proc(benchmark::State& state) {
  (void)sqlite_file();
  four_processes(state, [](int p) {
    Sqlite s;
    std::mt19937 rng(100 + p);
    benchmark::DoNotOptimize(s.reads(rng, kReadsPerProc));
    return 0;
  });
}

}  // namespace

BENCHMARK(BM_Kdx_CacheRead);
BENCHMARK(BM_Lmdb_Read);
BENCHMARK(BM_Sqlite_Read);
BENCHMARK(BM_Kdx_CacheReadCopy);
BENCHMARK(BM_Kdx_DirectRead);
BENCHMARK(BM_Kdx_CacheWrite);
BENCHMARK(BM_Lmdb_Write);
BENCHMARK(BM_Sqlite_Write);
BENCHMARK(BM_Kdx_Read4Proc)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lmdb_Read4Proc)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Read4Proc)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
