// The "com://" device: a text channel on a serial port. The name is
// "com://port=" (any case) and a port text of one or two digits, then
// optionally "?" and the options of serial$options ("speed", "parity", "bits",
// "stopbits", "dsrdtr", "rtscts", "xonxoff"; names without case). A write
// queues a copy of the record's bytes as they are (no line end added); a read
// takes what has arrived, up to the record's room, without waiting (an empty
// line when nothing has). Callers: channels/text_file (create, read, write,
// close). Interpreter thread.
#pragma once

#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

// serial$open_channel: -1 when the name is not "com://"; 23 SYNERR ("Syntax
// error") when the port text or the options are not acceptable; 324 FILEERROR
// when the port cannot be opened (the errno as the channel's status); else 0.
int serial$open_channel(runtime::ChannelBlock* b, std::string_view name);
// The channel's read, write and close; 0 or a status.
int serial$read(runtime::ChannelBlock* b);
int serial$write_record(runtime::ChannelBlock* b, const char* record, int32_t length);
void serial$close_channel(runtime::ChannelBlock* b);

}  // namespace tv::channels
