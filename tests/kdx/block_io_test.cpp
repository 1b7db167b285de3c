// Raw block transfers, block locks, bucket checks, the bucket-level calls and
// the rings of bucket links.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kdx_fixture.h"
#include "platform/file.h"
#include "platform/file_fault.h"

namespace tv::kdx {
namespace {

using testing::DefBuilder;
using testing::TempDir;

struct File {
  TempDir dir;
  std::string path;
  kdxctx_def* ctx = nullptr;
  explicit File(uint32_t mode = 1) {
    path = dir.file("b.kdx");
    DefBuilder b(100);
    b.key(4, {{0, 4}});
    EXPECT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
    EXPECT_EQ(kdx_open(&ctx, path.c_str(), mode, -1), 1u);
  }
  ~File() {
    if (ctx != nullptr) (void)kdx_close(ctx);
  }
};

TEST(KdxBlockIo, BlockOneIsTheFirst512BytesAndItsLockTheNext512) {
  File f;
  std::vector<uint8_t> raw = testing::read_blocks(f.path, 1, 1);
  std::vector<uint8_t> buf(512);
  ASSERT_EQ(kdx_raw_read(f.ctx, buf.data(), 1, 1), 1u);
  EXPECT_EQ(buf, raw);
  int other = -1;
  ASSERT_EQ(platform::file_open(f.path.c_str(), platform::kFileRead | platform::kFileWrite, &other), 0);
  ASSERT_EQ(kdx_lock_file(f.ctx), 1u);
  EXPECT_EQ(platform::file_lock_test(other, 512, 512, false), EAGAIN);
  EXPECT_EQ(platform::file_lock_test(other, 0, 512, true), 0);
  EXPECT_EQ(platform::file_lock_test(other, 1024, 512, true), 0);
  EXPECT_EQ(kdx_unlock_file(f.ctx), 1u);
  EXPECT_EQ(platform::file_lock_test(other, 512, 512, true), 0);
  platform::file_close(other);
}

TEST(KdxBlockIo, AnotherOpensLockMakesTransfersWaitAndTimeOut) {
  File f;
  kdxctx_def* other = nullptr;
  ASSERT_EQ(kdx_open(&other, f.path.c_str(), 1, -1), 1u);
  ASSERT_EQ(kdx_lock_block(other, 2), 1u);   // covers the data of block 3
  std::vector<uint8_t> buf(2048);
  EXPECT_EQ(kdx_raw_read_noretry(f.ctx, buf.data(), 3, 4), ks::LOCKERR);
  EXPECT_EQ(kdx_raw_write_noretry(f.ctx, buf.data(), 3, 1), ks::LOCKERR);
  EXPECT_EQ(kdx_raw_read_noretry(f.ctx, buf.data(), 2, 1), 1u);   // block 2 is not covered
  kdx_set_timeout1(f.ctx, 250);
  EXPECT_EQ(kdx_raw_read(f.ctx, buf.data(), 3, 4), ks::RLKTMO);
  EXPECT_EQ(kdx_try_lock_block(f.ctx, 2), 0u);
  EXPECT_EQ(kdx_unlock_block(other, 2), 1u);
  EXPECT_EQ(kdx_raw_read(f.ctx, buf.data(), 3, 4), 1u);
  EXPECT_EQ(kdx_try_lock_block(f.ctx, 2), 1u);
  EXPECT_EQ(kdx_unlock_block(f.ctx, 2), 1u);
  EXPECT_EQ(kdx_close(other), 1u);
}

// An exclusive writer alone with its file skips the lock test of its
// transfers; a backup opener beside it brings the test back, so the backup's
// block lock still keeps the writer out.
TEST(KdxBlockIo, ABackupOpenersLockStillStopsAnExclusiveWriter) {
  TempDir dir;
  const std::string path = dir.file("x.kdx");
  DefBuilder b(100);
  b.key(4, {{0, 4}});
  ASSERT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
  kdxctx_def* writer = nullptr;
  ASSERT_EQ(kdx_open(&writer, path.c_str(), KDX_MODE_EXCLWRITER, 0), 1u);
  ASSERT_NE(writer->cache, nullptr);
  std::vector<uint8_t> buf(512);
  ASSERT_EQ(kdx_raw_read_noretry(writer, buf.data(), 3, 1), 1u);
  EXPECT_EQ(kdx_raw_write_noretry(writer, buf.data(), 3, 1), 1u) << "alone: written";
  kdxctx_def* backup = nullptr;
  ASSERT_EQ(kdx_open(&backup, path.c_str(), KDX_MODE_BACKUP, 0), 1u);
  ASSERT_EQ(kdx_lock_block(backup, 2), 1u);   // covers the data of block 3
  EXPECT_EQ(kdx_raw_write_noretry(writer, buf.data(), 3, 1), ks::LOCKERR);
  EXPECT_EQ(kdx_unlock_block(backup, 2), 1u);
  EXPECT_EQ(kdx_raw_write_noretry(writer, buf.data(), 3, 1), 1u);
  EXPECT_EQ(kdx_close(backup), 1u);
  EXPECT_EQ(kdx_close(writer), 1u);
}

TEST(KdxBlockIo, SeekAndReadFailuresAreErrors) {
  File f;
  std::vector<uint8_t> buf(512);
  EXPECT_EQ(kdx_raw_read(f.ctx, buf.data(), 0, 1), ks::SEEKERR);
  EXPECT_EQ(kdx_raw_read(f.ctx, buf.data(), 500, 1), ks::READERR);   // past the end
  EXPECT_EQ(f.ctx->io_err_blk, 500u);
  EXPECT_EQ(f.ctx->io_err_blk_cnt, 1u);
  EXPECT_EQ(kdx_read_bucket(f.ctx, buf.data(), 500, 1, KDX_BT_DATABKT), ks::READERR);
}

TEST(KdxBlockIo, UnalignedBuffersGoThroughATemporary) {
  File f;
  std::vector<uint8_t> raw = testing::read_blocks(f.path, 3, 4);
  std::vector<uint8_t> buf(2048 + 1);
  ASSERT_EQ(kdx_raw_read(f.ctx, buf.data() + 1, 3, 4), 1u);
  EXPECT_EQ(std::memcmp(buf.data() + 1, raw.data(), 2048), 0);
}

TEST(KdxBlockIo, BucketChecks) {
  std::vector<uint8_t> buf(1024);
  auto* hdr = reinterpret_cast<kdxid_def*>(buf.data());
  kdxctx_def ctx{};
  ctx.flags = KDX_CRCMODE_FAST;
  auto stamp = [&](uint8_t type, uint32_t blk, uint32_t size) {
    kdx_init_header(hdr, type, blk, size, 0, 1, 1);
    kdx_crc_stamp(&ctx, hdr);
  };
  struct Case {
    uint8_t type;
    uint32_t blknum, blksize, expected;
    size_t available;
    KDX_STATUS want;
  } cases[] = {
      {KDX_BT_DATABKT, 7, 1024, 7, 1024, 1},
      {KDX_BT_DATABKT, 7, 1024, 8, 1024, ks::BADBLKNUM},   // right CRC, wrong block
      {9, 7, 1024, 7, 1024, ks::BADBKTTYPE},
      {0, 7, 1024, 7, 1024, ks::BADBKTTYPE},
      {KDX_BT_DATABKT, 7, 4096, 7, 1024, ks::BADBLKSIZE},   // larger than what was read
      {KDX_BT_DATABKT, 7, 1000, 7, 1024, ks::BADBLKSIZE},   // not whole blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.blksize));
    stamp(c.type, c.blknum, c.blksize <= 1024 ? c.blksize : 1024);
    hdr->blksize = c.blksize;
    EXPECT_EQ(kdx_check_bucket(nullptr, c.expected, hdr, false, c.available), c.want);
  }
  stamp(KDX_BT_KEYBKT, 7, 1024);
  buf[20] ^= 1;   // a revision date byte: covered
  EXPECT_EQ(kdx_check_bucket(nullptr, 7, hdr, false, 1024), ks::CRCERR);
  EXPECT_EQ(kdx_check_bucket(nullptr, 7, hdr, true, 1024), 1u);
  kdxplg_def plg{};
  plg.maxbktsize = 1;
  ctx.plg = &plg;
  stamp(KDX_BT_KEYBKT, 7, 1024);
  EXPECT_EQ(kdx_check_bucket(&ctx, 7, hdr, false, 1024), ks::BADBLKSIZE);
}

TEST(KdxBlockIo, TraceLines) {
  File f;
  std::vector<uint8_t> buf(2048);
  kdx_trace_on(f.ctx);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(kdx_raw_read(f.ctx, buf.data(), 3, 4), 1u);
  ASSERT_EQ(kdx_raw_write(f.ctx, buf.data(), 3, 4), 1u);
  kdx_trace_off(f.ctx);
  ASSERT_EQ(kdx_raw_read(f.ctx, buf.data(), 3, 4), 1u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ?? Read  of 4 blocks starting at block #3\n ?? Write of 4 blocks starting at block #3\n");
}

TEST(KdxBlockIo, WriteBucketRaisesFilesizeAndAFailedWriteSticks) {
  File f;
  const uint32_t blk = kdx_next_free_block(f.ctx, 2);
  std::vector<uint8_t> buf(1024);
  auto* hdr = reinterpret_cast<kdxid_def*>(buf.data());
  kdx_init_header(hdr, KDX_BT_DATABKT, blk, 1024, 0, 1, 1);
  ASSERT_EQ(kdx_write_bucket(f.ctx, buf.data(), blk, blk), 1u);
  EXPECT_EQ(f.ctx->plg->filesize, blk + 1);
  EXPECT_EQ(testing::check_raw_bucket(f.path, blk, 2, KDX_BT_DATABKT), "");
  platform::file_fault_fail_nth_write(1);
  EXPECT_EQ(kdx_write_bucket(f.ctx, buf.data(), blk, blk), ks::WRITEERR);
  platform::file_fault_fail_nth_write(0);
  // later writes are refused: the bucket may be half on disk
  EXPECT_EQ(kdx_write_bucket(f.ctx, buf.data(), blk, blk), ks::WRITEERR);
  EXPECT_EQ(kdx_close(f.ctx), ks::WRITEERR);
  f.ctx = nullptr;
}

// Reads the header links of the bucket at block n.
std::pair<uint32_t, uint32_t> links(const std::string& path, uint32_t n) {
  auto b = testing::read_blocks(path, n, 1);
  const auto* h = reinterpret_cast<const kdxid_def*>(b.data());
  return {h->flink, h->blink};
}

TEST(KdxBlockIo, RingsOfBuckets) {
  File f(0);
  std::vector<std::vector<uint8_t>> bkts(3, std::vector<uint8_t>(512));
  uint32_t blk[3];
  for (int i = 0; i < 3; ++i) {
    blk[i] = kdx_next_free_block(f.ctx, 1);
    auto* h = reinterpret_cast<kdxid_def*>(bkts[i].data());
    kdx_init_header(h, KDX_BT_DATABKT, blk[i], 512, 0, 1, 1);
  }
  auto* a = reinterpret_cast<kdxid_def*>(bkts[0].data());
  auto* b = reinterpret_cast<kdxid_def*>(bkts[1].data());
  auto* c = reinterpret_cast<kdxid_def*>(bkts[2].data());
  ASSERT_EQ(kdx_write_bucket(f.ctx, a, blk[0], blk[0]), 1u);   // alone
  ASSERT_EQ(kdx_ring_insert_after(f.ctx, b, blk[0]), 1u);      // a b
  ASSERT_EQ(kdx_write_bucket(f.ctx, b, b->flink, b->blink), 1u);
  ASSERT_EQ(kdx_ring_insert_before(f.ctx, c, blk[0]), 1u);     // a b c (c before a)
  ASSERT_EQ(kdx_write_bucket(f.ctx, c, c->flink, c->blink), 1u);
  EXPECT_EQ(links(f.path, blk[0]), std::make_pair(blk[1], blk[2]));
  EXPECT_EQ(links(f.path, blk[1]), std::make_pair(blk[2], blk[0]));
  EXPECT_EQ(links(f.path, blk[2]), std::make_pair(blk[0], blk[1]));
  ASSERT_EQ(kdx_read_bucket(f.ctx, b, blk[1], 1, KDX_BT_DATABKT), 1u);
  ASSERT_EQ(kdx_ring_unlink(f.ctx, b), 1u);                     // a c
  ASSERT_EQ(kdx_write_bucket(f.ctx, b, b->flink, b->blink), 1u);
  EXPECT_EQ(links(f.path, blk[0]), std::make_pair(blk[2], blk[2]));
  EXPECT_EQ(links(f.path, blk[2]), std::make_pair(blk[0], blk[0]));
  EXPECT_EQ(links(f.path, blk[1]), std::make_pair(blk[1], blk[1]));
  ASSERT_EQ(kdx_read_bucket(f.ctx, c, blk[2], 1, KDX_BT_DATABKT), 1u);
  ASSERT_EQ(kdx_ring_unlink(f.ctx, c), 1u);                     // a alone
  EXPECT_EQ(links(f.path, blk[0]), std::make_pair(blk[0], blk[0]));
}

}  // namespace
}  // namespace tv::kdx
