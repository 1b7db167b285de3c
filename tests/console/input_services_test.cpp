// The console's answers to INPUT without a terminal: typed and pasted line
// ends reach a line reader as one line end each, an over-long line answers
// 218 and leaves the next line whole, an empty answer takes the default and
// LENGTH cuts the answer.
#include "console/input_services.h"

#include <gtest/gtest.h>

#include <string>

#include "channels/channel_test_support.h"
#include "channels/console_channel.h"
#include "runtime/status_codes.h"

namespace tv::console {
namespace {

using namespace tv::channels;  // the console channel, its type-ahead buffer and screen

class InputServices : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    console$set_has_window(true);  // input from the type-ahead buffer only
    typeahead$purge();
  }
  void TearDown() override {
    typeahead$purge();
    console$set_has_window(false);
    ChannelTest::TearDown();
  }
  // Reads as many lines as `keys` holds line ends.
  std::string lines(const std::string& keys, int count, int32_t limit = 100) {
    typeahead$append(keys);
    std::string out;
    for (int i = 0; i < count; ++i) {
      std::string line;
      const int st = input$stdin_line(limit, line);
      out += st == 0 ? "[" + line + "]" : "E" + std::to_string(st);
    }
    return out;
  }
};

TEST_F(InputServices, EveryLineEndIsOne) {
  struct Case {
    const char* keys;
    int count;
    const char* expected;
  };
  const Case cases[] = {
      {"typed\r", 1, "[typed]"},
      {"pasted\n", 1, "[pasted]"},
      {"one\r\ntwo\r\n", 2, "[one][two]"},
      {"a\r\rb\n\n", 4, "[a][][b][]"},
      {"\r\n\r\n", 2, "[][]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(lines(c.keys, c.count), c.expected);
    EXPECT_EQ(typeahead$pending(), 0);
  }
}

// A CR LF split over two pastes is still one line end.
TEST_F(InputServices, LineEndSplitOverTwoPastes) {
  typeahead$append("first\r");
  typeahead$append("\nsecond\r");
  EXPECT_EQ(lines("", 2), "[first][second]");
  EXPECT_EQ(typeahead$pending(), 0);
}

TEST_F(InputServices, OverlongLineAnswers218AndKeepsTheNext) {
  EXPECT_EQ(lines("abcdefgh\rnext\r", 2, 5), "E218[next]");
}

TEST_F(InputServices, DefaultAndLength) {
  struct Case {
    const char* keys;
    const char* default_text;
    int32_t length;
    const char* expected;
  };
  const Case cases[] = {
      {"\r", "offered", 0, "offered"},
      {"typed\r", "offered", 0, "typed"},
      {"abcdef\r", "", 3, "abc"},
      {"\r", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    typeahead$append(c.keys);
    interp::ConsoleLineRequest r;
    r.default_text = c.default_text;
    r.length = c.length;
    r.limit = 100;
    std::string out;
    int32_t terminator = 0;
    EXPECT_EQ(input$console_line(r, out, terminator), 0);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(terminator, 13);
  }
}

}  // namespace
}  // namespace tv::console
