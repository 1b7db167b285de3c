// A received mail cut into its header lines and MIME parts, with the decoders
// that reading it needs: quoted-printable, base64 (codecs.h), uuencoded blocks
// in a text body, and encoded words ("=?charset?Q?...?=", "=?charset?B?...?=")
// in header values. Every input is hostile: the nesting of parts is bounded
// (kMaxMimeDepth), as is the number of parts (kMaxMimeParts); a part past the
// bounds stays undivided text. Plain objects of one thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tv::mail {

inline constexpr int kMaxMimeDepth = 8;
inline constexpr size_t kMaxMimeParts = 1000;

struct MailPart {
  std::string headers;        // the part's header lines with their CR LF
  std::string content_type;   // lower case, "text/plain" when none is given
  std::string encoding;       // Content-Transfer-Encoding, lower case
  std::string filename;       // attachment name, empty for a body text
  std::string raw;            // the part as it stands in the mail (headers and data)
  std::string data;           // the body as transmitted
  bool attachment = false;
  // Where the part stands in the mail's text: its headers begin, its data
  // begins, and it ends (before the line end that precedes the next
  // delimiter); delimiter: the start of the "--boundary" line before it
  // (npos at the top level). A uuencoded file's range is its begin..end block
  // inside the text part that carries it (in_text set).
  size_t begin = 0, data_begin = 0, end = 0, delimiter = std::string::npos;
  bool in_text = false;
  std::string Decoded() const;   // the body with its transfer encoding undone
};

struct ReceivedMail {
  std::string client_address;
  std::string mail_from;
  std::vector<std::string> recipients;   // lower case
  std::string username, password;
  std::string text;                      // the mail as received (dot-unstuffed, CR LF lines)
  std::string transcript;                // the session's dialogue ("logging"), secrets masked
  bool blocked = false;                  // the client is in the DNS block list (tracked, not refused)
  // Parsed:
  std::string headers;                   // the top header block, lines with CR LF
  std::vector<MailPart> parts;           // body texts and attachments in order (leaves)
  std::string boundary;                  // the top multipart's boundary, empty when not multipart
  size_t closing = std::string::npos;    // where its closing delimiter line starts
  size_t next_recipient = 0;             // ASK "recipient" walks the list
  void Parse();
  // A top-level header's value (unfolded, encoded words decoded), without the
  // blank after the colon; empty when absent.
  std::string Header(std::string_view name) const;
  std::string RawHeader(std::string_view name) const;
  // Every text part's data (decoded when decode is set), one after another.
  std::string Text(bool decode) const;
  std::vector<const MailPart*> Attachments() const;
};

// What the header lines a received mail lacks are made of: the local time, the
// process and a per-process count, so that two Message-IDs never repeat.
struct HeaderStamp {
  std::tm local{};        // local calendar time, tm_gmtoff its offset from UTC
  int millisecond = 0;
  long process_id = 0;
  uint64_t counter = 0;
  std::string host;       // "localhost" when empty or not usable in a message id
};
// Now, this process, the next count and this machine's host name.
HeaderStamp header_stamp_now();
// "Mon, 02 Mar 2026 09:05:07 +0100": day and month names in English whatever
// the process locale.
std::string mail_date_text(const std::tm& local);
// Adds the header lines a received mail is missing after its last header
// line: "Date:" and "Message-ID:" from the stamp, and "from:" with the
// envelope sender ("<>" when it is empty); then parses the mail again.
void add_missing_headers(ReceivedMail* mail, const HeaderStamp& stamp);

std::string decode_quoted_printable(std::string_view text);
std::string decode_encoded_words(std::string_view value);
// uudecode of the lines between "begin" and "end" (bad lines are skipped).
std::string uudecode(std::string_view block);
// A header block's value of name (case-blind), unfolded; empty when absent.
std::string header_value(std::string_view header_block, std::string_view name);
// A parameter of a structured header value ("boundary", "name", "filename").
std::string header_parameter(std::string_view value, std::string_view parameter);

}  // namespace tv::mail
