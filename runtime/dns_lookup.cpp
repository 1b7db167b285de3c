// The per-thread DNS look-up blocks and the bounded look-up over
// platform::host_lookup_within.
#include "runtime/dns_lookup.h"

#include <cerrno>
#include <cstdlib>

#include "platform/net_address.h"
#include "platform/process.h"
#include "runtime/symbols.h"

namespace tv::runtime {

DnsLookupBlock* dns$get_block() {
  thread_local DnsLookupBlock block{platform::current_tid(), {}, 0};
  return &block;
}

int dns_timeout_ms() {
  const std::string text = symbol$lookup("dns:timeout", 0);
  if (text.empty()) return kDnsDefaultTimeoutMs;
  char* end = nullptr;
  const long seconds = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || seconds <= 0) return kDnsDefaultTimeoutMs;
  return seconds > 86400 ? 86400 * 1000 : static_cast<int>(seconds) * 1000;
}

void nat_dns_lookup(DnsLookupBlock* block, std::string_view name) {
  block->result.clear();
  block->error = 0;
  const std::string host(name);
  if (host.empty() || host.find('\0') != std::string::npos) {
    block->error = ENOENT;
    return;
  }
  std::string out;
  block->error = platform::host_lookup_within(host.c_str(), dns_timeout_ms(), &out);
  if (block->error == ETIMEDOUT || block->error == EAGAIN) block->result = "timeout";
  else if (block->error == 0) block->result = out.substr(0, kDnsResultLimit);
}

}  // namespace tv::runtime
