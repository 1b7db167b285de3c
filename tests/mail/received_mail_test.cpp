// Received-mail parsing: MIME parts, transfer encodings, uuencoded files,
// encoded words, and bounds on hostile structure.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tv::mail
