// Handlers of the number and text conversions built so far: STR$ and VAL
// (VAL's k-th-number mode with option texts is still to come: 270).
#include <cstring>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/side_result.h"
#include "numeric/numeric.h"
#include "runtime/status_codes.h"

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

// VAL(text [, k]): the whole text as a number; _INTEGER its length + 1. A
// text that is no number raises 232 with the text as the message, or with
// k <= 0 gives 0 (and _INTEGER 0) quietly.
uint8_t* fn$val() {
  IntrinsicFrame f;
  const ArgText text = arg_text(f.string(1));
  const bool quiet = f.has(2);
  if (quiet && f.integer(2) >= 1) runtime::signal_error(status::NOTYETSUP);  // the k-th number mode
  side_result() = int64_t(text.n) + 1;
  numeric::REAL r{0, 0};
  if (numeric::text_to_real(r, text.n, text.p) != 0) {
    side_result() = 0;
    r = numeric::REAL{0, 0};
    if (!quiet) runtime::signal_error_text(status::ILLARGVAL, std::string_view(text.p, size_t(text.n)));
  }
  std::memcpy(f.result(), &r, sizeof r);
  return f.finish();
}

}  // namespace tv::builtins
