// The base64 coder (lenient decoding, buffer reuse), MD5 and HMAC-MD5 against
// the RFC 1321 and RFC 2104 examples.
#include <gtest/gtest.h>

#include <string>

#include "mail/codecs.h"

namespace tv::mail {
namespace {

TEST(Base64Coder, EncodesWithPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"Username:", "VXNlcm5hbWU6"},
               {std::string("\0\xff\x10", 3), "AP8Q"}};
  Base64Coder c;
  for (const Case& k : cases) {
    c.Encode(k.in.data(), k.in.size());
    EXPECT_EQ(c.Encoded(), k.out) << k.in;
    if (!k.out.empty()) {
      EXPECT_EQ(c.EncodedData()[c.EncodedLength()], '\0');   // readable as text
    }
    c.Decode(k.out.data(), k.out.size());
    EXPECT_EQ(c.Decoded(), k.in);
  }
}

TEST(Base64Coder, ZeroBytesAllocateNothing) {
  Base64Coder c;
  c.Encode("", 0);
  EXPECT_EQ(c.EncodedLength(), 0u);
  EXPECT_EQ(c.EncodedCapacity(), 0u);
}

TEST(Base64Coder, DecodingSkipsLineBreaksAndIgnoresTheHighBit) {
  std::string data(300, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  const std::string lines = base64_encode_lines(data);
  ASSERT_NE(lines.find("\r\n"), std::string::npos);
  EXPECT_EQ(lines.substr(0, 78).substr(76), "\r\n");
  EXPECT_EQ(base64_decode(lines), data);
  std::string high = "YWJj";
  for (char& ch : high) ch = static_cast<char>(ch | 0x80);
  EXPECT_EQ(base64_decode(high), "abc");
  EXPECT_EQ(base64_decode("YWI="), "ab");
  EXPECT_EQ(base64_decode("YQ=="), "a");
}

TEST(Base64Coder, BuffersGrowInPagesAndAreReused) {
  Base64Coder c;
  std::string big(4096, 'x');
  c.Encode(big.data(), big.size());
  EXPECT_EQ(c.EncodedCapacity(), 12288u);   // 2 * 4096 asked, next whole page above
  c.Encode("ab", 2);
  EXPECT_EQ(c.EncodedCapacity(), 12288u);
  EXPECT_EQ(std::string(c.EncodedData()), "YWI=");
}

TEST(Base64Lines, FiftySevenBytesMakeOneFullLine) {
  const std::string body = base64_encode_lines(std::string(57, 'q'));
  EXPECT_EQ(body.size(), 78u);
  EXPECT_EQ(body.substr(76), "\r\n");
}

TEST(Md5, RfcExamples) {
  struct Case {
    std::string in, hex;
  } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
               {"abc", "900150983cd24fb0d6963f7d28e17f72"},
               {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                "57edf4a22be3c955ac49da2e2107b67a"}};
  for (const Case& k : cases) {
    uint8_t d[16];
    md5_digest(k.in.data(), k.in.size(), d);
    EXPECT_EQ(hex_lower(d, 16), k.hex);
  }
}

TEST(HmacMd5, RfcExamplesAndLongKeys) {
  uint8_t d[16];
  const std::string key1(16, '\x0b');
  hmac_md5("Hi There", 8, key1.data(), key1.size(), d);
  EXPECT_EQ(hex_lower(d, 16), "9294727a3638bb1c13f48ef8158bfc9d");
  hmac_md5("what do ya want for nothing?", 28, "Jefe", 4, d);
  EXPECT_EQ(hex_lower(d, 16), "750c783e6ab0b503eaa86e310a5db738");
  // RFC 2202: an 80-byte key is replaced by its digest.
  const std::string key80(80, '\xaa');
  const std::string text = "Test Using Larger Than Block-Size Key - Hash Key First";
  hmac_md5(text.data(), text.size(), key80.data(), key80.size(), d);
  EXPECT_EQ(hex_lower(d, 16), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
  // The CRAM-MD5 example of RFC 2195.
  const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
  hmac_md5(challenge.data(), challenge.size(), "tanstaaftanstaaf", 16, d);
  EXPECT_EQ(hex_lower(d, 16), "b913a602c7eda7a495b4e6e7334d3890");
}

}  // namespace
}  // namespace tv::mail
