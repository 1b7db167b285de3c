// UUID$, RNDBYTES$ and _GID: forms, lengths and uniqueness.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "builtins/encoders.h"
#include "call_support.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

class IdentifierTest : public testing::InstalledCallFixture {};

TEST_F(IdentifierTest, UuidForms) {
  struct Case {
    int format;
    size_t length;
  };
  const Case cases[] = {{0, 22}, {1, 32}, {2, 36}, {3, 38}, {-1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(text_call(147, {integer_operand(c.format)}).size(), c.length);
  }
  const std::string dashed = text_call(147, {integer_operand(2)});
  EXPECT_EQ(dashed[8], '-');
  EXPECT_EQ(dashed[14], '4');  // version 4
  EXPECT_NE(std::string("89AB").find(dashed[19]), std::string::npos);  // RFC 4122 variant
  const std::string braced = text_call(147, {integer_operand(3)});
  EXPECT_EQ(braced.front(), '{');
  EXPECT_EQ(braced.back(), '}');
  for (char c : text_call(147, {})) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) seen.insert(text_call(147, {integer_operand(1)}));
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(text_call(147, {integer_operand(1), integer_operand(70)}).size(), 70u);
  EXPECT_EQ(text_call(147, {integer_operand(1), integer_operand(5)}).size(), 5u);
  // The short form is the identifier's 16 bytes in URL-safe base64: decoded,
  // byte 7 carries version 4 and byte 8 the RFC 4122 variant.
  for (int i = 0; i < 50; ++i) {
    std::string b64 = text_call(147, {});
    for (char& c : b64) c = c == '-' ? '+' : c == '_' ? '/' : c;
    const std::string raw = base64_decode(b64 + "==");
    ASSERT_EQ(raw.size(), 16u) << b64;
    EXPECT_EQ(static_cast<unsigned char>(raw[7]) >> 4, 4) << b64;
    EXPECT_EQ(static_cast<unsigned char>(raw[8]) >> 6, 2) << b64;
  }
  // A long join (its random bytes come in blocks): every identifier is whole,
  // marked version 4, and none repeats.
  const std::string joined = text_call(147, {integer_operand(2), integer_operand(36 * 5000 + 7)});
  ASSERT_EQ(joined.size(), size_t(36 * 5000 + 7));
  std::set<std::string> ids;
  for (size_t at = 0; at + 36 <= joined.size(); at += 36) {
    ASSERT_EQ(joined[at + 8], '-') << at;
    ASSERT_EQ(joined[at + 14], '4') << at;
    ids.insert(joined.substr(at, 36));
  }
  EXPECT_EQ(ids.size(), 5000u);
  try {
    text_call(147, {integer_operand(4)});
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), status::BADFORMAT);
  }
}

TEST_F(IdentifierTest, RandomBytesAndGid) {
  EXPECT_EQ(text_call(246, {integer_operand(40)}).size(), 40u);
  EXPECT_EQ(text_call(246, {integer_operand(-3)}).size(), 0u);
  EXPECT_EQ(text_call(246, {}).size(), 16u);
  EXPECT_NE(text_call(246, {integer_operand(32)}), text_call(246, {integer_operand(32)}));
  const std::string gid = text_call(347, {});
  ASSERT_EQ(gid.size(), 30u);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(gid[size_t(i)])));
}

}  // namespace
}  // namespace tv::builtins
