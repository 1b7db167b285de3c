// The client end of one SMTP dialogue: connect, greeting, HELO or EHLO, the
// authentications (CRAM-MD5, LOGIN, the prompt login, PLAIN), MAIL FROM, RCPT
// TO, DATA, the message, QUIT. Every wait is bounded by the time-out. Replies
// are judged by their result: 1 the expected code, 0 a permanent refusal,
// -1 a transient refusal (4xx) or a broken connection, -2 no reply in time.
// One connection belongs to the thread that made it. The user name and the
// password are never written to any log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail/message.h"

namespace tv::mail {

enum AuthMethod { kAuthNone = 0, kAuthCramMd5 = 1, kAuthLogin = 2, kAuthLoginPrompt = 3, kAuthPlain = 4 };

// Longest reply the client reads (a multi-line EHLO included); longer is a
// broken peer and ends the dialogue with -1.
inline constexpr size_t kMaxReplyBytes = 64 * 1024;

class SmtpConnection {
 public:
  explicit SmtpConnection(int timeout_ms = 30000) : timeout_ms_(timeout_ms) {}
  ~SmtpConnection();
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  // 1 connected, greeted and authenticated; otherwise 0, -1 or -2. A failed
  // greeting command or authentication says QUIT before returning.
  // Credentials are sent only over a loopback connection unless
  // allow_remote_plain_auth is set: nothing here encrypts the dialogue.
  int Connect(const std::string& host, uint16_t port, int method, bool use_ehlo, const std::string& user,
              const std::string& password);
  bool Disconnect();

  // The message form: MAIL FROM, RCPT for To, Cc, Bcc, DATA, the wire text,
  // the end of data. Refused recipients do not stop the mail; DATA decides.
  // An envelope address holding CR, LF or NUL gives 0 before anything is sent.
  int SendMessage(const Message& m);
  // The raw form: envelope sender, recipients, and a wire text that already
  // has CR LF line ends and stuffed dots.
  int SendRaw(const std::string& from, const std::vector<std::string>& recipients, std::string_view data);

  int last_code() const { return last_code_; }
  const std::string& last_response() const { return last_response_; }
  // The errno of the last Connect whose TCP connection failed; 0 otherwise.
  int connect_error() const { return connect_error_; }
  void set_helo_name(std::string name) { helo_name_ = std::move(name); }
  void set_allow_remote_plain_auth(bool on) { allow_remote_plain_auth_ = on; }
  // STARTTLS: kTlsAuto uses it when the server offers it, kTlsRequired fails a
  // server that does not, kTlsOff never asks. The server's certificate is
  // verified against the system's trust store (SSL_CERT_FILE or SSL_CERT_DIR
  // name others) and its host name unless verify is off.
  // kTlsImplicit: TLS from the first byte (SMTPS), no STARTTLS.
  enum TlsMode { kTlsOff = 0, kTlsAuto = 1, kTlsRequired = 2, kTlsImplicit = 3 };
  void set_tls(int mode, bool verify) {
    tls_mode_ = mode;
    tls_verify_ = verify;
  }
  bool encrypted() const { return ssl_ != nullptr; }
  // Recipients refused with their reply texts, from the last send.
  const std::vector<std::string>& refused() const { return refused_; }

  static std::string ReplyCodeText(int code);

 private:
  int ReadReply(int expected);
  int Expect(int expected) { return ReadReply(expected); }
  int SendText(std::string_view text);
  int Command(std::string_view line, int expected);
  bool AuthLogin(const std::string& user, const std::string& password);
  bool AuthLoginPrompt(const std::string& user, const std::string& password);
  bool AuthCram(const std::string& user, const std::string& password);
  bool AuthPlain(const std::string& user, const std::string& password);
  int MailFrom(const std::string& from);
  int Recipient(const std::string& to);
  void CloseSocket();
  int StartTls(const std::string& host);
  int Receive(char* buffer, size_t room, size_t* got);

  int fd_ = -1;
  int connect_error_ = 0;
  void* ssl_ = nullptr;       // SSL*, once STARTTLS succeeded
  void* ssl_ctx_ = nullptr;   // SSL_CTX*
  int tls_mode_ = kTlsAuto;
  bool tls_verify_ = true;
  int timeout_ms_;
  bool connected_ = false;
  bool loopback_ = false;
  bool allow_remote_plain_auth_ = false;
  std::string helo_name_ = "auto";
  std::string last_response_;
  std::string pending_;   // bytes read past the last reply
  int last_code_ = 0;
  std::vector<std::string> refused_;
};

}  // namespace tv::mail
