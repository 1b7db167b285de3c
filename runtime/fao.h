// FAO message formatting: literal text with "!" directives (!AS, !SL, !XL, !/ ...)
// into a caller's buffer. Every diagnostic, status message text, trace line and
// dump of the system is an FAO control string; the front ends that send the
// result somewhere (fao$print, the debug window) are in runtime/message_output.h.
// Thread safety: the engine touches only the caller's buffers and the calling
// thread's pending pad; fao$static hands out a per-thread result. Safe from the
// interpreter thread and the mail, SMTP, TCP and UDP service threads alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tv::runtime {

struct DESC_S;

// One argument slot: 64 bits. A 32-bit value is the low half of its slot, a
// 16-bit value its low 16 bits, a byte its low 8 bits; addresses fill the slot.
using FaoArg = uint64_t;

// Puts a value into a slot: integers sign- or zero-extended as their type says,
// pointers (descriptors, texts) as their address.
template <class T>
constexpr FaoArg fao_arg(T v) {
  if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    return FaoArg(reinterpret_cast<uintptr_t>(v));
  } else if constexpr (std::is_enum_v<T>) {
    return FaoArg(int64_t(v));
  } else {
    static_assert(std::is_integral_v<T>, "FAO arguments are integers or addresses");
    if constexpr (std::is_signed_v<T>) return FaoArg(int64_t(v));
    else return FaoArg(v);
  }
}

inline constexpr size_t kFaoFormatMaxArgs = 31;  // fao$format
inline constexpr size_t kFaoStaticMaxArgs = 30;  // fao$static
inline constexpr size_t kFaoStaticCapacity = 256;
inline constexpr size_t kFaoDateLength = 21;     // " 6-DEC-2026 09:05:01 "

// The engine over plain buffers. Formats control into out (at most capacity - 1
// characters, then a NUL; nothing at all for capacity 0) and returns the
// formatted length. Directives that take arguments consume args[0..arg_count) in
// order; a slot past arg_count reads as 0 (a null address prints nothing).
// Widths, repeat counts and pads of any size are safe: output stops at the
// buffer's end and loops stop with it.
[[nodiscard]] size_t fao_format_buffer(std::string_view control, char* out, size_t capacity,
                                       const FaoArg* args, size_t arg_count);

// Length of the directive at text[i] ("!", an optional count or "#", then
// "/", "_", "^", "%" and a letter, or two capital letters); 0 when text[i] starts none.
[[nodiscard]] size_t fao_directive_length(std::string_view text, size_t i);
// A message whose arguments are not known, without its directives: a
// parenthesised group of directives only ("(!XL !XL)") goes with the blank
// before it, any other directive with one blank beside it. Status texts pass
// through this so no report shows a raw directive.
[[nodiscard]] std::string fao_drop_directives(std::string_view message);

// Formats the control string (its length field gives the characters to scan)
// into the buffer of `output`, whose length field holds the buffer's capacity C
// and whose text field the buffer: at most C - 1 characters and a NUL. The
// formatted length goes to *length_out (32-bit, not cut to 16 bits) when
// length_out is not null. Always returns 1.
int fao$format_list(const DESC_S* control, int32_t* length_out, DESC_S* output,
                    const FaoArg* args, size_t arg_count);

// fao$format_list with up to 31 arguments given in place.
template <class... A>
int fao$format(const DESC_S* control, int32_t* length_out, DESC_S* output, A... args) {
  static_assert(sizeof...(A) <= kFaoFormatMaxArgs, "fao$format takes at most 31 arguments");
  const FaoArg slots[sizeof...(A) + 1] = {fao_arg(args)..., 0};
  return fao$format_list(control, length_out, output, slots, sizeof...(A));
}

// Formats into the calling thread's static result (a 256-byte buffer) and returns
// its descriptor: length = formatted length, a fresh SID (0 for an empty text).
// Valid until this thread's next call; callers copy it to keep it.
DESC_S* fao_static_list(const DESC_S* control, const FaoArg* args, size_t arg_count);

template <class... A>
DESC_S* fao$static(const DESC_S* control, A... args) {
  static_assert(sizeof...(A) <= kFaoStaticMaxArgs, "fao$static takes at most 30 arguments");
  const FaoArg slots[sizeof...(A) + 1] = {fao_arg(args)..., 0};
  return fao_static_list(control, slots, sizeof...(A));
}

// The text of !%D for the current local time: day (blank-led below 10), "-",
// three-letter month in capitals, "-", four-digit year, blank, hh:mm:ss, blank.
// Writes kFaoDateLength characters and a NUL into out; returns kFaoDateLength.
// REQUIRES: out holds kFaoDateLength + 1 bytes.
size_t fao$date_text(char* out);

// The same text for a given calendar time (year, 1-based month and day, time).
size_t fao_date_text_of(int year, int month, int day, int hour, int minute, int second, char* out);

// The calling thread's pending pad (!W< sets it, !> clears it, the next text,
// number or date field appends and clears it). Exposed for tests.
[[nodiscard]] int32_t fao_pending_pad();
void fao_set_pending_pad(int32_t blanks);

}  // namespace tv::runtime
