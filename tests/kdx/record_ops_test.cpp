// Record storage, record operations, extracts and file creation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "kdx/cache_section.h"
#include "kdx/change_count.h"
#include "kdx/record_locks.h"
#include "kdx/kdx.h"
#include "kdx_fixture.h"
#include "record_test_util.h"

namespace tv::kdx::testing {
namespace {

constexpr uint32_t kRec = 64;

// ---- creation -----------------------------------------------------------------------

// The records an extract over the whole key delivers (to the end of the file).
uint32_t count_by_key(kdxctx_def* ctx, uint32_t key) {
  uint32_t n = 0;
  KDX_STATUS st = kdx_extract_init(ctx, key, 0, nullptr, 0, nullptr);
  while (kdx_ok(st)) {
    uint8_t buf[256];
    uint32_t len = 0;
    kdxrecptr_def rp{};
    st = kdx_extract_read(ctx, &rp, sizeof buf, buf, &len);
    if (kdx_ok(st)) ++n;
  }
  return st == ks::NOMORE ? n : 0;
}

// Each key's root bucket is placed right after its definition, before the next
// key's definition: definition 1, root 1, definition 2, root 2, ...
TEST(CreateTest, EachKeysRootFollowsItsDefinition) {
  TempDir dir;
  const std::string path = dir.file("three.kdx");
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(create_file(&ctx, path,
                        {{0, 12, KDX_DT_CHAR, KDX_KF_NODUPS}, {12, 8, KDX_DT_CHAR, 0}, {20, 4, KDX_DT_CHAR, 0}},
                        100, 0, 0, -1),
            1u);
  ASSERT_EQ(kdx_close(ctx), 1u);
  const kdxplg_def plg = read_prologue_raw(path);
  uint32_t expect = 7;
  uint32_t blk = plg.keydefptr;
  for (int key = 1; key <= 3; ++key) {
    SCOPED_TRACE("key " + std::to_string(key));
    ASSERT_EQ(blk, expect) << "the definition follows the previous key's root";
    const auto kb = read_blocks(path, blk, 1);
    const auto* kd = reinterpret_cast<const kdxkeydef_def*>(kb.data());
    EXPECT_EQ(kd->keyrootbkt, blk + 1) << "the root follows its definition";
    EXPECT_EQ(kd->numlevels, 1u);
    EXPECT_EQ(kd->ident.flink, blk + 1);
    EXPECT_EQ(check_raw_bucket(path, kd->keyrootbkt, kd->keybktsize, KDX_BT_KEYBKT), "");
    expect = kd->keyrootbkt + kd->keybktsize;
    blk = kd->keydefptr;
  }
  EXPECT_EQ(blk, 0u);
  EXPECT_EQ(check_file(path), "");
  // Records go in and come back by every key.
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  for (int i = 0; i < 50; ++i) {
    char id[13], b[9], c[5];
    std::snprintf(id, sizeof id, "ID%010d", i);
    std::snprintf(b, sizeof b, "B%07d", i % 7);
    std::snprintf(c, sizeof c, "C%03d", i);
    const std::vector<uint8_t> r = make_record(100, {{0, id}, {12, b}, {20, c}});
    kdxrecptr_def rp{};
    ASSERT_EQ(kdx_put_record(ctx, &rp, r.data(), 100), 1u);
  }
  for (uint32_t key = 1; key <= 3; ++key) {
    EXPECT_EQ(count_by_key(ctx, key), 50u) << "key " << key;
  }
  ASSERT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(check_file(path), "");
}

// A file laid out as earlier versions made it (both definitions first, then the
// roots) opens, takes records by both keys and checks clean: the layout is only
// where creation puts the buckets, every reader follows the pointers.
TEST(CreateTest, AFileWithTheDefinitionsBeforeTheRootsStillWorks) {
  TempDir dir;
  const std::string path = dir.file("old.kdx");
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(create_file(&ctx, path, {{0, 12, KDX_DT_CHAR, KDX_KF_NODUPS}, {12, 8, KDX_DT_CHAR, 0}}, 100, 0, 0, -1),
            1u);
  ASSERT_EQ(kdx_close(ctx), 1u);
  // Now: 7 definition 1, 8.. root 1, then definition 2 and root 2. Rearranged:
  // 7 definition 1, 8 definition 2, 9.. root 1, root 2 where it was.
  const kdxplg_def plg = read_prologue_raw(path);
  auto kd1 = read_blocks(path, 7, 1);
  auto* k1 = reinterpret_cast<kdxkeydef_def*>(kd1.data());
  const uint32_t size = k1->keybktsize, d2 = k1->keydefptr;
  ASSERT_EQ(k1->keyrootbkt, 8u);
  ASSERT_EQ(d2, 8 + size);
  auto root1 = read_blocks(path, 8, size);
  auto kd2 = read_blocks(path, d2, 1);
  auto* k2 = reinterpret_cast<kdxkeydef_def*>(kd2.data());
  auto root2 = read_blocks(path, k2->keyrootbkt, k2->keybktsize);
  auto stamp = [](std::vector<uint8_t>* b) {
    auto* h = reinterpret_cast<kdxid_def*>(b->data());
    h->crc16 = kdx_bucket_crc(h, h->idflag & KDX_IDF_CRCMODE);
  };
  k1->keydefptr = 8;
  k1->keyrootbkt = 9;
  k1->ident.flink = k1->ident.blink = 9;
  k2->ident.blknum = 8;
  auto* r1 = reinterpret_cast<kdxkeybkt_def*>(root1.data());
  r1->ident.blknum = 9;
  auto* r2 = reinterpret_cast<kdxkeybkt_def*>(root2.data());
  r2->ident.flink = r2->ident.blink = 8;
  r2->keydefptr = 8;
  for (auto* b : {&kd1, &kd2, &root1, &root2}) stamp(b);
  write_bytes(path, 6 * 512, kd1.data(), kd1.size());
  write_bytes(path, 7 * 512, kd2.data(), kd2.size());
  write_bytes(path, 8 * 512, root1.data(), root1.size());
  write_bytes(path, uint64_t{k2->keyrootbkt - 1} * 512, root2.data(), root2.size());
  ASSERT_EQ(read_prologue_raw(path).keydefptr, plg.keydefptr);
  ASSERT_EQ(check_file(path), "");
  ASSERT_EQ(kdx_open(&ctx, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  for (int i = 0; i < 40; ++i) {
    char id[13], b[9];
    std::snprintf(id, sizeof id, "ID%010d", i);
    std::snprintf(b, sizeof b, "B%07d", i % 5);
    const std::vector<uint8_t> r = make_record(100, {{0, id}, {12, b}});
    kdxrecptr_def rp{};
    ASSERT_EQ(kdx_put_record(ctx, &rp, r.data(), 100), 1u);
  }
  for (uint32_t key = 1; key <= 2; ++key) {
    EXPECT_EQ(count_by_key(ctx, key), 40u) << "key " << key;
  }
  ASSERT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(check_file(path), "");
}

TEST(CreateTest, TwoKeyFileLayout) {
  TempDir dir;
  const std::string path = dir.file("two.kdx");
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(create_file(&ctx, path, {{0, 12, KDX_DT_CHAR, KDX_KF_NODUPS}, {12, 8, KDX_DT_CHAR, 0}}, 100, 0, 0, -1),
            1u);
  ASSERT_EQ(kdx_close(ctx), 1u);
  const kdxplg_def plg = read_prologue_raw(path);
  EXPECT_EQ(plg.idblkptr, 2u);
  EXPECT_EQ(plg.recupdptr, 3u);
  EXPECT_EQ(plg.keydefptr, 7u);
  EXPECT_EQ(plg.numkeys, 2);
  EXPECT_EQ(plg.databktsize, 256u);
  EXPECT_EQ(check_raw_bucket(path, 2, 1, KDX_BT_IDBLOCK), "");
  EXPECT_EQ(check_raw_bucket(path, 3, 4, KDX_BT_RECUPD), "");
  EXPECT_EQ(check_raw_bucket(path, 7, 1, KDX_BT_KEYDEF), "");
  // The backup prologue is the last block and filesize names it.
  EXPECT_EQ(plg.backupplgptr, plg.filesize);
  EXPECT_EQ(check_raw_bucket(path, plg.filesize, 1, KDX_BT_PROLOGUE), "");
  auto kd = read_blocks(path, 7, 1);
  const auto* k1 = reinterpret_cast<const kdxkeydef_def*>(kd.data());
  EXPECT_EQ(k1->keysize, 20u);
  EXPECT_EQ(k1->keybktsize, 8u);
  EXPECT_NE(k1->keyrootbkt, 0u);
  EXPECT_NE(k1->keydefptr, 0u);
  EXPECT_EQ(check_file(path), "");
}

TEST(CreateTest, DataBucketSizeFromInirecsize) {
  struct Case {
    uint32_t inirecsize, blocks;
  } cases[] = {{20000, 314}, {100, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inirecsize);
    TempDir dir;
    kdxctx_def* ctx = nullptr;
    ASSERT_EQ(create_file(&ctx, dir.file("d.kdx"), {}, c.inirecsize, 0, 0, -1), 1u);
    EXPECT_EQ(ctx->plg->databktsize, c.blocks);
    ASSERT_EQ(kdx_close(ctx), 1u);
  }
}

TEST(CreateTest, DefinitionBuilderLimits) {
  kdxfile_def* def = nullptr;
  ASSERT_EQ(kdx_new_file_def(&def, 64, 0, 0, 0, KDX_FF_NOCRC), 1u);
  EXPECT_EQ(def->fileflags & KDX_FF_CRCMODE, 0u);
  EXPECT_EQ(def->fileflags & KDX_FF_FIELD3, 0x10u);
  kdxkey_def* key = nullptr;
  ASSERT_EQ(kdx_add_key(def, &key, 0, 0, "A_VERY_LONG_KEY_NAME_OF_FORTY_CHARACTERS  ", 0, 0, 0), 1u);
  EXPECT_EQ(std::string(key->keyname), "A_VERY_LONG_KEY_NAME_OF_FORTY_C");
  for (int i = 0; i < 32; ++i) ASSERT_EQ(kdx_add_segment(key, i, 1, KDX_DT_CHAR), 1u);
  EXPECT_EQ(kdx_add_segment(key, 40, 1, KDX_DT_CHAR), ks::BADKEYSEG);
  for (int i = 1; i < 254; ++i) ASSERT_EQ(kdx_add_key(def, nullptr, 0, 0, "K", 0, 0, 0), 1u);
  EXPECT_EQ(kdx_add_key(def, nullptr, 0, 0, "K", 0, 0, 0), ks::BADKEYDEF);
  kdx_free_file_def(def);
  kdxfile_def* d0 = nullptr;
  ASSERT_EQ(kdx_new_file_def(&d0, 64, 0, 0, 0, 0), 1u);
  EXPECT_EQ(d0->fileflags & KDX_FF_CRCMODE, KDX_CRCMODE_FAST);
  EXPECT_EQ(kdx_add_segment_last(d0, 0, 1, 1), ks::BADKEYSEG);
  kdx_free_file_def(d0);
}

TEST(CreateTest, CreateLikeCopiesKeysAndAttributes) {
  TempDir dir;
  kdxctx_def* src = nullptr;
  ASSERT_EQ(create_file(&src, dir.file("src.kdx"), {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS | KDX_KF_NOCHANGE}}), 1u);
  ASSERT_EQ(kdx_set_attr_bucket_size(src, 1), 1u);
  std::string attr(100, 'x');
  ASSERT_EQ(kdx_write_attributes(src, attr.data(), 100), 1u);
  kdxctx_def* copy = nullptr;
  ASSERT_EQ(kdx_create_like(&copy, src, dir.file("copy.kdx").c_str(), 0), 1u);
  KdxKeyInfo ki{};
  ASSERT_EQ(kdx_get_key_info(copy, 1, &ki), 1u);
  EXPECT_EQ(ki.valuesize, 8u);
  EXPECT_EQ(ki.keyflag & 3, 3u);
  char got[128] = {};
  uint32_t total = 0;
  ASSERT_EQ(kdx_read_attributes(copy, sizeof got, got, &total), 1u);
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(std::string(got, 100), attr);
  EXPECT_EQ(copy->plg->attrbktsize, 1u);
  ASSERT_EQ(kdx_close(copy), 1u);
  ASSERT_EQ(kdx_close(src), 1u);
}

// ---- compression ----------------------------------------------------------------------

TEST(RleTest, EscapesRunsAndTheSmallestLength) {
  std::vector<uint8_t> in(1000, 'Z'), out(1000);
  const size_t n = kdx_rle_compress(in.data(), in.size(), out.data(), 100);
  EXPECT_EQ(n, 100u);
  std::vector<uint8_t> back(1000);
  EXPECT_EQ(kdx_rle_expand(out.data(), n, back.data(), back.size()), 1000u);
  EXPECT_EQ(back, in);
  // A literal 254 is stored twice; a short buffer refuses the expansion.
  const uint8_t lit[] = {1, 254, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  uint8_t c[12], e[12];
  const size_t m = kdx_rle_compress(lit, sizeof lit, c, 0);
  ASSERT_GT(m, 0u);
  EXPECT_EQ(c[1], 254);
  EXPECT_EQ(c[2], 254);
  EXPECT_EQ(kdx_rle_expand(c, m, e, sizeof e), sizeof lit);
  EXPECT_EQ(std::memcmp(e, lit, sizeof lit), 0);
  EXPECT_EQ(kdx_rle_expand(c, m, e, 5), SIZE_MAX);
  // Incompressible input is stored plain.
  const uint8_t plain[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(kdx_rle_compress(plain, sizeof plain, c, 0), 0u);
}

TEST(RleTest, RoundTripsRandomInput) {
  const unsigned seed = std::getenv("KDX_SEED") ? std::atoi(std::getenv("KDX_SEED")) : 4711;
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  for (int t = 0; t < 500; ++t) {
    std::vector<uint8_t> in(1 + rng() % 600);
    for (size_t i = 0; i < in.size();) {
      const size_t run = 1 + rng() % 300;
      const uint8_t v = static_cast<uint8_t>(rng() % 4 == 0 ? 254 : rng());
      for (size_t j = 0; j < run && i < in.size(); ++j) in[i++] = v;
    }
    std::vector<uint8_t> out(in.size()), back(in.size());
    const size_t minlen = rng() % (in.size() + 1);
    const size_t n = kdx_rle_compress(in.data(), in.size(), out.data(), minlen);
    if (n == 0) continue;
    EXPECT_GE(n, std::min(minlen, in.size()));
    ASSERT_EQ(kdx_rle_expand(out.data(), n, back.data(), back.size()), in.size());
    ASSERT_EQ(back, in);
  }
}

// The coder's rules one byte at a time, as the format describes them: the
// stored form of every record depends on them, so the word-at-a-time coder
// must give these bytes exactly.
size_t rle_by_bytes(const uint8_t* in, size_t n, uint8_t* out, size_t minlen) {
  size_t i = 0, o = 0;
  auto put = [&](uint8_t v) {
    if (o >= n) return false;
    out[o++] = v;
    return true;
  };
  auto literal = [&](uint8_t v) { return v == 254 ? put(254) && put(254) : put(v); };
  while (n - i > 2) {
    if (in[i] == in[i + 1] && in[i] == in[i + 2]) {
      const size_t r = n - i;
      size_t run = 3;
      while (run < 256 && run < r && in[i + run] == in[i]) ++run;
      if (o + 3 + (r - run) < minlen) {
        if (r + o + 3 >= minlen + 3) {
          run = r + o + 3 - minlen;
          if (!put(254) || !put(static_cast<uint8_t>(run - 3)) || !put(in[i])) return 0;
          i += run;
        }
        while (i < n) {
          if (!literal(in[i++])) return 0;
        }
        break;
      }
      if (!put(254) || !put(static_cast<uint8_t>(run - 3)) || !put(in[i])) return 0;
      i += run;
      continue;
    }
    if (!literal(in[i++])) return 0;
  }
  while (i < n) {
    if (!literal(in[i++])) return 0;
  }
  return o < n ? o : 0;
}

TEST(RleTest, GivesTheBytesOfTheByteByByteRules) {
  const unsigned seed = std::getenv("KDX_SEED") ? std::atoi(std::getenv("KDX_SEED")) : 4711;
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  for (int t = 0; t < 20000; ++t) {
    // Short stretches of a few byte values (escapes, pairs and triples at
    // every offset of a word), long runs, and lengths around word sizes.
    std::vector<uint8_t> in(rng() % 4 == 0 ? rng() % 24 : 1 + rng() % 700);
    const uint32_t alphabet = 2 + rng() % 6;
    for (size_t i = 0; i < in.size();) {
      const size_t run = rng() % 8 == 0 ? 1 + rng() % 400 : 1 + rng() % 4;
      const uint32_t pick = rng() % alphabet;
      const uint8_t v = static_cast<uint8_t>(pick == 0 ? 254 : pick == 1 ? 255 : 'A' + pick);
      for (size_t j = 0; j < run && i < in.size(); ++j) in[i++] = v;
    }
    const size_t minlen = rng() % 3 == 0 ? 0 : rng() % (in.size() + 2);
    std::vector<uint8_t> want(in.size() + 1), got(in.size() + 1);
    const size_t w = rle_by_bytes(in.data(), in.size(), want.data(), minlen);
    const size_t g = kdx_rle_compress(in.data(), in.size(), got.data(), minlen);
    ASSERT_EQ(g, w) << "case " << t << " length " << in.size() << " minlen " << minlen;
    ASSERT_EQ(std::memcmp(got.data(), want.data(), w), 0) << "case " << t;
  }
}

// ---- record operations ----------------------------------------------------------------

class RecordFile : public ::testing::Test {
 protected:
  void open(std::vector<KeySpec> keys, uint32_t fileflags = 0, int64_t cache = 0, uint32_t databktsize = 2) {
    ASSERT_EQ(create_file(&ctx_, dir_.file("r.kdx"), keys, kRec, databktsize, fileflags, cache), 1u);
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      EXPECT_TRUE(kdx_ok(kdx_close(ctx_)));
    }
  }
  kdxrecptr_def add(const std::vector<uint8_t>& r, KDX_STATUS want = 1) {
    kdxrecptr_def rp{};
    EXPECT_EQ(kdx_put_record(ctx_, &rp, r.data(), static_cast<uint32_t>(r.size())), want);
    return rp;
  }
  std::vector<uint8_t> read(const kdxrecptr_def& rp, KDX_STATUS want = 1) {
    std::vector<uint8_t> b(8192);
    uint32_t len = 0;
    EXPECT_EQ(kdx_read_recptr(ctx_, &rp, static_cast<uint32_t>(b.size()), b.data(), &len), want);
    b.resize(kdx_ok(want) ? len : 0);
    return b;
  }
  TempDir dir_;
  kdxctx_def* ctx_ = nullptr;
};

TEST_F(RecordFile, AddReadPadsToTheSmallestRecord) {
  open({{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {40, 8, KDX_DT_CHAR, 0}});
  EXPECT_EQ(ctx_->plg->minrecsize, 48u);
  std::vector<uint8_t> r = make_record(10, {{0, "AAAA"}});
  const kdxrecptr_def rp = add(r);
  const std::vector<uint8_t> got = read(rp);
  ASSERT_EQ(got.size(), 48u);
  EXPECT_EQ(field(got, 0, 8), "AAAA");
  for (size_t i = 10; i < 48; ++i) EXPECT_EQ(got[i], 0);
  EXPECT_EQ(ctx_->plg->totreccnt, 1u);
  // A short buffer: the first bytes, status 8, the full length.
  uint8_t small[5];
  uint32_t len = 0;
  EXPECT_EQ(kdx_read_recptr(ctx_, &rp, 5, small, &len), ks::PARTIAL);
  EXPECT_EQ(len, 48u);
}

// A fixed record length below the smallest stored record: records are stored
// at the smallest length, and a record of that length (as a read gives it
// back) is written again; only a longer one is too large.
TEST_F(RecordFile, FixedLengthBelowTheSmallestRecord) {
  ASSERT_EQ(create_file(&ctx_, dir_.file("small.kdx"), {{0, 4, KDX_DT_CHAR, KDX_KF_NODUPS}}, 12, 2,
                        KDX_FF_FIXEDLEN, 0),
            1u);
  ASSERT_EQ(ctx_->plg->minrecsize, 32u);
  const kdxrecptr_def rp = add(make_record(12, {{0, "AAAA"}, {4, "12345678"}}));
  std::vector<uint8_t> got = read(rp);
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(field(got, 4, 8), "12345678");
  got[8] = 'X';
  EXPECT_EQ(kdx_update_record(ctx_, &rp, got.data(), static_cast<uint32_t>(got.size())), 1u);
  EXPECT_EQ(field(read(rp), 4, 8), "1234X678");
  add(make_record(32, {{0, "BBBB"}}));
  add(make_record(33, {{0, "CCCC"}}), ks::RECTOOBIG);
}

TEST_F(RecordFile, DuplicateLeavesNoTraceAndChangedNoChangeKeyIsRefused) {
  open({{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS | KDX_KF_NOCHANGE}, {8, 8, KDX_DT_CHAR, KDX_KF_NODUPS}});
  const kdxrecptr_def a = add(make_record(kRec, {{0, "K1"}, {8, "X1"}}));
  add(make_record(kRec, {{0, "K2"}, {8, "X2"}}));
  const uint32_t blocks = ctx_->plg->filesize;
  add(make_record(kRec, {{0, "K3"}, {8, "X1"}}), ks::DUPKEY);
  EXPECT_STREQ(kdx_dup_key_name(ctx_), "KEY2");
  EXPECT_EQ(kdx_status_to_runtime_error(ks::DUPKEY), 310);
  EXPECT_EQ(ctx_->plg->totreccnt, 2u);
  EXPECT_EQ(ctx_->plg->filesize, blocks);
  EXPECT_EQ(scan_key(ctx_, 1).size(), 2u);
  EXPECT_EQ(scan_key(ctx_, 2).size(), 2u);
  EXPECT_EQ(scan_key(ctx_, 0).size(), 2u);
  // Key 1 may not change; key 2 may not repeat.
  auto r = make_record(kRec, {{0, "K9"}, {8, "X1"}});
  EXPECT_EQ(kdx_update_record(ctx_, &a, r.data(), kRec), ks::KEYCHANGE);
  EXPECT_EQ(kdx_status_to_runtime_error(ks::KEYCHANGE), 311);
  r = make_record(kRec, {{0, "K1"}, {8, "X2"}});
  EXPECT_EQ(kdx_update_record(ctx_, &a, r.data(), kRec), ks::DUPKEY);
  EXPECT_EQ(field(read(a), 8, 8), "X1");
  r = make_record(kRec, {{0, "K1"}, {8, "X7"}, {20, "data"}});
  EXPECT_EQ(kdx_update_record(ctx_, &a, r.data(), kRec), 1u);
  auto by2 = scan_key(ctx_, 2);
  ASSERT_EQ(by2.size(), 2u);
  EXPECT_EQ(field(by2[1], 8, 8), "X7");
  EXPECT_EQ(field(by2[1], 20, 4), "data");
}

TEST_F(RecordFile, IdenticalRewriteWritesNothing) {
  open({{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}});
  auto r = make_record(kRec, {{0, "SAME"}});
  const kdxrecptr_def rp = add(r);
  const uint32_t before = ctx_->file_counters[PLGSTAT_UPDATECNT];
  const uint64_t rev = kdx_load_date(ctx_->plg->ident.revdate);
  EXPECT_EQ(kdx_update_record(ctx_, &rp, r.data(), kRec), 1u);
  EXPECT_EQ(ctx_->file_counters[PLGSTAT_UPDATECNT], before);
  EXPECT_EQ(kdx_load_date(ctx_->plg->ident.revdate), rev);
}

TEST_F(RecordFile, DeletedPointerAndReusedSlotGive110) {
  open({{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}});
  const kdxrecptr_def a = add(make_record(kRec, {{0, "A"}}));
  add(make_record(kRec, {{0, "B"}}));
  ASSERT_EQ(kdx_delete_record(ctx_, &a), 1u);
  read(a, ks::DELETED);
  const kdxrecptr_def c = add(make_record(kRec, {{0, "C"}}));
  EXPECT_EQ(c.blkptr, a.blkptr);
  EXPECT_EQ(c.recnum, a.recnum);
  EXPECT_EQ(c.seqnum, static_cast<uint16_t>(a.seqnum + 1));
  read(a, ks::DELETED);
  EXPECT_EQ(kdx_status_to_runtime_error(ks::DELETED), 246);
  EXPECT_EQ(field(read(c), 0, 8), "C");
  EXPECT_EQ(kdx_delete_record(ctx_, &a), ks::DELETED);
}

// A growth writes only the header block of each new free bucket over bytes
// the file did not have (the rest reads back as zeros), and whole buckets
// over bytes it had. Either way every bucket of the free list, on the disk,
// is a good free data bucket whose bytes past the header are zeros, and the
// records added over both growths read back.
TEST_F(RecordFile, FreeBucketsOfAGrowthAreWholeOnTheDiskOverOldBytesToo) {
  const std::string path = dir_.file("r.kdx");
  auto check_free_list = [&](const char* when) {
    const kdxplg_def plg = read_prologue_raw(path);
    uint32_t n = 0;
    for (uint32_t p = plg.freebktptr; p != 0 && n <= plg.filesize; ++n) {
      ASSERT_EQ(check_raw_bucket(path, p, plg.databktsize, KDX_BT_DATABKT), "") << when << " bucket " << p;
      const std::vector<uint8_t> b = read_blocks(path, p, plg.databktsize);
      ASSERT_EQ(b.size(), size_t{plg.databktsize} * 512) << when;
      const auto* h = reinterpret_cast<const kdxdatabkt_def*>(b.data());
      ASSERT_NE(h->ident.idflag & KDX_DBF_FREE, 0u) << when << " bucket " << p;
      for (size_t i = sizeof(kdxdatabkt_def); i < b.size(); ++i) ASSERT_EQ(b[i], 0) << when << " bucket " << p;
      p = h->freebktptr;
    }
    EXPECT_GT(n, 0u) << when;
  };
  open({{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}});
  std::vector<std::string> ids;
  auto add_some = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ids.push_back("R" + std::to_string(100000 + ids.size()));
      add(make_record(kRec, {{0, ids.back()}}));
    }
  };
  add_some(1);
  ASSERT_EQ(kdx_close(ctx_), 1u);
  ctx_ = nullptr;
  check_free_list("first growth");
  // Bytes past the file's end, as an undone growth leaves them.
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const std::vector<uint8_t> junk(size_t{300} * 1024, 0xAB);
  write_bytes(path, static_cast<uint64_t>(st.st_size), junk.data(), junk.size());
  ASSERT_EQ(kdx_open(&ctx_, path.c_str(), KDX_MODE_EXCLWRITER, 0), 1u);
  while (ctx_->plg->freebktptr != 0) add_some(20);
  while (ctx_->plg->freebktptr == 0) add_some(1);   // the second growth, over the junk
  ASSERT_EQ(kdx_close(ctx_), 1u);
  ctx_ = nullptr;
  check_free_list("second growth");
  EXPECT_EQ(check_file(path), "");
  ASSERT_EQ(kdx_open(&ctx_, path.c_str(), KDX_MODE_EXCLWRITER, 0), 1u);
  EXPECT_EQ(ctx_->plg->totreccnt, ids.size());
  std::vector<uint8_t> b(kRec);
  for (const std::string& id : ids) {
    kdxrecptr_def rp{};
    kdxkeyptr_def pos{};
    uint32_t len = 0;
    std::string key = id;
    key.resize(8, '\0');
    ASSERT_EQ(kdx_find_by_key(ctx_, &rp, kRec, b.data(), &len, &pos, key.data(), 1), 1u) << id;
  }
}

TEST_F(RecordFile, DeletingTheLastRecordMovesTheRecycleListToTheFreeList) {
  open({{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}});
  std::vector<kdxrecptr_def> rps;
  for (int i = 0; i < 60; ++i) rps.push_back(add(make_record(kRec, {{0, "R" + std::to_string(100 + i)}})));
  for (size_t i = 0; i + 1 < rps.size(); ++i) ASSERT_EQ(kdx_delete_record(ctx_, &rps[i]), 1u);
  EXPECT_GT(ctx_->plg->recyclebktcnt, 0u);
  ASSERT_EQ(kdx_delete_record(ctx_, &rps.back()), 1u);
  EXPECT_EQ(ctx_->plg->recyclebktcnt, 0u);
  EXPECT_EQ(ctx_->plg->recyclebktptr, 0u);
  EXPECT_EQ(ctx_->plg->totreccnt, 0u);
  EXPECT_EQ(ctx_->plg->ident.flink, 1u);
  EXPECT_EQ(scan_key(ctx_, 0).size(), 0u);
}

TEST_F(RecordFile, ContinuedRecordsKeepTheirPointer) {
  open({{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}}, KDX_FF_NOCOMPRESS);
  const uint32_t b = ctx_->plg->databktsize * 512;
  struct Case {
    uint32_t len;
  } cases[] = {{b - 138}, {b - 137}, {3000}, {64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    std::vector<uint8_t> r(c.len);
    for (uint32_t i = 0; i < c.len; ++i) r[i] = static_cast<uint8_t>(i * 7 + c.len);
    std::snprintf(reinterpret_cast<char*>(r.data()), 8, "L%05u", c.len);
    const kdxrecptr_def rp = add(r);
    EXPECT_EQ(read(rp), r);
    // Rewritten larger and smaller, the pointer stays.
    std::vector<uint8_t> big = r;
    big.resize(c.len * 2 + 500, 0x5A);
    ASSERT_EQ(kdx_update_record(ctx_, &rp, big.data(), static_cast<uint32_t>(big.size())), 1u);
    EXPECT_EQ(read(rp), big);
    std::vector<uint8_t> smallr(r.begin(), r.begin() + 40);
    ASSERT_EQ(kdx_update_record(ctx_, &rp, smallr.data(), 40), 1u);
    EXPECT_EQ(read(rp), smallr);
  }
  EXPECT_EQ(scan_key(ctx_, 0).size(), 4u);
  EXPECT_EQ(scan_key(ctx_, 1).size(), 4u);
}

TEST_F(RecordFile, GenericAndRangeExtracts) {
  open({{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0}});
  const char* names[] = {"SMALL", "SMILE", "SMITH", "SNOW", "A1", "B7", "C2", "D0"};
  int i = 0;
  for (const char* n : names) add(make_record(kRec, {{0, "P" + std::to_string(i++)}, {8, n}}));
  auto run = [&](uint32_t lowlen, const char* low, uint32_t highlen, const char* high) {
    std::vector<std::string> got;
    KDX_STATUS st = kdx_extract_init(ctx_, 2, lowlen, low, highlen, high);
    while (kdx_ok(st)) {
      uint8_t buf[256];
      uint32_t len = 0;
      kdxrecptr_def rp{};
      st = kdx_extract_read(ctx_, &rp, sizeof buf, buf, &len);
      if (kdx_ok(st)) got.push_back(field(std::vector<uint8_t>(buf, buf + len), 8, 8));
    }
    EXPECT_EQ(st, ks::NOMORE);
    return got;
  };
  EXPECT_EQ(run(3, "SMI", 0, nullptr), (std::vector<std::string>{"SMILE", "SMITH"}));
  EXPECT_EQ(run(1, "A", 1, "C"), (std::vector<std::string>{"A1", "B7", "C2"}));
  // After the end the extract is gone: 108 again.
  uint8_t buf[256];
  uint32_t len = 0;
  kdxrecptr_def rp{};
  EXPECT_EQ(kdx_extract_read(ctx_, &rp, sizeof buf, buf, &len), ks::NOMORE);
  EXPECT_EQ(kdx_extract_init(ctx_, 9, 0, nullptr, 0, nullptr), ks::BADKEYNUM);
  // A second extract 1 replaces the first.
  ASSERT_EQ(kdx_extract_init(ctx_, 2, 1, "S", 0, nullptr), 1u);
  ASSERT_EQ(kdx_extract_read(ctx_, &rp, sizeof buf, buf, &len), 1u);
  ASSERT_EQ(kdx_extract_init(ctx_, 2, 1, "D", 0, nullptr), 1u);
  ASSERT_EQ(kdx_extract_read(ctx_, &rp, sizeof buf, buf, &len), 1u);
  EXPECT_EQ(field(std::vector<uint8_t>(buf, buf + len), 8, 8), "D0");
  // Backward over a range and the match form.
  ASSERT_EQ(kdx_extract_init_ex(ctx_, 1, 2, -1, 1, 1, "A", 1, "C"), 1u);
  std::vector<std::string> back;
  while (kdx_ok(kdx_extract_read(ctx_, &rp, sizeof buf, buf, &len))) {
    back.push_back(field(std::vector<uint8_t>(buf, buf + len), 8, 8));
  }
  EXPECT_EQ(back, (std::vector<std::string>{"C2", "B7", "A1"}));
  ASSERT_EQ(kdx_extract_init_ex(ctx_, 1, 2, 1, 0, 2, "ZZ", 0, nullptr), 1u);
  EXPECT_EQ(kdx_extract_read(ctx_, &rp, sizeof buf, buf, &len), ks::KEYNOTFOUND);
}

TEST_F(RecordFile, PhysicalScanBothWays) {
  open({{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}});
  std::vector<kdxrecptr_def> rps;
  for (int i = 0; i < 40; ++i) rps.push_back(add(make_record(kRec, {{0, "R" + std::to_string(100 + i)}})));
  for (int i = 0; i < 40; i += 3) ASSERT_EQ(kdx_delete_record(ctx_, &rps[i]), 1u);
  const auto fwd = scan_key(ctx_, 0);
  EXPECT_EQ(fwd.size(), 26u);
  ASSERT_EQ(kdx_extract_init_ex(ctx_, 1, 0, -1, 1, 0, nullptr, 0, nullptr), 1u);
  std::vector<std::vector<uint8_t>> bwd;
  uint8_t buf[256];
  uint32_t len = 0;
  kdxrecptr_def rp{};
  while (kdx_ok(kdx_extract_read(ctx_, &rp, sizeof buf, buf, &len))) bwd.emplace_back(buf, buf + len);
  ASSERT_EQ(bwd.size(), fwd.size());
  for (size_t i = 0; i < fwd.size(); ++i) EXPECT_EQ(bwd[bwd.size() - 1 - i], fwd[i]);
}

// A rewrite whose second key cannot be replaced (its bucket fails its CRC) puts
// the first key's replaced entry back: the index never names the new value over
// the old data.
TEST_F(RecordFile, FailedRewriteUndoesReplacedKeys) {
  open({{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 8, KDX_DT_CHAR, 0}}, 0, -1);
  const kdxrecptr_def rp = add(make_record(kRec, {{0, "OLD1"}, {8, "OLD2"}}));
  const std::string path = dir_.file("r.kdx");
  ASSERT_EQ(kdx_close(ctx_), 1u);
  ctx_ = nullptr;
  // Spoil key 2's root bucket inside the bytes its fast-mode CRC covers.
  const kdxplg_def plg = read_prologue_raw(path);
  auto kd1 = read_blocks(path, plg.keydefptr, 1);
  auto kd2 = read_blocks(path, reinterpret_cast<const kdxkeydef_def*>(kd1.data())->keydefptr, 1);
  const uint32_t root2 = reinterpret_cast<const kdxkeydef_def*>(kd2.data())->keyrootbkt;
  const uint8_t junk = 0x77;
  write_bytes(path, uint64_t{root2 - 1} * 512 + 100, &junk, 1);
  ASSERT_EQ(kdx_open(&ctx_, path.c_str(), KDX_MODE_EXCLWRITER, -1), 1u);
  auto r = make_record(kRec, {{0, "NEW1"}, {8, "NEW2"}});
  const KDX_STATUS st = kdx_update_record(ctx_, &rp, r.data(), kRec);
  EXPECT_EQ(st, ks::CRCERR);
  EXPECT_EQ(kdx_status_to_runtime_error(st), 324);
  // Key 1 names the old value with the old data, not the new value.
  kdxrecptr_def got{};
  kdxkeyptr_def pos{};
  std::vector<uint8_t> buf(256);
  uint32_t len = 0;
  ASSERT_EQ(kdx_find_by_key(ctx_, &got, 256, buf.data(), &len, &pos, "OLD1\0\0\0\0", 1), 1u);
  EXPECT_EQ(field(buf, 0, 8), "OLD1");
  EXPECT_EQ(field(buf, 8, 8), "OLD2");
  // No entry names NEW1: the first at or after it is the old record's.
  ASSERT_EQ(kdx_find_by_key(ctx_, &got, 256, buf.data(), &len, &pos, "NEW1\0\0\0\0", 1), 1u);
  EXPECT_EQ(field(buf, 0, 8), "OLD1");
  EXPECT_EQ(scan_key(ctx_, 1).size(), 1u);
}

// A reader and a writer of one shared file: the reader follows what the writer
// adds (new roots, new buckets, a grown prologue) by the shared change counts,
// and its own reads change nothing in them.
TEST(SharedReadTest, AReaderFollowsAWritersChangesAndItsReadsChangeNothing) {
  TempDir dir;
  const std::string path = dir.file("s.kdx");
  kdxctx_def* made = nullptr;
  ASSERT_EQ(create_file(&made, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {40, 8, KDX_DT_CHAR, 0}}, kRec, 2), 1u);
  ASSERT_EQ(kdx_close(made), 1u);
  kdxctx_def* w = nullptr;
  kdxctx_def* r = nullptr;
  ASSERT_EQ(kdx_open(&w, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  ASSERT_EQ(kdx_open(&r, path.c_str(), KDX_MODE_READER, 0), 1u);
  ASSERT_NE(r->cache, nullptr);
  const kdxcmb_def* cmb = r->cache->cmb;
  auto rec = [](uint32_t id) {
    char k1[9], k2[9];
    std::snprintf(k1, sizeof k1, "%08u", id * 7919 % 100000);
    std::snprintf(k2, sizeof k2, "%08u", id % 13);
    return make_record(kRec, {{0, k1}, {8, std::to_string(id)}, {40, k2}});
  };
  uint32_t added = 0;
  for (uint32_t batch = 0; batch < 4; ++batch) {
    SCOPED_TRACE(batch);
    for (uint32_t i = 0; i < 400; ++i, ++added) {
      kdxrecptr_def rp{};
      const std::vector<uint8_t> x = rec(added);
      ASSERT_EQ(kdx_put_record(w, &rp, x.data(), kRec), 1u);
    }
    const uint32_t plg = cmb->plg_changes, keydefs = cmb->keydef_changes;
    for (uint32_t id = 0; id < added; ++id) {
      const std::vector<uint8_t> want = rec(id);
      std::vector<uint8_t> got(kRec);
      uint32_t len = 0;
      kdxrecptr_def rp{};
      kdxkeyptr_def pos{};
      ASSERT_EQ(kdx_find_by_key(r, &rp, kRec, got.data(), &len, &pos, want.data(), 1), 1u) << id;
      ASSERT_EQ(got, want);
    }
    EXPECT_EQ(scan_key(r, 2).size(), added) << "every record by the second key";
    EXPECT_EQ(r->plg->totreccnt, added) << "the reader's prologue followed the writer's";
    EXPECT_EQ(r->plg_seen, uint64_t{plg} + 1) << "and is known current";
    EXPECT_EQ(cmb->plg_changes, plg) << "reads write no prologue";
    EXPECT_EQ(cmb->keydef_changes, keydefs) << "reads write no key definition";
  }
  EXPECT_GT(cmb->keydef_changes, 0u) << "the writer's roots moved";
  EXPECT_EQ(kdx_close(r), 1u);
  EXPECT_EQ(kdx_close(w), 1u);
}

// One record of a scan: its pointer, bytes (cut to the buffer) and status.
struct Seen {
  uint64_t rp;
  std::vector<uint8_t> bytes;
  KDX_STATUS st;
  bool operator==(const Seen&) const = default;
};

// Every record an extract over `keynum` (0: physical order) delivers into a
// buffer of `cap` bytes; *end gets the status that ended it.
// `after_first`, when given, runs once the first record is delivered.
std::vector<Seen> scan_all(kdxctx_def* ctx, uint32_t keynum, uint32_t cap, KDX_STATUS* end,
                           const std::function<void()>& after_first = {}) {
  std::vector<Seen> out;
  KDX_STATUS st = kdx_extract_init(ctx, keynum, 0, nullptr, 0, nullptr);
  while (kdx_ok(st)) {
    std::vector<uint8_t> buf(cap);
    uint32_t len = 0;
    kdxrecptr_def rp{};
    st = kdx_extract_read(ctx, &rp, cap, buf.data(), &len);
    if (!kdx_ok(st)) break;
    buf.resize(std::min(len, cap));
    uint64_t v;
    std::memcpy(&v, &rp, 8);
    out.push_back({v, buf, st});
    if (out.size() == 1 && after_first) after_first();
  }
  *end = st;
  return out;
}

// A reader's physical scan reads the cached buckets straight (no record lock
// to take): it must deliver the records, pointers and end that a writer's scan
// (the locked way, bucket by bucket) delivers, over plain, compressed and
// continued records, emptied slots and emptied buckets, and a short buffer
// (which the scans end at the same record with the same status).
TEST(SharedReadTest, AReadersPhysicalScanMatchesAWritersScan) {
  TempDir dir;
  const std::string path = dir.file("p.kdx");
  kdxctx_def* made = nullptr;
  ASSERT_EQ(create_file(&made, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}}, kRec, 2), 1u);
  ASSERT_EQ(kdx_close(made), 1u);
  kdxctx_def* w = nullptr;
  kdxctx_def* r = nullptr;
  ASSERT_EQ(kdx_open(&w, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  // Opened before the writes: its prologue copy knows none of the longer records.
  ASSERT_EQ(kdx_open(&r, path.c_str(), KDX_MODE_READER, 0), 1u);
  std::vector<kdxrecptr_def> rps;
  for (uint32_t i = 0; i < 300; ++i) {
    char key[12];  // room for any 32-bit value; the key field takes the first 8
    std::snprintf(key, sizeof key, "%08u", i % 100000000u);
    std::vector<uint8_t> x = make_record(kRec, {{0, key}});
    if (i % 5 == 1) x.resize(1500, static_cast<uint8_t>('a' + i % 26));   // continued over buckets
    if (i % 7 == 2) x.resize(kRec + 200, 0);                                // compresses well
    if (i % 11 == 3)
      for (size_t j = 8; j < x.size(); ++j) x[j] = static_cast<uint8_t>(j * 31 + i);  // does not
    kdxrecptr_def rp{};
    ASSERT_EQ(kdx_put_record(w, &rp, x.data(), static_cast<uint32_t>(x.size())), 1u) << i;
    rps.push_back(rp);
  }
  // Single slots, then runs long enough to empty whole buckets.
  for (uint32_t i = 0; i < rps.size(); ++i) {
    if (i % 4 == 0 || (i >= 100 && i < 160)) {
      std::vector<uint8_t> buf(2048);
      uint32_t len = 0;
      ASSERT_EQ(kdx_read_recptr(w, &rps[i], 2048, buf.data(), &len), 1u) << i;   // the record lock
      ASSERT_EQ(kdx_delete_record(w, &rps[i]), 1u) << i;
    }
  }
  for (uint32_t cap : {8192u, 100u}) {
    SCOPED_TRACE(cap);
    KDX_STATUS wend = 0, rend = 0;
    const std::vector<Seen> want = scan_all(w, 0, cap, &wend);
    const std::vector<Seen> got = scan_all(r, 0, cap, &rend);
    // A short buffer ends both scans at the first long compressed record (0).
    EXPECT_EQ(want.size(), cap == 8192u ? 300u - 75u - 45u : 0u);
    EXPECT_EQ(rend, wend);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << "record " << i;
  }
  EXPECT_EQ(kdx_close(r), 1u);
  EXPECT_EQ(kdx_close(w), 1u);
}

// Opens made before a writer adds records longer than any they know (records
// that compress, records continued over buckets, enough to split buckets) read
// those records whole: every scan, physical and keyed, whether it reads the
// cached buckets straight (a reader) or locks each record (a shared open),
// delivers what the writer's own scan delivers.
TEST(SharedReadTest, OpensMadeBeforeLongerRecordsWereAddedScanThemWhole) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint32_t keynum;   // 0: physical order
  } cases[] = {{"reader, physical", KDX_MODE_READER, 0},
               {"reader, by key", KDX_MODE_READER, 1},
               {"shared open, physical", KDX_MODE_SHARED, 0},
               {"shared open, by key", KDX_MODE_SHARED, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("g.kdx");
    kdxctx_def* made = nullptr;
    ASSERT_EQ(create_file(&made, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}}, kRec, 2), 1u);
    ASSERT_EQ(kdx_close(made), 1u);
    kdxctx_def* r = nullptr;
    ASSERT_EQ(kdx_open(&r, path.c_str(), c.mode, 0), 1u);
    EXPECT_EQ(r->plg->maxrecsize, kRec) << "knows no longer record";
    kdxctx_def* w = nullptr;
    ASSERT_EQ(kdx_open(&w, path.c_str(), KDX_MODE_SHARED, 0), 1u);
    // Keys grow with i, so the first record in key order is the first added
    // (as it is in physical order): a compressed one, the first a scan reads.
    uint32_t added = 0;
    auto add = [&](uint32_t count, uint32_t longer) {
      for (uint32_t n = 0; n < count; ++n, ++added) {
        const uint32_t i = added;
        char key[9];
        std::snprintf(key, sizeof key, "%08u", i);
        std::vector<uint8_t> x = make_record(kRec, {{0, key}});
        if (i % 3 == 0) {
          x.resize(longer + 600 + i, 0);   // compresses well, expands past a buffer sized for less
          std::memset(x.data() + 300, 'a' + i % 26, 40);
        } else if (i % 3 == 1) {
          x.resize(longer + 1500 + i);   // does not compress: continued over buckets
          for (size_t j = 8; j < x.size(); ++j) x[j] = static_cast<uint8_t>(j * 31 + i);
        }
        kdxrecptr_def rp{};
        ASSERT_EQ(kdx_put_record(w, &rp, x.data(), static_cast<uint32_t>(x.size())), 1u) << i;
      }
    };
    add(240, 0);
    // Then longer records again, added while the second scan is under way:
    // each read after its first meets records its last read knew nothing of.
    for (bool during : {false, true}) {
      SCOPED_TRACE(during ? "added during the scan" : "added before");
      KDX_STATUS end = 0, wend = 0;
      const std::vector<Seen> got =
          scan_all(r, c.keynum, 8192, &end, [&] { during ? add(30, 2000 + added * 8) : void(); });
      const std::vector<Seen> want = scan_all(w, c.keynum, 8192, &wend);
      EXPECT_EQ(wend, ks::NOMORE);
      EXPECT_EQ(want.size(), added);
      EXPECT_EQ(end, wend);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << "record " << i;
    }
    EXPECT_EQ(kdx_close(r), 1u);
    EXPECT_EQ(kdx_close(w), 1u);
  }
}

// An open made before another open added records longer than any it knew
// (compressed, and plain ones continued over buckets) deletes by key and
// puts-or-updates exactly as a fresh open would, whether its copy of the
// prologue counts no records (made on an empty file) or one short record:
// that copy must neither size its reads nor stand for the record count.
TEST(SharedReadTest, AnOpenMadeBeforeTheWritesDeletesAndUpdatesByKey) {
  enum class Op { kDelete, kPutOrUpdate };
  struct Case {
    const char* what;
    Op op;
    uint32_t key;        // the key of the record deleted or put
    uint32_t newlen;     // put-or-update: the length of the record put
    KDX_STATUS status;   // what a fresh open returns
  } cases[] = {
      {"delete a short record", Op::kDelete, 3, 0, ks::SUCCESS},
      {"delete a long compressed record", Op::kDelete, 1, 0, ks::SUCCESS},
      {"delete a long plain record", Op::kDelete, 2, 0, ks::SUCCESS},
      {"delete a missing key", Op::kDelete, 99, 0, ks::KEYNOTFOUND},
      {"update a short record to a long one", Op::kPutOrUpdate, 3, 2500, ks::SUCCESS},
      {"update a long compressed record", Op::kPutOrUpdate, 1, 4000, ks::SUCCESS},
      {"update a long plain record", Op::kPutOrUpdate, 2, kRec, ks::SUCCESS},
      {"put a new key", Op::kPutOrUpdate, 99, kRec, ks::SUCCESS},
  };
  // Record i: short (i % 3 == 0), long and compressing well (1), long and
  // not compressing (2).
  auto keyed = [](uint32_t i, uint32_t len, uint8_t fill) {
    char key[12];  // room for any 32-bit value; the key field takes the first 8
    std::snprintf(key, sizeof key, "%08u", i % 100000000u);
    std::vector<uint8_t> x = make_record(kRec, {{0, key}});
    x.resize(std::max(len, kRec), 0);
    std::memset(x.data() + 20, fill, 30);
    return x;
  };
  auto original = [&](uint32_t i) {
    std::vector<uint8_t> x = keyed(i, i % 3 == 0 ? kRec : 3000 + i, static_cast<uint8_t>('a' + i));
    if (i % 3 == 2)
      for (size_t j = 60; j < x.size(); ++j) x[j] = static_cast<uint8_t>(j * 31 + i);
    return x;
  };
  for (uint32_t known : {0u, 1u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (known ? ", one short record known" : ", made on an empty file"));
      TempDir dir;
      const std::string path = dir.file("u.kdx");
      kdxctx_def* made = nullptr;
      ASSERT_EQ(create_file(&made, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}}, kRec, 2), 1u);
      kdxctx_def* w = nullptr;
      ASSERT_EQ(kdx_close(made), 1u);
      ASSERT_EQ(kdx_open(&w, path.c_str(), KDX_MODE_SHARED, 0), 1u);
      std::map<uint32_t, std::vector<uint8_t>> want;
      auto add = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
          want[i] = original(i);
          kdxrecptr_def rp{};
          ASSERT_EQ(kdx_put_record(w, &rp, want[i].data(), static_cast<uint32_t>(want[i].size())), 1u) << i;
        }
      };
      add(0, known);
      kdxctx_def* a = nullptr;
      ASSERT_EQ(kdx_open(&a, path.c_str(), KDX_MODE_SHARED, 0), 1u);
      ASSERT_EQ(a->plg->totreccnt, known);
      ASSERT_EQ(a->plg->maxrecsize, kRec) << "knows no long record";
      add(known, 9);
      char key[9];
      std::snprintf(key, sizeof key, "%08u", c.key);
      KDX_STATUS st = 0;
      if (c.op == Op::kDelete) {
        st = kdx_delete_by_key(a, key, 1);
        if (st == ks::SUCCESS) want.erase(c.key);
      } else {
        const std::vector<uint8_t> x = keyed(c.key, c.newlen, 'z');
        kdxrecptr_def rp{};
        st = kdx_put_or_update(a, &rp, x.data(), static_cast<uint32_t>(x.size()));
        want[c.key] = x;
      }
      EXPECT_EQ(st, c.status);
      // Each open's scan, the other closed: a shared open keeps the record it
      // read last locked.
      for (kdxctx_def* ctx : {a, w}) {
        KDX_STATUS end = 0;
        const std::vector<Seen> got = scan_all(ctx, 1, 8192, &end);
        EXPECT_EQ(end, ks::NOMORE);
        EXPECT_EQ(kdx_close(ctx), 1u);
        ASSERT_EQ(got.size(), want.size());
        size_t n = 0;
        for (const auto& [i, bytes] : want) EXPECT_EQ(got[n++].bytes, bytes) << "key " << i;
      }
      EXPECT_EQ(check_file(path), "");
    }
  }
}

// The write counts move with every kind of write another open makes (an
// update in place, an add, a delete) and stand still while records are read.
TEST(SharedReadTest, WriteCountsMoveWithEveryWriteAndNotWithReads) {
  TempDir dir;
  const std::string path = dir.file("c.kdx");
  kdxctx_def* made = nullptr;
  ASSERT_EQ(create_file(&made, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}}, kRec, 2), 1u);
  ASSERT_EQ(kdx_close(made), 1u);
  kdxctx_def* w = nullptr;
  kdxctx_def* r = nullptr;
  ASSERT_EQ(kdx_open(&w, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  ASSERT_EQ(kdx_open(&r, path.c_str(), KDX_MODE_READER, 0), 1u);
  kdxrecptr_def a{}, b{};
  std::vector<uint8_t> x = make_record(kRec, {{0, "AAAAAAAA"}});
  ASSERT_EQ(kdx_put_record(w, &a, x.data(), kRec), 1u);
  x = make_record(kRec, {{0, "BBBBBBBB"}});
  ASSERT_EQ(kdx_put_record(w, &b, x.data(), kRec), 1u);
  KdxWriteCounts before, after;
  struct Step {
    const char* what;
    bool writes;
  } steps[] = {{"reads", false}, {"update", true}, {"same bytes again", false}, {"add", true}, {"delete", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<uint8_t> buf(kRec);
    uint32_t len = 0;
    const std::string what = step.what;
    // The writer's record lock is taken first: its read may flush the cache.
    const bool on_a = what == "update" || what == "same bytes again";
    if (on_a) {
      ASSERT_EQ(kdx_read_recptr(w, &a, kRec, buf.data(), &len), 1u);
    }
    if (what == "delete") {
      ASSERT_EQ(kdx_read_recptr(w, &b, kRec, buf.data(), &len), 1u);
    }
    ASSERT_TRUE(kdx_write_counts(r, &before));
    if (what == "reads") {
      EXPECT_EQ(scan_key(r, 1).size(), 2u);
      ASSERT_EQ(kdx_read_recptr(r, &a, kRec, buf.data(), &len), 1u);
    } else if (on_a) {
      x = make_record(kRec, {{0, "AAAAAAAA"}, {20, "changed"}});
      ASSERT_EQ(kdx_update_record(w, &a, x.data(), kRec), 1u);
    } else if (what == "add") {
      kdxrecptr_def c{};
      x = make_record(kRec, {{0, "CCCCCCCC"}});
      ASSERT_EQ(kdx_put_record(w, &c, x.data(), kRec), 1u);
    } else {
      ASSERT_EQ(kdx_delete_record(w, &b), 1u);
    }
    ASSERT_TRUE(kdx_write_counts(r, &after));
    kdx_release_pending(w);
    EXPECT_EQ(!(after == before), step.writes);
  }
  kdxctx_def* nocache = nullptr;
  ASSERT_EQ(kdx_open(&nocache, path.c_str(), KDX_MODE_READER, -1), 1u);
  EXPECT_FALSE(kdx_write_counts(nocache, &before)) << "without a shared cache nothing can be told";
  EXPECT_EQ(kdx_close(nocache), 1u);
  EXPECT_EQ(kdx_close(r), 1u);
  EXPECT_EQ(kdx_close(w), 1u);
}

// Seeded random adds, updates and deletes on three keys (the second with
// duplicates) against an ordered map; after every batch each key delivers the
// map's records in its order and gets by key find what the map holds, and a
// reader opened afterwards finds the same. Run with the third key unique and
// with it allowing duplicates: with key 1 the only unique key, an add inserts
// its key 1 entry where its duplicate test's descent ended (a value added
// again after its delete meets its old entry as a separator on the way down).
void three_keys_against_a_map(uint32_t key3_flags) {
  const unsigned seed = std::getenv("KDX_SEED") ? std::atoi(std::getenv("KDX_SEED")) : 1234;
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  TempDir dir;
  kdxctx_def* ctx = nullptr;
  ASSERT_EQ(create_file(&ctx, dir.file("diff.kdx"),
                        {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}, {8, 4, KDX_DT_CHAR, 0},
                         {12, 4, KDX_DT_ULONGWORD, key3_flags}},
                        kRec, 2),
            1u);
  struct Row {
    kdxrecptr_def rp;
    std::vector<uint8_t> rec;
  };
  std::map<std::string, Row> model;   // by key 1
  uint32_t next3 = 1;
  auto make = [&](const std::string& k1) {
    std::vector<uint8_t> r(kRec + rng() % 100, 0);
    std::memcpy(r.data(), k1.data(), k1.size());
    const std::string k2 = "G" + std::to_string(rng() % 7);
    std::memcpy(r.data() + 8, k2.data(), k2.size());
    const uint32_t k3 = next3 += 1 + rng() % 5;
    std::memcpy(r.data() + 12, &k3, 4);
    for (size_t i = 16; i < r.size(); ++i) r[i] = static_cast<uint8_t>(rng() % 3 ? 'a' + rng() % 3 : 0);
    return r;
  };
  auto check = [&]() {
    auto by1 = scan_key(ctx, 1);
    ASSERT_EQ(by1.size(), model.size());
    size_t i = 0;
    for (const auto& [k, row] : model) {
      std::vector<uint8_t> want = row.rec;
      if (want.size() < by1[i].size()) want.resize(by1[i].size(), 0);
      ASSERT_EQ(by1[i], want) << "key 1 position " << i;
      ++i;
    }
    std::multiset<std::string> want2;
    for (const auto& [k, row] : model) want2.insert(field(row.rec, 8, 4) + "|" + k);
    std::vector<std::string> got2;
    std::string prev;
    for (const auto& r : scan_key(ctx, 2)) {
      const std::string g = field(r, 8, 4);
      ASSERT_LE(prev, g);
      prev = g;
      got2.push_back(g + "|" + field(r, 0, 8));
    }
    ASSERT_EQ(std::multiset<std::string>(got2.begin(), got2.end()), want2);
    std::vector<uint32_t> want3, got3;
    for (const auto& [k, row] : model) {
      uint32_t v;
      std::memcpy(&v, row.rec.data() + 12, 4);
      want3.push_back(v);
    }
    std::sort(want3.begin(), want3.end());
    for (const auto& r : scan_key(ctx, 3)) {
      uint32_t v;
      std::memcpy(&v, r.data() + 12, 4);
      got3.push_back(v);
    }
    ASSERT_EQ(got3, want3);
    ASSERT_EQ(scan_key(ctx, 0).size(), model.size());
    ASSERT_EQ(ctx->plg->totreccnt, model.size());
  };
  // Gets by key through `c`: every stored key 1 and key 3 finds its record; a
  // key 1 value not stored finds the next larger one (108 past the last).
  auto gets = [&](kdxctx_def* c) {
    std::vector<uint8_t> buf(kRec + 100);
    uint32_t len = 0;
    kdxkeyptr_def pos{};
    auto expect_at = [&](const Row& row, KDX_STATUS st, const char* what) {
      ASSERT_EQ(st, 1u) << what;
      std::vector<uint8_t> want = row.rec;
      if (want.size() < len) want.resize(len, 0);
      ASSERT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), want) << what << " " << field(row.rec, 0, 8);
    };
    for (const auto& [k, row] : model) {
      char v1[8] = {};
      std::memcpy(v1, k.data(), k.size());
      kdxrecptr_def rp{};
      expect_at(row, kdx_find_by_key(c, &rp, uint32_t(buf.size()), buf.data(), &len, &pos, v1, 1), "key 1");
      ASSERT_EQ(rp.blkptr, row.rp.blkptr);
      ASSERT_EQ(rp.recnum, row.rp.recnum);
      expect_at(row, kdx_find_by_key(c, &rp, uint32_t(buf.size()), buf.data(), &len, &pos, row.rec.data() + 12, 3),
                "key 3");
      if (::testing::Test::HasFatalFailure()) return;
    }
    for (int probe = 0; probe < 200; ++probe) {
      const std::string k = "K" + std::to_string(rng() % 6000);
      char v1[8] = {};
      std::memcpy(v1, k.data(), k.size());
      kdxrecptr_def rp{};
      const KDX_STATUS st = kdx_find_by_key(c, &rp, uint32_t(buf.size()), buf.data(), &len, &pos, v1, 1);
      const auto it = model.lower_bound(k);
      if (it == model.end()) {
        ASSERT_EQ(st, ks::NOMORE) << k;
      } else {
        expect_at(it->second, st, k.c_str());
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  };
  for (int batch = 0; batch < 6; ++batch) {
    for (int op = 0; op < 300; ++op) {
      const int what = model.size() < 20 ? 0 : static_cast<int>(rng() % 4);
      if (what <= 1) {
        const std::string k1 = "K" + std::to_string(rng() % 5000);
        Row row{{}, make(k1)};
        const KDX_STATUS st = kdx_put_record(ctx, &row.rp, row.rec.data(), static_cast<uint32_t>(row.rec.size()));
        if (model.count(k1)) {
          ASSERT_EQ(st, ks::DUPKEY);
        } else {
          ASSERT_EQ(st, 1u);
          model[k1] = row;
        }
      } else {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        if (what == 2) {
          std::vector<uint8_t> r = make(it->first);
          ASSERT_EQ(kdx_update_record(ctx, &it->second.rp, r.data(), static_cast<uint32_t>(r.size())), 1u);
          it->second.rec = r;
        } else {
          ASSERT_EQ(kdx_delete_record(ctx, &it->second.rp), 1u);
          model.erase(it);
        }
      }
    }
    check();
    if (::testing::Test::HasFatalFailure()) break;
    gets(ctx);
    if (::testing::Test::HasFatalFailure()) break;
  }
  ASSERT_EQ(kdx_close(ctx), 1u);
  EXPECT_EQ(check_file(dir.file("diff.kdx")), "");
  // A reader starting on the closed file (an empty shared cache) gets the same.
  kdxctx_def* reader = nullptr;
  ASSERT_EQ(kdx_open(&reader, dir.file("diff.kdx").c_str(), KDX_MODE_READER, 0), 1u);
  gets(reader);
  EXPECT_EQ(kdx_close(reader), 1u);
}

TEST(RecordDifferentialTest, ThreeKeysAgainstAnOrderedMap) {
  for (uint32_t key3_flags : {uint32_t{KDX_KF_NODUPS}, uint32_t{0}}) {
    SCOPED_TRACE(key3_flags != 0 ? "key 3 unique" : "key 3 with duplicates");
    three_keys_against_a_map(key3_flags);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A put-or-update whose key is new finds the next larger key first; in a shared
// open that find locked the record it landed on. The add must leave no lock
// behind on that record for others to wait on.
TEST(SharedReadTest, PutOrUpdateOfANewKeyLeavesTheNextRecordUnlocked) {
  TempDir dir;
  const std::string path = dir.file("p.kdx");
  kdxctx_def* made = nullptr;
  ASSERT_EQ(create_file(&made, path, {{0, 8, KDX_DT_CHAR, KDX_KF_NODUPS}}, kRec, 2), 1u);
  ASSERT_EQ(kdx_close(made), 1u);
  kdxctx_def* w = nullptr;
  kdxctx_def* a = nullptr;
  ASSERT_EQ(kdx_open(&w, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  ASSERT_EQ(kdx_open(&a, path.c_str(), KDX_MODE_SHARED, 0), 1u);
  kdxrecptr_def two{}, four{}, three{};
  std::vector<uint8_t> x = make_record(kRec, {{0, "00000002"}});
  ASSERT_EQ(kdx_put_record(w, &two, x.data(), kRec), 1u);
  x = make_record(kRec, {{0, "00000004"}});
  ASSERT_EQ(kdx_put_record(w, &four, x.data(), kRec), 1u);
  uint64_t head = 0;
  ASSERT_EQ(kdx_reclock_find(w, &four, &head), ks::RLKNOTFOUND) << "nobody holds record 4 yet";
  x = make_record(kRec, {{0, "00000003"}});
  ASSERT_EQ(kdx_put_or_update(a, &three, x.data(), kRec), 1u);
  EXPECT_EQ(kdx_reclock_find(w, &four, &head), ks::RLKNOTFOUND) << "the add left record 4 locked";
  // The other open locks (reads) and updates record 4 at once.
  uint8_t buf[kRec];
  uint32_t len = 0;
  EXPECT_EQ(kdx_read_recptr(w, &four, kRec, buf, &len), 1u);
  x = make_record(kRec, {{0, "00000004"}, {20, "changed"}});
  EXPECT_EQ(kdx_update_record(w, &four, x.data(), kRec), 1u);
  EXPECT_EQ(kdx_close(a), 1u);
  EXPECT_EQ(kdx_close(w), 1u);
  EXPECT_EQ(check_file(path), "");
}

}  // namespace
}  // namespace tv::kdx::testing
