// The printf core: conversions, flags, widths and precisions, the own tie
// rule, money and binary, exponent notation; thousands separators and number
// words. Away from exact ties the results must equal the C library's.
#include "builtins/printf_core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

namespace tv::builtins {
namespace {

std::string fmt_int(const char* f, int64_t v) {
  const PfArg a = PfArg::of_int(v);
  return pf_string(f, &a, 1);
}
std::string fmt_double(const char* f, double v) {
  const PfArg a = PfArg::of_double(v);
  return pf_string(f, &a, 1);
}
std::string fmt_text(const char* f, const std::string& s) {
  const PfArg a = PfArg::of_text(s.data(), s.size());
  return pf_string(f, &a, 1);
}

TEST(PrintfCore, BoundedBuffer) {
  char buf[4];
  const PfArg a = PfArg::of_int(12345);
  EXPECT_EQ(pf_snprintf(buf, sizeof buf, "%d", &a, 1), 5u);
  EXPECT_STREQ(buf, "123");
  EXPECT_EQ(pf_snprintf(nullptr, 0, "%d", &a, 1), 5u);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PrintfCore, OwnConversions) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {"%08.3f", -3.14159, "-003.142"},
      {"%.0f", 2.5, "2"},
      {"%.0f", 3.5, "4"},
      {"%.0f", 2.7, "3"},
      {"%.1f", 0.25, "0.2"},
      {"%.1f", 0.75, "0.8"},
      {"%.2f", 0.375, "0.38"},
      {"%.2f", 0.125, "0.12"},  // a tie whose kept digit is even (not 0) stays
      {"%.2f", 0.005, "0.01"},  // the double above 0.005
      {"%.1f", 0.05, "0.1"},
      {"%.2f", 2.675, "2.67"},  // the double below 2.675
      {"%f", 1e17, "1.000000e+17"},
      {"%m", 1234567.891, "1,234,567.891000"},
      {"%.2m", -1234.5, "-1,234.50"},
      {"%r", 1.5, "1.500000"},
      {"%.12f", 0.5, "0.500000000000"},
      {"%e", 0.0, "0.000000e+00"},
      {"%.2e", 9.999, "1.00e+01"},
      {"%E", 12345.678, "1.234568E+04"},
      {"%f", kInf, "inf"},
      {"%+f", kInf, "+inf"},
      {"%f", -kInf, "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(fmt_double(c.format, c.value), c.expected);
  }
}

// Precisions wider than the digit buffer and very wide fields stay in bounds.
TEST(PrintfCore, HugePrecisionsAndWidths) {
  EXPECT_EQ(fmt_double("%.200f", -12.5), "-12.5" + std::string(39, '0'));  // at most 40 decimals
  EXPECT_EQ(fmt_int("%999999999d", 1).size(), 4194304u);
}

TEST(PrintfCore, Integers) {
  struct Case {
    const char* format;
    int64_t value;
    const char* expected;
  };
  const Case cases[] = {
      {"%-6d|", 42, "42    |"}, {"%+d", 5, "+5"},       {"%x", 255, "ff"},         {"%#X", 255, "0XFF"},
      {"%b", 5, "101"},          {"%#b", 5, "0b101"},    {"%.0d", 0, ""},           {"%.3d", 0, "000"},
      {"%05d", -42, "-0042"},    {"%o", 8, "10"},        {"%#o", 8, "010"},         {"%u", -1, "4294967295"},
      {"%lld", -5000000000, "-5000000000"},              {"%hd", 70000, "4464"},    {"%hhu", 257, "1"},
      {"%c", 65, "A"},           {"%3c|", 66, "  B|"},   {"%%%d", 7, "%7"},         {"%-5.3d|", 7, "007  |"},
      {"%p", 255, "00000000000000FF"},                   {"%q", 1, "q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(fmt_int(c.format, c.value), c.expected);
  }
}

TEST(PrintfCore, Texts) {
  EXPECT_EQ(fmt_text("%s", "abc"), "abc");
  EXPECT_EQ(fmt_text("%5s|", "abc"), "  abc|");
  EXPECT_EQ(fmt_text("%-5s|", "abc"), "abc  |");
  EXPECT_EQ(fmt_text("%.2s", "abc"), "ab");
  EXPECT_EQ(fmt_text("%s", std::string("a\0b", 3)), "a");
  PfArg args[2] = {PfArg::of_int(6), PfArg::of_int(42)};
  EXPECT_EQ(pf_string("%*d", args, 2), "    42");
  args[0] = PfArg::of_int(-4);
  EXPECT_EQ(pf_string("%*d|", args, 2), "42  |");
}

// Away from exact ties the core agrees with the C library.
TEST(PrintfCore, AgreesWithTheCLibraryAwayFromTies) {
  const char* formats[] = {"%f", "%.3f", "%10.4f", "%-12.2f|", "%+.1f", "% .2f", "%e", "%.3e", "%12.4E", "%.0f", "%08.2f"};
  const double values[] = {0.1, -2.71828, 123456.789, 1e-3, 98765.4321, 7.0, -0.0625001, 3.3333, 1e15 + 0.3};
  for (const char* f : formats) {
    for (double v : values) {
      char expected[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      std::snprintf(expected, sizeof expected, f, v);
#pragma GCC diagnostic pop
      SCOPED_TRACE(std::string(f) + " of " + std::to_string(v));
      EXPECT_EQ(fmt_double(f, v), expected);
    }
  }
  const char* int_formats[] = {"%d", "%5d", "%-5d|", "%05d", "%+d", "%x", "%#x", "%X", "%o", "%.4d", "%8.3d"};
  const int64_t ints[] = {0, 1, -1, 42, -42, 255, 65535, 2147483647, -2147483647};
  for (const char* f : int_formats) {
    for (int64_t v : ints) {
      char expected[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      std::snprintf(expected, sizeof expected, f, int(v));
#pragma GCC diagnostic pop
      SCOPED_TRACE(std::string(f) + " of " + std::to_string(v));
      EXPECT_EQ(fmt_int(f, v), expected);
    }
  }
}

TEST(PrintfCore, Commas) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"-123456", "-123,456"}, {"123", "123"},     {"1234", "1,234"},
                        {"1234567.891", "1,234,567.891"}, {"-100", "-100"}, {"", ""}};
  for (const Case& c : cases) {
    char buf[64] = {};
    std::snprintf(buf, sizeof buf, "%s", c.in);
    const int n = digits$insert_commas(int(std::string(c.in).size()), buf);
    EXPECT_EQ(std::string(buf, size_t(n)), c.out);
  }
}

TEST(PrintfCore, NumberWords) {
  struct Case {
    int64_t whole;
    int64_t fraction;
    const char* words;
  };
  const Case cases[] = {
      {1234, 5600000000000000, "One thousand two hundred thirty four and 56/100"},
      {0, 0, "Zero and 00/100"},
      {0, -5000000000000000, "Negative zero and 50/100"},
      {1000000, 0, "One million and 00/100"},
      {115, 0, "One hundred fifteen and 00/100"},
      {-20, 0, "Negative twenty and 00/100"},
      {0, 999, "Zero and 00/100"},
      {9223372036854775807, 0,
       "Nine quintillion two hundred twenty three quadrillion three hundred seventy two trillion thirty six billion "
       "eight hundred fifty four million seven hundred seventy five thousand eight hundred seven and 00/100"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(number$to_words(out, numeric::REAL{c.whole, c.fraction}), int(std::string(c.words).size()));
    EXPECT_EQ(out, c.words);
  }
}

}  // namespace
}  // namespace tv::builtins
