// Handlers that look at a value itself rather than compute from it: DTYPE and
// SPEC$SID$.
#include <cstdio>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "compiler/symbol_table.h"

namespace tv::builtins {

// DTYPE(x [, ignored]): 1 STRING, 2 INTEGER, 3 REAL; a dynamic variable
// reports its value's current type (none counts as STRING).
uint8_t* fn$dtype() {
  IntrinsicFrame f;
  const int type = compiler::symbol$data_type(f.reference(1));
  f.store_integer(type == runtime::kDtypeInteger ? 2 : type == runtime::kDtypeReal ? 3 : 1);
  return f.finish();
}

// SPEC$SID$(s$): the string's SID as "high,low" (signed 32-bit halves).
uint8_t* fn$spec$sid$() {
  IntrinsicFrame f;
  const uint64_t sid = static_cast<uint64_t>(runtime::descriptor_serial(f.string(1)));
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%d,%d", static_cast<int32_t>(static_cast<uint32_t>(sid >> 32)),
                              static_cast<int32_t>(static_cast<uint32_t>(sid)));
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), n, text));
  return f.finish();
}

}  // namespace tv::builtins
