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
#include <set>
#include <string>
#include <vector>

#include "kdx/cluster_sync.h"
#include "kdx_fixture.h"
#include "platform/file_fault.h"
#include "record_test_util.h"

namespace tv::kdx {
namespace {

constexpr uint32_t kRecSize = 64;
constexpr int kPerRound = 10;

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

TEST(KdxClusterSync, AWriterKilledWhileItsBucketsGoToTheDiskIsPutBackForEveryNode) {
  testing::TempDir dir;
  const std::string path = dir.file("cluster.kdx");
  {
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(testing::create_file(&ctx, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0}},
                                   kRecSize, 1),
              1u);
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
  NodeNamed node(dir.path());
  std::set<int> acked;
  bool finished = false;
  for (int k = 1; !finished && k < 40; ++k) {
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
      kdxrecptr_def rp{};
      (void)kdx_put_record(ctx, &rp, record_of(k * 1000 + 999).data(), kRecSize);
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

}  // namespace
}  // namespace tv::kdx
