// Handlers of the system variables built so far: _INTEGER and _STRING.
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/side_result.h"
#include "runtime/system_results.h"

namespace tv::builtins {

// _INTEGER: the low 32 bits of the side-result word.
uint8_t* fn$_integer() {
  IntrinsicFrame f;
  f.store_integer(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(side_result()))));
  return f.finish();
}

// _STRING: the text the last "char* " external routine returned.
uint8_t* fn$_string() {
  IntrinsicFrame f;
  const std::string& text = runtime::string_result();
  store_text(f.result_string(), text.data(), text.size());
  return f.finish();
}

}  // namespace tv::builtins
