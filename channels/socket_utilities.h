// The socket routines the network devices share: a host name turned into its
// address through the bounded DNS look-up, the host's own address, and an IPv4
// address as dotted text. Addresses are texts in either family ("10.0.0.1",
// "::1"). Callers: channels/tcp_device, channels/udp_device. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tv::channels {

// net$resolve_host: a numeric address (IPv4 or IPv6, brackets taken off) is left
// as it is; a host name is looked up (runtime DNS look-up, bounded by its
// time-out) and replaced by its first address. 0 when the text is then an
// address, else 324 FILEERROR (the name does not resolve, or the look-up timed
// out) with the text unchanged. An empty text stays empty (0).
[[nodiscard]] int net$resolve_host(std::string* text);

// net$local_address: the given text when it is not empty; otherwise the host's
// first IPv4 address that is up and not a loopback one, else "127.0.0.1".
[[nodiscard]] std::string net$local_address(const std::string& given);

// net$ipv4_to_text: the four bytes of an address, first byte first, as decimal
// numbers joined by ".".
[[nodiscard]] std::string net$ipv4_to_text(const uint8_t address[4]);

// True when text is a numeric IPv4 or IPv6 address.
[[nodiscard]] bool is_numeric_address(const std::string& text);

}  // namespace tv::channels
