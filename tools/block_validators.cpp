// The checker's block validators: the header (ident area) of any block, its size
// and free state, and the content checks of each structure kind.
#include <cstdarg>
#include <cstring>
#include <set>
#include <vector>

#include "kdx/block_io.h"
#include "kdx/key_bucket.h"
#include "kdx/key_compare.h"
#include "platform/file.h"
#include "tools/checker.h"
#include "tools/checker_internal.h"

namespace tv::tools {

using kdx::kBlockSize;

void chk_err(kdxchk_context* c, int level, const char* format, ...) {
  ++c->errors;
  if (level > c->level) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(c->out, format, ap);
  va_end(ap);
}

void chk_say(kdxchk_context* c, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(c->out, format, ap);
  va_end(ap);
}

bool kdxchk_valid_block(const kdxchk_context* c, uint32_t blk) { return blk >= 7 && blk <= c->file_blocks; }

bool kdxchk_read(kdxchk_context* c, void* buf, uint32_t blk, uint32_t count) {
  if (blk == 0 || count == 0 || blk > c->file_blocks || count > c->file_blocks - blk + 1) return false;
  size_t done = 0;
  const size_t n = size_t{count} * kBlockSize;
  if (platform::file_pread(c->fd, buf, n, uint64_t{blk - 1} * kBlockSize, &done) != 0) return false;
  return done == n;
}

const kdx::kdxkeydef_def* kdxchk_keydef(const kdxchk_context* c, uint32_t keynum) {
  for (const kdx::kdxkeydef_def& kd : c->keydefs) {
    if (kd.keynum == keynum) return &kd;
  }
  return nullptr;
}

int kdxchk_check_ident(kdxchk_context* c, const kdx::kdxid_def* hdr, uint32_t blk) {
  int faults = 0;
  const char* ident = kdx::kdx_block_ident(hdr->bkttype);
  if (hdr->bkttype < 1 || hdr->bkttype > kdx::kMaxBlockType || ident == nullptr ||
      std::memcmp(hdr->ident, ident, 8) != 0) {
    chk_err(c, 3, "?? Invalid Block Type at blk# %u\n", blk);
    ++faults;
  }
  if (hdr->blknum != blk) {
    chk_err(c, 3, "?? Invalid Block Number at blk# %u\n", blk);
    ++faults;
  }
  if (hdr->plgversion == 0 || hdr->plgversion > c->plgversion || (c->plgversion != 0 && hdr->plgversion != c->plgversion)) {
    chk_err(c, 3, "?? Invalid Prologue Version # at blk# %u\n", blk);
    ++faults;
  }
  if (c->recversion_known && hdr->recversion > c->recversion) {
    chk_err(c, 3, "?? Invalid Record Version # at blk# %u\n", blk);
    ++faults;
  }
  const uint64_t revdate = kdx::kdx_load_date(hdr->revdate);
  if (revdate == 0) {
    chk_err(c, 4, "?? Invalid time stamp at blk# %u\n", blk);
    ++faults;
  } else if (revdate > kdx::kdx_date_now()) {
    chk_err(c, 4, "?? Time stamp > current time at blk# %u\n", blk);
    ++faults;
  }
  if (hdr->flink > c->file_blocks || hdr->blink > c->file_blocks) {
    chk_err(c, 3, "?? Invalid Queue Pointers at blk# %u\n", blk);
    ++faults;
  }
  return faults;
}

namespace {


// Blocks a structure of blksize bytes occupies (the cluster block's header
// says 16,328 bytes, yet it always takes 31 blocks).
uint32_t blocks_of(const kdx::kdxid_def* hdr) {
  if (hdr->bkttype == kdx::KDX_BT_CLUSTER) return kdx::kClusterBlocks;
  return (hdr->blksize + kBlockSize - 1) / kBlockSize;
}

// The size a structure of this type must have, 0 when not known.
uint32_t expected_size(const kdxchk_context* c, const kdx::kdxid_def* hdr, const uint8_t* first) {
  switch (hdr->bkttype) {
    case kdx::KDX_BT_PROLOGUE:
    case kdx::KDX_BT_IDBLOCK:
    case kdx::KDX_BT_KEYDEF:
      return 512;
    case kdx::KDX_BT_RECUPD:
      return 2048;
    case kdx::KDX_BT_CLUSTER:
      return kdx::kClusterHeaderBlksize;
    case kdx::KDX_BT_KEYBKT: {
      const kdx::kdxkeydef_def* kd = kdxchk_keydef(c, first[84]);
      return kd != nullptr ? kd->keybktsize * kBlockSize : 0;
    }
    case kdx::KDX_BT_DATABKT:
      return c->databktsize;
    case kdx::KDX_BT_ATTR:
      return c->attrbktsize;
    default:
      return 0;
  }
}

// A size not known from a definition: not 0, whole blocks, and the structure
// ends at the end of the file or is followed by a block with a valid ident.
bool plausible_size(kdxchk_context* c, uint32_t blk, const kdx::kdxid_def* hdr) {
  if (hdr->blksize == 0 || hdr->blksize % kBlockSize != 0) return false;
  const uint64_t end = uint64_t{blk} + hdr->blksize / kBlockSize - 1;
  if (end > c->file_blocks) return false;
  if (end == c->file_blocks) return true;
  uint8_t next[kBlockSize];
  if (!kdxchk_read(c, next, static_cast<uint32_t>(end + 1), 1)) return false;
  const auto* nh = reinterpret_cast<const kdx::kdxid_def*>(next);
  const char* ident = kdx::kdx_block_ident(nh->bkttype);
  return nh->bkttype >= 1 && nh->bkttype <= kdx::kMaxBlockType && ident != nullptr &&
         std::memcmp(nh->ident, ident, 8) == 0;
}

bool crc_ok(kdxchk_context* c, const uint8_t* s) {
  return c->nocrc || kdx::kdx_ok(kdx::kdx_crc_check(reinterpret_cast<const kdx::kdxid_def*>(s), false));
}

// ---- per type ----------------------------------------------------------------------

bool check_prologue(kdxchk_context* c, uint32_t blk, const uint8_t* s) {
  const auto* p = reinterpret_cast<const kdx::kdxplg_def*>(s);
  if (!crc_ok(c, s)) {
    chk_err(c, 3, "?? CRC failed for Prologue at blk# %u\n", blk);
    ++c->maybe[CHK_PROLOGUE];
    return false;
  }
  const uint32_t before = c->errors;
  auto ptr_ok = [&](uint32_t v) { return v == 0 || kdxchk_valid_block(c, v); };
  if (!ptr_ok(p->keydefptr)) chk_err(c, 3, "?? Prologue has bad link to Key definition at blk# %u\n", blk);
  if (p->idblkptr != 2) chk_err(c, 3, "?? Prologue has bad IDBLK pointer at blk# %u\n", blk);
  if (p->recupdptr != 3) chk_err(c, 3, "?? Prologue has bad record update pointer at blk# %u\n", blk);
  // 0: no backup placed yet. The engine clears the pointer when a new bucket
  // takes the backup's block and places a new backup at the next versioned
  // prologue write, so a file open for writing (or left by a crash) has none.
  if (!c->count_only && p->backupplgptr != 0 && !kdxchk_valid_block(c, p->backupplgptr)) {
    chk_err(c, 3, "?? Prologue has bad Backup Prologue block pointer at blk# %u\n", blk);
  }
  if (!ptr_ok(p->freebktptr)) chk_err(c, 3, "?? Prologue has bad free data bucket pointer at blk# %u\n", blk);
  if (!ptr_ok(p->freekeydefptr)) chk_err(c, 3, "?? Prologue has bad free key definition pointer at blk# %u\n", blk);
  if (!ptr_ok(p->attrbktptr)) chk_err(c, 3, "?? Prologue has bad attribute bucket pointer at blk# %u\n", blk);
  if (!kdxchk_valid_block(c, p->filesize)) chk_err(c, 3, "?? Prologue has bad filesize at blk# %u\n", blk);
  if (p->plgsize != 1) chk_err(c, 3, "?? Prologue has bad prologue size at blk# %u\n", blk);
  if (p->recupdsize != 4) chk_err(c, 3, "?? Prologue has bad Record Update size at blk# %u\n", blk);
  if (p->plgversion >= 2) chk_err(c, 3, "?? Prologue has bad Version at blk# %u\n", blk);
  const uint64_t cre = kdx::kdx_load_date(p->credate);
  if (cre == 0) chk_err(c, 4, "?? Prologue has bad creation time stamp at blk# %u\n", blk);
  else if (cre > kdx::kdx_date_now()) chk_err(c, 4, "?? Prologue time stamp > current time at blk# %u\n", blk);
  if (c->errors != before) {
    ++c->bad[CHK_PROLOGUE];
    return false;
  }
  return true;
}

bool check_recupd(kdxchk_context* c, uint32_t blk, const uint8_t* s) {
  const auto* r = reinterpret_cast<const kdx::kdxrecupd_def*>(s);
  if (!crc_ok(c, s)) {
    chk_err(c, 3, "?? CRC failed for RECord UPDate block at blk# %u\n", blk);
    ++c->maybe[CHK_RECUPD];
    return false;
  }
  const uint32_t before = c->errors;
  // A new file holds no segment and record version 0 in both; a file made
  // when new files started at version 1 says 1 in its prologue until its
  // first layout change. Every change then keeps the two equal.
  const bool fresh = r->numsegs == 0 && r->recversion == 0 && c->recversion <= 1;
  if (c->recversion_known && r->recversion != c->recversion && !fresh) {
    chk_err(c, 3, "?? RECord UPDate block has bad record version # at blk# %u\n", blk);
  }
  if (r->maxsegs != kdx::kRecUpdMaxSegs) chk_err(c, 3, "?? RECord UPDate block has bad maximum segments at blk# %u\n", blk);
  if (r->numsegs > kdx::kRecUpdMaxSegs || r->numsegs != r->recversion) {
    chk_err(c, 3, "?? RECord UPDate block has bad number of segments at blk# %u\n", blk);
  }
  const unsigned n = r->numsegs <= kdx::kRecUpdMaxSegs ? r->numsegs : kdx::kRecUpdMaxSegs;
  for (unsigned i = 0; i < n; ++i) {
    if (r->segs[i].recversion != i + 1) {
      chk_err(c, 3, "?? RECord UPDate block has bad record version in segment# %u at blk# %u\n", i, blk);
    }
  }
  if (r->recversion > c->recversion) c->recversion = r->recversion;
  c->recversion_known = true;
  if (c->errors != before) {
    ++c->bad[CHK_RECUPD];
    return false;
  }
  return true;
}

bool check_keydef(kdxchk_context* c, uint32_t blk, const uint8_t* s) {
  const auto* kd = reinterpret_cast<const kdx::kdxkeydef_def*>(s);
  if (!crc_ok(c, s)) {
    chk_err(c, 3, "?? CRC failed for key definition block at blk# %u\n", blk);
    ++c->maybe[CHK_KEYDEF];
    return false;
  }
  if (!c->quiet_stats) {
    chk_say(c, " Key Definition #%u Stats: (bucketsize = %u)\n", static_cast<unsigned>(kd->keynum), kd->keybktsize);
    chk_say(c, "  Key Read Access count : %10u", kd->stats[kdx::KEYSTAT_ACCESSCNT]);
    chk_say(c, "  Key Bucket Split count: %10u\n", kd->stats[kdx::KEYSTAT_BKTSPLITS]);
    chk_say(c, "  Empty Buckets Deleted : %10u", kd->stats[kdx::KEYSTAT_ZEROBKTDELS]);
    chk_say(c, "  Fix First Key Deletes : %10u\n", kd->stats[kdx::KEYSTAT_FIXFIRSTKEYS]);
    if ((kd->keyflag & kdx::KDX_KF_NODUPS) == 0) {
      chk_say(c, "  Duplicate add failures: %10u\n", kd->stats[kdx::KEYSTAT_DUPFAILURES]);
    }
  }
  const uint32_t before = c->errors;
  if (kd->keybktsize == 0) chk_err(c, 3, "?? Key definition contains bad key bucketsize at blk# %u\n", blk);
  // The key buffer is the 8-byte record pointer and the segments' bytes: a
  // definition whose size does not hold them would make every compare of its
  // keys read past the entries.
  uint64_t segbytes = 0;
  for (unsigned i = 0; i < kd->numsegs && i < kdx::kMaxKeySegs; ++i) segbytes += kd->keysegs[i].segsize;
  if (uint64_t{kd->keysize} + 128 > uint64_t{kd->keybktsize} * kBlockSize || kd->keysize < kdx::kRecPtrSize ||
      segbytes + kdx::kRecPtrSize > kd->keysize) {
    chk_err(c, 3, "?? Key definition contains bad key size at blk# %u\n", blk);
  }
  if (kd->keydefptr != 0 && !kdxchk_valid_block(c, kd->keydefptr)) {
    chk_err(c, 3, "?? Key definition has bad link to next at blk# %u\n", blk);
  }
  if (!kdxchk_valid_block(c, kd->keyrootbkt)) {
    chk_err(c, 3, "?? Key definition has bad root bucket pointer at blk# %u\n", blk);
  } else if (kd->keybktsize == 0 || !kdxchk_valid_block(c, kd->keyrootbkt + kd->keybktsize - 1)) {
    chk_err(c, 3, "?? Key definition has bad end of root bucket pointer at blk# %u\n", blk);
  }
  if (kd->freebktptr != 0 && !kdxchk_valid_block(c, kd->freebktptr)) {
    chk_err(c, 3, "?? Key definition has free bucket pointer at blk# %u\n", blk);
  }
  if (kd->numlevels == 0) chk_err(c, 3, "?? Key definition contains bad number of levels at blk# %u\n", blk);
  else if (kd->numlevels > 1024) chk_err(c, 3, "?? Key definition PROBABLY contains too many levels at blk# %u\n", blk);
  if (kd->keytype != 0) chk_err(c, 3, "?? Key definition has BAD key type at blk# %u\n", blk);
  if (kd->numsegs < 1 || kd->numsegs > kdx::kMaxKeySegs) {
    chk_err(c, 3, "?? Key definition has BAD number of segments at blk# %u\n", blk);
  }
  const unsigned n = kd->numsegs <= kdx::kMaxKeySegs ? kd->numsegs : kdx::kMaxKeySegs;
  for (unsigned i = 0; i < n; ++i) {
    const kdx::kdxkeyseg_def& sg = kd->keysegs[i];
    if (sg.segdatatype < 1 || sg.segdatatype > kdx::kMaxDataType) {
      chk_err(c, 3, "?? Key definition segment # %u has BAD datatype at blk# %u\n", i, blk);
    }
    const uint32_t fixed = kdx::kdx_keytype_entry(sg.segdatatype);
    if (sg.segsize == 0 || sg.segsize > kd->keysize || (fixed != 0 && sg.segsize != fixed)) {
      chk_err(c, 3, "?? Key definition segment # %u has BAD size at blk# %u\n", i, blk);
    }
    if (c->prologue_valid && uint64_t{sg.segoff} + sg.segsize > c->plg.maxrecsize) {
      chk_err(c, 3, "?? Key definition segment # %u has BAD offset at blk# %u\n", i, blk);
    }
  }
  if (c->errors != before) {
    ++c->bad[CHK_KEYDEF];
    return false;
  }
  return true;
}

}  // namespace

// The offsets of a key bucket; the entries' order; their pointers. Returns the
// errors found. prev_last: the key buffer of the previous bucket's last entry on
// this level (null when there is none).
uint32_t chk_key_bucket_content(kdxchk_context* c, uint32_t blk, const uint8_t* s, uint32_t size,
                                const kdx::kdxkeydef_def* kd, const uint8_t* prev_last) {
  const uint32_t before = c->errors;
  const auto* kb = reinterpret_cast<const kdx::kdxkeybkt_def*>(s);
  const uint32_t esize = kd != nullptr ? kd->keysize + kdx::kKeyPtrSize : 0;
  if (uint64_t{kb->numptr} * 4 > size || kb->keyoff != size - uint32_t{kb->numptr} * 4) {
    chk_err(c, 3, "?? Key Bucket has bad key offset at blk# %u\n", blk);
    return c->errors - before;   // the offset array cannot be trusted
  }
  if (kb->freeoff < kdx::kKeyEntriesOffset || kb->freeoff > kb->keyoff) {
    chk_err(c, 3, "?? Key Bucket has bad free space offset at blk# %u\n", blk);
    return c->errors - before;
  }
  std::set<uint32_t> seen;
  uint32_t highest = 0;
  std::vector<const uint8_t*> entries;
  for (uint32_t i = 0; i < kb->numptr; ++i) {
    const uint32_t off = u32_at(s, kb->keyoff + size_t{i} * 4);
    if (off < kdx::kKeyEntriesOffset || off >= kb->freeoff || !seen.insert(off).second ||
        (esize != 0 && uint64_t{off} + esize > kb->freeoff)) {
      chk_err(c, 3, "?? Key Bucket has a bad key pointer # %u at blk# %u\n", i, blk);
      continue;
    }
    if (off > highest) highest = off;
    entries.push_back(s + off);
  }
  if (!entries.empty() && (highest >= kb->freeoff || highest >= kb->keyoff)) {
    chk_err(c, 3, "?? Key Bucket has bad free space offset at blk# %u\n", blk);
  }
  if (kd == nullptr || entries.size() != kb->numptr) return c->errors - before;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const uint8_t* e = entries[i];
    if (i == 0 && prev_last != nullptr && kdx::kdx_key_compare_dup(kd, e + 6, prev_last) <= 0) {
      chk_err(c, 3, "?? Key Bucket has FIRST key out of order at blk# %u\n", blk);
    }
    if (i > 0 && kdx::kdx_key_compare_dup(kd, e + 6, entries[i - 1] + 6) <= 0) {
      chk_err(c, 3, "?? Key Bucket has key# %u out of order at blk# %u\n", i, blk);
    }
    if (kb->level > 0 && u16_at(e, 4) != 0) chk_err(c, 3, "?? Key bucket has non-zero keynum in keyptr at blk# %u\n", blk);
    if (!kdxchk_valid_block(c, u32_at(e, 0))) chk_err(c, 3, "?? Key Bucket key# %u has bad keyptr at blk# %u\n", i, blk);
    if (!kdxchk_valid_block(c, u32_at(e, 6))) chk_err(c, 3, "?? Key Bucket key# %u has bad recptr at blk# %u\n", i, blk);
  }
  return c->errors - before;
}

namespace {

bool check_keybkt(kdxchk_context* c, uint32_t blk, const uint8_t* s, uint32_t size, bool is_free) {
  if (!crc_ok(c, s)) {
    chk_err(c, 3, "?? CRC failed for key bucket at blk# %u\n", blk);
    ++c->maybe[CHK_KEYBKT];
    return false;
  }
  if (is_free) return true;
  const uint32_t before = c->errors;
  const auto* kb = reinterpret_cast<const kdx::kdxkeybkt_def*>(s);
  const kdx::kdxkeydef_def* kd = kdxchk_keydef(c, kb->keynum);
  if (kd == nullptr) {
    chk_err(c, 3, "?? Failed to get KEY definitions for key bucket at blk# %u\n", blk);
  } else {
    if (kb->keydefptr != kd->ident.blknum) chk_err(c, 3, "?? Key Bucket has bad keydefptr at blk# %u\n", blk);
    if (uint64_t{kd->keysize} + 128 > size) chk_err(c, 3, "?? Key Bucket has bad bucketsize at blk# %u\n", blk);
    if (kb->level >= kd->numlevels) chk_err(c, 3, "?? Key Bucket has bad level number at blk# %u\n", blk);
    if (blk == kd->keyrootbkt) {
      if (kb->ident.flink != kb->ident.blink) {
        chk_err(c, 3, "?? Key Root Bucket queue hdr (%u:%u - %u) corrupt at blk# %u\n", kb->ident.flink,
                kb->ident.blink, blk, blk);
      }
    } else if (kb->ident.flink == blk && kb->ident.blink == blk) {
      chk_err(c, 3, "?? BOTH Key Bucket queue ptrs point to self at blk# %u\n", blk);
    } else if (kb->ident.flink == blk || kb->ident.blink == blk) {
      chk_err(c, 3, "?? A Key Bucket queue ptr points to self at blk# %u\n", blk);
    }
  }
  (void)chk_key_bucket_content(c, blk, s, size, kd, nullptr);
  if (c->errors != before) {
    ++c->bad[CHK_KEYBKT];
    return false;
  }
  return true;
}

bool check_databkt(kdxchk_context* c, uint32_t blk, const uint8_t* s, uint32_t size, bool is_free) {
  if (!crc_ok(c, s)) {
    chk_err(c, 3, "?? CRC failed for data bucket at blk# %u\n", blk);
    ++c->maybe[CHK_DATABKT];
    return false;
  }
  if (is_free) return true;
  const uint32_t before = c->errors;
  const uint32_t freeoff = u32_at(s, 68);
  const uint32_t recoff = u32_at(s, 72);
  const uint32_t numptr = u16_at(s, 76);
  uint32_t counted = 0;
  if (uint64_t{numptr} * 6 > size || recoff != size - numptr * 6) {
    chk_err(c, 3, "?? Data Bucket has bad record offset at blk# %u\n", blk);
  } else if (freeoff < 128 || freeoff > recoff) {
    chk_err(c, 3, "?? Data Bucket has bad free space offset at blk# %u\n", blk);
  } else {
    std::set<uint32_t> seen;
    uint32_t highest = 0;
    uint32_t used = 0;
    for (uint32_t i = 0; i < numptr; ++i) {
      const uint32_t off = u32_at(s, size - 6 * (size_t{i} + 1));
      if (off == 0) continue;   // a free slot
      ++used;
      if (off < 128 || off >= freeoff || !seen.insert(off).second) {
        chk_err(c, 3, "?? Data Bucket has a bad record pointer # %u at blk# %u\n", i, blk);
        continue;
      }
      if (off > highest) highest = off;
      const uint32_t word = off + 4 <= freeoff ? u32_at(s, off) : 0;
      const bool continued = (word & (1u << 24)) != 0;
      const uint32_t head = continued ? 24 : 4;
      const uint32_t len = word & 0x00FFFFFFu;
      if (uint64_t{off} + head + len > freeoff) {
        chk_err(c, 3, "?? Data Bucket record# %u has bad reclen at blk# %u\n", i, blk);
        continue;
      }
      if (continued) {
        if (!kdxchk_valid_block(c, u32_at(s, off + 4))) {
          chk_err(c, 3, "?? Data Bucket record# %u has bad seg0ptr at blk# %u\n", i, blk);
        }
        const uint32_t next = u32_at(s, off + 12);
        if (next != 0 && !kdxchk_valid_block(c, next)) {
          chk_err(c, 3, "?? Data Bucket record# %u has bad nextsegptr at blk# %u\n", i, blk);
        }
        if (s[off + 20] == 0) ++counted;   // only the first piece is a record
      } else {
        ++counted;
      }
    }
    if (used > 0 && highest >= freeoff) chk_err(c, 3, "?? Data Bucket has bad free space offset at blk# %u\n", blk);
    if (used == 0) chk_say(c, "  ?Data Bucket has ZERO record pointers blk# %u\n", blk);
  }
  if (c->errors != before) {
    ++c->bad[CHK_DATABKT];
    return false;
  }
  c->records_counted += counted;
  return true;
}

bool check_attr(kdxchk_context* c, uint32_t blk, const uint8_t* s, uint32_t size) {
  const auto* a = reinterpret_cast<const kdx::kdxattr_def*>(s);
  if (!crc_ok(c, s)) {
    chk_err(c, 3, "?? CRC failed for attribute bucket at blk# %u\n", blk);
    ++c->maybe[CHK_ATTR];
    return false;
  }
  const uint32_t before = c->errors;
  const bool next_ok = kdxchk_valid_block(c, a->attrbktptr);
  if (a->attrbktptr != 0 && !next_ok) chk_err(c, 3, "?? Attribute bucket has bad link to next at blk# %u\n", blk);
  if (a->segsize > a->totsize) chk_err(c, 3, "?? Attribute segment size > total size at blk# %u\n", blk);
  if (!next_ok && uint64_t{a->segsize} + kdx::kAttrDataOffset > size) {
    chk_err(c, 3, "?? Attribute segment size too large at blk# %u\n", blk);
  }
  c->attrs[blk] = ChkAttr{a->attrbktptr, a->totsize, a->segsize, a->segnum};
  if (c->errors != before) {
    ++c->bad[CHK_ATTR];
    return false;
  }
  return true;
}

}  // namespace

bool kdxchk_validate(kdxchk_context* c, uint32_t blk, const uint8_t* first, bool expect_free, uint32_t* blocks) {
  const auto* hdr = reinterpret_cast<const kdx::kdxid_def*>(first);
  *blocks = 0;
  bool bad_ident = kdxchk_check_ident(c, hdr, blk) > 0;
  // Only the type and block number make the area unusable; version, date and
  // link faults are reported and the structure is still checked.
  const char* ident = kdx::kdx_block_ident(hdr->bkttype);
  const bool type_ok = hdr->bkttype >= 1 && hdr->bkttype <= kdx::kMaxBlockType && ident != nullptr &&
                       std::memcmp(hdr->ident, ident, 8) == 0 && hdr->blknum == blk;
  bool size_ok = false;
  uint32_t size = 0;
  if (type_ok) {
    const uint32_t want = expected_size(c, hdr, first);
    size_ok = want != 0 ? hdr->blksize == want : plausible_size(c, blk, hdr);
    if (!size_ok) chk_err(c, 3, "?? Block size incorrect at blk# %u\n", blk);
    size = hdr->bkttype == kdx::KDX_BT_CLUSTER ? kdx::kClusterBlocks * kBlockSize : hdr->blksize;
  }
  if (!type_ok || !size_ok) {
    chk_err(c, 3, "?? Bad ident area at blk# %u\n", blk);
    ++c->unknown;
    return false;
  }
  *blocks = blocks_of(hdr);
  const bool is_free = (hdr->idflag & 0x1) != 0;   // the free bit of data and key buckets
  if (!expect_free && is_free) {
    chk_err(c, 3, "?? Structure is free and should NOT be at blk# %u\n", blk);
    bad_ident = true;
  } else if (expect_free && !is_free) {
    chk_err(c, 3, "?? Structure is NOT free and should be at blk# %u\n", blk);
    bad_ident = true;
  }
  // The whole structure.
  std::vector<uint8_t> whole(size_t{*blocks} * kBlockSize);
  std::memcpy(whole.data(), first, kBlockSize);
  if (*blocks > 1 && !kdxchk_read(c, whole.data() + kBlockSize, blk + 1, *blocks - 1)) {
    switch (hdr->bkttype) {
      case kdx::KDX_BT_RECUPD:
        chk_err(c, 3, "?? Failed to read RECord UPDate block at blk# %u\n", blk);
        ++c->bad[CHK_RECUPD];
        break;
      case kdx::KDX_BT_KEYBKT:
        chk_err(c, 3, "?? Failed to read key bucket at blk# %u\n", blk);
        ++c->bad[CHK_KEYBKT];
        break;
      case kdx::KDX_BT_DATABKT:
        chk_err(c, 3, "?? Failed to read data bucket at blk# %u\n", blk);
        ++c->bad[CHK_DATABKT];
        break;
      default:
        chk_err(c, 3, "?? Failed to read attribute bucket at blk# %u\n", blk);
        ++c->bad[CHK_ATTR];
        break;
    }
    return false;
  }
  const uint8_t* s = whole.data();
  bool ok = !bad_ident;
  switch (hdr->bkttype) {
    case kdx::KDX_BT_PROLOGUE:
      ok = check_prologue(c, blk, s) && ok;
      break;
    case kdx::KDX_BT_IDBLOCK:
      if (!crc_ok(c, s)) {
        chk_err(c, 3, "?? CRC failed for Identification block at blk# %u\n", blk);
        ++c->bad[CHK_IDENT];
        ok = false;
      }
      break;
    case kdx::KDX_BT_RECUPD:
      ok = check_recupd(c, blk, s) && ok;
      break;
    case kdx::KDX_BT_KEYDEF:
      ok = check_keydef(c, blk, s) && ok;
      break;
    case kdx::KDX_BT_KEYBKT:
      if (size > c->max_keybkt) c->max_keybkt = size;
      ok = check_keybkt(c, blk, s, size, is_free) && ok;
      break;
    case kdx::KDX_BT_DATABKT:
      ok = check_databkt(c, blk, s, size, is_free) && ok;
      break;
    case kdx::KDX_BT_ATTR:
      ok = check_attr(c, blk, s, size) && ok;
      break;
    default:
      break;
  }
  return ok;
}

}  // namespace tv::tools
