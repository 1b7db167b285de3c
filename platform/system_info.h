// Machine facts: physical memory and what is available now (sysinfo), and the
// text of an errno value. Thread-safe; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::platform {

// Total physical memory and the memory available now (free plus reclaimable
// buffers, and free swap), in bytes; 0 when the system cannot tell.
[[nodiscard]] uint64_t physical_memory_bytes();
[[nodiscard]] uint64_t available_memory_bytes();

// The system's message for an errno value, terminated (truncated to fit).
void error_text(int error, char* out, size_t out_size);

// This machine's host name (gethostname), terminated; ENAMETOOLONG when it does
// not fit in out_size. 0 or an errno value.
[[nodiscard]] int host_name(char* out, size_t out_size);

}  // namespace tv::platform
