// Changing a received mail on any text: the first byte chooses a run of
// changes (text, attachment names and contents, headers, path), applied to
// the rest as a mail. Every change must keep every part's place inside the
// text, and the changed text must parse again the same way.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "mail/mail_edit.h"
#include "mail/received_mail.h"

namespace {

void check(const tv::mail::ReceivedMail& m) {
  for (const tv::mail::MailPart& p : m.parts)
    if (!(p.begin <= p.data_begin && p.data_begin <= p.end && p.end <= m.text.size())) std::abort();
  if (m.closing != std::string::npos && m.closing > m.text.size()) std::abort();
  tv::mail::ReceivedMail again;
  again.text = m.text;
  again.Parse();
  if (again.parts.size() != m.parts.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned ops = data[0];
  tv::mail::ReceivedMail m;
  m.text.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  m.Parse();
  check(m);
  for (unsigned step = 0; step < 4; ++step) {
    const unsigned op = (ops >> (2 * step)) & 3;
    const size_t n = 1 + (step % 3);
    switch ((op + step) % 6) {
      case 0: (void)tv::mail::set_text(&m, "new text\nline"); break;
      case 1: (void)tv::mail::set_attachment_name(&m, n, step & 1 ? "" : "renamed.bin"); break;
      case 2: (void)tv::mail::set_attachment_content(&m, n, "Content-Type: text/plain\r\n\r\nx\r\n"); break;
      case 3: (void)tv::mail::set_header(&m, "Subject", "changed"); break;
      case 4: (void)tv::mail::set_path(&m, "Received: from fuzz"); break;
      default: (void)tv::mail::set_headers(&m, "Subject: s\nFrom: a@b"); break;
    }
    check(m);
  }
  return 0;
}
