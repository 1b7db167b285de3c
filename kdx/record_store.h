// Record storage in data buckets: store a record (compressed when allowed, in
// one piece or continued over several buckets), fetch it (following pieces,
// expanding, widening to the current record version), rewrite it keeping its
// record pointer, remove it, and read one piece as stored. Keys are not touched.
// Callers: record operations, extracts, the tools. Thread-safety: per context,
// inside an engine operation; each bucket is read and changed under its bucket
// lock (one at a time), released on every path.
//
// A continued piece (24-byte header): u32 header word, the record pointer of
// piece 0 at 4, the next piece's at 12 (zeros in the last), the piece number at
// 20. Compression is applied to the whole record before it is cut.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kdx/context.h"
#include "kdx/recptr.h"

namespace tv::kdx {

// Stores len bytes; *rp receives the new record's pointer; totreccnt + 1.
// 102 longer than 255 pieces hold; 104 shorter than minrecsize; 106 a piece that
// does not fit; a read, write or lock status.
[[nodiscard]] KDX_STATUS kdx_rec_store(kdxctx_def* ctx, kdxrecptr_def* rp, const uint8_t* data, uint32_t len);
// The bytes a record is stored as: compressed (into *out) when the file allows
// it and it pays, else data itself; *len becomes the stored length and
// *compressed says which. The one rule of the store and the bulk load.
[[nodiscard]] const uint8_t* kdx_rec_pack(const kdxctx_def* ctx, const uint8_t* data, uint32_t* len,
                                          bool* compressed, std::vector<uint8_t>* out);
// Writes a record of one piece (len stored bytes, compressed or not) at the
// free offset of bkt into its slot `slot`, already taken. REQUIRES: the bucket
// has len + 4 bytes free. The one layout of the store and the bulk load.
void kdx_rec_put_plain(uint8_t* bkt, uint32_t slot, const uint8_t* data, uint32_t len, bool compressed);
// Reads the record into buf (capacity cap); *len is its full length (widened).
// 8 when cap is short (buf holds the first cap bytes; a compressed record that
// does not fit fails with 0); 100/110/82 pointer checks; 54 widening error.
[[nodiscard]] KDX_STATUS kdx_rec_fetch(kdxctx_def* ctx, const kdxrecptr_def* rp, uint32_t cap, uint8_t* buf,
                                       uint32_t* len);
// The whole record (pieces joined, expanded, widened) at rp inside the data
// bucket image `bkt` already read; later pieces are read through the cache
// without bucket locks (the online backup reads buckets whose writers hold
// their locks while waiting for it); a later piece's bucket found in `kept`
// (images the caller took earlier, by block) is taken from there instead.
// 1; 100/110/82/84 pointer checks, 84 a record longer than cap or damaged,
// 110 when rp names a later piece.
[[nodiscard]] KDX_STATUS kdx_get_record(kdxctx_def* ctx, const uint8_t* bkt, const kdxrecptr_def* rp, uint32_t cap,
                                        std::vector<uint8_t>* out,
                                        const std::unordered_map<uint32_t, std::vector<uint8_t>>* kept = nullptr);
// Replaces the record's data; its pointer stays. Statuses as store and fetch.
[[nodiscard]] KDX_STATUS kdx_rec_rewrite(kdxctx_def* ctx, const kdxrecptr_def* rp, const uint8_t* data,
                                         uint32_t len);
// Removes every piece of the record; totreccnt - 1. Emptied buckets are unlinked
// and recycled.
[[nodiscard]] KDX_STATUS kdx_rec_remove(kdxctx_def* ctx, const kdxrecptr_def* rp);
// Reads one record or piece as stored (no expansion) into buf (cap bytes) and
// replaces *rp by the next piece's pointer (zeros for a plain record or the
// last piece). *piece is the piece number, *compressed the compression bit.
[[nodiscard]] KDX_STATUS kdx_rec_read_piece(kdxctx_def* ctx, kdxrecptr_def* rp, uint32_t cap, uint8_t* buf,
                                            uint32_t* len, uint32_t* piece, bool* compressed);
// 1 when the record at rp is live and is a plain record or piece 0 (what a
// physical scan delivers), 110 otherwise, or a read status. *blink/*flink: the
// bucket's chain links; *numptr its slot count; rp->seqnum is set from the slot.
[[nodiscard]] KDX_STATUS kdx_rec_probe(kdxctx_def* ctx, kdxrecptr_def* rp, uint32_t* numptr,
                                       uint32_t* flink, uint32_t* blink);
// The physical scan's next step read straight from cached bucket images
// (kdx_cache_peek) in a shared operation bracket: the next live record after
// *rp in storage order (the rules of kdx_rec_probe), fetched as kdx_rec_fetch
// would fetch it. True with *rp (its seqnum too), buf and *len when that record
// is a plain one that fits cap; false, with *rp untouched, for anything else
// (a bucket not cached, a continued or widened record, the chain's end, a
// cache change meanwhile), which the caller then does the locked way.
[[nodiscard]] bool kdx_rec_next_peek(kdxctx_def* ctx, kdxrecptr_def* rp, uint32_t cap, uint8_t* buf, uint32_t* len);

}  // namespace tv::kdx
