// The request variables a handler program reads: server variables, header
// lines and form fields of the current request, answered from the
// connection's checked copy of the request's variable buffer (EVARBUF,
// common/handler_packet.h). A variable the copy lacks is asked of the server
// (a code range, packet type 21) and the buffer loaded again, at most once per
// lookup. Names and values are bytes: nothing in them is interpreted.
// Callers: the "cgi://" device (ASK by name), the "cgi:" and "env:" symbol
// names, tests. Thread: the one that owns the connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "channels/handler_link.h"

namespace tv::channels {

// tviis$variable_code: the code of a name: a table name (without case; so
// "HTTP_", "HEADER_" and "FORM_" alone give 502, 501, 503), else a name of 6
// bytes or more beginning with "FORM_" 503 or "HTTP_" 502, else a name of 8
// bytes or more beginning with "HEADER_" 501; -1 when none.
[[nodiscard]] int tviis$variable_code(std::string_view name);
// tviis$variable_name: the name of a code, or null.
[[nodiscard]] const char* tviis$variable_name(int code);

// Every lookup: 1 found, 6 not connected, 8 not found, or the reload's status;
// *out is the value (cut by no buffer: the caller's copy decides).
// A server variable, or a prefixed name ("HEADER_x", "HTTP_x", "FORM_x").
[[nodiscard]] int tviis$get_server_variable(TviisConnection* c, std::string_view name, std::string* out);
// The length of a server variable in the loaded buffer, without asking the
// server: 1 or 8.
[[nodiscard]] int tviis$get_variable_length(TviisConnection* c, std::string_view name, int32_t* length);
// The values of a form field joined by the separator (newline unless set), or
// with an empty name the form's field names, each once, joined by commas.
[[nodiscard]] int tviis$get_form_field(TviisConnection* c, std::string_view name, std::string* out);
// "CGI_ALL_FORM_DATA" (without case) as a server variable, any other name a form field.
[[nodiscard]] int tviis$get_form_or_all(TviisConnection* c, std::string_view name, std::string* out);
// The names the channel's ASK by name and the "cgi:" symbols use: "env:"
// then a server variable, "query:" then a form field (nothing after it: the
// field names), "CGI_ALL_FORM_DATA", else a form field.
[[nodiscard]] int tviis$get_cgi_name(TviisConnection* c, std::string_view text, std::string* out);
// The separator byte of repeated form values (newline at start).
void tviis$set_form_separator(char separator);

// The copy into a caller's buffer of len bytes that every lookup's C form
// makes: *out_length the full length, at most len bytes copied; 5 when the
// full length is len or more, else the lookup's status.
[[nodiscard]] int tviis_copy_out(int status, const std::string& value, int32_t len, char* buffer, int32_t* out_length);

}  // namespace tv::channels
