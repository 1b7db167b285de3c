// GETSYMBOL$: the value of a symbol name as the runtime's symbol lookup gives
// it (registry symbols, "os:" the environment, "dns:", "env:", "cgi:", "tv:"
// and registry paths).
#include <string>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "runtime/symbols.h"

namespace tv::builtins {

// GETSYMBOL$(name [, trim = 1]): trailing NUL, TAB, LF and blanks removed
// unless trim is 0.
uint8_t* fn$getsymbol$() {
  IntrinsicFrame f;
  const ArgText name = arg_text(f.string(1));
  const int32_t trim = f.has(2) ? f.integer(2) : 1;
  std::string out = runtime::symbol$lookup(std::string_view(name.p, size_t(name.n)), 0);
  if (trim != 0)
    while (!out.empty() && (out.back() == '\0' || out.back() == '\t' || out.back() == '\n' || out.back() == ' '))
      out.pop_back();
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

}  // namespace tv::builtins
