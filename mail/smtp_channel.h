// The e-mail layer's side of an "smtp://" channel: the server it starts, the
// current mail a READ took, and the ASK attributes of that mail. Filled into
// the channel layer's MailService by install_mail_service. Interpreter thread
// (the server's own threads touch only its completed list).
#pragma once

#include <string>

#include "channels/mail_service.h"

namespace tv::mail {

int smtp_channel_start(const channels::SmtpRequest& request, void** device);
int smtp_channel_read(void* device, std::string* sender);
int smtp_channel_ask(void* device, const std::string& name, std::string* out);
int smtp_channel_set(void* device, const std::string& name, const std::string& value);
void smtp_channel_stop(void* device);

}  // namespace tv::mail
