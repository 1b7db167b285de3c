// Reading the process's own memory without faulting: process_vm_readv on the
// own pid, so an unmapped or unreadable address gives an error instead of a
// signal. Used by MEM and CSTRING$. Thread-safe; no state.
#pragma once

#include <cstdint>
#include <string>

namespace tv::platform {

// The NUL-terminated text at address (NUL not included), read a page at a
// time. 0 with the text; -1 when some byte before the NUL can't be read;
// -2 when no NUL comes within limit bytes.
[[nodiscard]] int read_own_c_string(uintptr_t address, size_t limit, std::string& out);

}  // namespace tv::platform
