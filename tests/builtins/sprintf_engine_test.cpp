// The SPRINTF engine: items and their conversions by value type, escapes,
// plurals after the last number, pictures, "%t" items, and every error with
// its status and text.
#include "builtins/sprintf_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

SprintfValue I(int32_t v) {
  SprintfValue s;
  s.type = 1;
  s.integer = v;
  return s;
}
SprintfValue R(int64_t whole, int64_t fraction = 0) {
  SprintfValue s;
  s.type = 2;
  s.real = numeric::REAL{whole, fraction};
  return s;
}
SprintfValue S(const char* t) {
  SprintfValue s;
  s.type = 3;
  s.text = t;
  return s;
}

std::string run(const char* format, const std::vector<SprintfValue>& v) {
  std::string out;
  sprintf_run(format, v, out);
  return out;
}

struct Err {
  int status = 0;
  std::string text;
};
Err error_of(const char* format, const std::vector<SprintfValue>& v) {
  try {
    (void)run(format, v);
  } catch (const runtime::RunError& e) {
    return {e.status(), e.text()};
  }
  return {};
}

TEST(SprintfEngine, Conversions) {
  struct Case {
    const char* format;
    std::vector<SprintfValue> values;
    const char* expected;
  };
  const Case cases[] = {
      {"%d %p", {I(1), S("apple")}, "1 apple"},
      {"%d %p", {I(2), S("apple")}, "2 apples"},
      {"%p", {S("apple")}, "apples"},
      {"%f %p", {R(1), S("box")}, "1 box"},
      {"%f", {R(1, 5000000000000000)}, "1.5"},
      {"%m", {R(1234567, 5000000000000000)}, "1,234,567.5"},
      {"%f", {R(0, 2500000000000000)}, ".25"},
      {"%f", {R(-2, -5000000000000000)}, "-2.5"},
      {"%.2f", {R(2, 6750000000000000)}, "2.67"},
      {"%w", {R(1234, 5600000000000000)}, "One thousand two hundred thirty four and 56/100"},
      {"%T", {S("the lord OF the rings")}, "The Lord of the Rings"},
      {"%p", {S("city")}, "cities"},
      {"%z(@@@) @@@-@@@@", {S("5551234567")}, "(555) 123-4567"},
      {"%z[uc:1:3]", {S("abcdef")}, "ABC"},
      {"%z[lc:2:end]", {S("ABCDEF")}, "bcdef"},
      {"%z[2]-[9:12]", {S("abcdef")}, "ab-f"},
      {"%t@yyyy-@mm2-@dd2", {R(13380163200)}, "2024-01-01"},
      {"%t", {R(13380163200 + 13 * 3600 + 45 * 60)}, "Jan01 01:45"},
      {"%t@short @ampm @mil", {R(13380163200 + 13 * 3600 + 45 * 60 + 7)}, "Jan01 01:45 PM 01-Jan-2024 13:45:07"},
      {"%d items", {I(3)}, "3 items"},
      {"%5d|", {I(42)}, "   42|"},
      {"%*d|", {I(4), I(7)}, "   7|"},
      {"% apples", {I(3)}, "3 apples"},
      {"%", {S("x")}, "x"},
      {"%d", {R(2, 7500000000000000)}, "2"},
      {"%x", {R(255)}, "ff"},
      {"%e", {I(1000)}, "1.000000e+03"},
      {"%c", {I(65)}, "A"},
      {"%w", {I(3)}, "Three and 00/100"},
      {"%5p|", {I(7)}, "    7|"},
      {"%.1f", {R(0, 2500000000000000)}, "0.2"},
      {"%-4s|%c", {S("ab"), S("xyz")}, "ab  |x"},
      {"%s%h%s", {S("ab"), I(6), S("x")}, "ab   x"},
      {"%s%hz", {S("abcdef"), I(2)}, "abcdef z"},
      {"a\\tb\\n\\0101\\\\\\q", {}, "a\tb\nA\\q"},
      {"100%% sure %d%%", {I(5)}, "100% sure 5%"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(run(c.format, c.values), c.expected);
  }
}

TEST(SprintfEngine, Errors) {
  struct Case {
    const char* format;
    std::vector<SprintfValue> values;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"%d %d", {I(1)}, status::TOO_FEW_ARGS, "Too few arguments provided to SPRINTF()"},
      {"%d", {I(1), I(2)}, status::TOO_MANY_ARGS, "Excess arguments provided to SPRINTF()"},
      {"%*d", {I(513), I(1)}, status::SPRINTF_FORMAT, "Width cannot be over 512"},
      {"%*d", {I(-1), I(1)}, status::SPRINTF_FORMAT, "Width cannot be over 512"},
      {"%*d", {S("5"), I(1)}, status::SPRINTF_FORMAT, "Needed an integer for the width"},
      {"%*d", {I(5)}, status::TOO_FEW_ARGS, "SPRINTF() has too few arguments"},
      {"%s", {I(1)}, status::SPRINTF_FORMAT, "Expected a format of 'd' or 'i' and got 's'"},
      {"%s", {R(1)}, status::SPRINTF_FORMAT, "Expected a format of 'f', 'r', 'm', 'T', 'w' or 'h' for a real value"},
      {"%c", {R(1)}, status::SPRINTF_FORMAT, "Expected a format of 'f', 'r', 'm', 'T', 'w' or 'h' for a real value"},
      {"%d", {S("x")}, status::SPRINTF_FORMAT, "Expected a format of 's', 'c', 'p', 'T', 'w', or 'z'"},
      {"%5", {I(1)}, status::SPRINTF_FORMAT, "Cannot determine the datatype of the format"},
      {"%h", {S("x")}, status::SPRINTF_FORMAT, "Expected a format of 's', 'c', 'p', 'T', 'w', or 'z'"},
      {"%z@@", {S("a")}, status::SPRINTF_FORMAT, "Not enough data for @ substitutions"},
      {"%z[1x]", {S("a")}, status::SPRINTF_FORMAT, "Invalid digit in [] specifiction"},
      {"%z[1", {S("a")}, status::SPRINTF_FORMAT, "Syntax error in [] specifiction"},
      {"%t@zz", {R(13380163200)}, status::SPRINTF_FORMAT, "Unknown @item in %t format"},
      {"\\0129", {}, status::SPRINTF_FORMAT, "\\nnnn must be an octal value"},
      {"%.0d", {I(0)}, status::SPRINTF_FORMAT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Err e = error_of(c.format, c.values);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.text, c.text);
  }
  const std::string big(1500000, 'x');
  const std::vector<SprintfValue> two = {S(big.c_str()), S(big.c_str())};
  EXPECT_EQ(error_of("%s%s", two).text, "Sprintf buffer overflowed");
  EXPECT_EQ(error_of("%5s%5s", two).text, "Sprintf buffer overflowed");  // through the printf core too
  EXPECT_EQ(error_of("%d%2048000d", {I(1), I(2)}).text, "Sprintf buffer overflowed");
  EXPECT_EQ(error_of((std::string("%") + std::string(16385, 'd')).c_str(), {I(1)}).status, status::STROVF);
}

}  // namespace
}  // namespace tv::builtins
