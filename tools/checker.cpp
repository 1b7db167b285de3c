// The checker's driver: the prologue, ID, record-update and key definition
// checks, the whole-file scan, the attribute chain, the data bucket queue, the
// level walk of every key, the keys down to the data, and the error summary.
#include "tools/checker.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "kdx/block_index.h"
#include "kdx/cache_api.h"
#include "kdx/key_bucket.h"
#include "kdx/key_compare.h"
#include "kdx/open_close.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "tools/checker_internal.h"
#include "tools/tool_output.h"

namespace tv::tools {

namespace {

using kdx::kBlockSize;
constexpr int16_t kCheckOp = 45;   // the operation code the checker holds the file under
constexpr uint32_t kMaxWalkLevels = 64;


std::string status_text(kdx::KDX_STATUS st) {
  const char* t = kdx::kdx_status_text_of(st);
  return t != nullptr ? t : "";
}

// ---- prologue, ID block, record-update block, key definitions ----------------------

void use_prologue(kdxchk_context* c, const uint8_t* block) {
  std::memcpy(&c->plg, block, sizeof c->plg);
  c->prologue_valid = true;
  c->plgversion = c->plg.plgversion;
  c->recversion = c->plg.recversion;
  c->recversion_known = true;
  c->databktsize = c->plg.databktsize * kBlockSize;
  c->attrbktsize = c->plg.attrbktsize * kBlockSize;
  // Blocks past the prologue's file size are not in use (a crash may leave a
  // bucket written there before the prologue that would have claimed it).
  if (c->plg.filesize >= 7 && c->plg.filesize < c->file_blocks) c->file_blocks = c->plg.filesize;
}

void check_prologues(kdxchk_context* c) {
  chk_say(c, " Checking Prologues\n");
  uint8_t block[kBlockSize];
  bool first_valid = false;
  uint32_t size = 0;
  if (!kdxchk_read(c, block, 1, 1)) {
    chk_err(c, 3, "?? Failed to read the first Prologue Block at blk# %u\n", 1u);
  } else if (kdxchk_validate(c, 1, block, false, &size) &&
             reinterpret_cast<const kdx::kdxid_def*>(block)->bkttype == kdx::KDX_BT_PROLOGUE) {
    first_valid = true;
    use_prologue(c, block);
    const uint32_t sector = c->engine != nullptr && c->engine->sector_size != 0 ? c->engine->sector_size : kBlockSize;
    chk_say(c, " # Sector Size = %d \n", static_cast<int>(sector));
    chk_say(c, " Prologue Stats: (data bucketsize = %u) (maxrecsize = %u)\n", c->plg.databktsize, c->plg.maxrecsize);
    const uint32_t* st = c->plg.stats;
    chk_say(c, "  # Prologue Updates: %10u", st[kdx::PLGSTAT_UPDATECNT]);
    chk_say(c, "  # Record Deletes  : %10u\n", st[kdx::PLGSTAT_DELETECNT]);
    chk_say(c, "  # Prologue Fixes  : %10u", st[kdx::PLGSTAT_FIXPLGCNT]);
    chk_say(c, "  #Plg Reccnt < Orig: %10u\n", st[kdx::PLGSTAT_RECCNTLESS]);
    chk_say(c, "  #Recycle moves    : %10u", st[kdx::PLGSTAT_RECYCLES]);
    chk_say(c, "  #Extent Seg Delete: %10u\n", st[kdx::PLGSTAT_EXTENTDELS]);
    chk_say(c, "  #Extent Bkt Delete: %10u\n", st[kdx::PLGSTAT_EXTENTBKTDELS]);
  }
  // The backup prologue: from its pointer, or near the end when block 1 is bad.
  uint32_t from = 0;
  if (first_valid) {
    from = c->plg.backupplgptr;
  } else {
    from = c->file_blocks > 27 ? c->file_blocks - 20 : 7;
  }
  for (uint32_t b = from; b != 0 && b <= c->file_blocks; ++b) {
    if (!kdxchk_read(c, block, b, 1)) {
      chk_err(c, 3, "?? Failed to read block for Backup Prologue Block at blk# %u\n", b);
      continue;
    }
    if (reinterpret_cast<const kdx::kdxid_def*>(block)->bkttype != kdx::KDX_BT_PROLOGUE) continue;
    if (kdxchk_validate(c, b, block, false, &size) && !c->prologue_valid) use_prologue(c, block);
  }
  if (first_valid) {
    chk_say(c, " Original Code version: %.7s - Current code version %.7s\n", c->plg.origcodeversion,
            c->plg.codeversion);
  } else {
    chk_say(c, "?? Errors found in Prologues\n");
  }
}

// True when the block validates; its bytes are then in *kept (when given).
bool check_fixed_block(kdxchk_context* c, uint32_t blk, uint32_t blocks, const char* title, const char* name,
                       const char* summary, std::vector<uint8_t>* kept = nullptr) {
  chk_say(c, "%s", title);
  std::vector<uint8_t> buf(size_t{blocks} * kBlockSize);
  uint32_t size = 0;
  if (!kdxchk_read(c, buf.data(), blk, blocks)) {
    chk_err(c, 3, "?? Failed to read the %s at blk# %u\n", name, blk);
  } else if (kdxchk_validate(c, blk, buf.data(), false, &size)) {
    if (kept != nullptr) *kept = std::move(buf);
    return true;
  } else {
    chk_err(c, 3, "?? Bad %s at blk# %u\n", name, blk);
  }
  chk_say(c, "%s", summary);
  return false;
}

void add_keydef(kdxchk_context* c, const uint8_t* block) {
  const auto* kd = reinterpret_cast<const kdx::kdxkeydef_def*>(block);
  if (kdxchk_keydef(c, kd->keynum) == nullptr) c->keydefs.push_back(*kd);
}

void check_keydefs(kdxchk_context* c) {
  chk_say(c, " Checking KEY DEFinition Blocks\n");
  uint8_t block[kBlockSize];
  uint32_t size = 0;
  bool failed = !c->prologue_valid;
  uint32_t read = 0;
  if (c->prologue_valid) {
    uint32_t p = c->plg.keydefptr;
    while (p != 0) {
      if (read > 255) {
        failed = true;
        break;
      }
      if (!kdxchk_read(c, block, p, 1)) {
        chk_err(c, 3, "?? Failed to read the Key definition at blk# %u\n", p);
        failed = true;
        break;
      }
      if (!kdxchk_validate(c, p, block, false, &size) ||
          reinterpret_cast<const kdx::kdxid_def*>(block)->bkttype != kdx::KDX_BT_KEYDEF) {
        failed = true;
        break;
      }
      add_keydef(c, block);
      ++read;
      p = reinterpret_cast<const kdx::kdxkeydef_def*>(block)->keydefptr;
    }
    if (!failed && read != c->plg.numkeys) {
      chk_err(c, 3, "?? Number of KEY DEFinitions read doesn't match number of keys\n");
      failed = true;
    }
  }
  if (!failed) return;
  chk_err(c, 3, "?? Key definition chain is broken; scanning entire file for keydefs\n");
  for (uint32_t b = 7; b <= c->file_blocks;) {
    uint32_t blocks = 0;
    if (kdxchk_read(c, block, b, 1)) {
      const auto* h = reinterpret_cast<const kdx::kdxid_def*>(block);
      if (h->bkttype == kdx::KDX_BT_KEYDEF && (h->idflag & 1) == 0) {
        if (kdxchk_validate(c, b, block, false, &blocks)) add_keydef(c, block);
      } else if (h->bkttype >= 1 && h->bkttype <= kdx::kMaxBlockType && h->blknum == b) {
        blocks = h->bkttype == kdx::KDX_BT_CLUSTER ? kdx::kClusterBlocks : (h->blksize + kBlockSize - 1) / kBlockSize;
      }
    }
    b += blocks != 0 ? blocks : 1;
  }
  chk_say(c, "?? Errors found in KEY DEFinition Blocks\n");
}

// ---- whole file, attributes, data queue ---------------------------------------------

void scan_file(kdxchk_context* c) {
  chk_say(c, " Scanning the file for valid structures\n");
  c->quiet_stats = true;
  uint8_t block[kBlockSize];
  for (uint32_t b = 7; b <= c->file_blocks;) {
    if (!kdxchk_read(c, block, b, 1)) {
      chk_err(c, 3, "?? Failed to read block at blk# %u\n", b);
      ++b;
      continue;
    }
    const bool own_free = (reinterpret_cast<const kdx::kdxid_def*>(block)->idflag & 1) != 0;
    uint32_t blocks = 0;
    if (!kdxchk_validate(c, b, block, own_free, &blocks)) chk_err(c, 3, "?? Failed to validate block at blk# %u\n", b);
    b += blocks != 0 ? blocks : 1;
  }
  c->quiet_stats = false;
  c->scanned = true;
  if (c->prologue_valid && c->records_counted != c->plg.totreccnt) {
    chk_err(c, 3, "?? Record count (%u) does not match prologue value (%u)\n", c->records_counted, c->plg.totreccnt);
  } else {
    chk_say(c, " Total Records in file: %u\n", c->records_counted);
  }
}

void check_attributes(kdxchk_context* c) {
  if (!c->prologue_valid || c->plg.attrbktptr == 0) return;
  uint32_t p = c->plg.attrbktptr;
  uint32_t i = 0;
  uint32_t total = 0;
  uint64_t sum = 0;
  while (p != 0 && i <= c->file_blocks) {
    auto it = c->attrs.find(p);
    if (it == c->attrs.end()) break;   // the bucket itself was reported by the scan
    const ChkAttr& a = it->second;
    if (i == 0) total = a.totsize;
    if (a.segnum != i) chk_err(c, 3, "?? Attribute segment out of order (%u/%u) at blk# %u\n", a.segnum, i, p);
    if (a.totsize != total) chk_err(c, 3, "?? Attribute segment total size wrong at blk# %u\n", p);
    sum += a.segsize;
    p = a.next;
    ++i;
  }
  if (sum != total) chk_err(c, 3, "?? Attribute REAL total size not correct (%u/%u)\n", static_cast<uint32_t>(sum), total);
  chk_say(c, " Attribute size = %u\n", total);
}

void check_data_queue(kdxchk_context* c) {
  chk_say(c, " Validating the Data Bucket Queue\n");
  if (!c->prologue_valid) return;
  uint8_t block[kBlockSize];
  uint32_t prev = 1;
  uint32_t p = c->plg.ident.flink;
  for (uint32_t n = 0; p != 1 && n <= c->file_blocks; ++n) {
    if (p == 0 || !kdxchk_read(c, block, p, 1)) {
      chk_err(c, 3, "?? Failed to read block at blk# %u\n", p);
      return;
    }
    const auto* h = reinterpret_cast<const kdx::kdxid_def*>(block);
    if (h->blink != prev) chk_err(c, 3, "?? BAD Queue Backward Link at blk# %u\n", p);
    prev = p;
    p = h->flink;
  }
  if (p != 1) return;   // a loop that never returns to the prologue
  if (c->plg.ident.blink != prev) chk_err(c, 3, "?? BAD Queue Backward Link at blk# %u\n", 1u);
}

// ---- the level walk of one key -------------------------------------------------------

struct WalkBucket {
  std::vector<uint8_t> bytes;
  const kdx::kdxkeybkt_def* hdr() const { return reinterpret_cast<const kdx::kdxkeybkt_def*>(bytes.data()); }
  // Entry i in key order, or null when its offset is unusable.
  const uint8_t* entry(uint32_t i, uint32_t esize) const {
    const auto* h = hdr();
    if (i >= h->numptr || uint64_t{h->keyoff} + 4 * (uint64_t{i} + 1) > bytes.size()) return nullptr;
    const uint32_t off = u32_at(bytes.data(), h->keyoff + size_t{i} * 4);
    if (off < kdx::kKeyEntriesOffset || uint64_t{off} + esize > bytes.size()) return nullptr;
    return bytes.data() + off;
  }
};

bool read_key_bucket(kdxchk_context* c, const kdx::kdxkeydef_def& kd, uint32_t blk, uint32_t level, WalkBucket* b) {
  b->bytes.assign(size_t{kd.keybktsize} * kBlockSize, 0);
  if (!kdxchk_read(c, b->bytes.data(), blk, kd.keybktsize)) {
    chk_err(c, 3, "?? Failed to read key bucket at blk# %u\n", blk);
    return false;
  }
  if (b->hdr()->level != level) {
    chk_err(c, 3, "?? key bucket has bad level number at blk# %u\n", blk);
    return false;
  }
  return true;
}

void check_key_queues(kdxchk_context* c, const kdx::kdxkeydef_def& kd) {
  const uint32_t keynum = kd.keynum;
  chk_say(c, " Checking Key Bucket Queues for key# %u\n", keynum);
  const uint32_t levels = kd.numlevels;
  const uint32_t kdblk = kd.ident.blknum;
  if (levels == 0 || levels > kMaxWalkLevels || kd.keybktsize == 0 || !kdxchk_valid_block(c, kd.keyrootbkt) ||
      kd.keysize < kdx::kRecPtrSize || uint64_t{kd.keysize} + 128 > uint64_t{kd.keybktsize} * kBlockSize) {
    return;   // the definition's own faults were reported
  }
  const uint32_t esize = kd.keysize + kdx::kKeyPtrSize;
  const uint32_t root = kd.keyrootbkt;
  WalkBucket b;
  if (!read_key_bucket(c, kd, root, levels - 1, &b)) return;
  if (levels > 1 && (b.hdr()->ident.flink != root || b.hdr()->ident.blink != root)) {
    chk_err(c, 3, "?? Rootbkt (%u) has bad queue %u:%u\n", root, b.hdr()->ident.flink, b.hdr()->ident.blink);
  }
  if (levels == 1 && (b.hdr()->ident.flink != kdblk || b.hdr()->ident.blink != kdblk || kd.ident.flink != root ||
                      kd.ident.blink != root)) {
    chk_err(c, 3, "?? Keydef(%u) %u:%u OR Rootbkt(%u) %u:%u has bad queue\n", kdblk, kd.ident.flink, kd.ident.blink,
            root, b.hdr()->ident.flink, b.hdr()->ident.blink);
  }
  // Each level: its buckets in the order their parents name them, with the key
  // buffer each parent entry carries for its child.
  std::vector<uint32_t> blocks = {root};
  std::vector<std::vector<uint8_t>> parent_keys(1);
  std::vector<uint32_t> parent_blks = {0};
  uint32_t counted = 0;
  bool broken = false;
  for (int32_t level = static_cast<int32_t>(levels) - 1; level >= 0 && !broken; --level) {
    std::vector<uint32_t> next_blocks;
    std::vector<std::vector<uint8_t>> next_keys;
    std::vector<uint32_t> next_parents;
    uint32_t prev = 0, prev_flink = 0, first = 0, last_flink = 0;
    std::vector<uint8_t> prev_last;
    if (blocks.size() > c->file_blocks) break;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const uint32_t blk = blocks[i];
      if (i > 0 && prev_flink != blk) {
        chk_err(c, 3, "?? KeyPtr (%u) blk# %u does not agree with qfl %u at blk# %u\n", static_cast<uint32_t>(i), blk,
                prev_flink, prev);
        broken = true;
        break;
      }
      if (!read_key_bucket(c, kd, blk, static_cast<uint32_t>(level), &b)) {
        broken = true;
        break;
      }
      const auto* h = b.hdr();
      if (i > 0 && h->ident.blink != prev) {
        chk_err(c, 3, "?? KeyPtr blk# %u does not agree with qbl %u at blk# %u\n", blk, h->ident.blink, blk);
        broken = true;
        break;
      }
      if (i == 0) first = blk;
      if (i == 0 && level == 0 && levels > 1 && (h->ident.blink != kdblk || kd.ident.flink != blk)) {
        chk_err(c, 3, "?? Level 0 start Key bucket has bad queue at blk# %u\n", blk);
      }
      if (h->numptr == 0 && blk != root) chk_err(c, 3, "?? key bucket has no valid key in it at blk# %u\n", blk);
      const uint8_t* e0 = h->numptr > 0 ? b.entry(0, esize) : nullptr;
      if (h->numptr > 0 && e0 == nullptr) {
        chk_err(c, 3, "?? Key Level Chk Bkt key pointer 0 bad at blk# %u\n", blk);
        broken = true;
        break;
      }
      // The parent's entry and the child's first entry carry one key buffer.
      if (!parent_keys[i].empty() && e0 != nullptr &&
          kdx::kdx_key_compare_dup(&kd, parent_keys[i].data(), e0 + kdx::kKeyPtrSize) != 0) {
        chk_err(c, 3, "?? Keys %u:%u do not agree (%u) for bkts at blks %u:%u\n", static_cast<uint32_t>(i), 0u,
                static_cast<uint32_t>(level), parent_blks[i], blk);
      }
      if (e0 != nullptr && !prev_last.empty() &&
          kdx::kdx_key_compare_dup(&kd, e0 + kdx::kKeyPtrSize, prev_last.data()) <= 0) {
        chk_err(c, 3, "?? Key Bucket has FIRST key out of order at blk# %u\n", blk);
      }
      for (uint32_t k = 0; k < h->numptr; ++k) {
        const uint8_t* e = b.entry(k, esize);
        if (e == nullptr) {
          chk_err(c, 3, "?? Key Level Get Rest key pointer %u bad at blk# %u\n", k, blk);
          broken = true;
          break;
        }
        if (level > 0) {
          next_blocks.push_back(u32_at(e, 0));
          next_keys.emplace_back(e + kdx::kKeyPtrSize, e + kdx::kKeyPtrSize + kd.keysize);
          next_parents.push_back(blk);
        }
        if (k + 1 == h->numptr) prev_last.assign(e + kdx::kKeyPtrSize, e + kdx::kKeyPtrSize + kd.keysize);
      }
      if (broken) break;
      if (level == 0) counted += h->numptr;
      prev = blk;
      prev_flink = h->ident.flink;
      last_flink = h->ident.flink;
    }
    if (broken) break;
    // The level's queue closes: above the leaves on its first bucket, at the
    // leaves through the key definition.
    const bool closes = level == 0 ? last_flink == kdblk && kd.ident.blink == prev : last_flink == first;
    if (!closes) chk_err(c, 3, "?? Key level %u queue bad at blk# %u\n", static_cast<uint32_t>(level), prev);
    blocks = std::move(next_blocks);
    parent_keys = std::move(next_keys);
    parent_blks = std::move(next_parents);
  }
  if (c->scanned && (broken || counted != c->records_counted)) {
    chk_err(c, 3, "?? Key# %u Record count (%u) does not match data level value (%u)\n", keynum, counted,
            c->records_counted);
  } else {
    chk_say(c, " Key# %u Records: %u\n", keynum, counted);
  }
}

// ---- keys down to the data -----------------------------------------------------------

void check_keys_to_data(kdxchk_context* c) {
  for (const kdx::kdxkeydef_def& kd : c->keydefs) {
    chk_say(c, " Checking Keys down to data for key# %u\n", static_cast<unsigned>(kd.keynum));
    uint32_t read = 0;
    kdx::KDX_STATUS st = chk_walk_key_records(c, kd.keynum, &read);
    if (!kdx::kdx_ok(st) && st != kdx::ks::NOMORE) {
      chk_err(c, 3, "?? Failed to get record #%u - status = %u\n", read + 1, st);
    }
    chk_say(c, "  Records read for key# %u = %u\n", static_cast<unsigned>(kd.keynum), read);
  }
}

// ---- the summary -----------------------------------------------------------------------

void print_summary(kdxchk_context* c) {
  chk_say(c, "  Error Summary\n");
  struct Line {
    const char* text;
    uint32_t value;
  };
  const Line lines[] = {
      {"    # Bad Prologue Blks     :%10u", c->bad[CHK_PROLOGUE]},
      {"    # Bad Ident Blks        :%10u", c->bad[CHK_IDENT]},
      {"    # Bad RecUpdate Blks    :%10u", c->bad[CHK_RECUPD]},
      {"    # Bad Key Definitions   :%10u", c->bad[CHK_KEYDEF]},
      {"    # Bad Key Buckets       :%10u", c->bad[CHK_KEYBKT]},
      {"    # Bad Data Buckets      :%10u", c->bad[CHK_DATABKT]},
      {"    # Bad Attribute Bkts    :%10u", c->bad[CHK_ATTR]},
      {"    # Unknown Buckets       :%10u", c->unknown},
      {"    # Maybe Prologue Blks   :%10u", c->maybe[CHK_PROLOGUE]},
      {"    # Maybe Ident Blks      :%10u", c->maybe[CHK_IDENT]},
      {"    # Maybe RecUpdate Blks  :%10u", c->maybe[CHK_RECUPD]},
      {"    # Maybe Key Definitions :%10u", c->maybe[CHK_KEYDEF]},
      {"    # Maybe Key Buckets     :%10u", c->maybe[CHK_KEYBKT]},
      {"    # Maybe Data Buckets    :%10u", c->maybe[CHK_DATABKT]},
      {"    # Maybe Attribute Bkts  :%10u", c->maybe[CHK_ATTR]},
  };
  int printed = 0;
  uint64_t sum = 0;
  auto put = [&](const char* text, uint32_t value) {
    chk_say(c, text, value);
    if (++printed % 2 == 0) chk_say(c, "\n");
  };
  for (const Line& l : lines) {
    if (l.value == 0) continue;
    put(l.text, l.value);
    sum += l.value;
  }
  if (c->errors > sum) put("    # Miscellaneous Errors  :%10u", static_cast<uint32_t>(c->errors - sum));
  chk_say(c, "\n");
}

}  // namespace

void kdxchk_check_definitions(kdxchk_context* c) {
  check_prologues(c);
  (void)check_fixed_block(c, 2, 1, " Checking ID Block\n", "ID Block", "?? Errors found in ID Block\n");
  c->recupd_valid = check_fixed_block(c, 3, kdx::kRecUpdBlocks, " Checking RECord UPDate Block\n",
                                      "RECord UPDate Block", "?? Errors found in RECord UPDate Block\n", &c->recupd);
  check_keydefs(c);
}

kdx::KDX_STATUS kdxchk_check_file(const char* file, const char* log_file, bool nocrc, bool count_only,
                                  KdxChkResult* result) {
  auto c = std::make_unique<kdxchk_context>();
  c->level = 3;
  c->nocrc = nocrc;
  c->count_only = count_only;
  if (log_file != nullptr && log_file[0] != '\0') {
    c->out = std::fopen(log_file, "we");
    if (c->out == nullptr) return kdx::ks::OPENERR;
    c->own_out = true;
  }
  kdx::KDX_STATUS result_status = kdx::ks::SUCCESS;
  // The engine's open: locking, flushing and the key-order reads.
  const uint32_t mode = kdx::KDX_MODE_READER | (nocrc ? kdx::KDX_OPEN_NOCRCLOAD : 0);
  kdx::KDX_STATUS st = kdx::kdx_open(&c->engine, file, mode, 0);
  // A read-only attachment writes nothing, so what the file's writers left dirty
  // in the shared cache could not reach the disk for the check. While writers
  // have the file open the check goes through a shared-writer open of its own
  // (whose flush writes those buckets); a file nobody writes is only read.
  if (kdx::kdx_ok(st) && kdx::kdx_cache_writers(c->engine) > 0) {
    kdx::kdxctx_def* writer = nullptr;
    const uint32_t wmode = kdx::KDX_MODE_SHARED | (nocrc ? kdx::KDX_OPEN_NOCRCLOAD : 0);
    if (kdx::kdx_ok(kdx::kdx_open(&writer, file, wmode, 0))) {
      (void)kdx::kdx_close(c->engine);
      c->engine = writer;
    }
  }
  bool in_op = false;
  if (kdx::kdx_ok(st)) {
    st = kdx::kdx_op_begin(c->engine, kCheckOp);
    in_op = kdx::kdx_ok(st);
    // Inside the bracket the file's dirty buckets in the shared cache go to the
    // disk; this call reports its failure (kdx_flush_cache answers success once
    // its bracket was entered).
    if (in_op) st = kdx::kdx_cache_flush_file(c->engine);
    if (!kdx::kdx_ok(st)) {
      chk_say(c.get(), "?? KDXCHK Error Locking file or Flushing cach via KDX\n");
      chk_say(c.get(), "??        %s\n", status_text(st).c_str());
    }
    c->fd = c->engine->fd;
  } else {
    chk_say(c.get(), "?? KDXCHK Error opening file using KDX routines\n");
    chk_say(c.get(), "??        %s\n", status_text(st).c_str());
    c->engine = nullptr;
    result_status = st == kdx::ks::VERSIONS ? st : kdx::ks::CORRUPT;
    if (platform::file_open(file, platform::kFileRead, &c->fd) == 0) c->own_fd = true;
  }
  uint64_t bytes = 0;
  if (c->fd >= 0 && platform::file_size(c->fd, &bytes) == 0) {
    const uint64_t blocks = (bytes + kBlockSize - 1) / kBlockSize;
    c->file_blocks = blocks > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(blocks);
  }
  char date[21];
  kdxtool_date_text(date);
  chk_say(c.get(), "%s KDX analysis starting\n", date);
  if (c->engine == nullptr) {
    ++c->errors;
  } else {
    kdxchk_check_definitions(c.get());
    chk_say(c.get(), "Records: %d\n", static_cast<int>(c->prologue_valid ? c->plg.totreccnt : 0));
    if (!count_only) {
      scan_file(c.get());
      check_attributes(c.get());
      check_data_queue(c.get());
      for (const kdx::kdxkeydef_def& kd : c->keydefs) check_key_queues(c.get(), kd);
    }
  }
  if (in_op) (void)kdx::kdx_op_end(c->engine, kCheckOp);
  if (c->engine != nullptr) {
    if (!count_only) check_keys_to_data(c.get());
    (void)kdx::kdx_close(c->engine);
    c->engine = nullptr;
  }
  if (c->own_fd) platform::file_close(c->fd);
  chk_say(c.get(), "KDXCHK finished: ");
  if (c->errors > 0) {
    chk_say(c.get(), " %u Errors reported for %s\n", c->errors, file);
    print_summary(c.get());
  } else {
    chk_say(c.get(), " SUCCESSFUL Validation of %s\n", file);
  }
  std::fflush(c->out);
  if (result != nullptr) {
    result->errors = c->errors;
    result->records = c->records_counted;
  }
  if (c->own_out) std::fclose(c->out);
  return result_status;
}

int kdxchk_main(int argc, char** argv) {
  std::printf("KDXCHK V%s\n", kToolVersion);
  if (argc < 2 || argv[1][0] == '\0' || ::strcasecmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-?") == 0) {
    std::printf("\nCommand Format:\n");
    std::printf("  KDXCHK file-to-check [NOCRC] [log-file] [-COUNT]\n");
    std::printf("    file-to_check: name of file we want to check\n");
    std::printf("    NOCRC:         OPTIONAL 2nd parameter to disable CRC checking\n");
    std::printf("    log-file:      OPTIONAL 3rd parameter filespec to log results to\n");
    std::printf("    -COUNT:        OPTIONAL parameter to only count records\n\n");
    return 1;
  }
  bool nocrc = false;
  bool count_only = false;
  const char* log_file = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (::strcasecmp(argv[i], "NOCRC") == 0) nocrc = true;
    else if (::strcasecmp(argv[i], "-COUNT") == 0) count_only = true;
    else if (i == 3 && log_file == nullptr) log_file = argv[i];
  }
  std::fflush(stdout);
  if (kdxtool_say_if_missing(argv[1])) return 1;
  const kdx::KDX_STATUS st = kdxchk_check_file(argv[1], log_file, nocrc, count_only);
  if (st == kdx::ks::VERSIONS) {
    std::printf(
        "Error you are running incompatible versions of Tarvex (old and new 32 bit versions and or 32 bit and 64 bit) "
        "components at the same time - KDX Errnum = %d\n",
        static_cast<int>(st));
    return 999;
  }
  if (!kdx::kdx_ok(st)) {
    // The engine's status says that the open failed, not why: the file
    // itself tells whether it is missing, unreadable or a folder.
    platform::PathInfo info;
    const int e = platform::path_stat(argv[1], &info);
    const char* why = e == ENOENT ? "file not found"
                      : e == EACCES ? "permission denied"
                      : e != 0 ? std::strerror(e)
                      : info.is_dir ? "a folder, not a record file"
                      : nullptr;
    if (why != nullptr) std::printf("??Error checking file %s: %s\n", argv[1], why);
    else std::printf("??Error checking file %s\n", argv[1]);
    return 1;
  }
  return 0;
}

}  // namespace tv::tools
