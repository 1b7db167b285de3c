// The URL fetch and its cookie jar. A fetch is a chain of exchanges: each hop
// sends the jar's cookies for its host, stores the cookies its answer sets, and
// follows a redirect only to an http:// or https:// URL, at most
// kUrlMaxRedirects hops. A POST that is redirected by 301, 302 or 303 goes on
// as a GET without body (what browsers do); 307 and 308 keep the method.
#include "channels/url_fetch.h"

#include <cerrno>
#include <cstdlib>
#include <list>
#include <unistd.h>

#include "platform/file.h"
#include "platform/http_client.h"
#include "platform/private_file.h"
#include "runtime/filespec.h"
#include "runtime/small_services.h"
#include "runtime/string_ops.h"
#include "runtime/system_results.h"

namespace tv::channels {
namespace {

using runtime::text_equal_nocase;
using runtime::text_starts_with_nocase;

struct CookieEntry {
  std::string host;
  std::string text;
};

// Newest first.
std::list<CookieEntry> g_jar;
bool g_jar_loaded = false;
std::string g_info;          // the response-information text
std::string g_last_cookie;   // the last cookie text sent or received

std::string jar_path() {
  const std::string folder = platform::state_folder();
  return folder.empty() ? std::string() : folder + "/cookies";
}

void jar_load() {
  if (g_jar_loaded) return;
  g_jar_loaded = true;
  const std::string path = jar_path();
  if (path.empty()) return;
  int fd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead, &fd) != 0) return;
  std::string text;
  char chunk[65536];
  uint64_t at = 0;
  for (;;) {
    size_t got = 0;
    if (platform::file_pread(fd, chunk, sizeof chunk, at, &got) != 0 || got == 0) break;
    text.append(chunk, got);
    at += got;
    if (text.size() > (64u << 20)) break;  // a jar this large is not ours
  }
  platform::file_close(fd);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    const size_t tab = line.find('\t');
    if (tab != std::string_view::npos && tab > 0)
      g_jar.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    start = end + 1;
  }
}

// The jar goes to a fresh private file beside the old one, which is renamed
// over it: a failed save leaves the earlier jar whole.
void jar_save() {
  const std::string path = jar_path();
  if (path.empty() || platform::private_folder_create(platform::state_folder().c_str()) != 0) return;
  std::string text;
  for (const CookieEntry& e : g_jar) text += e.host + "\t" + e.text + "\n";
  const std::string fresh = path + "." + std::to_string(::getpid()) + ".new";
  (void)platform::file_remove(fresh.c_str());
  int fd = -1;
  if (platform::private_file_create(fresh.c_str(), &fd) != 0) return;
  const bool written = platform::file_pwrite(fd, text.data(), text.size(), 0) == 0;
  platform::file_close(fd);
  if (!written || platform::file_rename(fresh.c_str(), path.c_str()) != 0) (void)platform::file_remove(fresh.c_str());
}

CookieEntry* jar_find(std::string_view host) {
  jar_load();
  for (CookieEntry& e : g_jar)
    if (text_equal_nocase(e.host, host)) return &e;
  return nullptr;
}

// The host of an absolute URL: after "//", before the port, path or query;
// user information and IPv6 brackets taken off.
std::string host_of(std::string_view url) {
  const size_t slashes = url.find("//");
  if (slashes == std::string_view::npos) return {};
  std::string_view rest = url.substr(slashes + 2);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    return std::string(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

void set_info(std::string text) {
  if (text.size() > kUrlInfoLimit) text.resize(kUrlInfoLimit);
  g_info = std::move(text);
}

void set_last_cookie(const std::string& text) { g_last_cookie = text.substr(0, kUrlCookieLimit); }

// Extra request headers: one header a line; blank lines dropped.
void add_header_lines(std::string_view text, std::vector<std::string>* out) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out->emplace_back(line);
    start = end + 1;
  }
}

// Where the trusted certificates come from beside the system's: the setting
// TARVEX_URL_CA_FILE (a PEM file), for servers with a certificate of their own.
std::string ca_file() {
  const char* v = std::getenv("TARVEX_URL_CA_FILE");
  return v != nullptr ? std::string(v) : std::string();
}

bool request(std::string method, std::string_view url, std::string_view post_body, std::string* body, int* status,
             int timeout_ms, const UrlRequestTexts& texts) {
  set_info({});
  if (status != nullptr) *status = -1;
  if (!texts.verb.empty()) method = std::string(texts.verb.substr(0, 20));
  std::string current(url);
  std::string payload(post_body);
  for (int hop = 0;; ++hop) {
    if (!text_starts_with_nocase(current, "http://") && !text_starts_with_nocase(current, "https://")) {
      set_info("Redirect to a URL that is not http or https refused");
      return false;
    }
    const std::string host = host_of(current);
    platform::HttpRequest req;
    req.method = method;
    req.url = current;
    req.body = payload;
    req.timeout_ms = timeout_ms;
    req.connect_timeout_ms = timeout_ms / 2 > 0 ? timeout_ms / 2 : 1;
    req.ca_file = ca_file();
    req.headers.emplace_back("Accept: image/jpeg, text/html, */*");
    req.headers.emplace_back("User-Agent: Tarvex 4GL");
    add_header_lines(texts.headers, &req.headers);
    if (const CookieEntry* e = jar_find(host); e != nullptr && !e->text.empty()) {
      req.headers.push_back("Cookie: " + e->text);
      set_last_cookie(e->text);
    }
    if (method == "POST") req.headers.emplace_back("Content-Type: application/x-www-form-urlencoded");
    if (!texts.password.empty()) {
      const std::string_view cred = texts.password.substr(0, 511);
      const size_t colon = cred.find(':');
      req.user = std::string(cred.substr(0, colon));
      if (colon != std::string_view::npos) req.password = std::string(cred.substr(colon + 1));
    }
    req.referrer = std::string(texts.referrer);
    platform::HttpResponse res;
    const int failure = platform::http_exchange(req, &res);
    if (failure != platform::kHttpOk) {
      set_info(failure == platform::kHttpUnresolved ? "Server name or address could not be resolved" : res.error);
      if (status != nullptr) *status = failure == platform::kHttpTimedOut ? -2 : -1;
      return false;
    }
    if (status != nullptr) *status = static_cast<int>(res.status);
    if (cookie$store(host, res.headers) > 0) {
      if (const CookieEntry* e = jar_find(host); e != nullptr) set_last_cookie(e->text);
    }
    if (res.status >= 400) {
      set_info(res.headers);
      return false;
    }
    const bool redirect = res.status == 301 || res.status == 302 || res.status == 303 || res.status == 307 ||
                          res.status == 308;
    if (redirect && !res.location.empty()) {
      if (hop >= kUrlMaxRedirects) {
        set_info("Too many redirects");
        return false;
      }
      if (res.status != 307 && res.status != 308 && method == "POST") {
        method = "GET";
        payload.clear();
      }
      current = res.location;
      continue;
    }
    *body = std::move(res.body);
    return true;
  }
}

bool scheme_is(std::string_view url, std::string_view scheme) { return text_starts_with_nocase(url, scheme); }

// A "file://" source: the rest of the name through the logical names, copied
// into a fresh temporary file "file<n>".
int copy_local(std::string_view url, std::string* out_file) {
  std::string path(url.substr(7, 8199));
  (void)runtime::logical$expand_path(&path);
  std::string temp;
  if (runtime::numbered_temp_file("file", &temp) != 1) return -1;
  (void)platform::file_remove(temp.c_str());
  if (platform::private_file_copy(path.c_str(), temp.c_str()) != 0) return -1;
  *out_file = temp;
  return 2;
}

}  // namespace

namespace {

// The name=value pair of a Set-Cookie value, blanks around it taken off; empty
// for a value that holds a CR, LF or NUL (it would add lines to the jar or
// header lines to later requests) or has no name. The attributes after the
// first ";" (Path, Domain, Expires, HttpOnly ...) are the server's advice to
// the client, not cookies: they are not sent back.
std::string_view cookie_pair(std::string_view value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return {};
  std::string_view pair = value.substr(0, value.find(';'));
  while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
  while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) pair.remove_suffix(1);
  const size_t eq = pair.find('=');
  if (eq == 0 || eq == std::string_view::npos) return {};
  return pair;
}

}  // namespace

int cookie$store(std::string_view host, std::string_view headers) {
  std::string joined;
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(start, end - start);
    if (line.size() > 13 && line.substr(0, 12) == "Set-Cookie: ") {
      const std::string_view pair = cookie_pair(line.substr(12));
      if (!pair.empty()) {
        if (!joined.empty()) joined += "; ";
        joined += pair;
      }
    }
    start = end + 2;
  }
  if (joined.empty()) return 0;
  jar_load();
  int result = 1;
  for (auto it = g_jar.begin(); it != g_jar.end(); ++it) {
    if (text_equal_nocase(it->host, host)) {
      g_jar.erase(it);
      result = 2;
      break;
    }
  }
  g_jar.push_front({std::string(host), std::move(joined)});
  jar_save();
  return result;
}

bool cookie$get(std::string_view host, std::string* out) {
  const CookieEntry* e = jar_find(host);
  if (e == nullptr) return false;
  *out = e->text;
  return true;
}

bool url$fetch(std::string_view url, std::string* body, int* status, bool https, int timeout_ms,
               const UrlRequestTexts& texts) {
  if (scheme_is(url, "https://") != https) return false;
  return request("GET", url, texts.data, body, status, timeout_ms, texts);
}

bool url$post(std::string_view post_body, std::string_view url, std::string* body, int* status, bool https,
              int timeout_ms, const UrlRequestTexts& texts) {
  if (scheme_is(url, "https://") != https) return false;
  return request("POST", url, post_body, body, status, timeout_ms, texts);
}

int GetHttpFile(std::string_view url, std::string* out_file, int* status, bool unformatted, int timeout_s,
                const UrlRequestTexts& texts) {
  (void)unformatted;  // Linux text files keep their bytes: no line ends to translate
  if (status != nullptr) *status = 2;
  if (url.size() <= 7) return 0;
  const int timeout_ms = (timeout_s > 0 ? timeout_s : kUrlDefaultTimeoutS) * 1000;
  std::string body;
  bool fetched = false;
  if (scheme_is(url, "http-post://")) {
    std::string_view rest = url.substr(12);
    if (rest.empty() || (rest[0] != '\'' && rest[0] != '"')) {
      if (status != nullptr) *status = kUrlMalformedPost;
      return 0;
    }
    const char quote = rest[0];
    rest.remove_prefix(1);
    const size_t close = rest.find(quote);
    const std::string_view target = rest.substr(0, close);
    std::string_view post = texts.data;
    if (close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == '?')
      post = rest.substr(close + 2);
    fetched = url$post(post, target, &body, status, scheme_is(target, "https://"), timeout_ms, texts);
  } else if (scheme_is(url, "http://") || scheme_is(url, "https://")) {
    fetched = url$fetch(url, &body, status, scheme_is(url, "https://"), timeout_ms, texts);
  } else if (scheme_is(url, "file://")) {
    return copy_local(url, out_file);
  } else {
    return 0;
  }
  if (!fetched || body.empty()) return -1;
  std::string temp;
  if (runtime::numbered_temp_file("url", &temp) != 1) return -1;
  int fd = -1;
  if (platform::private_file_open(temp.c_str(), true, &fd) != 0) {
    (void)platform::file_remove(temp.c_str());
    return -1;
  }
  const bool written = platform::file_pwrite(fd, body.data(), body.size(), 0) == 0;
  platform::file_close(fd);
  if (!written) {
    (void)platform::file_remove(temp.c_str());
    return -1;
  }
  *out_file = temp;
  return 1;
}

int fetch_url_to_file(std::string_view url, std::string* out_file, int* status, bool unformatted, int timeout_s,
                      const UrlRequestTexts& texts) {
  const int result = GetHttpFile(url, out_file, status, unformatted, timeout_s, texts);
  runtime::string_result() = result != 0 ? g_info : g_last_cookie;
  return result;
}

const std::string& url_response_information() { return g_info; }
const std::string& url_last_cookie_text() { return g_last_cookie; }

void cookie_jar_reload() {
  g_jar.clear();
  g_jar_loaded = false;
}

}  // namespace tv::channels
