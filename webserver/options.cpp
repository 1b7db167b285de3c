// The server's command line: defaults, the option table, the flag words, the
// usage text.
#include <arpa/inet.h>
#include <strings.h>

#include <cstdlib>

#include "platform/dir.h"
#include "webserver/internal.h"

namespace tv::webserver {
namespace {

struct FlagWord {
  const char* word;
  uint32_t bits;
};
constexpr FlagWord kFlagWords[] = {
    {"DISPLAY_GET", kFlagDisplayGet},     {"DISPLAY_POST", kFlagDisplayPost},   {"STATUS_CONN", kFlagStatusConn},
    {"SSL_ERRORS", kFlagSslErrors},       {"DEBUG", 0xF},                       {"DISPLAY_RECV", kFlagDisplayRecv},
    {"DISPLAY_SEND", kFlagDisplaySend},   {"DISPLAY_TCPIP", kFlagDisplayTcpip}, {"MISC_DEBUG", kFlagMiscDebug},
    {"NOEXCLUSIVE", kFlagNoExclusive},    {"NOFAST_SSL", kFlagNoFastSsl},       {"DEBUG_PORT", kFlagDebugPort},
    {"DISPLAY_404", kFlagDisplay404},
};

// Option names; the number is how many arguments it takes.
struct OptionName {
  const char* name;
  int arguments;
};
constexpr OptionName kOptionNames[] = {
    {"?", 0},           {"help", 0},        {"https", 1},          {"port", 1},        {"threads", 1},
    {"wwwroot", 1},     {"spoofserver", 1}, {"virtual", 2},        {"ipaddr", 1},      {"flags", 1},
    {"handler", 1},     {"hosts", 1},       {"container", 1},      {"urltrans", 1},    {"cafile", 1},
    {"certfile", 1},    {"clientcert", 1},  {"keyfile", 1},        {"keypass", 1},     {"sendbuf_def", 1},
    {"recvbuf_def", 1}, {"recvbuf_max", 1}, {"oldreqs", 1},        {"home", 1},        {"request_timeout", 1},
    {"idle_timeout", 1}, {"statsport", 1},      {"pending_timeout", 1}, {"max_connections", 1},
    {"handler_timeout", 1},
};

std::string with_slash(std::string p) {
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

// A folder named on the command line, absolute and with its slash: CGI
// programs start in the page's folder, where a relative name would lead
// elsewhere (the home's test program, a page's own path).
std::string absolute_folder(const std::string& p) {
  if (!p.empty() && p[0] == '/') return with_slash(p);
  char cwd[4096];
  if (platform::current_directory(cwd, sizeof cwd) != 0) return with_slash(p);
  std::string out = with_slash(cwd);
  if (p != "." && p != "./") out += p;
  return with_slash(out);
}

// Signed decimal, the whole word; false otherwise.
bool read_number(const std::string& w, int* out) {
  if (w.empty()) return false;
  char* end = nullptr;
  long v = strtol(w.c_str(), &end, 10);
  if (*end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

uint32_t parse_flags(std::string_view words) {
  uint32_t bits = 0;
  size_t pos = 0;
  while (pos <= words.size()) {
    size_t colon = words.find(':', pos);
    std::string w(words.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos));
    for (const auto& f : kFlagWords)
      if (strcasecmp(f.word, w.c_str()) == 0) bits |= f.bits;
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  return bits;
}

void default_settings(Settings* s, const std::string& home, bool low_ports_allowed) {
  *s = Settings{};
  s->home = absolute_folder(home);
  s->threads = static_cast<int>(processor_count()) * 16;
  if (!low_ports_allowed) {
    s->default_ports[0] = 8080;
    s->default_ports[1] = 8443;
    s->default_ports[2] = 8004;
  }
  s->stats_port = s->default_ports[2];
  s->hosts_file = s->home + "tvins_webserver_hosts.kdx";
  s->urltrans_file = s->home + "tvins_webserver_urltrans.kdx";
  s->cert_file = s->home + "tvins_webserver.pem";
  s->key_file = s->cert_file;
  s->ca_file = s->cert_file;
  // The pass phrase of the private key is a setting of the deployment; it is
  // read from the environment so that it need not stand on the command line.
  if (const char* p = getenv("TVINS_WEBSERVER_KEYPASS")) s->key_pass = p;
}

int parse_options(Settings* s, const std::vector<std::string>& words, std::string* message) {
  std::string default_root = s->home + "wwwroot/";
  std::string cur_root = default_root;
  std::string cur_server = s->server_line;
  uint32_t pending = 0;
  uint32_t default_flags = s->flags;
  bool any_port = false, any_https = false, port4 = false;
  PortConfig* last = nullptr;
  auto add_port = [&](int port, bool secure) {
    if (secure) pending |= kFlagSecure | kFlagDebugPort;
    s->ports.push_back(PortConfig{port, default_flags | s->flags | pending, cur_root, cur_server});
    pending = 0;
    last = &s->ports.back();
    cur_root = default_root;
    cur_server = s->server_line;
    if (port == s->stats_port) port4 = true;
  };
  auto bad = [&](const std::string& why) {
    *message = why;
    return 390;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 2 || (w[0] != '-' && w[0] != '/')) return bad("\n\t\t??? Bad command line\n");
    const OptionName* opt = nullptr;
    for (const auto& o : kOptionNames)
      if (strcasecmp(o.name, w.c_str() + 1) == 0) opt = &o;
    if (!opt) return bad("\n\t\t??? Bad command line\n");
    std::string name = opt->name;
    if (name == "?" || name == "help") return 0;
    if (i + opt->arguments >= words.size()) return bad("\n\t\t??? Bad command line\n");
    const std::string& a = words[i + 1];
    int n = 0;
    if (name == "https" || name == "port") {
      if (!read_number(a, &n) || n < 0 || n > 65535) return bad("\n\t\t??? Bad command line\n");
      add_port(n, name == "https");
      (name == "https" ? any_https : any_port) = true;
    } else if (name == "threads") {
      if (!read_number(a, &n)) return bad("\n\t\t??? Bad command line\n");
      if (i == 0) s->threads = n;  // only as the first option
    } else if (name == "wwwroot") {
      if (last) last->wwwroot = absolute_folder(a);
      else cur_root = default_root = absolute_folder(a);  // the default of every port added later
    } else if (name == "spoofserver") {
      if (last) last->server_line = a;
      else cur_server = s->server_line = a;
    } else if (name == "virtual") {
      s->virtual_hosts.push_back(VirtualHost{a, absolute_folder(words[i + 2])});
    } else if (name == "ipaddr") {
      in_addr addr{};
      if (inet_pton(AF_INET, a.c_str(), &addr) != 1) {
        *message = "ERROR in IP address specified ??" + a + "??\n";
        return 314;
      }
      s->listen_address = a;
    } else if (name == "flags") {
      pending |= parse_flags(a);
      if (last) {
        last->flags |= pending;
      } else {
        default_flags |= pending;
        s->flags |= pending;
        pending = 0;
      }
    } else if (name == "handler") {
      s->handler = a;
    } else if (name == "hosts") {
      s->hosts_file = a, s->named_files |= 2;
    } else if (name == "container") {
      s->container_file = a, s->named_files |= 1;
    } else if (name == "urltrans") {
      s->urltrans_file = a, s->named_files |= 4;
    } else if (name == "cafile") {
      s->ca_file = a, s->ca_file_named = true;
    } else if (name == "certfile") {
      s->cert_file = a;
      if (!s->key_file_named) s->key_file = a;
    } else if (name == "keyfile") {
      s->key_file = a, s->key_file_named = true;
    } else if (name == "keypass") {
      s->key_pass = a;
    } else if (name == "clientcert") {
      if (strcasecmp(a.c_str(), "never") == 0) s->clientcert = 1;
      else if (strcasecmp(a.c_str(), "allowed") == 0) s->clientcert = 2;
      else if (strcasecmp(a.c_str(), "required") == 0) s->clientcert = 3;
      else return bad("\n\t\t??? Bad command line\n");
    } else if (name == "statsport") {
      // Must come before the ports: a port named with this number is the statistics port.
      if (!read_number(a, &n) || n < 0 || n > 65535) return bad("\n\t\t??? Bad command line\n");
      s->stats_port = s->default_ports[2] = n;
    } else if (name == "home") {
      // Read before the rest by the program entry; nothing more to do here.
    } else {
      if (!read_number(a, &n)) return bad("\n\t\t??? Bad command line\n");
      if (name == "sendbuf_def") s->sendbuf = n;
      else if (name == "recvbuf_def") s->recvbuf_def = n;
      else if (name == "recvbuf_max") s->recvbuf_max = n;
      else if (name == "oldreqs") s->oldreqs = n;
      else if (name == "request_timeout") s->request_timeout_ms = n;
      else if (name == "idle_timeout") s->idle_timeout_ms = n;
      else if (name == "pending_timeout") s->pending_timeout_ms = n;
      else if (name == "max_connections") s->max_connections = n;
      else if (name == "handler_timeout") s->handler_timeout_ms = n;
    }
    i += opt->arguments;
  }
  // The defaults come after the named ports: statistics, plain, secure.
  if (!port4) s->ports.push_back(PortConfig{s->default_ports[2], default_flags | s->flags, default_root,
                                            s->server_line});
  if (!any_port) s->ports.push_back(PortConfig{s->default_ports[0], default_flags | s->flags, default_root,
                                               s->server_line});
  if (!any_https)
    s->ports.push_back(PortConfig{s->default_ports[1], default_flags | s->flags | kFlagSecure | kFlagDebugPort,
                                  default_root, s->server_line});
  return 1;
}

std::string usage_text() {
  return "\ntvins_webserver [-option value] [-nextoption value] ...\n"
         "   -? or -help                FOR this display\n"
         "   -ipaddr xxx.xxx.xxx.xxx    TO specify IP address to listen on\n"
         "   -port  ##                  TO specify port to listen on\n"
         "   -https ##                  TO specify port to listen on\n"
         "   -hosts filespec            TO specify the HOSTS file to open\n"
         "   -container filespec        TO specify the CONTAINER File to open\n"
         "   -urltrans  filespec        TO specify the URL Translation file to open\n"
         "   -cafile filespec           FOR Certificate Authority File\n"
         "   -certfile filespec         FOR Certificate File\n"
         "   -clientcert never          FOR Do not use Client Certificates\n"
         "   -clientcert allowed        FOR Use Client Certificates if available\n"
         "   -clientcert required       FOR ALWAYS Use Client Certificates\n"
         "   -keyfile filespec          FOR Private Key File (default = certfile)\n"
         "   -keypass password          FOR Private Key File Password\n"
         "   -recvbuf_def ###           TO specify receive buffersize\n"
         "   -recvbuf_max ###           TO specify MAXIMUM receive buffersize\n"
         "   -sendbuf_def ###           TO specify send buffersize\n"
         "   -threads ##                TO specify number of threads to use\n"
         "   -virtual hostname pathname TO specify a virtual host and wwwroot\n"
         "   -wwwroot pathname          TO specify the wwwroot directory\n"
         "   -flags [NOEXCLUSIVE][:DISPLAY_GET][:DISPLAY_PUT]\n"
         "          [:DISPLAY_RECV][:DISPLAY_SEND][:DISPLAY_TCPIP][:STATUS_CONN]\n"
         "          [:DISPLAY_404][:SSL_ERRORS][:DEBUG][:MISC_DEBUG]\n"
         "   -handler handlername       Handler to log requests for\n"
         "   -spoofserver response      Example -spoofserver \"Server: Apache/2.4.52 (Ubuntu)\"\n"
         "   -oldreqs ###               Log requests older than ### msecs\n"
         "   -home folder               FOR the folder of logs, error pages and default files\n"
         "   -request_timeout ###       Close a request not received whole in ### msecs\n"
         "   -idle_timeout ###          Close a kept-alive connection idle for ### msecs\n"
         "   -handler_timeout ###       Answer 504 when a handler is silent for ### msecs\n"
         "   -statsport ##              TO specify the local statistics port (before any -port)\n"
         "   -pending_timeout ###       Answer 503 to a request waiting ### msecs for a thread\n"
         "   -max_connections ##        Answer 503 to connections beyond ## open ones\n"
         "\n";
}

}  // namespace tv::webserver
