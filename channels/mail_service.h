// What a "mailto://" channel needs of the e-mail layer, which comes after the
// channel layer: the channel collects the request and the body, and the mail
// layer (mail/mail_sender) installs the routine that sends it. Without the
// service a mailto:// open answers 272 NOTYETSUP. Installed once at start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tv::channels {

// What one mailto:// channel's mails came to, for its ASK "pending" and
// "statistics": written by the sender threads, read without a lock.
struct MailChannelCounters {
  std::atomic<int64_t> sent{0}, permanent_failures{0}, waiting{0}, retry_overflows{0}, retry_pending{0},
      failed_after_retries{0}, no_recipients{0}, no_servers{0}, transactions{0};
};

// One composed mail: the options of the mailto:// name and the text PRINTed.
struct MailRequest {
  std::string to, mailfrom, subject, cc, bcc, replyto, friendlyname, read_receipt, pickupfolder;
  std::string server;        // first server to try
  std::string alternates;    // further servers, ";"-separated
  std::string username, password;
  std::string attach;        // attachment files, ";"-separated
  std::string mime_type = "text";
  std::string charset = "ISO-8859-1";
  std::string auth;          // "login" (default with a user name), "plain", "cram-md5", "prompt"
  bool html = false;         // mime_type "html" or "HTML": the body is HTML
  bool wait = false;         // CLOSE waits for the outcome
  int32_t timeout = 60;      // seconds, each wait of the dialogue
  int32_t port = 25;
  int32_t retry_interval = 60;   // seconds between tries of a mail sent without waiting
  int32_t max_retries = 100;
  int32_t maxpending = 1000;     // most of the channel's mails waiting for a retry
  bool allow_remote_auth = false;   // credentials over an unencrypted remote connection
  std::string tls = "auto";         // STARTTLS: "off", "auto" (when offered), "required"; "implicit": TLS from the start (SMTPS)
  std::string tls_noverify;         // a server whose certificate is not checked
  std::string body;
  // A forwarded mail (SET "session"): its session block, sent as received.
  std::string session;
  // The channel's counters (shared by every mail it sends).
  std::shared_ptr<MailChannelCounters> counters;
};

// The options of an "smtp://" open: the built-in SMTP server's settings.
struct SmtpRequest {
  std::string name;           // mailer name, "Tarvex 4GL SMTP" when the name part is empty
  int32_t port = 25;          // 0 for "none": no listener
  std::string ipaddress, localdomains;
  int32_t sockets = 50, maxemailsize = 5000000, maxrecipients = 100, maxtextline = 200, timeout = 300;
  bool decodetext = false, logging = false, error_disconnect = false, allow_remote_auth = false,
       allow_loopback_auth = false;
  std::string tls_certificate, tls_key;   // STARTTLS offered with both
  bool tls_required = false;
  int32_t maxdupconnections = 3;
  std::string dnsbl, dnsbl_server, illegal_relay_table;
  bool dnsbl_track = false, dnsbl_local = false;
};

struct MailService {
  // Sends (wait) or queues (nowait) the mail. Wait: 0 sent, else a run-time
  // error number with *cause saying why (the server that could not be reached
  // and the system's reason, or the server's refusing reply) and *code its
  // number (the errno, or the reply's code); nowait: 0 queued.
  int (*send)(MailRequest&& request, std::string* cause, uint32_t* code) = nullptr;
  // Checks a session block before a forwarding channel queues it: 1 a block
  // with recipients, 0 one without (dropped and counted), -1 not a session
  // block (a block the program made up is refused with 337 BADFORMAT).
  int (*session_check)(const std::string& block) = nullptr;
  // Starts the SMTP server of an smtp:// channel: 0 with *device set, or a
  // run-time error number.
  int (*smtp_start)(const SmtpRequest& request, void** device) = nullptr;
  // READ: the next received mail becomes the current one (waiting up to about
  // 500 ms); *sender its envelope sender, empty when none came.
  int (*smtp_read)(void* device, std::string* sender) = nullptr;
  // ASK by attribute name on the current mail: 0, 297 BADATTR, 315 NOCURREC.
  int (*smtp_ask)(void* device, const std::string& name, std::string* out) = nullptr;
  // SET by attribute name on the current mail (or "session" on a channel
  // whose server does not listen): 0, 297 BADATTR, 315 NOCURREC, 337
  // BADFORMAT (a value that would add a header line or a recipient), 248
  // TOOFEWDATA (no such attachment).
  int (*smtp_set)(void* device, const std::string& name, const std::string& value) = nullptr;
  // CLOSE: stops the server and frees the device.
  void (*smtp_stop)(void* device) = nullptr;
};
void set_mail_service(const MailService* service);
const MailService* mail_service();

}  // namespace tv::channels
