// A writer of a named node killed at every write of its operation's end, while
// that operation's buckets go to the disk: the next opener, whose node's cache
// is not the killed one's (the dead node's cache is never written back), finds
// the file whole, with every acknowledged record and the killed one in every
// key or in none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kdx/cache_section.h"
#include "kdx/cluster_sync.h"
#include "kdx_fixture.h"
#include "platform/file_fault.h"
#include "platform/shm.h"
#include "record_test_util.h"

namespace tv::kdx {
namespace {

constexpr uint32_t kRecSize = 64;
constexpr int kPerRound = 10;

// Makes the tests' file: records of kRecSize bytes, a unique key on the first
// 8 bytes and a key with duplicates on the next 8.
void create_two_key_file(const std::string& path, kdxctx_def** open_ctx = nullptr) {
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(testing::create_file(&ctx, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0}},
                                 kRecSize, 1),
            1u);
  if (open_ctx != nullptr) {
    *open_ctx = ctx;
    return;
  }
  ASSERT_EQ(kdx_close(ctx), 1u);
}

std::vector<uint8_t> record_of(int id) {
  char k1[9], k2[9];
  std::snprintf(k1, sizeof k1, "%08d", id);
  std::snprintf(k2, sizeof k2, "M%07d", id % 7);
  return testing::make_record(kRecSize, {{0, k1}, {8, k2}, {16, std::string(40, char('a' + id % 26))}});
}

std::set<int> ids_of_key(kdxctx_def* ctx, uint32_t keynum, size_t* count) {
  std::set<int> out;
  const auto recs = testing::scan_key(ctx, keynum);
  for (const auto& r : recs) out.insert(std::stoi(testing::field(r, 0, 8)));
  *count = recs.size();
  return out;
}

// Names this process's node for the engine while it lives.
class NodeNamed {
 public:
  explicit NodeNamed(const std::string& dir) : path_(dir + "/node.conf") {
    std::ofstream(path_) << "node = CLUTEST\ndata = " << dir << "\n";
    ::setenv("KDXX_CONFIG", path_.c_str(), 1);
  }
  ~NodeNamed() { ::unsetenv("KDXX_CONFIG"); }

 private:
  std::string path_;
};

// Whether the file's write-count file marks an operation in flight (its head:
// the count, then the mark).
bool marked_in_flight(const std::string& path) {
  uint32_t head[3] = {};
  std::ifstream f(path + ".kdxs", std::ios::binary);
  return f.read(reinterpret_cast<char*>(head), sizeof head) && head[2] != 0;
}

// file_lock: the adds run inside the program's own file lock (kdx_file_lock),
// each an operation of its own within it.
void writer_killed_at_every_write(bool file_lock) {
  testing::TempDir dir;
  const std::string path = dir.file("cluster.kdx");
  ASSERT_NO_FATAL_FAILURE(create_two_key_file(path));
  NodeNamed node(dir.path());
  std::set<int> acked;
  bool finished = false;
  for (int k = 1; !finished && k < (file_lock ? 120 : 40); ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      kdxctx_def* ctx = nullptr;
      if (kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0) != 1 || ctx->cluster_node == 0) ::_exit(3);
      for (int i = 0; i < kPerRound; ++i) {
        const int id = k * 1000 + i;
        kdxrecptr_def rp{};
        if (kdx_put_record(ctx, &rp, record_of(id).data(), kRecSize) != 1) ::_exit(4);
        if (::write(fds[1], &id, sizeof id) != sizeof id) ::_exit(5);
      }
      // Every write of this add is at its end (the cache holds the rest).
      platform::file_fault_kill_nth_write(uint64_t(k));
      if (file_lock) {
        // Adds acknowledged inside the lock, the last one killed.
        if (kdx_file_lock(ctx) != 1) ::_exit(6);
        for (int i = 0; i < 3; ++i) {
          const int id = k * 1000 + 900 + i;
          kdxrecptr_def rp{};
          if (kdx_put_record(ctx, &rp, record_of(id).data(), kRecSize) != 1) ::_exit(4);
          if (::write(fds[1], &id, sizeof id) != sizeof id) ::_exit(5);
        }
      }
      kdxrecptr_def rp{};
      (void)kdx_put_record(ctx, &rp, record_of(k * 1000 + 999).data(), kRecSize);
      if (file_lock) (void)kdx_file_unlock(ctx);
      platform::file_fault_kill_nth_write(0);
      const int done = -1;
      (void)::write(fds[1], &done, sizeof done);
      ::raise(SIGKILL);
    }
    ASSERT_GT(pid, 0);
    ::close(fds[1]);
    int id = 0;
    while (::read(fds[0], &id, sizeof id) == sizeof id) {
      if (id == -1) finished = true;
      else acked.insert(id);
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
    if (finished) acked.insert(k * 1000 + 999);
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0), 1u);
    size_t n1 = 0, n2 = 0;
    std::set<int> k1 = ids_of_key(ctx, 1, &n1), k2 = ids_of_key(ctx, 2, &n2);
    EXPECT_EQ(k1, k2);
    EXPECT_EQ(n1, k1.size());
    KdxFileInfo info{};
    ASSERT_EQ(kdx_get_file_info(ctx, &info), 1u);
    EXPECT_EQ(info.totreccnt, n1);
    for (int a : acked) EXPECT_TRUE(k1.count(a)) << "acknowledged add lost: " << a;
    // The killed add is whole or absent; a new one is found by both keys.
    const int fresh = k * 1000 + 500;
    kdxrecptr_def rp{};
    ASSERT_EQ(kdx_put_record(ctx, &rp, record_of(fresh).data(), kRecSize), 1u);
    acked.insert(fresh);
    k1 = ids_of_key(ctx, 1, &n1);
    k2 = ids_of_key(ctx, 2, &n2);
    EXPECT_TRUE(k1.count(fresh) && k2.count(fresh));
    ASSERT_EQ(kdx_close(ctx), 1u);
    EXPECT_EQ(testing::check_file(path), "");
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(finished) << "the add never ran to its end";
}

TEST(KdxClusterSync, AWriterKilledWhileItsBucketsGoToTheDiskIsPutBackForEveryNode) {
  writer_killed_at_every_write(false);
}

// Inside a program's file lock every operation is whole on the disk at its own
// end, as it is in the node's cache: a kill loses none of the adds it
// acknowledged there, and never leaves some of their buckets written.
TEST(KdxClusterSync, AWriterKilledInsideItsFileLockKeepsEveryAcknowledgedAdd) {
  writer_killed_at_every_write(true);
}

// A writer of a named node killed with its add in flight, then the file made
// anew under its name: the new file's first opener (the create's own) must
// not put the earlier file's images into it.
TEST(KdxClusterSync, AFileCreatedOverAnEarlierOneNeverGetsItsOperationInFlight) {
  testing::TempDir dir;
  const std::string path = dir.file("again.kdx");
  const std::vector<testing::KeySpec> keys = {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0}};
  {
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(testing::create_file(&ctx, path, keys, kRecSize, 1), 1u);
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
  NodeNamed node(dir.path());
  bool in_flight = false;
  for (uint64_t k = 1; !in_flight && k < 40; ++k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      kdxctx_def* ctx = nullptr;
      if (kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0) != 1) ::_exit(3);
      for (int i = 0; i < kPerRound; ++i) {
        kdxrecptr_def rp{};
        if (kdx_put_record(ctx, &rp, record_of(int(k) * 100 + i).data(), kRecSize) != 1) ::_exit(4);
      }
      platform::file_fault_kill_nth_write(k);
      kdxrecptr_def rp{};
      (void)kdx_put_record(ctx, &rp, record_of(int(k) * 100 + 99).data(), kRecSize);
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    in_flight = marked_in_flight(path);
  }
  ASSERT_TRUE(in_flight) << "no kill left the add in flight";
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(testing::create_file(&ctx, path, keys, kRecSize, 1), 1u);
  ASSERT_EQ(ctx->cluster_node, 1);
  EXPECT_FALSE(marked_in_flight(path));
  // Empty in every key and in its prologue, as made.
  size_t n1 = 0, n2 = 0;
  EXPECT_TRUE(ids_of_key(ctx, 1, &n1).empty());
  EXPECT_TRUE(ids_of_key(ctx, 2, &n2).empty());
  EXPECT_EQ(n1 + n2, 0u);
  KdxFileInfo info{};
  ASSERT_EQ(kdx_get_file_info(ctx, &info), 1u);
  EXPECT_EQ(info.totreccnt, 0u) << "the earlier file's prologue was put back";
  kdxrecptr_def rp{};
  ASSERT_EQ(kdx_put_record(ctx, &rp, record_of(7).data(), kRecSize), 1u);
  ASSERT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(testing::disk_prologue(path).totreccnt, 1u);
  EXPECT_EQ(testing::check_file(path), "");
}

// ---- nodes of their own memory, each a fresh process -------------------------
// A node's settings are read once per process, so each node runs as this test
// binary started again on the helper below (TV_CLU_ROLE names its part). Both
// nodes carry one node name, so neither needs the record-file service; their
// memory names differ, so each has a cache of its own.

int env_int(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::atoi(v) : -1;
}

// power: a writer of a named node whose machine goes down at its
// TV_CLU_K-th sync (policy TV_CLU_POLICY: 0 drop, 1 tear), its unsynced writes
// lost or torn. Says its cache's base name, each acknowledged add, -2 at each
// completed sync point, -3 once the crash happened.
void power_loss_node(const char* path, int out) {
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path, KDX_MODE_SHARED, 0), 1u);
  ASSERT_EQ(ctx->cluster_node, 1);
  std::string base;
  uint64_t mapped = 0, cmb = 0;
  (void)kdx_cache_info(ctx, &base, &mapped, &cmb);
  char name[128] = {};
  std::snprintf(name, sizeof name, "%s", base.c_str());
  ASSERT_EQ(::write(out, name, sizeof name), ssize_t(sizeof name));
  auto say = [&](int v) { ASSERT_EQ(::write(out, &v, sizeof v), ssize_t(sizeof v)); };
  int id = 0;
  auto add = [&](int n) {
    for (int i = 0; i < n; ++i, ++id) {
      kdxrecptr_def rp{};
      if (kdx_put_record(ctx, &rp, record_of(id).data(), kRecSize) == 1) say(id);
    }
  };
  add(40);
  ASSERT_EQ(kdx_flush_and_sync(ctx), 1u);
  say(-2);
  platform::file_crash_arm(uint64_t(env_int("TV_CLU_K")),
                           env_int("TV_CLU_POLICY") == 1 ? platform::CrashPolicy::kTear : platform::CrashPolicy::kDrop,
                           uint64_t(env_int("TV_CLU_SEED")));
  const bool periodic = env_int("TV_CLU_PERIODIC") == 1;
  for (int round = 0; round < 3 && !platform::file_crashed(); ++round) {
    add(6);
    if (periodic) {
      // The sync point a writer makes by itself every 18 seconds.
      ctx->last_flush_tick = kdx_cache_now() - 18000;
      kdx_flush_if_due(ctx);
      if (!platform::file_crashed()) say(-2);
    } else if (kdx_flush_and_sync(ctx) == 1) {
      say(-2);
    }
  }
  say(platform::file_crashed() ? -3 : -4);
  ::_exit(0);   // the machine is down: nothing more is written
}

// check: the next opener of the crashed node (its memory gone) finds the file
// whole in every key, every add promised by a sync point, nothing never
// acknowledged, and takes a new add. TV_CLU_IDS names a file of the
// acknowledged ids, then -2, then the promised ones.
void check_after_power_loss(const char* path) {
  std::set<int> acked, promised;
  {
    std::ifstream ids(std::getenv("TV_CLU_IDS"));
    bool after = false;
    for (int v = 0; ids >> v;) {
      if (v == -2) after = true;
      else (after ? promised : acked).insert(v);
    }
  }
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path, KDX_MODE_SHARED, 0), 1u);
  size_t n1 = 0, n2 = 0;
  const std::set<int> k1 = ids_of_key(ctx, 1, &n1), k2 = ids_of_key(ctx, 2, &n2);
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(n1, k1.size());
  EXPECT_EQ(n2, n1);
  KdxFileInfo info{};
  ASSERT_EQ(kdx_get_file_info(ctx, &info), 1u);
  EXPECT_EQ(info.totreccnt, n1);
  for (int id : promised) EXPECT_TRUE(k1.count(id)) << "promised add lost: " << id;
  for (int id : k1) EXPECT_TRUE(acked.count(id)) << "never acknowledged: " << id;
  kdxrecptr_def rp{};
  EXPECT_EQ(kdx_put_record(ctx, &rp, record_of(99999).data(), kRecSize), 1u);
  size_t n = 0;
  EXPECT_TRUE(ids_of_key(ctx, 2, &n).count(99999));
  ASSERT_EQ(kdx_close(ctx), 1u);
}

// exclwriter: opens the file in mode TV_CLU_MODE (0 or 3), adds TV_CLU_COUNT
// records from TV_CLU_FIRST and says each id once its add returned, then
// closes. It dies at the TV_CLU_KILLAT-th write or sync (0: never) from the
// start of add TV_CLU_ARMAT (-1: from before the open).
void exclusive_writer_node(const char* path, int out) {
  kdxctx_def* ctx = nullptr;
  const int arm_at = env_int("TV_CLU_ARMAT");
  const auto kill_at = uint64_t(env_int("TV_CLU_KILLAT"));
  if (arm_at < 0) platform::file_fault_kill_nth_write(kill_at);
  ASSERT_EQ(kdx_open(&ctx, path, uint32_t(env_int("TV_CLU_MODE")), 0), 1u);
  ASSERT_EQ(ctx->cluster_node, 1);
  for (int i = 0, id = env_int("TV_CLU_FIRST"); i < env_int("TV_CLU_COUNT"); ++i, ++id) {
    if (i == arm_at) platform::file_fault_kill_nth_write(kill_at);
    kdxrecptr_def rp{};
    ASSERT_EQ(kdx_put_record(ctx, &rp, record_of(id).data(), kRecSize), 1u);
    ASSERT_EQ(::write(out, &id, sizeof id), ssize_t(sizeof id));
  }
  ASSERT_EQ(kdx_close(ctx), 1u);
  platform::file_fault_kill_nth_write(0);
}

// What a reader answers for a look at the whole file: a status (1, or the
// failure), then the records key 1 and key 2 find and the prologue's count,
// then the ids key 1 finds.
struct FileSeen {
  int status = 0;
  int n1 = 0, n2 = 0, total = 0;
  bool keys_agree = false;
  std::set<int> ids;
};

// lookout: opens read-only (says the open's status; ends when it failed),
// then answers commands read from TV_CLU_IN: an id (>= 0): 1 when key 1 finds
// it, 0 when not, or the failure's status, negated; -1: the whole file as
// FileSeen says it; -2: closes and ends.
void lookout_node(const char* path, int out, int in) {
  kdxctx_def* ctx = nullptr;
  const int opened = int(kdx_open(&ctx, path, KDX_MODE_READER, 0));
  ASSERT_EQ(::write(out, &opened, sizeof opened), ssize_t(sizeof opened));
  if (opened != 1) return;
  ASSERT_EQ(ctx->cluster_node, 1);
  for (int cmd = 0; ::read(in, &cmd, sizeof cmd) == sizeof cmd && cmd != -2;) {
    if (cmd >= 0) {
      char key[12];
      std::snprintf(key, sizeof key, "%08d", cmd % 100000000);
      std::vector<uint8_t> buf(kRecSize);
      kdxrecptr_def rp{};
      kdxkeyptr_def pos{};
      uint32_t len = 0;
      const KDX_STATUS st = kdx_find_by_key(ctx, &rp, kRecSize, buf.data(), &len, &pos, key, 1);
      int said = 0;
      if (st == 1) said = testing::field(buf, 0, 8) == key ? 1 : 0;
      else if (st != ks::NOMORE) said = -int(st);
      ASSERT_EQ(::write(out, &said, sizeof said), ssize_t(sizeof said));
      continue;
    }
    KDX_STATUS end1 = 0, end2 = 0;
    const auto recs1 = testing::scan_key(ctx, 1, &end1);
    const auto recs2 = testing::scan_key(ctx, 2, &end2);
    KdxFileInfo info{};
    const KDX_STATUS is = kdx_get_file_info(ctx, &info);
    std::set<int> ids1, ids2;
    for (const auto& r : recs1) ids1.insert(std::stoi(testing::field(r, 0, 8)));
    for (const auto& r : recs2) ids2.insert(std::stoi(testing::field(r, 0, 8)));
    int head[5] = {1, int(recs1.size()), int(recs2.size()), int(info.totreccnt), ids1 == ids2 ? 1 : 0};
    if (end1 != ks::NOMORE) head[0] = int(end1);
    else if (end2 != ks::NOMORE) head[0] = int(end2);
    else if (is != 1) head[0] = int(is);
    ASSERT_EQ(::write(out, head, sizeof head), ssize_t(sizeof head));
    const int n = int(ids1.size());
    ASSERT_EQ(::write(out, &n, sizeof n), ssize_t(sizeof n));
    for (int id : ids1) ASSERT_EQ(::write(out, &id, sizeof id), ssize_t(sizeof id));
  }
  ASSERT_EQ(kdx_close(ctx), 1u);
}

// reader: opens read-only, says how many records each key finds, waits for a
// byte, says it again. writer: adds TV_CLU_COUNT records from TV_CLU_FIRST.
TEST(KdxClusterSyncHelper, DISABLED_Node) {
  const char* role = std::getenv("TV_CLU_ROLE");
  const char* path = std::getenv("TV_CLU_FILE");
  if (role == nullptr || path == nullptr) {
    GTEST_SKIP() << "started by KdxClusterSync tests only";
  }
  const int out = env_int("TV_CLU_OUT"), in = env_int("TV_CLU_IN");
  kdxctx_def* ctx = nullptr;
  if (std::string(role) == "writer") {
    ASSERT_EQ(kdx_open(&ctx, path, KDX_MODE_SHARED, 0), 1u);
    ASSERT_EQ(ctx->cluster_node, 1);
    for (int i = 0; i < env_int("TV_CLU_COUNT"); ++i) {
      kdxrecptr_def rp{};
      ASSERT_EQ(kdx_put_record(ctx, &rp, record_of(env_int("TV_CLU_FIRST") + i).data(), kRecSize), 1u);
    }
    ASSERT_EQ(kdx_close(ctx), 1u);
    return;
  }
  if (std::string(role) == "power") {
    power_loss_node(path, out);
    return;
  }
  if (std::string(role) == "check") {
    check_after_power_loss(path);
    return;
  }
  if (std::string(role) == "exclwriter") {
    exclusive_writer_node(path, out);
    return;
  }
  if (std::string(role) == "lookout") {
    lookout_node(path, out, in);
    return;
  }
  ASSERT_EQ(kdx_open(&ctx, path, KDX_MODE_READER, 0), 1u);
  ASSERT_EQ(ctx->cluster_node, 1);
  for (int round = 0; round < 2; ++round) {
    size_t n1 = 0, n2 = 0;
    (void)ids_of_key(ctx, 1, &n1);
    (void)ids_of_key(ctx, 2, &n2);
    KdxFileInfo info{};
    ASSERT_EQ(kdx_get_file_info(ctx, &info), 1u);
    const int said[3] = {int(n1), int(n2), int(info.totreccnt)};
    ASSERT_EQ(::write(out, said, sizeof said), ssize_t(sizeof said));
    char go = 0;
    if (round == 0) {
      ASSERT_EQ(::read(in, &go, 1), 1);
    }
  }
  ASSERT_EQ(kdx_close(ctx), 1u);
}

// Starts the helper as node `memory`; its pipes' far ends are `out` (it
// writes) and `in` (it reads), -1 for none.
pid_t start_node(const std::string& dir, const std::string& memory, const std::vector<std::string>& env, int out,
                 int in) {
  const std::string conf = dir + "/" + memory + ".conf";
  std::ofstream(conf) << "node = CLUTEST\nmemory = " << memory << "\ndata = " << dir << "\n";
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("KDXX_CONFIG", conf.c_str(), 1);
  ::setenv("TV_CLU_OUT", std::to_string(out).c_str(), 1);
  ::setenv("TV_CLU_IN", std::to_string(in).c_str(), 1);
  for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
  ::execl("/proc/self/exe", "kdx_tests", "--gtest_also_run_disabled_tests",
          "--gtest_filter=KdxClusterSyncHelper.DISABLED_Node", "--gtest_brief=1", static_cast<char*>(nullptr));
  ::_exit(127);
}

bool ended_well(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A read-only open of one node, its cache filled, then another node adds: the
// reader's next reads find the new records by every key, never its old cache.
TEST(KdxClusterSync, AReaderOfOneNodeSeesAnotherNodesWritesAtOnce) {
  testing::TempDir dir;
  const std::string path = dir.file("readers.kdx");
  {
    kdxctx_def* ctx = nullptr;
    ASSERT_NO_FATAL_FAILURE(create_two_key_file(path, &ctx));
    for (int id = 0; id < 40; ++id) {
      kdxrecptr_def rp{};
      ASSERT_EQ(kdx_put_record(ctx, &rp, record_of(id).data(), kRecSize), 1u);
    }
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
  const std::string file = "TV_CLU_FILE=" + path;
  int said[2], go[2];
  ASSERT_EQ(::pipe(said), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t reader = start_node(dir.path(), "CLUREAD", {file, "TV_CLU_ROLE=reader"}, said[1], go[0]);
  ASSERT_GT(reader, 0);
  ::close(said[1]);
  ::close(go[0]);
  int counts[3] = {};
  ASSERT_EQ(::read(said[0], counts, sizeof counts), ssize_t(sizeof counts));
  EXPECT_EQ(counts[0], 40);
  EXPECT_EQ(counts[1], 40);
  EXPECT_EQ(counts[2], 40);
  const pid_t writer =
      start_node(dir.path(), "CLUWRITE", {file, "TV_CLU_ROLE=writer", "TV_CLU_FIRST=100", "TV_CLU_COUNT=300"}, -1, -1);
  ASSERT_GT(writer, 0);
  EXPECT_TRUE(ended_well(writer));
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ASSERT_EQ(::read(said[0], counts, sizeof counts), ssize_t(sizeof counts));
  EXPECT_EQ(counts[0], 340);
  EXPECT_EQ(counts[1], 340);
  EXPECT_EQ(counts[2], 340);
  ::close(said[0]);
  ::close(go[1]);
  EXPECT_TRUE(ended_well(reader));
  EXPECT_EQ(testing::check_file(path), "");
}

// The test's end of a lookout (a reader of node CLUREAD, its own process).
class Lookout {
 public:
  Lookout(const std::string& dir, const std::string& path) {
    int said[2], go[2];
    if (::pipe(said) != 0 || ::pipe(go) != 0) return;
    pid_ = start_node(dir, "CLUREAD", {"TV_CLU_FILE=" + path, "TV_CLU_ROLE=lookout"}, said[1], go[0]);
    ::close(said[1]);
    ::close(go[0]);
    from_ = said[0];
    to_ = go[1];
    if (!get(&opened_)) opened_ = -1;
  }
  ~Lookout() { (void)close(); }
  int opened() const { return opened_; }
  // 1 found, 0 not, or the failure's status negated.
  int find(int id) {
    int said = -9999;
    return send(id) && get(&said) ? said : -9999;
  }
  FileSeen whole() {
    FileSeen f;
    int head[5] = {-1, 0, 0, 0, 0}, n = 0;
    if (!send(-1) || ::read(from_, head, sizeof head) != ssize_t(sizeof head) || !get(&n)) {
      f.status = -1;
      return f;
    }
    f = FileSeen{head[0], head[1], head[2], head[3], head[4] == 1, {}};
    for (int i = 0, id = 0; i < n && get(&id); ++i) f.ids.insert(id);
    return f;
  }
  bool close() {
    if (pid_ <= 0) return true;
    if (opened_ == 1) (void)send(-2);
    ::close(from_);
    ::close(to_);
    const bool ok = ended_well(pid_);
    pid_ = -1;
    return ok;
  }

 private:
  bool send(int v) { return ::write(to_, &v, sizeof v) == ssize_t(sizeof v); }
  bool get(int* v) { return ::read(from_, v, sizeof *v) == ssize_t(sizeof *v); }
  pid_t pid_ = -1;
  int from_ = -1, to_ = -1, opened_ = -1;
};

// Exclusive writers of named nodes killed at random moments: at a seeded write
// or sync of theirs (in a seeded add, most of whose writes are its buckets
// going to the disk, or from its open on, whose first add extends the file),
// or by SIGKILL after a seeded number of adds. Beside a writer of mode 0 a
// reader of another node looks up each add as soon as it is acknowledged and
// must find it; only once the writer died with an operation in flight may it
// answer 40 instead, until the next writer puts the operation back. After
// each kill a look at the whole file (for mode 3, which shuts readers out, by
// a new reader's open) finds every acknowledged add by both keys, the
// prologue's count equal, and nothing never added. The next writer is of the
// dead one's node (its memory left behind) or of another, by the seed; the
// last one closes normally and the file must check clean.
void exclusive_writers_killed(uint32_t mode) {
  const uint64_t seed =
      (::testing::FLAGS_gtest_random_seed != 0 ? uint64_t(::testing::FLAGS_gtest_random_seed) : 20261219) + mode;
  std::printf("exclusive writers of mode %u: seed %llu (--gtest_random_seed replays)\n", mode,
              static_cast<unsigned long long>(seed - mode));
  std::mt19937_64 rnd(seed);
  testing::TempDir dir;
  const std::string path = dir.file("exclusive.kdx");
  ASSERT_NO_FATAL_FAILURE(create_two_key_file(path));
  std::set<int> acked, tried;
  auto check_whole = [&](const FileSeen& f, const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(f.status, 1);
    EXPECT_TRUE(f.keys_agree) << "key 1 and key 2 find other records";
    EXPECT_EQ(size_t(f.n1), f.ids.size());
    EXPECT_EQ(f.n2, f.n1);
    EXPECT_EQ(f.total, f.n1);
    for (int id : acked) EXPECT_TRUE(f.ids.count(id)) << "acknowledged add not seen by the other node: " << id;
    for (int id : f.ids) EXPECT_TRUE(tried.count(id)) << "never added: " << id;
  };
  std::unique_ptr<Lookout> beside;
  if (mode == KDX_MODE_EXCLWRITER) {
    beside = std::make_unique<Lookout>(dir.path(), path);
    ASSERT_EQ(beside->opened(), 1);
  }
  constexpr int kRounds = 12, kAdds = 30;
  int in_flight_kills = 0;
  for (int r = 0; r <= kRounds; ++r) {
    const bool last = r == kRounds;
    const std::string node = r == 0 || rnd() % 2 == 0 ? "CLUEXCL" : "CLUEXC2";
    const bool from_open = rnd() % 4 == 0;
    const int arm_at = from_open ? -1 : int(rnd() % kAdds);
    const uint64_t kill_at = last ? 0 : from_open ? 1 + rnd() % 60 : 1 + rnd() % 14;
    const int stop_after = last || rnd() % 3 != 0 ? -1 : int(rnd() % kAdds);
    SCOPED_TRACE("round " + std::to_string(r) + " of node " + node + ", killed at write " +
                 std::to_string(kill_at) + " from add " + std::to_string(arm_at) + " or after add " +
                 std::to_string(stop_after));
    for (int i = 0; i < kAdds; ++i) tried.insert(r * 1000 + i);
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const pid_t writer = start_node(dir.path(), node,
                                    {"TV_CLU_FILE=" + path, "TV_CLU_ROLE=exclwriter", "TV_CLU_MODE=" + std::to_string(mode),
                                     "TV_CLU_FIRST=" + std::to_string(r * 1000), "TV_CLU_COUNT=" + std::to_string(kAdds),
                                     "TV_CLU_KILLAT=" + std::to_string(kill_at), "TV_CLU_ARMAT=" + std::to_string(arm_at)},
                                    acks[1], -1);
    ASSERT_GT(writer, 0);
    ::close(acks[1]);
    std::vector<int> unseen;   // answered 40: to be seen once put back
    int n = 0;
    for (int id = 0; ::read(acks[0], &id, sizeof id) == sizeof id;) {
      acked.insert(id);
      if (beside) {
        const int seen = beside->find(id);
        if (seen == -int(ks::LOCKERR)) unseen.push_back(id);
        else EXPECT_EQ(seen, 1) << "acknowledged add not seen at once by the other node: " << id;
      }
      if (++n == stop_after) (void)::kill(writer, SIGKILL);
    }
    ::close(acks[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ASSERT_TRUE(finished || (!last && WIFSIGNALED(status))) << "the writer failed";
    const bool in_flight = marked_in_flight(path);
    if (in_flight) ++in_flight_kills;
    EXPECT_TRUE(unseen.empty() || in_flight) << "a read answered 40 with nothing in flight";
    const std::string when = "after round " + std::to_string(r);
    if (beside) {
      const FileSeen f = beside->whole();
      if (f.status == int(ks::LOCKERR)) EXPECT_TRUE(in_flight) << when;
      else check_whole(f, when);
    } else {
      Lookout once(dir.path(), path);
      if (once.opened() == int(ks::LOCKERR)) {
        EXPECT_TRUE(in_flight) << when;
      } else {
        EXPECT_EQ(once.opened(), 1);
        check_whole(once.whole(), when);
      }
      EXPECT_TRUE(once.close());
    }
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%zu adds acknowledged; %d of %d kills left an operation in flight\n", acked.size(), in_flight_kills,
              kRounds);
  EXPECT_GT(in_flight_kills, 0) << "no kill came while buckets went to the disk";
  if (beside) {
    EXPECT_TRUE(beside->close());
  }
  EXPECT_EQ(testing::check_file(path), "");
}

TEST(KdxClusterSync, AnExclusiveWriterKilledAtRandomLeavesAnotherNodeEveryCommittedChange) {
  for (uint32_t mode : {uint32_t(KDX_MODE_EXCLWRITER), uint32_t(KDX_MODE_EXCLUSIVE)}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    exclusive_writers_killed(mode);
    if (::testing::Test::HasFailure()) break;
  }
}

// Power loss on the cluster path: a writer of a named node loses its machine
// at its k-th sync, every later one too, its unsynced writes dropped or torn
// sector by sector, its node's memory gone. The node's next opener puts back
// the operation in flight from its forced copy: the file is whole in every
// key and keeps every add a sync point promised.
void power_loss_at_every_sync(const std::vector<int>& policies, int periodic) {
  const uint64_t seed = ::testing::FLAGS_gtest_random_seed != 0 ? uint64_t(::testing::FLAGS_gtest_random_seed) : 20261219;
  std::printf("power-loss seed %llu (--gtest_random_seed replays)\n", static_cast<unsigned long long>(seed));
  for (int policy : policies) {
    SCOPED_TRACE(policy == 0 ? "drop" : "tear");
    for (uint64_t k = 1; k < 400; ++k) {
      SCOPED_TRACE("crash at sync " + std::to_string(k));
      testing::TempDir dir;
      const std::string path = dir.file("power.kdx");
      ASSERT_NO_FATAL_FAILURE(create_two_key_file(path));
      const std::string file = "TV_CLU_FILE=" + path;
      int said[2];
      ASSERT_EQ(::pipe(said), 0);
      const pid_t writer = start_node(dir.path(), "CLUPOWER",
                                      {file, "TV_CLU_ROLE=power", "TV_CLU_K=" + std::to_string(k),
                                       "TV_CLU_POLICY=" + std::to_string(policy), "TV_CLU_SEED=" + std::to_string(seed + k),
                                       "TV_CLU_PERIODIC=" + std::to_string(periodic)},
                                      said[1], -1);
      ASSERT_GT(writer, 0);
      ::close(said[1]);
      char name[128] = {};
      ASSERT_EQ(::read(said[0], name, sizeof name), ssize_t(sizeof name));
      std::vector<int> acked, promised;
      bool reached = false;
      for (int v = 0; ::read(said[0], &v, sizeof v) == sizeof v;) {
        if (v >= 0) acked.push_back(v);
        if (v == -2) promised = acked;
        if (v == -3) reached = true;
      }
      ::close(said[0]);
      ASSERT_TRUE(ended_well(writer));
      // The machine's shared memory is gone.
      const std::string base = name;
      for (const char* suffix : {"_SYNC", "_CMB", "_RL", "_OPLOG"}) (void)platform::shm_unlink((base + suffix).c_str());
      for (uint16_t g = 1; g < 8; ++g) (void)platform::shm_unlink(kdx_cache_section_name(base.c_str(), g).c_str());
      const std::string ids = dir.file("ids.txt");
      {
        std::ofstream o(ids);
        for (int v : acked) o << v << "\n";
        o << "-2\n";
        for (int v : promised) o << v << "\n";
      }
      const pid_t checker =
          start_node(dir.path(), "CLUPOWER", {file, "TV_CLU_ROLE=check", "TV_CLU_IDS=" + ids}, -1, -1);
      ASSERT_GT(checker, 0);
      EXPECT_TRUE(ended_well(checker));
      EXPECT_EQ(testing::check_file(path), "");
      if (::testing::Test::HasFailure() || !reached) break;
    }
  }
}

TEST(KdxClusterSync, PowerLossAtEverySyncLeavesTheWholeOperationOrItsCopy) {
  power_loss_at_every_sync({0, 1}, 0);
}

// The sync point a writer makes by itself every 18 seconds keeps the same
// promise: a cleared mark it left unforced would come back after the power
// loss, and the next opener would undo an operation it had promised.
TEST(KdxClusterSync, PowerLossAtEveryPeriodicSyncPointKeepsWhatItPromised) {
  power_loss_at_every_sync({0}, 1);
}

}  // namespace
}  // namespace tv::kdx
