// The process-wide side-result word.
#include "builtins/side_result.h"

namespace tv::builtins {

int64_t& side_result() {
  static int64_t word = 0;
  return word;
}

}  // namespace tv::builtins
