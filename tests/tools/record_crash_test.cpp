// Record files under process death and sharing: a writer killed (SIGKILL) at
// every disk write of the flush that makes one of its adds, one update and one
// delete durable, while another process keeps the file's shared cache, leaves a
// file in which every operation it finished is found by every key and that
// kdxchk passes; several processes adding and reading one file at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "kdx/kdx.h"
#include "kdx/block_io.h"
#include "kdx/op_log.h"
#include "platform/file_fault.h"
#include "tests/common/mp_harness.h"
#include "tests/kdx/kdx_fixture.h"
#include "tools/checker.h"
#include "tests/tools/kdxchk_run.h"

namespace tv::tools {
namespace {

constexpr uint32_t kRecLen = 48;

// Key 1: bytes 0-7 no duplicates; key 2: 8-11 with duplicates; key 3: 12-15
// unsigned, no duplicates.
std::string make_file(const kdx::testing::TempDir& dir) {
  const std::string path = dir.file("crash.kdx");
  kdx::kdxfile_def* def = nullptr;
  EXPECT_EQ(kdx::kdx_new_file_def(&def, kRecLen, 0, 2, 0, 0), 1u);
  const struct {
    uint32_t off;
    uint16_t size, type;
    uint32_t flags;
  } keys[] = {{0, 8, 1, kdx::KDX_KF_NODUPS}, {8, 4, 1, 0}, {12, 4, 21, kdx::KDX_KF_NODUPS}};
  for (const auto& k : keys) {
    kdx::kdxkey_def* key = nullptr;
    EXPECT_EQ(kdx::kdx_add_key(def, &key, 1, 0, "K", 0, k.flags, 0), 1u);
    EXPECT_EQ(kdx::kdx_add_segment(key, k.off, k.size, k.type), 1u);
  }
  kdx::kdxctx_def* ctx = nullptr;
  EXPECT_EQ(kdx::kdx_create(&ctx, path.c_str(), def, 0), 1u);
  EXPECT_EQ(kdx::kdx_close(ctx), 1u);
  return path;
}

std::vector<uint8_t> record(uint32_t id, uint32_t version) {
  std::vector<uint8_t> r(kRecLen, 0);
  std::snprintf(reinterpret_cast<char*>(r.data()), 9, "R%07u", id);
  std::snprintf(reinterpret_cast<char*>(r.data()) + 8, 5, "G%03u", (id + version) % 5);
  const uint32_t k3 = id * 1000 + version;
  std::memcpy(r.data() + 12, &k3, 4);
  std::snprintf(reinterpret_cast<char*>(r.data()) + 16, 32, "v%u", version);
  return r;
}

// The operations of the writer, in order: op i adds, rewrites or deletes.
struct Op {
  int kind;   // 0 add, 1 update, 2 delete
  uint32_t id, version;
};
std::vector<Op> script(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  std::map<uint32_t, uint32_t> live;
  uint32_t next = 1;
  for (int i = 0; i < n; ++i) {
    const int kind = live.size() < 3 ? 0 : static_cast<int>(rng() % 3);
    if (kind == 0) {
      ops.push_back({0, next, 0});
      live[next++] = 0;
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      if (kind == 1) {
        ops.push_back({1, it->first, ++it->second});
      } else {
        ops.push_back({2, it->first, 0});
        live.erase(it);
      }
    }
  }
  return ops;
}

// Applies one operation of the script: an add notes where its record went, an
// update or delete first reads the record there. The engine's status.
kdx::KDX_STATUS apply_op(kdx::kdxctx_def* ctx, const Op& op, std::map<uint32_t, kdx::kdxrecptr_def>* where) {
  const std::vector<uint8_t> r = record(op.id, op.version);
  if (op.kind == 0) {
    kdx::kdxrecptr_def rp{};
    const kdx::KDX_STATUS st = kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen);
    (*where)[op.id] = rp;
    return st;
  }
  kdx::kdxrecptr_def& at = (*where)[op.id];
  uint8_t buf[kRecLen];
  uint32_t len = 0;
  const kdx::KDX_STATUS st = kdx::kdx_read_recptr(ctx, &at, kRecLen, buf, &len);
  if (!kdx::kdx_ok(st)) return st;
  return op.kind == 1 ? kdx::kdx_update_record(ctx, &at, r.data(), kRecLen) : kdx::kdx_delete_record(ctx, &at);
}

// The records live after the first `done` operations: id -> version.
std::map<uint32_t, uint32_t> live_after(const std::vector<Op>& ops, uint32_t done) {
  std::map<uint32_t, uint32_t> live;
  for (uint32_t i = 0; i < done; ++i) {
    if (ops[i].kind == 2) live.erase(ops[i].id);
    else live[ops[i].id] = ops[i].version;
  }
  return live;
}

// The writer: applies the script, flushing after each operation, and reports
// each finished operation on the pipe before its flush. The flush after
// operation kill_op dies at its kill_at-th disk write (or sync).
[[noreturn]] void writer(const std::string& path, const std::vector<Op>& ops, size_t kill_op, uint64_t kill_at,
                         int fd) {
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(3);
  std::map<uint32_t, kdx::kdxrecptr_def> where;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (!kdx::kdx_ok(apply_op(ctx, ops[i], &where))) ::_exit(4);
    const uint32_t done = static_cast<uint32_t>(i + 1);
    if (::write(fd, &done, 4) != 4) ::_exit(5);
    // The flush that makes the operation durable is where the kill lands.
    platform::file_fault_kill_nth_write(i == kill_op ? kill_at : 0);
    if (!kdx::kdx_ok(kdx::kdx_flush_and_sync(ctx))) ::_exit(6);
    platform::file_fault_kill_nth_write(0);
  }
  (void)kdx::kdx_close(ctx);
  ::_exit(0);
}

// After `done` operations: every live record is found by each key with its
// data, and the record count agrees.
void verify(const std::string& path, const std::vector<Op>& ops, uint32_t done) {
  std::map<uint32_t, uint32_t> live = live_after(ops, done);
  kdx::kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0), 1u);
  ASSERT_EQ(kdx::kdx_flush_and_sync(ctx), 1u);
  EXPECT_EQ(ctx->plg->totreccnt, live.size());
  for (const auto& [id, version] : live) {
    const std::vector<uint8_t> want = record(id, version);
    for (uint32_t key = 1; key <= 3; ++key) {
      const kdx::kdxkeydef_def* kd = kdx::kdx_find_keydef(ctx, key);
      ASSERT_NE(kd, nullptr);
      const uint32_t off = kd->keysegs[0].segoff, size = kd->keysegs[0].segsize;
      // Key 2 repeats: the extract over its value must deliver this record.
      bool found = false;
      kdx::KDX_STATUS st = kdx::kdx_extract_init(ctx, key, size, want.data() + off, 0, nullptr);
      while (kdx::kdx_ok(st) && !found) {
        uint8_t buf[kRecLen];
        uint32_t len = 0;
        kdx::kdxrecptr_def rp{};
        st = kdx::kdx_extract_read(ctx, &rp, kRecLen, buf, &len);
        if (kdx::kdx_ok(st) && std::memcmp(buf, want.data(), kRecLen) == 0) found = true;
      }
      (void)kdx::kdx_extract_init(ctx, key, 0, nullptr, 0, nullptr);   // ends the scan
      EXPECT_TRUE(found) << "record " << id << " by key " << key;
    }
  }
  ASSERT_EQ(kdx::kdx_close(ctx), 1u);
}

// kdxchk finds no fault in the file.
void check_clean(const std::string& path, uint32_t done) {
  KdxChkResult res;
  std::string log_head;
  ASSERT_EQ(testing::run_kdxchk(path, &res, &log_head), 1u);
  EXPECT_EQ(res.errors, 0u) << "kdxchk reported faults after " << done << " operations:\n" << log_head;
}

// A second user of the file that keeps its shared cache while the writer dies
// (a cache nobody uses any more is discarded by the next opener). It closes
// when the pipe it waits on is closed.
struct Witness {
  pid_t pid = -1;
  int release_fd = -1;
  explicit Witness(const std::string& path) {
    int go[2], ready[2];
    if (::pipe(go) != 0 || ::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(ready[0]);
      kdx::kdxctx_def* ctx = nullptr;
      const bool ok = kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) == 1;
      const char c = ok ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      char x;
      while (::read(go[0], &x, 1) > 0) {
      }
      if (ok) (void)kdx::kdx_close(ctx);
      ::_exit(ok ? 0 : 1);
    }
    ::close(go[0]);
    ::close(ready[1]);
    char c = 0;
    if (::read(ready[0], &c, 1) != 1 || c != 'y') pid = -pid;
    ::close(ready[0]);
    release_fd = go[1];
  }
  // Lets it close (it writes the cache back as its last user) and waits.
  bool release() {
    ::close(release_fd);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

// The writer dies holding the operation lock and the cache lock: the next opener
// takes both back from the dead holder, and the buckets it left dirty in the
// cache (kept by the witness) reach the disk at the witness's close.
TEST(RecordCrashTest, KilledAtEveryWriteLosesNoFinishedOperation) {
  const unsigned seed = std::getenv("KDX_SEED") ? std::atoi(std::getenv("KDX_SEED")) : 77;
  std::printf("seed %u\n", seed);
  const std::vector<Op> ops = script(seed, 14);
  // The first add, update and delete of the script; the first add also grows
  // the file by its first data buckets.
  std::vector<size_t> chosen;
  for (int kind = 0; kind < 3; ++kind) {
    for (size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].kind == kind) {
        chosen.push_back(i);
        break;
      }
    }
  }
  ASSERT_EQ(chosen.size(), 3u) << "the script holds every kind of operation";
  for (size_t kill_op : chosen) {
    for (uint64_t kill_at = 1;; ++kill_at) {
      SCOPED_TRACE("operation " + std::to_string(kill_op) + ", kill at write " + std::to_string(kill_at));
      kdx::testing::TempDir dir;
      const std::string path = make_file(dir);
      Witness witness(path);
      ASSERT_GT(witness.pid, 0);
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(fds[0]);
        writer(path, ops, kill_op, kill_at, fds[1]);
      }
      ::close(fds[1]);
      uint32_t done = 0, v = 0;
      while (::read(fds[0], &v, 4) == 4) done = v;
      ::close(fds[0]);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
      if (killed) EXPECT_EQ(done, kill_op + 1) << "killed in the chosen flush";
      else EXPECT_GT(kill_at, 1u) << "the flush wrote something";
      verify(path, ops, done);
      ASSERT_TRUE(witness.release());
      check_clean(path, done);
      if (::testing::Test::HasFailure() || !killed) break;
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// Whether the file holds exactly the records of the first `done` operations,
// each found by every key, and counts them so (quiet: for picking which of two
// prefixes a killed writer left).
bool holds(const std::string& path, const std::vector<Op>& ops, uint32_t done) {
  std::map<uint32_t, uint32_t> live = live_after(ops, done);
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) return false;
  bool ok = ctx->plg->totreccnt == live.size();
  for (uint32_t key = 1; key <= 3 && ok; ++key) {
    uint32_t n = 0;
    kdx::KDX_STATUS st = kdx::kdx_extract_init(ctx, key, 0, nullptr, 0, nullptr);
    for (;;) {
      uint8_t buf[kRecLen];
      uint32_t len = 0;
      kdx::kdxrecptr_def rp{};
      st = kdx::kdx_extract_read(ctx, &rp, kRecLen, buf, &len);
      if (!kdx::kdx_ok(st)) break;
      uint32_t id = 0;
      ok = ok && std::sscanf(reinterpret_cast<const char*>(buf), "R%7u", &id) == 1 && live.count(id) == 1 &&
           std::memcmp(buf, record(id, live[id]).data(), kRecLen) == 0;
      ++n;
    }
    ok = ok && n == live.size();
  }
  (void)kdx::kdx_close(ctx);
  return ok;
}

// Where a writer killed between sync points was, for the failure message: the
// operation it had begun last (1-based) and the operation-log steps it had
// taken in it (each bucket's first note, then the commit).
struct KillPoint {
  std::atomic<uint32_t> op{0}, steps{0};
};
KillPoint* g_kill_point = nullptr;
void count_log_step() { g_kill_point->steps.fetch_add(1, std::memory_order_relaxed); }

std::string describe_kill(const std::vector<Op>& ops, const KillPoint& at, uint32_t done) {
  const uint32_t op = at.op.load(), steps = at.steps.load();
  if (op == 0 || op > ops.size()) return "killed before its first operation";
  static const char* const kinds[] = {"add", "update", "delete"};
  const Op& o = ops[op - 1];
  return "killed in operation " + std::to_string(op) + " (" + kinds[o.kind] + " of record " + std::to_string(o.id) +
         ", " + (op <= done ? "reported finished" : "not reported") + ") after " + std::to_string(steps) +
         " of its operation-log steps";
}

// Between sync points a writer's prologue (the record count among it) lives
// only in the shared cache's copy. A writer that adds, updates and deletes
// without any flush is paused at a random operation: a reader opened then, in
// another process, counts the records the writer has finished, as its prologue
// and as its keys give them. The writer goes on and is killed at a random
// moment; with another process keeping the cache or with nobody (the next
// opener takes the abandoned cache over), the file then holds every operation
// the writer was told had finished and at most the one it was in, counts them
// so, and passes kdxchk.
TEST(RecordCrashTest, KilledBetweenSyncPointsKeepsEveryFinishedOperationAndTheCachedCount) {
  const uint32_t seed = tv::testing::test_seed();
  std::mt19937 rng(seed);
  constexpr int kTrials = 8, kOps = 600;
  tv::testing::SharedArea area(sizeof(KillPoint));
  KillPoint* kill_point = new (area.base()) KillPoint;
  for (int trial = 0; trial < kTrials && !::testing::Test::HasFailure(); ++trial) {
    const std::vector<Op> ops = script(rng(), kOps);
    const uint32_t pause_at = 1 + rng() % (kOps / 2);   // operations finished at the pause
    const uint32_t kill_after = pause_at + rng() % (kOps / 2);
    const bool keeper = trial % 2 == 0;
    kill_point->op = 0;
    kill_point->steps = 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ", pause after " +
                 std::to_string(pause_at) + ", kill after " + std::to_string(kill_after) +
                 (keeper ? ", cache kept" : ", cache abandoned"));
    kdx::testing::TempDir dir;
    const std::string path = make_file(dir);
    std::unique_ptr<Witness> witness;
    if (keeper) {
      witness = std::make_unique<Witness>(path);
      ASSERT_GT(witness->pid, 0);
    }
    tv::testing::Child writer([&](int in, int out) {
      kdx::kdxctx_def* ctx = nullptr;
      if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(3);
      std::map<uint32_t, kdx::kdxrecptr_def> where;
      g_kill_point = kill_point;
      kdx::kdx_oplog_test_hook(count_log_step);
      for (uint32_t i = 0; i < ops.size(); ++i) {
        kill_point->steps.store(0, std::memory_order_relaxed);
        kill_point->op.store(i + 1, std::memory_order_relaxed);
        if (!kdx::kdx_ok(apply_op(ctx, ops[i], &where))) ::_exit(4);
        const uint32_t done = i + 1;
        if (::write(out, &done, 4) != 4) ::_exit(5);
        if (done == pause_at) (void)tv::testing::Child::read_byte(in);
      }
      (void)tv::testing::Child::read_byte(in);   // no flush, no close: killed here at the latest
      ::_exit(0);
    });
    // Raw reads of the writer's pipe: 4-byte counts of finished operations.
    auto next_done = [&](uint32_t* done) {
      uint32_t v = 0;
      for (size_t got = 0; got < 4;) {
        const ssize_t n = ::read(writer.from_fd(), reinterpret_cast<char*>(&v) + got, 4 - got);
        if (n <= 0) return false;
        got += size_t(n);
      }
      *done = v;
      return true;
    };
    uint32_t done = 0;
    while (done < pause_at && next_done(&done)) {
    }
    ASSERT_EQ(done, pause_at) << "the writer ended early";
    const uint32_t live = uint32_t(live_after(ops, pause_at).size());
    tv::testing::Child reader([&](int, int) -> int {
      kdx::kdxctx_def* ctx = nullptr;
      if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0) != 1) return 10;
      const uint32_t count = ctx->plg->totreccnt;
      uint32_t n = 0;
      kdx::KDX_STATUS st = kdx::kdx_extract_init(ctx, 1, 0, nullptr, 0, nullptr);
      for (;;) {
        uint8_t buf[kRecLen];
        uint32_t len = 0;
        kdx::kdxrecptr_def rp{};
        st = kdx::kdx_extract_read(ctx, &rp, kRecLen, buf, &len);
        if (!kdx::kdx_ok(st)) break;
        ++n;
      }
      (void)kdx::kdx_close(ctx);
      return count != live ? 11 : n != live ? 12 : 0;
    });
    EXPECT_EQ(reader.wait_exit(), 0) << "10: the reader's open failed; 11: its prologue counted other than "
                                     << live << " records; 12: its key 1 held other than that";
    writer.send('g');
    while (done < kill_after && next_done(&done)) {
    }
    writer.kill_and_reap();
    while (next_done(&done)) {   // counts written before the kill
    }
    const bool whole = holds(path, ops, done);
    const bool one_more = !whole && done < ops.size() && holds(path, ops, done + 1);
    const std::string where = describe_kill(ops, *kill_point, done);
    EXPECT_TRUE(whole || one_more) << "the file holds neither the " << done << " finished operations nor one more ("
                                   << where << ")";
    if (witness) {
      ASSERT_TRUE(witness->release());
    }
    SCOPED_TRACE(where);
    check_clean(path, done);
  }
}

// The first add grows the file by 256 free data buckets. A writer killed at any
// write of that growth or of the rest of the add, with nobody else keeping the
// cache, leaves a file the next opener puts back as it was before the add.
TEST(RecordCrashTest, KilledWhileGrowingWithoutACacheKeeperLeavesACleanFile) {
  constexpr uint64_t kGrowWrites = 256;   // one write per new bucket, then the sync
  uint32_t base = 0;   // a new file's size in blocks
  {
    kdx::testing::TempDir dir;
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_open(&ctx, make_file(dir).c_str(), kdx::KDX_MODE_SHARED, 0), 1u);
    base = ctx->plg->filesize;
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
  }
  for (uint64_t kill_at : {uint64_t(1), uint64_t(2), uint64_t(128), kGrowWrites - 1, kGrowWrites,
                           kGrowWrites + 1, kGrowWrites + 2, kGrowWrites + 3, kGrowWrites + 4}) {
    SCOPED_TRACE("kill at write " + std::to_string(kill_at));
    kdx::testing::TempDir dir;
    const std::string path = make_file(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
      kdx::kdxctx_def* ctx = nullptr;
      if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(3);
      const std::vector<uint8_t> r = record(1, 0);
      kdx::kdxrecptr_def rp{};
      platform::file_fault_kill_nth_write(kill_at);
      (void)kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The growth's writes and its sync come first in every add; how many
    // follow depends on where the add's buckets go (its prologue stays in the
    // cache), so a later index may lie past the add's last write.
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (kill_at > kGrowWrites && WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "status " << status;
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0), 1u);
    const uint32_t size = ctx->plg->filesize, count = ctx->plg->totreccnt;
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
    check_clean(path, 0);
    // The growth belongs to the add it was made for: killed anywhere inside
    // that add, the next opener undoes it whole, and the prologue names no
    // bucket of it. An add that finished keeps both.
    if (killed) {
      EXPECT_EQ(size, base) << "a growth of an add that never finished stayed";
      EXPECT_EQ(count, 0u);
    } else {
      EXPECT_GT(size, base);
      EXPECT_EQ(count, 1u) << "the finished add was lost";
    }
  }
}

// The blocks from base (the last block of an earlier size: the backup copy of
// the prologue, which the next bucket may take) to the prologue's size of the
// file as it is on the disk, read raw: each must begin a whole bucket (its own
// number, a known type, a good CRC) that the next one follows. The first block
// out of place, or 0.
uint32_t first_hole(const std::string& path, uint32_t base, uint32_t* size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(512);
  in.read(block.data(), 512);
  kdx::kdxplg_def plg;
  std::memcpy(&plg, block.data(), sizeof plg);
  *size = plg.filesize;
  for (uint32_t b = base; b <= plg.filesize;) {
    std::vector<char> head(512);
    in.clear();
    in.seekg(std::streamoff(b - 1) * 512);
    if (!in.read(head.data(), 512)) return b;
    const auto* id = reinterpret_cast<const kdx::kdxid_def*>(head.data());
    const uint32_t blocks = id->blksize / 512;
    if (id->blknum != b || blocks == 0 || id->blksize % 512 != 0 || blocks > 4096) return b;
    std::vector<char> whole(size_t(blocks) * 512);
    in.seekg(std::streamoff(b - 1) * 512);
    if (!in.read(whole.data(), std::streamsize(whole.size()))) return b;
    if (kdx::kdx_check_bucket(nullptr, b, reinterpret_cast<const kdx::kdxid_def*>(whole.data()), false,
                              whole.size()) != 1) {
      return b;
    }
    b += blocks;
  }
  return 0;
}

// A writer killed between flushes, with nobody else keeping the cache: the key
// buckets its adds placed past the file's end were only in the cache, and so
// is the prologue that names them. Block 1 on the disk names only buckets the
// disk holds, before the next opener writes the abandoned cache back and
// after.
TEST(RecordCrashTest, KilledBetweenFlushesLeavesAPrologueNamingOnlyBucketsOnDisk) {
  kdx::testing::TempDir dir;
  const std::string path = make_file(dir);
  uint32_t base = 0;
  {
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0), 1u);
    const std::vector<uint8_t> r = record(1, 0);   // the data buckets' growth, made durable
    kdx::kdxrecptr_def rp{};
    ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen), 1u);
    base = ctx->plg->filesize;
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
  }
  tv::testing::Child writer([&](int in, int out) {
    kdx::kdxctx_def* ctx = nullptr;
    if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(3);
    for (uint32_t id = 2; id < 1500; ++id) {   // enough for key buckets to split
      const std::vector<uint8_t> r = record(id, 0);
      kdx::kdxrecptr_def rp{};
      if (kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen) != 1) ::_exit(4);
    }
    tv::testing::child_send(out, 'a');
    (void)tv::testing::child_receive(in);   // no flush, no close: killed here
  });
  ASSERT_EQ(writer.receive(), 'a');
  writer.kill_and_reap();
  uint32_t size = 0;
  EXPECT_EQ(first_hole(path, base, &size), 0u) << "the prologue names a block the disk does not hold";
  // The grown prologue was in the abandoned cache alone; the next opener
  // writes it back after the buckets it names.
  kdx::kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0), 1u);
  EXPECT_EQ(ctx->plg->totreccnt, 1499u);
  EXPECT_EQ(first_hole(path, base, &size), 0u) << "after the next open";
  EXPECT_GT(size, base) << "the adds grew the file";
  ASSERT_EQ(kdx::kdx_close(ctx), 1u);
}

// A writer killed with nobody else keeping the file leaves its cache and journal
// for the next opener. When the file is then made again at the same path (the
// same inode, truncated), what the dead writer left belongs to the old file: the
// new one opens empty and whole, and keeps what is added to it.
TEST(RecordCrashTest, AFileMadeAgainAfterAKilledWriterTakesNothingOfTheOld) {
  kdx::testing::TempDir dir;
  const std::string path = make_file(dir);
  tv::testing::Child writer([&](int in, int out) {
    kdx::kdxctx_def* ctx = nullptr;
    if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(3);
    for (uint32_t id = 1; id < 300; ++id) {
      const std::vector<uint8_t> r = record(id, 0);
      kdx::kdxrecptr_def rp{};
      if (kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen) != 1) ::_exit(4);
    }
    tv::testing::child_send(out, 'a');
    (void)tv::testing::child_receive(in);   // killed here
  });
  ASSERT_EQ(writer.receive(), 'a');
  writer.kill_and_reap();
  ASSERT_EQ(make_file(dir), path);   // made again: the same path, truncated
  kdx::kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0), 1u);
  EXPECT_EQ(ctx->plg->totreccnt, 0u) << "records of the old file";
  const std::vector<uint8_t> r = record(7, 1);
  kdx::kdxrecptr_def rp{};
  EXPECT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen), 1u);
  ASSERT_EQ(kdx::kdx_close(ctx), 1u);
  verify(path, {{0, 7, 1}}, 1);
  check_clean(path, 1);
}

TEST(RecordSharingTest, ProcessesAddAndReadOneFileAtOnce) {
  kdx::testing::TempDir dir;
  const std::string path = make_file(dir);
  constexpr int kChildren = 3;
  constexpr uint32_t kEach = 120;
  std::vector<pid_t> kids;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      kdx::kdxctx_def* ctx = nullptr;
      if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(3);
      int bad = 0;
      for (uint32_t i = 0; i < kEach; ++i) {
        const uint32_t id = static_cast<uint32_t>(c) * 10000 + i + 1;
        const std::vector<uint8_t> r = record(id, 0);
        kdx::kdxrecptr_def rp{};
        if (kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen) != 1) ++bad;
        // Every record added so far by this process reads back by key 1.
        const std::vector<uint8_t> back = record(static_cast<uint32_t>(c) * 10000 + i / 2 + 1, 0);
        uint8_t buf[kRecLen];
        uint32_t len = 0;
        kdx::kdxkeyptr_def pos{};
        if (kdx::kdx_find_by_key(ctx, &rp, kRecLen, buf, &len, &pos, back.data(), 1) != 1 ||
            std::memcmp(buf, back.data(), kRecLen) != 0) {
          ++bad;
        }
        kdx::kdx_release_pending(ctx);
      }
      if (kdx::kdx_close(ctx) != 1) ++bad;
      ::_exit(bad == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<Op> all;
  for (int c = 0; c < kChildren; ++c) {
    for (uint32_t i = 0; i < kEach; ++i) all.push_back({0, static_cast<uint32_t>(c) * 10000 + i + 1, 0});
  }
  verify(path, all, static_cast<uint32_t>(all.size()));
  check_clean(path, static_cast<uint32_t>(all.size()));
}

}  // namespace
}  // namespace tv::tools
