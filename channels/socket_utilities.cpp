// Shared socket routines of the network devices.
#include "channels/socket_utilities.h"

#include <arpa/inet.h>

#include "platform/net_address.h"
#include "runtime/dns_lookup.h"
#include "runtime/status_codes.h"

namespace tv::channels {

bool is_numeric_address(const std::string& text) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

int net$resolve_host(std::string* text) {
  if (text->empty()) return 0;
  std::string t = *text;
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  if (is_numeric_address(t)) {
    *text = t;
    return 0;
  }
  runtime::DnsLookupBlock* block = runtime::dns$get_block();
  runtime::nat_dns_lookup(block, t);
  if (!is_numeric_address(block->result)) return status::FILEERROR;
  *text = block->result;
  return 0;
}

std::string net$ipv4_to_text(const uint8_t address[4]) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    out += std::to_string(address[i]);
  }
  return out;
}

std::string net$local_address(const std::string& given) {
  if (!given.empty()) return given;
  uint8_t v4[4];
  return platform::first_ipv4_address(v4) ? net$ipv4_to_text(v4) : std::string("127.0.0.1");
}

}  // namespace tv::channels
