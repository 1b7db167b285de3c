// Whole-string operations on descriptors: equality (SID shortcuts and a cache of
// recent answers), comparison by mode, concatenation with in-place append,
// substring, segment replacement, justification, copying out, trimmed length,
// 32-bit integer parsing and formatting, and values written as text. Readers
// resolve views first; writers unshare first.
// Thread safety: the equality cache and the format and name buffers are per
// thread; descriptors are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/descriptor.h"
#include "runtime/fda.h"

namespace tv::runtime {

// 1 when the texts are equal. Equal texts leave both descriptors with the smaller
// SID, so the next comparison is answered by the SIDs alone.
int str$equal(DESC_S* a, DESC_S* b);
int str$equal_nocase(DESC_S* a, DESC_S* b);
// 1 when la == lb and the bytes match with only a..z folded onto A..Z.
int text_equal_nocase(int32_t la, const char* pa, int32_t lb, const char* pb);
// True when text ends with tail, a..z folded onto A..Z ("p.TVSRC" ends with ".tvsrc").
bool text_ends_with_nocase(std::string_view text, std::string_view tail);
// True when text starts with head, a..z folded onto A..Z ("TCP://h" starts with "tcp://").
bool text_starts_with_nocase(std::string_view text, std::string_view head);
// True when the texts are equal with a..z folded onto A..Z.
bool text_equal_nocase(std::string_view a, std::string_view b);
// 1 when n == 0 or the n bytes are equal.
int mem_equal(int32_t n, const void* p1, const void* p2);

// Mode 0 compare$strings_nocase, 1 compare$strings, 2 compare$prefix_nocase,
// 3 compare$prefix; 0 means equal. Another mode ends in SYS$FAIL.
int compare_by_dtype(DESC_S* a, DESC_S* b, int mode);

namespace detail {

// class_ and state of a descriptor as one 16-bit value (the two bytes sit side by
// side, class_ first; little-endian), so that telling a descriptor's form takes
// one load and one compare.
inline constexpr uint16_t kFormOwned = uint16_t(kClassDynamic | uint16_t(kStateAllocated) << 8);
inline constexpr uint16_t kFormInline = uint16_t(kClassFixed | uint16_t(kStateInline) << 8);
static_assert(offsetof(DESC_S, state) == offsetof(DESC_S, class_) + 1);
inline uint16_t descriptor_form(const DESC_S* d) {
  uint16_t form;
  __builtin_memcpy(&form, &d->class_, sizeof form);
  return form;
}

// Appends right's text to d's own text in place when it fits: d owns its block
// alone (invariant (1) of descriptor.h, no share link) or holds its text inline,
// and right is not a view. False when the general path must run. Inline: this
// is X$ = X$ + Y$, the way programs build texts. A buffer with room is never
// null (invariants (1)-(3): every form without a buffer has capacity 0).
inline bool append_in_place(DESC_S* d, DESC_S* right) {
  const uint16_t form = descriptor_form(d);
  if (form != kFormOwned && (form != kFormInline || d->text != d->inline_text)) return false;
  if (d->share_link != nullptr || d->is_view || right->class_ == kClassView) return false;
  const int64_t ll = d->length;
  const int64_t lr = right->text != nullptr ? int32_t(right->length) : 0;
  const int64_t n = ll + lr;
  if (n >= d->capacity || n > kMaxStringLength) return false;
  char* buffer = d->text;
  if (lr == 1) {
    // The common one-byte append: n >= 1, so the text is never empty and a
    // fresh SID is always due.
    buffer[ll] = right->text[0];
    buffer[n] = '\0';
    d->length = n;
    d->SID = take_sid();
  } else {
    if (lr > 0) __builtin_memmove(buffer + ll, right->text, size_t(lr));  // right may be d itself
    buffer[n] = '\0';
    d->length = n;
    d->SID = n == 0 ? 0 : take_sid();
  }
  d->dtype = kDtypeText;
  string_count(StringCounter::kQuickAppend);
  return true;
}

// str$concat's general path: views, shared buffers, a result that is not the
// left operand, a buffer too small (grown by half again, so n appends copy O(n)
// bytes in all).
int concat_general(DESC_S* left, DESC_S* right, DESC_S* result);

}  // namespace detail

// result = left followed by right (any two may be the same descriptor). Returns 0
// or the status of str$get_buffer (result unchanged then).
inline int str$concat(DESC_S* left, DESC_S* right, DESC_S* result) {
  if (result == left && detail::append_in_place(result, right)) return 0;
  return detail::concat_general(left, right, result);
}

// target = positions start..end (1-based, inclusive) of source.
int str$seg(DESC_S* source, int32_t start, int32_t end, DESC_S* target);

// Replaces positions start..end of target by replacement (end == start - 1
// inserts; a start past the end appends).
int str$replace_seg(DESC_S* replacement, int32_t start, int32_t end, DESC_S* target);

// Writes source into field[0..width) with fill around it; kind 0 left, 1 centred,
// 2 right (another kind ends in SYS$FAIL). The field is not NUL-terminated.
// source and fill may lie in the field's own text (they are read from a copy).
void str$justify(DESC_S* source, int32_t width, char* field, DESC_S* fill, int kind);

// Copies source's text into buffer (no NUL); returns its length.
int32_t str$copy_out(char* buffer, DESC_S* source);

// Length without trailing NUL, TAB, LF and blank (CR is kept).
int32_t trimmed_length(int32_t n, const char* p);
// 1-based position of the first byte that is not NUL, TAB or blank (LF stops the
// scan); n + 1 when none.
int32_t first_nonblank_pos(int32_t n, const char* p);

// Parses a signed 32-bit decimal (sign first or last, blanks anywhere).
// 1 with the value, 0 (value 0) for a bad text or a magnitude beyond 2147483647.
int parse_int32(int32_t* value_out, int32_t n, const char* p);

// Flags of int_to_text_flags.
enum : int {
  kIntBlankBeforeNegative = 0x01, kIntMinus = 0x02, kIntBlankBeforePositive = 0x04,
  kIntPlus = 0x08, kIntRightAlign = 0x10, kIntZeroPad = 0x20, kIntBlankAfter = 0x40,
};
// Formats value into buffer (room *size_inout); 1 with the length in
// *size_inout, 0 when it does not fit (size unchanged). Not NUL-terminated.
int int_to_text_flags(int32_t value, int32_t* size_inout, char* buffer, int flags);

// Writes an INTEGER, REAL or STRING value into d's current text as a field of its
// current width; d gets a fresh SID, its buffer is unchanged.
void str$store_value_fixed(DESC_S* d, int dtype, const void* value);

// Makes d show the value as text. INTEGER and REAL texts are stored in d itself
// (inline when under 24 bytes), never in a buffer shared with other descriptors,
// so a SID-skipped copy can never see a later value's text. STRING: d refers to
// the source's bytes in place (str$set_text).
void str$value_view(DESC_S* d, int dtype, const void* value);

// printf-style formatting into this thread's 512-byte format buffer (at most 511
// characters). Valid until this thread's next call.
const char* format_static(const char* c_format, ...) __attribute__((format(printf, 1, 2)));

// The counted name at counted_name (length byte, then bytes) as a C text in this
// thread's name buffer. Valid until this thread's next call.
const char* symbol$name_text(const void* symbol);

}  // namespace tv::runtime
