// Encoders and decoders on byte strings: base64, URL form encoding, RTF
// escapes, HTML numeric character references, and byte-wise exclusive or.
// Pure functions over bare texts; any thread. The handlers raise the
// returned statuses.
#pragma once

#include <string>
#include <string_view>

namespace tv::builtins {

// Base64 (RFC 4648 alphabet); line_breaks != 0 breaks lines after 76 characters.
std::string base64_encode(std::string_view text, int line_breaks);
// Decodes runs of four alphabet characters ("=" counts as 0, the top bit of a
// byte is ignored), stepping over anything else; padding shortens the result.
std::string base64_decode(std::string_view text);
std::string url_encode(std::string_view text);
std::string url_decode(std::string_view text);
std::string rtf_encode(std::string_view text);
// 0, or 336 BADFORMAT for a backslash in one of the last two positions.
int rtf_decode(std::string_view text, std::string& out);
std::string html_encode(std::string_view text);
// 0, or 336 for "&#" with fewer than five characters to the end.
int html_decode(std::string_view text, std::string& out);

}  // namespace tv::builtins
