// The operation bracket: nesting takes the operation lock once, file lock and
// unlock pair up (44 without a lock), and a file without a shared cache locks
// nothing.
#include <gtest/gtest.h>

#include "../common/mp_harness.h"
#include "common/run_identity.h"
#include "kdx/cache_api.h"
#include "kdx/cache_layout.h"

namespace tv::kdx {
namespace {

TEST(OpBracket, NestingAndFileLocks) {
  tv::testing::SharedArea area(sizeof(kdxcmb_def));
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
