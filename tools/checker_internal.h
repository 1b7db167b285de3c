// Shared inside the checker: the report helpers and the key bucket content check
// that both the whole-file scan and the level walk use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kdx/format.h"
#include "kdx/status.h"
#include "tools/checker.h"

namespace tv::tools {

// Little-endian words of a block image at a byte offset (no alignment needed).
inline uint32_t u32_at(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
inline uint16_t u16_at(const uint8_t* p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}

// Reports a fault: counted always, printed when its level is at most the
// checker's (the time-stamp faults are level 4).
void chk_err(kdxchk_context* c, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Prints a line that is no fault.
void chk_say(kdxchk_context* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The offsets, order and pointers of a key bucket's entries (kd may be null:
// only the offsets are checked); prev_last is the previous bucket's last key
// buffer on that level, or null. The number of faults found.
uint32_t chk_key_bucket_content(kdxchk_context* c, uint32_t blk, const uint8_t* s, uint32_t size,
                                const kdx::kdxkeydef_def* kd, const uint8_t* prev_last);

// The records of a key in key order through the engine, until the end (108) or
// until the first record comes round again; *read counts the records read. 108
// at the end, or the status of the failed read (70 ends the walk).
[[nodiscard]] kdx::KDX_STATUS chk_walk_key_records(kdxchk_context* c, uint32_t keynum, uint32_t* read);

}  // namespace tv::tools
