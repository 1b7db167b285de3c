// Packed decimal: packing text, unpacking, and REAL fields both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numeric/numeric.h"
#include "test_util.h"

namespace tv::numeric {
namespace {

using testing::R;
using testing::raised;
using testing::show;

TEST(Packed, TextToPacked) {
  struct Case { const char* text; std::vector<uint8_t> expect; };
  const Case cases[] = {
      {"+123", {0x12, 0x3C}},
      {"      +123", {0x12, 0x3C}},
      {"-12", {0x01, 0x2D}},
      {"        -12", {0x01, 0x2D}},
      {"", {0x0C}},
      {"-1+2", {0x01, 0x2C}},  // the last sign wins
      {"12.50", {0x01, 0x25, 0x0C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[kPackedMaxBytes];
    const int n = text_to_packed(out, c.text, static_cast<int>(std::string(c.text).size()));
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.expect);
  }
}

TEST(Packed, ThirtyTwoDigitsFillSeventeenBytes) {
  const std::string digits(40, '9');
  uint8_t out[kPackedMaxBytes];
  EXPECT_EQ(text_to_packed(out, digits.data(), 40), 17);
  EXPECT_EQ(out[0], 0x09);
  EXPECT_EQ(out[16], 0x9C);
}

TEST(Packed, Unpack) {
  struct Case { std::vector<uint8_t> bytes; const char* expect; };
  const Case cases[] = {
      {{0x12, 0x3C}, "123"}, {{0x01, 0x2D}, "-12"}, {{0x00, 0x12, 0x3F}, "123"},
      {{0x0D}, "-0"},        {{0x0C}, "0"},         {{0x00, 0x12, 0x3B}, "-123"},
      {{0x12, 0x34}, "1234"},  // no sign within the bytes: reading stops at their end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    char out[34];
    packed_to_digits(out, c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_STREQ(out, c.expect);
  }
}

TEST(Packed, ToReal) {
  struct Case { std::vector<uint8_t> bytes; int digits; int scale; int ok; const char* expect; };
  const Case cases[] = {
      {{0x12, 0x3C}, 3, 0, 1, "123"},
      {{0x01, 0x2D}, 3, 0, 1, "-12"},
      {{0x00, 0x00, 0x12, 0x5D}, 7, 1, 1, "-12.5"},
      {{0x00, 0x0C}, 3, 0, 1, "0"},
      {{0x00, 0x05, 0x0C}, 5, 3, 1, "0.05"},
      {{0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9C}, 19, 0, 0, "0"},  // 19 whole digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    REAL r{5, 5};
    EXPECT_EQ(packed_to_real(r, c.bytes.data(), c.digits, c.scale), c.ok);
    EXPECT_EQ(r, R(c.expect)) << show(r);
  }
}

TEST(Packed, FromReal) {
  struct Case { const char* v; int digits; int scale; std::vector<uint8_t> expect; };
  const Case cases[] = {
      {"123", 5, 0, {0x00, 0x12, 0x3C}},
      {"-12.5", 7, 1, {0x00, 0x00, 0x12, 0x5D}},
      {"0", 3, 0, {0x00, 0x0C}},
      {"1.239", 5, 2, {0x00, 0x12, 0x3C}},  // digits beyond the scale are dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    std::vector<uint8_t> field(c.expect.size() + 2, 0xEE);
    real_to_packed(field.data(), c.digits, c.scale, R(c.v));
    EXPECT_EQ(std::vector<uint8_t>(field.begin(), field.begin() + c.expect.size()), c.expect);
    EXPECT_EQ(field[c.expect.size()], 0xEE);  // nothing written past the field
    REAL back{};
    EXPECT_EQ(packed_to_real(back, field.data(), c.digits, c.scale), 1);
  }
}

TEST(Packed, FieldShorterThanValueIsConversionError) {
  uint8_t field[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // 12345 needs three bytes; a 3-digit field has two.
  EXPECT_EQ(raised([&] { real_to_packed(field, 3, 0, R("12345")); }), 271);
  EXPECT_EQ(field[0], 0xEE);
  EXPECT_EQ(field[1], 0xEE);
  EXPECT_EQ(field[2], 0xEE);
}

}  // namespace
}  // namespace tv::numeric
