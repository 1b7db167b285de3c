// Handlers of the number-to-text conversions built so far: STR$.
#include <cstring>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "numeric/numeric.h"

namespace tv::builtins {

// STR$(x): x with at most 16 fraction digits, trailing zeros dropped, no
// blank before a positive number.
uint8_t* fn$str$() {
  IntrinsicFrame f;
  numeric::REAL x;
  std::memcpy(&x, f.value(1), sizeof x);
  char text[numeric::kRealDigitsMax + 2] = {};
  int width = numeric::kRealDigitsMax;
  if (numeric::real_to_text(width, text, x, 16, 0) == 0) width = 0;  // cannot happen: the field holds any REAL
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), width, text));
  return f.finish();
}

}  // namespace tv::builtins
