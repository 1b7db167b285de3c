// The host's network address as other machines see it. Callers: the record-file
// engine's node identity. Thread-safe; no state.
#pragma once

#include <cstdint>

namespace tv::platform {

// The first IPv4 address of the host's interfaces that is up and not a loopback
// address, in network order (out[0] is the first byte). False when there is none.
[[nodiscard]] bool first_ipv4_address(uint8_t out[4]);

}  // namespace tv::platform
