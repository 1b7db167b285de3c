// The server's diagnostic printouts: the receive and send logs and the hex dump
// of socket I/O that the port flags switch on, the connection and header dumps
// of slow requests, and the request dump of the handler named by "-handler".
#include <strings.h>

#include <cstdio>

#include "common/rcutl_text.h"
#include "webserver/internal.h"

namespace tv::webserver {
namespace {

const std::string kTildes(50, '~');

std::string local_time() {
  char t[64];
  common::format_local_http_date(t);
  return t;
}

const char* header_type_name(int type) {
  switch (type) {
    case 11: return "Accept";
    case 12: return "Accept-Language";
    case 13: return "Accept-Encoding";
    case 21: return "User-Agent";
    case 31: return "Host";
    case 41: return "Connection";
    case 51: return "Content-Type";
    case 52: return "Content-Length";
    case 60: return "Referer";
    case 70: return "Cookie";
    case 1: return "Custom";
    default: return "Unknown";
  }
}

// Request texts go into the log as they came, except control characters: a
// client cannot forge lines of the log with them.
std::string loggable(std::string_view text) {
  std::string s(text);
  for (char& ch : s)
    if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\n' && ch != '\r' && ch != '\t') || ch == 0x7f) ch = '.';
  return s;
}

}  // namespace

std::string socket_dump_text(const char* kind, const char* data, size_t size) {
  std::string s = "\n=====================================================\n\n";
  char line[128];
  snprintf(line, sizeof line, "TCPIP I/O type: %s - I/O Size %zu 0x%04zX\n\n", kind, size, size);
  s += line;
  size_t rounded = (size + 3) / 4 * 4;
  auto byte = [&](size_t i) { return i < size ? static_cast<unsigned char>(data[i]) : 0u; };
  for (size_t at = 0; at < rounded; at += 16) {
    snprintf(line, sizeof line, "%04zX  ", at);
    s += line;
    for (size_t w = 0; w < 4; ++w) {
      size_t b = at + w * 4;
      unsigned word = byte(b) | byte(b + 1) << 8 | byte(b + 2) << 16 | static_cast<unsigned>(byte(b + 3)) << 24;
      snprintf(line, sizeof line, "%08X ", word);
      s += line;
    }
    s += ' ';
    for (size_t i = at; i < at + 16 && i < size; ++i) {
      unsigned char ch = byte(i);
      s += (ch >= 32 && ch <= 126) ? static_cast<char>(ch) : '.';
    }
    s += '\n';
  }
  s += '\n';
  return s;
}

std::string connection_dump_text(int port, const Request& r, uint64_t age_ms, const std::string& client,
                                  const std::string& filespec) {
  std::string s;
  char line[256];
  snprintf(line, sizeof line, "  Connection request for port %d\n", port);
  s += line;
  s += "    Connection type " + loggable(r.method_text) + " " + loggable(r.version) + " is " + std::to_string(age_ms) +
       " ticks old\n";
  s += "    URL: " + loggable(r.target) + "\n";
  s += "    Connection made to " + loggable(r.host) + " from " + client + "\n";
  if (!filespec.empty()) s += "    Filespec " + loggable(filespec) + "\n";
  return s;
}

std::string header_dump_text(const Request& r) {
  std::string s;
  for (const Header& h : r.headers) {
    std::string text = h.name + ": " + h.value;
    s += std::string("  Header type: ") + header_type_name(h.type) + "\n";
    s += "    (" + std::to_string(text.size()) + ")" + loggable(text) + "\n";
  }
  return s;
}

std::string request_dump_text(int port, const Request& r, uint64_t age_ms, const std::string& client,
                              const std::string& filespec, std::string_view received) {
  std::string s = "====================================\n" + local_time() + "\n";
  s += connection_dump_text(port, r, age_ms, client, filespec);
  s += header_dump_text(r);
  s += "   datarcv: (" + std::to_string(received.size()) + ")" + loggable(received) + "\n";
  s += "====================================\n";
  return s;
}

bool handler_is_dumped(HttpMain* m, std::string_view handler) {
  const std::string& h = m->settings.handler;
  return !h.empty() && h.size() == handler.size() && strncasecmp(h.data(), handler.data(), h.size()) == 0;
}

void dump_request(HttpConnection* c, const Request& r, const std::string& filespec) {
  std::string_view received(c->in);
  received = received.substr(0, std::min(received.size(), c->consumed ? c->consumed : received.size()));
  std::string text = request_dump_text(c->listener->config.port, r, now_ms() - c->request_start, c->client, filespec,
                                       received);
  c->main->log.both("%s", text.c_str());
}

void log_receive(HttpConnection* c, bool first, const char* data, size_t n) {
  uint32_t f = c->listener->config.flags;
  Log& log = c->main->log;
  if (f & kFlagDisplayRecv) {
    std::string text = loggable(std::string_view(data, n));
    log.file("%s\n%s  %s - Recvlen %zu - Recvbuf %p\n%s\n%s\n", kTildes.c_str(), local_time().c_str(),
             first ? "HTTP_RECV_NEXT" : "HTTP_RECV_MORE", n, static_cast<const void*>(data), text.c_str(),
             kTildes.c_str());
  }
  if (f & kFlagDisplayTcpip) {
    log.file("%s", socket_dump_text("recv", data, n).c_str());
    log.flush();
  }
}

void log_send(HttpConnection* c, const char* data, size_t n) {
  uint32_t f = c->listener->config.flags;
  Log& log = c->main->log;
  if (f & kFlagDisplaySend) {
    std::string text = data ? loggable(std::string_view(data, n)) : "(" + std::to_string(n) + " bytes of the file)";
    log.file("%s\n%s - sendlen %zu - sendbuf %p\n%s\n%s\n", kTildes.c_str(), "", n, static_cast<const void*>(data),
             text.c_str(), kTildes.c_str());
  }
  if ((f & kFlagDisplayTcpip) && data) {
    log.file("%s", socket_dump_text("send", data, n).c_str());
    log.flush();
  }
}

}  // namespace tv::webserver
