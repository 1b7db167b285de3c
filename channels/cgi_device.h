// The "cgi://" device: a text channel that makes the program a web request
// handler of tvins_webserver (channels/handler_link.h). A read ends the
// request before and waits for the next one, delivering its request method as
// the line read (an empty line with the channel's status 16 when none came in
// time); a write adds one record to the reply (CR LF after it when the PRINT
// ended its line); ASK by name reads the request's variables; the close ends
// the request and leaves the handler channel. While the channel is open its
// LUN is the CGI output LUN, so PRINT to the console writes the reply, headed
// by the automatic headers (channels/print_path.h).
// Callers: channels/text_file (open, read, write, close), channel_control
// (ASK by name), the symbol sources. Interpreter thread.
#pragma once

#include <string>
#include <string_view>

#include "channels/handler_link.h"
#include "channels/request_variables.h"
#include "runtime/channel_block.h"

namespace tv::channels {

inline constexpr int kCgiRetriesAfterRequest = 2;   // tries of 100 ms after a read got a request
inline constexpr int kCgiRetriesIdle = 10;          // tries without waiting, 10 ms apart, otherwise

// cgi$open: -1 when the name is not "cgi://" (any case); else 0, or 324
// FILEERROR when the handler link cannot be made (the link's status is the
// channel's last status) or the handler name is empty.
int cgi$open(runtime::ChannelBlock* b, std::string_view name);
// cgi$read: the next request's method into record_buffer (room record_length).
// 0 (with last_status 16 and an empty line when none came), or 324.
int cgi$read(runtime::ChannelBlock* b);
// cgi$write: one record of the reply. 0, or 324 when the link fails.
int cgi$write(runtime::ChannelBlock* b, const char* data, int32_t length);
// cgi$close: ends the request, releases the reader slot. 0.
int cgi$close(runtime::ChannelBlock* b);
// cgi$ask_attribute: the request variable of a name below 512 bytes
// (request_variables.h, tviis$get_cgi_name); empty when not found. 0.
int cgi$ask_attribute(runtime::ChannelBlock* b, std::string_view name, std::string* out);

// The connection of the open "cgi://" channel, or null (the symbol sources).
[[nodiscard]] TviisConnection* cgi$connection();
// Fills the symbol sources' handler hooks (runtime/symbols.h).
void cgi$install_symbol_hooks();

}  // namespace tv::channels
