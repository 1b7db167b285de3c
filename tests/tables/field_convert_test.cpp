// Field conversion by data type: reads of given bytes, writes of given values,
// and every type's round trip, each a table of cases.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "builtins/calendar.h"
#include "numeric/real_format.h"
#include "runtime/dynamic_value.h"
#include "runtime/status_codes.h"
#include "tables/ebcdic.h"
#include "tables/field_convert.h"
#include "tables/table_definition.h"

namespace tv::tables {
namespace {

using numeric::REAL;

FieldDef make_field(int type, int length, int attributes = 0, int scale = 0, int date_order = 1) {
  FieldDef f;
  std::strcpy(f.name, "F");
  f.name_length = 1;
  f.data_type = static_cast<uint8_t>(type);
  f.length = length;
  f.attributes = static_cast<uint8_t>(attributes);
  f.scale = static_cast<uint8_t>(scale);
  f.date_order = static_cast<uint8_t>(date_order);
  f.value_class = field$value_class(f);
  return f;
}

std::string real_str(const REAL& r) {
  char buf[80];
  int width = 64;
  if (!numeric::real_to_text(width, buf, r, 16, 0)) return "?";
  return std::string(buf, size_t(width));
}

// The register as "I:n", "R:text" or "S:text".
std::string shown() {
  const FieldValue& v = field$register();
  switch (v.value_class) {
    case kClassInteger: return "I:" + std::to_string(v.integer);
    case kClassReal: return "R:" + real_str(v.real);
    case kClassString: return "S:" + v.text;
    default: return "none";
  }
}

std::string read_field(const FieldDef& f, const std::string& bytes) {
  std::string error;
  const int st = field$to_value(nullptr, int32_t(bytes.size()), bytes.data(), f, 0, 0, &error);
  return st != 0 ? "E:" + std::to_string(st) : shown();
}

LanguageValue int_value(int32_t n) { return LanguageValue{kClassInteger, n, {}, {}}; }
LanguageValue real_value(int64_t whole, int64_t fraction) { return LanguageValue{kClassReal, 0, {whole, fraction}, {}}; }
LanguageValue text_value(std::string_view t) { return LanguageValue{kClassString, 0, {}, t}; }

std::string ebcdic(std::string s) {
  ascii_to_ebcdic(s.data(), s.data(), s.size());
  return s;
}

std::string le(uint64_t v, int n) {
  std::string s(size_t(n), '\0');
  for (int i = 0; i < n; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

int32_t day_of(int y, int m, int d) {
  int32_t days = 0;
  EXPECT_EQ(builtins::date$to_days(y, m, d, days), 1);
  return days;
}

// Windows file time (100 ns from 1601) of a day and second of day.
uint64_t file_time(int y, int m, int d, int seconds) {
  return uint64_t(day_of(y, m, d) - day_of(1601, 1, 1)) * 864000000000ULL + uint64_t(seconds) * 10000000ULL;
}

TEST(FieldConvert, TypeCodes) {
  for (int type = 1; type <= 18; ++type) {
    const std::string_view code = field$type_code(type);
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(field$type_of_code(code[0], code[1]), type);
  }
  EXPECT_EQ(field$type_code(kTypeC3), "C3");
  EXPECT_EQ(field$type_code(19), "");
  EXPECT_EQ(field$type_code(0), "");
}

TEST(FieldConvert, ValueClassByTypeAndAttributes) {
  struct Case { int type, attributes, scale, expected; } cases[] = {
      {kTypeIN, 0, 0, kClassInteger},       {kTypeIN, kAttrNum, 0, kClassInteger},
      {kTypeIN, kAttrNum, 2, kClassReal},   {kTypeCH, 0, 0, kClassString},
      {kTypeCH, kAttrNum, 0, kClassReal},   {kTypeZN, 0, 0, kClassReal},
      {kTypeIN, kAttrDate, 0, kClassString}, {kTypeFL, kAttrDate | kAttrNum, 0, kClassString},
      {kTypeDS, 0, 0, kClassString},        {kTypeQS, 0, 0, kClassReal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 100 + c.attributes);
    EXPECT_EQ(field$value_class(make_field(c.type, 4, c.attributes, c.scale)), c.expected);
  }
}

TEST(FieldConvert, ReadsBytesAsTheTypeSays) {
  const std::string ac_long = le(200, 2) + std::string(200, 'x') + std::string(8, ' ');
  const std::string six_digit = [] {
    char b[16];
    std::snprintf(b, sizeof b, "%06d", day_of(2019, 12, 31) - 1);
    return std::string(b, 6);
  }();
  struct Case {
    int type, length, attributes, scale;
    std::string bytes, expected;
    int date_order = 1, full_time = 0;
  } cases[] = {
      {kTypeIN, 2, 0, 0, "\xFF\xFF", "I:-1"},
      {kTypeIU, 2, 0, 0, "\xFF\xFF", "I:65535"},
      {kTypeIN, 1, 0, 0, "\x80", "I:-128"},
      {kTypeIN, 3, 0, 0, std::string("\x00\x00\x80", 3), "I:-8388608"},
      {kTypeIN, 4, 0, 0, "\xFF\xFF\xFF\x7F", "I:2147483647"},
      {kTypeIU, 4, 0, 0, "\xFF\xFF\xFF\xFF", "R:4294967295"},
      {kTypeIN, 5, 0, 0, "\x01\x01\x01\x01\x01", "E:269"},
      {kTypeIN, 4, kAttrNum, 2, le(12345, 4), "R:12345"},
      {kTypeZN, 4, 0, 0, "012q", "R:-121"},
      {kTypeZN, 4, 0, 0, "012Q", "R:-121"},
      {kTypeZN, 4, 0, 0, "0121", "R:121"},
      {kTypeZN, 4, 0, 0, "    ", "R:0"},
      {kTypeZN, 3, 0, 0, ".05", "R:.05"},
      {kTypeZN, 3, 0, 0, "-.9", "R:-.9"},
      {kTypeRO, 4, 0, 0, "012J", "R:-121"},
      {kTypeRO, 4, 0, 0, "012A", "R:121"},
      {kTypeRO, 4, 0, 0, "012}", "R:-120"},
      {kTypeRO, 4, 0, 0, "012{", "R:120"},
      {kTypeRO, 4, 0, 0, "0125", "R:125"},
      {kTypeRO, 4, 0, 0, "012?", "R:120"},
      {kTypeRO, 4, 0, 0, "012[", "R:120"},
      {kTypeRO, 4, 0, 0, "012r", "R:-122"},
      {kTypeRO, 4, 0, 0, "012]", "R:-120"},
      {kTypeRO, 4, 0, 0, "012z", "E:271"},
      {kTypeRO, 4, 0, 0, "    ", "E:271"},
      {kTypeRO, 4, 0, 0, std::string("012\0", 4), "R:0"},
      {kTypeZE, 4, 0, 0, ebcdic("012J"), "R:-121"},
      {kTypeZE, 4, 0, 0, ebcdic("    "), "E:271"},
      {kTypeRS, 5, 0, 0, "  12-", "R:-12"},
      {kTypeRS, 5, 0, 0, "  12 ", "R:12"},
      {kTypeRS, 5, 0, 0, "     ", "R:0"},
      {kTypeRS, 4, 0, 0, " .9-", "R:-.9"},
      {kTypeZN, 6, 0, 2, "000235", "R:2.35"},
      {kTypeZN, 2, 0, 2, " u", "R:-.05"},
      {kTypeZN, 4, 0, 2, " .05", "R:.05"},
      {kTypeRO, 4, 0, 1, "012L", "R:-12.3"},
      {kTypeRS, 6, 0, 2, "  235-", "R:-2.35"},
      {kTypeCH, 6, 0, 0, std::string("AB\0CD ", 6), "S:AB"},
      {kTypeCH, 5, kAttrNum, 2, "12345", "R:123.45"},
      {kTypeCH, 8, kAttrNum, 2, "12345   ", "R:123.45"},
      {kTypeCH, 4, kAttrNum, 0, " .05", "R:.05"},
      {kTypeCH, 4, kAttrNum, 0, " -.9", "R:-.9"},
      {kTypeCH, 3, kAttrNum, 0, "abc", "E:271"},
      {kTypeUN, 3, 0, 0, std::string("a\0b", 3), std::string("S:a\0b", 5)},
      {kTypeAC, 210, 0, 0, ac_long, "S:" + std::string(200, 'x')},
      {kTypeAC, 8, 0, 0, le(3, 2) + "abcxyz", "S:abc"},
      {kTypeAC, 4, 0, 0, le(300, 2) + "ab", "S:ab"},
      {kTypeEB, 3, 0, 0, "\xC1\xC2\x40", "S:AB "},
      {kTypeFL, 8, 0, 0, le(std::bit_cast<uint64_t>(1.5), 8), "R:1.5"},
      {kTypeFL, 4, 0, 0, le(std::bit_cast<uint32_t>(-0.25f), 4), "R:-.25"},
      {kTypeFL, 3, 0, 0, "abc", "E:269"},
      {kTypeC3, 2, 0, 0, "\x12\x3D", "R:-123"},
      {kTypeC3, 2, 0, 2, "\x12\x3C", "R:1.23"},
      {kTypeQS, 8, 0, 0, le(uint64_t(-5), 8), "R:-5"},
      {kTypePF, 2, 0, 0, "\xFF\xFE", "R:-2"},
      {kTypePF, 3, 0, 0, std::string("\x01\x00\x00", 3), "R:65536"},
      {kTypeDS, 3, 0, 0, std::string("\0\x01\x01", 3), "S:      "},
      {kTypeDS, 3, 0, 0, "\x77\x0C\x1F", "S:191231"},
      {kTypeDS, 3, 0, 0, "\x63\x0C\x1F", "S:991231"},
      {kTypeDS, 4, 0, 0, le(2019, 2) + "\x0C\x1F", "S:20191231"},
      {kTypeDS, 4, 0, 0, std::string(4, '\0'), "S:        "},
      {kTypeDS, 6, 0, 0, six_digit, "S:20191231"},
      {kTypeDS, 6, 0, 0, std::string(6, '\0'), "S:        "},
      {kTypeDS, 6, 0, 0, "12ab56", "E:271"},
      {kTypeFileDate, 8, 0, 0, le(file_time(2000, 1, 1, 45296), 8), "S:20000101"},
      {kTypeFileDate, 8, 0, 0, le(file_time(2000, 1, 1, 45296), 8), "S:20000101 123456", 1, 'S'},
      {kTypeDS, 3, kAttrDate, 0, "\x77\x0C\x1F", "E:269", 3},
      {kTypeIN, 4, kAttrDate, 0, le(1, 4), "S:16000101"},
      {kTypeIN, 4, kAttrDate, 0, le(1, 4), "S:01011600", 2},
      {kTypeIN, 4, kAttrDate, 0, le(0, 4), "E:262"},
      {kTypePZ, 5, 0, 0, std::string("\x20", 1) + le(1 * 1600 + 2 * 40 + 3, 2) + le(31 * 1600 + 32 * 40 + 33, 2),
       "S:ABC123"},
      {kTypePZ, 5, 0, 0, std::string("\0", 1) + "\x07\x5B\xCD\x15", "S:123456789"},
      {kTypePZ, 5, 0, 0, std::string("\0\x07\x5B\xB2\x90", 5), "S:12345"},       // 123,450,000
      {kTypePZ, 5, 0, 0, std::string("\0\x49\x96\x02\xD2", 5), "S:1234567890"},  // all digits kept
      {kTypePZ, 5, 0, 0, "\x40\x00\x00\x00\x00", "E:271"},
      {kTypeGF, 8, 0, 0, std::string(8, '\0'), "E:269"},
      {kTypeUnsupported, 4, 0, 0, "abcd", "E:269"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(field$type_code(c.type)) + " " + c.expected);
    FieldDef f = make_field(c.type, c.length, c.attributes, c.scale, c.date_order);
    f.full_time_flag = c.full_time;
    EXPECT_EQ(read_field(f, c.bytes), c.expected);
  }
}

TEST(FieldConvert, WritesValuesAsTheTypeSays) {
  struct Case {
    int type, length, attributes, scale;
    LanguageValue value;
    std::string expected;  // the field's bytes, or "E:status"
  } cases[] = {
      {kTypeIN, 2, 0, 0, int_value(40000), "E:271"},
      {kTypeIN, 2, 0, 0, int_value(-1), "\xFF\xFF"},
      {kTypeIN, 1, 0, 0, int_value(-129), "E:271"},
      {kTypeIN, 2, 0, 0, real_value(2, 5000000000000000), le(3, 2)},
      {kTypeIN, 2, 0, 0, text_value("12x"), "E:271"},
      {kTypeIN, 2, 0, 0, text_value(" -7 "), le(uint64_t(-7), 2)},
      {kTypeIU, 2, 0, 0, int_value(65535), "\xFF\xFF"},
      {kTypeIU, 2, 0, 0, int_value(-1), "E:271"},
      {kTypeZN, 4, 0, 0, int_value(-121), "012q"},
      {kTypeZN, 4, 0, 0, int_value(121), "0121"},
      {kTypeZN, 4, 0, 0, int_value(12345), "E:271"},
      {kTypeZN, 4, 0, 0, text_value("-9"), "000y"},
      {kTypeRO, 4, 0, 0, int_value(121), "012A"},
      {kTypeRO, 4, 0, 0, int_value(-120), "012}"},
      {kTypeRO, 4, 0, 0, real_value(-121, -4000000000000000), "012J"},
      {kTypeZE, 4, 0, 0, int_value(-121), ebcdic("012J")},
      {kTypeRS, 5, 0, 0, int_value(-12), "  12-"},
      {kTypeRS, 5, 0, 0, int_value(12), "  12 "},
      {kTypeRS, 5, 0, 0, real_value(-12, -4000000000000000), "  12-"},
      {kTypeRS, 5, 0, 0, text_value("-3"), "   3-"},
      {kTypeRS, 3, 0, 0, int_value(123), "E:271"},
      {kTypeZN, 6, 0, 2, real_value(2, 3500000000000000), "000235"},
      {kTypeZN, 4, 0, 2, real_value(0, -500000000000000), "000u"},
      {kTypeZN, 4, 0, 2, real_value(100, 0), "E:271"},
      {kTypeRO, 4, 0, 1, real_value(-12, -3000000000000000), "012L"},
      {kTypeRS, 6, 0, 2, int_value(-2), "  200-"},
      {kTypeC3, 2, 0, 0, int_value(-123), "\x12\x3D"},
      {kTypeC3, 2, 0, 0, int_value(1234), "E:271"},
      {kTypeC3, 3, 0, 2, real_value(12, 3400000000000000), std::string("\x01\x23\x4C", 3)},
      {kTypeCH, 5, 0, 0, text_value("ab"), "ab   "},
      {kTypeCH, 3, 0, 0, text_value("abcdef"), "abc"},
      {kTypeCH, 5, kAttrRj, 0, text_value("ab"), "   ab"},
      {kTypeCH, 5, kAttrUc, 0, text_value("ab"), "AB   "},
      {kTypeCH, 5, kAttrRj | kAttrZf, 0, text_value("ab"), "000ab"},
      {kTypeCH, 5, 0, 0, int_value(42), "   42"},
      {kTypeCH, 5, kAttrZf, 0, int_value(42), "00042"},
      {kTypeCH, 5, kAttrZf, 0, int_value(-5), "-0005"},
      {kTypeCH, 6, 0, 2, real_value(-1, -5000000000000000), " -1.50"},
      {kTypeCH, 4, 0, 0, real_value(12345, 0), "E:271"},
      {kTypeCH, 6, kAttrNum, 2, real_value(123, 4500000000000000), " 12345"},
      {kTypeCH, 6, kAttrNum, 2, text_value("1.5"), "   150"},
      {kTypeCH, 6, kAttrNum, 2, text_value("x1"), "E:271"},
      {kTypeUN, 3, 0, 0, text_value("abcd"), "E:217"},
      {kTypeUN, 4, 0, 0, text_value("ab"), "ab  "},
      {kTypeAC, 6, 0, 0, text_value("abc"), le(3, 2) + "abc "},
      {kTypeAC, 6, kAttrRj, 0, text_value("abc"), le(4, 2) + " abc"},
      {kTypeEB, 3, kAttrUc, 0, text_value("ab"), "\xC1\xC2\x40"},
      {kTypeDS, 3, 0, 0, text_value("991231"), "\x63\x0C\x1F"},
      {kTypeDS, 3, 0, 0, text_value("191231"), "\x77\x0C\x1F"},
      {kTypeDS, 3, 0, 0, int_value(991231), "\x63\x0C\x1F"},
      {kTypeDS, 4, 0, 0, text_value("20191231"), le(2019, 2) + "\x0C\x1F"},
      {kTypeDS, 3, 0, 0, text_value("1231"), "E:263"},
      {kTypeDS, 6, 0, 0, text_value("20190231"), "E:271"},
      {kTypeDS, 5, 0, 0, text_value("20191231"), "E:269"},
      {kTypeFileDate, 8, 0, 0, text_value("20000101 123456"), le(file_time(2000, 1, 1, 45296), 8)},
      {kTypePZ, 5, 0, 0, text_value("abc123"),
       std::string("\x20", 1) + le(1 * 1600 + 2 * 40 + 3, 2) + le(31 * 1600 + 32 * 40 + 33, 2)},
      {kTypePZ, 5, 0, 0, text_value("12345"), std::string("\0\x07\x5B\xB2\x90", 5)},  // 123,450,000
      {kTypePZ, 5, 0, 0, text_value("ab-123"), "E:271"},
      {kTypePZ, 5, 0, 0, text_value("1234567"), "E:271"},
      {kTypeGF, 8, 0, 0, real_value(1, 0), "E:269"},
      {kTypeAP, 4, 0, 0, text_value("x"), "E:269"},
      {kTypeQS, 8, 0, 0, int_value(-5), le(uint64_t(-5), 8)},
      {kTypeQS, 8, 0, 0, real_value(2, 5000000000000000), le(3, 8)},
      {kTypePF, 2, 0, 0, int_value(-2), "\xFF\xFE"},
      {kTypePF, 1, 0, 0, int_value(200), "E:271"},
      {kTypeFL, 8, 0, 0, real_value(1, 5000000000000000), le(std::bit_cast<uint64_t>(1.5), 8)},
      {kTypeFL, 4, 0, 0, int_value(2), le(std::bit_cast<uint32_t>(2.0f), 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(field$type_code(c.type)) + " -> " + c.expected);
    const FieldDef f = make_field(c.type, c.length, c.attributes, c.scale);
    std::string bytes(size_t(c.length), '\x5A');
    const std::string before = bytes;
    const int st = field$from_value(bytes.data(), f, c.value);
    if (c.expected.rfind("E:", 0) == 0) {
      EXPECT_EQ("E:" + std::to_string(st), c.expected);
      EXPECT_EQ(bytes, before) << "a failed write leaves the field's bytes";
    } else {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(bytes, c.expected);
    }
  }
}

TEST(FieldConvert, EveryTypeRoundTrips) {
  const std::string long_text(200, 'q');
  struct Case {
    int type, length, attributes, scale;
    LanguageValue value;
    std::string expected;  // what reads back
  } cases[] = {
      {kTypeIN, 1, 0, 0, int_value(-100), "I:-100"},
      {kTypeIN, 2, 0, 0, int_value(-1), "I:-1"},
      {kTypeIN, 3, 0, 0, int_value(-8388608), "I:-8388608"},
      {kTypeIN, 4, 0, 0, int_value(-2147483647 - 1), "I:-2147483648"},
      {kTypeIU, 2, 0, 0, int_value(65535), "I:65535"},
      {kTypeIU, 3, 0, 0, int_value(16777215), "I:16777215"},
      {kTypeFL, 8, 0, 0, real_value(-1234, -5000000000000000), "R:-1234.5"},
      {kTypeFL, 4, 0, 0, real_value(3, 2500000000000000), "R:3.25"},
      {kTypeCH, 8, 0, 0, text_value("hello"), "S:hello   "},
      {kTypeCH, 8, kAttrNum, 2, real_value(123, 4500000000000000), "R:123.45"},
      {kTypeCH, 8, kAttrNum, 2, real_value(0, 500000000000000), "R:.05"},
      {kTypeCH, 8, kAttrNum, 0, real_value(0, -9000000000000000), "R:-1"},
      {kTypeDS, 3, 0, 0, text_value("20191231"), "S:191231"},
      {kTypeDS, 4, 0, 0, text_value("991231"), "S:19991231"},
      {kTypeDS, 6, 0, 0, text_value("20191231"), "S:20191231"},
      {kTypeDS, 8, 0, 0, text_value("20191231"), "S:20191231"},
      {kTypeFileDate, 8, 0, 0, text_value("20191231"), "S:20191231"},
      {kTypeZN, 4, 0, 0, int_value(-121), "R:-121"},
      {kTypeZN, 6, 0, 0, real_value(-98765, 0), "R:-98765"},
      {kTypeZN, 6, 0, 2, real_value(-2, -3500000000000000), "R:-2.35"},
      {kTypeZE, 5, 0, 3, real_value(1, 2340000000000000), "R:1.234"},
      {kTypeC3, 4, 0, 0, int_value(-1234567), "R:-1234567"},
      {kTypeC3, 4, 0, 2, real_value(-12345, -6700000000000000), "R:-12345.67"},
      {kTypeEB, 6, 0, 0, text_value("Hello"), "S:Hello "},
      {kTypeZE, 4, 0, 0, int_value(-987), "R:-987"},
      {kTypeUN, 3, 0, 0, text_value(std::string_view("x\0y", 3)), std::string("S:x\0y", 5)},
      {kTypeRO, 4, 0, 0, int_value(-7), "R:-7"},
      {kTypeRO, 4, 0, 0, int_value(9999), "R:9999"},
      {kTypeAC, 210, 0, 0, text_value(long_text), "S:" + long_text},
      {kTypeQS, 8, 0, 0, real_value(-9000000000, 0), "R:-9000000000"},
      {kTypeRS, 5, 0, 0, int_value(-12), "R:-12"},
      {kTypeRS, 6, 0, 0, int_value(4321), "R:4321"},
      {kTypePF, 3, 0, 0, int_value(-70000), "R:-70000"},
      {kTypePF, 9, 0, 0, real_value(-123456789012, 0), "R:-123456789012"},
      {kTypePZ, 5, 0, 0, text_value("abc123"), "S:ABC123"},
      {kTypePZ, 5, 0, 0, text_value("12345"), "S:12345"},
      {kTypePZ, 5, 0, 0, text_value("123456789"), "S:123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(field$type_code(c.type)) + " " + c.expected);
    const FieldDef f = make_field(c.type, c.length, c.attributes, c.scale);
    std::string bytes(size_t(c.length), '\0');
    ASSERT_EQ(field$from_value(bytes.data(), f, c.value), 0);
    EXPECT_EQ(read_field(f, bytes), c.expected);
  }
}

TEST(FieldConvert, OccurrenceAndShortRecords) {
  FieldDef f = make_field(kTypeCH, 3);
  f.position = 2;
  const std::string record = "..abcdefgh";
  ASSERT_EQ(field$to_value(nullptr, int32_t(record.size()), record.data(), f, 2, 0), 0);
  EXPECT_EQ(shown(), "S:def");
  // What remains of a short record is read; the rest of the field is absent.
  ASSERT_EQ(field$to_value(nullptr, 4, record.data(), f, 0, 0), 0);
  EXPECT_EQ(shown(), "S:ab");
}

TEST(FieldConvert, ClassChanges) {
  struct Case {
    int type, length;
    std::string bytes;
    int32_t to;
    std::string expected;
  } cases[] = {
      {kTypeCH, 4, " 42 ", kClassInteger, "I:42"},
      {kTypeCH, 4, "4.5 ", kClassReal, "R:4.5"},
      {kTypeCH, 3, "abc", kClassInteger, "E:271"},
      {kTypeZN, 4, "012q", kClassInteger, "I:-121"},
      {kTypeRS, 4, "2.5-", kClassInteger, "I:-3"},
      {kTypeRS, 4, "2.5-", kClassString, "S:-2.5"},
      {kTypeIN, 2, "\xFF\xFF", kClassString, "S:-1"},
      {kTypeIN, 2, "\xFF\xFF", kClassReal, "R:-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const FieldDef f = make_field(c.type, c.length);
    ASSERT_EQ(field$to_value(nullptr, int32_t(c.bytes.size()), c.bytes.data(), f, 0, 0), 0);
    const int st = field$to_class(c.to);
    EXPECT_EQ(st != 0 ? "E:" + std::to_string(st) : shown(), c.expected);
  }
}

TEST(FieldConvert, ResultIntoADynamicValue) {
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  const FieldDef f = make_field(kTypeCH, 5);
  ASSERT_EQ(field$to_value(nullptr, 5, "hello", f, 0, 0), 0);
  ASSERT_EQ(field$get_result(&d), 0);
  EXPECT_EQ(d.dynamic_type, runtime::kDtypeString);
  EXPECT_EQ(std::string(d.text, size_t(d.length)), "hello");
  const FieldDef n = make_field(kTypeZN, 4);
  ASSERT_EQ(field$to_value(nullptr, 4, "012q", n, 0, 0), 0);
  ASSERT_EQ(field$get_result(&d), 0);
  EXPECT_EQ(d.dynamic_type, runtime::kDtypeReal);
  REAL r;
  std::memcpy(&r, &d.length, sizeof r);
  EXPECT_EQ(r, (REAL{-121, 0}));
  const FieldDef bad = make_field(kTypeGF, 8);
  EXPECT_EQ(field$to_value(nullptr, 8, "\0\0\0\0\0\0\0\0", bad, 0, 0), status::UNSUPDATA);
  EXPECT_EQ(field$get_result(&d), status::BADFIELD);
  runtime::CVTDYN(&d, runtime::kDtypeInteger);
}

}  // namespace
}  // namespace tv::tables
