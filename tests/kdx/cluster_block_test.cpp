// The cluster block: creation by the first shared-write open, repeated opens by
// one node, removal of a node, a stale table cleared, and mastership: never two
// masters, take-over after silence, and a returning master stepping down.
#include "kdx/cluster_block.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "../common/mp_harness.h"
#include "kdx/layout_create.h"
#include "kdx/open_close.h"
#include "kdx/service_comm.h"
#include "platform/clock.h"

namespace tv::kdx {
namespace {

using namespace clu_off;

uint32_t u32at(const uint8_t* b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b + off, 4);
  return v;
}
const uint8_t* ent(const uint8_t* b, uint32_t i) { return b + kTable + i * kCluEntryBytes; }
void put_entry(uint8_t* b, uint32_t i, const char* name, char role, uint32_t opens) {
  uint8_t* e = b + kTable + i * kCluEntryBytes;
  std::memset(e, 0, kCluEntryBytes);
  std::snprintf(reinterpret_cast<char*>(e), 60, "%s", name);
  std::snprintf(reinterpret_cast<char*>(e + kEntAddr), 40, "010.000.000.%03u", i);
  std::memcpy(e + kEntOpenCount, &opens, 4);
  e[kEntRole] = uint8_t(role);
}
void set_u32(uint8_t* b, size_t off, uint32_t v) { std::memcpy(b + off, &v, 4); }

class Cluster : public ::testing::Test {
 protected:
  void SetUp() override {
    tv::testing::use_private_event_registry();
    dir_ = std::filesystem::temp_directory_path() / ("kdxclu." + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "C.KDX").string();
    kdxfile_def def{};
    def.inirecsize = 100;
    ASSERT_EQ(kdx_layout_create(path_.c_str(), &def), ks::SUCCESS);
  }
  void TearDown() override {
    for (auto* c : open_) (void)kdx_close(c);
    std::filesystem::remove_all(dir_);
  }
  kdxctx_def* open1(KDX_STATUS want = ks::SUCCESS) {
    kdxctx_def* c = nullptr;
    EXPECT_EQ(kdx_open(&c, path_.c_str(), KDX_MODE_SHARED, 0), want);
    if (c != nullptr) open_.push_back(c);
    return c;
  }
  void close(kdxctx_def* c) {
    open_.erase(std::find(open_.begin(), open_.end(), c));
    EXPECT_TRUE(kdx_ok(kdx_close(c)));
  }
  // Rewrites the block with a table of (name, role, opens) and writer opens.
  void set_table(kdxctx_def* c, std::vector<std::tuple<const char*, char, uint32_t>> rows, uint32_t writers) {
    uint8_t* b = c->cluster_buf;
    ASSERT_EQ(kdx_clu_read(c, b, false), ks::SUCCESS);
    for (uint32_t i = 0; i < rows.size(); ++i) {
      put_entry(b, i, std::get<0>(rows[i]), std::get<1>(rows[i]), std::get<2>(rows[i]));
    }
    set_u32(b, kNodes, uint32_t(rows.size()));
    set_u32(b, kWriterOpens, writers);
    ASSERT_EQ(kdx_clu_write(c, b, false), ks::SUCCESS);
  }
  // Another machine is master and its writers are open; this node's open is
  // refused as a second master: it joins as 'P' and its open goes to its
  // record-file service (attaching the service memory), and none runs here.
  // *me: this node's name.
  void refused_behind_another_master(std::string* me) {
    kdxctx_def* a = open1();
    ASSERT_NE(a, nullptr);
    *me = a->computer_name;
    set_table(a, {{"OTHERHOST", 'M', 1}}, 1);
    open_.clear();
    (void)kdx_close(a);  // our node's entry is missing: only its count is lost
    EXPECT_EQ(open1(ks::RLKERR), nullptr);
  }
  std::filesystem::path dir_;
  std::string path_;
  std::vector<kdxctx_def*> open_;
};

TEST_F(Cluster, FirstOpenCreatesTheBlockAndJoinsAsMaster) {
  kdxctx_def* a = open1();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->plg->clublkptr, 0u);
  EXPECT_EQ(a->plg->clublksize, kCluBlocks);
  EXPECT_EQ(a->role, 'M');
  EXPECT_EQ(a->node_index, -1);
  uint8_t* b = a->cluster_buf;
  ASSERT_EQ(kdx_clu_read(a, b, false), ks::SUCCESS);
  EXPECT_EQ(u32at(b, kCapacity), kCluCapacity);
  EXPECT_EQ(u32at(b, kNodes), 1u);
  EXPECT_EQ(u32at(b, kWriterOpens), 1u);
  EXPECT_EQ(ent(b, 0)[kEntRole], 'M');
  EXPECT_EQ(u32at(ent(b, 0), kEntOpenCount), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(ent(b, 0)), a->computer_name);
  // The same node again: no new entry, counts rise.
  kdxctx_def* a2 = open1();
  ASSERT_NE(a2, nullptr);
  ASSERT_EQ(kdx_clu_read(a2, b, false), ks::SUCCESS);
  EXPECT_EQ(u32at(b, kNodes), 1u);
  EXPECT_EQ(u32at(b, kWriterOpens), 2u);
  EXPECT_EQ(u32at(ent(b, 0), kEntOpenCount), 2u);
  close(a2);
  ASSERT_EQ(kdx_clu_read(a, b, false), ks::SUCCESS);
  EXPECT_EQ(u32at(b, kWriterOpens), 1u);
  EXPECT_EQ(u32at(ent(b, 0), kEntOpenCount), 1u);
  close(a);
  // After the last close the node is gone; the block passes its checks on disk.
  kdxctx_def* r = nullptr;
  ASSERT_TRUE(kdx_ok(kdx_open(&r, path_.c_str(), KDX_MODE_EXCLWRITER, -1)));
  uint8_t* buf = kdx_clu_alloc();
  ASSERT_EQ(kdx_clu_read(r, buf, false), ks::SUCCESS);
  EXPECT_EQ(u32at(buf, kNodes), 0u);
  kdx_clu_free(buf);
  EXPECT_TRUE(kdx_ok(kdx_close(r)));
}

TEST_F(Cluster, RemovingANodeClosesTheTableAndRemarksRoles) {
  kdxctx_def* a = open1();
  ASSERT_NE(a, nullptr);
  set_table(a, {{a->computer_name, 'M', 1}, {"NODEB", 'M', 1}, {"NODEC", 'M', 1}}, 3);
  ASSERT_EQ(kdx_clu_remove_node(a, "nodeb"), ks::SUCCESS) << "names match without case";
  const uint8_t* b = a->cluster_buf;
  EXPECT_EQ(u32at(b, kNodes), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(ent(b, 1)), "NODEC");
  EXPECT_EQ(ent(b, 0)[kEntRole], 'M');
  EXPECT_EQ(ent(b, 1)[kEntRole], 'P');
  EXPECT_EQ(u32at(b, kWriterCloses), 1u);
  EXPECT_EQ(kdx_clu_remove_node(a, "NODEB"), ks::RNF);
  EXPECT_EQ(kdx_clu_count_open(a, KDX_MODE_READER), ks::SUCCESS);
  EXPECT_EQ(u32at(a->cluster_buf, kReaderOpens), 1u);
}

TEST_F(Cluster, ATableWithoutWritersIsClearedByTheNextInit) {
  kdxctx_def* a = open1();
  ASSERT_NE(a, nullptr);
  set_table(a, {{"CRASHED1", 'M', 1}, {"CRASHED2", 'P', 1}}, 0);
  kdxctx_def* b = open1();
  ASSERT_NE(b, nullptr) << "no writer opens: the stale masters are forgotten";
  EXPECT_EQ(b->role, 'M');
  EXPECT_EQ(u32at(b->cluster_buf, kNodes), 1u);
  EXPECT_EQ(kdx_clu_find_node(b->cluster_buf, "CRASHED1"), -1);
}

TEST_F(Cluster, NeverTwoMastersAndTakeOverAfterSilence) {
  std::string me;
  ASSERT_NO_FATAL_FAILURE(refused_behind_another_master(&me));
  // Join again, then watch the master: its heartbeat stands still.
  kdxctx_def* w = nullptr;
  ASSERT_TRUE(kdx_ok(kdx_open(&w, path_.c_str(), KDX_MODE_EXCLWRITER, -1)));
  w->open_mode = KDX_MODE_SHARED;  // a watcher with the file's block (no cache, no join)
  w->cluster_buf = kdx_clu_alloc();
  std::snprintf(w->computer_name, sizeof w->computer_name, "%s", me.c_str());
  uint8_t* blk = w->cluster_buf;
  ASSERT_EQ(kdx_clu_read(w, blk, false), ks::SUCCESS);
  put_entry(blk, 1, me.c_str(), 'P', 1);
  set_u32(blk, kNodes, 2);
  ASSERT_EQ(kdx_clu_write(w, blk, false), ks::SUCCESS);
  const uint32_t epoch = u32at(blk, kEpoch);
  w->cluster_work[0] = epoch;  // the master epoch it has seen
  w->role = 'P';
  std::memcpy(&w->heartbeat, blk + kHeartbeat, 8);
  w->heartbeat_tick = platform::tick_ms() - kCluHeartbeatWindowMs;
  kdx_clu_refresh_sleep_ms = 10;
  EXPECT_EQ(kdx_clu_refresh(w), 0) << "three reads, no movement";
  EXPECT_TRUE(kdx_clu_ensure_master(w));
  EXPECT_EQ(w->role, 'M');
  ASSERT_EQ(kdx_clu_read(w, blk, false), ks::SUCCESS);
  EXPECT_STREQ(reinterpret_cast<const char*>(ent(blk, 0)), me.c_str());
  EXPECT_EQ(ent(blk, 0)[kEntRole], 'M');
  // The lost master's entry is gone: no later leave makes it master again.
  EXPECT_EQ(u32at(blk, kNodes), 1u);
  EXPECT_EQ(ent(blk, 1)[0], 0);
  EXPECT_EQ(u32at(blk, kEpoch), epoch + 1);
  // A third node that saw the old epoch and the same still heartbeat gives up:
  // the first taker has not stamped its heartbeat yet, but the epoch moved.
  kdxctx_def late = *w;
  uint8_t* latebuf = kdx_clu_alloc();
  late.cluster_buf = latebuf;
  std::snprintf(late.computer_name, sizeof late.computer_name, "OTHERHOST");
  late.role = 'P';
  late.cluster_work[0] = epoch;
  EXPECT_EQ(kdx_clu_take_master(&late), 0);
  ASSERT_EQ(kdx_clu_read(w, blk, false), ks::SUCCESS);
  EXPECT_STREQ(reinterpret_cast<const char*>(ent(blk, 0)), me.c_str());
  kdx_clu_free(latebuf);
  // The old master comes back: its heartbeat finds no entry of its own and
  // steps down.
  kdxctx_def old = *w;
  uint8_t* oldbuf = kdx_clu_alloc();
  old.cluster_buf = oldbuf;
  std::snprintf(old.computer_name, sizeof old.computer_name, "OTHERHOST");
  old.role = 'M';
  old.cluster_work[0] = epoch;
  EXPECT_EQ(kdx_clu_heartbeat(&old), ks::SUCCESS);
  EXPECT_EQ(old.role, 'N');
  kdx_clu_free(oldbuf);
  // The new master's heartbeat moves the block.
  const uint64_t before = w->heartbeat;
  EXPECT_EQ(kdx_clu_heartbeat(w), ks::SUCCESS);
  EXPECT_NE(w->heartbeat, before);
  kdx_clu_free(w->cluster_buf);
  w->cluster_buf = nullptr;
  w->open_mode = KDX_MODE_EXCLWRITER;
  EXPECT_TRUE(kdx_ok(kdx_close(w)));
  kdx_clu_refresh_sleep_ms = 1000;
}

// Run by the next test as a test process of its own.
TEST_F(Cluster, DISABLED_RefusedBehindAnotherMaster) {
  std::string me;
  refused_behind_another_master(&me);
}

// Two test processes, each with its event registry, never share the service
// memory: the second would build it afresh, and so clear the queues and the
// lock of the first while the first uses them (a buffer it took comes back,
// and a lock it holds is no longer its own to release).
TEST_F(Cluster, TestProcessesKeepTheirServiceMemoryApart) {
  std::string me;
  ASSERT_NO_FATAL_FAILURE(refused_behind_another_master(&me));
  KDXX_GBLMEM_DEF* g = kdxx_comm()->gbl;
  ASSERT_NE(g, nullptr);
  KDXX_COMM_BUF_DEF* taken = kdxx_get_free_buffer();
  ASSERT_NE(taken, nullptr);
  ASSERT_EQ(common::rcwaitque_count(&g->free_queue), kKdxxBuffers - 1);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl("/proc/self/exe", "kdx_tests", "--gtest_also_run_disabled_tests",
            "--gtest_filter=Cluster.DISABLED_RefusedBehindAnotherMaster", "--gtest_brief=1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(common::rcwaitque_count(&g->free_queue), kKdxxBuffers - 1) << "the other process rebuilt our memory";
  kdxx_free_buffer(taken);
}

}  // namespace
}  // namespace tv::kdx
