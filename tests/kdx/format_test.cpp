// Stored layouts' helpers: the engine date, saturating statistics, bucket sizes,
// headers and the CRC-16.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kdx/block_io.h"
#include "kdx/format.h"

namespace tv::kdx {
namespace {

constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;   // 100-ns units 1601..1970

TEST(KdxFormat, DateFollowsTheDayRule) {
  struct Case {
    int64_t unix_seconds;
    int64_t days_behind_file_time;   // the day rule's known difference
  } cases[] = {
      {1767225600, 1},        // 2026-01-01 00:00:00, not a leap year: one day behind
      {1767225600 + 3723, 1}, // 01:02:03 the same day
      {1709251200, 0},        // 2024-03-01, a leap year: the two agree
      {978307200, 1},         // 2001-01-01
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unix_seconds);
    const uint64_t file_time = static_cast<uint64_t>(c.unix_seconds) * 10000000ull + kFileTimeOf1970;
    EXPECT_EQ(kdx_date_from_unix(c.unix_seconds), file_time - static_cast<uint64_t>(c.days_behind_file_time) * 864000000000ull);
  }
  uint32_t halves[2];
  kdx_store_date(halves, 0x0123456789ABCDEFull);
  EXPECT_EQ(halves[0], 0x89ABCDEFu);   // low half first
  EXPECT_EQ(kdx_load_date(halves), 0x0123456789ABCDEFull);
}

TEST(KdxFormat, StatisticsSaturate) {
  uint32_t slots[16] = {};
  uint32_t counters[16] = {};
  slots[0] = 0xFFFFFFF7u;
  slots[1] = 0xFFFFFFF0u;
  slots[2] = 5;
  slots[3] = 0xFFFFFFFEu;   // above the mark (from an old file) still wraps to the mark
  counters[0] = 3;
  counters[1] = 100;
  counters[2] = 7;
  counters[3] = 2;
  counters[15] = 9;
  kdx_add_stats(slots, counters);
  EXPECT_EQ(slots[0], 0xFFFFFFF7u);   // stays at the mark
  EXPECT_EQ(slots[1], 0xFFFFFFF7u);
  EXPECT_EQ(slots[2], 12u);
  EXPECT_EQ(slots[3], 0xFFFFFFF7u);
  EXPECT_EQ(slots[15], 9u);
  for (uint32_t c : counters) EXPECT_EQ(c, 0u);
}

TEST(KdxFormat, BucketSizesAtCreate) {
  EXPECT_EQ(kdx_data_bucket_blocks(0, 20000), 314u);   // (160,000 + 368) / 512 rounded up
  EXPECT_EQ(kdx_data_bucket_blocks(0, 100), 256u);
  EXPECT_EQ(kdx_data_bucket_blocks(12, 100), 12u);
  EXPECT_EQ(kdx_data_bucket_blocks(40000, 100), 0x7FFFu);   // over 0xFFFFFF bytes
  EXPECT_EQ(kdx_key_bucket_blocks(0, 12, false), 8u);       // (30*128 + 128) / 512
  EXPECT_EQ(kdx_key_bucket_blocks(0, 12, true), 1u);        // (30*4 + 128) / 512
  EXPECT_EQ(kdx_key_bucket_blocks(20, 12, false), 20u);     // big enough as asked
}

TEST(KdxFormat, HeaderInitialisation) {
  kdxid_def h;
  std::memset(&h, 0xAB, sizeof h);
  kdx_init_header(&h, KDX_BT_ATTR, 42, 1024, 0, 1, 3);
  EXPECT_EQ(std::memcmp(h.ident, "KDXATTR ", 8), 0);
  EXPECT_EQ(h.blknum, 42u);
  EXPECT_EQ(h.blksize, 1024u);
  EXPECT_EQ(h.bkttype, KDX_BT_ATTR);
  EXPECT_EQ(h.recversion, 3);
  EXPECT_EQ(h.flink, 0u);
  for (uint8_t b : h.reserved) EXPECT_EQ(b, 0);
  EXPECT_STREQ(kdx_block_ident(KDX_BT_CLUSTER), "KDXCLU  ");
  EXPECT_EQ(kdx_block_ident(9), nullptr);
}

TEST(KdxCrc, ArcCheckValue) {
  EXPECT_EQ(kdx_crc16("123456789", 9), 0xBB3D);
  EXPECT_EQ(kdx_crc16("", 0), 0);
}

// The table-driven CRC against the polynomial worked bit by bit, for every
// length around the eight-byte steps, several starting values, and runs split
// at every point (a continued CRC equals the CRC of the whole).
TEST(KdxCrc, MatchesBitwiseDefinitionAtEveryLengthAndSplit) {
  auto bitwise = [](const uint8_t* p, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
  };
  std::vector<uint8_t> data(67);
  uint32_t x = 12345;
  for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  for (const uint16_t start : {uint16_t{0}, uint16_t{0xFFFF}, uint16_t{0x1234}}) {
    for (size_t n = 0; n <= data.size(); ++n) {
      const uint16_t want = bitwise(data.data(), n, start);
      EXPECT_EQ(kdx_crc16(data.data(), n, start), want) << "length " << n << " start " << start;
      for (size_t cut = 0; cut <= n; cut += 3) {
        EXPECT_EQ(kdx_crc16(data.data() + cut, n - cut, kdx_crc16(data.data(), cut, start)), want)
            << "length " << n << " split at " << cut;
      }
    }
  }
}

TEST(KdxCrc, FastModeCoversTheFirstAndLast128Bytes) {
  std::vector<uint8_t> buf(2048);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7);
  auto* hdr = reinterpret_cast<kdxid_def*>(buf.data());
  kdx_init_header(hdr, KDX_BT_DATABKT, 9, 2048, 0, 1, 1);
  kdxctx_def ctx{};
  ctx.flags = KDX_CRCMODE_FAST;
  kdx_crc_stamp(&ctx, hdr);
  EXPECT_EQ(hdr->idflag & KDX_IDF_CRCMODE, KDX_CRCMODE_FAST);
  std::vector<uint8_t> expect_input(buf.begin(), buf.begin() + 128);
  expect_input[40] = expect_input[41] = 0;
  expect_input.insert(expect_input.end(), buf.end() - 128, buf.end());
  EXPECT_EQ(hdr->crc16, kdx_crc16(expect_input.data(), expect_input.size()));
  const uint16_t crc = hdr->crc16;
  buf[1000] ^= 0xFF;   // outside the covered bytes
  EXPECT_EQ(kdx_bucket_crc(hdr, hdr->idflag), crc);
  EXPECT_EQ(kdx_crc_check(hdr, false), 1u);
  buf[2000] ^= 0xFF;
  EXPECT_NE(kdx_bucket_crc(hdr, hdr->idflag), crc);
  EXPECT_EQ(kdx_crc_check(hdr, false), ks::CRCERR);
  EXPECT_EQ(kdx_crc_check(hdr, true), 1u);   // skip
}

TEST(KdxCrc, WholeModeAndNoCrcStamp) {
  std::vector<uint8_t> buf(1024);
  auto* hdr = reinterpret_cast<kdxid_def*>(buf.data());
  kdx_init_header(hdr, KDX_BT_KEYBKT, 3, 1024, 0, 1, 1);
  kdxctx_def ctx{};
  kdx_crc_stamp(&ctx, hdr);   // mode 0: the whole bucket
  buf[700] ^= 1;
  EXPECT_EQ(kdx_crc_check(hdr, false), ks::CRCERR);
  ctx.flags = KDX_CF_NOCRC | KDX_CRCMODE_FAST;
  hdr->idflag = KDX_CRCMODE_FAST;
  kdx_crc_stamp(&ctx, hdr);
  EXPECT_EQ(hdr->idflag & (KDX_IDF_NOCRC | KDX_IDF_CRCMODE), KDX_IDF_NOCRC);
  buf[5] ^= 1;
  EXPECT_EQ(kdx_crc_check(hdr, false), 1u);   // no CRC: read back without a check anywhere
  EXPECT_NE(kdx_load_date(hdr->revdate), 0u);
}

}  // namespace
}  // namespace tv::kdx
