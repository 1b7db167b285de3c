// Change counts of a shared file's definitions: the prologue and the key
// definitions. A context that read its copy at the count now in the control
// block need not read it again, which spares every operation of a shared open
// the re-read of block 1 and of the key's definition.
// Callers: the prologue module (re-read and write), the key modules (refresh)
// and the definition writers. Per context; the counts are shared by every
// process that has the file's cache attached.
//
// Rules (code cites these numbers):
//  (1) Every write of the prologue raises plg_changes, every write of a key
//      definition keydef_changes, while the writer is inside an exclusive
//      operation bracket (or alone with the file). Readers look at the counts
//      inside their own bracket, so a count cannot move while they read.
//  (2) A context's seen value is the count + 1 at which its copy was read or
//      written; 0 is unknown (a fresh context, or a file without a shared cache,
//      which always reads again).
//  (3) A writer that raises a count from the value it had seen keeps its copy
//      current (it holds what it wrote); any other change leaves it stale.
//  (4) Every bucket write through the cache raises the control block's wrtio
//      before the bucket's bytes change (kdx_cache_write), and every write that
//      goes straight to the disk raises wrtphy; with (1) for the prologue and
//      key definitions, two equal write snapshots (kdx_write_counts) of one file
//      mean that no attached process wrote it between them.
#pragma once

#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

// The prologue count + 1 now, or 0 without a shared cache.
[[nodiscard]] uint64_t kdx_plg_count(const kdxctx_def* ctx);
// The key-definition count + 1 now, or 0 without a shared cache.
[[nodiscard]] uint64_t kdx_keydef_count(const kdxctx_def* ctx);
// True when the context's copy of the prologue is current (rule (2)).
[[nodiscard]] bool kdx_plg_current(const kdxctx_def* ctx);
// True when the context's copy of key keynum's definition is current.
[[nodiscard]] bool kdx_keydef_current(const kdxctx_def* ctx, uint32_t keynum);
// After a prologue write (ok: it succeeded): raises the count (rule (1)); ctx
// stays current when the write went through, else it reads again.
void kdx_note_plg_written(kdxctx_def* ctx, bool ok);
// After a write of key keynum's definition: raises the count; keynum (when the
// write went through) and every other key that was current stay current.
void kdx_note_keydef_written(kdxctx_def* ctx, uint32_t keynum, bool ok);
// Forgets what the context has seen (its copies are read again).
void kdx_forget_seen(kdxctx_def* ctx);

// Every write count of the file's cache control block at one moment (rule (4)).
struct KdxWriteCounts {
  uint32_t cache_writes = 0;  // wrtio
  uint32_t disk_writes = 0;   // wrtphy
  uint32_t prologue = 0;      // plg_changes
  uint32_t keydefs = 0;       // keydef_changes
  bool operator==(const KdxWriteCounts&) const = default;
};
// The write counts now; false without a shared cache (nothing can be told).
// A record read after one snapshot is still the record on file while a later
// snapshot equals it.
[[nodiscard]] bool kdx_write_counts(const kdxctx_def* ctx, KdxWriteCounts* out);

}  // namespace tv::kdx
