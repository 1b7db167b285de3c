// DNS look-ups with a time-out: a host name becomes its first address (IPv4
// preferred), an address its host name. Each look-up runs on a resolver thread
// and is waited for at most the "dns:timeout" setting (seconds, the symbol
// "dns:timeout" of the user's symbols; absent or empty: 5 s), so a resolver that
// does not answer never holds the caller longer. Callers: the "dns:" symbols
// (runtime/symbols), the network devices through net$resolve_host. Any thread;
// each thread has its own look-up block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::runtime {

inline constexpr int kDnsDefaultTimeoutMs = 5000;
inline constexpr size_t kDnsResultLimit = 1024;   // the result text, bytes

// One thread's look-up block.
struct DnsLookupBlock {
  uint32_t owner_thread;   // the thread that owns it (a thread id)
  std::string result;      // the last look-up's text: an address, a host name, "timeout" or empty
  int error;               // the last look-up's failure (an errno value), 0 when it answered
};

// dns$get_block: the calling thread's block, made on its first use.
DnsLookupBlock* dns$get_block();

// nat_dns_lookup: one look-up of name (a dotted or IPv6 address: its host name;
// otherwise a host name: its first address) into block->result. A name that does
// not resolve leaves the result empty; no answer within the time-out gives
// "timeout".
void nat_dns_lookup(DnsLookupBlock* block, std::string_view name);

// The wait of a look-up: the "dns:timeout" setting × 1000 ms, 5000 ms when it
// is absent, empty or not a positive number.
[[nodiscard]] int dns_timeout_ms();

}  // namespace tv::runtime
