// Web form fields: the URL-encoded form ("name=value" pairs joined by "&", as
// a query string or an application/x-www-form-urlencoded body) and the
// multipart form (multipart/form-data with a boundary), parsed into a list of
// fields whose names and values are plain bytes -- nothing in them is ever
// interpreted further. Callers: the web server (the request's form variables),
// the CGI request buffers of symbols, the fuzz target. No state; any thread.
//
// Every length, count and boundary of the input is checked before it is used:
//   1. a field name longer than kFormMaxName bytes (the records that carry
//      fields give a name one byte of length) ends the parse with 202;
//   2. at most kFormMaxFields fields are made; the next ends the parse with 202;
//   3. a multipart boundary is 1 to 70 bytes (a longer or empty one: kind 0);
//   4. a part's Content-Length is at most 15 digits and may not reach past the
//      part's data (202);
//   5. a multipart body without a boundary line, or whose first boundary line
//      is the closing one, gives 204; a part that never reaches a next
//      boundary line gives 202.
// Fields made before a failure stay in the list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tv::runtime {

inline constexpr size_t kFormMaxName = 255;     // bytes of a field name
inline constexpr size_t kFormMaxFields = 4096;  // fields of one form
inline constexpr size_t kFormMaxBoundary = 70;  // bytes of a multipart boundary

// Statuses of the parsers: 1 parsed, 202 a malformed part (or a limit of the
// list above), 204 a multipart body without its boundary lines.
inline constexpr int kFormOk = 1;
inline constexpr int kFormBadPart = 202;
inline constexpr int kFormNoBoundary = 204;

struct FormField {
  std::string name;   // decoded name, at most kFormMaxName bytes
  std::string value;  // decoded value
};

// The kind of a request body by its Content-Type value: 0 no form, 1
// "application/x-www-form-urlencoded", 2 "multipart/form-data;" with a
// boundary (both prefixes compared without case). For kind 2 *boundary is the
// text after "boundary=" up to ";" or the end, its quotes taken off.
[[nodiscard]] int form_content_kind(std::string_view content_type, std::string_view* boundary);

// "+" becomes a blank, "%" and two hexadecimal digits (either case) that byte;
// every other byte, a lone "%" included, stays as it is.
[[nodiscard]] std::string form_decode(std::string_view text);

// URL-encoded pairs: a pair ends at "&" or the end, its name at its first "=";
// the parse stops (status 1) at the first pair without "=" or with an empty
// name. Names and values are decoded and appended to *out.
[[nodiscard]] int form_parse_urlencoded(std::string_view text, std::vector<FormField>* out);

// A multipart body with the given boundary (the delimiter lines are "--"
// boundary, the last one followed by "--"). Each part gives a field named by
// its Content-Disposition name with the part's data; a part with a file name
// also gives "<name>.filename", "<name>.headers" (the part's raw header
// block), and, when the part has them, "<name>.content_type",
// "<name>.content_encoding" and "<name>.content_length". The data of a part
// without a file name loses every trailing CR LF pair, a file part's data only
// the one before the delimiter line. 1, 202 or 204 (list above).
[[nodiscard]] int form_parse_multipart(std::string_view body, std::string_view boundary, std::vector<FormField>* out);

}  // namespace tv::runtime
