// Line assembly of received bytes: line ends, lines cut at the limit, bytes
// split across receives, and the last line at the end of the stream.
#include "channels/line_assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::channels {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> receives;
  size_t limit;
  std::string want;  // lines joined by "|", a cut one marked "*"
};

std::string show(const std::vector<AssembledLine>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    const AssembledLine& l = lines[i];
    if (i > 0) s += '|';
    s += l.text;
    if (l.cut) s += '*';
  }
  return s;
}

TEST(LineAssembly, Cases) {
  const Case cases[] = {
      {"lf and crlf", {"a\nb\r\nc\n"}, 10, "a|b|c"},
      {"empty lines", {"\n\r\n\n"}, 10, "||"},
      {"lone cr kept", {"a\rb\n"}, 10, "a\rb"},
      {"crlf split", {"ab\r", "\ncd\n"}, 10, "ab|cd"},
      {"line split", {"ab", "c", "d\n"}, 10, "abcd"},
      {"exactly the limit", {"abcd\r\n"}, 4, "abcd"},
      {"cut, rest dropped", {"abcdefgh\nok\n"}, 4, "abcd*|ok"},
      {"cut across receives", {"abc", "defg", "hij\nok\n"}, 4, "abcd*|ok"},
      {"last line at the end", {"a\nrest"}, 10, "a|rest"},
      {"last cr dropped", {"a\nrest\r"}, 10, "a|rest"},
      {"cut rest at the end", {"abcdefgh"}, 4, "abcd*"},
      {"limit, then crlf split", {"abcd\r", "\nok\n"}, 4, "abcd|ok"},
      {"limit, then cr as text", {"abcd\r", "x\nok\n"}, 4, "abcd*|ok"},
      {"held cr as text", {"ab\r", "c\n"}, 10, "ab\rc"},
      {"nul bytes are text", {std::string("a\0b\n", 4)}, 10, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineAssembler a(c.limit);
    std::vector<AssembledLine> out;
    for (const std::string& r : c.receives) {
      a.feed(r.data(), r.size(), &out);
      EXPECT_LE(a.pending(), c.limit);
    }
    a.finish(&out);
    EXPECT_EQ(show(out), c.want);
  }
}

// Buffers handed back (recycle) serve later lines, with a line in assembly or
// not, and never carry their old bytes into a line.
TEST(LineAssembly, RecycledBuffersServeLaterLines) {
  const std::string line_a(100000, 'a'), line_b(100000, 'b'), line_c(100000, 'c');
  LineAssembler a(200000);
  std::vector<AssembledLine> out;
  a.feed(line_a.data(), line_a.size(), &out);
  a.feed("\nbb", 3, &out);  // the second line has begun when the first comes back
  ASSERT_EQ(out.size(), 1u);
  std::string first = std::move(out[0].text);
  EXPECT_EQ(first, line_a);
  const char* first_bytes = first.data();
  out.clear();
  a.recycle(std::move(first));  // kept as the spare
  a.feed(line_b.data() + 2, line_b.size() - 2, &out);
  a.feed("\n", 1, &out);
  a.feed(line_c.data(), line_c.size(), &out);  // the next long line starts in the spare
  a.feed("\nshort\n", 7, &out);
  a.finish(&out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].text, line_b);
  EXPECT_EQ(out[1].text, line_c);
  EXPECT_EQ(out[1].text.data(), first_bytes);
  EXPECT_EQ(out[2].text, "short");
  // With no line in assembly a buffer handed back is taken at once.
  std::string spare = std::move(out[1].text);
  a.recycle(std::move(spare));
  a.feed("x\n", 2, &out);
  EXPECT_EQ(out.back().text, "x");
}

}  // namespace
}  // namespace tv::channels
