// The bulk load of a new record file: every record is stored first, its key
// buffers handed to one external sort per key; at the end each key's B-tree is
// built bottom-up from its sorted entries, each bucket filled to the key's fill
// percentage, in the same bucket layout and order the keyed add gives.
// Callers: kdxrestore, kdxfix and kdx2kdx (tools/), which fall back to the
// keyed add when the load refuses a file.
// Thread-safety: a load belongs to its context's thread.
#pragma once

#include <cstdint>

#include "kdx/context.h"
#include "kdx/recptr.h"
#include "kdx/status.h"

namespace tv::kdx {

struct KdxBulkLoad;

// Starts a load. REQUIRES: ctx a file just created or opened exclusively that
// holds no record (every key empty) and that nobody else has open; keys with
// auto-sequence numbers need KDX_CF_NOAUTOSEQ (the records carry their
// numbers). 1 with *out; 60 a file that is not empty or an auto-sequence key
// without the flag; 2; a sort status (200 + code) when a sort cannot start.
[[nodiscard]] KDX_STATUS kdx_bulk_begin(kdxctx_def* ctx, KdxBulkLoad** out);
// Stores one record (padded as an add pads it) and passes its key entries to
// the sorts. 1 with *rp; 102 for a record too long for a fixed-length file
// (nothing stored); the store's status (the load is then in error: every later
// call repeats it); a sort status. The records of one operation share its
// bracket, which stays open between calls: REQUIRES kdx_bulk_finish or
// kdx_bulk_end before the file is closed.
[[nodiscard]] KDX_STATUS kdx_bulk_add(KdxBulkLoad* bl, const void* data, uint32_t len, kdxrecptr_def* rp);
// Builds every key from its sorted entries. 1; 66 when a key without
// duplicates holds one value twice (ctx->dup_key_name names it; the file's
// keys are then incomplete and the caller must not keep the file); 70 when the
// sort's order disagrees with the key's; a write or sort status.
[[nodiscard]] KDX_STATUS kdx_bulk_finish(KdxBulkLoad* bl);
// Frees the load (and its sorts' work files); null does nothing.
void kdx_bulk_end(KdxBulkLoad* bl);
// Records stored so far.
[[nodiscard]] uint64_t kdx_bulk_count(const KdxBulkLoad* bl);

}  // namespace tv::kdx
