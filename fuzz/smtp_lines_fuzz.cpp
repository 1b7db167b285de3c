// The SMTP server's line assembly on any byte stream, in both modes (command
// lines, which a bare LF ends too, and message lines, which only CR LF ends):
// the first byte picks the limit (16 to 271), the second the size of each
// receive (1 to 256). No line may pass the limit, and the lines with their
// ends must account for every byte: the uncut lines joined by their line end,
// with the cut ones joined to their rest, and the unfinished line still held
// at the end, equal the stream (with CR LF read as LF for command lines).
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "mail/smtp_lines.h"

namespace {

void check(const char* p, size_t n, size_t limit, size_t piece, bool crlf_only) {
  tv::mail::SmtpLineReader r(limit);
  r.set_crlf_only(crlf_only);
  const char* end = crlf_only ? "\r\n" : "\n";
  std::string joined, line;
  bool cut = false;
  for (size_t at = 0; at < n; at += piece) {
    r.Feed(p + at, n - at < piece ? n - at : piece);
    while (r.Next(&line, &cut)) {
      if (line.size() > limit) std::abort();
      joined += line;
      if (!cut) joined += end;
    }
    if (r.held() > limit) std::abort();
  }
  // An unfinished last line longer than the limit has already come out in
  // cut pieces: what is still held is only its tail.
  joined += r.pending();
  std::string want;
  for (size_t i = 0; i < n; ++i) {
    if (!crlf_only && p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') continue;
    want += p[i];
  }
  if (joined != want) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t limit = 16 + data[0];
  const size_t piece = 1 + data[1];
  const char* p = reinterpret_cast<const char*>(data + 2);
  check(p, size - 2, limit, piece, false);
  check(p, size - 2, limit, piece, true);
  return 0;
}
