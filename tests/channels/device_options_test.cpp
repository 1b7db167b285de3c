// The device-name option parser: decoding, kinds, name matching, and the serial
// and handler option tables.
#include "channels/device_options.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::channels {
namespace {

using runtime::OPTION_CHOICE;
using runtime::OPTION_ENTRY;
using runtime::serial$settings;

// The option fields of the serial settings.
struct SerialOptions {
  int32_t speed, parity, bits, stopbits, dsrdtr, rtscts, xonxoff;
};

struct SerialCase {
  const char* query;
  SerialOptions want;
};

TEST(DeviceOptions, SerialTable) {
  const SerialCase cases[] = {
      {"", {9600, 0, 8, 0, 0, 0, 0}},
      {"?speed=19200&parity=EVEN&rtscts=on", {19200, 2, 8, 0, 0, 1, 0}},
      {"?speed=12345&bits=9", {9600, 0, 8, 0, 0, 0, 0}},            // outside the lists: defaults
      {"?speed=abc&bits=7", {9600, 0, 7, 0, 0, 0, 0}},
      {"?parity=even&stopbits=1.5", {9600, 2, 8, 1, 0, 0, 0}},      // choices ignore case
      {"?Parity=EVEN", {9600, 0, 8, 0, 0, 0, 0}},                   // names do not
      {"?parity=none&stopbits=3", {9600, 0, 8, 0, 0, 0, 0}},        // no choice: reset value stays
      {"?rtscts=ON&dsrdtr=True&xonxoff=1", {9600, 0, 8, 0, 1, 1, 0}},
      {"?rtscts=yes", {9600, 0, 8, 0, 0, 0, 0}},
      {"?rtscts", {9600, 0, 8, 0, 0, 0, 0}},                        // a switch named bare keeps its value
      {"?speed=%33%30%30", {300, 0, 8, 0, 0, 0, 0}},                // decoded before the rules
      {"speed=600&unknown=1&&bits=5", {600, 0, 5, 0, 0, 0, 0}},     // "?" may be left out
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(c.query);
    runtime::serial$reset_settings();
    url$parse_options(c.query, runtime::serial$options, runtime::kSerialOptionCount, nullptr);
    const runtime::SerialSettings& s = serial$settings;
    EXPECT_EQ(s.speed, c.want.speed);
    EXPECT_EQ(s.parity, c.want.parity);
    EXPECT_EQ(s.bits, c.want.bits);
    EXPECT_EQ(s.stopbits, c.want.stopbits);
    EXPECT_EQ(s.dsrdtr, c.want.dsrdtr);
    EXPECT_EQ(s.rtscts, c.want.rtscts);
    EXPECT_EQ(s.xonxoff, c.want.xonxoff);
  }
}

TEST(DeviceOptions, HandlerTableRows) {
  ASSERT_EQ(runtime::kCgiOptionCount, 3);
  EXPECT_STREQ(runtime::cgi$options[0].name, "timeout");
  EXPECT_EQ(runtime::cgi$options[0].block_offset, 120);
  EXPECT_EQ(runtime::cgi$options[0].default_value, 5);
  EXPECT_EQ(runtime::cgi$options[1].kind, runtime::kOptionPresence);
  EXPECT_EQ(runtime::cgi$options[1].default_value, 1);
  EXPECT_EQ(runtime::cgi$options[2].block_offset, 124);
  EXPECT_EQ(runtime::cgi$options[2].default_value, 0);
}

// A device block with fields reached by offset, as the network schemes use.
struct Block {
  int32_t width;
  int32_t pad;
  int64_t wait;
  std::string title;
  std::string attach;
};

TEST(DeviceOptions, ValuesIntoBlockAndVariables) {
  int32_t secure = 0, noclose = 0;
  std::string list;
  const OPTION_ENTRY rows[] = {
      {"width", runtime::kOptionInteger, offsetof(Block, width), -1, nullptr, nullptr, nullptr, 0},
      {"wait", runtime::kOptionPresence, offsetof(Block, wait), 0x100000001LL, nullptr, nullptr, nullptr, 0},
      {"noclose", runtime::kOptionPresence, -1, 7, nullptr, &noclose, nullptr, 0},
      {"secure", runtime::kOptionSwitch, -1, 0, nullptr, &secure, nullptr, 0},
      {"title", runtime::kOptionText, offsetof(Block, title), 0, nullptr, nullptr, nullptr, 0},
      {"attach", runtime::kOptionText, offsetof(Block, attach), 0, nullptr, nullptr, nullptr, 0},
      {"to", runtime::kOptionTextList, -1, 0, nullptr, &list, nullptr, 0},
  };
  Block b{};
  option$parse("?WIDTH=60&wait&noclose=1&Secure=TRUE&title=a%26b&amp;c&attach=x&attach=y&to=p&to=q&x%zz=1",
               rows, 7, &b);
  EXPECT_EQ(b.width, 60);
  EXPECT_EQ(b.wait, 0x100000001LL);  // a presence option into a block stores all 64 bits
  EXPECT_EQ(noclose, 0);             // a value given to a presence option is skipped
  EXPECT_EQ(secure, 1);
  EXPECT_EQ(b.title, "a&b&c");
  EXPECT_EQ(b.attach, "x;y");        // "attach" in an object table collects its values
  EXPECT_EQ(list, "p;q");
  option$parse("?noclose&width=abc&title=%4", rows, 7, &b);
  EXPECT_EQ(noclose, 7);
  EXPECT_EQ(b.width, -1);
  EXPECT_EQ(b.title, "%4");          // a "%" without two hex digits is kept as it is
}

TEST(DeviceOptions, LongAndTrailingNames) {
  int32_t port = 0;
  const OPTION_ENTRY rows[] = {{"port", runtime::kOptionInteger, -1, 31120, nullptr, &port, nullptr, 0}};
  const std::string long_name(256, 'p');
  option$parse("?" + long_name + "=5&port=77", rows, 1, nullptr);
  EXPECT_EQ(port, 77);
  option$parse("?port=", rows, 1, nullptr);  // an empty value does not parse
  EXPECT_EQ(port, 31120);
  option$parse("?port=8", rows, 1, nullptr);  // a trailing value without separator
  EXPECT_EQ(port, 8);
}

}  // namespace
}  // namespace tv::channels
