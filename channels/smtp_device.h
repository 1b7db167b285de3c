// The "smtp://" device: "smtp://NAME?port=2525&maxemailsize=..." starts the
// program's own SMTP server (the e-mail layer's, through channels/mail_service.h);
// each READ (LINE INPUT) makes the next received mail the channel's current
// one and gives its envelope sender (an empty line when none came within
// about half a second); ASK "name" gives the current mail's attributes and
// SET "name" changes them (or, on a channel whose server does not listen,
// makes a session block the current mail).
// Callers: channels/text_file and channels/channel_control. Interpreter thread.
#pragma once

#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

// smtp$open: -1 when the name is not "smtp://"; else 0, 23 SYNERR ("Syntax
// error": a name part of 256 bytes or more, or one holding CR, LF or NUL), 272
// NOTYETSUP (no mail layer), 325 FILEERROR (the listener could not start: port
// in use, no permission).
int smtp$open(runtime::ChannelBlock* b, std::string_view name);
int smtp$read(runtime::ChannelBlock* b);
int smtp$ask_attribute(runtime::ChannelBlock* b, const std::string& name, std::string* out);
int smtp$set_attribute(runtime::ChannelBlock* b, const std::string& name, const std::string& value);
int smtp$close(runtime::ChannelBlock* b);

}  // namespace tv::channels
