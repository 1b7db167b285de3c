// A writer killed inside a record operation, at every change of that operation:
// the operation is whole or absent in the data and in every key, every
// operation acknowledged before it stays, and a new add is readable by every
// key. Once with another process keeping the file open (the shared cache lives
// on, the next operation undoes the dead one; that process a writer, a reader
// or a backup reader, whose descriptors cannot write) and once with the killed
// writer the last user (the next open writes the abandoned cache back).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kdx/cache_api.h"
#include "kdx/cache_layout.h"
#include "kdx/cache_section.h"
#include "kdx/journal.h"
#include "kdx/op_log.h"
#include "kdx_fixture.h"
#include "platform/file_fault.h"
#include "platform/shm.h"
#include "record_test_util.h"

namespace tv::kdx {
namespace {

constexpr uint32_t kRecSize = 64;
constexpr int kPerRound = 40;

// Record of id: key 1 the id (unique), key 2 the id modulo 7, key 3 the id's
// digits reversed (both with duplicates).
std::vector<uint8_t> record_of(int id) {
  char k1[9], k2[9], k3[9];
  std::snprintf(k1, sizeof k1, "%08d", id);
  std::snprintf(k2, sizeof k2, "M%07d", id % 7);
  for (int i = 0; i < 8; ++i) k3[i] = k1[7 - i];
  k3[8] = '\0';
  return testing::make_record(kRecSize, {{0, k1}, {8, k2}, {16, k3}, {24, std::string(30, char('a' + id % 26))}});
}

int id_of(const std::vector<uint8_t>& rec) { return std::stoi(testing::field(rec, 0, 8)); }

bool find_by_key1(kdxctx_def* ctx, int id) {
  const std::vector<uint8_t> r = record_of(id);
  std::vector<uint8_t> buf(256);
  uint32_t len = 0;
  kdxrecptr_def rp{};
  kdxkeyptr_def pos{};
  const KDX_STATUS st = kdx_find_by_key(ctx, &rp, uint32_t(buf.size()), buf.data(), &len, &pos, r.data(), 1);
  kdx_release_pending(ctx);
  return kdx_ok(st) && len >= 8 && id_of(buf) == id;
}

std::set<int> ids_of_key(kdxctx_def* ctx, uint32_t keynum, size_t* count) {
  std::set<int> out;
  const auto recs = testing::scan_key(ctx, keynum);
  for (const auto& r : recs) out.insert(id_of(r));
  *count = recs.size();
  return out;
}

// The file as an open sees it: every key holds the same records, as many as
// the prologue counts; the acknowledged ids are there, the deleted ones not,
// and `doubtful` is in all keys or in none.
void expect_whole(kdxctx_def* ctx, const std::set<int>& acked, const std::set<int>& deleted, int doubtful,
                  const std::string& where) {
  SCOPED_TRACE(where);
  size_t n1 = 0, n2 = 0, n3 = 0;
  const std::set<int> k1 = ids_of_key(ctx, 1, &n1), k2 = ids_of_key(ctx, 2, &n2), k3 = ids_of_key(ctx, 3, &n3);
  EXPECT_EQ(n1, k1.size()) << "key 1 is unique";
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(k1, k3);
  EXPECT_EQ(n2, n1);
  EXPECT_EQ(n3, n1);
  KdxFileInfo info{};
  ASSERT_EQ(kdx_get_file_info(ctx, &info), 1u);
  EXPECT_EQ(info.totreccnt, n1);
  for (int id : acked) {
    if (!deleted.count(id)) {
      EXPECT_TRUE(k1.count(id)) << "acknowledged add lost: " << id;
    }
  }
  for (int id : deleted) EXPECT_FALSE(k1.count(id)) << "acknowledged delete lost: " << id;
  (void)doubtful;
}

int g_kill_at = 0;
int g_steps = 0;
void die_at_step() {
  if (++g_steps == g_kill_at) ::raise(SIGKILL);
}

struct Arrangement {
  const char* name;
  bool peer_keeps_open;
  bool kill_delete;   // the killed operation is a delete by key, not an add
  // The peer's open mode: a reader or a backup reader, whose descriptor
  // cannot write, takes the operation lock next and undoes the dead operation.
  uint8_t peer_mode = KDX_MODE_SHARED;
};

// Child: opens, adds kPerRound records of round `round` (each acknowledged id
// written to the pipe), then runs the armed operation and kills itself after
// `kill_at` steps of it, or right after it when it had fewer.
[[noreturn]] void child(const std::string& path, int round, int kill_at, bool kill_delete, int fd) {
  kdxctx_def* ctx = nullptr;
  if (kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0) != 1) ::_exit(3);
  for (int i = 0; i < kPerRound; ++i) {
    const int id = round * 1000 + i;
    const std::vector<uint8_t> r = record_of(id);
    kdxrecptr_def rp{};
    if (kdx_put_record(ctx, &rp, r.data(), kRecSize) != 1) ::_exit(4);
    if (::write(fd, &id, sizeof id) != sizeof id) ::_exit(5);
  }
  g_kill_at = kill_at;
  g_steps = 0;
  kdx_oplog_test_hook(die_at_step);
  if (kill_delete) {
    const std::vector<uint8_t> r = record_of(round * 1000 + 1);
    (void)kdx_delete_by_key(ctx, r.data(), 1);
  } else {
    const std::vector<uint8_t> r = record_of(round * 1000 + 999);
    kdxrecptr_def rp{};
    (void)kdx_put_record(ctx, &rp, r.data(), kRecSize);
  }
  const int done = -1;   // the operation ended before its kill step
  (void)::write(fd, &done, sizeof done);
  ::raise(SIGKILL);
  ::_exit(6);
}

void run(const Arrangement& a) {
  SCOPED_TRACE(a.name);
  testing::TempDir dir;
  const std::string path = dir.file("crash.kdx");
  {
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(testing::create_file(&ctx, path,
                                   {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0}, {16, 8, KDX_DT_CHAR, 0}},
                                   kRecSize, 1),
              1u);
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
  kdxctx_def* peer = nullptr;
  if (a.peer_keeps_open) {
    ASSERT_EQ(kdx_open(&peer, path.c_str(), a.peer_mode, 0), 1u);
  }
  std::set<int> acked, deleted;
  bool finished = false;
  const bool failed_before = ::testing::Test::HasFailure();
  for (int k = 1; !finished && k < 60; ++k) {
    const int round = k;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      child(path, round, k, a.kill_delete, fds[1]);
    }
    ASSERT_GT(pid, 0);
    ::close(fds[1]);
    int id = 0;
    int got = 0;
    while (::read(fds[0], &id, sizeof id) == sizeof id) {
      if (id == -1) finished = true;
      else acked.insert(id), ++got;
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
    ASSERT_EQ(got, kPerRound);
    if (finished && a.kill_delete) deleted.insert(round * 1000 + 1);
    if (finished && !a.kill_delete) acked.insert(round * 1000 + 999);
    kdxctx_def* ctx = peer;
    if (ctx == nullptr) {
      ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0), 1u);
    }
    const int doubtful = a.kill_delete ? round * 1000 + 1 : round * 1000 + 999;
    expect_whole(ctx, acked, deleted, doubtful, "after the kill at step " + std::to_string(k));
    if (a.kill_delete && !find_by_key1(ctx, doubtful)) deleted.insert(doubtful);
    if (!a.kill_delete && find_by_key1(ctx, doubtful)) acked.insert(doubtful);
    // A new add is readable by every key (a reader peer's too).
    kdxctx_def* adder = ctx;
    if (a.peer_mode != KDX_MODE_SHARED) {
      ASSERT_EQ(kdx_open(&adder, path.c_str(), KDX_MODE_SHARED, 0), 1u);
    }
    const int fresh = round * 1000 + 500;
    const std::vector<uint8_t> r = record_of(fresh);
    kdxrecptr_def rp{};
    ASSERT_EQ(kdx_put_record(adder, &rp, r.data(), kRecSize), 1u);
    acked.insert(fresh);
    EXPECT_TRUE(find_by_key1(ctx, fresh));
    if (adder != ctx) {
      ASSERT_EQ(kdx_close(adder), 1u);
    }
    if (ctx != peer) {
      ASSERT_EQ(kdx_close(ctx), 1u);
    }
    if (!failed_before && ::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(finished) << "the operation never ran to its end";
  if (peer != nullptr) {
    ASSERT_EQ(kdx_close(peer), 1u);
  }
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  expect_whole(ctx, acked, deleted, 0, "at the end");
  ASSERT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(testing::check_file(path), "");
}

TEST(KdxOpLog, KilledAtEveryStepOfAnOperationLosesAtMostThatOperation) {
  const Arrangement cases[] = {
      {"add, another process keeps the file open", true, false},
      {"add, the killed writer was the last user", false, false},
      {"delete, another process keeps the file open", true, true},
      {"delete, the killed writer was the last user", false, true},
      {"add, a reader keeps the file open and undoes it", true, false, KDX_MODE_READER},
      {"delete, a backup reader keeps the file open and undoes it", true, true, KDX_MODE_BACKUP},
  };
  for (const Arrangement& a : cases) run(a);
}

// An add undone after its data bucket left the cache (written and released
// meanwhile): the log keeps such a bucket without its records, so the undo
// must take them from the disk. The bytes the log holds between the kept
// spans are an earlier operation's image of the same bucket (a delete keeps
// the bucket whole), which lacks the records added since.
TEST(KdxOpLog, AnUndoneAddWhoseBucketLeftTheCacheKeepsTheRecordsAddedBeforeIt) {
  testing::TempDir dir;
  const std::string path = dir.file("undo.kdx");
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(testing::create_file(&ctx, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0},
                                             {16, 8, KDX_DT_CHAR, 0}}, kRecSize, 1),
            1u);
  kdxrecptr_def rp{};
  for (int id = 0; id < 10; ++id) {
    const std::vector<uint8_t> r = record_of(id);
    ASSERT_EQ(kdx_put_record(ctx, &rp, r.data(), kRecSize), 1u);
  }
  // A delete logs the data bucket whole; the adds after it log only its
  // header and slots, at the same place in the log.
  const std::vector<uint8_t> gone = record_of(3);
  ASSERT_EQ(kdx_delete_by_key(ctx, gone.data(), 1), 1u);
  for (int id = 10; id < 15; ++id) {
    const std::vector<uint8_t> r = record_of(id);
    ASSERT_EQ(kdx_put_record(ctx, &rp, r.data(), kRecSize), 1u);
  }
  const uint32_t first = rp.blkptr;
  ASSERT_NE(first, 0u);
  ASSERT_EQ(kdx_cache_flush_file(ctx), 1u);
  const std::vector<uint8_t> head = testing::read_blocks(path, first, 1);
  ASSERT_EQ(head.size(), 512u);
  uint32_t bytes = 0;
  std::memcpy(&bytes, head.data() + kHdrBlksize, 4);
  ASSERT_TRUE(bytes >= 512 && bytes % 512 == 0);
  const std::vector<uint8_t> before = testing::read_blocks(path, first, bytes / 512);

  // An add's first change of the bucket, then the bucket written and dropped
  // from the cache, then the add undone.
  ASSERT_EQ(kdx_op_begin(ctx, KDX_OP_PUT), 1u);
  std::vector<uint8_t> buffer(bytes);
  void* image = nullptr;
  ASSERT_EQ(kdx_cache_read(ctx, &image, buffer.data(), first, bytes / 512, kBktData, 0), 1u);
  kdx_oplog_note(ctx, first, bytes / 512, image);
  kdx_cache_release_holds(ctx);
  (void)kdx_cache_invalidate(ctx, first, bytes / 512, kBktData, 0);
  EXPECT_EQ(kdx_oplog_undo(ctx), 1u);
  ASSERT_EQ(kdx_op_end(ctx, KDX_OP_PUT), 1u);
  ASSERT_EQ(kdx_cache_flush_file(ctx), 1u);

  const std::vector<uint8_t> after = testing::read_blocks(path, first, bytes / 512);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin() + 128, before.end(), after.begin() + 128))
      << "the bucket's records changed";
  for (int id = 10; id < 15; ++id) EXPECT_TRUE(find_by_key1(ctx, id)) << id;
  ASSERT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(testing::check_file(path), "");
}

// A child process, the file's only user, adds records 0 to n-1 and is killed
// with them still in the shared cache.
void abandon_after_adding(const std::string& path, int n) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    kdxctx_def* ctx = nullptr;
    if (kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0) != 1) ::_exit(3);
    for (int id = 0; id < n; ++id) {
      const std::vector<uint8_t> r = record_of(id);
      kdxrecptr_def rp{};
      if (kdx_put_record(ctx, &rp, r.data(), kRecSize) != 1) ::_exit(4);
    }
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
}

// An abandoned cache section holding finished work is written to the file by
// the next opener before its objects go: a reader opening next sees it all.
TEST(KdxOpLog, AbandonedSectionIsWrittenBackBeforeItIsRemoved) {
  testing::TempDir dir;
  const std::string path = dir.file("abandoned.kdx");
  {
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(testing::create_file(&ctx, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0},
                                               {16, 8, KDX_DT_CHAR, 0}}, kRecSize, 1),
              1u);
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
  ASSERT_NO_FATAL_FAILURE(abandon_after_adding(path, 300));
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_READER, 0), 1u);
  std::set<int> all;
  for (int id = 0; id < 300; ++id) all.insert(id);
  expect_whole(ctx, all, {}, 0, "reader after the abandoned writer");
  ASSERT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(testing::check_file(path), "");
}

// The leftovers are named by device and inode. A file copied over the dead
// writer's file keeps its inode but is another file: the dead writer's
// buckets are dropped, never written into it.
TEST(KdxOpLog, AbandonedSectionOfAnotherFileIsNeverWrittenIntoACopy) {
  testing::TempDir dir;
  const std::string path = dir.file("live.kdx");
  const std::string other = dir.file("other.kdx");
  const std::vector<testing::KeySpec> keys = {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0},
                                              {16, 8, KDX_DT_CHAR, 0}};
  {
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(testing::create_file(&ctx, path, keys, kRecSize, 1), 1u);
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
  ASSERT_NO_FATAL_FAILURE(abandon_after_adding(path, 300));
  // Creation dates count whole seconds: the other file is made in a later one.
  ::usleep(1'100'000);
  std::set<int> theirs;
  {
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(testing::create_file(&ctx, other, keys, kRecSize, 1), 1u);
    for (int id = 1000; id < 1010; ++id) {
      const std::vector<uint8_t> r = record_of(id);
      kdxrecptr_def rp{};
      ASSERT_EQ(kdx_put_record(ctx, &rp, r.data(), kRecSize), 1u);
      theirs.insert(id);
    }
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
  struct stat before {}, after {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::filesystem::copy_file(other, path, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  if (before.st_ino != after.st_ino) GTEST_SKIP() << "this copy made a new inode";
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_READER, 0), 1u);
  expect_whole(ctx, theirs, {}, 0, "the copy after the abandoned writer of the file it replaced");
  ASSERT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(testing::check_file(path), "");
}

// The attach objects go with the last user: nothing of the file is left in
// the shared-memory folder once every open closed.
TEST(KdxOpLog, LastCloseLeavesNoSharedObjects) {
  testing::TempDir dir;
  const std::string path = dir.file("objects.kdx");
  kdxctx_def* a = nullptr;
  ASSERT_EQ(testing::create_file(&a, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}}, kRecSize, 1), 1u);
  ASSERT_EQ(kdx_close(a), 1u);
  ASSERT_EQ(kdx_open(&a, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  kdxctx_def* b = nullptr;
  ASSERT_EQ(kdx_open(&b, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  std::string base;
  uint64_t mapped = 0, cmb = 0;
  ASSERT_EQ(kdx_cache_info(a, &base, &mapped, &cmb), 1u);
  char sys[256];
  ASSERT_TRUE(platform::shm_system_name((base + "_SYNC").c_str(), sys, sizeof sys));
  const std::string sync_path = std::string("/dev/shm") + sys;
  EXPECT_EQ(::access(sync_path.c_str(), F_OK), 0) << sync_path;
  ASSERT_EQ(kdx_close(a), 1u);
  EXPECT_EQ(::access(sync_path.c_str(), F_OK), 0) << "a user is still attached";
  ASSERT_EQ(kdx_close(b), 1u);
  for (const char* suffix : {"_SYNC", "_CMB", "_RL", "_OPLOG"}) {
    ASSERT_TRUE(platform::shm_system_name((base + suffix).c_str(), sys, sizeof sys));
    EXPECT_NE(::access((std::string("/dev/shm") + sys).c_str(), F_OK), 0) << suffix << " left behind";
  }
}

}  // namespace
}  // namespace tv::kdx

namespace tv::kdx {
namespace {

// Power loss: a writer's machine goes down at its k-th sync after a sync
// point, its unsynced writes dropped or torn, the shared cache gone with it.
// The next opener rolls the file back to its last sync point: whole in every
// key, every add acknowledged before the last completed forced flush there,
// nothing there that was never acknowledged, and a new add readable.
struct PowerCase {
  const char* name;
  platform::CrashPolicy policy;
  // The sync points are the closes of a second open of the file, whose
  // write-ahead forces the journal without the cache lock and writes the
  // buckets after, instead of kdx_flush_and_sync.
  bool by_close = false;
  // Each forced flush's sync point, begun and its locks let go, waits before
  // forcing the file while a second open adds records and writes them to the
  // disk: a power loss then finds the journal's entries of the new epoch after
  // the old one's, with the old header still on the disk.
  bool window = false;
  // Every sync point made whole under the lock (the journal's long form).
  bool fold = false;
  // A reader opens the file before the writer and keeps it open: the reader
  // makes no journal, and the writer's attach makes and starts it.
  bool reader_first = false;
};

// The child's state for the sync hook of a window case.
struct WindowState {
  kdxctx_def* second = nullptr;
  int* id = nullptr;
  void (*say)(int) = nullptr;
};
WindowState g_window;

void window_hook(kdxctx_def* syncing) {
  if (syncing == g_window.second || g_window.second == nullptr) return;
  // What was acknowledged until now is what this sync point promises.
  g_window.say(-5);
  for (int i = 0; i < 30; ++i, ++*g_window.id) {
    const std::vector<uint8_t> r = record_of(*g_window.id);
    kdxrecptr_def rp{};
    if (kdx_put_record(g_window.second, &rp, r.data(), kRecSize) == 1) g_window.say(*g_window.id);
  }
  // Records of the first promise, which nothing touched since, deleted: blocks
  // of every key and of the data first covered by the new epoch's entries.
  static int round = 0;
  for (int i = 0; i < 6; ++i) {
    const int old_id = 149 - (round * 6 + i);
    const std::vector<uint8_t> r = record_of(old_id);
    if (kdx_delete_by_key(g_window.second, r.data(), 1) == 1) g_window.say(-1000 - old_id);
  }
  ++round;
  (void)kdx_flush_cache(g_window.second);
}

void expect_rolled_back(const std::string& path, const std::set<int>& acked, const std::set<int>& promised,
                        const std::set<int>& deleted, const std::set<int>& deleted_promised);

void power_loss_at(const std::string& path, uint64_t kth_sync, platform::CrashPolicy policy, uint64_t seed,
                   const PowerCase& c, bool* reached) {
  const bool by_close = c.by_close, window = c.window, fold = c.fold;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    kdxctx_def* reader = nullptr;
    if (c.reader_first && kdx_open(&reader, path.c_str(), KDX_MODE_READER, 0) != 1) ::_exit(8);
    kdxctx_def* ctx = nullptr;
    if (kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0) != 1) ::_exit(3);
    std::string base;
    uint64_t mapped = 0, cmb = 0;
    (void)kdx_cache_info(ctx, &base, &mapped, &cmb);
    char name[128] = {};
    std::snprintf(name, sizeof name, "%s", base.c_str());
    if (::write(fds[1], name, sizeof name) != sizeof name) ::_exit(4);
    auto say = [&](int v) {
      if (::write(fds[1], &v, sizeof v) != sizeof v) ::_exit(5);
    };
    int id = 0;
    auto add = [&](int n) {
      for (int i = 0; i < n; ++i, ++id) {
        const std::vector<uint8_t> r = record_of(id);
        kdxrecptr_def rp{};
        if (kdx_put_record(ctx, &rp, r.data(), kRecSize) == 1) say(id);
      }
    };
    add(150);
    if (kdx_flush_and_sync(ctx) != 1) ::_exit(6);
    say(-5);
    say(-2);   // every add so far is promised
    if (window) {
      if (kdx_open(&g_window.second, path.c_str(), KDX_MODE_SHARED, 0) != 1) ::_exit(7);
      static std::function<void(int)> say_fn;
      say_fn = say;
      g_window.id = &id;
      g_window.say = [](int v) { say_fn(v); };
      kdx_journal_sync_hook = window_hook;
    }
    if (fold) kdx_journal_fold_at = 512;
    platform::file_crash_arm(kth_sync, policy, seed);
    for (int round = 0; round < 4 && !platform::file_crashed(); ++round) {
      add(60);
      // Buckets overwritten on the disk before the next sync point; or, when
      // a close makes it, first written in this epoch by its write-ahead.
      if (!by_close) (void)kdx_flush_cache(ctx);
      add(20);
      if (!window) say(-5);   // a window's sync point says so once begun
      if (by_close) {
        kdxctx_def* second = nullptr;
        if (kdx_open(&second, path.c_str(), KDX_MODE_SHARED, 0) == 1 && kdx_close(second) == 1) say(-2);
      } else if (kdx_flush_and_sync(ctx) == 1) {
        say(-2);
      }
    }
    say(platform::file_crashed() ? -3 : -4);
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  ::close(fds[1]);
  char name[128] = {};
  ASSERT_EQ(::read(fds[0], name, sizeof name), ssize_t(sizeof name));
  // A sync point promises what was acknowledged when it began (-5), once it
  // answers (-2).
  std::set<int> acked, begun, promised, deleted, deleted_begun, deleted_promised;
  int v = 0;
  while (::read(fds[0], &v, sizeof v) == sizeof v) {
    if (v >= 0) acked.insert(v);
    if (v <= -1000) deleted.insert(-1000 - v);
    if (v == -5) begun = acked, deleted_begun = deleted;
    if (v == -2) promised = begun, deleted_promised = deleted_begun;
    if (v == -3) *reached = true;
  }
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  // The machine's shared memory is gone.
  const std::string base = name;
  for (const char* suffix : {"_SYNC", "_CMB", "_RL", "_OPLOG"}) (void)platform::shm_unlink((base + suffix).c_str());
  for (uint16_t g = 1; g < 8; ++g) (void)platform::shm_unlink(kdx_cache_section_name(base.c_str(), g).c_str());
  // The crashed file and its journal copied together, as a disk image or a
  // folder taken from the machine would be (cp -a: another inode): the copy
  // is rolled back like the file itself. Copied before the file is opened.
  const std::string copy_dir = path.substr(0, path.rfind('/')) + "/copied";
  ASSERT_EQ(::mkdir(copy_dir.c_str(), 0700), 0);
  ASSERT_EQ(testing::copy_preserving({path, kdx_journal_path(path.c_str())}, copy_dir), 0);
  const std::string copy = copy_dir + path.substr(path.rfind('/'));
  {
    SCOPED_TRACE("the copy");
    expect_rolled_back(copy, acked, promised, deleted, deleted_promised);
  }
  expect_rolled_back(path, acked, promised, deleted, deleted_promised);
}

// The file after a power loss, opened: whole in every key, every promised add
// there and every promised delete gone, nothing never acknowledged, a new add
// readable, and the checker content.
void expect_rolled_back(const std::string& path, const std::set<int>& acked, const std::set<int>& promised,
                        const std::set<int>& deleted, const std::set<int>& deleted_promised) {
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  size_t n1 = 0, n2 = 0, n3 = 0;
  const std::set<int> k1 = ids_of_key(ctx, 1, &n1), k2 = ids_of_key(ctx, 2, &n2), k3 = ids_of_key(ctx, 3, &n3);
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(k1, k3);
  EXPECT_EQ(n1, k1.size());
  EXPECT_EQ(n2, n1);
  EXPECT_EQ(n3, n1);
  KdxFileInfo info{};
  ASSERT_EQ(kdx_get_file_info(ctx, &info), 1u);
  EXPECT_EQ(info.totreccnt, n1);
  for (int id : promised) EXPECT_TRUE(k1.count(id) || deleted.count(id)) << "promised add lost: " << id;
  for (int id : deleted_promised) EXPECT_FALSE(k1.count(id)) << "promised delete undone: " << id;
  for (int id : k1) EXPECT_TRUE(acked.count(id)) << "never acknowledged: " << id;
  const std::vector<uint8_t> r = record_of(99999);
  kdxrecptr_def rp{};
  EXPECT_EQ(kdx_put_record(ctx, &rp, r.data(), kRecSize), 1u);
  EXPECT_TRUE(find_by_key1(ctx, 99999));
  ASSERT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(testing::check_file(path), "");
}

TEST(KdxJournal, PowerLossAtEverySyncRollsBackToTheLastSyncPoint) {
  const uint64_t seed = ::testing::FLAGS_gtest_random_seed != 0 ? uint64_t(::testing::FLAGS_gtest_random_seed) : 20261218;
  std::printf("power-loss seed %llu (--gtest_random_seed replays)\n", static_cast<unsigned long long>(seed));
  const PowerCase cases[] = {{"drop", platform::CrashPolicy::kDrop},
                             {"tear", platform::CrashPolicy::kTear},
                             {"drop, a second open's close", platform::CrashPolicy::kDrop, true},
                             {"tear, a second open's close", platform::CrashPolicy::kTear, true},
                             {"drop, another open writing before the file is forced", platform::CrashPolicy::kDrop,
                              false, true},
                             {"tear, another open writing before the file is forced", platform::CrashPolicy::kTear,
                              false, true},
                             {"tear, every sync point whole under the lock (a long journal)",
                              platform::CrashPolicy::kTear, false, true, true},
                             {"tear, a reader opened first", platform::CrashPolicy::kTear, false, false, false, true}};
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint64_t k = 1; k < 200; ++k) {
      SCOPED_TRACE("crash at sync " + std::to_string(k));
      testing::TempDir dir;
      const std::string path = dir.file("power.kdx");
      {
        kdxctx_def* ctx = nullptr;
        ASSERT_EQ(testing::create_file(&ctx, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0},
                                                   {16, 8, KDX_DT_CHAR, 0}}, kRecSize, 1),
                  1u);
        ASSERT_EQ(kdx_close(ctx), 1u);
      }
      bool reached = false;
      power_loss_at(path, k, c.policy, seed + k, c, &reached);
      if (::testing::Test::HasFailure() || !reached) break;
    }
  }
}

// Readers alone never write the file: their opens and closes make no journal
// and force nothing (a crash armed at the first sync never comes). A writer
// attaching to their session makes the journal; the last close, a reader's,
// removes it.
TEST(KdxJournal, ReadersAloneMakeNoJournalAndForceNothing) {
  testing::TempDir dir;
  const std::string path = dir.file("readers.kdx");
  const std::string journal = kdx_journal_path(path.c_str());
  {
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(testing::create_file(&ctx, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}}, kRecSize, 1), 1u);
    for (int id = 0; id < 50; ++id) {
      const std::vector<uint8_t> r = record_of(id);
      kdxrecptr_def rp{};
      ASSERT_EQ(kdx_put_record(ctx, &rp, r.data(), kRecSize), 1u);
    }
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
  ASSERT_FALSE(std::filesystem::exists(journal));
  platform::file_crash_arm(1, platform::CrashPolicy::kDrop, 1);
  kdxctx_def* r1 = nullptr;
  kdxctx_def* r2 = nullptr;
  ASSERT_EQ(kdx_open(&r1, path.c_str(), KDX_MODE_READER, 0), 1u);
  ASSERT_EQ(kdx_open(&r2, path.c_str(), KDX_MODE_READER, 0), 1u);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_TRUE(find_by_key1(r1, 7));
  EXPECT_TRUE(find_by_key1(r2, 49));
  ASSERT_EQ(kdx_close(r2), 1u);
  ASSERT_EQ(kdx_close(r1), 1u);
  EXPECT_FALSE(platform::file_crashed()) << "a reader's open or close forced the disk";
  platform::file_crash_disarm();
  EXPECT_FALSE(std::filesystem::exists(journal));

  ASSERT_EQ(kdx_open(&r1, path.c_str(), KDX_MODE_READER, 0), 1u);
  kdxctx_def* w = nullptr;
  ASSERT_EQ(kdx_open(&w, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  EXPECT_TRUE(std::filesystem::exists(journal)) << "the writer's attach makes the journal";
  const std::vector<uint8_t> r = record_of(50);
  kdxrecptr_def rp{};
  ASSERT_EQ(kdx_put_record(w, &rp, r.data(), kRecSize), 1u);
  ASSERT_EQ(kdx_close(w), 1u);
  EXPECT_TRUE(find_by_key1(r1, 50));
  ASSERT_EQ(kdx_close(r1), 1u);
  EXPECT_FALSE(std::filesystem::exists(journal)) << "the last close, a reader's, removes it";
  EXPECT_EQ(testing::check_file(path), "");
}

// A power loss after a sync point and more changes on the disk: a child adds
// 150 records, makes a sync point, adds 60 more and writes them to the disk
// (the journal holding the images they replaced), and stops without a close;
// the shared memory goes with the power. With `no_identity` the file is made
// as before the identity (its fileid 0) first.
void crash_after_sync_point(const std::string& path, bool no_identity) {
  {
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(testing::create_file(&ctx, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0},
                                               {16, 8, KDX_DT_CHAR, 0}}, kRecSize, 1),
              1u);
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
  if (no_identity) {
    std::vector<uint8_t> b = testing::read_blocks(path, 1, 1);
    ASSERT_EQ(b.size(), 512u);
    auto* plg = reinterpret_cast<kdxplg_def*>(b.data());
    ASSERT_NE(kdx_plg_file_id(*plg), 0u) << "a new file has an identity";
    plg->fileid[0] = plg->fileid[1] = 0;
    plg->ident.crc16 = 0;
    plg->ident.crc16 = kdx_bucket_crc(&plg->ident, plg->ident.idflag & KDX_IDF_CRCMODE);
    testing::write_bytes(path, 0, b.data(), b.size());
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    kdxctx_def* ctx = nullptr;
    if (kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0) != 1) ::_exit(3);
    std::string base;
    uint64_t mapped = 0, cmb = 0;
    (void)kdx_cache_info(ctx, &base, &mapped, &cmb);
    char name[128] = {};
    std::snprintf(name, sizeof name, "%s", base.c_str());
    for (int id = 0; id < 210; ++id) {
      const std::vector<uint8_t> r = record_of(id);
      kdxrecptr_def rp{};
      if (kdx_put_record(ctx, &rp, r.data(), kRecSize) != 1) ::_exit(4);
      if (id == 149 && kdx_flush_and_sync(ctx) != 1) ::_exit(5);
    }
    if (kdx_flush_cache(ctx) != 1) ::_exit(6);
    if (::write(fds[1], name, sizeof name) != sizeof name) ::_exit(7);
    ::_exit(0);   // the power goes: no close
  }
  ::close(fds[1]);
  char name[128] = {};
  ASSERT_EQ(::read(fds[0], name, sizeof name), ssize_t(sizeof name));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string base = name;
  for (const char* suffix : {"_SYNC", "_CMB", "_RL", "_OPLOG"}) (void)platform::shm_unlink((base + suffix).c_str());
  for (uint16_t g = 1; g < 8; ++g) (void)platform::shm_unlink(kdx_cache_section_name(base.c_str(), g).c_str());
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Whose journal a journal is: a file and its journal copied together keep the
// file's identity and are rolled back; a journal beside another file is never
// applied, and with changes to undo the open is refused (46) and neither file
// nor journal is touched; a file made before the identity keeps the inode
// rule in place and, copied with its journal, is refused rather than opened
// half written.
enum class JournalPlace { kInPlace, kCopiedPair, kBesideAnotherFile };

TEST(KdxJournal, AJournalIsAppliedOnlyToItsOwnFileAndACopyOfIt) {
  using enum JournalPlace;
  const struct {
    const char* name;
    bool no_identity;
    JournalPlace where;
    KDX_STATUS open;
  } cases[] = {
      {"in place", false, kInPlace, ks::SUCCESS},
      {"file and journal copied with cp -a", false, kCopiedPair, ks::SUCCESS},
      {"the journal beside another file", false, kBesideAnotherFile, ks::CORRUPT},
      {"no identity, in place", true, kInPlace, ks::SUCCESS},
      {"no identity, copied with cp -a", true, kCopiedPair, ks::CORRUPT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string crashed = dir.file("crashed.kdx");
    crash_after_sync_point(crashed, c.no_identity);
    if (::testing::Test::HasFailure()) return;
    std::string path = crashed;
    if (c.where == kCopiedPair) {
      ASSERT_EQ(::mkdir(dir.file("copy").c_str(), 0700), 0);
      ASSERT_EQ(testing::copy_preserving({crashed, kdx_journal_path(crashed.c_str())}, dir.file("copy")), 0);
      path = dir.file("copy/crashed.kdx");
    } else if (c.where == kBesideAnotherFile) {
      path = dir.file("other.kdx");
      kdxctx_def* ctx = nullptr;
      ASSERT_EQ(testing::create_file(&ctx, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}}, kRecSize, 1), 1u);
      ASSERT_EQ(kdx_close(ctx), 1u);
      ASSERT_EQ(testing::copy_preserving({kdx_journal_path(crashed.c_str())}, kdx_journal_path(path.c_str())), 0);
    }
    const std::vector<uint8_t> file_before = file_bytes(path), journal_before = file_bytes(kdx_journal_path(path.c_str()));
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0), c.open);
    if (c.open != ks::SUCCESS) {
      EXPECT_EQ(file_bytes(path), file_before) << "a refused file is left as it was";
      EXPECT_EQ(file_bytes(kdx_journal_path(path.c_str())), journal_before) << "and its journal too";
      continue;
    }
    size_t n1 = 0, n2 = 0;
    const std::set<int> k1 = ids_of_key(ctx, 1, &n1), k2 = ids_of_key(ctx, 2, &n2);
    EXPECT_EQ(k1.size(), 150u) << "rolled back to the sync point";
    EXPECT_EQ(k1, k2);
    EXPECT_TRUE(k1.count(149) && !k1.count(150));
    ASSERT_EQ(kdx_close(ctx), 1u);
    EXPECT_EQ(testing::check_file(path), "");
  }
}

}  // namespace
}  // namespace tv::kdx

namespace tv::kdx {
namespace {

bool shm_exists(const std::string& name) {
  char sys[256];
  return platform::shm_system_name(name.c_str(), sys, sizeof sys) && ::access((std::string("/dev/shm") + sys).c_str(), F_OK) == 0;
}

// A child opens `path`, adds `adds` records (none when 0, after which it only
// reads), writes its cache's base name to the parent and is killed; when
// `in_sync`, inside a forced flush, its sync point begun (its buckets written,
// its locks let go) and the file not yet forced.
std::string killed_user(const std::string& path, int adds, bool in_sync = false) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    kdxctx_def* ctx = nullptr;
    if (kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0) != 1) ::_exit(3);
    for (int id = 0; id < adds; ++id) {
      const std::vector<uint8_t> r = record_of(id);
      kdxrecptr_def rp{};
      if (kdx_put_record(ctx, &rp, r.data(), kRecSize) != 1) ::_exit(4);
    }
    if (adds == 0 && !find_by_key1(ctx, 12345) && kdx_flush_and_sync(ctx) != 1) ::_exit(5);
    std::string base;
    uint64_t mapped = 0, cmb = 0;
    (void)kdx_cache_info(ctx, &base, &mapped, &cmb);
    char name[128] = {};
    std::snprintf(name, sizeof name, "%s", base.c_str());
    (void)::write(fds[1], name, sizeof name);
    if (in_sync) {
      kdx_journal_sync_hook = [](kdxctx_def*) { ::raise(SIGKILL); };
      (void)kdx_flush_and_sync(ctx);
    }
    ::raise(SIGKILL);
  }
  ::close(fds[1]);
  char name[128] = {};
  EXPECT_EQ(::read(fds[0], name, sizeof name), ssize_t(sizeof name));
  ::close(fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  return name;
}

// The first open of a file sweeps other files' objects whose users all died:
// gone when they hold nothing the disk lacks, kept (and then written back by
// their own file's next open) when they do.
TEST(KdxOpLog, FirstOpenSweepsDeadUsersObjectsButKeepsUnwrittenWork) {
  testing::TempDir dir;
  auto make = [&](const char* name) {
    const std::string path = dir.file(name);
    kdxctx_def* ctx = nullptr;
    EXPECT_EQ(testing::create_file(&ctx, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0},
                                               {16, 8, KDX_DT_CHAR, 0}}, kRecSize, 1),
              1u);
    EXPECT_EQ(kdx_close(ctx), 1u);
    return path;
  };
  const std::string idle = make("idle.kdx"), busy = make("busy.kdx"), other = make("other.kdx"),
                    syncing = make("syncing.kdx");
  const std::string idle_base = killed_user(idle, 0);
  const std::string busy_base = killed_user(busy, 120);
  const std::string syncing_base = killed_user(syncing, 120, true);
  // (Any process's first open sweeps: the idle file's objects may be gone already.)
  ASSERT_TRUE(shm_exists(busy_base + "_SYNC"));
  ASSERT_TRUE(shm_exists(syncing_base + "_SYNC"));
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, other.c_str(), KDX_MODE_SHARED, 0), 1u);
  ASSERT_EQ(kdx_close(ctx), 1u);
  // Another process's sweep may hold the idle file's locks at the moment ours
  // looks (ctest runs in parallel); ours then skips it and the other removes it.
  auto idle_left = [&] {
    for (const char* suffix : {"_SYNC", "_CMB", "_OPLOG"}) {
      if (shm_exists(idle_base + suffix)) return true;
    }
    return false;
  };
  for (int tries = 0; tries < 500 && idle_left(); ++tries) ::usleep(10'000);
  for (const char* suffix : {"_SYNC", "_CMB", "_OPLOG"}) {
    EXPECT_FALSE(shm_exists(idle_base + suffix)) << "idle " << suffix;
    EXPECT_TRUE(shm_exists(busy_base + suffix)) << "busy " << suffix;
    // Its buckets all written, but the journal's header on the disk is the
    // last sync point's: without this cache the next open would roll back.
    EXPECT_TRUE(shm_exists(syncing_base + suffix)) << "syncing " << suffix;
  }
  std::set<int> all;
  for (int id = 0; id < 120; ++id) all.insert(id);
  for (const std::string& path : {busy, syncing}) {
    ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_READER, 0), 1u);
    expect_whole(ctx, all, {}, 0, "after the sweep: " + path);
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
  for (const char* suffix : {"_SYNC", "_CMB", "_OPLOG"}) {
    EXPECT_FALSE(shm_exists(busy_base + suffix)) << suffix;
    EXPECT_FALSE(shm_exists(syncing_base + suffix)) << suffix;
  }
  EXPECT_EQ(testing::check_file(syncing), "");
}

}  // namespace
}  // namespace tv::kdx
