// What a "mailto://" channel needs of the e-mail layer, which comes after the
// channel layer: the channel collects the request and the body, and the mail
// layer (mail/mail_sender) installs the routine that sends it. Without the
// service a mailto:// open answers 272 NOTYETSUP. Installed once at start-up.
#pragma once

#include <cstdint>
#include <string>

namespace tv::channels {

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
  bool allow_remote_auth = false;   // credentials over an unencrypted remote connection
  std::string body;
};

struct MailService {
  // Sends (wait) or queues (nowait) the mail. Wait: 0 sent, else a run-time
  // error number; nowait: 0 queued.
  int (*send)(MailRequest&& request) = nullptr;
};
void set_mail_service(const MailService* service);
const MailService* mail_service();

}  // namespace tv::channels
