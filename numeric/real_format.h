// REAL to text: the digit core real_to_digits, the two field formatters
// (real_to_text, real_format_width), rounding to places, fixed-length fields and
// 64-bit integers. BASIC-family style: no "0" before the point (".23"), zero is
// "0", optional sign blanks. Callers: PRINT and STR$, string stores, format
// masks, field conversions, the debugger, packed decimal, SPRINTF.
// The digit tables are constant; every routine is reentrant.
#pragma once

#include <cstdint>

#include "numeric/real.h"

namespace tv::numeric {

// Four-digit texts of 0..9999 ("0000".."9999"), forward and units-first.
extern const char (&digit_table_forward)[10000][4];
extern const char (&digit_table_reversed)[10000][4];

// Kept for the start-up sequence: the tables are built at compile time, so this
// only confirms them. Safe to call any number of times.
void init_digit_tables();

// What real_to_digits reports about the text it made.
struct real_digits_info {
  int32_t whole;        // whole-part digits (0 when the whole part is 0)
  int32_t significant;  // fraction digits written, less trailing zeros
  int32_t negative;     // 1 or 0
  int32_t length;       // total characters: digits, point and sign
};

// Layout of one formatter call (filled by the formatter, read by the layouts).
struct real_layout_state {
  const char* text;     // first digit of the digit text (after any '-')
  int32_t whole;        // whole digit count
  int32_t fraction;     // fraction digits to show
  int32_t negative;     // 1 or 0
  int32_t sign_blank;   // 1: ' ' before non-negative numbers and after every number
};

// Flag bits of the formatters.
inline constexpr int kRealSignBlank = 1;    // real_format_width / real_to_text
inline constexpr int kRealImpliedPoint = 2; // no '.' in the text (implied decimal point)

// Longest text real_to_digits can make: 90 fraction digits, 19 whole digits, point, sign.
inline constexpr int kRealDigitsMax = 111;

// Decimal text of value, right-aligned so its last digit is at buffer[end - 2];
// start_out receives the first position. keep_zeros keeps the top group's
// leading zeros. Returns end - start - 1. REQUIRES: buffer[end - 22 .. end - 2] writable.
int int64_to_digits(int64_t value, int end, char* buffer, int* start_out, int keep_zeros);

// Digits of value with n fraction digits (0..90; digits beyond n are dropped, not
// rounded; beyond 16 they are '0'), a '.' unless flags has kRealImpliedPoint, no
// '0' for a zero whole part, '-' for a negative value. Writes exactly width
// characters to destination (no terminator): right-aligned with blanks, or the
// text's left part when it is longer.
void real_to_digits(const REAL& value, int width, char* destination, int n, real_digits_info& info, int flags);

// Rounds half away from zero to places decimals (clamped to -16..16; negative
// places round to tens, hundreds, ...). result may be value. Raises 205 FLOATOVF
// when the rounded whole part leaves the 64-bit range.
void real_round_places(REAL& result, const REAL& value, int places);

// Lays the value out with a fixed number of decimals in a field of width
// characters. width is in/out: the field width on entry, the text length on exit.
// Returns 0 (out empty) when width <= 1 or the digits are longer than width; when
// the layout does not fit (sign blanks, the implied point's spare position, or a
// text over 40 characters) out is width '*' characters and the result is 1.
// REQUIRES: out holds width + 1 bytes; it is NUL-terminated.
int real_format_width(int& width, char* out, const REAL& value, int decimals, int flags);

// Lays the value out with at most digits decimals, trailing fraction zeros
// dropped ("123.1", "123", ".23", "0"). Returns 1 with width set to the length,
// or 0 leaving out and width unchanged when it does not fit.
// REQUIRES: out holds width + 1 bytes; it is NUL-terminated on success.
int real_to_text(int& width, char* out, const REAL& value, int digits, int flags);

// The two layouts over a filled state: with a '.', or with the point implied.
// width is in/out as above. Return 1 when the text fits (implied: with one spare
// position), else 0. REQUIRES: out holds width + 1 bytes.
int real_layout_point(const real_layout_state& state, int& width, char* out);
int real_layout_implied(const real_layout_state& state, int& width, char* out);

// Rounds value in place to a whole number and writes it right-aligned into a
// blank-filled field of field_length characters. Returns 1, or 271 CVTERROR
// (field unchanged) when the digits do not fit.
int real_to_fixed_field(REAL& value, int field_length, char* field);

}  // namespace tv::numeric
