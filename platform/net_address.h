// The host's network address as other machines see it. Callers: the record-file
// engine's node identity. Thread-safe; no state.
#pragma once

#include <cstdint>
#include <string>

namespace tv::platform {

// The first IPv4 address of the host's interfaces that is up and not a loopback
// address, in network order (out[0] is the first byte). False when there is none.
[[nodiscard]] bool first_ipv4_address(uint8_t out[4]);

}  // namespace tv::platform

namespace tv::platform {

// A host name's first address as text ("127.0.0.1", IPv4 preferred), or an
// address's host name (reverse lookup). 0, or the resolver's failure as an
// errno-like code (ENOENT: no such name). Blocks while the resolver works.
[[nodiscard]] int host_lookup(const char* name_or_address, std::string* out);

}  // namespace tv::platform
