// The built-in SMTP server behind "smtp://": a listener thread that takes
// connections (at most "sockets" at once; more are told 450 and closed), one
// session thread per connection, and the list of completed mails that the
// channel reads. Every line a client sends is bounded ("maxtextline"; a longer
// line is cut into pieces), a mail past "maxemailsize" is refused with 552 and
// nothing of it is kept, and every wait polls the socket together with the
// server's stop descriptor (an eventfd), so Stop ends every thread without
// killing any. With "localdomains" set, a recipient outside those domains is
// refused with 550 (no relaying) unless the client authenticated.
// With a certificate the server offers STARTTLS; the bytes a client sent
// after the STARTTLS line and before the handshake are dropped, and the
// session starts again from its greeting. AUTH LOGIN and PLAIN are offered
// after STARTTLS only, unless "allow_loopback_auth" (loopback clients) or
// "allow_remote_auth" (every client) lets them go in the clear;
// the credentials are kept with the mail for the program to judge and never
// logged.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mail/received_mail.h"

namespace tv::mail {

struct SmtpServerOptions {
  std::string name = "Tarvex 4GL SMTP";   // mailer name in the greeting and 221
  int32_t port = 25;                        // 0: no listener ("none")
  std::string ipaddress;                    // listen on one address; empty: all
  int32_t sockets = 50;
  int32_t maxemailsize = 5000000;
  int32_t maxrecipients = 100;
  int32_t maxtextline = 200;
  int32_t maxpending = 10000;               // completed mails held before 452
  int32_t timeout = 300;                    // seconds a client may stay silent
  bool decodetext = false;
  bool logging = false;
  bool error_disconnect = false;            // "error=DISCONNECT": end a session at a bad command
  bool allow_remote_auth = false;
  bool allow_loopback_auth = false;
  std::string localdomains;                 // ";"-separated; empty: every recipient taken
  // STARTTLS: offered when a certificate (PEM, its chain) and its key are
  // given; with tls_required, MAIL and AUTH wait for it.
  std::string tls_certificate, tls_key;
  bool tls_required = false;
  // Admission: at most maxdupconnections sessions at once from one address
  // (when sockets is not below it); a client listed in the DNS block list
  // zone dnsbl (asked of dnsbl_server, or the system's resolver) is refused
  // (dnsbl_track: admitted and its mails marked); loopback and private
  // addresses are not asked unless dnsbl_local; a client whose address is a
  // key of the record file illegal_relay_table is refused.
  int32_t maxdupconnections = 3;
  std::string dnsbl, dnsbl_server, illegal_relay_table;
  bool dnsbl_track = false, dnsbl_local = false;
};

struct SmtpServerStatistics {
  int64_t sessions = 0, timeouts = 0, socket_errors = 0, illegal_relays = 0, unrecognized = 0, bad_sequence = 0,
          blocked = 0, received = 0, max_queue = 0, no_sockets = 0, too_big = 0;
};

class SmtpServer {
 public:
  explicit SmtpServer(SmtpServerOptions options) : opt_(std::move(options)) {}
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;
  // 0, or an errno value (socket, bind, thread).
  int Start();
  void Stop();
  uint16_t port() const { return bound_port_; }
  bool listening() const { return listen_fd_ >= 0; }
  // The next completed mail, waiting up to wait_ms; null when none came.
  std::unique_ptr<ReceivedMail> Take(int wait_ms);
  size_t pending();
  SmtpServerStatistics statistics();
  const SmtpServerOptions& options() const { return opt_; }

 private:
  void Listen();
  void Session(int fd, std::string peer, std::shared_ptr<std::atomic<bool>> done);
  void Complete(std::unique_ptr<ReceivedMail> mail);

  SmtpServerOptions opt_;
  void* tls_ctx_ = nullptr;   // SSL_CTX*, when STARTTLS is offered
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  uint16_t bound_port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread listener_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::unique_ptr<ReceivedMail>> completed_;
  struct SessionThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<SessionThread> sessions_;
  void Reap();
  int active_ = 0;
  std::map<std::string, int> active_by_peer_;
  SmtpServerStatistics stats_;
  friend class SessionRunner;
};

}  // namespace tv::mail
