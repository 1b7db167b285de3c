// Handlers that look at a value or its variable rather than compute from it:
// DTYPE, NAMEOF$, SPEC$SID$ and SPEC.
#include <algorithm>
#include <cstdio>
#include <string>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"
#include "runtime/view.h"

namespace tv::builtins {

// DTYPE(x [, ignored]): 1 STRING, 2 INTEGER, 3 REAL; a dynamic variable
// reports its value's current type (none counts as STRING).
uint8_t* fn$dtype() {
  IntrinsicFrame f;
  const int type = compiler::symbol$data_type(f.reference(1));
  f.store_integer(type == runtime::kDtypeInteger ? 2 : type == runtime::kDtypeReal ? 3 : 1);
  return f.finish();
}

// NAMEOF$(x [, full = 0]): the variable's name ("*Expression* " for a value
// computed into a temporary); without full, a last "$", "%" or "?" is dropped
// and only the part after the last "->" or "$" is kept.
uint8_t* fn$nameof$() {
  IntrinsicFrame f;
  const int32_t full = f.has(2) ? f.integer(2) : 0;
  const compiler::SYMBOL_REC* rec = compiler::symbol$record(f.reference(1));
  std::string name = (rec->sym_flags & compiler::kSymTemporary) != 0 ? "*Expression* " : std::string(rec->view());
  if (full == 0 && !name.empty() && name[0] != '?') {
    const char last = name.back();
    if (last == '$' || last == '%' || last == '?') name.pop_back();
    const size_t arrow = name.rfind("->");
    const size_t dollar = name.rfind('$');
    size_t cut = std::string::npos;
    if (arrow != std::string::npos) cut = arrow + 2;
    if (dollar != std::string::npos && (cut == std::string::npos || dollar + 1 > cut)) cut = dollar + 1;
    if (cut != std::string::npos) name.erase(0, cut);
  }
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), int32_t(name.size()), name.data()));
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

// SPEC(view$, base$, start, length): binds a variable declared VIEW to
// `length` characters of base$ from position `start` (at least 1); always 99.
uint8_t* fn$spec() {
  IntrinsicFrame f;
  compiler::SYMBOL_REC* view = compiler::symbol$record(f.reference(1));
  if (view == nullptr || (view->sym_flags & compiler::kSymView) == 0)
    runtime::signal_error_text(status::BADATTR, "First param must be a view");
  compiler::SYMBOL_REC* base = compiler::symbol$record(f.reference(2));
  runtime::ViewDefinition def;
  def.start = std::max<int32_t>(f.integer(3), 1);
  def.length = std::max<int32_t>(f.integer(4), 0);
  runtime::view$define(view, base, def);
  f.store_integer(99);
  return f.finish();
}

}  // namespace tv::builtins
