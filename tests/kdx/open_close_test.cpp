// Opening, closing and the layout of a new file; the prologue recovery.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "kdx_fixture.h"

namespace tv::kdx {
namespace {

using testing::DefBuilder;
using testing::TempDir;

std::string make_file(const TempDir& dir, const char* name = "f.kdx") {
  const std::string path = dir.file(name);
  DefBuilder b(100);
  b.key(12, {{0, 12}}).key(8, {{20, 4}, {40, 4}});
  EXPECT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
  return path;
}

TEST(KdxLayout, FreshFileWithTwoKeys) {
  TempDir dir;
  const std::string path = make_file(dir);
  const kdxplg_def p = testing::read_prologue_raw(path);
  EXPECT_EQ(std::memcmp(p.ident.ident, "KDXPROLG", 8), 0);
  EXPECT_EQ(p.ident.flink, 1u);
  EXPECT_EQ(p.ident.blink, 1u);
  EXPECT_EQ(p.idblkptr, 2u);
  EXPECT_EQ(p.recupdptr, 3u);
  EXPECT_EQ(p.keydefptr, 7u);           // first key definition after blocks 3-6
  EXPECT_EQ(p.numkeys, 2);
  EXPECT_EQ(p.totplgsize, 7u);
  // Key 1's definition in 7 and its root bucket from 8, then key 2's
  // definition and root, the backup last.
  const auto kb1 = testing::read_blocks(path, 7, 1);
  const auto* kd1 = reinterpret_cast<const kdxkeydef_def*>(kb1.data());
  const uint32_t d2 = 8 + kd1->keybktsize;
  const auto kb2 = testing::read_blocks(path, d2, 1);
  const auto* kd2 = reinterpret_cast<const kdxkeydef_def*>(kb2.data());
  const uint32_t last = d2 + 1 + kd2->keybktsize;
  EXPECT_EQ(kd1->keyrootbkt, 8u);
  EXPECT_EQ(kd2->ident.blknum, d2);
  EXPECT_EQ(kd2->keyrootbkt, d2 + 1);
  EXPECT_EQ(kd2->keydefptr, 0u);
  EXPECT_EQ(p.backupplgptr, last);
  EXPECT_EQ(p.filesize, last);
  EXPECT_EQ(p.minrecsize, 44u);         // end of the furthest segment
  EXPECT_EQ(p.minfree, 74u);
  EXPECT_EQ(p.databktsize, 256u);
  EXPECT_EQ(p.maxbktsize, 256u);
  EXPECT_EQ(p.fileflags & KDX_FF_CRCMODE, KDX_CRCMODE_FAST);
  EXPECT_EQ(p.fileflags & KDX_FF_FIELD3, 0x10u);
  EXPECT_STREQ(p.codeversion, "11.024");
  EXPECT_STREQ(p.origcodeversion, "11.024");
  EXPECT_EQ(p.stats[PLGSTAT_UPDATECNT], 1u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, int64_t{last} * 512);
  const kdxplg_def backup = testing::read_prologue_raw(path, last);
  EXPECT_EQ(backup.ident.blknum, last);
  EXPECT_EQ(backup.keydefptr, 7u);
  const auto* kd = kd1;
  EXPECT_EQ(kd->keydefptr, d2);
  EXPECT_EQ(kd->keysize, 20u);
  EXPECT_EQ(kd->minfree, 30u);
  EXPECT_EQ(kd->keybktsize, 8u);
  EXPECT_STREQ(kd->keyname, "KEY1");
  auto ib = testing::read_blocks(path, 2, 1);
  const auto* id = reinterpret_cast<const kdxidblk_def*>(ib.data());
  EXPECT_EQ(std::strlen(id->fileid), 24u);
  EXPECT_EQ(std::string(id->globalname), std::string("KDXGBLNAME_") + id->deviceid + "_" + id->fileid);
  EXPECT_EQ(testing::check_file(path), "");
}

TEST(KdxLayout, SmallBucketsConfiguration) {
  TempDir dir;
  testing::ConfigFile cfg(dir, "SMALLBKTS yes\n");
  const std::string path = make_file(dir);
  auto kb = testing::read_blocks(path, 7, 1);
  EXPECT_EQ(reinterpret_cast<const kdxkeydef_def*>(kb.data())->keybktsize, 1u);
}

TEST(KdxOpen, ModesAndSharing) {
  TempDir dir;
  const std::string path = make_file(dir);
  kdxctx_def* a = nullptr;
  EXPECT_EQ(kdx_open(&a, path.c_str(), 5, -1), ks::OPENMODE);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(kdx_open(&a, dir.file("missing.kdx").c_str(), 1, -1), ks::OPENERR);
  // held mode, opened mode, expected
  struct Case {
    uint32_t held, asked;
    KDX_STATUS expect;
  } cases[] = {
      {3, 2, ks::LOCKERR}, {3, 1, ks::LOCKERR}, {0, 1, ks::LOCKERR}, {0, 0, ks::LOCKERR}, {0, 2, 1},
      {1, 1, 1},           {1, 0, ks::LOCKERR}, {1, 3, ks::LOCKERR}, {2, 3, ks::LOCKERR}, {2, 0, 1},
      {4, 1, 1},           {2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.held) + " then " + std::to_string(c.asked));
    kdxctx_def* held = nullptr;
    ASSERT_EQ(kdx_open(&held, path.c_str(), c.held, -1), 1u);
    kdxctx_def* second = nullptr;
    EXPECT_EQ(kdx_open(&second, path.c_str(), c.asked, -1), c.expect);
    EXPECT_EQ(second != nullptr, kdx_ok(c.expect));
    if (second != nullptr) {
      EXPECT_EQ(kdx_close(second), 1u);
    }
    EXPECT_EQ(kdx_close(held), 1u);
  }
  EXPECT_EQ(testing::check_file(path), "");
}

TEST(KdxOpen, OpenWritersAreCounted) {
  TempDir dir;
  const std::string path = make_file(dir);
  kdxctx_def* a = nullptr;
  kdxctx_def* b = nullptr;
  ASSERT_EQ(kdx_open(&a, path.c_str(), 1, -1), 1u);
  ASSERT_EQ(kdx_open(&b, path.c_str(), 1, -1), 1u);
  EXPECT_EQ(testing::read_prologue_raw(path).openwrtcnt, 2u);
  EXPECT_EQ(kdx_close(a), 1u);
  EXPECT_EQ(testing::read_prologue_raw(path).openwrtcnt, 1u);
  EXPECT_EQ(kdx_close(b), 1u);
  EXPECT_EQ(testing::read_prologue_raw(path).openwrtcnt, 0u);
  ASSERT_EQ(kdx_open(&a, path.c_str(), 0, -1), 1u);
  EXPECT_EQ(testing::read_prologue_raw(path).openwrtcnt, 0xFFFFFFFFu);
  EXPECT_EQ(kdx_close(a), 1u);
  EXPECT_EQ(testing::read_prologue_raw(path).openwrtcnt, 0u);
  ASSERT_EQ(kdx_open(&a, path.c_str(), 2, -1), 1u);
  const kdxplg_def before = testing::read_prologue_raw(path);
  EXPECT_EQ(kdx_close(a), 1u);   // a reader writes nothing
  const kdxplg_def after = testing::read_prologue_raw(path);
  EXPECT_EQ(std::memcmp(&before, &after, 512), 0);
  EXPECT_EQ(testing::check_file(path), "");
}

TEST(KdxOpen, DamagedPrologueIsRestoredFromTheBackupInAWritableMode) {
  TempDir dir;
  const std::string path = make_file(dir);
  const kdxplg_def good = testing::read_prologue_raw(path);
  const uint8_t junk = 0x5A;
  testing::write_bytes(path, 100, &junk, 1);   // covered by the fast CRC: the check fails
  // read-only: 5, used in memory only, block 1 stays damaged
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 2, -1), ks::BADPRIMARYPLG);
  EXPECT_EQ(ctx->plg->keydefptr, good.keydefptr);
  EXPECT_EQ(kdx_close(ctx), 1u);
  EXPECT_NE(testing::check_raw_bucket(path, 1, 1, KDX_BT_PROLOGUE), "");
  // writable: 5, fixplgcnt + 1, a good block 1 left behind
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 0, -1), ks::BADPRIMARYPLG);
  EXPECT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(testing::check_file(path), "");
  const kdxplg_def fixed = testing::read_prologue_raw(path);
  EXPECT_EQ(fixed.stats[PLGSTAT_FIXPLGCNT], good.stats[PLGSTAT_FIXPLGCNT] + 1);
  EXPECT_EQ(fixed.openwrtcnt, 0u);
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 0, -1), 1u);
  EXPECT_EQ(kdx_close(ctx), 1u);
}

TEST(KdxOpen, CorruptBlockOneHeaderAndNoPrologueAtTheEnd) {
  TempDir dir;
  const std::string path = make_file(dir);
  kdxctx_def* ctx = nullptr;
  {
    const uint32_t wrong = 5;   // blknum of block 1 not 1
    const std::string copy = dir.file("g.kdx");
    std::filesystem::copy_file(path, copy);
    testing::write_bytes(copy, 32, &wrong, 4);
    EXPECT_EQ(kdx_open(&ctx, copy.c_str(), 2, -1), ks::CORRUPT);
    EXPECT_EQ(ctx, nullptr);
  }
  // block 1 fails its CRC and the last good single block is a key definition
  const uint8_t junk = 0x11;
  testing::write_bytes(path, 100, &junk, 1);
  ASSERT_EQ(::truncate(path.c_str(), 8 * 512), 0);   // the backup prologue is gone
  EXPECT_EQ(kdx_open(&ctx, path.c_str(), 2, -1), ks::CORRUPT);
  EXPECT_EQ(ctx, nullptr);
}

TEST(KdxOpen, GettersAndTheSegmentGetterHonoursTheSegment) {
  TempDir dir;
  const std::string path = make_file(dir);
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 0, -1), 1u);
  KdxFileInfo fi;
  ASSERT_EQ(kdx_get_file_info(ctx, &fi), 1u);
  EXPECT_EQ(fi.numkeys, 2u);
  EXPECT_EQ(fi.maxrecsize, 100u);
  KdxKeyInfo ki;
  EXPECT_EQ(kdx_get_key_info(ctx, 3, &ki), ks::BADKEYNUM);
  ASSERT_EQ(kdx_get_key_info(ctx, 2, &ki), 1u);
  EXPECT_EQ(ki.valuesize, 8u);
  EXPECT_EQ(ki.numsegs, 2u);
  EXPECT_STREQ(ki.keyname, "KEY2");
  uint32_t off, size, type;
  ASSERT_EQ(kdx_get_key_segment(ctx, 2, 1, &off, &size, &type), 1u);
  EXPECT_EQ(off, 40u);
  ASSERT_EQ(kdx_get_key_segment(ctx, 2, 0, &off, &size, &type), 1u);
  EXPECT_EQ(off, 20u);
  EXPECT_EQ(kdx_get_key_segment(ctx, 2, 2, &off, &size, &type), ks::BADKEYSEG);
  EXPECT_EQ(kdx_get_key_segment(ctx, 9, 0, &off, &size, &type), ks::BADKEYNUM);
  EXPECT_EQ(kdx_shared_write_test(ctx), ks::LOCKNOTNEEDED);
  kdx_set_timeout1(ctx, 250);
  EXPECT_EQ(ctx->timeout2_ms, 250);
  uint32_t flags = 0;
  ASSERT_EQ(kdx_set_file_flags(ctx, KDX_FF_FIXEDLEN), 1u);
  ASSERT_EQ(kdx_get_file_flags(ctx, &flags), 1u);
  EXPECT_TRUE(flags & KDX_FF_FIXEDLEN);
  ASSERT_EQ(kdx_clear_file_flags(ctx, KDX_FF_FIXEDLEN), 1u);
  EXPECT_FALSE(testing::read_prologue_raw(path).fileflags & KDX_FF_FIXEDLEN);
  EXPECT_EQ(kdx_flush_cache(ctx), 1u);
  EXPECT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(kdx_close(nullptr), ks::OPENERR);
}

TEST(KdxOpen, CloseInsideAnOpenBracketReleasesIt) {
  TempDir dir;
  const std::string path = make_file(dir);
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 1, 0), 1u);
  ASSERT_EQ(kdx_op_begin(ctx, 99), 1u);
  ASSERT_EQ(kdx_op_begin(ctx, 98), 1u);
  EXPECT_EQ(kdx_close(ctx), 1u);
  // A second context gets the operation lock at once.
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 1, 0), 1u);
  ASSERT_EQ(kdx_op_begin(ctx, 99), 1u);
  EXPECT_EQ(kdx_op_end(ctx, 99), 1u);
  EXPECT_EQ(kdx_op_end(ctx, 99), ks::NOTLOCKED);
  EXPECT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(testing::check_file(path), "");
}

TEST(KdxOpen, NoCrcConfigurationWritesBucketsWithoutACrc) {
  TempDir dir;
  const std::string path = make_file(dir);
  {
    testing::ConfigFile cfg(dir, "NOCRC yes\n");
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx_open(&ctx, path.c_str(), 0, -1), 1u);
    EXPECT_EQ(kdx_close(ctx), 1u);
  }
  const kdxplg_def p = testing::read_prologue_raw(path);
  EXPECT_TRUE(p.ident.idflag & KDX_IDF_NOCRC);
  EXPECT_EQ(testing::check_file(path), "");
}

}  // namespace
}  // namespace tv::kdx

namespace tv::kdx {
namespace {

TEST(KdxOpen, MemClosePrintsBalancedStatistics) {
  testing::TempDir dir;
  const std::string path = dir.file("m.kdx");
  testing::DefBuilder b(100);
  b.key(4, {{0, 4}});
  ASSERT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
  testing::ConfigFile cfg(dir, "MEMCLOSE yes\n");
  const KdxMemStats before = kdx_mem_stats();
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 1, -1), 1u);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(kdx_close(ctx), 1u);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("KDX Memory Allocation and Deallocation stats"), std::string::npos);
  const KdxMemStats after = kdx_mem_stats();
  EXPECT_EQ(after.gets - before.gets, after.frees - before.frees);
  EXPECT_EQ(after.aligned_gets - before.aligned_gets, after.aligned_frees - before.aligned_frees);
  EXPECT_GT(after.gets + after.aligned_gets, before.gets + before.aligned_gets);
}

}  // namespace
}  // namespace tv::kdx

namespace tv::kdx {
namespace {

TEST(KdxOpen, UnbufferedFilesWorkWhereverTheSystemAllowsThem) {
  testing::TempDir dir;
  const std::string path = dir.file("u.kdx");
  kdx_os_set_options(KDX_OSOPT_UNBUFFERED);
  testing::DefBuilder b(100);
  b.key(4, {{0, 4}});
  ASSERT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 0, -1), 1u);
  EXPECT_GE(ctx->sector_size, 512u);
  EXPECT_EQ(kdx_alloc_alignment() % ctx->sector_size, 0u);
  ASSERT_EQ(kdx_set_attr_bucket_size(ctx, 1), 1u);
  const char text[] = "attributes through unbuffered transfers";
  ASSERT_EQ(kdx_write_attributes(ctx, text, sizeof text), 1u);
  EXPECT_EQ(kdx_close(ctx), 1u);
  kdx_os_set_options(0);
  EXPECT_EQ(testing::check_file(path), "");
}

TEST(KdxOpen, ConditionalPrologueWrite) {
  testing::TempDir dir;
  const std::string path = dir.file("c.kdx");
  testing::DefBuilder b(100);
  b.key(4, {{0, 4}});
  ASSERT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), 0, -1), 1u);
  kdxplg_def copy;
  std::memcpy(&copy, ctx->plg, sizeof copy);
  const kdxplg_def before = testing::read_prologue_raw(path);
  ASSERT_EQ(kdx_write_prologue_if_changed(ctx, &copy), 1u);   // same: nothing written
  const kdxplg_def after = testing::read_prologue_raw(path);
  EXPECT_EQ(std::memcmp(&before, &after, 512), 0);
  ctx->plg->totreccnt = 7;
  ASSERT_EQ(kdx_write_prologue_if_changed(ctx, &copy), 1u);
  EXPECT_EQ(testing::read_prologue_raw(path).totreccnt, 7u);
  EXPECT_EQ(kdx_close(ctx), 1u);
}

}  // namespace
}  // namespace tv::kdx

namespace tv::kdx {
namespace {

TEST(KdxOpen, ServiceAndAttachOnlyOpens) {
  testing::TempDir dir;
  const std::string path = dir.file("s.kdx");
  testing::DefBuilder b(100);
  b.key(4, {{0, 4}});
  ASSERT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
  kdxctx_def* svc = nullptr;
  ASSERT_EQ(kdx_open(&svc, path.c_str(), 1, 0), 1u);   // a node with the cache, so the file has one
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx_open_for_service(&ctx, path.c_str()), 1u);
  EXPECT_EQ(ctx->open_mode, KDX_MODE_SHARED);
  EXPECT_EQ(ctx->oplock, nullptr);   // its brackets take no operation lock
  EXPECT_EQ(testing::read_prologue_raw(path).openwrtcnt, 2u);
  EXPECT_EQ(kdx_close_for_service(ctx), 1u);
  EXPECT_EQ(testing::read_prologue_raw(path).openwrtcnt, 1u);
  ASSERT_EQ(kdx_open_attach_only(&ctx, path.c_str(), 2), 1u);
  EXPECT_EQ(ctx->plg, nullptr);      // the prologue is not read
  EXPECT_EQ(ctx->role, 'M');
  EXPECT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(kdx_close(svc), 1u);
  EXPECT_EQ(testing::read_prologue_raw(path).openwrtcnt, 0u);
  EXPECT_EQ(testing::check_file(path), "");
}

}  // namespace
}  // namespace tv::kdx

namespace tv::kdx {
namespace {

// Changes one block of a file and stamps its CRC again, as a writer would have.
template <typename Edit>
void patch_block(const std::string& path, uint32_t n, Edit edit) {
  auto b = testing::read_blocks(path, n, 1);
  ASSERT_EQ(b.size(), 512u);
  auto* hdr = reinterpret_cast<kdxid_def*>(b.data());
  edit(b.data());
  kdxctx_def ctx{};
  ctx.flags = hdr->idflag & KDX_IDF_CRCMODE;
  kdx_crc_stamp(&ctx, hdr);
  testing::write_bytes(path, uint64_t{n - 1} * 512, b.data(), 512);
}

TEST(KdxOpen, DefinitionsFromTheDiskAreCheckedNotTrusted) {
  struct Case {
    const char* what;
    uint32_t block;   // 1 prologue, 7 first key definition, 0 the second one
    void (*edit)(uint8_t*);
    KDX_STATUS expect;
  } cases[] = {
      {"key chain loops", 7, [](uint8_t* b) { reinterpret_cast<kdxkeydef_def*>(b)->keydefptr = 7; }, ks::CORRUPT},
      {"key bucket size 0", 7, [](uint8_t* b) { reinterpret_cast<kdxkeydef_def*>(b)->keybktsize = 0; }, ks::CORRUPT},
      {"two keys with one number", 0, [](uint8_t* b) { reinterpret_cast<kdxkeydef_def*>(b)->keynum = 1; },
       ks::CORRUPT},
      {"no record-update block", 1, [](uint8_t* b) { reinterpret_cast<kdxplg_def*>(b)->recupdptr = 0; }, ks::CORRUPT},
      {"key chain into the ID block", 1, [](uint8_t* b) { reinterpret_cast<kdxplg_def*>(b)->keydefptr = 2; },
       ks::CORRUPT},
      {"record-update block on the ID block", 1,
       [](uint8_t* b) { reinterpret_cast<kdxplg_def*>(b)->recupdptr = 2; }, ks::CORRUPT},
      {"data bucket size 0", 1, [](uint8_t* b) { reinterpret_cast<kdxplg_def*>(b)->databktsize = 0; }, ks::OTHER},
      {"bucket larger than maxbktsize", 1, [](uint8_t* b) { reinterpret_cast<kdxplg_def*>(b)->maxbktsize = 2; },
       ks::BADBLKSIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string path = dir.file("d.kdx");
    testing::DefBuilder b(100);
    b.key(4, {{0, 4}}).key(4, {{4, 4}});
    ASSERT_EQ(kdx_layout_create(path.c_str(), b.build()), 1u);
    const uint32_t second = reinterpret_cast<const kdxkeydef_def*>(testing::read_blocks(path, 7, 1).data())->keydefptr;
    patch_block(path, c.block == 0 ? second : c.block, c.edit);
    kdxctx_def* ctx = nullptr;
    const KDX_STATUS st = kdx_open(&ctx, path.c_str(), 2, -1);
    EXPECT_EQ(st, c.expect);
    EXPECT_EQ(ctx, nullptr);
  }
}

}  // namespace
}  // namespace tv::kdx
