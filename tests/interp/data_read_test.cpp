// The DATA item scanner and the INTEGER conversion of items: a table of DATA
// texts, the reads applied to them in order, and what each gives.
#include "interp/data_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

// Scans `text` (a CR is appended) with the start states given, one letter per
// read: 't' text, 'n' number; returns "state:item" per read, "E<status>" for
// an error, "|" after the last item of the statement, "B" for a bad separator.
std::string scan(const std::string& body, const std::string& reads) {
  const std::string text = body + "\r";
  const char* end = text.data() + text.size();
  const char* pos = text.data();
  std::string out;
  for (char r : reads) {
    std::string item;
    const int st = data$scan_item(text.data(), end, pos, r == 't' ? 0 : 70, item);
    if (st > 3) return out + "E" + std::to_string(st);
    out += std::to_string(st) + ":" + item + " ";
    const DataSeparator sep = data$skip_separator(end, pos);
    if (sep == DataSeparator::kBad) return out + "B";
    if (sep == DataSeparator::kEnd) return out + "|";
  }
  return out;
}

TEST(DataScan, ItemsByStartState) {
  struct Case {
    const char* text;
    const char* reads;
    const char* expected;
  };
  const Case cases[] = {
      {"1,,'a,b',\"say \"\"hi\"\"\"", "nntt", "1:1 1: 3:a,b 3:say \"hi\" |"},
      {"   abc   ", "t", "3:abc |"},
      {"12 , 3", "nn", "2:12 1:3 |"},
      {"1.5", "n", "1:1.5 |"},
      {"1.5E0, -2.5E0", "nn", "2:1.5E0 2:-2.5E0 |"},
      {"5-", "n", "1:5- |"},
      {"5- x", "n", "E275"},
      {"'abc'x", "t", "3:abc B"},
      {"'abc'  ", "t", "3:abc |"},
      {"'it''s'", "t", "3:it's |"},
      {"'open", "t", "E278"},
      {"\"open", "t", "E278"},
      {"abc", "n", "E275"},
      {"a\"b'c", "t", "3:a\"b'c |"},
      {"", "t", "3: |"},
      {"1e5, .5, -", "nnn", "2:1e5 1:.5 1:- |"},
      {"1..2", "n", "E275"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scan(c.text, c.reads), c.expected);
  }
}

TEST(DataScan, IntegerConversion) {
  struct Case {
    const char* item;
    int state;
    int status;
    int32_t value;
  };
  const Case cases[] = {
      {"", 1, 0, 0},          {"12", 1, 0, 12},        {"-7", 1, 0, -7},
      {"5-", 1, 0, -5},       {"+3", 1, 0, 3},         {"1.5", 1, status::READNUMOVF, 0},
      {"2147483647", 1, 0, 2147483647},                 {"2147483648", 1, status::READNUMOVF, 0},
      {"1.5E0", 2, 0, 2},     {"-2.5E0", 2, 0, -3},    {"-0.7E0", 2, 0, -1},
      {"2.49", 2, 0, 2},      {"12", 2, 0, 12},        {"3000000000.0", 2, status::READNUMOVF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    int32_t v = 0;
    EXPECT_EQ(data$item_integer(c.item, c.state, v), c.status);
    if (c.status == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
}  // namespace tv::interp
