// The SPRINTF engine: a format cut into items at each "%", each item formatted
// by the engine itself (exact REAL decimals, money, plurals, title case,
// picture substitution, tabs, number words, "%t" timestamps with "@" items)
// or by the printf core. Output is bounded at 2,048,000 characters. Every
// error is a run-time error (217, 223, 224 or 272 with its own text).
// Interpreter thread only: the work areas are process-wide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/real.h"

namespace tv::builtins {

inline constexpr size_t kSprintfOutputLimit = 2048000;
inline constexpr size_t kSprintfItemLimit = 16384;

// One SPRINTF value: its type (1 INTEGER, 2 REAL, 3 STRING) and content.
struct SprintfValue {
  int type = 3;
  int32_t integer = 0;
  numeric::REAL real{};
  std::string_view text;
};

// The conversion class of an item: 1 integer (X b d h i o u x), 2 real
// (E F G R e f g m r t), 3 string (T c p s w z), 0 none; the letter and its
// offset in the item.
struct Conversion {
  int cls = 0;
  char letter = 0;
  size_t offset = 0;
};
Conversion sprintf$find_conversion(std::string_view item);

// The whole call: format and values into out. same_format: the format is
// the previous call's and there are no values (serves only "%t").
void sprintf_run(std::string_view format, const std::vector<SprintfValue>& values, std::string& out);

// sprintf$at_substitute: the picture template with "@" taking the data's
// next character and "[uc:a:b]" ranges; raises 272 on a malformed range or
// too little data.
std::string sprintf$at_substitute(std::string_view data, std::string_view templ);

// sprintf$format_time: the "%t" layout for a timestamp (0: now).
std::string sprintf$format_time(const numeric::REAL& timestamp, std::string_view layout);

}  // namespace tv::builtins
