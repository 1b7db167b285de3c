// Shared inside webserver/: the process-wide record of the server, listeners,
// connections, the logs, the record files, TLS and CGI entry points.
// Thread-safety: HttpMain's lists are fixed after start-up; its logs and record
// files take their own locks; a connection is used by one thread at a time.
#pragma once

#include <openssl/ssl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webserver/webserver.h"

namespace tv::webserver {

[[nodiscard]] unsigned processor_count();
[[nodiscard]] uint64_t now_ms();  // monotonic milliseconds
// An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
[[nodiscard]] std::string gmt_text(time_t when);

// ---- logs -------------------------------------------------------------------------
// The main log (created empty at start) and the console, under one lock; and the
// error log, "tvins_webserver_error_1.log" switching with "_2" every 1000 errors.
class Log {
 public:
  bool open(const std::string& home);
  void both(const char* fmt, ...) __attribute__((format(printf, 2, 3)));  // log and console
  void file(const char* fmt, ...) __attribute__((format(printf, 2, 3)));  // log only
  void error(int status, int http, const std::string& client, const std::string& url);
  void flush();
  void close();
  std::atomic<bool> quiet_console{false};  // set once shutdown started

 private:
  void write(bool console, const char* fmt, va_list ap);
  std::mutex lock_;
  FILE* main_ = nullptr;
  std::mutex error_lock_;
  FILE* error_ = nullptr;
  int error_count_ = 0;
  int error_digit_ = 1;
  std::string home_;
};

// ---- record files --------------------------------------------------------------------
// One read-only record file with its access lock (a context serves one thread at a time).
class RecordFile {
 public:
  ~RecordFile();
  [[nodiscard]] int open(const std::string& path);  // 1 or the engine's status
  [[nodiscard]] bool is_open() const { return ctx_ != nullptr; }
  // The record whose 200-byte key equals key (blank-padded, any case); with
  // next_too, also the record after the one found when that one does not match
  // by prefix (the URL-translation rule). 1 or 116.
  [[nodiscard]] int find(const std::string& key, std::string* record);
  [[nodiscard]] int find_prefix(const std::string& key, std::string* record);
  void close();

 private:
  std::mutex lock_;
  void* ctx_ = nullptr;  // kdx context
};

// Creates a record file keyed by its first key_length bytes (unique, any case)
// whose records are record_length bytes (0: any length), and opens it shared
// and journaled for the tools that maintain the server's files. *ctx is the
// engine's context (a kdxctx_def). 1 or the engine's status.
[[nodiscard]] int create_url_keyed_file(const std::string& name, uint32_t record_length, uint32_t key_length,
                                        void** ctx);

// ---- listeners and statistics ----------------------------------------------------------
struct ListenerStats {
  std::atomic<uint64_t> connections{0};  // accepted
  std::atomic<uint64_t> requests{0};     // answered
  std::atomic<uint64_t> replies_4xx{0};
  std::atomic<uint64_t> replies_5xx{0};
  std::atomic<uint64_t> bytes_sent{0};
  std::atomic<uint64_t> timeouts{0};     // connections dropped for slowness
  std::atomic<uint64_t> longest_ms{0};   // longest request
  uint64_t start_ms = 0;
};

struct HttpListener {
  PortConfig config;
  int fd = -1;                 // listening socket
  int wake_fd = -1;            // ends the accept thread's wait
  bool secure() const { return (config.flags & kFlagSecure) != 0; }
  std::thread accept_thread;
  ListenerStats stats;
};

struct HttpMain;
struct StaticFile;

// One accepted connection; carries requests until it closes (keep-alive).
struct HttpConnection {
  HttpMain* main = nullptr;
  HttpListener* listener = nullptr;
  void* reactor = nullptr;     // the event loop that watches it
  int fd = -1;
  std::string client;          // dotted address
  int client_port = 0;
  bool loopback = false;
  SSL* ssl = nullptr;
  bool handshake_done = false;
  std::string in;              // bytes received and not yet used
  uint64_t deadline = 0;       // ms; the connection is dropped after it
  bool idle = false;           // between requests of a kept-alive connection
  bool timed_out = false;      // set by the reactor when the deadline passed
  bool failed = false;         // a receive or send failed: no more I/O
  uint64_t request_start = 0;
  uint64_t request_bytes = 0;  // bytes received since the request began (its time follows them)
  int64_t input_held = 0;      // bytes of the server-wide input budget this connection holds
  std::unique_ptr<RequestParser> parser;
  Request req;                 // the request being read
  // A whole request the event loop parsed and handed to a worker: the worker
  // answers it as it is (`parsed_used` bytes of `in`), it does not read again.
  bool parsed = false;
  size_t parsed_used = 0;
  // A reply that the socket could not take at once (plain connections on an
  // event loop): its bytes from out_at on, then the file part from send_at to
  // send_end. While `writing`, no further request is read.
  std::string out;
  size_t out_at = 0;
  std::shared_ptr<StaticFile> send_file;
  off_t send_at = 0, send_end = 0;
  bool writing = false;
  uint64_t wrote_ms = 0;       // when the kept reply last made progress
  bool keep_after = false;     // the connection stays open once the reply is out
  size_t consumed = 0;         // bytes of `in` that the answered request took
  uint64_t queued_ms = 0;      // when it was handed to the workers
  int reject = 0;              // the HTTP code that answers its request instead (503 beyond the limit)
  // A handler request answered off the thread that read it (handler_link.cpp):
  // that thread and the one that ends the request each let go of the
  // connection once (handler_let_go); the last to do so resumes it.
  bool handler_detached = false;       // set by the dispatch, for the thread that read the request
  std::atomic<int> handler_holds{0};
  bool handler_keep = false;           // the ended request's keep, set before its ender lets go
  size_t answer_used = 0;              // bytes of `in` the request being answered took
  // Under its reactor's wait lock: the connection stays in the waiting set
  // while a handler answers the request its reactor read (`parked`: the
  // reactor neither serves nor sweeps it), and an event that came meanwhile
  // is remembered (`missed`), so that resuming it needs no new registration
  // unless one did.
  bool parked = false;
  bool missed = false;
};

struct HttpMain {
  Settings settings;
  Log log;
  RecordFile hosts, container, urltrans;
  std::vector<std::unique_ptr<HttpListener>> listeners;
  std::atomic<uint32_t> flags{0};
  SSL_CTX* tls = nullptr;
  std::string tv4gl_path;      // the interpreter beside this program
  Limits limits;
};

// ---- steps of a request (server.cpp, files.cpp, cgi.cpp, tls.cpp) -----------------------------
// Writes all bytes or fails (peer gone, no progress for 30 s, shutdown). On an
// event loop, or on a thread that asked for buffered writes, a plain
// connection's bytes the socket does not take at once are kept with the
// connection (sent as it drains) instead of waited for.
[[nodiscard]] bool conn_write(HttpConnection* c, const char* data, size_t length);
// Whether this thread's writes to plain connections are buffered (see conn_write).
void set_buffered_writes(bool on);
// Reply bytes kept with the connection that the socket has not taken yet.
[[nodiscard]] size_t output_unsent(const HttpConnection* c);
// Sends what a plain connection keeps of its reply as far as the socket takes
// it now, without waiting (the thread that writes its reply, or one that
// holds that writer's lock). False once the connection failed.
bool drain_output(HttpConnection* c);
// Lets go of a connection whose handler request was answered off its reading
// thread (HttpConnection::handler_holds): the last of the two resumes it,
// as a reply written by a worker would: the rest of the reply drains, the
// connection closes, or it waits for its next request.
void handler_let_go(HttpConnection* c);
// The status line, Date and Server lines (ends with "\r\n").
[[nodiscard]] std::string status_lines(HttpConnection* c, const Request& r, int code);
// Whether a header line a program wrote (a handler's reply, a CGI program's
// output) may go into a reply as it is: its name a token, its value free of
// control characters other than the tab. Lines that are not are never sent.
[[nodiscard]] bool header_line_sound(std::string_view name, std::string_view value);
// Answers code with the error page; keep says whether the connection stays open.
void error_reply(HttpConnection* c, const Request& r, int code, bool keep);
// The wwwroot of a request's Host (hosts file, virtual hosts, the listener's).
[[nodiscard]] std::string find_wwwroot(HttpMain* m, HttpConnection* c, const Request& r);
// The document of a URL (path and query) in the container file: 1 with its
// bytes and time, or 116.
[[nodiscard]] int read_container(HttpMain* m, const std::string& url, std::string* content, time_t* modified);
// Rewrites r->path through the URL-translation file.
void translate_url(HttpMain* m, Request* r);
// Runs the CGI program of the file's extension: false when the extension has none.
[[nodiscard]] bool run_cgi(HttpConnection* c, const Request& r, const std::string& file, const std::string& script,
                           const std::string& path_info, bool* keep);
// Starts the orderly shutdown (once): no more connections are taken, requests
// in hand are finished.
void request_shutdown(HttpMain* m);
// The shutdown marker: a request whose path info is
// "tvins_shutdown/shutdown.txt", whose Host is "localhost" (with or without
// the port) and which comes from the loopback address starts the shutdown.
// Called where the path info of a request is taken (CGI variables). True when
// it started it.
bool shutdown_marker(HttpConnection* c, const Request& r, const std::string& path_info);
// Whether a file name has the extension of a CGI program.
[[nodiscard]] bool is_cgi_file(const std::string& file);
// HTML-escapes a text for a page.
[[nodiscard]] std::string html_escape(std::string_view text);

// ---- static files (static_files.cpp) ----------------------------------------------------
// A file of a wwwroot as opened for serving: small files are held whole, large
// ones keep their descriptor. Each thread keeps its own table of them, checked
// against the file's stat on every use.
struct StaticFile {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {}, ctime {};
  int fd = -1;                 // large files; -1 when `content` holds the bytes
  std::string content;
  std::string head;            // Content-Type ... Access-Control-Allow-Origin lines
  StaticFile() = default;
  StaticFile(const StaticFile&) = delete;
  StaticFile& operator=(const StaticFile&) = delete;
  ~StaticFile();
};

// The folder descriptor of a wwwroot (O_PATH), opened once per thread and
// checked again every second; -1 when the folder cannot be opened.
[[nodiscard]] int root_fd(const std::string& root);
// Stat of a path below a root folder ("" is the folder itself); 0 or errno.
[[nodiscard]] int stat_below(int dir, const std::string& rel, struct stat* st);
// The file rel of root, opened so that it cannot lie outside the root after
// symbolic links (openat2 with RESOLVE_BENEATH; where the kernel lacks it, the
// resolved path is compared with the resolved root). `st` is the stat just
// taken of the path: a held entry is used only when it is still that file.
// type_name names the content type (the inner name of a compressed variant).
// Null with *error: 403 outside the root or not readable, 404 gone.
[[nodiscard]] std::shared_ptr<StaticFile> open_static(const std::string& root, int dir, const std::string& rel,
                                                      const struct stat& st, const std::string& type_name,
                                                      bool gz_variant, int* error);

// The bytes of the file rel of root (at most about limit of them), opened
// below the root as open_static opens it: 0, 404 when it does not exist, 403
// outside the root, not a plain file or not readable.
[[nodiscard]] int read_below(const std::string& root, const std::string& rel, size_t limit, std::string* out);

// ---- diagnostics (diagnostics.cpp) ---------------------------------------------------------
// The receive and send logs ("DISPLAY_RECV", "DISPLAY_SEND") and the hex dump
// of socket I/O ("DISPLAY_TCPIP") of a connection's port; first says that the
// bytes start a request. A send of file bytes that are not in memory passes
// data null (logged by its length only).
inline constexpr uint32_t kFlagsIoLog = kFlagDisplayRecv | kFlagDisplaySend | kFlagDisplayTcpip;
void log_receive(HttpConnection* c, bool first, const char* data, size_t n);
void log_send(HttpConnection* c, const char* data, size_t n);
// The texts of the printouts (also used by the tests).
[[nodiscard]] std::string socket_dump_text(const char* kind, const char* data, size_t size);
[[nodiscard]] std::string connection_dump_text(int port, const Request& r, uint64_t age_ms,
                                               const std::string& client, const std::string& filespec);
[[nodiscard]] std::string header_dump_text(const Request& r);
[[nodiscard]] std::string request_dump_text(int port, const Request& r, uint64_t age_ms, const std::string& client,
                                            const std::string& filespec, std::string_view received);
// Whether requests for a handler are dumped: its name is the "-handler" one
// (any case). The handler link calls it with the handler of each request and,
// when it holds, dump_request before the request starts.
[[nodiscard]] bool handler_is_dumped(HttpMain* m, std::string_view handler);
// The request dump (connection, headers, bytes received) to the console and the main log.
void dump_request(HttpConnection* c, const Request& r, const std::string& filespec);

// TLS (tls.cpp): the context from the settings' files; null with the reason
// logged when it cannot be made.
[[nodiscard]] SSL_CTX* tls_context(HttpMain* m);
void tls_log_errors(HttpMain* m, const char* what);

}  // namespace tv::webserver
