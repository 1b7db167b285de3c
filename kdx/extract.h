// Extracts: scans over a record file opened once and read record by record, in
// key order between a low and a high key value (forward, backward, generic
// match) or in physical order from a record pointer. Every record delivered is
// read by the record operations, so it is locked (mode 1) and read under the
// operation lock; a scan holds at most one record lock at a time.
// Callers: the record-file channel, structures, tools, tests. Thread-safety: per
// context (the extracts hang on it and end with it).
#pragma once

#include <cstdint>

#include "kdx/context.h"
#include "kdx/recptr.h"

namespace tv::kdx {

// Starts extract 1 forward over a range (match flag 1), replacing an extract 1
// that exists. Key 0: physical order; a low key of 8 bytes is then the record
// pointer to start at. A low key alone selects the records whose key begins with
// it; low and high select from the low value up to the records whose key begins
// with the high value. 1; 62 a key the file does not have.
[[nodiscard]] KDX_STATUS kdx_extract_init(kdxctx_def* ctx, uint32_t keynum, uint32_t lowlen, const void* low,
                                          uint32_t highlen, const void* high);
// The general form: extract number, direction (1 forward, -1 backward, 0 one
// record) and match flag (0: the records must equal the low key over its
// length; else a range).
[[nodiscard]] KDX_STATUS kdx_extract_init_ex(kdxctx_def* ctx, uint8_t number, uint32_t keynum, int32_t direction,
                                             int32_t match, uint32_t lowlen, const void* low, uint32_t highlen,
                                             const void* high);
// Delivers the next record of extract 1 (or `number`) and its pointer. 1; 8
// short buffer (first bytes, *len the full length); 108 at the end (and for an
// extract that does not exist); 68 a match or backward scan that finds nothing;
// a lower status. Every failure ends the extract and releases every record lock
// of the context.
[[nodiscard]] KDX_STATUS kdx_extract_read(kdxctx_def* ctx, kdxrecptr_def* rp, uint32_t cap, void* buf,
                                          uint32_t* len);
[[nodiscard]] KDX_STATUS kdx_extract_read_ex(kdxctx_def* ctx, uint8_t number, kdxrecptr_def* rp, uint32_t cap,
                                             void* buf, uint32_t* len);
// Ends every extract of the context (close calls it).
void kdx_extracts_free(kdxctx_def* ctx);

}  // namespace tv::kdx
