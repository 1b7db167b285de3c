// Two file-level facilities that change the prologue without touching records:
// inserting a field into the record layout (the file grows a record version and
// stored records are widened when read), and the chain of attribute buckets that
// holds a file's free-form attribute bytes.
// Callers: record operations (insert field, code 37), programs and create-like
// copies (attributes). Thread-safety: per context, inside the operation bracket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kdx/context.h"

namespace tv::kdx {

// Inserts n bytes at record offset o: key segments at or after o move by n.
// 1; 50 too many record-update segments, 52 a key segment spans o (the file is
// left unchanged by both); a read or write status.
[[nodiscard]] KDX_STATUS kdx_insert_field(kdxctx_def* ctx, uint32_t offset, uint16_t size);
// The same addition without refreshing the prologue and without checking or
// moving key segments.
[[nodiscard]] KDX_STATUS kdx_append_recupd_segment(kdxctx_def* ctx, uint32_t offset, uint16_t size);

// Record versions. A file's record version is the number of its record-update
// segments: a new file has none and version 0, layout change k adds segment k
// with version k. Files made when a new file started at record version 1 hold
// version-1 records before their first change; that change, made there, adds
// an empty segment of version 1 first (their layout) and is version 2.
// Before that rule such files numbered their first change 1 as well: their
// version-1 buckets may hold records of the layouts before and after it.
//
// Whether `id` (the ID block, written once at create) is that of a file made
// when a new file started at record version 1.
[[nodiscard]] bool kdx_made_at_version_one(const kdxid_def& id);
// Whether such a file (made_at_version_one) numbered its first change 1: its
// first segment is a real change of version 1 (not the empty one).
[[nodiscard]] bool kdx_version_one_shared(const kdxrecupd_def& ru, bool made_at_version_one);
// Whether a record stored at record version `from` is widened to read at `to`.
[[nodiscard]] bool kdx_needs_widening(uint8_t from, uint8_t to, bool version_one_shared);
// Widens *rec, stored at record version `from`, to version `to`: for each
// segment of a version above `from` and at most `to`, in order, its size of
// zero bytes at its offset. Where version 1 is shared, a version-1 record that
// ends exactly where the first change inserted its bytes is one of the older
// layout and gets that segment too (the format keeps nothing else to tell the
// two layouts apart; the changes the structure editor makes are at the end).
// False (*rec partly widened) when an offset lies beyond the record or beyond
// max_offset, or the record would grow beyond max_size.
[[nodiscard]] bool kdx_widen_record(const kdxrecupd_def& ru, uint8_t from, uint8_t to, bool version_one_shared,
                                    size_t max_offset, size_t max_size, std::vector<uint8_t>* rec);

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
