// The printf core: a compact, allocation-free formatter of printf-style
// formats into a bounded buffer, with the system's own additions ("m" money
// with thousands separators, "r"/"R" as "f"/"F", "b" binary, fixed notation up
// to 1e16) and its own rounding of exact ties (the last kept digit is raised
// when it is 0 or odd), never the C library's. Also the cheque-style number
// words. Callers: the SPRINTF engine, PRINT's FORMAT texts. Reentrant; the
// callers are on the interpreter thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "numeric/real.h"

namespace tv::builtins {

// One argument of a format, in the form the conversion reads.
struct PfArg {
  enum Kind : uint8_t { kInt, kDouble, kText } kind = kInt;
  int64_t i = 0;
  double d = 0;
  const char* text = nullptr;  // kText: not NUL-terminated
  size_t length = 0;
  static PfArg of_int(int64_t v) { PfArg a; a.kind = kInt; a.i = v; return a; }
  static PfArg of_double(double v) { PfArg a; a.kind = kDouble; a.d = v; return a; }
  static PfArg of_text(const char* p, size_t n) { PfArg a; a.kind = kText; a.text = p; a.length = n; return a; }
};

// The output routine: stores c at index when index < size, else drops it.
using PfOut = void (*)(char c, void* destination, size_t index, size_t size);

// pf_format: formats into destination through out; returns the length of
// the complete output (also what was dropped). Arguments are taken in order;
// a missing one reads as 0 (an empty text). An argument of the other numeric
// kind is converted (an integer conversion truncates a double). Widths and
// precisions are cut to 4,194,304.
size_t pf_format(PfOut out, void* destination, size_t size, const char* format, size_t format_length,
                 const PfArg* args, size_t arg_count);

// pf_snprintf: into buffer of size bytes; a NUL at min(count, size - 1) when
// size > 0. Returns the complete length.
size_t pf_snprintf(char* buffer, size_t size, const char* format, const PfArg* args, size_t arg_count);

// The same into a std::string (the whole output).
std::string pf_string(std::string_view format, const PfArg* args, size_t arg_count);

// digits$insert_commas: thousands separators into the integer part of
// text[0..length) (before the first "."; a leading "-" is no digit), in
// place. REQUIRES: room for (digits - 1) / 3 more bytes. Returns the new length.
int digits$insert_commas(int length, char* text);

// number$to_words: the amount in cheque words ("One thousand two hundred
// thirty four and 56/100") into out; the length, or -1 when it would reach
// 512 characters.
int number$to_words(std::string& out, const numeric::REAL& amount);

}  // namespace tv::builtins
