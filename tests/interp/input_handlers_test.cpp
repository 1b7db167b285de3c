// The INPUT item scanner with both character tables, and the INTEGER
// conversion of items: tables of answers, the items read from them in order,
// and what each gives.
#include "interp/input_handlers.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

// Scans `body` (a CR is appended) one item per letter of `reads` ('t' text,
// 'n' number) with table A or B; returns "kind:item" per read and "E<status>"
// for an error. After each item the separator is skipped as the handlers do;
// "|" marks the end of the answer.
std::string scan(const std::string& body, const std::string& reads, bool table_b) {
  const std::string answer = body + "\r";
  size_t pos = 0;
  std::string out;
  for (char r : reads) {
    std::string item;
    const int kind = input$scan_item(answer, pos, r == 't' ? 0 : 70, table_b, item);
    if (kind > kInputText) return out + "E" + std::to_string(kind);
    out += std::to_string(kind) + ":" + item + " ";
    if (pos < answer.size() && answer[pos] == (table_b ? '\n' : ',')) {
      ++pos;
      if (!table_b)
        while (pos < answer.size() && (answer[pos] == ' ' || answer[pos] == '\t')) ++pos;
    } else if (answer[pos] == '\r') {
      return out + "|";
    }
  }
  return out;
}

TEST(InputScan, TableA) {
  struct Case {
    const char* text;
    const char* reads;
    const char* expected;
  };
  const Case cases[] = {
      {"'It''s', 12", "tn", "3:It's 1:12 |"},
      {"\"a, b\",  'c'  ,   plain text  ", "ttt", "3:a, b 3:c 3:plain text |"},
      {"\"say \"\"hi\"\"\"", "t", "3:say \"hi\" |"},
      {"a\"b'c", "t", "3:a\"b'c |"},
      {"1.5", "n", "1:1.5 |"},
      {"1.5E0", "n", "2:1.5E0 |"},
      {"-2.5 ", "n", "2:-2.5 |"},
      {"12 , 3", "nn", "2:12 1:3 |"},
      {"1e5, .5, -", "nnn", "2:1e5 1:.5 1:- |"},
      {",", "tt", "3: 3: |"},
      {"", "n", "1: |"},
      {"12x", "n", "E251"},
      {"5-", "n", "E251"},
      {"'7'", "n", "E251"},
      {"1..2", "n", "E251"},
      {"1E+", "n", "2:1E+ |"},
      {"\"open", "t", "E250"},
      {"'open", "t", "E250"},
      {"'abc'x", "tt", "3:abc 3:x |"},
      {"line\nfeed", "t", "3:line\nfeed |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scan(c.text, c.reads, false), c.expected);
  }
}

// Dialog and screen answers: fields on lines; quotes and commas are text.
TEST(InputScan, TableB) {
  struct Case {
    const char* text;
    const char* reads;
    const char* expected;
  };
  const Case cases[] = {
      {"Smith, John\n42", "tn", "3:Smith, John 1:42 |"},
      {"'quoted'\n\"x\"", "tt", "3:'quoted' 3:\"x\" |"},
      {"  padded  \n", "tt", "3:padded 3: |"},
      {"1,5", "n", "E251"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scan(c.text, c.reads, true), c.expected);
  }
}

TEST(InputScan, ItemToInteger) {
  struct Case {
    const char* item;
    int kind;
    int status;
    int32_t value;
  };
  const Case cases[] = {
      {"42", kInputInteger, 0, 42},
      {"-42", kInputInteger, 0, -42},
      {"+7", kInputInteger, 0, 7},
      {"7-", kInputInteger, 0, -7},
      {"", kInputInteger, 0, 0},
      {"", 0, 0, 0},
      {"1.5", kInputInteger, status::NUMINPOVF, 0},
      {"-", kInputInteger, status::NUMINPOVF, 0},
      {"2147483647", kInputInteger, 0, 2147483647},
      {"-2147483648", kInputInteger, 0, INT32_MIN},
      {"2147483648", kInputInteger, status::NUMINPOVF, 0},
      {"1.5E0", kInputReal, 0, 2},
      {"-2.5", kInputReal, 0, -3},
      {"-0.7", kInputReal, 0, -1},
      {"0.49", kInputReal, 0, 0},
      {"-1E2", kInputReal, 0, -100},
      {"3E10", kInputReal, status::NUMINPOVF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    int32_t v = -1;
    EXPECT_EQ(input$item_to_integer(c.item, c.kind, v), c.status);
    if (c.status == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
}  // namespace tv::interp
