// Format masks: the picture language of PRINT USING, FORMAT$ and field print
// masks (digit positions with fills, separators, floating or trailing signs
// and currency, decimals, blank-when-zero, text copies and options), its
// compiled form FormatMask (one record per item, chained), the 50-entry
// cache keyed by the mask text's SID, and the formatters that apply a
// compiled item to a REAL or a text. Interpreter thread only: the cache and
// the work areas are process-wide.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/real.h"
#include "runtime/descriptor.h"

namespace tv::builtins {

// Compiled codes (other bytes are literal characters).
enum : uint8_t {
  kMaskBlankPos = 128,   // "#"
  kMaskZeroPos = 129,    // "%"
  kMaskStarPos = 130,    // "*"
  kMaskAtPos = 131,      // "@"
  kMaskComma = 132,      // ","
  kMaskTrailSign = 133,  // trailing "-"
  kMaskCopyRest = 134,   // "?"
  kMaskUcase = 135,
  kMaskLcase = 136,
  kMaskHyphen = 137,
  kMaskRotate = 138,     // followed by its count byte
  kMaskZipcode = 139,
  kMaskTime = 140,
  kMaskDate = 141,       // followed by the date format index
};

struct FormatMask {
  std::unique_ptr<FormatMask> next;  // the next item, null for the last
  std::string code;                  // at most 4095 bytes
  int dollar_place = 2;              // 0 first floating character, 1 second, 2 none
  int sign_place = 1;                // 0 first, 1 second, 2 not floating
  int positive_sign = 0;             // 0 none, ' ' or '+'
  int decimals = 0;                  // positions after the decimal point
  int capacity_nonneg = 0;           // positions left for digits of a value >= 0
  int capacity_neg = 0;              // ... of a negative value
  int positions = 0;                 // all positions, "?" counting 4096
  int alignment = 2;                 // 0 left, 1 right, 2 not given
  bool options = false;              // zipcode, time or date used
  bool blank_when_zero = false;
};

// fmask$compile: the chain of a mask text, or null when it is invalid.
std::unique_ptr<FormatMask> fmask$compile(std::string_view text);

// format_mask_lookup: the first record of the mask's chain through the cache
// (an invalid mask is not cached): null when invalid.
const FormatMask* format_mask_lookup(runtime::DESC_S* mask);
// The number of items of a chain.
int32_t fmask_items(const FormatMask* mask);

// fmask$format_real / fmask$format_text: one item applied to a value; true
// with the text, false when the value cannot be shown (a REAL more than one
// digit too wide, or a mask with "?").
bool fmask$format_real(const FormatMask& mask, const numeric::REAL& value, std::string& out);
bool fmask$format_text(const FormatMask& mask, std::string_view text, std::string& out);

// fmask$format_value (FORMAT$): a one-item mask applied to a value of dtype
// 1, 2 or 3; false for an invalid mask, more than one item, another type, or
// a value the mask cannot show.
bool fmask$format_value(runtime::DESC_S* mask, int dtype, const void* value, std::string& out);

// Empties the cache (tests).
void format_mask_cache_reset();

}  // namespace tv::builtins
