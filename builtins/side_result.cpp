// The process-wide side-result word: the runtime's integer word, which PASS
// and external routine calls set as well.
#include "builtins/side_result.h"

#include "runtime/system_results.h"

namespace tv::builtins {

int64_t& side_result() { return runtime::integer_word(); }

}  // namespace tv::builtins
