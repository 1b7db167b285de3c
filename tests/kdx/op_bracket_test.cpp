// The operation bracket: nesting takes the operation lock once, file lock and
// unlock pair up (44 without a lock), read brackets take a reader slot, and a
// file without a shared cache locks nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../common/mp_harness.h"
#include "common/run_identity.h"
#include "kdx/cache_api.h"
#include "kdx/cache_layout.h"
#include "kdx/file_sync.h"

namespace tv::kdx {
namespace {

TEST(OpBracket, NestingAndFileLocks) {
  tv::testing::SharedArea area(sizeof(kdxcmbobj_def));
  auto* cmb = static_cast<kdxcmb_def*>(area.base());
  kdxctx_def ctx{};
  ctx.oplock = &cmb->op_lock;
  auto held = [&] { return cmb->op_lock.lock.owner_pid == tv::common::self_pid(); };
  ASSERT_EQ(kdx_op_begin(&ctx, 20), ks::SUCCESS);
  EXPECT_TRUE(held());
  EXPECT_EQ(ctx.cur_op, 20);
  ASSERT_EQ(kdx_op_begin(&ctx, 21), ks::SUCCESS) << "an inner operation";
  EXPECT_EQ(cmb->op_lock.lock.count, 1u) << "taken once";
  EXPECT_EQ(kdx_op_end(&ctx, 21), ks::SUCCESS);
  EXPECT_TRUE(held());
  EXPECT_EQ(kdx_op_end(&ctx, 20), ks::SUCCESS);
  EXPECT_FALSE(held());
  EXPECT_EQ(ctx.last_op, 20);
  EXPECT_EQ(kdx_op_end(&ctx, 20), ks::NOTLOCKED);

  ASSERT_EQ(kdx_file_lock(&ctx), ks::SUCCESS);
  ASSERT_EQ(kdx_file_lock(&ctx), ks::SUCCESS);
  EXPECT_EQ(cmb->op_lock.lock.count, 2u);
  ASSERT_EQ(kdx_op_begin(&ctx, 22), ks::SUCCESS) << "operations run inside the caller's lock";
  EXPECT_EQ(kdx_op_end(&ctx, 22), ks::SUCCESS);
  EXPECT_EQ(kdx_file_unlock(&ctx), ks::SUCCESS);
  EXPECT_TRUE(held()) << "the first unlock keeps it";
  EXPECT_EQ(kdx_file_unlock(&ctx), ks::SUCCESS);
  EXPECT_FALSE(held());
  EXPECT_EQ(ctx.last_op, KDX_OP_FILELOCK);
  EXPECT_EQ(kdx_file_unlock(&ctx), ks::NOTLOCKED);

  kdx_op_end_all(&ctx, 23);
  ASSERT_EQ(kdx_op_begin(&ctx, 24), ks::SUCCESS);
  ASSERT_EQ(kdx_op_begin(&ctx, 25), ks::SUCCESS);
  kdx_op_end_all(&ctx, 26);
  EXPECT_EQ(ctx.we_locked_file, 0);
  EXPECT_FALSE(held()) << "forced to depth 0, the lock goes";
}

TEST(OpBracket, ReadBracketsTakeAReaderSlotNotTheLock) {
  tv::testing::SharedArea area(sizeof(kdxcmbobj_def));
  auto* cmb = static_cast<kdxcmb_def*>(area.base());
  kdxctx_def ctx{};
  ctx.oplock = &cmb->op_lock;
  ASSERT_EQ(kdx_op_begin_read(&ctx, 25), ks::SUCCESS);
  EXPECT_EQ(cmb->op_lock.lock.count, 0u) << "the lock stays free";
  ASSERT_NE(ctx.op_read_slot, 0);
  const uint32_t line = ctx.op_read_slot - 1u;
  EXPECT_EQ(*kdx_cmb_reader(cmb, line), tv::common::self_owner_word());
  ASSERT_EQ(kdx_op_begin(&ctx, 21), ks::SUCCESS) << "nested: runs inside the outer level";
  EXPECT_EQ(cmb->op_lock.lock.count, 0u);
  EXPECT_EQ(kdx_op_end(&ctx, 21), ks::SUCCESS);
  EXPECT_EQ(kdx_op_end(&ctx, 25), ks::SUCCESS);
  EXPECT_EQ(*kdx_cmb_reader(cmb, line), 0u);
  EXPECT_EQ(ctx.op_read_slot, 0);

  // A writing operation waits for no reader of its own context and takes the lock.
  ASSERT_EQ(kdx_op_begin(&ctx, 21), ks::SUCCESS);
  EXPECT_EQ(cmb->op_lock.lock.count, 1u);
  EXPECT_EQ(ctx.op_read_slot, 0);
  kdx_op_end_all(&ctx, 21);

  // Every slot taken by other readers: the read bracket takes the lock instead,
  // and then waits until those readers have left.
  std::vector<uint8_t> others;
  for (uint32_t i = 0; i < kOpReaderSlots; ++i) others.push_back(kdx_op_read_enter(cmb));
  std::thread t([&] {
    EXPECT_EQ(kdx_op_begin_read(&ctx, 25), ks::SUCCESS);
    EXPECT_EQ(ctx.op_read_slot, 0);
  });
  while (std::atomic_ref<uint32_t>(cmb->op_lock.lock.count).load() != 2) std::this_thread::yield();
  for (uint8_t slot : others) kdx_op_read_leave(cmb, slot);
  t.join();
  EXPECT_EQ(kdx_op_end(&ctx, 25), ks::SUCCESS);
  EXPECT_EQ(cmb->op_lock.lock.owner_pid, 0u);
}

TEST(OpBracket, WithoutASharedCacheNothingIsLocked) {
  kdxctx_def ctx{};
  ASSERT_EQ(kdx_op_begin(&ctx, 1), ks::SUCCESS);
  EXPECT_EQ(ctx.we_locked_file, 1);
  EXPECT_EQ(kdx_op_end(&ctx, 1), ks::SUCCESS);
  EXPECT_EQ(kdx_file_lock(&ctx), ks::SUCCESS);
  EXPECT_EQ(kdx_file_unlock(&ctx), ks::SUCCESS);
}

}  // namespace
}  // namespace tv::kdx
