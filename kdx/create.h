// Creating a record file: the file definition builders (a definition, its keys,
// their segments), create from a definition (the file is left open as an
// exclusive writer, mode 0), and create like an open file.
// Callers: the record-file channel, structures, the journal, fdl2kdx, tests.
// Thread-safety: a definition belongs to one thread; create works on a file
// nobody else has open (it is made anew).
#pragma once

#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

// A definition with no keys. fillpct 0 becomes 80; File Flags: CRC mode 0 when
// bit 3 (no CRC) is set, else kept when non-zero, else fast mode (0x100); the
// 3-bit field at bits 4-6 becomes 1 when zero. 1 or 2.
[[nodiscard]] KDX_STATUS kdx_new_file_def(kdxfile_def** out, uint32_t inirecsize, uint32_t initrecs,
                                          uint32_t databktsize, uint32_t fillpct, uint32_t fileflags);
// Appends a key numbered 1, 2, ... in order: 60 for the 255th key. fillpct 0
// takes the definition's; the name loses trailing blanks and control characters
// and keeps at most 31 characters. *out (may be null) receives the key.
[[nodiscard]] KDX_STATUS kdx_add_key(kdxfile_def* def, kdxkey_def** out, uint32_t keybktsize, uint8_t keytype,
                                     const char* keyname, uint32_t fillpct, uint32_t keyflag, uint32_t autoseqnum);
// Appends a segment to a key and adds segsize to the key's size: 64 when the key
// already has 32 segments (or is null).
[[nodiscard]] KDX_STATUS kdx_add_segment(kdxkey_def* key, uint32_t segoff, uint16_t segsize, uint16_t segdatatype);
// The same on the definition's last key: 64 when it has none.
[[nodiscard]] KDX_STATUS kdx_add_segment_last(kdxfile_def* def, uint32_t segoff, uint16_t segsize,
                                              uint16_t segdatatype);
// Frees a definition made by kdx_new_file_def with its keys and segments.
void kdx_free_file_def(kdxfile_def* def);

// Creates `name` (an existing file is replaced) from `def`, which is freed in
// every case, and leaves it open in mode 0 in *out. cache_size: bytes of shared
// cache, 0 = 0xF00000, -1 none. On failure *out is null and the file deleted.
// 1, 24 the file could not be made, 60/64 bad definition, or a write status.
[[nodiscard]] KDX_STATUS kdx_create(kdxctx_def** out, const char* name, kdxfile_def* def, int64_t cache_size);
// Creates `name` with the definition of the open file `src` (no initial
// records) and its attribute bytes; on failure the new file is deleted.
[[nodiscard]] KDX_STATUS kdx_create_like(kdxctx_def** out, kdxctx_def* src, const char* name, int64_t cache_size);

// Creates `name` from a prologue and the key definition blocks of a file (in
// key-chain order) with the given attribute bytes: what a backup holds of a
// file. On failure the new file is deleted. Statuses as kdx_create; 60/64 for
// key definitions out of range.
[[nodiscard]] KDX_STATUS kdx_create_from_layout(kdxctx_def** out, const char* name, const kdxplg_def* plg,
                                                const kdxkeydef_def* const* keydefs, uint32_t nkeys,
                                                const void* attr, uint32_t attr_len, int64_t cache_size);

}  // namespace tv::kdx
