// EBCDIC text of record fields (types EB and ZE): translation of bytes between
// ASCII (Latin-1) and EBCDIC through two fixed 256-byte tables. Used by the
// field conversions. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::tables {

inline constexpr char kEbcdicBlank = '\x40';
inline constexpr char kEbcdicZero = '\xF0';

// Translates n bytes; target may be source.
void ebcdic_to_ascii(char* target, const char* source, size_t n);
void ascii_to_ebcdic(char* target, const char* source, size_t n);

}  // namespace tv::tables
