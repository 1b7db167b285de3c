// Several processes opening and closing one file as shared writers: the count of
// open writers in the prologue is read and written under one file lock, so it
// comes back to 0 and the file stays sound.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "../common/mp_harness.h"
#include "kdx/cache_api.h"
#include "kdx_fixture.h"

namespace tv::kdx {
namespace {

TEST(KdxSharedOpen, WritersCountedByManyProcessesComeBackToZero) {
  testing::TempDir dir;
  const std::string path = dir.file("shared.kdx");
  testing::DefBuilder b(100);
  b.key(4, {{0, 4}});
  ASSERT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
  constexpr int kChildren = 4;
  constexpr int kRounds = 15;
  std::vector<pid_t> kids;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int bad = 0;
      for (int r = 0; r < kRounds; ++r) {
        kdxctx_def* ctx = nullptr;
        if (kdx_open(&ctx, path.c_str(), 1, -1) != 1) {
          ++bad;
          continue;
        }
        if (kdx_close(ctx) != 1) ++bad;
      }
      ::_exit(bad == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const kdxplg_def p = testing::read_prologue_raw(path);
  EXPECT_EQ(p.openwrtcnt, 0u);
  EXPECT_EQ(testing::check_file(path), "");
}

}  // namespace
}  // namespace tv::kdx

namespace tv::kdx {
namespace {

// Shared writers growing the attribute chain in turn: each takes its new blocks
// from the prologue as it is now, so no two processes place buckets on one block.
// Without the cluster block placed beforehand, the first writers also race to
// place it while others grow the file.
void grow_attribute_chain_in_turn(bool place_cluster_first) {
  testing::TempDir dir;
  const std::string path = dir.file("attrs.kdx");
  testing::DefBuilder b(100);
  b.key(4, {{0, 4}});
  ASSERT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
  {
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx_open(&ctx, path.c_str(), 0, -1), 1u);
    ASSERT_EQ(kdx_set_attr_bucket_size(ctx, 1), 1u);
    ASSERT_EQ(kdx_close(ctx), 1u);
    if (place_cluster_first) {
      ASSERT_EQ(kdx_open(&ctx, path.c_str(), 1, -1), 1u);
      ASSERT_EQ(kdx_close(ctx), 1u);
    }
  }
  constexpr int kChildren = 3;
  std::vector<pid_t> kids;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int bad = 0;
      kdxctx_def* ctx = nullptr;
      if (kdx_open(&ctx, path.c_str(), 1, 0) != 1) ::_exit(2);
      std::vector<uint8_t> data(3000, static_cast<uint8_t>('a' + c));
      for (int r = 0; r < 6; ++r) {
        const uint32_t len = static_cast<uint32_t>(400 * (c + 1) + 300 * r);
        if (kdx_write_attributes(ctx, data.data(), len) != 1) ++bad;
      }
      if (kdx_close(ctx) != 1) ++bad;
      ::_exit(bad == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(testing::check_file(path), "");
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 2, -1), 1u);
  void* all = nullptr;
  uint32_t total = 0;
  ASSERT_EQ(kdx_read_attributes_alloc(ctx, &all, &total), 1u);
  ASSERT_GT(total, 0u);
  const auto* bytes = static_cast<const uint8_t*>(all);
  for (uint32_t i = 1; i < total; ++i) ASSERT_EQ(bytes[i], bytes[0]) << i;   // one writer's bytes, whole
  kdx_free(all);
  EXPECT_EQ(kdx_close(ctx), 1u);
}

TEST(KdxSharedOpen, WritersGrowTheAttributeChainInTurn) { grow_attribute_chain_in_turn(true); }

TEST(KdxSharedOpen, WritersPlaceTheClusterBlockWhileOthersGrowTheFile) { grow_attribute_chain_in_turn(false); }

}  // namespace
}  // namespace tv::kdx

namespace tv::kdx {
namespace {

// A reader's open and close take a reader's place, as its gets do, not the
// operation lock: they go through while another reader is inside an operation
// (the lock's taker would wait for that reader to leave).
TEST(KdxSharedOpen, AReaderOpensAndClosesWhileAnotherIsInsideAnOperation) {
  testing::TempDir dir;
  const std::string path = dir.file("readers.kdx");
  testing::DefBuilder b(100);
  b.key(4, {{0, 4}});
  ASSERT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
  std::vector<uint8_t> rec(100, 'r');
  {
    kdxctx_def* w = nullptr;
    ASSERT_EQ(kdx_open(&w, path.c_str(), 1, 0), 1u);
    kdxrecptr_def rp{};
    ASSERT_EQ(kdx_put_record(w, &rp, rec.data(), uint32_t(rec.size())), 1u);
    ASSERT_EQ(kdx_close(w), 1u);
  }
  kdxctx_def* inside = nullptr;
  ASSERT_EQ(kdx_open(&inside, path.c_str(), KDX_MODE_READER, 0), 1u);
  ASSERT_EQ(kdx_op_begin_read(inside, 25), ks::SUCCESS);
  ASSERT_NE(inside->op_read_slot, 0);
  tv::testing::Child reader([&](int, int) {
    kdxctx_def* c = nullptr;
    if (kdx_open(&c, path.c_str(), KDX_MODE_READER, 0) != 1) return 3;
    std::vector<uint8_t> got(100);
    uint32_t len = 0;
    kdxrecptr_def rp{};
    kdxkeyptr_def pos{};
    if (kdx_find_by_key(c, &rp, 100, got.data(), &len, &pos, rec.data(), 1) != 1 || got != rec) return 4;
    return kdx_close(c) == 1 ? 0 : 5;
  });
  const int status = reader.wait_exit_for(20000);
  if (status == -2) reader.kill_and_reap();
  EXPECT_EQ(status, 0) << "-2: the reader waited for the operation to end";
  EXPECT_EQ(kdx_op_end(inside, 25), ks::SUCCESS);
  EXPECT_EQ(kdx_close(inside), 1u);
  EXPECT_EQ(testing::check_file(path), "");
}

}  // namespace
}  // namespace tv::kdx
