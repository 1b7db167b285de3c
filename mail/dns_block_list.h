// The DNS block-list question of the SMTP server: is a client's IPv4 address
// listed in a zone? The name "d.c.b.a.zone" is asked for its A record over
// UDP, of a given server ("address" or "address:port") or the first
// "nameserver" of /etc/resolv.conf. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tv::mail {

// "listed" when an A record came back, "" when the name does not exist or has
// none (or the client address is not IPv4), "timeout" when no answer came in
// timeout_ms (two tries) or the server cannot be asked.
std::string dnsbl_lookup(const std::string& client, const std::string& zone, const std::string& server,
                         int timeout_ms);
// The query packet for an A record of name (exposed for the tests).
std::string dns_query_packet(uint16_t id, const std::string& name);
// Whether a reply to query id has an A record in its answers: 1 yes, 0 no
// (NXDOMAIN or none), -1 not a reply to that query.
int dns_reply_listed(uint16_t id, const std::string& reply);

}  // namespace tv::mail
