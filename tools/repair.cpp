// kdxfix: rescues the records of a damaged record file into a new one. The old
// file is read block by block (never through its links), each structure checked
// by the checker's validators; every record of a valid data bucket is assembled
// (pieces followed, expanded, widened to the file's record version) and added
// to a new file made with the old definition (or from an FDL text). In place,
// the new file replaces the old one only once it is complete and on the disk;
// when a record may have been lost the old file stays beside it.
// The records are added by the bulk load (kdx/bulk_load.h), the keys built from
// their sorted values at the end; when the load refuses the file (a duplicate
// in a key without duplicates), the records stored are added again, in the
// order they were stored, through the keyed add into a file made like it,
// which reports and skips each duplicate.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kdx/bulk_load.h"
#include "kdx/create.h"
#include "kdx/data_bucket.h"
#include "kdx/internal.h"
#include "kdx/open_close.h"
#include "kdx/os_layer.h"
#include "kdx/record_layout.h"
#include "kdx/record_ops.h"
#include "platform/file.h"
#include "tools/checker.h"
#include "tools/checker_internal.h"
#include "tools/fdl.h"
#include "tools/filescan.h"
#include "tools/load_cache.h"
#include "tools/progress.h"
#include "tools/tool_mains.h"
#include "tools/tool_output.h"
#include "tools/tool_path.h"

namespace tv::tools {

namespace {

using kdx::kBlockSize;
namespace ks = kdx::ks;

constexpr uint32_t kMaxPieces = 256;
constexpr uint32_t kMaxRecordBytes = kdx::kRecLenMask;


// The old file, read as blocks: the scan's position and the data bucket in hand.
struct Repair {
  kdxchk_context* c = nullptr;
  uint32_t next_blk = 7;            // where the scan goes on
  std::vector<uint8_t> bkt;         // the current data bucket (empty: none)
  uint32_t slot = 0;                // next slot of it
  uint32_t found_bktsize = 0;       // data bucket size the scan met, blocks
  bool damaged_data = false;        // a block that may have held records failed
  uint32_t record_errors = 0;       // records that could not be assembled or added
  uint8_t file_recversion = 0;
  bool version_one_shared = false;  // version-1 buckets may hold two layouts (kdx_version_one_shared)
};

// Reads the whole structure of `blocks` blocks at blk.
bool read_structure(Repair* r, uint32_t blk, uint32_t blocks, std::vector<uint8_t>* out) {
  out->assign(size_t{blocks} * kBlockSize, 0);
  return blocks != 0 && kdxchk_read(r->c, out->data(), blk, blocks);
}

// Scans on for the next valid data bucket in use; false at the end of the file.
bool next_bucket(Repair* r) {
  kdxchk_context* c = r->c;
  r->bkt.clear();
  uint8_t block[kBlockSize];
  while (r->next_blk <= c->file_blocks) {
    const uint32_t b = r->next_blk;
    if (!kdxchk_read(c, block, b, 1)) {
      chk_err(c, 3, "?? Failed to read block at blk# %u\n", b);
      r->damaged_data = true;
      ++r->next_blk;
      continue;
    }
    const auto* h = reinterpret_cast<const kdx::kdxid_def*>(block);
    const bool own_free = (h->idflag & 1) != 0;
    uint32_t blocks = 0;
    const bool ok = kdxchk_validate(c, b, block, own_free, &blocks);
    r->next_blk = b + (blocks != 0 ? blocks : 1);
    if (blocks == 0) {
      // Not even its header is sound: whatever it was, it may have held records.
      r->damaged_data = true;
      continue;
    }
    if (h->bkttype != kdx::KDX_BT_DATABKT) continue;
    if (!ok) {
      chk_err(c, 3, "?? Failed to validate data bucket at blk# %u\n", b);
      if (!own_free) r->damaged_data = true;
      continue;
    }
    if (own_free) continue;
    if (!read_structure(r, b, blocks, &r->bkt)) {
      chk_err(c, 3, "?? Failed to read block at blk# %u\n", b);
      r->damaged_data = true;
      r->bkt.clear();
      continue;
    }
    if (r->found_bktsize == 0) r->found_bktsize = blocks;
    r->slot = 0;
    return true;
  }
  return false;
}

// Widens a record stored under an older record version with the zero bytes of
// every later record-update segment, by the engine's rule (kdx_widen_record).
// False when a segment lies past the record.
bool widen(Repair* r, uint8_t from, std::vector<uint8_t>* rec) {
  kdxchk_context* c = r->c;
  const bool shared = from == 1 && r->version_one_shared;
  if (!c->recupd_valid || !kdx::kdx_needs_widening(from, r->file_recversion, shared)) return true;
  const auto* ru = reinterpret_cast<const kdx::kdxrecupd_def*>(c->recupd.data());
  return kdx::kdx_widen_record(*ru, from, r->file_recversion, shared, kMaxRecordBytes, kMaxRecordBytes, rec);
}

// Follows the pieces of a continued record from its first piece at `off` of the
// current bucket. False (the fault reported) when a piece is missing or wrong.
bool gather_pieces(Repair* r, uint32_t off, std::vector<uint8_t>* out) {
  kdxchk_context* c = r->c;
  std::vector<uint8_t> other;
  const std::vector<uint8_t>* b = &r->bkt;
  for (uint32_t i = 0; i < kMaxPieces; ++i) {
    const uint8_t* s = b->data();
    const uint32_t word = u32_at(s, off);
    if (s[off + 20] != i || (word & kdx::kRecContinued) == 0) {
      chk_err(c, 3, "?? Extension Segment not in correct sequence\n");
      return false;
    }
    const uint32_t n = word & kdx::kRecLenMask;
    if (out->size() + n > kMaxRecordBytes) {
      chk_err(c, 3, "?? Extension Segment not in correct sequence\n");
      return false;
    }
    out->insert(out->end(), s + off + kdx::kPieceHdrSize, s + off + kdx::kPieceHdrSize + n);
    kdx::kdxrecptr_def next;
    std::memcpy(&next, s + off + 12, sizeof next);
    if (next.blkptr == 0) return true;
    if (!kdxchk_valid_block(c, next.blkptr)) {
      chk_err(c, 3, "?? Extension Segment Block pointer bad (%u)\n", next.blkptr);
      return false;
    }
    uint8_t first[kBlockSize];
    if (!kdxchk_read(c, first, next.blkptr, 1)) {
      chk_err(c, 3, "?? Error reading extension bucket at blk# %u\n", next.blkptr);
      return false;
    }
    const auto* h = reinterpret_cast<const kdx::kdxid_def*>(first);
    if (h->bkttype != kdx::KDX_BT_DATABKT) {
      chk_err(c, 3, "?? Extension block NOT a data bucket at blk# %u\n", next.blkptr);
      return false;
    }
    // The validator would count this bucket's records again; the count is the scan's.
    const uint32_t counted = c->records_counted;
    uint32_t blocks = 0;
    const bool ok = kdxchk_validate(c, next.blkptr, first, false, &blocks);
    c->records_counted = counted;
    if (!ok || !read_structure(r, next.blkptr, blocks, &other)) {
      chk_err(c, 3, "?? Failed to validate extension data bucket at blk# %u\n", next.blkptr);
      return false;
    }
    const auto* dh = kdx::kdx_dbh(other.data());
    if (next.recnum >= dh->numptr) {
      chk_err(c, 3, "?? Extension segment record # out of range at blk# %u\n", next.blkptr);
      return false;
    }
    const uint32_t size = static_cast<uint32_t>(other.size());
    const uint32_t slot_at = size - kdx::kDataSlotSize * (uint32_t{next.recnum} + 1);
    off = u32_at(other.data(), slot_at);
    if (off == 0) {
      chk_err(c, 3, "?? Extension segment record # not correct at blk# %u\n", next.blkptr);
      return false;
    }
    if (u16_at(other.data(), slot_at + 4) != next.seqnum) {
      chk_err(c, 3, "?? Extension segment sequence # not correct at blk# %u\n", next.blkptr);
      return false;
    }
    b = &other;
  }
  chk_err(c, 3, "?? Extension Segment not in correct sequence\n");
  return false;
}

// The next record of the old file in storage order. False at the end.
bool next_record(Repair* r, std::vector<uint8_t>* rec) {
  for (;;) {
    if (r->bkt.empty() || r->slot >= kdx::kdx_dbh(r->bkt.data())->numptr) {
      if (!next_bucket(r)) return false;
    }
    const uint8_t* s = r->bkt.data();
    const uint32_t size = static_cast<uint32_t>(r->bkt.size());
    const uint32_t i = r->slot++;
    const uint32_t off = u32_at(s, size - kdx::kDataSlotSize * (i + 1));
    if (off == 0) continue;
    // The validator has checked that every used slot's piece lies inside the bucket.
    const uint32_t word = u32_at(s, off);
    const bool continued = (word & kdx::kRecContinued) != 0;
    std::vector<uint8_t> stored;
    if (!continued) {
      const uint32_t n = word & kdx::kRecLenMask;
      stored.assign(s + off + 4, s + off + 4 + n);
    } else {
      if (s[off + 20] != 0) continue;   // a later piece: the record comes with its first one
      if (!gather_pieces(r, off, &stored)) {
        ++r->record_errors;
        continue;
      }
    }
    if ((word & kdx::kRecCompressed) != 0) {
      const size_t n = kdx::kdx_rle_expanded_size(stored.data(), stored.size());
      rec->assign(n <= kMaxRecordBytes ? n : 0, 0);
      if (n > kMaxRecordBytes || kdx::kdx_rle_expand(stored.data(), stored.size(), rec->data(), n) != n) {
        chk_err(r->c, 3, "?? Failed to expand a compressed record in blk# %u\n", kdx::kdx_dbh(s)->ident.blknum);
        ++r->record_errors;
        continue;
      }
    } else {
      *rec = std::move(stored);
    }
    if (!widen(r, kdx::kdx_dbh(s)->ident.recversion, rec)) {
      chk_err(r->c, 3, "?? Failed to convert a record to the current record version in blk# %u\n",
              kdx::kdx_dbh(s)->ident.blknum);
      ++r->record_errors;
      continue;
    }
    return true;
  }
}

std::string key_name(const kdx::kdxkeydef_def& kd) {
  char nm[33] = {};
  std::memcpy(nm, kd.keyname, 32);
  return nm;
}

// The new file from the old definition (or the FDL text).
kdx::KDX_STATUS create_new_file(Repair* r, const char* new_file, const char* fdl, const KdxFixOptions& opt,
                                kdx::kdxctx_def** out) {
  kdxchk_context* c = r->c;
  *out = nullptr;
  if (fdl != nullptr && fdl[0] != '\0') {
    const kdx::KDX_STATUS st = fdl_read_and_create(fdl, new_file, opt.max_cache ? kMaxCacheBytes : 0, out);
    if (!kdx::kdx_ok(st)) {
      chk_err(c, 3, "?? Error Creating new file %s using FDL %s - KDX Errnum = %d\n", new_file, fdl,
              static_cast<int>(st));
    }
    return st;
  }
  chk_say(c, " KDXFIX creating work file...\n");
  uint32_t flags = 0, fill = 0, inirec = 0, bktsize = r->found_bktsize;
  if (c->prologue_valid) {
    flags = c->plg.fileflags;
    fill = c->plg.fillpct;
    inirec = c->plg.inirecsize;
    bktsize = c->plg.databktsize;
  } else {
    chk_say(c, " Warning - File info may not be correct for creating new file\n");
  }
  if (!opt.keep_crc) flags = (flags & ~0x280u) | kdx::KDX_CRCMODE_FAST;
  kdx::kdxfile_def* def = nullptr;
  kdx::KDX_STATUS st = kdx::kdx_new_file_def(&def, inirec, 0, bktsize, fill, flags);
  if (!kdx::kdx_ok(st)) {
    chk_err(c, 3, "?? Error defining new file - KDX Errnum = %d\n", static_cast<int>(st));
    return st;
  }
  std::vector<kdx::kdxkeydef_def> keys = c->keydefs;
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.keynum < b.keynum; });
  for (const kdx::kdxkeydef_def& kd : keys) {
    kdx::kdxkey_def* key = nullptr;
    st = kdx::kdx_add_key(def, &key, kd.keybktsize, kd.keytype, key_name(kd).c_str(), kd.fillpct, kd.keyflag,
                          kd.autoseqbase);
    if (!kdx::kdx_ok(st)) {
      chk_err(c, 3, "?? Error defining key# %d - KDX Errnum = %d\n", static_cast<int>(kd.keynum), static_cast<int>(st));
      kdx::kdx_free_file_def(def);
      return st;
    }
    for (uint32_t s = 0; s < kd.numsegs && s < static_cast<uint32_t>(kdx::kMaxKeySegs); ++s) {
      st = kdx::kdx_add_segment(key, kd.keysegs[s].segoff, kd.keysegs[s].segsize, kd.keysegs[s].segdatatype);
      if (!kdx::kdx_ok(st)) {
        chk_err(c, 3, "?? Error defining key# %d segment# %d - KDX Errnum = %d\n", static_cast<int>(kd.keynum),
                static_cast<int>(s), static_cast<int>(st));
        kdx::kdx_free_file_def(def);
        return st;
      }
    }
  }
  st = kdx::kdx_create(out, new_file, def, opt.max_cache ? kMaxCacheBytes : kDefaultCacheBytes);
  if (!kdx::kdx_ok(st)) {
    chk_err(c, 3, "?? Error creating new file %s from current file - KDX Errnum = %d\n", new_file,
            static_cast<int>(st));
  }
  return st;
}

// The old file's attribute bytes, when its chain is whole: false when it is not.
bool gather_attributes(Repair* r, std::vector<uint8_t>* out) {
  kdxchk_context* c = r->c;
  uint32_t p = c->plg.attrbktptr;
  uint32_t total = 0;
  std::vector<uint8_t> b;
  for (uint32_t i = 0; p != 0; ++i) {
    if (i > c->file_blocks || !kdxchk_valid_block(c, p)) return false;
    uint8_t first[kBlockSize];
    uint32_t blocks = 0;
    if (!kdxchk_read(c, first, p, 1) || reinterpret_cast<const kdx::kdxid_def*>(first)->bkttype != kdx::KDX_BT_ATTR ||
        !kdxchk_validate(c, p, first, false, &blocks) || !read_structure(r, p, blocks, &b)) {
      return false;
    }
    const auto* a = reinterpret_cast<const kdx::kdxattr_def*>(b.data());
    if (i == 0) total = a->totsize;
    if (a->segnum != i || a->totsize != total || uint64_t{a->segsize} + kdx::kAttrDataOffset > b.size() ||
        out->size() + a->segsize > total) {
      return false;
    }
    out->insert(out->end(), b.data() + kdx::kAttrDataOffset, b.data() + kdx::kAttrDataOffset + a->segsize);
    p = a->attrbktptr;
  }
  return out->size() == total;
}

void copy_attributes(Repair* r, kdx::kdxctx_def* nf) {
  kdxchk_context* c = r->c;
  if (!c->prologue_valid) {
    chk_err(c, 3, "?? Can't do Attributes without valid Prologue\n");
    return;
  }
  chk_say(c, " Attribute size = %u\n", c->plg.totattrsize);
  std::vector<uint8_t> data;
  if (!gather_attributes(r, &data)) {
    chk_err(c, 3, "?? Attribute is not valid and will NOT be output to new file\n");
    return;
  }
  if (data.empty()) return;
  kdx::KDX_STATUS st = kdx::kdx_set_attr_bucket_size(nf, c->plg.attrbktsize);
  if (!kdx::kdx_ok(st)) {
    chk_err(c, 3, "?? Error Initing Attributes Area - KDX err# = %d\n", static_cast<int>(st));
    return;
  }
  st = kdx::kdx_write_attributes(nf, data.data(), static_cast<uint32_t>(data.size()));
  if (!kdx::kdx_ok(st)) chk_err(c, 3, "?? Error Writing Attributes Area - KDX err# = %d\n", static_cast<int>(st));
}

// The summary lines of the checker without the key lines.
void print_summary(kdxchk_context* c, const char* path) {
  chk_say(c, "KDXFIX finished: ");
  if (c->errors == 0) {
    chk_say(c, " Successful Validation of %s\n", path);
    return;
  }
  chk_say(c, " %u Errors reported for %s\n", c->errors, path);
  chk_say(c, "  Error Summary\n");
  struct Line {
    const char* text;
    uint32_t value;
  };
  const Line lines[] = {
      {"    # Bad Prologue Blks     :%10u", c->bad[CHK_PROLOGUE]},  {"    # Bad Ident Blks        :%10u", c->bad[CHK_IDENT]},
      {"    # Bad RecUpdate Blks    :%10u", c->bad[CHK_RECUPD]},    {"    # Bad Key Definitions   :%10u", c->bad[CHK_KEYDEF]},
      {"    # Bad Data Buckets      :%10u", c->bad[CHK_DATABKT]},   {"    # Bad Attribute Bkts    :%10u", c->bad[CHK_ATTR]},
      {"    # Unknown Buckets       :%10u", c->unknown},
  };
  int printed = 0;
  uint64_t sum = 0;
  for (const Line& l : lines) {
    if (l.value == 0) continue;
    chk_say(c, l.text, l.value);
    if (++printed % 2 == 0) chk_say(c, "\n");
    sum += l.value;
  }
  if (c->errors > sum) {
    chk_say(c, "    # Miscellaneous Errors  :%10u", static_cast<uint32_t>(c->errors - sum));
  }
  chk_say(c, "\n");
}

// The keyed add of every record of `staged` (whose keys the bulk load could
// not build) into a file made like it under `name`: *out the new file, open;
// each record refused is reported as a failed add and counted.
kdx::KDX_STATUS add_keyed_from(Repair* r, kdx::kdxctx_def* staged, const char* name, int64_t cache,
                               kdx::kdxctx_def** out, uint32_t* added) {
  kdx::KDX_STATUS st = kdx::kdx_create_like(out, staged, name, cache);
  if (!kdx::kdx_ok(st)) {
    *out = nullptr;
    return st;
  }
  kdx::kdxctx_def* nf = *out;
  nf->flags |= kdx::KDX_CF_NOAUTOSEQ | kdx::KDX_CF_FLUSHMOST | kdx::KDX_CF_DEFERPLG;
  for (const kdx::kdxkeydef_def& kd : r->c->keydefs) {
    if (kd.keyflag & kdx::KDX_KF_AUTOSEQ) (void)kdx::kdx_set_autoseq(nf, kd.keynum, kd.autoseqnum);
  }
  *added = 0;
  std::vector<uint8_t> buf(std::max<uint32_t>(staged->plg->maxrecsize, 1) + 1);
  kdx::kdxrecptr_def rp{};
  uint32_t len = 0;
  st = kdx::kdx_phys_step(staged, kdx::KDX_OP_PHYSFIRST, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len);
  while (kdx::kdx_ok(st)) {
    kdx::kdxrecptr_def nrp{};
    const kdx::KDX_STATUS ps = kdx::kdx_put_record(nf, &nrp, buf.data(), len);
    if (kdx::kdx_ok(ps)) {
      ++*added;
    } else if (ps != ks::NOMORE) {
      chk_err(r->c, 3, "?? Failure to add a record to new file - KDX errnum = %d\n", static_cast<int>(ps));
      ++r->record_errors;
    }
    st = kdx::kdx_phys_step(staged, kdx::KDX_OP_PHYSNEXTRETRY, &rp, static_cast<uint32_t>(buf.size()), buf.data(),
                            &len);
  }
  return st == ks::NOMORE ? ks::SUCCESS : st;
}

}  // namespace

kdx::KDX_STATUS kdxfix_repair(const char* path, const char* new_file, const char* fdl, const char* log,
                              const KdxFixOptions& opt, KdxFixResult* result) {
  *result = KdxFixResult{};
  // Making the new file would empty the old one before a block of it was read.
  if (kdxtool_same_file(path, new_file)) {
    std::printf("??The new file %s is the file to repair\n", new_file);
    return ks::CREATEERR;
  }
  auto c = std::make_unique<kdxchk_context>();
  // What a writer killed in the file left behind (its operation undone, its
  // buckets still in the shared cache, the journal after a power loss) reaches
  // the disk through an engine open of its own before the blocks are read.
  // An open the damage refuses leaves the file as it is.
  {
    kdx::kdxctx_def* settle = nullptr;
    if (kdx::kdx_ok(kdx::kdx_open(&settle, path, kdx::KDX_MODE_EXCLUSIVE, 0))) (void)kdx::kdx_close(settle);
  }
  // The old file, at the OS level only and shared with nobody: a file another
  // process has open is left alone (40).
  kdx::kdxctx_def* old = nullptr;
  kdx::KDX_STATUS st = kdx::kdx_context_new(&old);
  if (!kdx::kdx_ok(st)) return st;
  st = kdx::kdx_os_open_file(old, path, kdx::KDX_MODE_EXCLUSIVE);
  if (!kdx::kdx_ok(st)) {
    kdx::kdx_context_free(old);
    return st;
  }
  if (log != nullptr && log[0] != '\0') {
    c->out = std::fopen(log, "we");
    if (c->out == nullptr) {
      (void)kdx::kdx_os_close_file(old);
      kdx::kdx_context_free(old);
      return ks::OPENERR;
    }
    c->own_out = true;
  }
  c->fd = old->fd;
  uint64_t bytes = 0;
  if (platform::file_size(c->fd, &bytes) == 0) {
    const uint64_t blocks = bytes / kBlockSize;
    c->file_blocks = blocks > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(blocks);
  }
  Repair r;
  r.c = c.get();
  kdxchk_check_definitions(c.get());
  r.file_recversion = c->prologue_valid ? c->plg.recversion
                      : c->recupd_valid ? reinterpret_cast<const kdx::kdxrecupd_def*>(c->recupd.data())->recversion
                                        : 0;
  if (c->recupd_valid) {
    // As the engine reads them: the ID block tells a file made when a new
    // file started at record version 1.
    const auto* ru = reinterpret_cast<const kdx::kdxrecupd_def*>(c->recupd.data());
    uint8_t id[kBlockSize];
    r.version_one_shared = kdx::kdx_version_one_shared(*ru, kdxchk_read(c.get(), id, 2, 1) &&
                                                                 kdx::kdx_made_at_version_one(
                                                                     *reinterpret_cast<const kdx::kdxid_def*>(id)));
  }
  chk_say(c.get(), " KDXFIX locating first valid data bucket\n");
  c->quiet_stats = true;   // the key definition statistics were shown once
  kdx::kdxctx_def* nf = nullptr;
  kdx::KDX_STATUS outcome = ks::SUCCESS;
  const bool have_data = next_bucket(&r);
  if (!have_data && !(c->prologue_valid && c->plg.totreccnt == 0 && !r.damaged_data)) {
    chk_err(c.get(), 3, "??... Failed to find any valid data buckets!!\n");
    outcome = ks::CORRUPT;
  }
  if (kdx::kdx_ok(outcome)) {
    outcome = create_new_file(&r, new_file, fdl, opt, &nf);
    if (!kdx::kdx_ok(outcome)) nf = nullptr;
  }
  if (nf != nullptr) {
    // Records keep the auto-sequence values they have; the counters continue
    // from the old file's. The prologue stays in the cache's copy until the
    // next flush, not written to block 1 per record.
    nf->flags |= kdx::KDX_CF_NOAUTOSEQ | kdx::KDX_CF_FLUSHMOST | kdx::KDX_CF_DEFERPLG;
    for (const kdx::kdxkeydef_def& kd : c->keydefs) {
      if (kd.keyflag & kdx::KDX_KF_AUTOSEQ) (void)kdx::kdx_set_autoseq(nf, kd.keynum, kd.autoseqnum);
    }
    if (!c->recupd_valid) {
      chk_err(c.get(), 3, "?? Bad RECord UPDate block means no unfinished record updates will be done\n");
    }
    chk_say(c.get(), " KDXFIX adding records to new file\n");
    std::fflush(c->out);
    kdxtool_progress* progress = kdxtool_progress_start(c->prologue_valid ? c->plg.totreccnt : 0, c->out);
    std::vector<uint8_t> rec;
    kdx::KdxBulkLoad* bulk = nullptr;
    if (!kdx::kdx_ok(kdx::kdx_bulk_begin(nf, &bulk))) bulk = nullptr;
    while (have_data && next_record(&r, &rec)) {
      kdxtool_progress_tick(progress);
      kdx::kdxrecptr_def rp{};
      const kdx::KDX_STATUS ps =
          bulk != nullptr ? kdx::kdx_bulk_add(bulk, rec.data(), static_cast<uint32_t>(rec.size()), &rp)
                          : kdx::kdx_put_record(nf, &rp, rec.data(), static_cast<uint32_t>(rec.size()));
      if (kdx::kdx_ok(ps)) {
        ++result->added;
      } else if (ps != ks::NOMORE) {
        chk_err(c.get(), 3, "?? Failure to add a record to new file - KDX errnum = %d\n", static_cast<int>(ps));
        ++r.record_errors;
      }
    }
    kdxtool_progress_end(progress);
    std::string keyed_name;   // the file the keyed add made, renamed to new_file once closed
    if (bulk != nullptr && !kdx::kdx_ok(kdx::kdx_bulk_finish(bulk))) {
      kdx::kdx_bulk_end(bulk);
      bulk = nullptr;
      keyed_name = std::string(new_file) + ".tmp";
      kdx::kdxctx_def* keyed = nullptr;
      const kdx::KDX_STATUS ks2 = add_keyed_from(&r, nf, keyed_name.c_str(),
                                                 opt.max_cache ? kMaxCacheBytes : kDefaultCacheBytes, &keyed,
                                                 &result->added);
      if (!kdx::kdx_ok(ks2)) {
        chk_err(c.get(), 3, "?? Error creating new file %s - KDX Errnum = %d\n", keyed_name.c_str(),
                static_cast<int>(ks2));
        outcome = ks2;
      }
      (void)kdx::kdx_close(nf);
      // The staged file's keys are not whole: it never stands as the new file.
      (void)kdx::kdx_os_delete_file(new_file);
      nf = keyed;
    }
    kdx::kdx_bulk_end(bulk);
    chk_say(c.get(), " KDXFIX added %u records to new file\n", result->added);
    if (nf != nullptr && c->prologue_valid && c->plg.attrbktptr != 0) copy_attributes(&r, nf);
    std::printf("Closing output file - please wait for cache flushes\n");
    std::fflush(stdout);
    const kdx::KDX_STATUS cs = nf != nullptr ? kdx::kdx_close(nf) : kdx::KDX_STATUS{ks::SUCCESS};
    if (!kdx::kdx_ok(cs)) {
      chk_err(c.get(), 3, "?? Error closing new file %s - KDX Errnum = %d\n", new_file, static_cast<int>(cs));
      outcome = cs;
    }
    if (!keyed_name.empty()) {
      const int e = kdx::kdx_ok(outcome) ? platform::file_rename(keyed_name.c_str(), new_file) : 1;
      if (e != 0) {
        (void)kdx::kdx_os_delete_file(keyed_name.c_str());
        if (kdx::kdx_ok(outcome)) outcome = ks::WRITEERR;
      }
    }
  }
  print_summary(c.get(), path);
  std::fflush(c->out);
  result->errors = c->errors;
  // A record is missing when one failed, when fewer records arrived than the
  // prologue counts, or when a block that may have held records was damaged.
  // A damaged block whose kind cannot be told counts only when no sound
  // prologue's record count vouches for the records that came through.
  const bool prologue_damaged = c->bad[CHK_PROLOGUE] + c->maybe[CHK_PROLOGUE] > 0 || !c->prologue_valid;
  result->lost = r.record_errors > 0 || (r.damaged_data && prologue_damaged) ||
                 (c->prologue_valid && result->added < c->plg.totreccnt) || !kdx::kdx_ok(outcome);
  if (c->own_out) std::fclose(c->out);
  (void)kdx::kdx_os_close_file(old);
  kdx::kdx_context_free(old);
  return outcome;
}

namespace {

// The per-file outcomes the end of a run lists.
struct FixRun {
  KdxFixOptions opt;
  uint32_t processed = 0, completed = 0, uncorrectable = 0, skipped = 0;
  std::vector<std::pair<std::string, kdx::KDX_STATUS>> files;   // failures only
  bool versions = false;
};

enum class Fixed { kNot, kPartly, kWhole };

// Repairs path into new_file: kNot when no new file was made (skipped or
// uncorrectable), kPartly when records may be missing from it, else kWhole.
Fixed fix_file(FixRun* run, const char* path, const char* new_file, const char* fdl, const char* log) {
  ++run->processed;
  KdxFixResult res;
  const kdx::KDX_STATUS st = kdxfix_repair(path, new_file, fdl, log, run->opt, &res);
  if (st == ks::VERSIONS) run->versions = true;
  if (st == ks::LOCKERR) {
    ++run->skipped;
    run->files.emplace_back(path, st);
    return Fixed::kNot;
  }
  if (!kdx::kdx_ok(st)) {
    ++run->uncorrectable;
    run->files.emplace_back(path, st);
    return Fixed::kNot;
  }
  ++run->completed;
  if (!res.lost) return Fixed::kWhole;
  run->files.emplace_back(path, ks::DATACORRUPT);
  return Fixed::kPartly;
}

// Forces a folder's entries (the renames) to the disk.
void sync_dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = -1;
  if (platform::file_open(dir.c_str(), platform::kFileRead, &fd) == 0) {
    (void)platform::file_fsync(fd);
    platform::file_close(fd);
  }
}

// Forces the file's bytes to the disk: 0 or the errno.
int sync_file(const std::string& path) {
  int fd = -1;
  int e = platform::file_open(path.c_str(), platform::kFileRead | platform::kFileWrite, &fd);
  if (e != 0) return e;
  e = platform::file_fsync(fd);
  platform::file_close(fd);
  return e;
}

// The repair in place: the new file is made beside the old one, forced to the
// disk, and only then takes the old one's name. The old file is deleted only
// when nothing of it was lost; else it stays as <name>_original.
bool fix_in_place(FixRun* run, const std::string& path) {
  std::printf("Working on file %s\n", path.c_str());
  std::fflush(stdout);
  const std::string temp = path + "_temporary";
  const std::string original = path + "_original";
  // The damaged file an earlier repair kept is never replaced.
  if (::access(original.c_str(), F_OK) == 0) {
    std::printf("??%s exists from an earlier repair - move it away first\n", original.c_str());
    ++run->processed;
    ++run->uncorrectable;
    run->files.emplace_back(path, ks::CREATEERR);
    return false;
  }
  const Fixed fixed = fix_file(run, path.c_str(), temp.c_str(), nullptr, nullptr);
  if (fixed == Fixed::kNot) {
    (void)platform::file_remove(temp.c_str());
    return false;
  }
  const bool whole = fixed == Fixed::kWhole;
  auto give_up = [&](const char* what) {
    std::printf("??Error %s - %s is left unchanged\n", what, path.c_str());
    (void)platform::file_remove(temp.c_str());
    if (whole) run->files.emplace_back(path, ks::WRITEERR);
    return false;
  };
  if (sync_file(temp) != 0) return give_up("forcing the new file to the disk");
  // A journal the damaged file kept beside its name belongs to it, never to
  // the new file that is to have the name: it goes with the damaged file first.
  const std::string journal = path + ".kdxj";
  if (::access(journal.c_str(), F_OK) == 0 && std::rename(journal.c_str(), (original + ".kdxj").c_str()) != 0) {
    return give_up("moving the damaged file's journal");
  }
  if (std::rename(path.c_str(), original.c_str()) != 0) return give_up("renaming the damaged file");
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    (void)std::rename(original.c_str(), path.c_str());
    return give_up("renaming the new file");
  }
  sync_dir_of(path);
  if (whole) {
    (void)platform::file_remove(original.c_str());
    (void)platform::file_remove((original + ".kdxj").c_str());
    sync_dir_of(path);
  } else {
    std::printf("Records may be missing from %s: the damaged file is kept as %s\n", path.c_str(), original.c_str());
  }
  return whole;
}

void usage() {
  std::printf(
      "\nCommand Format:\n"
      "  KDXFIX filespecs [flags ...]\n"
      "    filespecs: wildcard filespecs to fix\n"
      "    flags:     OPTIONAL flags\n"
      "      -fastcrc:   Use FAST CRCs on new file\n"
      "      -maxcache:  Use maximum cache for speed\n"
      "      -readahead: Use readahead buffer for speed\n"
      "Alternate Command Format:\n"
      "  KDXFIX filspec [fdlfile] [logfile]\n"
      "    filespec: filespec to fix\n"
      "    fdlfile:  OPTIONAL FDL Filespec to use for new file create\n"
      "    logfile:  OPTIONAL LOG Filespec for logging status to\n"
      "\n");
}

}  // namespace

int kdxfix_main(int argc, char** argv) {
  std::printf("KDXFIX V%s\n", kToolVersion);
  if (argc < 2 || argv[1][0] == '\0' || ::strcasecmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-?") == 0) {
    usage();
    return 1;
  }
  char date[21];
  kdxtool_date_text(date);
  std::printf("\n-- Data copies started %s -- \n", date);
  FixRun run;
  std::vector<const char*> names;
  for (int i = 2; i < argc; ++i) {
    if (argv[i][0] == '-') {
      if (::strcasecmp(argv[i], "-crc") == 0) {
        run.opt.keep_crc = true;
      } else if (::strcasecmp(argv[i], "-maxcache") == 0) {
        std::printf("enabling maximum cache of %s\n", "6GB");
        run.opt.max_cache = true;
      } else if (::strcasecmp(argv[i], "-readahead") == 0) {
        std::printf("enabling readahead buffer\n");
        run.opt.read_ahead = true;
      }
    } else if (names.size() < 3) {
      names.push_back(argv[i]);
    }
  }
  std::fflush(stdout);
  bool all_whole = true;
  if (!names.empty()) {
    all_whole = fix_file(&run, argv[1], names[0], names.size() > 1 ? names[1] : nullptr,
                         names.size() > 2 ? names[2] : nullptr) == Fixed::kWhole;
  } else {
    kdxtool_filescan* scan = nullptr;
    if (!kdx::kdx_ok(kdxtool_filescan_open(&scan, argv[1]))) {
      std::printf("??Error doing filescan initialization for %s\n", argv[1]);
      return 1;
    }
    if (scan->names.empty()) {
      std::printf("No such file as %s\n", argv[1]);
      all_whole = false;
    }
    for (const std::string& name : scan->names) {
      if (!fix_in_place(&run, name)) all_whole = false;
      if (run.versions) break;
    }
    kdxtool_filescan_close(scan);
  }
  if (run.versions) {
    kdxtool_print_versions_error(ks::VERSIONS);
    return 999;
  }
  std::printf("  Files processed : %10u \n", run.processed);
  std::printf("  Completed       : %10u \n", run.completed);
  std::printf("  Uncorrectable   : %10u \n", run.uncorrectable);
  std::printf("  Skipped         : %10u \n", run.skipped);
  for (const auto& f : run.files) {
    if (f.second == ks::LOCKERR) std::printf("    %s -- file was open -- skipped\n", f.first.c_str());
    else std::printf("    %s -- data was lost\n", f.first.c_str());
  }
  kdxtool_date_text(date);
  std::printf("\n-- Data copies completed %s -- \n", date);
  return all_whole ? 0 : 1;
}

}  // namespace tv::tools
