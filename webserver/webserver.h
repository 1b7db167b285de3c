// The web server tvins_webserver and its URL-translation tool: the program
// entries that apps/ calls, and the pieces that tests and the fuzz target use
// directly (options, the request parser, URL normalisation, the status table).
// Callers: apps/tvins_webserver.cpp, apps/tvins_webserver_urltrans.cpp, tests.
// Thread-safety: the entries run once per process; the parser and the tables
// have no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::webserver {

// ---- flag words ------------------------------------------------------------
inline constexpr uint32_t kFlagDisplayGet = 0x1;
inline constexpr uint32_t kFlagDisplayPost = 0x2;
inline constexpr uint32_t kFlagStatusConn = 0x4;
inline constexpr uint32_t kFlagSslErrors = 0x8;
inline constexpr uint32_t kFlagDisplayRecv = 0x10;
inline constexpr uint32_t kFlagDisplaySend = 0x20;
inline constexpr uint32_t kFlagDisplayTcpip = 0x40;
inline constexpr uint32_t kFlagMiscDebug = 0x100;
inline constexpr uint32_t kFlagNoExclusive = 0x10000;
inline constexpr uint32_t kFlagNoFastSsl = 0x100000;
inline constexpr uint32_t kFlagDebugPort = 0x200000;
inline constexpr uint32_t kFlagDisplay404 = 0x400000;
inline constexpr uint32_t kFlagShutdown = 0x20000000;
inline constexpr uint32_t kFlagNoTls = 0x40000000;
inline constexpr uint32_t kFlagSecure = 0x80000000;

// ORs the bits of colon-separated flag words (any case; unknown words ignored).
[[nodiscard]] uint32_t parse_flags(std::string_view words);

// ---- settings ----------------------------------------------------------------
struct PortConfig {
  int port;                 // TCP port
  uint32_t flags;           // flag bits; kFlagSecure for HTTPS
  std::string wwwroot;      // folder, ends in "/"
  std::string server_line;  // "Server: ..." sent with every reply
};

struct VirtualHost {
  std::string host;     // Host header value as sent (port included when sent)
  std::string wwwroot;  // folder, ends in "/"
};

struct Settings {
  std::string home;                 // program folder (or -home), ends in "/"
  int threads = 0;                  // worker threads (processors x 16 by default)
  uint32_t flags = 0;               // global flag word
  int sendbuf = 8192;               // bytes
  int recvbuf_def = 65536;          // bytes
  int recvbuf_max = 78643200;       // bytes: largest request taken (headers and body)
  int oldreqs = 0;                  // ms; requests slower than this are logged; 0 = off
  int clientcert = 1;               // 1 never, 2 allowed, 3 required
  int request_timeout_ms = 10000;   // a request must arrive whole within this (ms)
  int idle_timeout_ms = 15000;      // a kept-alive connection without a request is closed (ms)
  int pending_timeout_ms = 60000;   // a request that waited this long for a worker is answered 503
  int max_connections = 0;          // connections beyond this many are answered 503; 0 = by the descriptor limit
  int handler_timeout_ms = 30000;   // a handler request with no packet for this long is answered 504 (ms)
  int stats_port = 4;               // the local statistics port
  int default_ports[3] = {80, 443, 4};  // plain, secure, statistics when none is named
  std::string server_line = "Server: Apache/2.4.59 (Ubuntu)";
  std::string listen_address;       // dotted IPv4; empty = every address
  std::string handler;              // handler name whose requests are dumped
  std::string hosts_file, container_file, urltrans_file;
  std::string ca_file, cert_file, key_file, key_pass;
  uint32_t named_files = 0;         // bit 0 container, 1 hosts, 2 URL translation
  bool key_file_named = false;
  bool ca_file_named = false;
  std::vector<PortConfig> ports;    // in the order named
  std::vector<VirtualHost> virtual_hosts;
};

// The defaults of a server whose program folder (or -home) is `home`. The
// default ports are 80, 443 and 4 when the process may bind low ports, else
// 8080, 8443 and 8004.
void default_settings(Settings* s, const std::string& home, bool low_ports_allowed);

// Parses the words after the program name. 1; 0 for "-?"/"-help"; 390 a bad
// command line (*message says why); 314 a bad -ipaddr.
[[nodiscard]] int parse_options(Settings* s, const std::vector<std::string>& words, std::string* message);

[[nodiscard]] std::string usage_text();

// ---- the status table ----------------------------------------------------------
[[nodiscard]] const char* status_text(int status);
[[nodiscard]] int http_code(int status);
[[nodiscard]] int system_error(int status);
[[nodiscard]] const char* reason_phrase(int code);  // null for a code not in the table

// The content type of a file name by its extension ("x.js.gz" by ".js"); null
// when the extension is not in the table.
[[nodiscard]] const char* mime_lookup(std::string_view name);

// ---- requests --------------------------------------------------------------------
enum Method : int { kUnknown = 0, kHead = 1, kGet = 2, kPut = 3, kPost = 4, kDelete = 5, kPatch = 6, kOptions = 7 };

struct Header {
  std::string name;   // without its colon
  std::string value;  // leading and trailing blanks removed
  int type;           // header type number (11 Accept ... 70 Cookie, 1 custom)
};

struct Request {
  int method = kUnknown;
  std::string method_text;          // the table's spelling
  std::string version = "HTTP/1.1";
  std::string target;               // the request target as received
  std::string path;                 // decoded and normalised, begins with "/"
  std::string query;                // after "?", as received
  std::vector<Header> headers;
  std::string host;
  int64_t content_length = -1;      // -1 none
  bool chunked = false;
  bool keep_alive = true;
  std::string body;
  size_t head_length = 0;           // bytes of request line and headers
  bool translated = false;          // the URL translation was applied to path
  [[nodiscard]] const std::string* header(std::string_view name) const;
};

struct Limits {
  size_t max_line = 8192;           // request line (414 beyond)
  size_t max_head = 65536;          // request line and headers (400 beyond)
  size_t max_headers = 100;         // header lines
  int64_t max_body = 78643200 - 1024;  // bytes (413 beyond)
  size_t body_moved = 65536;        // bytes: a body this long leaves parse_buffer's buffer, not copied
};

// Reads requests off a byte stream: feed it the bytes received so far and it
// says whether a whole request is there. Keeps its place, so a large body is
// scanned once. Once a request is whole, further calls give the same answer
// (the same *consumed, *out untouched) until reset(): whoever is handed the
// stream with its parser finds the request that was parsed, never a second
// one read from where the first ended.
class RequestParser {
 public:
  explicit RequestParser(const Limits& limits) : limits_(limits) {}
  // -1: more bytes needed; 1: *out holds a whole request of *consumed bytes;
  // otherwise the failing status with *code the HTTP code to answer.
  int parse(const char* data, size_t length, Request* out, size_t* consumed, int* code);
  // parse() over a buffer the parser may shorten, so that a body is held
  // once, not twice: the chunked body bytes already decoded into out->body
  // leave the buffer as they are read, and a whole request's body of
  // Limits::body_moved bytes or more is moved out of the buffer (not copied). The
  // buffer then holds the request's head and whatever follows the request;
  // *consumed counts what is left of the request in it.
  int parse_buffer(std::string* buffer, Request* out, size_t* consumed, int* code);
  void reset();

 private:
  int parse_at(const char* data, size_t length, std::string* buffer, Request* out, size_t* consumed, int* code);
  int parse_head(const char* data, size_t length, Request* out, int* code);
  int parse_chunks(const char* data, size_t length, Request* out, size_t* consumed, int* code);
  Limits limits_;
  bool head_done_ = false;
  bool done_ = false;          // a whole request was given: parse() answers it again
  size_t done_consumed_ = 0;
  size_t chunk_pos_ = 0;       // next byte of the chunked body to read
  int64_t chunk_left_ = -1;    // bytes left in the current chunk (0: its line end); -1 at a size line
  bool in_trailer_ = false;
  size_t trailer_lines_ = 0;
};

// Percent-decodes a path once and folds "." and ".." segments (never above
// "/"). False for a bad escape, a NUL or a path that does not begin with "/".
[[nodiscard]] bool normalise_path(std::string_view raw, std::string* out);

// ---- program entries -------------------------------------------------------------
[[nodiscard]] int webserver_main(int argc, char** argv);
[[nodiscard]] int urltrans_main(int argc, char** argv);
[[nodiscard]] int container_main(int argc, char** argv);

}  // namespace tv::webserver
