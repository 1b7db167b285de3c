// The running server: start-up, the listeners with one accept thread each, the
// reactor (epoll) that waits for connections with nothing to do, the worker pool
// that reads, parses and answers requests, static files and HEAD replies, the
// statistics page, error replies, and the orderly shutdown on SIGINT/SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "common/rcutl_text.h"
#include "platform/capabilities.h"
#include "platform/private_file.h"
#include "platform/socket.h"
#include "platform/std_stream.h"
#include "webserver/handler_link.h"
#include "webserver/internal.h"

namespace tv::webserver {

unsigned processor_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

uint64_t now_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::string html_escape(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '&': r += "&amp;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&#39;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') r += '?';
        else r += c;
    }
  }
  return r;
}

namespace {

std::string local_time_text() {
  char t[64];
  common::format_local_http_date(t);
  return t;
}

// Replaces every placeholder with value.
void fill(std::string* text, std::string_view placeholder, std::string_view value) {
  size_t pos = 0;
  while ((pos = text->find(placeholder, pos)) != std::string::npos) {
    text->replace(pos, placeholder.size(), value);
    pos += value.size();
  }
}

}  // namespace

// ---- the logs ---------------------------------------------------------------------------------

namespace {

// A log made new: owner-only (it holds every URL with its query, whatever the
// umask), closed on exec (a CGI program must not inherit it open for writing),
// and never written through a symbolic link planted in its place.
FILE* create_log(const std::string& path) {
  int fd = -1;
  if (platform::private_file_open(path.c_str(), true, &fd) != 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace

bool Log::open(const std::string& home) {
  home_ = home;
  main_ = create_log(home + "tvins_webserver.log");
  return main_ != nullptr;
}

void Log::write(bool console, const char* fmt, va_list ap) {
  std::lock_guard<std::mutex> g(lock_);
  if (main_) {
    va_list copy;
    va_copy(copy, ap);
    vfprintf(main_, fmt, copy);
    va_end(copy);
  }
  if (console && !quiet_console) {
    vfprintf(stdout, fmt, ap);
    fflush(stdout);
  }
}

void Log::both(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  write(true, fmt, ap);
  va_end(ap);
}

void Log::file(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  write(false, fmt, ap);
  va_end(ap);
}

void Log::error(int status, int http, const std::string& client, const std::string& url) {
  std::lock_guard<std::mutex> g(error_lock_);
  if (!error_ || error_count_ >= 1000) {
    if (error_) {
      fclose(error_);
      error_digit_ = error_digit_ == 1 ? 2 : 1;
    }
    error_ = create_log(home_ + "tvins_webserver_error_" + std::to_string(error_digit_) + ".log");
    error_count_ = 0;
  }
  ++error_count_;
  if (!error_) return;
  // Control characters of the URL are shown as "?" so that a request cannot
  // forge lines of the log.
  std::string safe = url.substr(0, 512);
  for (char& ch : safe)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  fprintf(error_, "%s %d %d %s - %s %s\n", local_time_text().c_str(), status, http, status_text(status),
          client.c_str(), safe.c_str());
  fflush(error_);
}

void Log::flush() {
  std::lock_guard<std::mutex> g(lock_);
  if (main_) fflush(main_);
}

void Log::close() {
  std::lock_guard<std::mutex> g(lock_);
  if (main_) fclose(main_);
  main_ = nullptr;
  std::lock_guard<std::mutex> e(error_lock_);
  if (error_) fclose(error_);
  error_ = nullptr;
}

// ---- connection I/O ------------------------------------------------------------------------------

namespace {

constexpr int kSendStallMs = 30000;
// Set on the threads of the event loops: there a write never waits for the
// client; what the socket does not take is kept with the connection.
thread_local bool t_on_reactor = false;
// Set on a thread that writes the reply of a handler request it did not read
// (a handler-link thread): it must not wait for a slow client either.
thread_local bool t_buffered_writes = false;
bool writes_buffered() { return t_on_reactor || t_buffered_writes; }

bool output_pending(const HttpConnection* c) { return c->out_at < c->out.size() || c->send_file != nullptr; }

// One receive: >0 bytes, 0 the peer ended, -1 nothing now (wait), -2 failure.
ssize_t conn_read(HttpConnection* c, char* buf, size_t room) {
  if (c->ssl) {
    ERR_clear_error();
    int n = SSL_read(c->ssl, buf, static_cast<int>(room));
    if (n > 0) return n;
    int e = SSL_get_error(c->ssl, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return -1;
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    return -2;
  }
  size_t got = 0;
  int e = platform::socket_receive(c->fd, buf, room, &got);
  if (e == EAGAIN || e == EWOULDBLOCK) return -1;
  if (e) return -2;
  return static_cast<ssize_t>(got);
}

bool wait_fd(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int r;
  do r = poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

}  // namespace

void set_buffered_writes(bool on) { t_buffered_writes = on; }

size_t output_unsent(const HttpConnection* c) { return c->out.size() - std::min(c->out_at, c->out.size()); }

bool conn_write(HttpConnection* c, const char* data, size_t length) {
  if (c->failed) return false;
  if (c->listener->config.flags & kFlagsIoLog) log_send(c, data, length);
  if (!c->ssl && writes_buffered()) {
    size_t done = 0;
    if (!output_pending(c)) {
      while (done < length) {
        size_t sent = 0;
        if (platform::socket_send(c->fd, data + done, length - done, &sent) != 0) {
          c->failed = true;
          return false;
        }
        if (sent == 0) break;
        done += sent;
      }
    }
    if (done < length) c->out.append(data + done, length - done);
    c->listener->stats.bytes_sent += length;
    return true;
  }
  size_t done = 0;
  while (done < length) {
    if (c->ssl) {
      ERR_clear_error();
      int n = SSL_write(c->ssl, data + done, static_cast<int>(std::min<size_t>(length - done, 1 << 20)));
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      int e = SSL_get_error(c->ssl, n);
      short ev = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
      if (!ev || !wait_fd(c->fd, ev, kSendStallMs)) {
        c->failed = true;
        return false;
      }
      continue;
    }
    size_t sent = 0;
    int e = platform::socket_send(c->fd, data + done, length - done, &sent);
    if (e && e != EAGAIN && e != EWOULDBLOCK) {
      c->failed = true;
      return false;
    }
    done += sent;
    if (done < length && sent == 0 && !wait_fd(c->fd, POLLOUT, kSendStallMs)) {
      c->failed = true;
      return false;
    }
  }
  c->listener->stats.bytes_sent += length;
  return true;
}

namespace {

// Headers and body of a reply in one system call where the socket allows.
bool conn_write_two(HttpConnection* c, const std::string& head, const char* body, size_t length) {
  if (c->failed) return false;
  if (!c->ssl && writes_buffered() && !output_pending(c)) {
    if (c->listener->config.flags & kFlagsIoLog) {
      log_send(c, head.data(), head.size());
      log_send(c, body, length);
    }
    size_t sent = 0;
    if (platform::socket_send_two(c->fd, head.data(), head.size(), body, length, &sent) != 0) {
      c->failed = true;
      return false;
    }
    if (sent < head.size()) {
      c->out.append(head, sent, std::string::npos);
      c->out.append(body, length);
    } else if (sent < head.size() + length) {
      c->out.append(body + (sent - head.size()), length - (sent - head.size()));
    }
    c->listener->stats.bytes_sent += head.size() + length;
    return true;
  }
  std::string both;
  both.reserve(head.size() + length);
  both.append(head).append(body, length);
  return conn_write(c, both.data(), both.size());
}

// Sends what a connection keeps of its reply: 1 all sent, 0 the socket is
// full (wait until it can take more), -1 failed. *progress says whether
// anything went.
int flush_output(HttpConnection* c, bool* progress) {
  *progress = false;
  while (c->out_at < c->out.size()) {
    int more = c->send_file ? MSG_MORE : 0;
    ssize_t n = ::send(c->fd, c->out.data() + c->out_at, c->out.size() - c->out_at, MSG_NOSIGNAL | MSG_DONTWAIT | more);
    if (n > 0) {
      c->out_at += static_cast<size_t>(n);
      *progress = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    c->failed = true;
    return -1;
  }
  c->out_at = 0;
  if (c->out.capacity() > 65536) std::string().swap(c->out);
  else c->out.clear();
  while (c->send_file && c->send_at < c->send_end) {
    ssize_t n = sendfile(c->fd, c->send_file->fd, &c->send_at,
                         static_cast<size_t>(std::min<off_t>(c->send_end - c->send_at, 1 << 30)));
    if (n > 0) {
      c->listener->stats.bytes_sent += static_cast<uint64_t>(n);
      *progress = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    c->failed = true;  // the peer went, or the file was cut short
    return -1;
  }
  c->send_file.reset();
  return 1;
}

}  // namespace

bool drain_output(HttpConnection* c) {
  if (!c->ssl && !c->failed && output_pending(c)) {
    bool progress = false;
    (void)flush_output(c, &progress);
  }
  return !c->failed;
}

namespace {

// The status line, Date and Server lines appended to *s.
void append_status_lines(std::string* s, HttpConnection* c, const Request& r, int code) {
  const char* phrase = reason_phrase(code);
  if (!phrase) code = 500, phrase = reason_phrase(500);
  // The Date text changes once a second: each thread keeps the last one.
  thread_local time_t date_second = 0;
  thread_local char date[64];
  time_t now = time(nullptr);
  if (now != date_second) {
    common::format_http_date_now(date);
    date_second = now;
  }
  char code_text[8];
  snprintf(code_text, sizeof code_text, "%d", code);
  s->append(r.version).append(1, ' ').append(code_text).append(1, ' ').append(phrase).append("\r\nDate: ");
  s->append(date).append("\r\n").append(c->listener->config.server_line).append("\r\n");
}

}  // namespace

bool header_line_sound(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (char ch : name) {
    auto u = static_cast<unsigned char>(ch);
    if (!(isalnum(u) || strchr("!#$%&'*+-.^_`|~", ch))) return false;
  }
  for (char ch : value) {
    auto u = static_cast<unsigned char>(ch);
    if ((u < 0x20 && ch != '\t') || u == 0x7f) return false;
  }
  return true;
}

std::string status_lines(HttpConnection* c, const Request& r, int code) {
  std::string s;
  append_status_lines(&s, c, r, code);
  return s;
}

void error_reply(HttpConnection* c, const Request& r, int code, bool keep) {
  if (!reason_phrase(code)) code = 500;
  (code >= 500 ? c->listener->stats.replies_5xx : c->listener->stats.replies_4xx)++;
  HttpMain* m = c->main;
  std::string body;
  std::string page_path = m->settings.home + "response_" + std::to_string(code) + ".html";
  if (FILE* f = fopen(page_path.c_str(), "rbe")) {
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && body.size() < (1 << 20)) body.append(buf, n);
    fclose(f);
    // Every request text that the page shows is escaped: a URL cannot bring
    // its own markup or script into the page.
    fill(&body, "[[url]]", html_escape(r.target));
    fill(&body, "[[ipaddress]]", html_escape(r.host));
    fill(&body, "[[received]]", html_escape(std::string_view(c->in).substr(0, std::min(r.head_length, c->in.size()))));
  } else {
    body = "<HTML><CENTER><FONT size=20px COLOR=RED>" + std::to_string(code) + " " + reason_phrase(code) +
           "</FONT></CENTER></HTML>";
  }
  std::string s = status_lines(c, r, code);
  s += "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
       "\r\nAccess-Control-Allow-Origin: *\r\n";
  if (code == 405) s += "Allow: GET, HEAD\r\n";
  s += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (r.method != kHead) s += body;
  (void)conn_write(c, s.data(), s.size());
}

// ---- static files -----------------------------------------------------------------------------

namespace {

thread_local std::vector<char> t_file_buffer;

// The reply of a GET or HEAD for a file opened for serving. A held file goes
// out with its headers in one system call; a large one to a plain connection
// goes from the page cache to the socket (sendfile), on an event loop as far
// as the socket takes it, the rest as it drains; to a TLS connection it is
// read with pread in pieces.
bool serve_file(HttpConnection* c, const Request& r, const std::shared_ptr<StaticFile>& f, bool keep) {
  thread_local std::string h;
  h.clear();
  append_status_lines(&h, c, r, 200);
  h += f->head;
  h += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  c->listener->stats.requests++;
  if (r.method == kHead) return conn_write(c, h.data(), h.size()) && keep;
  if (f->fd < 0) return conn_write_two(c, h, f->content.data(), f->content.size()) && keep;
  off_t size = f->size, at = 0;
  if (!c->ssl && t_on_reactor && !output_pending(c)) {
    if (c->listener->config.flags & kFlagsIoLog) {
      log_send(c, h.data(), h.size());
      log_send(c, nullptr, static_cast<size_t>(size));
    }
    c->out.assign(h);
    c->out_at = 0;
    c->send_file = f;
    c->send_at = 0;
    c->send_end = size;
    c->listener->stats.bytes_sent += h.size();
    return keep;  // the event loop sends it (flush_output)
  }
  bool ok = conn_write(c, h.data(), h.size());
  if (!c->ssl) {
    if (c->listener->config.flags & kFlagsIoLog) log_send(c, nullptr, static_cast<size_t>(size));
    while (ok && at < size) {
      ssize_t n = sendfile(c->fd, f->fd, &at, static_cast<size_t>(std::min<off_t>(size - at, 1 << 30)));
      if (n > 0) {
        c->listener->stats.bytes_sent += static_cast<uint64_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_fd(c->fd, POLLOUT, kSendStallMs)) continue;
      if (n < 0 && errno == EINTR) continue;
      ok = false;
      c->failed = true;
    }
    return ok && keep;
  }
  auto& buf = t_file_buffer;
  if (buf.empty()) buf.resize(256 * 1024);
  while (ok && at < size) {
    ssize_t n = pread(f->fd, buf.data(), std::min<size_t>(buf.size(), static_cast<size_t>(size - at)), at);
    if (n <= 0) {
      ok = false;  // the bytes sent so far stay sent; the connection closes
      break;
    }
    ok = conn_write(c, buf.data(), static_cast<size_t>(n));
    at += n;
  }
  return ok && keep;
}

// The statistics page of the local port: a file named with "statistics" gets
// its placeholders filled; without one, the built-in page of the counters.
bool serve_statistics(HttpConnection* c, const Request& r, const std::string& root, const std::string& rel,
                      bool keep) {
  HttpMain* m = c->main;
  std::string page;
  // The file is opened below the root as every served file is: a link out of
  // it is refused.
  const int got = read_below(root, rel, 1 << 20, &page);
  if (got == 403) {
    m->log.error(56, 403, c->client, r.target);
    error_reply(c, r, 403, keep);
    return keep;
  }
  if (got != 0) {
    page = "<html><head><title>tvins_webserver statistics</title></head><body>\n<h1>tvins_webserver</h1>\n"
           "<table border=1><tr><th>Port</th><th>Connections</th><th>Requests</th><th>4xx</th><th>5xx</th>"
           "<th>Timeouts</th><th>Bytes sent</th><th>Longest ms</th><th>Up seconds</th></tr>\n";
    for (const auto& l : m->listeners) {
      const ListenerStats& s = l->stats;
      page += "<tr><td>" + std::to_string(l->config.port) + (l->secure() ? " (https)" : "") + "</td><td>" +
              std::to_string(s.connections) + "</td><td>" + std::to_string(s.requests) + "</td><td>" +
              std::to_string(s.replies_4xx) + "</td><td>" + std::to_string(s.replies_5xx) + "</td><td>" +
              std::to_string(s.timeouts) + "</td><td>" + std::to_string(s.bytes_sent) + "</td><td>" +
              std::to_string(s.longest_ms) + "</td><td>" + std::to_string((now_ms() - s.start_ms) / 1000) +
              "</td></tr>\n";
    }
    page += "</table>\n<p>Host: [[ipaddress]] URL: [[url]]</p>\n</body></html>\n";
  }
  fill(&page, "[[url]]", html_escape(r.target));
  fill(&page, "[[ipaddress]]", html_escape(r.host));
  fill(&page, "[[received]]", html_escape(std::string_view(c->in).substr(0, std::min(r.head_length, c->in.size()))));
  std::string h = status_lines(c, r, 200);
  h += "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
       "\r\nCache-Control: no-store\r\nAccess-Control-Allow-Origin: *\r\n";
  h += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (r.method != kHead) h += page;
  c->listener->stats.requests++;
  return conn_write(c, h.data(), h.size()) && keep;
}

bool accepts_gzip(const Request& r) {
  const std::string* ae = r.header("Accept-Encoding");
  if (!ae) return false;
  // "gzip" as a token of the list, without "q=0".
  size_t p = 0;
  while ((p = ae->find("gzip", p)) != std::string::npos) {
    size_t end = ae->find(',', p);
    std::string item = ae->substr(p, end == std::string::npos ? std::string::npos : end - p);
    if (item.find("q=0") == std::string::npos || item.find("q=0.") != std::string::npos) return true;
    p += 4;
  }
  return false;
}

// The resolved path of a wwwroot; roots are few and fixed, so each is resolved once.
bool resolved_root(const std::string& root, std::string* out) {
  static std::mutex lock;
  static std::unordered_map<std::string, std::string> cache;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = cache.find(root);
    if (it != cache.end()) {
      *out = it->second;
      return true;
    }
  }
  char real[PATH_MAX];
  if (!realpath(root.c_str(), real)) return false;
  std::lock_guard<std::mutex> g(lock);
  if (cache.size() < 1024) cache[root] = real;
  *out = real;
  return true;
}

bool inside(const std::string& real, const std::string& root_real) {
  return real == root_real || (real.size() > root_real.size() && real.compare(0, root_real.size(), root_real) == 0 &&
                               real[root_real.size()] == '/');
}

}  // namespace

// ---- one request -----------------------------------------------------------------------------

namespace {

// Answers a parsed request; returns whether the connection stays open.
bool dispatch(HttpConnection* c, Request& r) {
  HttpMain* m = c->main;
  HttpListener* l = c->listener;
  bool keep = r.keep_alive && !(m->flags & kFlagShutdown);
  uint32_t pf = l->config.flags;
  if (((pf & kFlagDisplayGet) && r.method == kGet) ||
      ((pf & kFlagDisplayPost) && r.method >= kPost) || (m->settings.flags & kFlagMiscDebug)) {
    m->log.file("\n===== %s =====\n%s", local_time_text().c_str(),
                connection_dump_text(l->config.port, r, now_ms() - c->request_start, c->client, "").c_str());
  }
  // The statistics port answers only the machine itself.
  bool stats_port = l->config.port == m->settings.stats_port && !l->secure();
  if (stats_port) {
    std::string p4 = ":" + std::to_string(l->config.port);
    bool host_ok = r.host.empty() || r.host == "127.0.0.1" + p4 || r.host == "localhost" + p4 ||
                   r.host == "127.0.0.1" || r.host == "localhost";
    if (!c->loopback || !host_ok) {
      m->log.error(360, 400, c->client, r.target);
      error_reply(c, r, 400, false);
      return false;
    }
  }
  if (r.path.find('\\') != std::string::npos || r.path.find('<') != std::string::npos) {
    m->log.error(38, 404, c->client, r.target);
    error_reply(c, r, 404, keep);
    return keep;
  }
  bool handler_keep = keep;
  if (handler_dispatch(c, r, &handler_keep)) return handler_keep;
  std::string root = find_wwwroot(m, c, r);
  std::string rel = r.path.substr(1);  // below the root
  if (root.size() + rel.size() >= 4096) {
    error_reply(c, r, 414, false);
    return false;
  }
  if (stats_port && r.target.find("statistics") != std::string::npos) return serve_statistics(c, r, root, rel, keep);
  // A document of the container file is served before a file of the same name.
  if (m->container.is_open() && (r.method == kGet || r.method == kHead)) {
    std::string doc;
    time_t modified = 0;
    if (read_container(m, r.query.empty() ? r.path : r.path + "?" + r.query, &doc, &modified) == 1) {
      std::string h = status_lines(c, r, 200);
      if (const char* type = mime_lookup(r.path)) h += std::string("Content-Type: ") + type + "\r\n";
      h += "Last-Modified: " + gmt_text(modified) + "\r\nContent-Length: " + std::to_string(doc.size()) +
           "\r\nAccess-Control-Allow-Origin: *\r\n";
      h += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
      l->stats.requests++;
      if (r.method == kHead) return conn_write(c, h.data(), h.size()) && keep;
      return conn_write_two(c, h, doc.data(), doc.size()) && keep;
    }
  }

  // The file of the URL: the whole path, or its first part that is a file
  // (the rest is the path info of a CGI program). Paths are looked up below
  // the root's folder descriptor.
  int dir = root_fd(root);
  struct stat st {};
  std::string script = r.path, path_info;
  int se = stat_below(dir, rel, &st);
  if (se != 0) {
    for (size_t p = r.path.find('/', 1); p != std::string::npos; p = r.path.find('/', p + 1)) {
      std::string head = r.path.substr(1, p - 1);
      struct stat hs {};
      if (stat_below(dir, head, &hs) != 0) break;
      if (S_ISREG(hs.st_mode)) {
        script = r.path.substr(0, p);
        path_info = r.path.substr(p);
        rel = head;
        st = hs;
        se = 0;
        break;
      }
    }
  }
  if (se == 0 && S_ISDIR(st.st_mode)) {
    if (r.path.back() != '/') {
      // A folder named without its slash: the client is sent to the folder.
      std::string h = status_lines(c, r, 301);
      std::string loc = r.target.substr(0, r.target.find('?')) + "/";
      if (!r.query.empty()) loc += "?" + r.query;
      for (char& ch : loc)
        if (ch == '\r' || ch == '\n') ch = '_';
      h += "Location: " + loc + "\r\nContent-Length: 0\r\n";
      h += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
      l->stats.requests++;
      return conn_write(c, h.data(), h.size()) && keep;
    }
    rel += "index.html";
    se = stat_below(dir, rel, &st);
  }
  // The compressed variant of a file, for a client that takes gzip.
  bool gz_variant = false;
  std::string type_name = rel;
  if ((r.method == kGet || r.method == kHead) && accepts_gzip(r)) {
    struct stat gs {};
    std::string gzr = rel + ".gz";
    if (stat_below(dir, gzr, &gs) == 0 && S_ISREG(gs.st_mode)) {
      // The variant answers for the file only where the file itself may be served.
      if (se != 0 || S_ISREG(st.st_mode)) {
        rel = gzr, st = gs, se = 0, gz_variant = true;
      }
    }
  }
  if (se != 0 || !S_ISREG(st.st_mode)) {
    int code = (se == 0 || se == EACCES) ? 403 : 404;
    m->log.error(code == 404 ? 26 : 56, code, c->client, r.target);
    error_reply(c, r, code, keep);
    return keep;
  }
  std::string path = root + rel;
  if (is_cgi_file(path)) {
    // After symbolic links are resolved the program's page must still lie
    // inside its root.
    char real[PATH_MAX];
    std::string root_real;
    if (!realpath(path.c_str(), real) || !resolved_root(root, &root_real) || !inside(real, root_real)) {
      m->log.error(56, 403, c->client, r.target);
      error_reply(c, r, 403, keep);
      return keep;
    }
    bool cgi_keep = keep;
    if (run_cgi(c, r, real, script, path_info, &cgi_keep)) {
      l->stats.requests++;
      return cgi_keep;
    }
  }
  int error = 0;
  std::shared_ptr<StaticFile> f = open_static(root, dir, rel, st, type_name, gz_variant, &error);
  if (!f) {
    m->log.error(error == 404 ? 26 : 56, error, c->client, r.target);
    error_reply(c, r, error, keep);
    return keep;
  }
  if (r.method != kGet && r.method != kHead) {
    m->log.error(360, 405, c->client, r.target);
    error_reply(c, r, 405, keep);
    return keep;
  }
  return serve_file(c, r, f, keep);
}

}  // namespace

// ---- the server -----------------------------------------------------------------------------------

namespace {

// One event loop: the connections that wait for bytes (in its epoll set and
// its waiting set). It answers requests of static files itself; what may
// block for long (CGI programs, large files) goes to the workers.
struct Reactor {
  int epoll_fd = -1;
  int wake_fd = -1;
  std::mutex wait_lock;
  std::unordered_set<HttpConnection*> waiting;  // under wait_lock
  bool done = false;                            // under wait_lock
  std::thread thread;
};

// Connections ready for a worker, and the reactors.
struct Pool {
  HttpMain* main = nullptr;
  std::mutex lock;
  std::condition_variable ready_cv;
  std::deque<HttpConnection*> ready;
  bool stopping = false;       // the reactors leave once nothing waits
  bool workers_stop = false;   // the workers leave once nothing is ready
  std::vector<std::unique_ptr<Reactor>> reactors;
  std::atomic<unsigned> next_reactor{0};
  std::atomic<int> open_connections{0};
  int max_connections = 1 << 30;
  // Requests that waited too long for a worker, answered 503 by the error thread.
  std::deque<HttpConnection*> errors;  // under lock
  std::condition_variable error_cv;
  bool errors_stop = false;            // under lock
  int workers = 0;
  std::atomic<int> busy_workers{0};
  std::atomic<uint64_t> stalls{0};
  // Bytes of request input (bodies, and what is received beyond
  // kFreeInput of a connection) held over all connections, and their bound.
  std::atomic<int64_t> input_bytes{0};
  int64_t input_budget = 0;
};

Pool g_pool;
constexpr off_t kInlineFileBytes = 256 * 1024;  // larger files to TLS connections are sent by a worker
constexpr size_t kInlineHandlerBody = 64 * 1024;  // handler requests with larger bodies start on a worker
constexpr size_t kFreeInput = 128 * 1024;  // input a connection holds without counting it against the budget

// Gives back a connection's share of the input budget.
void release_input(HttpConnection* c) {
  if (c->input_held) g_pool.input_bytes.fetch_sub(c->input_held, std::memory_order_relaxed);
  c->input_held = 0;
}

// Takes the budget for `room` more bytes of input before they are read:
// false when the bodies under way over all connections already hold it all.
bool reserve_input(HttpConnection* c, size_t room) {
  int64_t total = static_cast<int64_t>(c->in.size() + c->req.body.size() + room);
  int64_t want = total - static_cast<int64_t>(kFreeInput) - c->input_held;
  if (want <= 0) return true;
  if (g_pool.input_bytes.fetch_add(want, std::memory_order_relaxed) + want > g_pool.input_budget) {
    g_pool.input_bytes.fetch_sub(want, std::memory_order_relaxed);
    return false;
  }
  c->input_held += want;
  return true;
}

void close_connection(HttpConnection* c) {
  if (auto* rx = static_cast<Reactor*>(c->reactor)) {
    std::lock_guard<std::mutex> g(rx->wait_lock);
    rx->waiting.erase(c);
    if (c->fd >= 0) epoll_ctl(rx->epoll_fd, EPOLL_CTL_DEL, c->fd, nullptr);
  }
  if (c->ssl) {
    if (c->handshake_done && !c->failed) SSL_shutdown(c->ssl);
    SSL_free(c->ssl);
    c->ssl = nullptr;
  }
  if (c->fd >= 0) {
    shutdown(c->fd, SHUT_RDWR);
    ::close(c->fd);
  }
  c->fd = -1;
  release_input(c);
  g_pool.open_connections--;
  delete c;
}

// The printouts of the first stall: requests so far, the workers, and the
// connections that wait (the oldest one, just taken out, among them).
void print_stall(HttpMain* m, HttpConnection* stale, const std::deque<HttpConnection*>& ready) {
  uint64_t total = 0;
  for (auto& l : m->listeners) total += l->stats.connections;
  std::string s = "\n" + std::to_string(std::min<uint64_t>(total, 0xFFFFFFFFu)) + " total requests made thus far\n";
  int busy = g_pool.busy_workers;
  char line[128];
  snprintf(line, sizeof line, "\nThread Information for %d Threads\n", g_pool.workers);
  s += line;
  snprintf(line, sizeof line, "%-7s Thread Queue has %d entries\n", "Idle", g_pool.workers - busy);
  s += line;
  snprintf(line, sizeof line, "%-7s Thread Queue has %d entries\n", "Busy", busy);
  s += line;
  snprintf(line, sizeof line, "%-7s Thread Queue has %d entries\n", "Pending", 0);
  s += line;
  auto dump = [&](const char* queue, HttpConnection* c) {
    snprintf(line, sizeof line, "\nConnection on %s Queue stalled for thread %u\n", queue, 0u);
    s += line;
    s += connection_dump_text(c->listener->config.port, c->req, now_ms() - c->request_start, c->client, "");
  };
  snprintf(line, sizeof line, "%-7s Connection Queue has %d entries\n", "Active", busy);
  s += line;
  snprintf(line, sizeof line, "%-7s Connection Queue has %zu entries\n", "Pending", ready.size() + 1);
  s += line;
  dump("Pending", stale);
  for (HttpConnection* c : ready) dump("Pending", c);
  snprintf(line, sizeof line, "%-7s Connection Queue has %zu entries\n", "Error", g_pool.errors.size());
  s += line;
  snprintf(line, sizeof line, "%-7s Connection Queue has %d entries\n", "Done", 0);
  s += line;
  m->log.both("%s", s.c_str());
}

// Hands a request to the workers. When the oldest request that waits for one
// has waited the pending time-out, it is taken out and answered 503 by the
// error thread: the workers are all held (by CGI programs) for longer than a
// client should wait.
void let_go_of(HttpConnection* c) {
  auto* rx = static_cast<Reactor*>(c->reactor);
  std::lock_guard<std::mutex> g(rx->wait_lock);
  rx->waiting.erase(c);
  c->parked = false;
}

// On its reactor's thread: the connection stays in the waiting set, unserved,
// while a handler answers it.
void park(HttpConnection* c) {
  auto* rx = static_cast<Reactor*>(c->reactor);
  std::lock_guard<std::mutex> g(rx->wait_lock);
  c->parked = true;
  c->missed = false;
}

void push_ready(HttpConnection* c) {
  // The reactor lets go of the connection before a worker takes it.
  let_go_of(c);
  HttpMain* m = c->main;
  HttpConnection* stale = nullptr;
  {
    std::lock_guard<std::mutex> g(g_pool.lock);
    // Stamped under the lock, so the queue stays in time order: a stamp taken
    // before it could be older than the head's, and the unsigned difference
    // below would then make a fresh request look stale.
    c->queued_ms = now_ms();
    HttpConnection* oldest = g_pool.ready.empty() ? nullptr : g_pool.ready.front();
    if (oldest && c->queued_ms - oldest->queued_ms >= static_cast<uint64_t>(m->settings.pending_timeout_ms)) {
      stale = oldest;
      g_pool.ready.pop_front();
      if (g_pool.stalls++ == 0) print_stall(m, stale, g_pool.ready);
      g_pool.errors.push_back(stale);
    }
    g_pool.ready.push_back(c);
  }
  g_pool.ready_cv.notify_one();
  if (stale) {
    g_pool.error_cv.notify_one();
    m->log.both("%s ERROR processing request - %s\n", local_time_text().c_str(), status_text(416));
  }
}

// The error thread: answers the requests taken out of the queue with 503.
void error_loop() {
  for (;;) {
    HttpConnection* c;
    {
      std::unique_lock<std::mutex> g(g_pool.lock);
      g_pool.error_cv.wait(g, [] { return g_pool.errors_stop || !g_pool.errors.empty(); });
      if (g_pool.errors.empty()) return;
      c = g_pool.errors.front();
      g_pool.errors.pop_front();
    }
    c->main->log.error(416, 503, c->client, c->req.target);
    error_reply(c, c->req, 503, false);
    close_connection(c);
  }
}

// A connection's socket is in its reactor's epoll set from its accept to its
// close, edge-triggered for reading and writing, and the reactor serves it
// while it is in the reactor's waiting set. On the reactor's own thread the
// connection stays there between requests (the socket was read until it had
// no more, so new bytes bring a new event). From another thread (the accept
// thread, a worker) the connection joins the waiting set and its registration
// is renewed together, under the reactor's lock, so that the reactor cannot
// take it before this thread has let go, and bytes that came meanwhile are
// reported again.
void watch_again(HttpConnection* c);
void wait_for_bytes(HttpConnection* c) {
  if (t_on_reactor) return;
  watch_again(c);
}

// The connection joins its reactor's waiting set again (from any thread).
void watch_again(HttpConnection* c) {
  Reactor* rx = static_cast<Reactor*>(c->reactor);
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  ev.data.ptr = c;
  bool drop = false;
  {
    std::lock_guard<std::mutex> g(rx->wait_lock);
    if (rx->done) {
      drop = true;  // the server is ending: nobody would watch this connection
    } else {
      rx->waiting.insert(c);
      c->parked = false;
      if (epoll_ctl(rx->epoll_fd, EPOLL_CTL_MOD, c->fd, &ev) != 0 &&
          epoll_ctl(rx->epoll_fd, EPOLL_CTL_ADD, c->fd, &ev) != 0) {
        rx->waiting.erase(c);
        drop = true;
      }
    }
  }
  if (drop) close_connection(c);
}

// A connection its reactor kept parked, or one let go of, is served again:
// a parked one whose socket reported nothing meanwhile needs no new
// registration (its next bytes bring an event of their own).
void unpark(HttpConnection* c) {
  Reactor* rx = static_cast<Reactor*>(c->reactor);
  {
    std::lock_guard<std::mutex> g(rx->wait_lock);
    if (c->parked && !c->missed && !c->writing) {
      c->parked = false;
      return;
    }
  }
  watch_again(c);
}

// Whether a request may take long: a CGI program, or a large file to a TLS
// connection (its bytes are encrypted in pieces by a thread that may wait).
bool needs_worker(HttpConnection* c, const Request& r) {
  std::string lower = r.path;
  for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  for (const char* ext : {".php", ".phtml", ".tvsrc", ".tvrun", ".test_cgi"})
    if (lower.find(ext) != std::string::npos) return true;
  // A handler request is posted from the reactor itself and answered by the
  // handler link's threads, unless its start may take a while (a large body's
  // form fields to gather) or its reply goes through TLS (written by a worker,
  // which waits for it).
  if (handler_path(r.path)) return c->ssl != nullptr || r.body.size() > kInlineHandlerBody;
  if (r.method != kGet || !c->ssl) return false;
  struct stat st {};
  std::string file = find_wwwroot(c->main, c, r) + r.path.substr(1);
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kInlineFileBytes;
}

// After a reply is out: the bytes of the request go, and the connection waits
// for its next one.
void next_request(HttpConnection* c) {
  HttpMain* m = c->main;
  c->in.erase(0, c->consumed);
  c->consumed = 0;
  c->parser->reset();
  c->req = Request{};
  release_input(c);
  c->idle = c->in.empty();
  c->request_bytes = c->in.size();
  c->request_start = now_ms();
  c->deadline = c->request_start +
                static_cast<uint64_t>(c->idle ? m->settings.idle_timeout_ms : m->settings.request_timeout_ms);
}

// The end of a connection once its last reply (which may still be on its way) is out.
void close_after_reply(HttpConnection* c) {
  if (output_pending(c) && !c->failed) {
    c->writing = true;
    c->keep_after = false;
    c->deadline = now_ms() + kSendStallMs;
    bool progress;
    if (flush_output(c, &progress) == 0) {
      wait_for_bytes(c);
      return;
    }
  }
  close_connection(c);
}

thread_local char t_read_buffer[65536];

// A turn with a connection (on a reactor or a worker): handshake, read, parse, answer, and
// either wait for more bytes or close.
void work(HttpConnection* c) {
  HttpMain* m = c->main;
  HttpListener* l = c->listener;
  if (c->timed_out) {
    l->stats.timeouts++;
    if (!c->writing && !c->in.empty() && !c->idle) {
      Request r;
      m->log.error(316, 408, c->client, "");
      error_reply(c, r, 408, false);
    }
    close_connection(c);
    return;
  }
  if (c->ssl && !c->handshake_done) {
    ERR_clear_error();
    int rc = SSL_accept(c->ssl);
    if (rc != 1) {
      int e = SSL_get_error(c->ssl, rc);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        wait_for_bytes(c);
        return;
      }
      if (m->settings.flags & kFlagSslErrors) tls_log_errors(m, "SSL handshake");
      m->log.error(308, 0, c->client, "handshake");
      c->failed = true;
      close_connection(c);
      return;
    }
    c->handshake_done = true;
  }
  for (;;) {
    if (c->writing) {
      // The rest of the last reply first; no request is read meanwhile.
      bool progress = false;
      int f = flush_output(c, &progress);
      if (f == 0) {
        if (progress) {
          c->wrote_ms = now_ms();
          c->deadline = c->wrote_ms + kSendStallMs;
        }
        wait_for_bytes(c);
        return;
      }
      c->writing = false;
      if (f < 0 || !c->keep_after) {
        close_connection(c);
        return;
      }
      next_request(c);
    }
    Request& r = c->req;
    size_t used = 0;
    bool read_stopped = false;  // the socket may hold more: the read stopped at a limit, not at its end
    if (c->parsed) {
      // Handed over by the event loop with its request parsed: answered as it is.
      c->parsed = false;
      used = c->parsed_used;
    } else {
      // Read what is there (never more than the request limit, nor the
      // server's input budget, allows).
      bool eof = false, over_budget = false;
      for (;;) {
        size_t cap = static_cast<size_t>(m->settings.recvbuf_max);
        if (c->in.size() >= cap) {
          read_stopped = true;
          break;
        }
        size_t room = std::min<size_t>(sizeof t_read_buffer, cap - c->in.size());
        if (!reserve_input(c, room)) {
          over_budget = read_stopped = true;
          break;
        }
        ssize_t n = conn_read(c, t_read_buffer, room);
        if (n > 0) {
          if (l->config.flags & kFlagsIoLog) log_receive(c, c->in.empty(), t_read_buffer, static_cast<size_t>(n));
          c->in.append(t_read_buffer, static_cast<size_t>(n));
          c->request_bytes += static_cast<uint64_t>(n);
          if (c->idle) {
            // The first bytes of a new request start its time.
            c->idle = false;
            c->request_start = now_ms();
            c->request_bytes = c->in.size();
            c->deadline = c->request_start + static_cast<uint64_t>(m->settings.request_timeout_ms);
          }
          if (static_cast<size_t>(n) < room && !c->ssl) break;
          continue;
        }
        if (n == 0 || n == -2) eof = true;
        break;
      }
      if (m->flags & kFlagShutdown && c->idle) {
        close_connection(c);
        return;
      }
      if (c->in.empty()) {
        if (eof) {
          close_connection(c);
          return;
        }
        wait_for_bytes(c);
        return;
      }
      int code = 0;
      int st = c->parser->parse_buffer(&c->in, &r, &used, &code);
      if (st == -1 && over_budget) {
        // The bodies under way hold all the memory the server gives them.
        m->log.error(2, 503, c->client, r.target);
        error_reply(c, r, 503, false);
        close_after_reply(c);
        return;
      }
      if (st == -1) {
        if (eof) {
          close_connection(c);
          return;
        }
        // A body on its way gets more time as its bytes come (1 ms for every
        // 16 bytes received: at least 16 KB/s on average), never for what
        // it only declares.
        if (r.head_length > 0) {
          uint64_t want = c->request_start + static_cast<uint64_t>(m->settings.request_timeout_ms) +
                          c->request_bytes / 16;
          if (c->deadline < want) c->deadline = want;
        }
        wait_for_bytes(c);
        return;
      }
      if (st != 1) {
        // A malformed request gets its 4xx and the connection is closed.
        m->log.error(st, code, c->client, r.target);
        error_reply(c, r, code, false);
        close_after_reply(c);
        return;
      }
    }
    if (c->reject) {
      // A connection beyond the limit: its request is answered and it closes.
      m->log.error(416, c->reject, c->client, r.target);
      error_reply(c, r, c->reject, false);
      close_after_reply(c);
      return;
    }
    if (!r.translated) {
      translate_url(m, &r);
      r.translated = true;
    }
    if (t_on_reactor && needs_worker(c, r)) {
      // The request is answered by a worker, as it was parsed here.
      c->parsed = true;
      c->parsed_used = used;
      push_ready(c);
      return;
    }
    c->answer_used = used;
    bool keep = dispatch(c, r);
    if (c->handler_detached) {
      // A handler answers it: the thread that ends the request resumes the
      // connection, unless this thread is the last to let go.
      c->handler_detached = false;
      // The reactor no longer serves it until it is resumed.
      if (t_on_reactor) park(c);
      else let_go_of(c);
      handler_let_go(c);
      return;
    }
    keep = keep && !c->failed;
    uint64_t took = now_ms() - c->request_start;
    uint64_t longest = l->stats.longest_ms.load(std::memory_order_relaxed);
    while (took > longest && !l->stats.longest_ms.compare_exchange_weak(longest, took)) {
    }
    if (m->settings.oldreqs > 0 && took >= static_cast<uint64_t>(m->settings.oldreqs))
      m->log.both("%s%s", connection_dump_text(l->config.port, r, took, c->client, "").c_str(),
                  header_dump_text(r).c_str());
    c->consumed = used;
    if (output_pending(c) && !c->failed) {
      // The socket did not take the whole reply: the rest goes as it drains.
      c->writing = true;
      c->keep_after = keep;
      c->wrote_ms = now_ms();
      c->deadline = c->wrote_ms + kSendStallMs;
      continue;
    }
    if (!keep) {
      close_connection(c);
      return;
    }
    next_request(c);
    // A pipelined request is already here, or the socket holds bytes that no
    // new event will report (its reading stopped at a limit).
    if (!c->in.empty() || read_stopped) continue;
    wait_for_bytes(c);
    return;
  }
}

}  // namespace

void handler_let_go(HttpConnection* c) {
  if (c->handler_holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  HttpListener* l = c->listener;
  bool keep = c->handler_keep && !c->failed;
  uint64_t took = now_ms() - c->request_start;
  uint64_t longest = l->stats.longest_ms.load(std::memory_order_relaxed);
  while (took > longest && !l->stats.longest_ms.compare_exchange_weak(longest, took)) {
  }
  c->consumed = c->answer_used;
  if (output_pending(c) && !c->failed) {
    // The rest of the reply goes as the socket drains, on the reactor.
    c->writing = true;
    c->keep_after = keep;
    c->wrote_ms = now_ms();
    c->deadline = c->wrote_ms + kSendStallMs;
    unpark(c);
    return;
  }
  if (!keep) {
    close_connection(c);
    return;
  }
  next_request(c);
  if (!c->in.empty()) {
    bool workers_gone;
    {
      std::lock_guard<std::mutex> g(g_pool.lock);
      workers_gone = g_pool.workers_stop;
    }
    if (workers_gone) {
      close_connection(c);  // the server is ending: nobody would answer it
      return;
    }
    push_ready(c);  // a pipelined request is already here: a worker reads on
    return;
  }
  unpark(c);
}

namespace {

void worker_loop() {
  for (;;) {
    HttpConnection* c;
    {
      std::unique_lock<std::mutex> g(g_pool.lock);
      g_pool.ready_cv.wait(g, [] { return g_pool.workers_stop || !g_pool.ready.empty(); });
      if (g_pool.ready.empty()) return;
      c = g_pool.ready.front();
      g_pool.ready.pop_front();
    }
    g_pool.busy_workers++;
    work(c);
    g_pool.busy_workers--;
  }
}

// A reactor: connections whose bytes arrived (or whose socket can take more
// of a reply) are served here or handed to a worker; those past their
// deadline are answered 408 or closed.
void reactor_loop(Reactor* rx) {
  t_on_reactor = true;
  epoll_event events[256];
  uint64_t last_sweep = now_ms();
  for (;;) {
    int n = epoll_wait(rx->epoll_fd, events, 256, 250);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.ptr == nullptr) {
        platform::wake_drain(rx->wake_fd);
        continue;
      }
      auto* c = static_cast<HttpConnection*>(events[i].data.ptr);
      bool mine;
      {
        std::lock_guard<std::mutex> g(rx->wait_lock);
        mine = rx->waiting.count(c) > 0;
        if (mine && c->parked) {
          c->missed = true;  // a handler answers it: the event is seen once it is resumed
          mine = false;
        }
      }
      if (mine) work(c);
    }
    bool stopping;
    {
      std::lock_guard<std::mutex> g(g_pool.lock);
      stopping = g_pool.stopping;
    }
    uint64_t now = now_ms();
    if (now - last_sweep >= 250 || stopping) {
      last_sweep = now;
      std::vector<HttpConnection*> expired, stalled;
      {
        std::lock_guard<std::mutex> g(rx->wait_lock);
        for (HttpConnection* c : rx->waiting) {
          if (c->parked) continue;  // its handler request has a watch of its own
          // On shutdown, connections without a request under way go at once.
          bool quiet = !c->writing && (c->idle || c->in.empty());
          if (now >= c->deadline || (stopping && quiet)) expired.push_back(c);
          // A reply that has not moved for a second is tried again: the
          // socket may have room without having said so.
          else if (c->writing && now - c->wrote_ms >= 1000) stalled.push_back(c);
        }
      }
      for (HttpConnection* c : stalled) {
        c->wrote_ms = now;
        work(c);
      }
      for (HttpConnection* c : expired) {
        if (stopping && !c->writing && (c->idle || c->in.empty())) c->idle = true;  // closed without a reply
        c->timed_out = true;
        work(c);
      }
    }
    if (stopping) {
      std::lock_guard<std::mutex> g(rx->wait_lock);
      if (rx->waiting.empty()) {
        rx->done = true;
        return;
      }
    }
  }
}

void accept_loop(HttpMain* m, HttpListener* l) {
  for (;;) {
    if (m->flags & kFlagShutdown) return;
    platform::PollItem items[2] = {{l->fd, platform::kPollIn, 0}, {l->wake_fd, platform::kPollIn, 0}};
    if (platform::poll_items(items, 2, 1000) != 0) continue;
    if (m->flags & kFlagShutdown) return;
    for (int i = 0; i < 64; ++i) {
      int fd = -1;
      std::string peer;
      int e = platform::tcp_accept(l->fd, &fd, &peer);
      if (e == EAGAIN || e == EWOULDBLOCK) break;
      if (e) {
        m->log.error(308, 0, "", strerror(e));
        if (e == EMFILE || e == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        break;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto* c = new HttpConnection;
      c->main = m;
      c->listener = l;
      c->fd = fd;
      c->client = peer;
      c->loopback = peer.rfind("127.", 0) == 0 || peer == "::1";
      c->request_start = now_ms();
      c->deadline = c->request_start + static_cast<uint64_t>(m->settings.request_timeout_ms);
      c->parser = std::make_unique<RequestParser>(m->limits);
      sockaddr_storage ss{};
      socklen_t sl = sizeof ss;
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &sl) == 0)
        c->client_port = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                                        : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
      l->stats.connections++;
      if (g_pool.open_connections++ >= g_pool.max_connections) c->reject = 503;
      if (l->config.flags & kFlagStatusConn)
        m->log.both("Connection IP Address and Port# = %s:%d\n", c->client.c_str(), c->client_port);
      if (m->settings.flags & kFlagMiscDebug) m->log.both("We got a connection\n");
      c->reactor = g_pool.reactors[g_pool.next_reactor++ % g_pool.reactors.size()].get();
      if (l->secure()) {
        c->ssl = SSL_new(m->tls);
        if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) {
          close_connection(c);
          continue;
        }
      }
      wait_for_bytes(c);
    }
  }
}

std::atomic<bool> g_stop_requested{false};

}  // namespace

void request_shutdown(HttpMain* m) {
  if (m->flags.fetch_or(kFlagShutdown) & kFlagShutdown) return;
  m->log.both("\nTVINS_webserver shutdown was requested. \n");
  m->log.quiet_console = true;
  for (auto& l : m->listeners) platform::wake_signal(l->wake_fd);
}

bool shutdown_marker(HttpConnection* c, const Request& r, const std::string& path_info) {
  std::string_view info(path_info);
  if (!info.empty() && info[0] == '/') info.remove_prefix(1);
  if (info != "tvins_shutdown/shutdown.txt" || !c->loopback) return false;
  std::string with_port = "localhost:" + std::to_string(c->listener->config.port);
  if (strcasecmp(r.host.c_str(), "localhost") != 0 && strcasecmp(r.host.c_str(), with_port.c_str()) != 0) return false;
  request_shutdown(c->main);
  return true;
}

namespace {

// Opens one listening socket; 1, 304 the port is in use, 306 another failure.
int open_listener(HttpMain* m, HttpListener* l) {
  int fd = -1;
  uint16_t bound = 0;
  const char* addr = m->settings.listen_address.empty() ? nullptr : m->settings.listen_address.c_str();
  int e = platform::tcp_listen(addr, static_cast<uint16_t>(l->config.port), 8192, &fd, &bound);
  if (e == EACCES) {
    m->log.both("ERROR - Port %d needs the capability CAP_NET_BIND_SERVICE.\n", l->config.port);
    return 306;
  }
  if (e) return e == EADDRINUSE ? 304 : 306;
  l->fd = fd;
  l->config.port = bound;
  if (platform::wake_create(&l->wake_fd) != 0) return 306;
  l->stats.start_ms = now_ms();
  return 1;
}

void print_config(HttpMain* m) {
  Log& log = m->log;
  log.both("Listening IP address is %s\n",
           m->settings.listen_address.empty() ? "0.0.0.0" : m->settings.listen_address.c_str());
  log.both("Spoofed>> \"%s\"\n", m->settings.server_line.c_str());
  bool secure = false;
  for (auto& l : m->listeners) {
    uint32_t f = l->config.flags;
    log.both("%s Port %5d, wwwroot is %s\n", l->secure() ? "Secure" : "      ", l->config.port,
             l->config.wwwroot.c_str());
    if (l->secure()) {
      secure = true;
      if (f & kFlagSslErrors) log.both("   We are displaying SSL DEBUG information.");
      log.both("\n");
    }
    if (f & (kFlagDisplayGet | kFlagDisplayPost))
      log.both("   We are displaying DEBUG information for %s%s%s requests.\n", (f & kFlagDisplayGet) ? "GET" : "",
               (f & kFlagDisplayGet) && (f & kFlagDisplayPost) ? " and " : "", (f & kFlagDisplayPost) ? "POST" : "");
    if (f & kFlagStatusConn) log.both("   We are displaying Connection Status information.\n");
    if (f & kFlagNoExclusive) log.both("   The ports are set as NO exclusive access.\n");
  }
  if (secure) {
    if (!m->settings.ca_file.empty()) log.both("Authority   file is %s\n", m->settings.ca_file.c_str());
    log.both("Certificate file is %s\n", m->settings.cert_file.c_str());
    log.both("Key         file is %s\n", m->settings.key_file.c_str());
  }
  for (auto& v : m->settings.virtual_hosts)
    log.both("Virtual host %s WWWROOT is %s\n", v.host.c_str(), v.wwwroot.c_str());
}

int open_record_files(HttpMain* m) {
  struct FileRow {
    RecordFile* file;
    const std::string* path;
    uint32_t bit;
    const char* name;
  };
  FileRow rows[] = {{&m->hosts, &m->settings.hosts_file, 2, "HOSTS"},
                    {&m->container, &m->settings.container_file, 1, "CONTAINER"},
                    {&m->urltrans, &m->settings.urltrans_file, 4, "URLTRANS"}};
  for (auto& row : rows) {
    if (row.path->empty()) continue;
    bool named = (m->settings.named_files & row.bit) != 0;
    struct stat st {};
    if (!named && stat(row.path->c_str(), &st) != 0) continue;  // a default file that is missing
    int s = row.file->open(*row.path);
    if (s & 1) {
      m->log.both("Using %s file %s\n", row.name, row.path->c_str());
    } else if (named) {
      m->log.both("?? Error opening %s file %s\n", row.name, row.path->c_str());
      return s ? s : 26;
    }
  }
  return 1;
}

}  // namespace

int webserver_main(int argc, char** argv) {
  static HttpMain main_record;
  HttpMain* m = &main_record;
  std::vector<std::string> words(argv + 1, argv + argc);

  // Signals are taken by one thread of their own: block them before any
  // thread starts, so that every thread inherits the mask.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string exe = platform::executable_path();
  std::string home = exe.substr(0, exe.find_last_of('/') + 1);
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (strcasecmp(words[i].c_str() + 1, "home") == 0 && (words[i][0] == '-' || words[i][0] == '/')) home = words[i + 1];
  platform::CapabilitySets caps;
  bool low_ports = geteuid() == 0 || (platform::capabilities_read(&caps) == 0 && (caps.effective >> 10) & 1);
  default_settings(&m->settings, home, low_ports);
  m->tv4gl_path = exe.substr(0, exe.find_last_of('/') + 1) + "tv4gl";

  std::string banner = local_time_text();
  printf("%s TVINS_WEBSERVER V%s\n", "Tarvex InterNet Services Web Server", "11.024");
  printf("%s - %s\n", "Copyright (c) Tarvex. All rights reserved.", banner.c_str());
  if (!m->log.open(m->settings.home)) {
    printf("We failed to create our logfile\n");
    return 1;
  }
  m->log.file("%s TVINS_WEBSERVER V%s\n", "Tarvex InterNet Services Web Server", "11.024");
  m->log.file("%s - %s\n", "Copyright (c) Tarvex. All rights reserved.", banner.c_str());

  std::string why;
  int st = parse_options(&m->settings, words, &why);
  if (st != 1) {
    if (!why.empty()) m->log.both("%s", why.c_str());
    printf("%s", usage_text().c_str());
    m->log.close();
    return st == 0 ? 0 : 1;
  }
  Settings& s = m->settings;
  struct stat pem {};
  if (!s.ca_file_named && stat(s.ca_file.c_str(), &pem) != 0) s.ca_file.clear();
  m->limits.max_body = s.recvbuf_max - 1024;
  m->limits.max_head = std::min<size_t>(65536, static_cast<size_t>(std::max(s.recvbuf_def, 8192)));

  st = open_record_files(m);
  if (!(st & 1)) {
    m->log.close();
    return 1;
  }
  // Many idle clients need many descriptors: take what the hard limit allows.
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &rl);
  }
  bool any_secure = false;
  for (auto& p : s.ports) any_secure |= (p.flags & kFlagSecure) != 0;
  if (any_secure) {
    m->tls = tls_context(m);
    if (!m->tls) {
      if (s.flags & kFlagSslErrors) m->log.both("%s ERROR initializing SSL stuff - %s\n", local_time_text().c_str(),
                                                status_text(340));
      m->flags |= kFlagNoTls;
    }
  }

  for (auto& p : s.ports) {
    if ((p.flags & kFlagSecure) && (m->flags & kFlagNoTls)) {
      m->log.both("https port %d is disabled\n", p.port);
      continue;
    }
    auto l = std::make_unique<HttpListener>();
    l->config = p;
    int os = open_listener(m, l.get());
    if (os != 1) {
      if (os == 304) m->log.both("ERROR - Port %d is already in use.\n", p.port);
      else m->log.both("%s ERROR initializing port %d - %s\n", local_time_text().c_str(), p.port, status_text(os));
      if (l->fd >= 0) platform::socket_close(l->fd);
      if (p.flags & kFlagSecure) continue;
      for (auto& o : m->listeners) platform::socket_close(o->fd);
      m->log.close();
      return 1;
    }
    m->listeners.push_back(std::move(l));
  }
  print_config(m);
  m->log.flush();

  g_pool.main = m;
  // One event loop per two processors (at most the number of workers): the
  // other half is left to the kernel's network work on the loops' behalf, the
  // workers and their CGI programs. More loops than that wake more often for
  // fewer events each and answer no faster.
  unsigned nreactors = std::max(1u, std::min((processor_count() + 1) / 2, static_cast<unsigned>(std::max(1, s.threads))));
  for (unsigned i = 0; i < nreactors; ++i) {
    auto rx = std::make_unique<Reactor>();
    rx->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (rx->epoll_fd < 0 || platform::wake_create(&rx->wake_fd) != 0) {
      m->log.both("ERROR creating main event\n");
      return 1;
    }
    epoll_event wev{};
    wev.events = EPOLLIN;
    wev.data.ptr = nullptr;
    epoll_ctl(rx->epoll_fd, EPOLL_CTL_ADD, rx->wake_fd, &wev);
    g_pool.reactors.push_back(std::move(rx));
  }

  // Connections beyond the limit are answered 503: by default the descriptor
  // limit less room for files, pipes of CGI programs and record files.
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    g_pool.max_connections = std::max<int>(16, static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 1 << 30)) - 256);
  if (s.max_connections > 0) g_pool.max_connections = s.max_connections;
  // Request input over all connections: room for four of the largest requests at once.
  g_pool.input_budget = 4 * static_cast<int64_t>(s.recvbuf_max);
  int nworkers = std::max(1, s.threads);
  g_pool.workers = nworkers;
  std::thread error_thread(error_loop);
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(nworkers));
  for (int i = 0; i < nworkers; ++i) workers.emplace_back(worker_loop);
  for (auto& rx : g_pool.reactors) rx->thread = std::thread(reactor_loop, rx.get());
  for (auto& l : m->listeners) l->accept_thread = std::thread(accept_loop, m, l.get());

  // The signal thread: SIGINT or SIGTERM starts the orderly shutdown.
  std::thread signals([m, sigs] {
    int sig = 0;
    while (sigwait(&sigs, &sig) == 0) {
      if (g_stop_requested) return;
      request_shutdown(m);
      return;
    }
  });

  for (auto& l : m->listeners) l->accept_thread.join();
  // No new connections: close the listeners, let the requests in hand finish,
  // drop the idle ones, then stop the workers.
  for (auto& l : m->listeners) {
    shutdown(l->fd, SHUT_RDWR);
    platform::socket_close(l->fd);
    platform::socket_close(l->wake_fd);
  }
  {
    std::lock_guard<std::mutex> g(g_pool.lock);
    g_pool.stopping = true;
  }
  for (auto& rx : g_pool.reactors) platform::wake_signal(rx->wake_fd);
  for (auto& rx : g_pool.reactors) rx->thread.join();
  {
    std::lock_guard<std::mutex> g(g_pool.lock);
    g_pool.workers_stop = true;
  }
  // Workers finish what is queued, then leave.
  for (;;) {
    {
      std::lock_guard<std::mutex> g(g_pool.lock);
      if (g_pool.ready.empty()) break;
    }
    g_pool.ready_cv.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_pool.ready_cv.notify_all();
  for (auto& w : workers) w.join();
  {
    std::lock_guard<std::mutex> g(g_pool.lock);
    g_pool.errors_stop = true;
  }
  g_pool.error_cv.notify_all();
  error_thread.join();
  handler_link_shutdown();
  g_stop_requested = true;
  if (signals.joinable()) {
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
  }
  m->hosts.close();
  m->container.close();
  m->urltrans.close();
  if (m->tls) SSL_CTX_free(m->tls);
  for (auto& rx : g_pool.reactors) {
    platform::socket_close(rx->wake_fd);
    ::close(rx->epoll_fd);
  }
  m->log.flush();
  m->log.close();
  return 0;
}

}  // namespace tv::webserver
