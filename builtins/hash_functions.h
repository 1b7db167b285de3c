// The fingerprints of HASH$ and the password hash of PHASH$. hash$compute is
// pure (any thread); phash$compute reads (or first makes) the installation
// key file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::builtins {

// HASH$'s default key is a setting: the environment variable TARVEX_HASH_KEY
// when it is set and not empty, else kDefaultHashKey (9 letters).
inline constexpr const char* kDefaultHashKey = "TARVEXKEY";
inline constexpr const char* kHashKeySetting = "TARVEX_HASH_KEY";
std::string hash$default_key();

// HASH$ of a text: empty for an empty text; type 0 eight zero bytes; 1 (key
// cut or padded to 12), 2 (key up to its first blank), 5 up and negative
// (whole key): 8 bytes of the field hash; 3: 16 hex digits; 4: 24 URL-safe
// base64 characters of the rolling hash.
std::string hash$compute(std::string_view text, std::string_view key, int32_t seed, int32_t type);

// PHASH$: Argon2id (t = 2, 19 MiB, one lane) of the text, salted with
// HMAC-SHA256(installation key, seed as 4 bytes little-endian), 18 bytes as
// 24 URL-safe base64 characters; empty for an empty text. Returns 0, 309
// when the installation key can't be read or made, 193 when hashing fails.
[[nodiscard]] int phash$compute(std::string_view text, int32_t seed, std::string& out);

}  // namespace tv::builtins
