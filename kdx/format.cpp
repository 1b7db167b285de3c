// Block idents, the engine date, saturating statistics, header set-up and the
// bucket sizes create gives.
#include "kdx/format.h"

#include <cstring>

#include "platform/clock.h"

namespace tv::kdx {

namespace {

constexpr const char* kIdents[kMaxBlockType + 1] = {"ILLEGAL ", "KDXPROLG", "KDXIDBLK", "KDXRECUP", "KDXKYDEF",
                                                    "KDXKYBKT", "KDXDTBKT", "KDXATTR ", "KDXCLU  "};

// 100-ns units from 1601 to 1900.
constexpr uint64_t k1601To1900 = 94354848000000000ull;

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

const char* kdx_block_ident(uint8_t bkttype) { return bkttype <= kMaxBlockType ? kIdents[bkttype] : nullptr; }

uint64_t kdx_date_from_calendar(int y, int yday, int hour, int minute, int second) {
  // The engine's day rule (kept as every stored date was made): for most years
  // it comes out one day below the days since 1 January 1900.
  const int64_t days = 365LL * y + y / 4 - y / 100 + (y + 300) / 400 + yday - 1;
  const int64_t seconds = (static_cast<int64_t>(minute) + hour * 60LL) * 60 + second;
  return static_cast<uint64_t>(days * 86400 + seconds) * 10000000ull + k1601To1900;
}

uint64_t kdx_date_from_unix(int64_t t) {
  int64_t days = t / 86400;
  int64_t rem = t % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  int64_t year = 1970;
  for (;;) {
    const int64_t len = is_leap(year) ? 366 : 365;
    if (days >= 0 && days < len) break;
    if (days < 0) {
      --year;
      days += is_leap(year) ? 366 : 365;
    } else {
      days -= len;
      ++year;
    }
  }
  return kdx_date_from_calendar(static_cast<int>(year - 1900), static_cast<int>(days), static_cast<int>(rem / 3600),
                                static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
}

uint64_t kdx_date_now() {
  // Every bucket written is stamped: the conversion (a walk over the years) is
  // done once per second of the clock and thread.
  thread_local int64_t last_second = -1;
  thread_local uint64_t last_date = 0;
  const int64_t now = platform::wall_time().seconds;
  if (now != last_second) {
    last_date = kdx_date_from_unix(now);
    last_second = now;
  }
  return last_date;
}

void kdx_add_stats(uint32_t slots[16], uint32_t counters[16]) {
  // A saturated slot stays so: its sum is never below kStatSaturated. No
  // branch, so the 16 sums go as a few vector steps (once per operation).
  for (int i = 0; i < 16; ++i) {
    const uint64_t sum = static_cast<uint64_t>(slots[i]) + counters[i];
    slots[i] = static_cast<uint32_t>(sum > kStatSaturated ? kStatSaturated : sum);
    counters[i] = 0;
  }
}

void kdx_init_header(kdxid_def* hdr, uint8_t bkttype, uint32_t blknum, uint32_t blksize, uint32_t idflag,
                     uint8_t plgversion, uint8_t recversion) {
  std::memset(hdr, 0, sizeof *hdr);
  hdr->bkttype = bkttype;
  const char* ident = kdx_block_ident(bkttype);
  if (ident != nullptr) std::memcpy(hdr->ident, ident, 8);
  hdr->blknum = blknum;
  hdr->blksize = blksize;
  hdr->idflag = idflag;
  hdr->plgversion = plgversion;
  hdr->recversion = recversion;
}

uint32_t kdx_data_bucket_blocks(uint32_t asked, uint32_t inirecsize) {
  uint32_t blocks = asked;
  if (blocks == 0) {
    const uint64_t need = 8ull * inirecsize + 368;
    blocks = need > 0x20000 ? static_cast<uint32_t>((need + kBlockSize - 1) / kBlockSize) : 256;
  }
  if (static_cast<uint64_t>(blocks) * kBlockSize > 0xFFFFFF) blocks = kMaxDataBktBlocks;
  return blocks;
}

uint32_t kdx_key_bucket_blocks(uint32_t asked, uint32_t keysize, bool small_buckets) {
  const uint64_t entries = small_buckets ? 4 : 128;
  const uint64_t need = (static_cast<uint64_t>(keysize) + 18) * entries + 128;
  if (static_cast<uint64_t>(asked) * kBlockSize < need) {
    return static_cast<uint32_t>((need + kBlockSize - 1) / kBlockSize);
  }
  return asked;
}

}  // namespace tv::kdx
