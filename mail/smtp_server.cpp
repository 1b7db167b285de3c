#include "mail/smtp_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <chrono>

#include "mail/codecs.h"
#include "mail/dns_block_list.h"
#include "mail/relay_table.h"
#include "mail/smtp_lines.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "runtime/clock_dates.h"

namespace tv::mail {

namespace {

constexpr int kPollSliceMs = 250;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool starts_nocase(std::string_view line, std::string_view word) {
  return line.size() >= word.size() && lower(line.substr(0, word.size())) == lower(word);
}

std::string local_time_text() {
  char buf[32];
  const int n = runtime::now_datetime_text(buf, 20);
  return std::string(buf, static_cast<size_t>(n));
}

// A command line as the transcript keeps it: what follows an AUTH mechanism
// (an initial response holds the password) is masked.
std::string masked_command(std::string_view line) {
  if (!starts_nocase(line, "auth")) return std::string(line);
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::string(line);
  const size_t second = line.find(' ', blank + 1);
  return second == std::string_view::npos ? std::string(line) : std::string(line.substr(0, second)) + " ****";
}

bool is_loopback(const std::string& peer) {
  return peer.rfind("127.", 0) == 0 || peer == "::1" || peer.rfind("::ffff:127.", 0) == 0;
}

// Loopback, private and link-local addresses: no block list knows them.
bool is_private(const std::string& peer) {
  const std::string a = peer.rfind("::ffff:", 0) == 0 ? peer.substr(7) : peer;
  unsigned b0 = 0, b1 = 0;
  if (std::sscanf(a.c_str(), "%u.%u.", &b0, &b1) != 2) return true;   // IPv6: not asked
  return b0 == 10 || b0 == 127 || (b0 == 192 && b1 == 168) || (b0 == 172 && b1 >= 16 && b1 <= 31) ||
         (b0 == 169 && b1 == 254);
}

// The address inside "<...>" after "FROM:" or "TO:", with what follows it
// (parameters). False for a malformed path.
bool path_of(std::string_view arg, std::string* address, std::string* params) {
  size_t i = 0;
  while (i < arg.size() && arg[i] == ' ') ++i;
  arg.remove_prefix(i);
  if (arg.empty() || arg[0] != '<') {
    // A bare address is taken as far as the first blank.
    const size_t sp = arg.find(' ');
    *address = std::string(arg.substr(0, sp));
    *params = sp == std::string_view::npos ? std::string() : std::string(arg.substr(sp));
    return !address->empty() && address->find_first_of("<>") == std::string::npos;
  }
  const size_t close = arg.find('>');
  if (close == std::string_view::npos) return false;
  *address = std::string(arg.substr(1, close - 1));
  *params = std::string(arg.substr(close + 1));
  return address->find_first_of("<") == std::string::npos;
}

}  // namespace

// One client's dialogue on its own thread.
class SessionRunner {
 public:
  SessionRunner(SmtpServer* s, int fd, std::string peer)
      : s_(s), fd_(fd), peer_(std::move(peer)), lines_(static_cast<size_t>(std::max(s->opt_.maxtextline, 16))) {}
  ~SessionRunner() {
    if (ssl_ != nullptr) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  SessionRunner(const SessionRunner&) = delete;
  SessionRunner& operator=(const SessionRunner&) = delete;

  void Run() {
    {
      std::lock_guard<std::mutex> g(s_->lock_);
      ++s_->stats_.sessions;
    }
    if (!Admit()) return;
    if (!Send("220 Service Ready\r\n")) return;
    std::string line;
    while (ReadLine(&line)) {
      if (!Command(line)) break;
    }
  }

 private:
  // kGreeted covers three states of the dialogue that answer some commands
  // differently: after HELO (or an RSET of a mail), after EHLO or AUTH with no
  // mail yet (`after_ehlo_`), and after a completed mail (`data_done_`).
  enum State { kStart, kGreeted, kMail, kRcpt };

  // The name of the dialogue's state in a "503" reply.
  const char* state_name() const {
    switch (state_) {
      case kStart: return "init pending";
      case kGreeted: return after_ehlo_ ? "unknown" : data_done_ ? "data done" : "init";
      case kMail: return "got mail";
      case kRcpt:
        return mail_ && static_cast<int32_t>(mail_->recipients.size()) >= s_->opt_.maxrecipients ? "max rcpt"
                                                                                                 : "got rcpt";
    }
    return "unknown";
  }

  // A command the dialogue's state does not take.
  bool OutOfSequence(std::string_view verb) {
    return Bad(std::string("503 bad sequence of commands: in ") + state_name() +
                   " state so we don't know what to do with " + std::string(verb) + "\r\n",
               true);
  }

  // The relay table and the block list, before the greeting: a refused
  // client is told why and gets no greeting.
  bool Admit() {
    const SmtpServerOptions& o = s_->opt_;
    if (!o.illegal_relay_table.empty() && relay_table_lists(o.illegal_relay_table, peer_) == 1) {
      {
        std::lock_guard<std::mutex> g(s_->lock_);
        ++s_->stats_.illegal_relays;
      }
      Send("550 Requested mail action rejected: mailbox unavailable\r\n");
      return false;
    }
    if (!o.dnsbl.empty() && (o.dnsbl_local || !is_private(peer_))) {
      const std::string answer = dnsbl_lookup(peer_, o.dnsbl, o.dnsbl_server, 3000);
      if (answer == "listed") {
        if (o.dnsbl_track) {
          blocked_ = true;
        } else {
          {
            std::lock_guard<std::mutex> g(s_->lock_);
            ++s_->stats_.blocked;
          }
          Send("550 Requested mail action rejected: spammer detected using " + o.dnsbl + "\r\n");
          return false;
        }
      }
    }
    return true;
  }

  // The transcript of the mail in progress ("logging"): every line received
  // and every reply sent while a mail is open.
  void Note(std::string_view direction, std::string_view text) {
    if (!s_->opt_.logging || !mail_) return;
    std::string& t = mail_->transcript;
    t += direction;
    t += text;
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") t += "\r\n";
  }

  bool Send(std::string_view text) {
    Note("send: ", text);
    size_t done = 0;
    while (done < text.size()) {
      size_t sent = 0;
      uint16_t wait_for = platform::kPollOut;
      if (ssl_ != nullptr) {
        const int n = SSL_write(ssl_, text.data() + done, static_cast<int>(std::min<size_t>(text.size() - done, 1 << 20)));
        if (n > 0) {
          sent = static_cast<size_t>(n);
        } else {
          const int e = SSL_get_error(ssl_, n);
          if (e == SSL_ERROR_WANT_READ) wait_for = platform::kPollIn;
          else if (e != SSL_ERROR_WANT_WRITE) return false;
        }
      } else {
        const int st = platform::socket_send(fd_, text.data() + done, text.size() - done, &sent);
        if (st != 0 && st != EAGAIN) return false;
      }
      done += sent;
      if (done < text.size() && sent == 0) {
        platform::PollItem items[2] = {{fd_, wait_for, 0}, {s_->wake_fd_, platform::kPollIn, 0}};
        if (platform::poll_items(items, 2, kPollSliceMs) != 0 || s_->stopping_) return false;
        if (items[0].revents & (platform::kPollError | platform::kPollHangUp)) return false;
      }
    }
    return true;
  }

  // The next line without its end (CR LF or a bare LF). A line longer than
  // maxtextline comes back in pieces. False when the client went, was silent
  // too long, or the server stops.
  bool ReadLine(std::string* line) {
    line->clear();
    int silent_ms = 0;
    for (;;) {
      if (lines_.Next(line, &cut_)) return true;
      platform::PollItem items[2] = {{fd_, platform::kPollIn, 0}, {s_->wake_fd_, platform::kPollIn, 0}};
      if (ssl_ != nullptr && SSL_pending(ssl_) > 0) items[0].revents = platform::kPollIn;   // decrypted, not yet read
      else if (platform::poll_items(items, 2, kPollSliceMs) != 0) return false;
      if (s_->stopping_) return false;
      if (items[0].revents == 0) {
        silent_ms += kPollSliceMs;
        if (silent_ms >= s_->opt_.timeout * 1000) {
          {
            std::lock_guard<std::mutex> g(s_->lock_);
            ++s_->stats_.timeouts;
          }
          Send("421 timeout, closing channel\r\n");
          return false;
        }
        continue;
      }
      char buf[4096];
      size_t got = 0;
      const int st = Receive(buf, sizeof buf, &got);
      if (st == EAGAIN) continue;
      if (st != 0 || got == 0) {
        if (st != 0) {
          std::lock_guard<std::mutex> g(s_->lock_);
          ++s_->stats_.socket_errors;
        }
        return false;
      }
      silent_ms = 0;
      lines_.Feed(buf, got);
    }
  }

  int Receive(char* buffer, size_t room, size_t* got) {
    *got = 0;
    if (ssl_ == nullptr) return platform::socket_receive(fd_, buffer, room, got);
    const int n = SSL_read(ssl_, buffer, static_cast<int>(room));
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    const int e = SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return EAGAIN;
    ERR_clear_error();
    return e == SSL_ERROR_ZERO_RETURN ? 0 : EPROTO;
  }

  // STARTTLS: the reply, then the handshake within the time-out. What the
  // client sent after the command in the clear is dropped (it would otherwise
  // be taken as said inside the encrypted session), and the session starts
  // over: a new EHLO, no credentials, no mail.
  bool StartTls(std::string_view arg) {
    if (s_->tls_ctx_ == nullptr) return Bad("502 Command not implemented\r\n", false);
    if (ssl_ != nullptr) return Bad("503 bad sequence of commands: TLS already active\r\n", true);
    if (!arg.empty()) return Bad("501 Syntax error (no parameters allowed)\r\n", false);
    if (state_ == kStart) return Bad("503 bad sequence of commands: EHLO first\r\n", true);
    if (!Send("220 Ready to start TLS\r\n")) return false;
    lines_ = SmtpLineReader(lines_.limit());
    cut_ = false;
    ssl_ = SSL_new(static_cast<SSL_CTX*>(s_->tls_ctx_));
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) return false;
    int waited_ms = 0;
    for (;;) {
      const int r = SSL_accept(ssl_);
      if (r == 1) break;
      const int e = SSL_get_error(ssl_, r);
      if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || waited_ms >= s_->opt_.timeout * 1000) {
        ERR_clear_error();
        SSL_free(ssl_);   // no TLS session to close: nothing more is said
        ssl_ = nullptr;
        return false;
      }
      platform::PollItem items[2] = {{fd_, e == SSL_ERROR_WANT_READ ? platform::kPollIn : platform::kPollOut, 0},
                                     {s_->wake_fd_, platform::kPollIn, 0}};
      if (platform::poll_items(items, 2, kPollSliceMs) != 0 || s_->stopping_) return false;
      if (items[0].revents == 0) waited_ms += kPollSliceMs;
    }
    state_ = kStart;
    after_ehlo_ = data_done_ = false;
    mail_.reset();
    authenticated_ = false;
    username_.clear();
    password_.clear();
    helo_line_.clear();
    return true;
  }

  bool tls_missing() const { return s_->opt_.tls_required && ssl_ == nullptr; }

  bool Bad(std::string_view reply, bool sequence) {
    {
      std::lock_guard<std::mutex> g(s_->lock_);
      if (sequence) ++s_->stats_.bad_sequence;
      else ++s_->stats_.unrecognized;
    }
    if (!Send(reply)) return false;
    return !s_->opt_.error_disconnect;
  }

  // RSET, a refused recipient, a mail that ended: the mail in progress goes;
  // a mail state falls back to the greeted one.
  void Reset() {
    mail_.reset();
    if (state_ > kGreeted) {
      state_ = kGreeted;
      after_ehlo_ = data_done_ = false;
    }
  }

  bool LocalRecipient(const std::string& address) const {
    if (s_->opt_.localdomains.empty() || authenticated_) return true;
    const size_t at = address.rfind('@');
    const std::string domain = lower(at == std::string::npos ? std::string() : address.substr(at + 1));
    const std::string& list = s_->opt_.localdomains;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i) {
      if (i == list.size() || list[i] == ';' || list[i] == ',') {
        std::string d = lower(list.substr(start, i - start));
        while (!d.empty() && d.back() == ' ') d.pop_back();
        while (!d.empty() && d.front() == ' ') d.erase(0, 1);
        if (!d.empty() && d == domain) return true;
        start = i + 1;
      }
    }
    return false;
  }

  // An answer to an AUTH prompt: a user name or a password, never kept.
  bool ReadSecret(std::string* line) {
    if (!ReadLine(line)) return false;
    Note("recv: ", "****");
    return true;
  }

  bool Auth(std::string_view arg) {
    if (tls_missing()) return Send("530 Must issue a STARTTLS command first\r\n");
    if (!auth_allowed()) return Send("504 not supported\r\n");
    if (state_ == kStart) return Bad("503 bad sequence of commands: HELO first\r\n", true);
    std::string mech = lower(arg.substr(0, arg.find(' ')));
    std::string initial = arg.find(' ') == std::string_view::npos ? std::string() : std::string(arg.substr(arg.find(' ') + 1));
    std::string line;
    if (mech == "plain") {
      if (initial.empty()) {
        if (!Send("334 \r\n") || !ReadSecret(&line)) return false;
        initial = line;
      }
      if (initial == "*") return Send("501 Authentication cancelled by client\r\n");
      const std::string token = base64_decode(initial);
      const size_t a = token.find('\0');
      const size_t b = a == std::string::npos ? a : token.find('\0', a + 1);
      if (b == std::string::npos) return Send("501 Authentication error\r\n");
      username_ = token.substr(a + 1, b - a - 1);
      password_ = token.substr(b + 1);
    } else if (mech == "login") {
      if (initial.empty()) {
        if (!Send("334 VXNlcm5hbWU6\r\n") || !ReadSecret(&line)) return false;
        initial = line;
      }
      if (initial == "*") return Send("501 Authentication cancelled by client\r\n");
      username_ = base64_decode(initial);
      if (!Send("334 UGFzc3dvcmQ6\r\n") || !ReadSecret(&line)) return false;
      if (line == "*") return Send("501 Authentication cancelled by client\r\n");
      password_ = base64_decode(line);
    } else {
      return Send("504 not supported\r\n");
    }
    authenticated_ = true;
    return Send("235 Authentication successful\r\n");
  }

  bool auth_allowed() const {
    return !tls_missing() &&
           (ssl_ != nullptr || s_->opt_.allow_remote_auth || (s_->opt_.allow_loopback_auth && is_loopback(peer_)));
  }

  bool Data() {
    if (!Send("354 Start mail input; end with <CRLF>.<CRLF>\r\n")) return false;
    // Only CR LF "." CR LF ends the message: a bare LF is a byte of its line,
    // so LF "." LF (or CR LF "." LF) cannot end it early and let the rest pass
    // as a second mail with an envelope of the client's choosing.
    struct CommandLinesAgain {
      SmtpLineReader* r;
      ~CommandLinesAgain() { r->set_crlf_only(false); }
    } again{&lines_};
    lines_.set_crlf_only(true);
    std::string text;
    bool too_big = false;
    const size_t limit = static_cast<size_t>(std::max(s_->opt_.maxemailsize, 1));
    std::string line;
    bool in_body = false;
    int body_lines = 0, suppressed = 0;
    for (;;) {
      const bool continued = cut_;
      cut_ = false;
      if (!ReadLine(&line)) return false;   // a dropped connection keeps nothing
      if (!continued && line == ".") break;
      if (s_->opt_.logging) {
        // Header lines and the first 11 body lines; the rest is counted.
        if (in_body && ++body_lines > 11) ++suppressed;
        else Note("recv: ", line);
        if (line.empty()) in_body = true;
      }
      if (!continued && !line.empty() && line[0] == '.') line.erase(0, 1);
      if (too_big) continue;
      if (text.size() + line.size() + 2 > limit) {
        too_big = true;
        text.clear();
        text.shrink_to_fit();
        continue;
      }
      text += line;
      text += "\r\n";
    }
    if (too_big) {
      {
        std::lock_guard<std::mutex> g(s_->lock_);
        ++s_->stats_.too_big;
      }
      Reset();
      return Send("552 Requested mail action aborted: exceeded storage allocation\r\n");
    }
    if (s_->opt_.logging) {
      if (suppressed > 0) mail_->transcript += "[" + std::to_string(suppressed) + " lines suppressed]\r\n";
      mail_->transcript += "recv: .\r\nsend: 250 OK\r\nSession complete at " + local_time_text() +
                           (text.empty() || text.compare(0, 2, "\r\n") == 0 ? "  -- no data so discarding" : "") +
                           "\r\n";
    }
    mail_->text = std::move(text);
    mail_->client_address = peer_;
    mail_->blocked = blocked_;
    mail_->username = username_;
    mail_->password = password_;
    {
      std::lock_guard<std::mutex> g(s_->lock_);
      if (static_cast<int32_t>(s_->completed_.size()) >= s_->opt_.maxpending) {
        Reset();
        return Send("452 Requested action not taken: insufficient system storage\r\n");
      }
    }
    mail_->Parse();
    // A mail without Date, Message-ID or From gets them, as a receiving server adds them.
    add_missing_headers(mail_.get(), header_stamp_now());
    s_->Complete(std::move(mail_));
    Reset();
    data_done_ = true;
    return Send("250 OK\r\n");
  }

  // One command line; false ends the session.
  bool Command(const std::string& raw) {
    if (cut_) {
      cut_ = false;
      // The rest of an overlong command line is read and dropped.
      std::string rest;
      do {
        cut_ = false;
        if (!ReadLine(&rest)) return false;
      } while (cut_);
      return Bad("500 Syntax Error\r\n", false);
    }
    std::string_view line(raw);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    Note("recv: ", masked_command(line));
    const std::string verb = lower(line.substr(0, line.find(' ')));
    const std::string_view arg = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string_view();
    if (verb == "quit") {
      Send("221 " + s_->opt_.name + " closing channel\r\n");
      return false;
    }
    if (verb == "noop") return Send("250 OK\r\n");
    if (verb == "rset") {
      Reset();
      return Send("250 OK\r\n");
    }
    if (verb == "helo") {
      // Taken at the start, again after HELO, and in a mail (which it ends,
      // with the session's credentials); not after EHLO.
      if (state_ == kGreeted && after_ehlo_) return OutOfSequence("HELO");
      if (state_ == kMail || state_ == kRcpt || (state_ == kGreeted && data_done_)) {
        mail_.reset();
        authenticated_ = false;
        username_.clear();
        password_.clear();
      }
      state_ = kGreeted;
      after_ehlo_ = data_done_ = false;
      helo_line_ = std::string(line);
      return Send("250 OK\r\n");
    }
    if (verb == "ehlo") {
      if (state_ != kStart) return OutOfSequence("EHLO");
      state_ = kGreeted;
      after_ehlo_ = true;
      helo_line_ = std::string(line);
      std::string reply = "250-" + s_->opt_.name + "\r\n250-PIPELINING\r\n250-8BITMIME\r\n250-SIZE " +
                          std::to_string(s_->opt_.maxemailsize) + "\r\n";
      if (s_->tls_ctx_ != nullptr && ssl_ == nullptr) reply += "250-STARTTLS\r\n";
      reply += auth_allowed() ? "250 AUTH LOGIN PLAIN\r\n" : "250 OK\r\n";
      return Send(reply);
    }
    if (verb == "auth") return Auth(arg);
    if (verb == "starttls") return StartTls(arg);
    if (verb == "mail") {
      if (state_ == kStart) return Bad("500 5.5.2 Please identify yourself with HELO or EHLO\r\n", true);
      if (state_ != kGreeted) return Bad("503 bad sequence of commands: nested MAIL\r\n", true);
      if (tls_missing()) return Send("530 Must issue a STARTTLS command first\r\n");
      std::string address, params;
      if (!starts_nocase(arg, "from:") || !path_of(arg.substr(5), &address, &params))
        return Bad("501 Syntax error in parameters or arguments\r\n", false);
      // A SIZE parameter already past the limit is refused at once.
      const std::string lp = lower(params);
      if (size_t at = lp.find("size="); at != std::string::npos) {
        const long long size = std::atoll(lp.c_str() + at + 5);
        if (size > s_->opt_.maxemailsize)
          return Send("552 Requested mail action aborted: exceeded storage allocation\r\n");
      }
      mail_ = std::make_unique<ReceivedMail>();
      mail_->mail_from = address;
      if (s_->opt_.logging)
        mail_->transcript = "\r\nreceiving email from " + peer_ + " at " + local_time_text() + "\r\nrecv: " +
                            helo_line_ + "\r\nsend: 250 OK\r\nrecv: " + masked_command(line) + "\r\n";
      state_ = kMail;
      after_ehlo_ = data_done_ = false;
      return Send("250 OK\r\n");
    }
    if (verb == "rcpt") {
      if (state_ != kMail && state_ != kRcpt) return Bad("503 bad sequence of commands: RCPT before MAIL\r\n", true);
      std::string address, params;
      if (!starts_nocase(arg, "to:") || !path_of(arg.substr(3), &address, &params))
        return Bad("501 Syntax error in parameters or arguments\r\n", false);
      // An empty address, or one that routes through "%", is refused and the
      // mail in progress dropped: the next command must be MAIL again.
      if (address.empty() || address.find('%') != std::string::npos) {
        Reset();
        return Send("553 Requested action not taken: mailbox name not allowed\r\n");
      }
      if (static_cast<int32_t>(mail_->recipients.size()) >= s_->opt_.maxrecipients)
        return Send("452 Too Many Recipients\r\n");
      if (!LocalRecipient(address)) {
        {
          std::lock_guard<std::mutex> g(s_->lock_);
          ++s_->stats_.illegal_relays;
        }
        return Send("550 Requested mail action rejected: mailbox unavailable\r\n");
      }
      mail_->recipients.push_back(lower(address) + params);
      state_ = kRcpt;
      return Send("250 OK\r\n");
    }
    if (verb == "data") {
      if (state_ == kMail) return Send("554 no valid recipients\r\n");
      if (state_ != kRcpt) return Bad("503 bad sequence of commands: DATA before RCPT\r\n", true);
      return Data();
    }
    if (verb == "help") return Send("500 5.5.2 Please identify yourself with HELO or EHLO\r\n");
    if (verb == "vrfy" || verb == "expn" || verb == "turn")
      return Send("502 Command not implemented\r\n");
    return Bad("500 Syntax Error\r\n", false);
  }

  SmtpServer* s_;
  int fd_;
  std::string peer_;
  SmtpLineReader lines_;
  bool cut_ = false;
  State state_ = kStart;
  bool after_ehlo_ = false;   // kGreeted by EHLO (or AUTH after it), no mail yet
  bool data_done_ = false;    // kGreeted after a completed mail
  std::unique_ptr<ReceivedMail> mail_;
  bool authenticated_ = false;
  std::string username_, password_;
  std::string helo_line_;
  SSL* ssl_ = nullptr;   // after STARTTLS
  bool blocked_ = false;  // listed in the block list, admitted to be marked
};

int SmtpServer::Start() {
  if (!opt_.tls_certificate.empty() || !opt_.tls_key.empty()) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) return ENOMEM;
    tls_ctx_ = ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    const std::string& key = opt_.tls_key.empty() ? opt_.tls_certificate : opt_.tls_key;
    if (SSL_CTX_use_certificate_chain_file(ctx, opt_.tls_certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
      ERR_clear_error();
      return EINVAL;
    }
  }
  if (int st = platform::wake_create(&wake_fd_); st != 0) return st;
  if (opt_.port == 0) return 0;   // a channel that only holds mails given to it
  const char* address = opt_.ipaddress.empty() ? nullptr : opt_.ipaddress.c_str();
  if (int st = platform::tcp_listen(address, static_cast<uint16_t>(opt_.port), 128, &listen_fd_, &bound_port_); st != 0) {
    listen_fd_ = -1;
    return st;
  }
  try {
    listener_ = std::thread([this] { Listen(); });
  } catch (...) {
    platform::socket_close(listen_fd_);
    listen_fd_ = -1;
    return EAGAIN;
  }
  return 0;
}

void SmtpServer::Listen() {
  while (!stopping_) {
    platform::PollItem items[2] = {{listen_fd_, platform::kPollIn, 0}, {wake_fd_, platform::kPollIn, 0}};
    if (platform::poll_items(items, 2, 1000) != 0) break;
    if (stopping_) break;
    if (items[0].revents == 0) continue;
    for (;;) {
      int fd = -1;
      std::string peer;
      if (platform::tcp_accept(listen_fd_, &fd, &peer) != 0) break;
      std::unique_lock<std::mutex> l(lock_);
      if (opt_.maxdupconnections > 0 && opt_.sockets >= opt_.maxdupconnections &&
          active_by_peer_[peer] >= opt_.maxdupconnections) {
        // Too many at once from this address.
        l.unlock();
        const std::string refusal = "421 " + opt_.name + " Service not available, closing transmission channel\r\n";
        size_t sent = 0;
        (void)platform::socket_send(fd, refusal.data(), refusal.size(), &sent);
        platform::socket_close(fd);
        continue;
      }
      if (active_ >= opt_.sockets) {
        ++stats_.no_sockets;
        l.unlock();
        static constexpr char kBusy[] = "450 Requested mail action not taken: server busy\r\n";
        size_t sent = 0;
        (void)platform::socket_send(fd, kBusy, sizeof kBusy - 1, &sent);
        platform::socket_close(fd);
        continue;
      }
      ++active_;
      ++active_by_peer_[peer];
      auto done = std::make_shared<std::atomic<bool>>(false);
      try {
        sessions_.push_back(SessionThread{std::thread([this, fd, peer, done] { Session(fd, peer, done); }), done});
      } catch (...) {
        --active_;
        if (--active_by_peer_[peer] <= 0) active_by_peer_.erase(peer);
        platform::socket_close(fd);
      }
    }
    Reap();
  }
}

void SmtpServer::Reap() {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < sessions_.size();) {
      if (sessions_[i].done->load()) {
        ended.push_back(std::move(sessions_[i].thread));
        sessions_[i] = std::move(sessions_.back());
        sessions_.pop_back();
      } else {
        ++i;
      }
    }
  }
  for (std::thread& t : ended) t.join();
}

void SmtpServer::Session(int fd, std::string peer, std::shared_ptr<std::atomic<bool>> done) {
  // TLS writes to a client that has gone must fail, not end the process.
  (void)platform::thread_block_broken_pipe();
  {
    SessionRunner runner(this, fd, peer);
    runner.Run();
  }
  platform::socket_close(fd);
  std::lock_guard<std::mutex> g(lock_);
  --active_;
  if (--active_by_peer_[peer] <= 0) active_by_peer_.erase(peer);
  done->store(true);
}

void SmtpServer::Complete(std::unique_ptr<ReceivedMail> mail) {
  std::lock_guard<std::mutex> g(lock_);
  completed_.push_back(std::move(mail));
  ++stats_.received;
  stats_.max_queue = std::max<int64_t>(stats_.max_queue, static_cast<int64_t>(completed_.size()));
  arrived_.notify_all();
}

void SmtpServer::Stop() {
  if (wake_fd_ < 0) return;
  stopping_ = true;
  platform::wake_signal(wake_fd_);
  if (listener_.joinable()) listener_.join();
  std::vector<SessionThread> threads;
  {
    std::lock_guard<std::mutex> g(lock_);
    threads.swap(sessions_);
  }
  for (SessionThread& t : threads)
    if (t.thread.joinable()) t.thread.join();
  if (listen_fd_ >= 0) platform::socket_close(listen_fd_);
  listen_fd_ = -1;
  platform::socket_close(wake_fd_);
  wake_fd_ = -1;
}

SmtpServer::~SmtpServer() {
  Stop();
  if (tls_ctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(tls_ctx_));
}

std::unique_ptr<ReceivedMail> SmtpServer::Take(int wait_ms) {
  std::unique_lock<std::mutex> l(lock_);
  arrived_.wait_for(l, std::chrono::milliseconds(wait_ms), [this] { return !completed_.empty(); });
  if (completed_.empty()) return nullptr;
  auto m = std::move(completed_.front());
  completed_.pop_front();
  return m;
}

size_t SmtpServer::pending() {
  std::lock_guard<std::mutex> g(lock_);
  return completed_.size();
}

SmtpServerStatistics SmtpServer::statistics() {
  std::lock_guard<std::mutex> g(lock_);
  return stats_;
}

}  // namespace tv::mail
