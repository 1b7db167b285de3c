// Base64, URL, RTF and HTML encoders and decoders, and XOR$.
#include "builtins/encoders.h"

#include <gtest/gtest.h>

#include <string>

#include "call_support.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

TEST(Encoders, Base64) {
  EXPECT_EQ(base64_encode("abc", 1), "YWJj");
  EXPECT_EQ(base64_encode("ab", 1), "YWI=");
  EXPECT_EQ(base64_encode("a", 1), "YQ==");
  EXPECT_EQ(base64_encode("", 1), "");
  const std::string b57(57, 'x'), b58(58, 'x');
  EXPECT_EQ(base64_encode(b57, 1).size(), 76u);
  const std::string e58 = base64_encode(b58, 1);
  ASSERT_EQ(e58.size(), 82u);
  EXPECT_EQ(e58.substr(76, 2), "\r\n");
  EXPECT_EQ(base64_encode(b58, 0).size(), 80u);
  EXPECT_EQ(base64_decode("YWJj"), "abc");
  EXPECT_EQ(base64_decode("YQ=="), "a");
  EXPECT_EQ(base64_decode("YQ="), "");
  EXPECT_EQ(base64_decode("YQ"), "");
  EXPECT_EQ(base64_decode("===="), std::string(1, '\0'));
  EXPECT_EQ(base64_decode(base64_encode(b58, 1)), b58);  // line breaks are stepped over
  std::string all;
  for (int c = 0; c < 256; ++c) all += char(c);
  EXPECT_EQ(base64_decode(base64_encode(all, 1)), all);
}

TEST(Encoders, UrlRtfHtml) {
  EXPECT_EQ(url_encode("a b&c"), "a+b%26c");
  EXPECT_EQ(url_encode("\xe9"), "%E9");
  EXPECT_EQ(url_encode("!\"'()*-._~"), "!\"'()*-._~");
  EXPECT_EQ(url_decode("%41%zz+"), "A  ");
  EXPECT_EQ(url_decode("100%"), "100%");
  EXPECT_EQ(url_decode("1%4"), "1%4");  // a pair cut short is copied
  EXPECT_EQ(rtf_encode("{x}"), "\\'7Bx\\'7D");
  std::string out;
  ASSERT_EQ(rtf_decode("\\'7Bx\\'7D", out), 0);
  EXPECT_EQ(out, "{x}");
  EXPECT_EQ(rtf_decode("ab\\", out), status::BADFORMAT);
  EXPECT_EQ(rtf_decode("a\\b", out), 336);
  ASSERT_EQ(rtf_decode("\\par x", out), 0);
  EXPECT_EQ(out, "\\par x");
  ASSERT_EQ(rtf_decode("\\'4", out), 0);  // cut short: copied
  EXPECT_EQ(out, "\\'4");
  EXPECT_EQ(html_encode("<a b>"), "&#X3C;a b&#X3E;");
  ASSERT_EQ(html_decode("&#X3C;", out), 0);
  EXPECT_EQ(out, "<");
  ASSERT_EQ(html_decode("&amp;", out), 0);
  EXPECT_EQ(out, "&amp;");
  ASSERT_EQ(html_decode("x&#x41", out), 0);  // without its ";" at the very end
  EXPECT_EQ(out, "xA");
  EXPECT_EQ(html_decode("x&#X4", out), status::BADFORMAT);
  // A UTF-8 character is one reference of its code point (four digits at
  // least); a byte that begins no character keeps its two digits. Both
  // decode back to the bytes they came from.
  struct Case {
    const char* text;
    const char* html;
    const char* rtf;
  };
  const Case cases[] = {
      {"\xC3\x89vans", "&#X00C9;vans", "\\u201?vans"},
      {"\xE6\x97\xA5", "&#X65E5;", "\\u26085?"},
      {"\xEF\xBC\xA1", "&#XFF21;", "\\u-223?"},
      {"\xF0\x9F\x98\x80", "&#X1F600;", "\\u-10179?\\u-8704?"},
      {"\xE9t\xE9", "&#XE9;t&#XE9;", "\\'E9t\\'E9"},
      {"\xC3", "&#XC3;", "\\'C3"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(html_encode(c.text), c.html);
    EXPECT_EQ(rtf_encode(c.text), c.rtf);
    ASSERT_EQ(html_decode(c.html, out), 0);
    EXPECT_EQ(out, c.text);
    ASSERT_EQ(rtf_decode(c.rtf, out), 0);
    EXPECT_EQ(out, c.text);
  }
  ASSERT_EQ(html_decode("&#xe9;&#X00e9;", out), 0);  // two digits: the byte; more: the character
  EXPECT_EQ(out, "\xE9\xC3\xA9");
  ASSERT_EQ(rtf_decode("\\user", out), 0);  // a control word that is no \uN is copied
  EXPECT_EQ(out, "\\user");
}

class EncoderFunctionTest : public testing::InstalledCallFixture {};

TEST_F(EncoderFunctionTest, Handlers) {
  EXPECT_EQ(text_call(332, {string_operand("abc")}), "YWJj");
  EXPECT_EQ(text_call(332, {string_operand(std::string(58, 'x')), integer_operand(0)}).size(), 80u);
  EXPECT_EQ(text_call(331, {string_operand("YWJj")}), "abc");
  EXPECT_EQ(text_call(326, {string_operand("a b")}), "a+b");
  EXPECT_EQ(text_call(325, {string_operand("a+b")}), "a b");
  EXPECT_EQ(text_call(328, {string_operand("{")}), "\\'7B");
  EXPECT_EQ(text_call(327, {string_operand("\\'7B")}), "{");
  EXPECT_EQ(text_call(330, {string_operand("<")}), "&#X3C;");
  EXPECT_EQ(text_call(329, {string_operand("&#X3C;")}), "<");
  EXPECT_EQ(text_call(339, {string_operand("AB"), string_operand("  ")}), "ab");
  EXPECT_EQ(text_call(339, {string_operand(""), string_operand("")}), "");
  try {
    text_call(339, {string_operand("A"), string_operand("AB")});
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), 273);
  }
  try {
    text_call(327, {string_operand("x\\")});
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), 336);
  }
}

}  // namespace
}  // namespace tv::builtins
