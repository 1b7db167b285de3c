// Source input: trimming, counting, SOURCE_LINE records, include levels with
// their file names and line numbers, ONCE names and source kinds.
#include "compiler/source_input.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/pool.h"
#include "runtime/safe_mode.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::input_lines;
using testing::test_data;

class SourceInputTest : public CompilerTest {};

// Reads the next line through the wrapper and returns its SOURCE_LINE.
SOURCE_LINE* read_next() {
  wrap_script_page(0);
  return compile_position().source_line;
}

TEST_F(SourceInputTest, OnlyControlCharactersAreCutFromTheEnd) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {{"A = 1 \t\t", "A = 1 "}, {"A = 1 ", "A = 1 "}, {"A\r\n", "A"}, {"\t", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    input_lines().push_back(c.in);
    SOURCE_LINE* s = read_next();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->text, static_cast<size_t>(s->text_length)), c.out);
    EXPECT_EQ(current_line().length, static_cast<int32_t>(c.out.size()));
    EXPECT_EQ(current_line().data()[current_line().length], '\r');
  }
}

TEST_F(SourceInputTest, EmbeddedNulIsABlankNotTheEndOfInput) {
  input_lines().push_back(std::string("A\0B", 3));
  SOURCE_LINE* s = read_next();
  EXPECT_EQ(std::string(s->text, 3), "A B");
  scan$set_state(state_value(0));
  next_token();
  next_token();
  EXPECT_EQ(current_token().view(), "B");
}

TEST_F(SourceInputTest, EndOfInputIsCtrlZ) {
  wrap_script_page(0);
  EXPECT_EQ(current_line().length, 0);
  EXPECT_EQ(current_line().data()[0], kCtrlZ);
}

TEST_F(SourceInputTest, CountersAdvancePerLine) {
  input_lines() = {"X", "Y"};
  compile_position().line_count = 0;
  compile_position().group_line_count = 0;
  int64_t before = source$lines_compiled();
  read_next();
  SOURCE_LINE* s = read_next();
  EXPECT_EQ(s->line_number, 2);
  EXPECT_EQ(compile_position().line_count, 2);
  EXPECT_EQ(compile_position().group_line_count, 2);
  EXPECT_EQ(source$lines_compiled() - before, 2);
  EXPECT_STREQ(s->file_name, "main.tvsrc");
}

TEST_F(SourceInputTest, BuildModeBlanksLineNumbers) {
  compile_modes().build = true;
  input_lines() = {"100 PRINT 1", "42"};
  SOURCE_LINE* s = read_next();
  EXPECT_STREQ(s->text, "    PRINT 1");
  s = read_next();
  EXPECT_STREQ(s->text, " 2");  // stops before the last character
}

TEST_F(SourceInputTest, ContinuationLineStartsBehindTheAmpersand) {
  input_lines() = {"   & B + 1"};
  compile_position().line_count = 5;
  source$next_line(0);
  EXPECT_EQ(current_line().position, 4);
  EXPECT_EQ(compile_position().line_count, 5);  // not a new line of the statement
}

TEST_F(SourceInputTest, NestedIncludesKeepFileNamesAndLineNumbers) {
  input_lines() = {"MAIN1", "MAIN2"};
  SOURCE_LINE* s = read_next();
  EXPECT_STREQ(s->text, "MAIN1");
  ASSERT_EQ(include$open(test_data("inc_a"), false), 0);  // default type .tvinc
  EXPECT_EQ(include$depth(), 1);
  s = read_next();
  EXPECT_STREQ(s->text, "A1 = 1");
  EXPECT_EQ(s->line_number, 1);
  EXPECT_NE(std::string(s->file_name).find("inc_a.tvinc"), std::string::npos);
  ASSERT_EQ(include$open(test_data("inc_b.tvinc"), false), 0);
  s = read_next();
  EXPECT_STREQ(s->text, "B1 = 1");
  const char* b_name = s->file_name;
  s = read_next();  // inc_b ended: back in inc_a
  EXPECT_STREQ(s->text, "A2 = 2");
  EXPECT_EQ(s->line_number, 2);
  EXPECT_NE(std::string(s->file_name).find("inc_a.tvinc"), std::string::npos);
  EXPECT_NE(std::string(b_name).find("inc_b.tvinc"), std::string::npos);  // the record keeps its name
  read_next();
  s = read_next();  // both ended: the main input again
  EXPECT_STREQ(s->text, "MAIN2");
  EXPECT_EQ(s->line_number, 2);
  EXPECT_STREQ(s->file_name, "main.tvsrc");
  EXPECT_EQ(include$depth(), 0);
}

TEST_F(SourceInputTest, CrLfIncludeWithoutFinalLineEnd) {
  ASSERT_EQ(include$open(test_data("crlf.tvinc"), false), 0);
  EXPECT_STREQ(read_next()->text, "X1 = 1");
  EXPECT_STREQ(read_next()->text, "X2 = 2");
  read_next();
  EXPECT_EQ(current_line().data()[0], kCtrlZ);  // then the (empty) main input ends
}

TEST_F(SourceInputTest, IncludedNamesForOnce) {
  ASSERT_EQ(include$open(test_data("once.tvinc"), false), 0);
  EXPECT_TRUE(include$was_included(test_data("ONCE.TVINC")));
  EXPECT_FALSE(include$was_included(test_data("other.tvinc")));
  include$close_all();
  EXPECT_FALSE(include$was_included(test_data("once.tvinc")));
  EXPECT_EQ(include$depth(), 0);
}

TEST_F(SourceInputTest, MissingIncludeAndLibrary) {
  EXPECT_EQ(include$open(test_data("missing"), false), tv::status::FILENOTFOUND);
  EXPECT_EQ(include$open(test_data("lib"), true), tv::status::FILENOTFOUND);  // lib.tvlib
  EXPECT_EQ(include$open(test_data("inc_a.tvinc"), true), tv::status::BADFORMAT);  // not a run file
  EXPECT_EQ(include$depth(), 0);
}

TEST_F(SourceInputTest, SafeModeRefusesThePath) {
  runtime::safe_mode$enter();
  EXPECT_EQ(include$open(test_data("inc_a"), false), tv::status::NOTALLOWED);
  runtime::safe_mode_flag.store(0);
}

TEST_F(SourceInputTest, ClassifyNames) {
  struct Case {
    const char* name;
    bool code;
    bool page;
  } cases[] = {{"x.tvinc", true, false}, {"X.TVSRC", true, false}, {"lib.tvlib", true, false},
               {"a.inc.bak", true, false}, {"page.html", false, true}, {"index.htm", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source$page_flag() = false;
    source$code_flag() = false;
    std::string n = c.name;
    source$classify_name(n);
    EXPECT_EQ(source$code_flag(), c.code);
    EXPECT_EQ(source$page_flag(), c.page);
    for (char ch : n) EXPECT_FALSE(ch >= 'A' && ch <= 'Z');  // lower-cased in place
  }
}

TEST_F(SourceInputTest, SourceTextForImmediateCompiles) {
  compile$set_source_text("PRINT 1");
  EXPECT_TRUE(current_line().pending_text);
  wrap_script_page(0);  // keeps the text, clears the flag
  EXPECT_FALSE(current_line().pending_text);
  EXPECT_EQ(std::string(current_line().data(), 7), "PRINT 1");
  std::string big(70000, 'x');
  compile$set_source_text(big);
  EXPECT_EQ(current_line().length, 70000);
  EXPECT_EQ(current_line().data()[70000], '\r');
}

}  // namespace
}  // namespace tv::compiler
