#include "mail/smtp_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>

#include "mail/codecs.h"
#include "platform/socket.h"

namespace tv::mail {

namespace {

using Clock = std::chrono::steady_clock;

bool is_loopback(const std::string& peer) {
  return peer.rfind("127.", 0) == 0 || peer == "::1" || peer.rfind("::ffff:127.", 0) == 0;
}

std::string local_host_name() {
  char buf[260] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "localhost";
  return buf;
}

}  // namespace

SmtpConnection::~SmtpConnection() {
  if (connected_) Disconnect();
  CloseSocket();
}

void SmtpConnection::CloseSocket() {
  if (ssl_ != nullptr) {
    SSL_free(static_cast<SSL*>(ssl_));
    ssl_ = nullptr;
  }
  if (ssl_ctx_ != nullptr) {
    SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
    ssl_ctx_ = nullptr;
  }
  if (fd_ >= 0) platform::socket_close(fd_);
  fd_ = -1;
  pending_.clear();
}

std::string SmtpConnection::ReplyCodeText(int code) {
  switch (code) {
    case 211: return "211 System status";
    case 214: return "214 Help message";
    case 220: return "220 Service ready";
    case 235: return "235 Authentication Successful";
    case 221: return "221 Service closing transmission channel";
    case 250: return "250 Requested mail action okay, completed";
    case 251: return "251 User not local; will forward to <forward-path>";
    case 252: return "252 Cannot VRFY user, but will accept message and attempt delivery";
    case 334: return "334 Auth Login challenge";
    case 354: return "354 Start mail input";
    case 421: return "421 Service not available, closing transmission channel";
    case 450: return "450 Requested mail action not taken: mailbox unavailable";
    case 451: return "451 Requested action aborted: local error in processing";
    case 452: return "452 Requested action not taken: insufficient system storage";
    case 500: return "500 Syntax error, command unrecognized";
    case 501: return "501 Syntax error in parameters or arguments";
    case 502: return "502 Command not implemented";
    case 503: return "503 Bad sequence of commands";
    case 504: return "504 Command parameter not implemented";
    case 550: return "550 Requested action not taken: mailbox unavailable";
    case 551: return "551 User not local; please try <forward-path>";
    case 552: return "552 Requested mail action aborted: exceeded storage allocation";
    case 553: return "553 Requested action not taken: mailbox name not allowed";
    case 554: return "554 Transaction failed";
    default: return std::to_string(code) + " unknown";
  }
}

int SmtpConnection::ReadReply(int expected) {
  std::string text;
  const auto deadline_step = std::chrono::milliseconds(timeout_ms_);
  size_t line_start = 0;
  for (;;) {
    // Complete lines already held: a final line is "ddd " or exactly "ddd".
    size_t eol;
    while ((eol = pending_.find("\r\n")) != std::string::npos || (eol = pending_.find('\n')) != std::string::npos) {
      const bool crlf = pending_.compare(eol, 2, "\r\n") == 0;
      std::string line = pending_.substr(0, eol);
      pending_.erase(0, eol + (crlf ? 2 : 1));
      if (!text.empty()) text += "\r\n";
      line_start = text.size();
      text += line;
      if (line.size() >= 4 && line[3] == '-') continue;
      if (line.size() < 3) continue;
      last_response_ = text;
      const std::string_view last(text.data() + line_start, text.size() - line_start);
      int code = 0;
      for (int i = 0; i < 3; ++i) {
        if (last[i] < '0' || last[i] > '9') {
          code = -1;
          break;
        }
        code = code * 10 + (last[i] - '0');
      }
      if (code < 0) return -1;   // not an SMTP reply at all
      last_code_ = code;
      if (code == expected) return 1;
      return (code >= 400 && code <= 499) ? -1 : 0;
    }
    if (text.size() + pending_.size() > kMaxReplyBytes) {
      last_response_ = text;
      return -1;
    }
    platform::PollItem item{fd_, platform::kPollIn, 0};
    if (ssl_ != nullptr && SSL_pending(static_cast<SSL*>(ssl_)) > 0) item.revents = platform::kPollIn;
    else if (platform::poll_items(&item, 1, static_cast<int>(deadline_step.count())) != 0) return -2;
    if (item.revents == 0) {
      last_response_ = text;
      return -2;
    }
    char buf[4096];
    size_t got = 0;
    const int st = Receive(buf, sizeof buf, &got);
    if (st == EAGAIN) continue;
    if (st != 0 || got == 0) {
      last_response_ = text;
      return -1;
    }
    pending_.append(buf, got);
  }
}

int SmtpConnection::SendText(std::string_view text) {
  if (fd_ < 0) return -1;
  size_t done = 0;
  while (done < text.size()) {
    size_t sent = 0;
    uint16_t wait_for = platform::kPollOut;
    if (ssl_ != nullptr) {
      SSL* ssl = static_cast<SSL*>(ssl_);
      const int n = SSL_write(ssl, text.data() + done, static_cast<int>(std::min<size_t>(text.size() - done, 1 << 20)));
      if (n > 0) {
        sent = static_cast<size_t>(n);
      } else {
        const int e = SSL_get_error(ssl, n);
        if (e == SSL_ERROR_WANT_READ) wait_for = platform::kPollIn;
        else if (e != SSL_ERROR_WANT_WRITE) return -1;
      }
    } else {
      const int st = platform::socket_send(fd_, text.data() + done, text.size() - done, &sent);
      if (st != 0 && st != EAGAIN) return -1;
    }
    done += sent;
    if (done < text.size() && sent == 0) {
      platform::PollItem item{fd_, wait_for, 0};
      if (platform::poll_items(&item, 1, timeout_ms_) != 0 || item.revents == 0) return -2;
      if (item.revents & (platform::kPollError | platform::kPollHangUp)) return -1;
    }
  }
  return 1;
}

int SmtpConnection::Receive(char* buffer, size_t room, size_t* got) {
  *got = 0;
  if (ssl_ == nullptr) return platform::socket_receive(fd_, buffer, room, got);
  SSL* ssl = static_cast<SSL*>(ssl_);
  const int n = SSL_read(ssl, buffer, static_cast<int>(room));
  if (n > 0) {
    *got = static_cast<size_t>(n);
    return 0;
  }
  const int e = SSL_get_error(ssl, n);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return EAGAIN;
  if (e == SSL_ERROR_ZERO_RETURN) return 0;   // the peer closed: *got stays 0
  return EPROTO;
}

// The TLS handshake on the connected socket, the certificate checked against
// the trust store and the host name (or address) the connection was made to.
// 1, or -1 (handshake or verification failed; the socket is unusable).
int SmtpConnection::StartTls(const std::string& host) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return -1;
  ssl_ctx_ = ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(ctx);
  SSL_CTX_set_verify(ctx, tls_verify_ ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  SSL* ssl = SSL_new(ctx);
  if (ssl == nullptr) return -1;
  ssl_ = ssl;
  SSL_set_fd(ssl, fd_);
  if (tls_verify_) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) != 1) return -1;
      SSL_set_tlsext_host_name(ssl, host.c_str());
    }
  } else {
    SSL_set_tlsext_host_name(ssl, host.c_str());
  }
  for (;;) {
    const int r = SSL_connect(ssl);
    if (r == 1) break;
    const int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      ERR_clear_error();
      last_response_ = "TLS handshake failed";
      return -1;
    }
    platform::PollItem item{fd_, e == SSL_ERROR_WANT_READ ? platform::kPollIn : platform::kPollOut, 0};
    if (platform::poll_items(&item, 1, timeout_ms_) != 0 || item.revents == 0) return -2;
  }
  return 1;
}

int SmtpConnection::Command(std::string_view line, int expected) {
  if (int st = SendText(line); st != 1) return st;
  return Expect(expected);
}

int SmtpConnection::Connect(const std::string& host, uint16_t port, int method, bool use_ehlo,
                            const std::string& user, const std::string& password) {
  CloseSocket();
  connected_ = false;
  std::string peer;
  connect_error_ = platform::tcp_connect(host.c_str(), port, timeout_ms_, &fd_, &peer);
  if (connect_error_ != 0) {
    fd_ = -1;
    return -1;
  }
  loopback_ = is_loopback(peer);
  if (tls_mode_ == kTlsImplicit) {
    if (int r = StartTls(host); r != 1) {
      CloseSocket();
      return r < 0 ? r : 0;
    }
  }
  connected_ = true;
  if (int r = Expect(220); r < 1) {
    connected_ = false;
    return r;
  }
  if (helo_name_ == "auto") helo_name_ = local_host_name();
  if (has_line_break(helo_name_)) helo_name_ = local_host_name();
  int r;
  if (method == kAuthNone && !use_ehlo && tls_mode_ != kTlsRequired) {
    // (Over SMTPS the connection is already encrypted: HELO will do.)
    r = Command("HELO " + helo_name_ + "\r\n", 250);
  } else {
    r = Command("EHLO " + helo_name_ + "\r\n", 250);
    if (r == 1 && tls_mode_ != kTlsOff && tls_mode_ != kTlsImplicit) {
      const bool offered = last_response_.find("STARTTLS") != std::string::npos;
      if (offered) {
        r = Command("STARTTLS\r\n", 220);
        pending_.clear();   // nothing sent before the handshake may be taken as encrypted
        if (r == 1) r = StartTls(host);
        if (r == 1) r = Command("EHLO " + helo_name_ + "\r\n", 250);
        if (r != 1) {
          // A failed handshake leaves no channel to say QUIT on.
          connected_ = false;
          CloseSocket();
          return r == 1 ? 0 : r < 0 ? r : 0;
        }
      } else if (tls_mode_ == kTlsRequired) {
        r = 0;
      }
    }
    if (r == 1 && method != kAuthNone) {
      bool ok = false;
      // Credentials travel in the clear on this connection: only to this machine
      // unless the channel allows it for a remote server.
      if (loopback_ || ssl_ != nullptr || allow_remote_plain_auth_) {
        switch (method) {
          case kAuthCramMd5: ok = AuthCram(user, password); break;
          case kAuthLogin: ok = AuthLogin(user, password); break;
          case kAuthLoginPrompt: ok = AuthLoginPrompt(user, password); break;
          case kAuthPlain: ok = AuthPlain(user, password); break;
          default: ok = false;
        }
      }
      r = ok ? 1 : 0;
    }
  }
  if (r > 0) return 1;
  Disconnect();
  return r;
}

bool SmtpConnection::Disconnect() {
  bool ok = false;
  if (connected_) {
    if (SendText("QUIT\r\n") == 1) ok = Expect(221) == 1;
    connected_ = false;
  }
  CloseSocket();
  return ok;
}

namespace {
std::string challenge_of(const std::string& response) { return response.size() > 4 ? response.substr(4) : std::string(); }
}  // namespace

bool SmtpConnection::AuthLogin(const std::string& user, const std::string& password) {
  // The two 334 prompts are answered in order whatever they say: servers word
  // them differently ("Username:", "User Name"), and the answers are base64.
  if (Command("AUTH LOGIN\r\n", 334) < 1) return false;
  if (Command(base64_encode(user) + "\r\n", 334) < 1) return false;
  return Command(base64_encode(password) + "\r\n", 235) == 1;
}

bool SmtpConnection::AuthLoginPrompt(const std::string& user, const std::string& password) {
  if (has_line_break(user) || has_line_break(password)) return false;
  if (Command("AUTH LOGIN PLAIN\r\n", 334) < 1) return false;
  if (challenge_of(last_response_) == "Username:" && SendText(user + "\r\n") != 1) return false;
  if (Expect(334) < 1) return false;
  if (challenge_of(last_response_) != "Password:") return true;
  return Command(password + "\r\n", 235) == 1;
}

bool SmtpConnection::AuthCram(const std::string& user, const std::string& password) {
  if (Command("AUTH CRAM-MD5\r\n", 334) < 1) return false;
  std::string challenge = base64_decode(challenge_of(last_response_));
  if (size_t nul = challenge.find('\0'); nul != std::string::npos) challenge.resize(nul);
  uint8_t digest[16];
  hmac_md5(challenge.data(), challenge.size(), password.data(), password.size(), digest);
  return Command(base64_encode(user + " " + hex_lower(digest, 16)) + "\r\n", 235) == 1;
}

bool SmtpConnection::AuthPlain(const std::string& user, const std::string& password) {
  std::string token;
  token += '\0';
  token += user;
  token += '\0';
  token += password;
  return Command("AUTH PLAIN " + base64_encode(token) + "\r\n", 235) == 1;
}

int SmtpConnection::MailFrom(const std::string& from) {
  if (has_line_break(from) || from.find_first_of("<>") != std::string::npos) return 0;
  return Command("MAIL FROM:<" + from + ">\r\n", 250);
}

int SmtpConnection::Recipient(const std::string& text) {
  if (has_line_break(text) || text.find_first_of("<>") != std::string::npos) return 0;
  // A received recipient may carry its parameters after a blank (NOTIFY=...).
  const size_t blank = text.find(' ');
  const std::string to = text.substr(0, blank);
  const std::string params = blank == std::string::npos ? std::string() : text.substr(blank);
  if (SendText("RCPT TO:<" + to + ">" + params + "\r\n") != 1) return -1;
  const int r = Expect(250);
  if (r == -2) return -2;
  if (r < 1 && !(last_code_ == 251)) refused_.push_back(to + ": " + last_response_);
  return 1;
}

int SmtpConnection::SendRaw(const std::string& from, const std::vector<std::string>& recipients,
                            std::string_view data) {
  refused_.clear();
  // Every envelope text is checked before the first command goes out.
  if (has_line_break(from) || from.find_first_of("<>") != std::string::npos) return 0;
  for (const std::string& r : recipients)
    if (has_line_break(r) || r.find_first_of("<>") != std::string::npos) return 0;
  if (int r = MailFrom(from); r < 1) return r;
  for (const std::string& to : recipients)
    if (int r = Recipient(to); r < 1) return r;
  if (int r = Command("DATA\r\n", 354); r < 1) return r;
  // The CR LF that ends the data is the first half of the end-of-data mark.
  // Data and mark go in one write: a small second write would wait for the
  // first one's acknowledgement.
  const bool ends_line = data.size() >= 2 && data.substr(data.size() - 2) == "\r\n";
  std::string last(data.substr(data.size() > 65536 ? data.size() - 65536 : 0));
  last += ends_line ? ".\r\n" : "\r\n.\r\n";
  if (data.size() > 65536)
    if (int r = SendText(data.substr(0, data.size() - 65536)); r != 1) return r;
  return Command(last, 250);
}

int SmtpConnection::SendMessage(const Message& m) {
  std::vector<std::string> to;
  for (int kind = kTo; kind <= kBcc; ++kind) {
    for (const Address& a : m.Recipients(kind)) {
      if (a.address.find_first_of(" \t") != std::string::npos) return 0;   // not an address
      to.push_back(a.address);
    }
  }
  std::string data;
  if (!m.WireText(&data)) return 0;
  return SendRaw(m.sender.address, to, data);
}

}  // namespace tv::mail
