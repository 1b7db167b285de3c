// Operand layout of the OPEN instructions: `open` (142, OPEN #n and OPEN FILE
// var) and `openstr` (121, OPEN STRUCTURE). Both parsers share one option
// list, so both carry the same operands; each handler reads the options that
// concern it (interp/open_handlers). Value references are -1 when the option
// is not given, except the timeout (0). Stored in run files -- never renumber.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::compiler {

struct __attribute__((packed)) OpenOperands {
  int32_t channel;       // open: the INTEGER channel expression (-1 for OPEN FILE); openstr: the structure symbol
  int32_t name;          // NAME: file specification or structure definition (STRING)
  int32_t data;          // DATA (STRING)
  int32_t header;        // HEADER, HEADERS (STRING)
  int32_t verb;          // VERB (STRING)
  uint8_t access;        // open: 0 input, 2 output, 1 outin, 1 SIMULATE, 11 UNIQUE; openstr: 3 input, 4 outin
  uint8_t bits_a;        // kOpenA* bits
  uint8_t bits_b;        // kOpenB* bits
  uint8_t target_type;   // OPEN FILE var: the variable's dtype (1 INTEGER, 2 REAL); 0 otherwise
  int32_t access_text;   // ACCESS expression: "input", "output" or "outin" (STRING)
  int32_t data_file;     // DATAFILE (STRING), openstr only
  int32_t password;      // PASSWORD (STRING)
  int32_t reference;     // REF (STRING)
  int32_t timeout;       // TIMEOUT (INTEGER); 0 when not given
  int32_t cache_size;    // CACHESIZE (INTEGER); read by neither handler
  unsigned char target[];  // OPEN FILE var: the variable's target code, ended by 28
};
static_assert(sizeof(OpenOperands) == 48);
static_assert(offsetof(OpenOperands, access) == 20 && offsetof(OpenOperands, access_text) == 24);
static_assert(offsetof(OpenOperands, cache_size) == 44);

inline constexpr uint8_t kOpenALock = 1 << 3;
inline constexpr uint8_t kOpenAUnformatted = 1 << 4;
inline constexpr uint8_t kOpenAWindow = 1 << 5;
inline constexpr uint8_t kOpenAMailbox = 1 << 6;
inline constexpr uint8_t kOpenAOptimize = 1 << 7;  // on unless OPTIMIZE OFF

inline constexpr uint8_t kOpenBUnique = 1 << 0;
inline constexpr uint8_t kOpenBSimulate = 1 << 1;
inline constexpr uint8_t kOpenBDefaultRead = 1 << 2;
inline constexpr uint8_t kOpenBFileVar = 1 << 3;
inline constexpr uint8_t kOpenBShare = 1 << 4;

}  // namespace tv::compiler
