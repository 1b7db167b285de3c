// The host's network address as other machines see it, and host-name look-ups
// with and without a time-out. Callers: the record-file engine's node identity,
// the runtime's DNS look-up. Thread-safe; the bounded look-up keeps a count of
// the resolver threads still running.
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

// host_lookup on a resolver thread of its own, waited for at most timeout_ms:
// ETIMEDOUT when it has not answered by then (the thread finishes on its own and
// its answer is dropped), EAGAIN when kMaxPendingLookups of them are still
// running, else what host_lookup answers.
inline constexpr int kMaxPendingLookups = 64;
[[nodiscard]] int host_lookup_within(const char* name_or_address, int timeout_ms, std::string* out);

// The look-up that host_lookup_within runs (host_lookup unless a test put a
// stand-in; null puts host_lookup back).
using HostLookupFunction = int (*)(const char* name_or_address, std::string* out);
void set_host_lookup_function(HostLookupFunction function);

}  // namespace tv::platform
