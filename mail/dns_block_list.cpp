#include "mail/dns_block_list.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/socket.h"

namespace tv::mail {

namespace {

uint16_t get16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]));
}

// Skips a (possibly compressed) name; npos when it runs past the packet.
size_t skip_name(const std::string& s, size_t at) {
  for (int labels = 0; at < s.size() && labels < 128; ++labels) {
    const auto len = static_cast<uint8_t>(s[at]);
    if (len == 0) return at + 1;
    if ((len & 0xC0) == 0xC0) return at + 2 <= s.size() ? at + 2 : std::string::npos;
    at += 1 + len;
  }
  return std::string::npos;
}

void resolver_of(const std::string& server, std::string* host, uint16_t* port) {
  *host = "127.0.0.1";
  *port = 53;
  std::string s = server;
  if (s.empty()) {
    std::ifstream conf("/etc/resolv.conf");
    std::string line;
    while (std::getline(conf, line)) {
      std::istringstream words(line);
      std::string key, value;
      if (words >> key >> value && key == "nameserver") {
        *host = value;
        return;
      }
    }
    return;
  }
  // "a.b.c.d:port"; an IPv6 text has more than one colon and no port here.
  const size_t colon = s.rfind(':');
  if (colon != std::string::npos && s.find(':') == colon) {
    *port = static_cast<uint16_t>(std::atoi(s.c_str() + colon + 1));
    s.resize(colon);
  }
  *host = s;
}

}  // namespace

std::string dns_query_packet(uint16_t id, const std::string& name) {
  std::string q;
  q += static_cast<char>(id >> 8);
  q += static_cast<char>(id & 0xFF);
  q += std::string("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);   // recursion desired, one question
  size_t start = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    const size_t len = std::min<size_t>(dot - start, 63);
    if (len > 0) {
      q += static_cast<char>(len);
      q.append(name, start, len);
    }
    start = dot + 1;
  }
  q += std::string("\x00\x00\x01\x00\x01", 5);   // end of name, type A, class IN
  return q;
}

int dns_reply_listed(uint16_t id, const std::string& r) {
  if (r.size() < 12 || get16(r, 0) != id || (static_cast<uint8_t>(r[2]) & 0x80) == 0) return -1;
  const int rcode = static_cast<uint8_t>(r[3]) & 0x0F;
  if (rcode != 0) return 0;   // NXDOMAIN and the other refusals: not listed
  const uint16_t questions = get16(r, 4), answers = get16(r, 6);
  size_t at = 12;
  for (uint16_t i = 0; i < questions && at != std::string::npos; ++i) {
    at = skip_name(r, at);
    if (at != std::string::npos) at = at + 4 <= r.size() ? at + 4 : std::string::npos;
  }
  for (uint16_t i = 0; i < answers && at != std::string::npos; ++i) {
    at = skip_name(r, at);
    if (at == std::string::npos || at + 10 > r.size()) return 0;
    const uint16_t type = get16(r, at), length = get16(r, at + 8);
    if (type == 1 && length == 4) return 1;
    at += 10 + length;
  }
  return 0;
}

std::string dnsbl_lookup(const std::string& client, const std::string& zone, const std::string& server,
                         int timeout_ms) {
  std::string a = client.rfind("::ffff:", 0) == 0 ? client.substr(7) : client;
  unsigned p[4];
  char tail = 0;
  if (std::sscanf(a.c_str(), "%u.%u.%u.%u%c", &p[0], &p[1], &p[2], &p[3], &tail) != 4) return "";
  char name[512];
  std::snprintf(name, sizeof name, "%u.%u.%u.%u.%s", p[3] & 255, p[2] & 255, p[1] & 255, p[0] & 255, zone.c_str());
  std::string host;
  uint16_t port = 53;
  resolver_of(server, &host, &port);
  int fd = -1;
  uint16_t bound = 0;
  if (platform::udp_open(0, &fd, &bound) != 0) return "timeout";
  std::random_device rd;
  const auto id = static_cast<uint16_t>(rd());
  const std::string query = dns_query_packet(id, name);
  std::string answer = "timeout";
  for (int attempt = 0; attempt < 2 && answer == "timeout"; ++attempt) {
    size_t sent = 0;
    if (platform::udp_send_to(fd, host.c_str(), port, query.data(), query.size(), &sent) != 0) break;
    for (int waited = 0; waited < timeout_ms / 2 && answer == "timeout";) {
      platform::PollItem item{fd, platform::kPollIn, 0};
      if (platform::poll_items(&item, 1, 100) != 0) break;
      if (item.revents == 0) {
        waited += 100;
        continue;
      }
      char buf[1500];
      size_t got = 0, length = 0;
      std::string peer;
      uint16_t peer_port = 0;
      if (platform::udp_receive_from(fd, buf, sizeof buf, &got, &length, &peer, &peer_port) != 0) continue;
      if (peer_port != port) continue;   // not from the server asked
      const int listed = dns_reply_listed(id, std::string(buf, got));
      if (listed >= 0) answer = listed == 1 ? "listed" : "";   // anything else is not our answer
    }
  }
  platform::socket_close(fd);
  return answer;
}

}  // namespace tv::mail
