// The session block: a received mail flattened and read back, and records a
// program made up or cut short refused.
#include <gtest/gtest.h>

#include <string>

#include "mail/session_block.h"

namespace tv::mail {
namespace {

TEST(SessionBlock, RoundTrip) {
  ReceivedMail m;
  m.mail_from = "ann@outside.net";
  m.recipients = {"bob@example.org", "cy@example.org notify=success"};
  m.username = "u";
  m.password = "p";
  m.client_address = "::ffff:10.1.2.3";
  m.text = "Subject: x\r\n\r\nbody\r\n";
  const std::string b = encode_session_block(m);
  EXPECT_EQ(b.size(), 46 + m.mail_from.size() + 15 + 1 + 29 + 2 + m.text.size());
  EXPECT_EQ(b.substr(8, 10), "0000000001");
  EXPECT_EQ(static_cast<uint8_t>(b[18]), 10);
  EXPECT_EQ(static_cast<uint8_t>(b[21]), 3);
  ReceivedMail back;
  ASSERT_TRUE(decode_session_block(b, &back));
  EXPECT_EQ(back.mail_from, m.mail_from);
  EXPECT_EQ(back.recipients, m.recipients);
  EXPECT_EQ(back.username, "u");
  EXPECT_EQ(back.password, "p");
  EXPECT_EQ(back.text, m.text);
  EXPECT_EQ(back.client_address, "10.1.2.3");
  EXPECT_EQ(back.Header("Subject"), "x");
}

TEST(SessionBlock, RefusesMadeUpAndCutRecords) {
  ReceivedMail m;
  m.mail_from = "a@b.c";
  m.recipients = {"d@e.f"};
  m.text = "x";
  const std::string good = encode_session_block(m);
  ReceivedMail out;
  EXPECT_FALSE(decode_session_block("not a session block", &out));
  EXPECT_FALSE(decode_session_block(good.substr(0, good.size() - 1), &out));   // data cut short
  std::string wrong = good;
  wrong[0] = 1;   // not the type
  EXPECT_FALSE(decode_session_block(wrong, &out));
  std::string backwards = good;
  backwards[30] = 100;   // recipients after the user name
  EXPECT_FALSE(decode_session_block(backwards, &out));
  std::string huge = good;
  huge[29] = '\x7f';   // a data length past the record
  EXPECT_FALSE(decode_session_block(huge, &out));
}

}  // namespace
}  // namespace tv::mail
