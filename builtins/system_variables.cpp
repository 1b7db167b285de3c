// Handlers of the system variables built so far: _INTEGER.
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/side_result.h"

namespace tv::builtins {

// _INTEGER: the low 32 bits of the side-result word.
uint8_t* fn$_integer() {
  IntrinsicFrame f;
  f.store_integer(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(side_result()))));
  return f.finish();
}

}  // namespace tv::builtins
