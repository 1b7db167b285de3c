// Fuzz target: the three REAL text parsers (strict literals, lenient VAL,
// record-field digits with implied decimals) on one text. Each either refuses
// the text or gives a REAL in normal form; an overflow is the 205 error.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "numeric/numeric.h"
#include "runtime/signal_error.h"

namespace {

using tv::numeric::REAL;

// Invariants (1)-(3) of a REAL in normal form; anything else is a fault.
void check_normal(const REAL& r) {
  const bool fraction_ok = r.fraction > -tv::numeric::kFractionUnit && r.fraction < tv::numeric::kFractionUnit;
  const bool sign_ok = (r.whole > 0 && r.fraction >= 0) || (r.whole < 0 && r.fraction <= 0) || r.whole == 0;
  if (!fraction_ok || !sign_ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the scale of the field parser; the rest is the text.
  const int scale = data[0] % 17;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const int length = static_cast<int>(text.size());
  try {
    REAL r{};
    if (tv::numeric::text_to_real(r, length, text.data()) == 0) check_normal(r);
  } catch (const tv::runtime::RunError&) {
  }
  try {
    REAL r{};
    if (tv::numeric::val_to_real(r, length, text.data()) == 1) check_normal(r);
  } catch (const tv::runtime::RunError&) {
  }
  try {
    REAL r{};
    if (tv::numeric::scaled_text_to_real(r, text.data(), length, scale) == 1) check_normal(r);
  } catch (const tv::runtime::RunError&) {
  }
  return 0;
}
