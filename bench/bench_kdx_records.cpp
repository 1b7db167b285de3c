// Record files beside SQLite (WAL), LMDB and Berkeley DB: N records with 16-byte
// keys in random order and 100-byte values -- inserts with one key and with two,
// random gets by key, a sequential scan, and gets by 4, 8 and 15 processes at
// once (each process takes every P-th key of the random order; the figure over
// the whole time of the processes, open and close included, and over the
// longest process's gets alone). Each
// workload runs for every engine in the same run; the table gives operations
// per second, the median of the runs asked for.
// Usage: bench_kdx_records [records (1000000)] [runs (3)] [folder (/tmp)] [engines]
// where engines is a comma list of kdx, sqlite (one transaction per 1,000
// inserts), sqlite1 (one per insert), lmdb, bdb (all by default).
#include <db.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kdx/kdx.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kKey = 16, kValue = 100, kRec = kKey + kValue;

struct Data {
  std::vector<std::array<uint8_t, kKey>> keys;    // insertion order (random)
  std::vector<uint32_t> probe;                    // random order of gets
};

Data make_data(uint32_t n) {
  Data d;
  std::mt19937_64 rng(42);
  d.keys.resize(n);
  for (auto& k : d.keys) {
    for (auto& b : k) b = static_cast<uint8_t>('A' + rng() % 26);
  }
  d.probe.resize(n);
  for (uint32_t i = 0; i < n; ++i) d.probe[i] = i;
  std::shuffle(d.probe.begin(), d.probe.end(), rng);
  return d;
}

void fill_value(uint8_t* v, uint32_t i) {
  for (uint32_t j = 0; j < kValue; ++j) v[j] = static_cast<uint8_t>('a' + (i + j) % 26);
}

double seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// Set by a reader process just before and after its gets (its open and close
// lie outside).
Clock::time_point g_gets_begin, g_gets_end;
void gets_begin() { g_gets_begin = Clock::now(); }
void gets_end() { g_gets_end = Clock::now(); }

struct Readers {
  double wall;   // all p processes: start, open, gets, close
  double gets;   // the longest of the processes' gets alone
};

// Runs f(c, p) in p child processes at once (c = 0..p-1); the wall time of all
// and the longest time a process spent between gets_begin and gets_end.
Readers processes(int p, const std::function<void(int, int)>& f) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const auto t = Clock::now();
  std::vector<pid_t> kids;
  for (int c = 0; c < p; ++c) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      f(c, p);
      const double g = std::chrono::duration<double>(g_gets_end - g_gets_begin).count();
      if (::write(fds[1], &g, sizeof g) != sizeof g) ::_exit(1);
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  ::close(fds[1]);
  for (pid_t pid : kids) {
    int st = 0;
    (void)::waitpid(pid, &st, 0);
  }
  Readers r{seconds(t), 0};
  double g = 0;
  while (::read(fds[0], &g, sizeof g) == sizeof g) r.gets = std::max(r.gets, g);
  ::close(fds[0]);
  return r;
}

constexpr int kReaders[] = {4, 8, 15};
std::string readers_name(int p) { return "get, " + std::to_string(p) + " processes"; }
std::string gets_only_name(int p) { return "gets only, " + std::to_string(p) + " proc."; }

using Results = std::map<std::string, std::map<std::string, double>>;   // workload -> engine -> ops/s

// ---- record files ----------------------------------------------------------------
void run_kdx(const Data& d, const std::string& dir, Results* r) {
  using namespace tv::kdx;
  const uint32_t n = static_cast<uint32_t>(d.keys.size());
  for (int keys = 1; keys <= 2; ++keys) {
    const std::string path = dir + "/bench" + std::to_string(keys) + ".kdx";
    kdxfile_def* def = nullptr;
    (void)kdx_new_file_def(&def, kRec, 0, 0, 0, KDX_FF_NOCOMPRESS);
    kdxkey_def* k = nullptr;
    (void)kdx_add_key(def, &k, 0, 0, "KEY", 0, KDX_KF_NODUPS, 0);
    (void)kdx_add_segment(k, 0, kKey, 1);
    if (keys == 2) {
      (void)kdx_add_key(def, &k, 0, 0, "VALUE", 0, 0, 0);
      (void)kdx_add_segment(k, kKey, kKey, 1);
    }
    kdxctx_def* ctx = nullptr;
    if (kdx_create(&ctx, path.c_str(), def, int64_t{512} << 20) != 1) std::abort();
    std::vector<uint8_t> rec(kRec);
    auto t = Clock::now();
    for (uint32_t i = 0; i < n; ++i) {
      std::memcpy(rec.data(), d.keys[i].data(), kKey);
      fill_value(rec.data() + kKey, i);
      kdxrecptr_def rp{};
      if (kdx_put_record(ctx, &rp, rec.data(), kRec) != 1) std::abort();
    }
    (*r)[keys == 1 ? "insert, 1 key" : "insert, 2 keys"]["kdx"] = n / seconds(t);
    if (keys == 2) {
      (void)kdx_close(ctx);
      continue;
    }
    uint32_t len = 0;
    kdxkeyptr_def pos{};
    t = Clock::now();
    for (uint32_t i : d.probe) {
      kdxrecptr_def rp{};
      if (kdx_find_by_key(ctx, &rp, kRec, rec.data(), &len, &pos, d.keys[i].data(), 1) != 1) std::abort();
    }
    (*r)["random get"]["kdx"] = n / seconds(t);
    t = Clock::now();
    uint32_t seen = 0;
    KDX_STATUS st = kdx_extract_init(ctx, 0, 0, nullptr, 0, nullptr);
    for (kdxrecptr_def rp{}; kdx_ok(st); ++seen) st = kdx_extract_read(ctx, &rp, kRec, rec.data(), &len);
    if (seen != n + 1) std::abort();
    (*r)["scan"]["kdx"] = n / seconds(t);
    (void)kdx_close(ctx);
    for (int p : kReaders) {
      const Readers w = processes(p, [&](int c, int np) {
        kdxctx_def* rc = nullptr;
        if (kdx_open(&rc, path.c_str(), KDX_MODE_READER, int64_t{512} << 20) != 1) std::abort();
        std::vector<uint8_t> b(kRec);
        uint32_t l = 0;
        kdxkeyptr_def kp{};
        gets_begin();
        for (uint32_t j = static_cast<uint32_t>(c); j < n; j += static_cast<uint32_t>(np)) {
          kdxrecptr_def rp{};
          if (kdx_find_by_key(rc, &rp, kRec, b.data(), &l, &kp, d.keys[d.probe[j]].data(), 1) != 1) std::abort();
        }
        gets_end();
        (void)kdx_close(rc);
      });
      (*r)[readers_name(p)]["kdx"] = n / w.wall;
      (*r)[gets_only_name(p)]["kdx"] = n / w.gets;
    }
  }
}

// ---- SQLite, WAL ---------------------------------------------------------------------
void run_sqlite(const Data& d, const std::string& dir, uint32_t batch, Results* r) {
  const uint32_t n = static_cast<uint32_t>(d.keys.size());
  const std::string name = batch == 1 ? "sqlite (txn/insert)" : "sqlite (txn/1000)";
  for (int keys = 1; keys <= 2; ++keys) {
    const std::string path = dir + "/bench" + std::to_string(keys) + ".sqlite";
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID", nullptr, nullptr, nullptr);
    if (keys == 2) sqlite3_exec(db, "CREATE INDEX tv ON t(substr(v,1,16))", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?)", -1, &ins, nullptr);
    uint8_t v[kValue];
    auto t = Clock::now();
    for (uint32_t i = 0; i < n; ++i) {
      if (i % batch == 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      fill_value(v, i);
      sqlite3_bind_blob(ins, 1, d.keys[i].data(), kKey, SQLITE_STATIC);
      sqlite3_bind_blob(ins, 2, v, kValue, SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
      sqlite3_reset(ins);
      if (i % batch == batch - 1 || i == n - 1) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    (*r)[keys == 1 ? "insert, 1 key" : "insert, 2 keys"][name] = n / seconds(t);
    sqlite3_finalize(ins);
    if (keys == 2 || batch == 1) {
      sqlite3_close(db);
      continue;
    }
    sqlite3_stmt* get = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k=?", -1, &get, nullptr);
    t = Clock::now();
    for (uint32_t i : d.probe) {
      sqlite3_bind_blob(get, 1, d.keys[i].data(), kKey, SQLITE_STATIC);
      if (sqlite3_step(get) != SQLITE_ROW) std::abort();
      sqlite3_reset(get);
    }
    (*r)["random get"]["sqlite"] = n / seconds(t);
    sqlite3_finalize(get);
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT k, v FROM t", -1, &scan, nullptr);
    t = Clock::now();
    uint32_t seen = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) ++seen;
    if (seen != n) std::abort();
    (*r)["scan"]["sqlite"] = n / seconds(t);
    sqlite3_finalize(scan);
    sqlite3_close(db);
    for (int p : kReaders) {
      const Readers w = processes(p, [&](int c, int np) {
        sqlite3* rdb = nullptr;
        sqlite3_open_v2(path.c_str(), &rdb, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* g = nullptr;
        sqlite3_prepare_v2(rdb, "SELECT v FROM t WHERE k=?", -1, &g, nullptr);
        gets_begin();
        for (uint32_t j = static_cast<uint32_t>(c); j < n; j += static_cast<uint32_t>(np)) {
          sqlite3_bind_blob(g, 1, d.keys[d.probe[j]].data(), kKey, SQLITE_STATIC);
          if (sqlite3_step(g) != SQLITE_ROW) std::abort();
          sqlite3_reset(g);
        }
        gets_end();
        sqlite3_finalize(g);
        sqlite3_close(rdb);
      });
      (*r)[readers_name(p)]["sqlite"] = n / w.wall;
      (*r)[gets_only_name(p)]["sqlite"] = n / w.gets;
    }
  }
}

// ---- LMDB (no sync per commit, one transaction per 1,000 inserts) -----------------
void run_lmdb(const Data& d, const std::string& dir, Results* r) {
  const uint32_t n = static_cast<uint32_t>(d.keys.size());
  for (int keys = 1; keys <= 2; ++keys) {
    const std::string path = dir + "/bench" + std::to_string(keys) + ".lmdb";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    MDB_env* env = nullptr;
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, size_t{8} << 30);
    mdb_env_set_maxdbs(env, 4);
    mdb_env_open(env, path.c_str(), MDB_NOSYNC, 0644);
    MDB_txn* txn = nullptr;
    MDB_dbi dbi = 0, dbi2 = 0;
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, "main", MDB_CREATE, &dbi);
    if (keys == 2) mdb_dbi_open(txn, "second", MDB_CREATE | MDB_DUPSORT, &dbi2);
    mdb_txn_commit(txn);
    uint8_t v[kValue];
    auto t = Clock::now();
    for (uint32_t i = 0; i < n; ++i) {
      if (i % 1000 == 0) mdb_txn_begin(env, nullptr, 0, &txn);
      fill_value(v, i);
      MDB_val k{kKey, const_cast<uint8_t*>(d.keys[i].data())}, val{kValue, v};
      if (mdb_put(txn, dbi, &k, &val, MDB_NOOVERWRITE) != 0) std::abort();
      if (keys == 2) {
        MDB_val k2{16, v}, v2{kKey, const_cast<uint8_t*>(d.keys[i].data())};
        if (mdb_put(txn, dbi2, &k2, &v2, 0) != 0) std::abort();
      }
      if (i % 1000 == 999 || i == n - 1) mdb_txn_commit(txn);
    }
    (*r)[keys == 1 ? "insert, 1 key" : "insert, 2 keys"]["lmdb"] = n / seconds(t);
    if (keys == 2) {
      mdb_env_close(env);
      continue;
    }
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    t = Clock::now();
    for (uint32_t i : d.probe) {
      MDB_val k{kKey, const_cast<uint8_t*>(d.keys[i].data())}, val;
      if (mdb_get(txn, dbi, &k, &val) != 0) std::abort();
    }
    (*r)["random get"]["lmdb"] = n / seconds(t);
    MDB_cursor* cur = nullptr;
    mdb_cursor_open(txn, dbi, &cur);
    MDB_val k, val;
    t = Clock::now();
    uint32_t seen = 0;
    for (int rc = mdb_cursor_get(cur, &k, &val, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cur, &k, &val, MDB_NEXT)) {
      ++seen;
    }
    if (seen != n) std::abort();
    (*r)["scan"]["lmdb"] = n / seconds(t);
    mdb_cursor_close(cur);
    mdb_txn_abort(txn);
    mdb_env_sync(env, 1);
    mdb_env_close(env);
    for (int p : kReaders) {
      const Readers w = processes(p, [&](int c, int np) {
        MDB_env* e = nullptr;
        mdb_env_create(&e);
        mdb_env_set_mapsize(e, size_t{8} << 30);
        mdb_env_set_maxdbs(e, 4);
        mdb_env_open(e, path.c_str(), MDB_RDONLY, 0644);
        MDB_txn* tx = nullptr;
        mdb_txn_begin(e, nullptr, MDB_RDONLY, &tx);
        MDB_dbi db = 0;
        mdb_dbi_open(tx, "main", 0, &db);
        gets_begin();
        for (uint32_t j = static_cast<uint32_t>(c); j < n; j += static_cast<uint32_t>(np)) {
          MDB_val kk{kKey, const_cast<uint8_t*>(d.keys[d.probe[j]].data())}, vv;
          if (mdb_get(tx, db, &kk, &vv) != 0) std::abort();
        }
        gets_end();
        mdb_txn_abort(tx);
        mdb_env_close(e);
      });
      (*r)[readers_name(p)]["lmdb"] = n / w.wall;
      (*r)[gets_only_name(p)]["lmdb"] = n / w.gets;
    }
  }
}

// ---- Berkeley DB (B-tree, no transactions, written at close) ----------------------
void run_bdb(const Data& d, const std::string& dir, Results* r) {
  const uint32_t n = static_cast<uint32_t>(d.keys.size());
  for (int keys = 1; keys <= 2; ++keys) {
    const std::string path = dir + "/bench" + std::to_string(keys) + ".bdb";
    const std::string path2 = path + "2";
    std::filesystem::remove(path);
    std::filesystem::remove(path2);
    DB* db = nullptr;
    DB* db2 = nullptr;
    db_create(&db, nullptr, 0);
    db->set_cachesize(db, 0, 512u << 20, 1);
    db->open(db, nullptr, path.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644);
    if (keys == 2) {
      db_create(&db2, nullptr, 0);
      db2->set_flags(db2, DB_DUP);
      db2->open(db2, nullptr, path2.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644);
    }
    uint8_t v[kValue];
    auto t = Clock::now();
    for (uint32_t i = 0; i < n; ++i) {
      fill_value(v, i);
      DBT k{}, val{};
      k.data = const_cast<uint8_t*>(d.keys[i].data());
      k.size = kKey;
      val.data = v;
      val.size = kValue;
      if (db->put(db, nullptr, &k, &val, DB_NOOVERWRITE) != 0) std::abort();
      if (keys == 2) {
        DBT k2{}, v2{};
        k2.data = v;
        k2.size = 16;
        v2.data = k.data;
        v2.size = kKey;
        if (db2->put(db2, nullptr, &k2, &v2, 0) != 0) std::abort();
      }
    }
    (*r)[keys == 1 ? "insert, 1 key" : "insert, 2 keys"]["berkeley db"] = n / seconds(t);
    if (keys == 1) {
      t = Clock::now();
      for (uint32_t i : d.probe) {
        DBT k{}, val{};
        k.data = const_cast<uint8_t*>(d.keys[i].data());
        k.size = kKey;
        if (db->get(db, nullptr, &k, &val, 0) != 0) std::abort();
      }
      (*r)["random get"]["berkeley db"] = n / seconds(t);
      DBC* cur = nullptr;
      db->cursor(db, nullptr, &cur, 0);
      DBT k{}, val{};
      t = Clock::now();
      uint32_t seen = 0;
      while (cur->get(cur, &k, &val, DB_NEXT) == 0) ++seen;
      if (seen != n) std::abort();
      (*r)["scan"]["berkeley db"] = n / seconds(t);
      cur->close(cur);
    }
    db->close(db, 0);
    if (db2 != nullptr) db2->close(db2, 0);
    if (keys == 1) {
      for (int p : kReaders) {
        const Readers w = processes(p, [&](int c, int np) {
          DB* rdb = nullptr;
          db_create(&rdb, nullptr, 0);
          rdb->set_cachesize(rdb, 0, 512u << 20, 1);
          rdb->open(rdb, nullptr, path.c_str(), nullptr, DB_BTREE, DB_RDONLY, 0644);
          gets_begin();
          for (uint32_t j = static_cast<uint32_t>(c); j < n; j += static_cast<uint32_t>(np)) {
            DBT k{}, val{};
            k.data = const_cast<uint8_t*>(d.keys[d.probe[j]].data());
            k.size = kKey;
            if (rdb->get(rdb, nullptr, &k, &val, 0) != 0) std::abort();
          }
          gets_end();
          rdb->close(rdb, 0);
        });
        (*r)[readers_name(p)]["berkeley db"] = n / w.wall;
        (*r)[gets_only_name(p)]["berkeley db"] = n / w.gets;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string base = argc > 3 ? argv[3] : "/tmp";
  const std::string dir = base + "/bench_kdx_records." + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string engines = argc > 4 ? "," + std::string(argv[4]) + "," : ",kdx,sqlite,sqlite1,lmdb,bdb,";
  const auto wanted = [&](const char* e) { return engines.find("," + std::string(e) + ",") != std::string::npos; };
  const Data d = make_data(n);
  std::vector<Results> all;
  for (int i = 0; i < runs; ++i) {
    Results r;
    if (wanted("kdx")) run_kdx(d, dir, &r);
    if (wanted("sqlite")) run_sqlite(d, dir, 1000, &r);
    if (wanted("sqlite1")) run_sqlite(d, dir, 1, &r);
    if (wanted("lmdb")) run_lmdb(d, dir, &r);
    if (wanted("bdb")) run_bdb(d, dir, &r);
    all.push_back(r);
    std::fprintf(stderr, "run %d done\n", i + 1);
  }
  std::printf("%u records, 16-byte random keys, 100-byte values; median of %d runs, operations per second\n", n,
              runs);
  for (const auto& [workload, engines] : all[0]) {
    std::printf("%-20s", workload.c_str());
    for (const auto& [engine, unused] : engines) {
      (void)unused;
      std::vector<double> v;
      for (const Results& r : all) v.push_back(r.at(workload).at(engine));
      std::sort(v.begin(), v.end());
      std::printf("  %s %.0f", engine.c_str(), v[v.size() / 2]);
    }
    std::printf("\n");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
