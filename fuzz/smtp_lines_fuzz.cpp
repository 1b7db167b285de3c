// The SMTP server's line assembly on any byte stream: the first byte picks the
// limit (16 to 271), the second the size of each receive (1 to 256). No line
// may pass the limit, and the lines with their ends must account for every
// byte: the uncut lines joined by LF, with the cut ones joined to their rest,
// equal the stream with CR LF read as LF.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "mail/smtp_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t limit = 16 + data[0];
  const size_t piece = 1 + data[1];
  const char* p = reinterpret_cast<const char*>(data + 2);
  const size_t n = size - 2;
  tv::mail::SmtpLineReader r(limit);
  std::string joined, line;
  bool cut = false;
  for (size_t at = 0; at < n; at += piece) {
    r.Feed(p + at, n - at < piece ? n - at : piece);
    while (r.Next(&line, &cut)) {
      if (line.size() > limit) std::abort();
      joined += line;
      if (!cut) joined += '\n';
    }
    if (r.held() > limit) std::abort();
  }
  // What the stream says, line ends as LF, without its unfinished last line.
  std::string want(p, n);
  std::string lf;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] == '\r' && i + 1 < want.size() && want[i + 1] == '\n') continue;
    lf += want[i];
  }
  const size_t last = lf.rfind('\n');
  lf.resize(last == std::string::npos ? 0 : last + 1);
  if (joined != lf) std::abort();
  return 0;
}
