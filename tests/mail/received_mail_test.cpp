// Received-mail parsing: MIME parts, transfer encodings, uuencoded files,
// encoded words, and bounds on hostile structure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "mail/codecs.h"
#include "mail/received_mail.h"

namespace tv::mail {
namespace {

ReceivedMail parsed(std::string text) {
  ReceivedMail m;
  m.text = std::move(text);
  m.Parse();
  return m;
}

TEST(ReceivedMail, MultipartWithBase64Attachment) {
  const std::string data(300, '\x7f');
  const ReceivedMail m = parsed(
      "Subject: files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"----=_B_1\"\r\n\r\n"
      "------=_B_1\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
      "------=_B_1\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"x.bin\"\r\nContent-Transfer-Encoding: BASE64\r\n\r\n" +
      base64_encode_lines(data) + "\r\n------=_B_1--\r\n");
  ASSERT_EQ(m.parts.size(), 2u);
  EXPECT_EQ(m.Text(true), "see attached");
  const auto files = m.Attachments();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]->filename, "x.bin");
  EXPECT_EQ(files[0]->Decoded(), data);
  EXPECT_EQ(m.Header("Subject"), "files");
}

TEST(ReceivedMail, NestedPartsAndQuotedPrintable) {
  const ReceivedMail m = parsed(
      "Content-Type: multipart/mixed; boundary=outer\r\n\r\npreamble\r\n--outer\r\n"
      "Content-Type: multipart/alternative; boundary=inner\r\n\r\n--inner\r\n"
      "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "caf=E9 soft=\r\nbreak\r\n--inner--\r\n--outer--\r\n");
  ASSERT_EQ(m.parts.size(), 1u);
  EXPECT_EQ(m.Text(true), "caf\xe9 softbreak");
}

TEST(ReceivedMail, UuencodedFileInText) {
  const ReceivedMail m = parsed("Subject: uu\r\n\r\nbefore\r\nbegin 644 hi.txt\r\n):&D@=&AE<F4*\r\n`\r\nend\r\nafter\r\n");
  const auto files = m.Attachments();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]->filename, "hi.txt");
  EXPECT_EQ(files[0]->Decoded(), "hi there\n");
  EXPECT_EQ(m.Text(true), "before\r\nafter\r\n");
}

TEST(ReceivedMail, EmptyPartBetweenDelimiters) {
  // Two delimiter lines in a row hold an empty part, not the rest of the mail.
  const ReceivedMail m = parsed(
      "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n--B\r\nContent-Type: text/plain\r\n\r\nonly\r\n--B--\r\n");
  ASSERT_EQ(m.parts.size(), 2u);
  EXPECT_EQ(m.parts[0].raw, "");
  EXPECT_EQ(m.Text(false), "only");
}

TEST(EncodedWords, QAndBAndPlain) {
  EXPECT_EQ(decode_encoded_words(" =?utf-8?B?R3LDvMOfZQ==?= =?iso-8859-1?q?caf=E9_x?="), " Gr\xc3\xbc\xc3\x9f" "ecaf\xe9 x");
  EXPECT_EQ(decode_encoded_words("plain =? not a word"), "plain =? not a word");
  EXPECT_EQ(decode_encoded_words("=?x?Z?abc?="), "=?x?Z?abc?=");
}

TEST(ReceivedMail, HostileStructureStaysBounded) {
  // Parts nested far deeper than the bound, an unclosed boundary, a header
  // without an end: parsing ends, and nothing is lost past the bound.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  deep += "\r\nleaf\r\n";
  const ReceivedMail m = parsed(deep);
  EXPECT_EQ(m.parts.size(), 1u);
  const ReceivedMail open = parsed("Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n\r\nnever closed");
  EXPECT_EQ(open.Text(false), "never closed");
  const ReceivedMail headless = parsed("Subject: only a header");
  EXPECT_EQ(headless.parts.size(), 1u);
  EXPECT_LE(uudecode("M" + std::string(3, '\xff') + "\r\n" + std::string(5000, '!')).size(), 90u);
}

HeaderStamp fixed_stamp(long utc_offset, std::string host) {
  HeaderStamp s;
  s.local.tm_year = 2026 - 1900;
  s.local.tm_mon = 2;
  s.local.tm_mday = 2;
  s.local.tm_hour = 9;
  s.local.tm_min = 5;
  s.local.tm_sec = 7;
  s.local.tm_wday = 1;
  s.local.tm_gmtoff = utc_offset;
  s.millisecond = 45;
  s.process_id = 4321;
  s.counter = 7;
  s.host = std::move(host);
  return s;
}

TEST(MissingHeaders, AddedAfterTheLastHeaderLine) {
  const std::string date = "Date: Mon, 02 Mar 2026 09:05:07 +0100\r\n";
  const std::string id = "Message-ID: <20263295745.4321.7@mx.example.org>\r\n";
  const std::string from = "from: sender@x.org\r\n";
  struct Case {
    const char* what;
    std::string sender, text, expected;
  };
  const Case cases[] = {
      {"all present, any case", "sender@x.org",
       "DATE: today\r\nmessage-id: <a@b>\r\nFROM: me\r\n\r\nbody\r\n",
       "DATE: today\r\nmessage-id: <a@b>\r\nFROM: me\r\n\r\nbody\r\n"},
      {"none present", "sender@x.org", "Subject: s\r\nTo: a@b\r\n\r\nbody\r\n",
       "Subject: s\r\nTo: a@b\r\n" + date + id + from + "\r\nbody\r\n"},
      {"after a folded line; body lines and look-alike names do not count", "sender@x.org",
       "X-Date: 1\r\nDated: 2\r\nDate : 3\r\nFrom: A\r\n <a@b>\r\nMessage-ID: <x@y>\r\n\r\nDate: later\r\n",
       "X-Date: 1\r\nDated: 2\r\nDate : 3\r\nFrom: A\r\n <a@b>\r\nMessage-ID: <x@y>\r\n" + date +
           "\r\nDate: later\r\n"},
      {"an empty value counts as present", "", "Date:\r\nFrom:\r\n\r\nx\r\n", "Date:\r\nFrom:\r\n" + id + "\r\nx\r\n"},
      {"no header lines", "sender@x.org", "\r\nbody\r\n", date + id + from + "\r\nbody\r\n"},
      {"no body, no final line end", "sender@x.org", "Subject: s", "Subject: s\r\n" + date + id + from},
      {"empty envelope sender", "", "Date: d\r\nMessage-ID: <a@b>\r\n\r\nx\r\n",
       "Date: d\r\nMessage-ID: <a@b>\r\nfrom: <>\r\n\r\nx\r\n"},
      {"line breaks in the envelope sender", "a@b\r\nBcc: c@d\n", "Date: d\r\nMessage-ID: <a@b>\r\n\r\nx\r\n",
       "Date: d\r\nMessage-ID: <a@b>\r\nfrom: a@bBcc: c@d\r\n\r\nx\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceivedMail m = parsed(c.text);
    m.mail_from = c.sender;
    add_missing_headers(&m, fixed_stamp(3600, "mx.example.org"));
    EXPECT_EQ(m.text, c.expected);
    // The mail is parsed again: its header block holds the new lines.
    EXPECT_EQ(parsed(m.text).headers, m.headers);
  }
}

TEST(MissingHeaders, ValuesAsReadBackAndPartsKept) {
  ReceivedMail m = parsed(
      "Subject: files\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n"
      "hello\r\n--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n\r\nxyz\r\n--B--\r\n");
  m.mail_from = "s@x.org";
  add_missing_headers(&m, fixed_stamp(-16200, "mx.example.org"));
  EXPECT_EQ(m.Header("Date"), "Mon, 02 Mar 2026 09:05:07 -0430");
  EXPECT_EQ(m.Header("Message-ID"), "<20263295745.4321.7@mx.example.org>");
  EXPECT_EQ(m.Header("From"), "s@x.org");
  EXPECT_EQ(m.Text(true), "hello");
  ASSERT_EQ(m.Attachments().size(), 1u);
  EXPECT_EQ(m.Attachments()[0]->Decoded(), "xyz");
  EXPECT_EQ(m.text.substr(m.Attachments()[0]->data_begin, 3), "xyz");

  // A host name that cannot stand in a message id gives "localhost".
  for (const char* host : {"", "bad host", "a..b", ".a", "a\r\nb"}) {
    ReceivedMail n = parsed("\r\nx\r\n");
    add_missing_headers(&n, fixed_stamp(0, host));
    EXPECT_EQ(n.Header("Message-ID"), "<20263295745.4321.7@localhost>") << host;
    EXPECT_EQ(n.Header("Date"), "Mon, 02 Mar 2026 09:05:07 +0000");
  }
}

TEST(MissingHeaders, StampsOfOneProcessNeverRepeat) {
  const HeaderStamp a = header_stamp_now(), b = header_stamp_now();
  EXPECT_EQ(a.process_id, static_cast<long>(getpid()));
  EXPECT_NE(a.counter, b.counter);
  ReceivedMail m1 = parsed("\r\nx\r\n"), m2 = parsed("\r\nx\r\n");
  add_missing_headers(&m1, a);
  add_missing_headers(&m2, b);
  EXPECT_NE(m1.Header("Message-ID"), m2.Header("Message-ID"));
  EXPECT_GE(a.local.tm_year + 1900, 2024);
}

}  // namespace
}  // namespace tv::mail
