// EVAL(text): the value of an expression given as text, compiled once per
// text (the EVAL cache) and run at once.
#include <string_view>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "interp/eval_run.h"
#include "runtime/status_codes.h"

namespace tv::builtins {

uint8_t* fn$eval() {
  IntrinsicFrame f;
  runtime::DESC_S* text = f.string(1);
  const int st = interp::eval$run(f.reference(f.count() + 1), text);
  if (st != 0) {
    const ArgText t = arg_text(text);
    runtime::signal_error_text(st, std::string_view(t.p, static_cast<size_t>(t.n)));
  }
  return f.finish();
}

}  // namespace tv::builtins
