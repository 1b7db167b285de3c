// FAO directives: every directive with widths, repeat counts and pads, the
// unknown-directive rule, and the buffer bounds (never an overrun, 32-bit lengths).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/descriptor.h"
#include "runtime/fao.h"

namespace tv::runtime {
namespace {

std::string format(std::string_view control, std::vector<FaoArg> args, size_t capacity = 4096) {
  std::string buf(capacity + 16, '#');  // guard bytes after the capacity
  size_t n = fao_format_buffer(control, buf.data(), capacity, args.data(), args.size());
  EXPECT_LE(n + 1, capacity == 0 ? 1 : capacity);
  if (capacity > 0) {
    EXPECT_EQ(buf[n], '\0');
  }
  for (size_t i = capacity; i < buf.size(); i++) EXPECT_EQ(buf[i], '#') << "byte " << i << " written past capacity";
  fao_set_pending_pad(0);
  return buf.substr(0, n);
}

FaoArg addr(const void* p) { return fao_arg(p); }

struct Case {
  const char* name;
  std::string control;
  std::vector<FaoArg> args;
  std::string expected;
};

TEST(Fao, DirectivesTable) {
  static const char kAbc[] = "abc";
  static const unsigned char kCounted[] = {5, 'h', 'e', 'l', 'l', 'o', 'X'};
  static const unsigned char kBytes[] = {0x41, 0x00, 0x42, 0x0A};
  static const char kText[] = "hello world";
  DESC_S desc;
  desc$init_text(&desc, kText, 11);

  const std::vector<Case> cases = {
      {"plain text", "no directives here", {}, "no directives here"},
      {"new line", "a!/b", {}, "a\r\nb"},
      {"tab", "a!_b", {}, "a        b"},
      {"SL negative", "!SL", {fao_arg(-5)}, "-5"},
      {"SL width pads", "!5SL|", {fao_arg(42)}, "42   |"},
      {"SL width cuts", "!2SL", {fao_arg(12345)}, "12"},
      {"SL of -1 slot", "!SL", {fao_arg(int32_t(-1))}, "-1"},
      {"UL of -1 bits", "!UL", {fao_arg(int32_t(-1))}, "4294967295"},
      {"SL low 32 bits only", "!SL", {FaoArg(0x1'0000'0007ull)}, "7"},
      {"SW", "!SW", {FaoArg(0xFFFF)}, "-1"},
      {"UW", "!UW", {FaoArg(0x1FFFF)}, "65535"},
      {"SB", "!SB", {FaoArg(0x80)}, "-128"},
      {"UB", "!UB", {FaoArg(0x1FF)}, "255"},
      {"XL", "!XL", {fao_arg(255)}, "000000FF"},
      {"XL width cuts", "!4XL", {fao_arg(255)}, "0000"},
      {"XL high bits", "!XL", {FaoArg(0xDEADBEEFCAFEF00Dull)}, "CAFEF00D"},
      {"XB", "!XB", {FaoArg(0x1AB)}, "AB"},
      {"ZL", "!3ZL", {fao_arg(7)}, "007"},
      {"ZL no width", "!ZL", {fao_arg(1234)}, "1234"},
      {"ZL width cuts", "!2ZL", {fao_arg(1234)}, "12"},
      {"ZL negative keeps sign first", "!5ZL", {fao_arg(-7)}, "-0007"},
      {"AZ width pads", "!10AZ|", {addr(kAbc)}, "abc       |"},
      {"AZ width cuts", "!2AZ", {addr(kAbc)}, "ab"},
      {"AZ null", "[!AZ]", {0}, "[]"},
      {"AS", "<!AS>", {addr(&desc)}, "<hello world>"},
      {"AS width", "<!5AS>", {addr(&desc)}, "<hello>"},
      {"dollar is AS", "<!$>", {addr(&desc)}, "<hello world>"},
      {"AS null descriptor", "<!AS>", {0}, "<>"},
      {"AD", "!AD", {fao_arg(3), addr(kText + 6)}, "wor"},
      {"AD negative length", "[!AD]", {fao_arg(-4), addr(kText)}, "[]"},
      {"AF", "!AF", {fao_arg(4), addr(kBytes)}, "A.B."},
      {"AC", "!AC", {addr(kCounted)}, "hello"},
      {"AC width", "!8AC|", {addr(kCounted)}, "hello   |"},
      {"star repeat", "!20*-", {}, "--------------------"},
      {"star zero width", "[!*-]", {}, "[]"},
      {"hash star count", "[!#* ]", {fao_arg(4)}, "[    ]"},
      {"hash star negative count", "[!#*x]", {fao_arg(-9)}, "[]"},
      {"hash count", "!#3x", {}, "xxx"},
      {"hash count width fills", "!5#3x|", {}, "xxx  |"},
      {"hash count width caps", "!2#9x|", {}, "xx|"},
      {"pad after text", "!4<!AZ|!AZ|", {addr(kAbc), addr(kAbc)}, "abc    |abc|"},
      {"pad after number", "!3<!SL|", {fao_arg(1)}, "1   |"},
      {"pad cleared", "!4<!>!AZ|", {addr(kAbc)}, "abc|"},
      {"pad left by repeat", "!2<!3*x!AZ|", {addr(kAbc)}, "xxxabc  |"},
      {"pad after ZL", "!2<!3ZL|", {fao_arg(5)}, "005  |"},
      {"unknown directive", "!Q", {}, "!Q"},
      {"unknown keeps scanning", "!#-> CONSTANT!/", {}, "!#-> CONSTANT\r\n"},
      {"bang at end", "abc!", {}, "abc!"},
      {"width then end", "x!12", {}, "x!12"},
      {"A without second letter", "!AQ", {}, "!AQ"},
      {"hash star at end", "!#*", {}, "!#*"},
      {"star at end", "!5*", {}, "!5*"},
      {"missing arguments read 0", "!SL/!XL/[!AZ]", {}, "0/00000000/[]"},
      {"several", "!AZ=!SL!/", {addr(kAbc), fao_arg(9)}, "abc=9\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format(c.control, c.args), c.expected);
  }
}

TEST(Fao, DateDirective) {
  char buf[kFaoDateLength + 1];
  ASSERT_EQ(fao_date_text_of(2026, 12, 6, 9, 5, 1, buf), kFaoDateLength);
  EXPECT_STREQ(buf, " 6-DEC-2026 09:05:01 ");
  ASSERT_EQ(fao_date_text_of(1999, 1, 31, 23, 59, 58, buf), kFaoDateLength);
  EXPECT_STREQ(buf, "31-JAN-1999 23:59:58 ");

  // The current date has the same shape: "dd-MON-yyyy hh:mm:ss ".
  std::string now = format("!%D", {});
  ASSERT_EQ(now.size(), kFaoDateLength) << now;
  const std::string shape = "Dd-MMM-dddd dd:dd:dd ";
  for (size_t i = 0; i < shape.size(); i++) {
    char c = now[i];
    switch (shape[i]) {
      case 'D': EXPECT_TRUE(c == ' ' || (c >= '1' && c <= '3')) << now; break;
      case 'd': EXPECT_TRUE(c >= '0' && c <= '9') << now; break;
      case 'M': EXPECT_TRUE(c >= 'A' && c <= 'Z') << now; break;
      default: EXPECT_EQ(c, shape[i]) << now; break;
    }
  }
  EXPECT_NE(std::string("JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC").find(now.substr(3, 3)), std::string::npos) << now;
  std::string cut = format("!17%D|", {});
  ASSERT_EQ(cut.size(), 18u);
  EXPECT_EQ(cut.back(), '|');
  EXPECT_EQ(cut.substr(0, 17), now.substr(0, 17));
}

TEST(Fao, OutputNeverPassesCapacity) {
  static const char kLong[] = "0123456789abcdefghij";
  struct Bound {
    const char* name;
    std::string control;
    std::vector<FaoArg> args;
    size_t capacity;
    std::string expected;
  };
  const std::vector<Bound> cases = {
      {"text cut", "abcdefgh", {}, 5, "abcd"},
      {"capacity one", "abc", {}, 1, ""},
      {"capacity zero", "abc", {}, 0, ""},
      {"directive cut", "!AZ", {addr(kLong)}, 8, "0123456"},
      {"CR LF split", "abc!/", {}, 5, "abc\r"},
      {"huge width", "!2147483647SL", {fao_arg(1)}, 16, "1              "},
      {"width overflows", "!99999999999999999999AZ", {addr(kLong)}, 32, std::string(kLong) + std::string(11, ' ')},
      {"huge repeat", "!2000000000*x", {}, 10, "xxxxxxxxx"},
      {"huge hash count", "!#99999999999x", {}, 6, "xxxxx"},
      {"huge slot count", "!#*x", {fao_arg(INT32_MAX)}, 6, "xxxxx"},
      {"huge pad", "!2147483647<!SL", {fao_arg(3)}, 8, "3      "},
      {"huge ZL width", "!99999ZL", {fao_arg(-3)}, 6, "-0000"},
  };
  for (const Bound& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format(c.control, c.args, c.capacity), c.expected);
  }
}

TEST(Fao, FormatListUsesDescriptorCapacityAnd32BitLength) {
  // !AS with a 300-character text into a 256-byte buffer: 255 characters and a NUL.
  std::string text(300, 'q');
  DESC_S source;
  desc$init_text(&source, text.data(), int32_t(text.size()));
  std::vector<char> buf(256 + 8, '#');
  DESC_S out;
  descriptor_init(&out);
  out.text = buf.data();
  out.length = 256;
  int32_t length = -1;
  EXPECT_EQ(fao$format(literal_descriptor("!AS"), &length, &out, &source), 1);
  EXPECT_EQ(length, 255);
  EXPECT_EQ(buf[255], '\0');
  EXPECT_EQ(buf[256], '#');

  // A text longer than 32,767 characters keeps its true length (no 16-bit wrap).
  std::vector<char> big(70'001, '#');
  out.text = big.data();
  out.length = int64_t(big.size());
  EXPECT_EQ(fao$format(literal_descriptor("!70000*z"), &length, &out), 1);
  EXPECT_EQ(length, 70'000);
  EXPECT_EQ(big[70'000], '\0');

  // A null length word is allowed.
  EXPECT_EQ(fao$format(literal_descriptor("x"), nullptr, &out), 1);
}

TEST(Fao, StaticResultIsFreshPerCallAndPerThread) {
  DESC_S* a = fao$static(literal_descriptor("n=!SL"), 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a->text, size_t(a->length)), "n=5");
  EXPECT_EQ(a->capacity, 256);
  int64_t first_sid = a->SID;
  EXPECT_NE(first_sid, 0);
  DESC_S* b = fao$static(literal_descriptor("n=!SL"), 6);
  EXPECT_EQ(a, b);  // the same record, refilled
  EXPECT_EQ(std::string(b->text, size_t(b->length)), "n=6");
  EXPECT_NE(b->SID, first_sid);
  EXPECT_EQ(fao$static(literal_descriptor(""))->SID, 0);

  // A long result is cut to 255 characters.
  std::string long_text(400, 'L');
  EXPECT_EQ(fao$static(literal_descriptor("!AZ"), long_text.c_str())->length, 255);

  DESC_S* other = nullptr;
  std::thread t([&other] { other = fao$static(literal_descriptor("t")); });
  t.join();
  EXPECT_NE(other, a);
}

TEST(Fao, PendingPadBelongsToEachThread) {
  fao_set_pending_pad(0);
  std::thread t([] { std::string s = format("!6<", {}); (void)s; fao_set_pending_pad(6); });
  t.join();
  // The other thread's pad does not leak into this thread's next field.
  char buf[32];
  size_t n = fao_format_buffer("!AZ|", buf, sizeof buf, nullptr, 0);
  EXPECT_EQ(std::string(buf, n), "|");
  fao_set_pending_pad(0);
}

}  // namespace
}  // namespace tv::runtime
