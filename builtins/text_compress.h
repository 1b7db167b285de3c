// The table-driven text coder behind COMPRESS$ and DECOMPRESS$ (and the
// payloads of the backup tools): each byte is one code of one of three fixed
// prefix-code tables, with an escape for runs of 3..256 equal bytes. The first
// byte of compressed data is the method: 0 stored, 1..3 the table used.
// Pure functions over caller buffers; the selection is per call, so calls
// on several threads may overlap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::builtins {

// Codes n input bytes into out (which must hold capacity + 1 bytes).
// fixed_table 0 lets the coder choose by sampling; 1..3 forces that table.
// Returns 0 with the compressed length (method byte included) in *capacity,
// or -1 when the bit stream reaches max(capacity - 4, 1) x 8 bits (out is then
// undefined).
[[nodiscard]] int text$compress(const uint8_t* in, int64_t n, int64_t* capacity, uint8_t* out, int fixed_table);

// The table 1..3 whose code lengths over about 32 sampled bytes are smallest
// (ties to the lower number; empty input: table 1).
int text$choose_code_table(int64_t n, const uint8_t* in);

// Expands coded data (method 1..3) into out, growing it up to `limit` bytes.
// Returns 0; 336 BADFORMAT for another method byte or a stream that ends
// without its end code; 217 STROVF when the expansion passes `limit`.
// Never reads past in[0..n).
[[nodiscard]] int text$expand(const uint8_t* in, int64_t n, std::string& out, int64_t limit);
// The same into a caller buffer of `capacity` bytes (a restore knows each
// payload's length): 0 with the expanded length in *produced; 336 as above;
// 217 when the expansion is longer than capacity. Never reads past in[0..n).
[[nodiscard]] int text_expand_into(const uint8_t* in, int64_t n, uint8_t* out, int64_t capacity, int64_t* produced);

// COMPRESS$: the coded form, or byte 0 and the text when coding does not shrink it.
std::string str$compress(std::string_view text);
// DECOMPRESS$: 0 with the expanded text in out, or 336 / 217 as text$expand.
[[nodiscard]] int str$decompress(std::string_view data, std::string& out);

}  // namespace tv::builtins
