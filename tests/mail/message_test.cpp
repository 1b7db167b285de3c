// The outgoing message: address formatting and parsing, body normalisation,
// quoted-printable, encoded words, header injection, MIME layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "mail/message.h"

namespace tv::mail {
namespace {

TEST(Address, Formats) {
  struct Case {
    Address a;
    std::string out;
  } cases[] = {{{"", "a@b.c"}, "a@b.c"},
               {{"a@b.c", "a@b.c"}, "a@b.c"},
               {{"Ann Lee", "ann@b.c"}, "Ann Lee <ann@b.c>"},
               {{"J. Smith", "js@b.c"}, "\"J. Smith\" <js@b.c>"},
               // An injected line break is left out: the value stays on one line.
               {{"Evil\r\nBcc: x@y", "e@b.c"}, "\"EvilBcc: x@y\" <e@b.c>"}};
  for (const Case& k : cases) EXPECT_EQ(k.a.Format(), k.out);
}

TEST(Recipients, ParsesListsAndRejectsBrokenPieces) {
  std::vector<Address> out;
  ASSERT_TRUE(parse_recipients(" Ann <ann@b.c>; bob@b.c,, \"Lee, J\" <j@b.c>", &out));
  ASSERT_EQ(out.size(), 4u);   // the quoted comma cuts too
  EXPECT_EQ(out[0].name, "Ann");
  EXPECT_EQ(out[0].address, "ann@b.c");
  EXPECT_EQ(out[1].address, "bob@b.c");
  EXPECT_EQ(out[3].address, "j@b.c");
  EXPECT_FALSE(parse_recipients("a@b.c, Bad <x@y", &out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(parse_recipients("x@y>", &out));
}

TEST(BodyText, LineEndsAndLeadingDots) {
  EXPECT_EQ(normalise_body_text("a\rb\r\nc\nd"), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(normalise_body_text(".start\n.\nmid.dle"), "..start\r\n..\r\nmid.dle");
}

TEST(QuotedPrintable, EscapesAndSoftBreaks) {
  EXPECT_EQ(encode_quoted_printable("a=b\xe9\tc\r\nd"), "a=3Db=E9\tc\r\nd");
  const std::string letters(200, 'x');
  const std::string qp = encode_quoted_printable(letters);
  EXPECT_EQ(qp, letters.substr(0, 77) + "=\r\n" + letters.substr(0, 77) + "=\r\n" + letters.substr(0, 46));
  // With spaces each cut falls after a space, no line passes 78 characters.
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  const std::string wq = encode_quoted_printable(words);
  size_t start = 0;
  for (size_t e; (e = wq.find("=\r\n", start)) != std::string::npos; start = e + 3) {
    EXPECT_LE(e - start, 78u);
    EXPECT_EQ(wq[e - 1], ' ');
  }
  // A full stop that starts a line only through a soft break is doubled.
  const std::string dotted = std::string(77, 'y') + ".z";
  EXPECT_EQ(encode_quoted_printable(dotted), std::string(77, 'y') + "=\r\n..z");
}

TEST(Message, PlainMessageIsByteExact) {
  Message m;
  m.date_override = "Tue, 15 Dec 2026 14:55:00 +0100";
  m.sender = {"Ann Lee", "ann@example.org"};
  m.reply_to = m.sender;
  m.AddMultipleRecipients("bob@example.org, Cy <cy@example.org>", kTo);
  m.AddMultipleRecipients("hidden@example.org", kBcc);
  m.subject = "Hello";
  m.SetPlainText("Line one\n.dot\n");
  std::string wire;
  ASSERT_TRUE(m.WireText(&wire));
  EXPECT_EQ(wire,
            "From: Ann Lee <ann@example.org>\r\n"
            "To: bob@example.org,Cy <cy@example.org>\r\n"
            "Subject: Hello\r\n"
            "Date: Tue, 15 Dec 2026 14:55:00 +0100\r\n"
            "X-Mailer: CSMTPConnection v2.24\r\n"
            "Content-Type: text/plain;\r\n\tcharset=iso-8859-1\r\n"
            "Reply-To: Ann Lee <ann@example.org>\r\n"
            "\r\n"
            "Line one\r\n..dot\r\n");
}

TEST(Message, HeaderValuesCannotAddLines) {
  Message m;
  m.sender = {"", "a@b.c"};
  m.AddRecipient({"", "t@b.c"}, kTo);
  m.subject = "Hi\r\nBcc: victim@evil.example\r\n\r\nbody";
  m.extra_headers.push_back("X-Tag: 1\nX-Other: 2");
  const std::string h = m.Header();
  EXPECT_NE(h.find("Subject: HiBcc: victim@evil.examplebody\r\n"), std::string::npos);
  EXPECT_EQ(h.find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(h.find("X-Tag: 1X-Other: 2\r\n"), std::string::npos);
  for (size_t i = 0; i < h.size(); ++i) {
    if (h[i] == '\n') {
      EXPECT_EQ(h[i - 1], '\r');
    }
  }
}

TEST(Message, EncodedWordSubject) {
  Message m;
  EXPECT_EQ(m.EncodeHeaderWord("plain text"), "plain text");
  EXPECT_EQ(m.EncodeHeaderWord("caf\xe9 au_lait?"), "=?iso-8859-1?q?caf=E9_au=5Flait=3F?=");
}

TEST(Message, MimeWithAttachment) {
  char path[] = "/tmp/tv_mail_attach_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string bytes(100, '\x01');
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 100);
  close(fd);
  Message m;
  m.sender = {"", "a@b.c"};
  m.AddRecipient({"", "t@b.c"}, kTo);
  m.SetPlainText("Text part");
  EXPECT_EQ(m.AddMultipleAttachments(std::string(path) + "; /nonexistent/file"), 1);
  std::string wire;
  ASSERT_TRUE(m.WireText(&wire));
  const std::string b = m.Root().Boundary();
  EXPECT_EQ(b.size(), 36u);
  EXPECT_NE(wire.find("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + b + "\"\r\n"),
            std::string::npos);
  EXPECT_NE(wire.find("\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" + b +
                      "\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n\r\nText part"),
            std::string::npos);
  const std::string title = std::string(path).substr(5);
  EXPECT_NE(wire.find("Content-Disposition: attachment; filename=\"" + title + "\"\r\n\r\nAQEB"), std::string::npos);
  EXPECT_EQ(wire.substr(wire.size() - b.size() - 6), "\r\n--" + b + "--");
  std::remove(path);
}

TEST(Message, MimeModeMovesTheTextIntoAPart) {
  Message m;
  m.SetPlainText("kept");
  m.SetMimeMode(true);
  ASSERT_EQ(m.Root().ChildCount(), 1u);
  EXPECT_EQ(m.Root().ContentType(), "multipart/mixed");
  EXPECT_EQ(m.Root().Child(0)->BodyText(), "kept");
  EXPECT_EQ(m.Root().FindChildByType("TEXT/PLAIN"), nullptr);
}

TEST(Html, ToText) {
  EXPECT_EQ(html_to_text("<html><body bgcolor=x><p>Hi <b>there</b></p></BODY></html>"), "Hi there");
}

}  // namespace
}  // namespace tv::mail
