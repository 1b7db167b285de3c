// Shared only inside the engine: making and freeing a bare file context.
#pragma once

#include "kdx/context.h"

namespace tv::kdx {

// A zeroed context with its block list, no file (fd -1), role 'M', node index -1
// and the caller's process id. 1 or 2.
[[nodiscard]] KDX_STATUS kdx_context_new(kdxctx_def** out);
// Closes the OS file, closes the operation-lock event and frees everything the
// context holds, without writing anything.
void kdx_context_free(kdxctx_def* ctx);

}  // namespace tv::kdx
