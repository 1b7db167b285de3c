// Two file-level facilities that change the prologue without touching records:
// inserting a field into the record layout (the file grows a record version and
// stored records are widened when read), and the chain of attribute buckets that
// holds a file's free-form attribute bytes.
// Callers: record operations (insert field, code 37), programs and create-like
// copies (attributes). Thread-safety: per context, inside the operation bracket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

// Inserts n bytes at record offset o: key segments at or after o move by n.
// 1; 50 too many record-update segments, 52 a key segment spans o (the file is
// left unchanged by both); a read or write status.
[[nodiscard]] KDX_STATUS kdx_insert_field(kdxctx_def* ctx, uint32_t offset, uint16_t size);
// The same addition without refreshing the prologue and without checking or
// moving key segments.
[[nodiscard]] KDX_STATUS kdx_append_recupd_segment(kdxctx_def* ctx, uint32_t offset, uint16_t size);

// Creates the first attribute bucket of `blocks` blocks; 1 and nothing done when
// the file has one. 190 for 0 blocks or more than a data bucket may have.
[[nodiscard]] KDX_STATUS kdx_set_attr_bucket_size(kdxctx_def* ctx, uint32_t blocks);
// Replaces the attribute bytes (code 41). 1; 196 when the file has no attribute
// bucket yet (the size must be set first); 34 read-only; a read or write status.
[[nodiscard]] KDX_STATUS kdx_write_attributes(kdxctx_def* ctx, const void* bytes, uint32_t length);
// Copies up to `max` attribute bytes into buffer; *total is the file's total
// (0 when it has none). 1, 46 a chain shorter than its total, or a read status.
[[nodiscard]] KDX_STATUS kdx_read_attributes(kdxctx_def* ctx, uint32_t max, void* buffer, uint32_t* total);
// Reads all of them into a buffer of the total length (free it with kdx_free);
// null and 0 when there are none.
[[nodiscard]] KDX_STATUS kdx_read_attributes_alloc(kdxctx_def* ctx, void** buffer, uint32_t* total);

}  // namespace tv::kdx
