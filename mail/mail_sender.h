// The mail sender service behind "mailto://": turns a channel's request into
// a message and sends it over SMTP to the first of its servers that takes it,
// or writes it into a pickup folder. A mail sent without waiting goes to a
// queue served by sender threads; a transient failure (no server reached, a
// 4xx reply, a time-out) puts it on the retry list, tried again every
// retry_interval seconds up to max_retries times. The shutdown waits while
// mails are queued or being sent (not for those waiting to be retried).
// install_mail_service fills the channel layer's hook; once at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "channels/mail_service.h"
#include "mail/message.h"

namespace tv::mail {

// The result of one try: 1 sent, 0 permanent failure, -3 the server list
// said "0.0.0.0" (give up), other negatives transient. *cause and *code, when
// both are given, say why a try that did not send failed (the text, and the
// errno of a connection that could not be made or the server's reply code).
int send_once(const channels::MailRequest& request, std::string* last_reply = nullptr, std::string* cause = nullptr,
              uint32_t* code = nullptr);
// The message a request makes (recipients, subject, body, attachments, sender).
void build_message(const channels::MailRequest& request, Message* out);

struct MailStatistics {
  int64_t sent = 0, permanent_failures = 0, retries = 0, given_up = 0, queued = 0, retry_pending = 0;
};
MailStatistics mail_statistics();
// Mails queued or in flight (what the shutdown waits for).
int mail_pending();

void install_mail_service();

}  // namespace tv::mail
