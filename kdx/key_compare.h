// Key data types and comparators: the segment data types (KDX_DATATYPE) with their
// names and fixed sizes, the packed key value built from a record, and the
// comparisons the key buckets, record operations, extracts and the external sort
// order by. Callers: key search/insert/delete, record operations, extracts, the
// tools' checker. Thread-safety: pure functions over memory; no file, no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdx/format.h"
#include "kdx/recptr.h"
#include "kdx/status.h"

namespace tv::kdx {

// Segment data types. Odd codes order ascending, the next even code descending.
// Stored in key definitions -- never renumber.
enum KDX_DATATYPE : uint16_t {
  KDX_DT_CHAR = 1,
  KDX_DT_CHAR_DESC = 2,
  KDX_DT_CHARNOCASE = 3,
  KDX_DT_CHARNOCASE_DESC = 4,
  KDX_DT_UNICODE = 5,
  KDX_DT_UNICODE_DESC = 6,
  KDX_DT_REVCHAR = 7,
  KDX_DT_REVCHAR_DESC = 8,
  KDX_DT_CUSTOMVAR1 = 9,
  KDX_DT_CUSTOMVAR2 = 10,
  KDX_DT_BYTE = 11,
  KDX_DT_BYTE_DESC = 12,
  KDX_DT_UBYTE = 13,
  KDX_DT_UBYTE_DESC = 14,
  KDX_DT_WORD = 15,
  KDX_DT_WORD_DESC = 16,
  KDX_DT_UWORD = 17,
  KDX_DT_UWORD_DESC = 18,
  KDX_DT_LONGWORD = 19,
  KDX_DT_LONGWORD_DESC = 20,
  KDX_DT_ULONGWORD = 21,
  KDX_DT_ULONGWORD_DESC = 22,
  KDX_DT_QUADWORD = 23,
  KDX_DT_QUADWORD_DESC = 24,
  KDX_DT_UQUADWORD = 25,
  KDX_DT_UQUADWORD_DESC = 26,
  KDX_DT_OCTAWORD = 27,
  KDX_DT_OCTAWORD_DESC = 28,
  KDX_DT_UOCTAWORD = 29,
  KDX_DT_UOCTAWORD_DESC = 30,
  KDX_DT_FLOAT = 31,
  KDX_DT_FLOAT_DESC = 32,
  KDX_DT_DOUBLE = 33,
  KDX_DT_DOUBLE_DESC = 34,
  KDX_DT_R128 = 35,
  KDX_DT_R128_DESC = 36,
  KDX_DT_AUTOSEQNUM = 37,
  KDX_DT_AUTOSEQNUM_DESC = 38,
  KDX_DT_CUSTOMFIX1 = 39,
  KDX_DT_CUSTOMFIX2 = 40,
  KDX_DT_RFA = 41,
};
inline constexpr uint16_t kMaxDataType = 41;
// Longest type name (without terminator): "charnocase_desc".
inline constexpr size_t kKeyTypeNameMax = 16;

// Bytes of a key buffer: the 8-byte record pointer, then the packed key value.
inline constexpr uint32_t kRecPtrSize = 8;
inline uint32_t kdx_keyval_size(const kdxkeydef_def* kd) { return kd->keysize - kRecPtrSize; }

// The case-blind key types' folding of one byte: only 'a'..'z' fold onto
// 'A'..'Z'; '@'/'`', '['/'{', NUL/blank and every other byte stay apart.
// Every case-blind byte comparison that must agree with the keys calls it.
inline uint8_t key_fold_byte(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c & ~0x20u) : c; }

// All comparisons answer -1, 0 or 1 (first operand before, equal, after).
// REQUIRES for every record operand: the record holds the end of every key
// segment (records are padded to minrecsize, which covers them).

// One value of one type over `size` bytes; codes outside 1-41 and the
// never-compared types give 0. Number types read their whole fixed size.
[[nodiscard]] int kdx_value_compare(uint16_t type, uint32_t size, const void* a, const void* b);
// Two packed key values, segment by segment.
[[nodiscard]] int kdx_key_compare(const kdxkeydef_def* kd, const void* a, const void* b);
// A packed key value against the key fields of a record.
[[nodiscard]] int kdx_key_compare_record(const kdxkeydef_def* kd, const void* keyval, const void* record);
// As kdx_key_compare_record over the first n bytes of the key value only (the
// generic match of extracts); a string segment reached last compares its first
// bytes, a number segment that is reached compares whole. n = 0 gives 0.
[[nodiscard]] int kdx_key_compare_partial(const kdxkeydef_def* kd, const void* keyval, const void* record,
                                          uint32_t n);
// Two key buffers: key values, then record pointer block, then record number
// (unsigned); sequence numbers take no part. The order of entries in a key.
[[nodiscard]] int kdx_key_compare_dup(const kdxkeydef_def* kd, const void* a, const void* b);
// 1 when every key field (types 1-38) of the two records is equal; 74 at the
// first that differs (a float that is not equal to itself counts as changed).
[[nodiscard]] KDX_STATUS kdx_rec_keys_equal(const kdxkeydef_def* kd, const void* rec_a, const void* rec_b);
// The ordering of the first differing key field (types 1-38) of two records.
[[nodiscard]] int kdx_rec_key_order(const kdxkeydef_def* kd, const void* rec_a, const void* rec_b);
// Fills a key buffer (keysize bytes): the record pointer, then each segment's
// bytes from the record in segment order.
void kdx_key_from_record(const kdxkeydef_def* kd, void* keybuf, const kdxrecptr_def* rp, const void* record);
// Only the packed key value (keysize - 8 bytes) of a record.
void kdx_keyval_from_record(const kdxkeydef_def* kd, void* keyval, const void* record);

// 1 for the descending codes (2, 4, ... 38), else 0.
[[nodiscard]] int kdx_keytype_is_desc(uint16_t code);
// The fixed size of a type, 0 when the segment definition gives it (and for
// codes outside 1-41).
[[nodiscard]] uint16_t kdx_keytype_entry(uint16_t code);
// The code of a type name, matched whole without regard to the case of a-z; 0
// when no name matches.
[[nodiscard]] uint16_t kdx_keytype_code(const char* name);
// Copies the name of a code with a terminator into text (at least
// kKeyTypeNameMax + 1 bytes): 1, or 0 with an empty text outside 1-41.
[[nodiscard]] KDX_STATUS kdx_keytype_name(uint16_t code, char* text);

}  // namespace tv::kdx
