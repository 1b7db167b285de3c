// Random bytes from the kernel's cryptographic generator (getrandom). Used for
// the language's RNDBYTES$ and anything else that needs unpredictable bytes.
// Thread-safe; no state.
#pragma once

#include <cstddef>

namespace tv::platform {

// Fills buffer with length bytes from getrandom(2), retrying after signals and
// partial reads. false when the kernel refuses (the buffer is then unspecified).
[[nodiscard]] bool crypto_random_bytes(void* buffer, size_t length);

}  // namespace tv::platform
