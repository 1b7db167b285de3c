// Changing a received mail: headers, the text, attachments and the envelope,
// each change seen again through a fresh parse of the changed text.
#include <gtest/gtest.h>

#include <string>

#include "mail/codecs.h"
#include "mail/mail_edit.h"
#include "mail/received_mail.h"

namespace tv::mail {
namespace {

ReceivedMail parsed(std::string text) {
  ReceivedMail m;
  m.text = std::move(text);
  m.Parse();
  return m;
}

// The same text parsed from scratch: what a reader of the changed mail sees.
ReceivedMail reread(const ReceivedMail& m) { return parsed(m.text); }

const char kPlain[] = "From: ann@outside.net\r\nSubject: old\r\n continued\r\nTo: bob@example.org\r\n\r\nbody\r\n";

const std::string kMixed =
    "Subject: files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n"
    "preamble\r\n--BB\r\nContent-Type: text/plain\r\n\r\nfirst text\r\n"
    "--BB\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
    base64_encode_lines("AAAA") +
    "\r\n--BB\r\nContent-Type: text/plain\r\n\r\nsecond text\r\n"
    "--BB\r\nContent-Type: text/csv\r\nContent-Disposition: attachment; filename=b.csv\r\n\r\n1,2\r\n--BB--\r\n";

TEST(MailEdit, HeaderReplacedInsertedOrRefused) {
  struct Case {
    const char* name;
    const char* value;
    int result;
    const char* want;   // the header's value afterwards (nullptr: absent)
  } cases[] = {
      {"Subject", "new one", kEdited, " new one"},              // replaces the folded line whole
      {"Subject", "with end\r\n", kEdited, " with end"},        // a final CR LF is the line's own
      {"Reply-To", "cy@example.org", kEdited, " cy@example.org"},   // added after the last header
      {"Reply-To", "", kEdited, nullptr},                        // empty and absent: nothing added
      {"Subject", "x\r\nBcc: victim@evil.example", kEditBadValue, " old continued"},
      {"Subject", "x\nTo: victim@evil.example", kEditBadValue, " old continued"},
  };
  for (const Case& c : cases) {
    ReceivedMail m = parsed(kPlain);
    EXPECT_EQ(set_header(&m, c.name, c.value), c.result) << c.name << " " << c.value;
    const ReceivedMail r = reread(m);
    const std::string v = r.RawHeader(c.name);
    if (c.want == nullptr) EXPECT_EQ(r.headers.find(std::string(c.name) + ":"), std::string::npos);
    else EXPECT_EQ(v, c.want) << c.name;
    EXPECT_EQ(r.RawHeader("Bcc"), "");
    EXPECT_EQ(r.Text(false), "body\r\n") << "the body is untouched";
  }
}

TEST(MailEdit, HeadersAndPathReplaceTheirLines) {
  ReceivedMail m = parsed("Received: from a\r\n by b\r\nReturn-Path: <x@y>\r\nSubject: s\r\n\r\nbody\r\n");
  ASSERT_EQ(set_path(&m, "Received: from here\r\nDelivered-To: bob@example.org"), kEdited);
  EXPECT_EQ(m.text, "Received: from here\r\nDelivered-To: bob@example.org\r\nSubject: s\r\n\r\nbody\r\n");
  // An empty line in the value cannot end the header block early.
  ASSERT_EQ(set_headers(&m, "Subject: only\r\n\r\nX-Injected: body?\nFrom: a@b"), kEdited);
  EXPECT_EQ(m.text, "Subject: only\r\nX-Injected: body?\r\nFrom: a@b\r\n\r\nbody\r\n");
  EXPECT_EQ(reread(m).Text(false), "body\r\n");
}

TEST(MailEdit, TextReplacesTheFirstTextPartAndDropsTheOthers) {
  ReceivedMail m = parsed(kMixed);
  ASSERT_EQ(set_text(&m, "new\nlines"), kEdited);
  const ReceivedMail r = reread(m);
  EXPECT_EQ(r.Text(true), "new\r\nlines");
  ASSERT_EQ(r.Attachments().size(), 2u);
  EXPECT_EQ(r.Attachments()[0]->Decoded(), "AAAA");
  EXPECT_EQ(r.Attachments()[1]->filename, "b.csv");
  EXPECT_NE(r.text.find("--BB--"), std::string::npos);

  // A base64 text part gets its new text in base64; a plain mail its body.
  ReceivedMail b = parsed("Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                          base64_encode_lines("old") + "\r\n");
  ASSERT_EQ(set_text(&b, "caf\xe9"), kEdited);
  EXPECT_EQ(reread(b).Text(true), "caf\xe9") << "decoded, exactly the value";
  ReceivedMail p = parsed(kPlain);
  ASSERT_EQ(set_text(&p, "other"), kEdited);
  EXPECT_EQ(reread(p).Text(false), "other\r\n");
  EXPECT_EQ(reread(p).RawHeader("To"), " bob@example.org");
  // A mail of headers only gets its body after the empty line.
  ReceivedMail h = parsed("Subject: none\r\n");
  ASSERT_EQ(set_text(&h, "late"), kEdited);
  EXPECT_EQ(h.text, "Subject: none\r\n\r\nlate\r\n");
}

TEST(MailEdit, TextAddedToAMailWithoutOne) {
  // A multipart of attachments only: a new last part.
  ReceivedMail m = parsed(
      "Content-Type: multipart/mixed; boundary=Q\r\n\r\n--Q\r\nContent-Type: image/png\r\n"
      "Content-Disposition: attachment; filename=p.png\r\n\r\nPNG\r\n--Q--\r\n");
  ASSERT_EQ(set_text(&m, "hello"), kEdited);
  ReceivedMail r = reread(m);
  EXPECT_EQ(r.Text(false), "hello");
  ASSERT_EQ(r.Attachments().size(), 1u);
  EXPECT_EQ(r.Attachments()[0]->data, "PNG");
  // A mail that is one attachment becomes text plus that attachment.
  ReceivedMail one = parsed("Subject: pic\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                            base64_encode_lines("PNGDATA") + "\r\n");
  ASSERT_EQ(set_text(&one, "see the picture"), kEdited);
  r = reread(one);
  EXPECT_EQ(r.Text(false), "see the picture");
  ASSERT_EQ(r.Attachments().size(), 1u);
  EXPECT_EQ(r.Attachments()[0]->content_type, "image/png");
  EXPECT_EQ(r.Attachments()[0]->Decoded(), "PNGDATA");
  EXPECT_EQ(r.RawHeader("Subject"), " pic");
}

TEST(MailEdit, AttachmentRenamedRemovedOrReplaced) {
  ReceivedMail m = parsed(kMixed);
  ASSERT_EQ(set_attachment_name(&m, 1, "renamed.bin"), kEdited);
  ASSERT_EQ(set_attachment_name(&m, 2, "c.csv"), kEdited);   // an unquoted name
  ReceivedMail r = reread(m);
  ASSERT_EQ(r.Attachments().size(), 2u);
  EXPECT_EQ(r.Attachments()[0]->filename, "renamed.bin");
  EXPECT_EQ(r.Attachments()[0]->Decoded(), "AAAA");
  EXPECT_EQ(r.Attachments()[1]->filename, "c.csv");
  EXPECT_EQ(r.text.find("a.bin"), std::string::npos) << "name= and filename= both renamed";
  EXPECT_EQ(set_attachment_name(&m, 3, "x"), kEditNoSuchPart);
  EXPECT_EQ(set_attachment_name(&m, 1, "x\"\r\nBcc: v@evil.example"), kEditBadValue);

  ASSERT_EQ(set_attachment_content(&m, 2, "Content-Type: text/plain\r\nContent-Disposition: attachment; "
                                          "filename=\"d.txt\"\r\n\r\nreplaced\r\n"),
            kEdited);
  r = reread(m);
  ASSERT_EQ(r.Attachments().size(), 2u);
  EXPECT_EQ(r.Attachments()[1]->filename, "d.txt");
  EXPECT_EQ(r.Attachments()[1]->data, "replaced");
  EXPECT_NE(r.text.find("\r\n--BB--\r\n"), std::string::npos) << "the closing delimiter kept";

  ASSERT_EQ(set_attachment_name(&m, 1, ""), kEdited);
  r = reread(m);
  ASSERT_EQ(r.Attachments().size(), 1u);
  EXPECT_EQ(r.Attachments()[0]->filename, "d.txt");
  EXPECT_EQ(r.Text(false), "first textsecond text");
}

TEST(MailEdit, UuencodedFileRenamedAndKeptWithANewText) {
  ReceivedMail m = parsed("Subject: uu\r\n\r\nbefore\r\nbegin 644 hi.txt\r\n):&D@=&AE<F4*\r\n`\r\nend\r\nafter\r\n");
  ASSERT_EQ(set_attachment_name(&m, 1, "ho.txt"), kEdited);
  ASSERT_EQ(set_text(&m, "fresh"), kEdited);
  const ReceivedMail r = reread(m);
  ASSERT_EQ(r.Attachments().size(), 1u);
  EXPECT_EQ(r.Attachments()[0]->filename, "ho.txt");
  EXPECT_EQ(r.Attachments()[0]->Decoded(), "hi there\n");
  EXPECT_EQ(r.Text(false), "fresh\r\n");
}

TEST(MailEdit, Envelope) {
  ReceivedMail m = parsed(kPlain);
  ASSERT_EQ(set_recipients(&m, "a@x.org;;B@y.org;"), kEdited);
  EXPECT_EQ(m.recipients, (std::vector<std::string>{"a@x.org", "", "B@y.org"}));
  ASSERT_EQ(set_recipient(&m, 2, "c@z.org"), kEdited);
  ASSERT_EQ(set_recipient(&m, 9, "d@z.org"), kEdited);
  EXPECT_EQ(m.recipients, (std::vector<std::string>{"a@x.org", "c@z.org", "B@y.org", "d@z.org"}));
  EXPECT_EQ(set_recipients(&m, "a@x.org;e@x.org>\r\nRCPT TO:<v@evil.example"), kEditBadValue);
  EXPECT_EQ(m.recipients.size(), 4u) << "a refused list changes nothing";
  EXPECT_EQ(set_sender(&m, "a@b>"), kEditBadValue);
  ASSERT_EQ(set_sender(&m, ""), kEdited);
  EXPECT_EQ(m.mail_from, "");
}

}  // namespace
}  // namespace tv::mail
