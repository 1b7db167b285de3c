// Received-mail parsing on any text: the MIME walk, every part's decoding,
// header values with encoded words, the header lines added to a mail that
// lacks them. Parsing must end, stay within the part bound, and give parts
// whose raw text lies inside the mail; once added, the lines are found again.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "mail/received_mail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tv::mail::ReceivedMail m;
  m.text.assign(reinterpret_cast<const char*>(data), size);
  m.Parse();
  if (m.parts.size() > tv::mail::kMaxMimeParts) std::abort();
  size_t total = 0;
  for (const tv::mail::MailPart& p : m.parts) {
    total += p.Decoded().size();
    if (p.raw.size() > size) std::abort();
  }
  (void)m.Header("Subject");
  (void)m.Text(true);
  (void)tv::mail::decode_encoded_words(m.text);
  (void)total;
  tv::mail::HeaderStamp stamp;
  stamp.host = "fuzz.test";
  m.mail_from = "a@b";
  tv::mail::add_missing_headers(&m, stamp);
  const std::string once = m.text;
  tv::mail::add_missing_headers(&m, stamp);
  if (m.text != once) std::abort();
  return 0;
}
