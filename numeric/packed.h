// Packed decimal: two digits per byte, most significant first, a sign nibble in
// the low half of the last byte (0xC positive, 0xD negative when written; 0xA,
// 0xC, 0xE, 0xF positive and 0xB, 0xD negative when read). The storage form of
// packed record fields. Callers: field conversions, the integer-to-packed
// built-in. Reentrant.
#pragma once

#include <cstdint>

#include "numeric/real.h"

namespace tv::numeric {

// Largest packed form: 32 digits, a leading zero and the sign.
inline constexpr int kPackedMaxBytes = 17;

// Packs the digits of text (at most 32 collected; '-' / '+' set the sign, the
// last one wins; everything else is skipped). Returns the bytes written, 1..17.
// REQUIRES: out holds kPackedMaxBytes bytes.
int text_to_packed(uint8_t* out, const char* text, int length);

// Unpacks up to 32 nibbles of packed_length bytes into a NUL-terminated digit
// text ("-" in front when negative; "0" or "-0" without digits), leading zeros
// dropped. Never reads beyond packed_length bytes. REQUIRES: out holds 34 bytes.
void packed_to_digits(char* out, const uint8_t* packed, int packed_length);

// Reads a packed field of digit_count digits (digit_count / 2 + 1 bytes) with
// scale implied decimals (0 by default: a whole number). Returns 1, or 0 with
// result (0, 0) when the digits are not a valid REAL (more than 18 whole digits).
int packed_to_real(REAL& result, const uint8_t* packed, int digit_count, int scale = 0);

// Writes value with scale decimals (digits beyond them dropped) right-aligned and
// zero-filled into a field of digit_count / 2 + 1 bytes. Raises 271 CVTERROR,
// leaving the field unchanged, when the packed value is longer than the field.
void real_to_packed(uint8_t* field, int digit_count, int scale, const REAL& value);

}  // namespace tv::numeric
