// The "mailto://" device: "mailto://ADDRESS?option=value&..." makes the
// channel one e-mail. What the program PRINTs is the body (records joined by
// CR LF, held in memory up to kMailBodyLimit); CLOSE hands the mail to the
// e-mail layer (channels/mail_service.h), which sends it at once ("wait") or
// in the background with retries ("nowait", the default). ASK "pending" and
// "statistics" tell how the channel's mails fared.
// Callers: channels/text_file (open, write, close). Interpreter thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

inline constexpr int64_t kMailBodyLimit = 64 * 1024 * 1024;

// mailto$open: -1 when the name is not "mailto://" (any case); else 0,
// 272 NOTYETSUP (no mail layer), 337 BADFORMAT (no server named and none in
// the logical name "Tarvex$SMTPServer"), 377 MISSING_MAILTO (a mailfrom with
// no address), 320 for a channel opened for input only.
int mailto$open(runtime::ChannelBlock* b, std::string_view name);
// mailto$write: appends one record. 0, or 343 RECEXCEDED past kMailBodyLimit.
int mailto$write(runtime::ChannelBlock* b, const char* data, int32_t length);
// mailto$close: sends the mail (wait: the outcome) and frees the device. A
// channel whose body grew past the limit sends nothing and answers 343.
int mailto$close(runtime::ChannelBlock* b);
bool is_mailto(const runtime::ChannelBlock* b);
// mailto$set_attribute: "session" (or "transaction") on a channel without an
// address queues the received mail that ASK "session" of an smtp:// channel
// gave, to be sent as it was received through this channel's servers. 0;
// 337 BADFORMAT for a value that is not a session block; 320 on a channel
// with an address; 297 BADATTR for another name.
// mailto$ask_attribute: "pending" (the channel's mails waiting for a retry,
// as decimal text) and "statistics" (what its mails came to); 297 BADATTR for
// another name.
int mailto$ask_attribute(runtime::ChannelBlock* b, const std::string& name, std::string* out);
int mailto$set_attribute(runtime::ChannelBlock* b, const std::string& name, const std::string& value);

}  // namespace tv::channels
