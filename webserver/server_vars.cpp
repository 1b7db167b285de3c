// Server variables: the value of a variable by name or table index (CGI set,
// certificate, statistics, header lines, link controls), the get-variable
// routine of the extension block, the EVARBUF of a handler request with its
// form fields (URL-encoded pairs and multipart parts), and its printout.
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/socket.h"
#include "runtime/form_fields.h"
#include "platform/system_info.h"
#include "webserver/handler_link.h"

namespace tv::webserver {

using common::EvarbufWriter;
using common::kEvarCodeForm;
using common::kEvarFlagForm;

namespace {

thread_local int t_last_error = 0;

bool starts_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The machine's name, read once.
const std::string& host_name() {
  static const std::string name = [] {
    char h[256];
    return platform::host_name(h, sizeof h) == 0 ? std::string(h) : std::string("localhost");
  }();
  return name;
}

// "days hh:mm:ss.mmm"
std::string elapsed_text(uint64_t ms) {
  char t[64];
  snprintf(t, sizeof t, "%llu %02llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 86400000),
           static_cast<unsigned long long>(ms / 3600000 % 24), static_cast<unsigned long long>(ms / 60000 % 60),
           static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
  return t;
}

const Header* find_header(const Request& r, std::string_view name) {
  for (const Header& h : r.headers)
    if (equal_nocase(h.name, name)) return &h;
  return nullptr;
}

// While the client's connection is open: a zero-time readiness test, and when
// bytes wait, a peek that must return some.
bool client_connected(HttpConnection* c) {
  if (!c || c->fd < 0 || c->failed) return false;
  pollfd p{c->fd, POLLIN | POLLRDHUP, 0};
  int n = poll(&p, 1, 0);
  if (n <= 0) return n == 0;
  if (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) return false;
  char b[1024];
  ssize_t got = recv(c->fd, b, sizeof b, MSG_PEEK | MSG_DONTWAIT);
  return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// The value of table row `code` for the request; 1, 9 or 384.
int table_value(ExtContext* ctx, uint16_t code, std::string* v) {
  HttpConnection* c = ctx->conn;
  const Request& r = *ctx->req;
  HttpMain* m = c->main;
  ListenerStats& st = c->listener->stats;
  switch (code) {
    case 1: case 2: *v = ctx->ecb.script; return 1;
    case 3: case 4:
      *v = ctx->ecb.path_info;
      if (shutdown_marker(c, r, *v)) return 9;
      return 1;
    case 5: *v = r.query; return 1;
    case 6: *v = c->client; return 1;
    case 7: *v = r.method_text; return 1;
    case 8: *v = r.content_length >= 0 || r.chunked ? std::to_string(r.body.size()) : std::string(); return 1;
    case 9: *v = ctx->ecb.content_type; return 1;
    case 10: *v = std::to_string(c->client_port); return 1;
    case 12: *v = std::to_string(c->listener->config.port); return 1;
    case 13: *v = c->listener->secure() ? "1" : "0"; return 1;
    case 11: case 14: *v = r.version; return 1;
    case 15:
      *v = "Server: Tarvex InterNet Services Web Server - TVINS_WEBSERVER V11.024 - "
           "Copyright (c) Tarvex. All rights reserved.";
      return 1;
    case 16: *v = "CGI/1.1"; return 1;
    case 17: *v = host_name(); return 1;
    case 101: *v = "0"; return 1;  // no client-certificate fields are kept
    case 102: v->clear(); return 1;
    case 201: *v = "V11.024"; return 1;
    case 202: *v = elapsed_text(now_ms() - st.start_ms); return 1;
    case 203: case 204: *v = std::to_string(m->settings.threads); return 1;
    case 208: *v = std::to_string(st.requests.load()); return 1;
    case 212: *v = elapsed_text(st.longest_ms.load()); return 1;
    case 229: *v = std::to_string(st.replies_5xx.load()); return 1;
    case 228: *v = std::to_string(st.replies_4xx.load()); return 1;
    case 238: *v = std::to_string(link_counters().evarbuf_failed_twice.load()); return 1;
    case 239: *v = std::to_string(link_counters().evarbuf_validations.load()); return 1;
    case 240: *v = std::to_string(link_counters().evarbuf_validation_failures.load()); return 1;
    case 601:
      // Only the listener that received the request is cleared.
      st.connections = 0, st.requests = 0, st.replies_4xx = 0, st.replies_5xx = 0, st.bytes_sent = 0;
      st.timeouts = 0, st.longest_ms = 0;
      st.start_ms = now_ms();
      v->clear();
      return 1;
    case 602:
      if (!c->loopback) return 384;  // only the machine itself may stop the server
      m->flags |= kFlagShutdown;
      for (auto& l : m->listeners) platform::wake_signal(l->wake_fd);
      v->clear();
      return 9;
    default:
      break;
  }
  if ((code >= 205 && code <= 237) || (code >= 241 && code <= 280)) {
    // Records this server does not keep: counts read 0, texts are empty.
    bool text = (code >= 213 && code <= 226 && (code - 213) % 4 < 2) || (code >= 233 && code <= 237) || code >= 241;
    *v = text ? std::string() : std::string("0");
    return 1;
  }
  return 384;  // 18, 103-106 without certificate fields, 401, 402, 501-503
}

}  // namespace

int ext_last_error() { return t_last_error; }
void ext_set_error(int status) { t_last_error = system_error(status); }

int variable_value(ExtContext* ctx, const char* name_in, int index, std::string* v) {
  v->clear();
  std::string_view name = name_in ? name_in : "";
  const common::TviisVariable* table = common::tviis_variables();
  if (index != -1) {
    if (index < 0 || static_cast<size_t>(index) >= common::kTviisVariableCount) return 384;
    name = table[index].name;
  }
  const Request& r = *ctx->req;
  if (name.size() > 5) {
    if (starts_nocase(name, "HTTP_")) {
      std::string_view rest = name.substr(5);
      if (equal_nocase(name, "HTTP_VERSION")) {
        *v = r.version;
        return 1;
      }
      if (equal_nocase(name, "HTTP_HOST")) {
        *v = host_name();
        return 1;
      }
      if (rest.size() >= 256) return 360;
      std::string hn(rest);
      for (char& ch : hn)
        if (ch == '_') ch = '-';
      const Header* h = find_header(r, hn);
      if (!h) return 370;
      *v = h->value;
      return 1;
    }
    if (equal_nocase(name, "ALL_RAW")) {
      for (const Header& h : r.headers) *v += h.name + ": " + h.value + "\n";
      return 1;
    }
    if (equal_nocase(name, "ALL_HTTP")) {
      for (const Header& h : r.headers) {
        if (h.name.size() >= 512) continue;
        std::string up = h.name;
        for (char& ch : up) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        *v += "HTTP_" + up + ": " + h.value + "\n";
      }
      return 1;
    }
    if (starts_nocase(name, "HEADER_")) {
      const Header* h = find_header(r, name.substr(7));
      if (!h) return 448;
      *v = h->value;
      return 1;
    }
    if (starts_nocase(name, "TVIIS_HANDLER_LOG_")) {
      std::string dump;
      webserver_handler_dump(std::string(name.substr(18)), &dump);
      ctx->conn->main->log.both("%s", dump.c_str());
      return 1;
    }
    if (starts_nocase(name, common::kTviisConnCheckName)) return client_connected(ctx->conn) ? 1 : 380;
  }
  int row = index != -1 ? index : common::tviis_variable_index(name);
  if (row < 0) return 1;  // a name outside the table has an empty value
  return table_value(ctx, table[row].code, v);
}

bool http_ext_get_var(uint64_t handle, const char* name, int index, char* buffer, uint32_t* length) {
  std::unique_lock<std::mutex> held;
  std::shared_ptr<ExtContext> ctx = webserver_open_request(handle, &held);
  if (ctx == nullptr) return false;
  ctx->handler_state = kHsLookup;
  std::string v;
  int st = variable_value(ctx.get(), name, index, &v);
  if ((st & 1) && v.size() + 1 > *length) {
    *length = static_cast<uint32_t>(v.size() + 1);
    st = 420;
  } else if (st & 1) {
    memcpy(buffer, v.data(), v.size());
    buffer[v.size()] = '\0';
    *length = static_cast<uint32_t>(v.size() + 1);
  }
  ctx->handler_state = kHsLookupDone;
  if (!(st & 1)) {
    ext_set_error(st);
    return false;
  }
  return true;
}

// ---- form fields -----------------------------------------------------------------------------
// The parsing itself is the runtime's (runtime/form_fields.h); here its fields
// become EVARBUF records.

namespace {

int add_fields(int st, const std::vector<runtime::FormField>& fields, EvarbufWriter* out) {
  for (const runtime::FormField& f : fields) (void)out->add(kEvarCodeForm, f.name, f.value, kEvarFlagForm);
  return st;
}

}  // namespace

int form_fields_urlencoded(std::string_view text, EvarbufWriter* out) {
  std::vector<runtime::FormField> fields;
  int st = runtime::form_parse_urlencoded(text, &fields);
  return add_fields(st, fields, out);
}

int form_fields_multipart(std::string_view body, std::string_view boundary, EvarbufWriter* out) {
  std::vector<runtime::FormField> fields;
  int st = runtime::form_parse_multipart(body, boundary, &fields);
  return add_fields(st, fields, out);
}

// ---- the EVARBUF of a request ------------------------------------------------------------------

namespace {

struct Range {
  uint16_t first, last;
};
std::mutex g_range_lock;
std::vector<Range> g_ranges;  // under g_range_lock; at most 300

void add_rows(ExtContext* ctx, uint16_t first, uint16_t last, EvarbufWriter* out) {
  const common::TviisVariable* table = common::tviis_variables();
  for (size_t i = 0; i < common::kTviisVariableCount; ++i) {
    uint16_t code = table[i].code;
    if (code < first || code > last) continue;
    if (code == 601 || code == 602 || code == 18 || code >= 401) continue;  // controls and prefixes are never values
    std::string v;
    int st = variable_value(ctx, nullptr, static_cast<int>(i), &v);
    if ((st & 1) && !v.empty()) (void)out->add(code, "", v, 0);
  }
}

void add_header_records(ExtContext* ctx, EvarbufWriter* out) {
  for (const Header& h : ctx->req->headers) (void)out->add_header_line(h.name + ": " + h.value);
}

void add_range(ExtContext* ctx, uint16_t first, uint16_t last, EvarbufWriter* out, bool* headers_done) {
  if (first == 401 || first == 402 || first == 501 || first == 502) {
    if (!*headers_done) add_header_records(ctx, out);
    *headers_done = true;
    return;
  }
  add_rows(ctx, first, last, out);
}

}  // namespace

void webserver_build_evarbuf(ExtContext* ctx, EvarbufWriter* out) {
  add_rows(ctx, 1, 17, out);
  const Request& r = *ctx->req;
  if (!r.query.empty()) (void)form_fields_urlencoded(r.query, out);
  std::string_view body(ctx->ecb.data ? ctx->ecb.data : "", ctx->ecb.available_bytes);
  std::string_view boundary;
  int kind = runtime::form_content_kind(ctx->ecb.content_type, &boundary);
  if (kind == 1) (void)form_fields_urlencoded(body, out);
  else if (kind == 2) (void)form_fields_multipart(body, boundary, out);
  std::vector<Range> ranges;
  {
    std::lock_guard<std::mutex> g(g_range_lock);
    ranges = g_ranges;
  }
  bool headers_done = false;
  for (const Range& rg : ranges) add_range(ctx, rg.first, rg.last, out, &headers_done);
}

void webserver_register_range(ExtContext* ctx, uint16_t first, uint16_t last, EvarbufWriter* out) {
  if (first == 503 && last == 503) return;  // form fields are always sent
  if (first > last) return;
  {
    std::lock_guard<std::mutex> g(g_range_lock);
    bool covered = false;
    for (const Range& rg : g_ranges) covered |= rg.first <= first && rg.last >= last;
    if (!covered && g_ranges.size() < 300) g_ranges.push_back({first, last});
  }
  // This request's buffer gets the range whether or not it was new: the
  // handler asked because its copy lacks it.
  bool headers_done = false;
  common::EvarbufReader rd(out->data(), out->size());
  common::EvarRecord rec;
  while (rd.next(&rec)) headers_done |= rec.code == common::kEvarCodeHeader;
  add_range(ctx, first, last, out, &headers_done);
}

void webserver_print_evarbuf(std::string* out, const uint8_t* buf, size_t size) {
  char line[128];
  snprintf(line, sizeof line, "   TVIIS Extension VARiable BUFfer (%p)\n", static_cast<const void*>(buf));
  *out += line;
  common::EvarbufReader rd(buf, size);
  common::EvarRecord r;
  while (rd.next(&r)) {
    if (r.code > 18) break;
    snprintf(line, sizeof line, "      Evarpkt size: %d\n", r.size);
    *out += line;
    const char* n = common::tviis_variable_name(r.code);
    snprintf(line, sizeof line, "         PktType %s  - flags = %d\n", n ? n : "?", r.flags);
    *out += line;
    if (!r.name.empty()) *out += "         Varname (" + std::to_string(r.name.size()) + ")" + std::string(r.name) + "\n";
    std::string d(r.value());
    for (char& ch : d)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';  // a value cannot forge log lines
    *out += "         Data    (" + std::to_string(d.size()) + ")" + d + "\n";
  }
}

}  // namespace tv::webserver
