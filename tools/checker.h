// The record-file checker (kdxchk) and its block validators. The checker reads a
// file block by block and reports every structural fault: prologues, the ID and
// record-update blocks, key definitions, key, data and attribute buckets, the
// data bucket queue, the levels of every key's B-tree, record counts, and the
// records reached through each key. It changes nothing in the file.
// The validators work on a checker context so that a repair tool can share them.
// Callers: kdxchk, tests (the engine's crash and fault tests check files with
// it). Thread-safety: one context per thread; the file may be open elsewhere
// (the checker holds the file's operation lock while it reads blocks; while
// writers hold the file it opens as one of them, so that the buckets they left
// in the shared cache are written before it reads).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kdx/context.h"
#include "kdx/format.h"
#include "kdx/status.h"

namespace tv::tools {

// The kinds of structure the error summary counts.
enum ChkKind : int {
  CHK_PROLOGUE = 0,
  CHK_IDENT = 1,
  CHK_RECUPD = 2,
  CHK_KEYDEF = 3,
  CHK_KEYBKT = 4,
  CHK_DATABKT = 5,
  CHK_ATTR = 6,
  CHK_KINDS = 7,
};

// One attribute bucket found by the scan.
struct ChkAttr {
  uint32_t next, totsize, segsize, segnum;
};

struct kdxchk_context {
  std::FILE* out = stdout;          // the report stream
  bool own_out = false;             // out is a log file the checker opened
  int level = 3;                    // messages above this level are counted, not printed
  bool nocrc = false;
  bool count_only = false;
  kdx::kdxctx_def* engine = nullptr;   // the engine's open, or null
  int fd = -1;                      // raw reads
  bool own_fd = false;
  uint32_t file_blocks = 0;         // highest block that may be referenced
  uint32_t plgversion = 1;          // 1 until a valid prologue is read
  uint32_t recversion = 0;
  bool recversion_known = false;
  bool prologue_valid = false;
  kdx::kdxplg_def plg{};            // the prologue in use
  uint32_t databktsize = 0;         // bytes, 0 unknown
  uint32_t attrbktsize = 0;         // bytes, 0 unknown
  uint32_t max_keybkt = 0;          // largest key bucket seen, bytes
  std::vector<kdx::kdxkeydef_def> keydefs;   // valid key definitions, chain order
  std::map<uint32_t, ChkAttr> attrs;         // attribute buckets by block
  uint32_t errors = 0;              // every fault reported (or counted at level 4)
  uint32_t records_counted = 0;     // records found by the scan
  bool scanned = false;
  bool quiet_stats = false;        // the scan does not repeat the key statistics
  uint32_t bad[CHK_KINDS] = {};
  uint32_t maybe[CHK_KINDS] = {};
  uint32_t unknown = 0;             // blocks whose ident area is bad
  bool recupd_valid = false;        // the record-update block validated
  std::vector<uint8_t> recupd;      // its bytes when it did
};

// ---- the checker -------------------------------------------------------------------
struct KdxChkResult {
  uint32_t errors = 0;              // faults reported
  uint32_t records = 0;             // records counted by the scan
};
// Checks `file`, reporting to `log_file` (null or empty: standard output). 1 when
// the check ran (whatever it found: see result), 46 when the engine could not
// open the file, 26 when the log file cannot be opened, 2 out of memory.
[[nodiscard]] kdx::KDX_STATUS kdxchk_check_file(const char* file, const char* log_file, bool nocrc, bool count_only,
                                                KdxChkResult* result = nullptr);
// The kdxchk program: banner, usage, check, exit code (0, 1, 999).
int kdxchk_main(int argc, char** argv);

// The definition checks every whole-file check starts with: the prologues (the
// backup prologue too), the ID block, the record-update block (kept in the
// context when it validates) and the key definitions (by their chain, else by
// scanning the file). REQUIRES: c->fd and c->file_blocks set.
void kdxchk_check_definitions(kdxchk_context* c);

// ---- the validators (each reports and counts its own faults) ------------------------
// A valid block number for a link: 7 to the file's size in blocks.
[[nodiscard]] bool kdxchk_valid_block(const kdxchk_context* c, uint32_t blk);
// The header checks of a block read at `blk`; the number of faults found.
int kdxchk_check_ident(kdxchk_context* c, const kdx::kdxid_def* hdr, uint32_t blk);
// Validates the structure whose first block (already read into `first`) is at
// `blk`: ident, size, free state, then its content (reading the whole structure).
// *blocks receives its size in blocks (0 when unknown). True when it is sound.
[[nodiscard]] bool kdxchk_validate(kdxchk_context* c, uint32_t blk, const uint8_t* first, bool expect_free,
                                   uint32_t* blocks);
// Reads `count` blocks from `blk`; false when they cannot all be read.
[[nodiscard]] bool kdxchk_read(kdxchk_context* c, void* buf, uint32_t blk, uint32_t count);
// The key definition of a key number among those read, or null.
[[nodiscard]] const kdx::kdxkeydef_def* kdxchk_keydef(const kdxchk_context* c, uint32_t keynum);

}  // namespace tv::tools
