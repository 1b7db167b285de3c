// Validation rules and filters: the rules' checks and messages, filters and
// RESTORE, and rule texts that do not parse.
#include "console/validation_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "builtins/console_services.h"
#include "builtins/program_state.h"

namespace tv::console {
namespace {

std::string g_message;
void keep_message(std::string_view m) { g_message = std::string(m); }

struct Check {
  const char* rules;
  const char* value;
  int result;
  const char* message;  // the refusing rule's message ("" when accepted)
};

TEST(ValidationRules, Checks) {
  set_validation_message_sink(keep_message);
  const Check cases[] = {
      {"REQUIRED; INTEGER WORD", "", 0, "Data required"},
      {"REQUIRED; INTEGER WORD", "32767", 1, ""},
      {"REQUIRED; INTEGER WORD", "32768", 0, "Expected an integer"},
      {"REQUIRED; INTEGER WORD", "12-", 0, "Expected an integer"},
      {"INTEGER", "1 2", 0, "Expected an integer"},
      {"INTEGER", "+5", 1, ""},
      {"INTEGER", "2147483648", 0, "Expected an integer"},
      {"ALLOW 1 TO 10, 20", "10", 1, ""},
      {"ALLOW 1 TO 10, 20", "20", 1, ""},
      {"ALLOW 1 TO 10, 20", "15", 0, "Data not allowed"},
      {"INTEGER; ALLOW - 5 TO 5", "-3", 1, ""},
      {"DISALLOW 5", "5", 0, "Data not allowed"},
      {"ALLOW abc TO abd", "ABC", 1, ""},
      {"ALLOW abc TO abd", "abcz", 1, ""},
      {"ALLOW abc TO abd", "abe", 0, "Data not allowed"},
      {"DECIMALS 2", "1.25", 1, ""},
      {"DECIMALS 2", "3", 1, ""},
      {"DECIMALS 2", "1.255", 0, "Too many decimal places"},
      {"DATE DMONY", "05-Jan-202", 0, "Expected a date in DMONY format"},
      {"DATE DMONY", "05-Jan-24", 1, ""},
      {"DATE", "20240229", 1, ""},
      {"DATE", "20230229", 0, "Expected a date in YMD format"},
      {"DATE; ALLOW 20240101 TO 20241231", "20240615", 1, ""},
      {"DATE; ALLOW 20240101 TO 20241231", "20250615", 0, "Data not allowed"},
      {"DATE; LENGTH 8", "240615", 0, "Expected a 4 digit year"},
      {"FILTER TRIM; LENGTH 2", " ab ", 1, ""},
      {"FILTER TRIM; RESTORE; LENGTH 2", " ab ", 0, "Invalid length"},
      {"MAXLENGTH 3", "abcd", 0, "Data too long"},
      {"MINLENGTH 3", "ab", 0, "Data too short"},
      {"YES/NO", "Y", 1, ""},
      {"YES/NO", "no", 1, ""},
      {"YES/NO", "maybe", 0, "Expected YES or NO"},
      {"DIGITS", "0123", 1, ""},
      {"DIGITS", "12a", 0, "Expected digits"},
      {"LETTERS", "Hello World", 1, ""},
      {"UCASE", "ABc", 0, "Expected uppercase letters"},
      {"LCASE", "abc def", 1, ""},
      {"CHARACTERS \"ab-\"", "a-b", 1, ""},
      {"CHARACTERS \"ab\"", "abc", 0, "Invalid character"},
      {"NOCHARACTERS \"xy\"", "abc", 1, ""},
      {"NOCHARACTERS \"xy\"", "axc", 0, "Invalid character"},
      {"PATTERN \"{A-Z}{0-9}*\"", "A12", 1, ""},
      {"PATTERN \"{A-Z}{0-9}*\"", "12", 0, "Invalid pattern"},
      {"NUMBER", "1.5E3", 1, ""},
      {"NUMBER", "1.5E", 0, "Expected a number"},
      {"NUMBER", "abc", 0, "Expected a number"},
      {"PRINTMASK", "$###.##", 1, ""},
      {"PRINTMASK", "{bogus}#", 0, "Invalid print mask"},
      {"VRULES", "REQUIRED; DIGITS", 1, ""},
      {"VRULES", "BOGUS", 0, "Invalid validation rules"},
      {"INTEGER; ALLOW 1 TO 3", "", 1, ""},  // an empty value passes all but REQUIRED
      {"FULLTIME", "20240105 134500", 1, ""},
  };
  for (const Check& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + " / " + c.value);
    g_message.clear();
    int32_t result = -1;
    EXPECT_EQ(validation$check(&result, c.value, c.rules, 1), 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(g_message, c.message);
  }
  set_validation_message_sink(nullptr);
}

TEST(ValidationRules, CheckedValueIsLeftForString) {
  int32_t result = 0;
  ASSERT_EQ(validation$check(&result, " ab ", "FILTER TRIM; FILTER UCASE", 0), 0);
  EXPECT_EQ(builtins::validation_string(), "AB");
}

TEST(ValidationRules, Filters) {
  struct Case {
    const char* rules;
    const char* value;
    const char* result;
  };
  const Case cases[] = {
      {"TRIM; UCASE", "  abc ", "ABC"},
      {"LCASE", "AbC", "abc"},
      {"CAPITALIZE", "hELLO", "Hello"},
      {"LTRIM", "\t x ", "x "},
      {"RTRIM", " x \t", " x"},
      {"CHANGE ab = xy", "abba", "xyyx"},
      {"REPLACE \"{0-9}*\" = \"#\"", "a12b3", "a#b#"},
      {"REMOVE \"-\", \" \"", "12-34 56", "123456"},
      {"TRIM", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    std::string out;
    EXPECT_EQ(validation$check_into(out, c.value, c.rules), 0);
    EXPECT_EQ(out, c.result);
  }
}

TEST(ValidationRules, Errors) {
  int32_t result = 0;
  std::string out;
  for (const char* rules : {"BOGUS", "YES", "LENGTH", "ALLOW", "REQUIRED REQUIRED", "DATE XYZ 1"}) {
    SCOPED_TRACE(rules);
    EXPECT_EQ(validation$check(&result, "x", rules, 0), 290);
  }
  EXPECT_EQ(validation$check_into(out, "x", "BOGUS"), 291);
  EXPECT_EQ(validation$check(&result, "x", "FILTER REPLACE \"{a-\" = \"b\"", 0), 289);
}

// MENU accepts a value that parses as a menu definition.
TEST(ValidationRules, MenuRule) {
  set_validation_message_sink(keep_message);
  const Check cases[] = {
      {"MENU", "Red,Green,Blue", 1, ""},
      {"MENU", "File={New,Open},%BAR,Quit", 1, ""},
      {"MENU", ",Red", 0, "Invalid menu"},
      {"MENU", "%TITLE Colours", 0, "Invalid menu"},
      {"MENU", "Red,%GHOST", 0, "Invalid menu"},
      {"REQUIRED; MENU", "Red,\"Dark", 0, "Invalid menu"},
  };
  for (const Check& c : cases) {
    SCOPED_TRACE(c.value);
    int32_t result = -1;
    g_message.clear();
    EXPECT_EQ(validation$check(&result, c.value, c.rules, 1), 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(g_message, c.message);
  }
}

// The console's services name keys through the key table.
TEST(KeyServices, TerminatorNamesKeys) {
  install_console_services();
  auto name = builtins::program_state_services().key_name;
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name(13), "RETURN");
  EXPECT_EQ(name(181), "F10");
}

}  // namespace
}  // namespace tv::console
