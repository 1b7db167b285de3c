// The next-token routine's reach beyond one token: macro calls and option
// words, preview and insert, error reports, statement ends and acceptance.
#include "compiler/next_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::captured;
using testing::input_lines;
using testing::results;
using testing::start_line;

class NextTokenTest : public CompilerTest {};

// Macros: GREET has no placeholders; TWICE(x) repeats its argument text.
bool test_expander(std::string_view name, std::string_view args, bool has_args, std::string& out) {
  if (name == "GREET" || name == "greet") {
    out = "PRINT \"hi\"\rPRINT \"there\"";
    return true;
  }
  if (name == "TWICE" && has_args) {
    out = std::string(args) + "+" + std::string(args);
    return true;
  }
  return false;
}

std::vector<std::string> texts_to_eol() {
  std::vector<std::string> out;
  TOKEN_REC& t = current_token();
  for (int guard = 0; guard < 50 && t.cls != TK_EOL && t.cls != TK_EOF; ++guard) {
    out.emplace_back(t.length ? std::string(t.view()) : "#" + std::to_string(t.cls));
    if (t.cls == TK_COMMENT) break;  // a comment token repeats until the line is left
    next_token();
  }
  return out;
}

TEST_F(NextTokenTest, MacroWithoutArgumentsBecomesTheLine) {
  set_macro_expander(test_expander);
  start_line("@GREET ! rest");
  EXPECT_EQ(texts_to_eol(), (std::vector<std::string>{"PRINT", "hi", "#23", "PRINT", "there", "#4"}));
}

TEST_F(NextTokenTest, MacroWithArgumentsKeepsTheRestOfTheLine) {
  set_macro_expander(test_expander);
  start_line("X = @TWICE (A(1)) * 2");
  EXPECT_EQ(texts_to_eol(),
            (std::vector<std::string>{"X", "#12", "A", "#18", "1", "#19", "#5", "A", "#18", "1", "#19", "#7", "2"}));
}

TEST_F(NextTokenTest, OptionWordsAndUnknownNames) {
  struct Case {
    const char* line;
    int cls;
    const char* text;
    int error;
  } cases[] = {{"@ltrim", TK_INT_LITERAL, "8", 0},    {"@LTRIM", TK_INT_LITERAL, "8", 0},
               {"@Compress", TK_INT_LITERAL, "2", 0}, {"@pf", TK_INT_LITERAL, "17", 0},
               {"@nothing", TK_ERROR, "", tv::status::ILLSYMNAM}, {"@ x", TK_ERROR, "", 0}};
  set_macro_expander(test_expander);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    captured().clear();
    TOKEN_REC& t = start_line(c.line);
    EXPECT_EQ(t.cls, c.cls);
    EXPECT_EQ(t.view(), c.text);
    if (c.error) {
      ASSERT_EQ(captured().size(), 1u);
      EXPECT_EQ(captured()[0].status, c.error);
    } else {
      EXPECT_TRUE(captured().empty());
    }
  }
}

TEST_F(NextTokenTest, ExpansionTooLongIsAnError) {
  set_macro_expander([](std::string_view, std::string_view, bool, std::string& out) {
    out.assign(5000, 'A');
    return true;
  });
  TOKEN_REC& t = start_line("@BIG");
  EXPECT_EQ(t.cls, TK_ERROR);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::ILLSYMNAM);
  EXPECT_EQ(captured()[0].extra, "Macro expansion too long");
}

TEST_F(NextTokenTest, PreviewAndInsertOrder) {
  start_line("A B C");
  TOKEN_REC& p = preview();
  EXPECT_EQ(p.view(), "B");
  TOKEN_REC made;
  made.cls = TK_NUMBER;
  std::strcpy(made.text, "000001");
  made.length = 6;
  token_insert(made);
  next_token();
  EXPECT_EQ(current_token().view(), "000001");
  next_token();
  EXPECT_EQ(current_token().view(), "B");
  next_token();
  EXPECT_EQ(current_token().view(), "C");
  preview();
  EXPECT_THROW(preview(), std::logic_error);
}

TEST_F(NextTokenTest, RawTextAndEqualsScan) {
  start_line("REM a = b \\ c");
  EXPECT_FALSE(scan$no_equals_in_statement());
  start_line("PRINT a \\ b = c");
  EXPECT_TRUE(scan$no_equals_in_statement());
  std::string raw;
  int count = 0;
  scan$take_raw_text(6, 3, raw, count);
  EXPECT_EQ(raw, "a \\");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(current_line().position, 9);
  scan$take_raw_text(10, 16384, raw, count);
  EXPECT_EQ(raw, "b = c");  // never more than the line holds
}

TEST_F(NextTokenTest, BuildModeErrorLine) {
  compile_modes().build = true;
  start_line("PRINT \"open");
  next_token();
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0], "$error |main.tvsrc |0 |11 | ");
  results().clear();
  compile$error_line(tv::status::SYNERR, 500, "");
  EXPECT_EQ(results()[0], "$error |main.tvsrc |0 |11 | ");  // clipped to the line
  results().clear();
  compile$error_line(tv::status::SYNERR, -5, "");
  EXPECT_EQ(results()[0], "$error |main.tvsrc |0 |1 | ");
}

TEST_F(NextTokenTest, MessageTextsComeFromTheStatusList) {
  EXPECT_EQ(compiler_message_text(tv::status::NOTYETSUP), "Feature not yet supported");
  // The scanner's errors carry the status table's texts.
  const std::pair<int, const char*> texts[] = {
      {tv::status::OPENQUOTES, "Missing closing quote"},
      {tv::status::ILLSYMNAM, "Illegal symbol name"},
      {tv::status::TOO_MANY_MACROS, "Too many or recursive macros"},
      {tv::status::UNTERMINATED_COMMENT, "Unterminated inline comment"},
  };
  for (const auto& [code, text] : texts) EXPECT_EQ(compiler_message_text(code), text) << code;
  compiler_host().message_text = [](int) { return std::string("from the host"); };
  EXPECT_EQ(compiler_message_text(tv::status::NOTYETSUP), "from the host");
}

TEST_F(NextTokenTest, RunFileCompileErrorEndsTheProcess) {
  compile_modes().from_run_file = true;
  start_line("A");
  try {
    compile$error_line(tv::status::SYNERR, 0, "");
    FAIL();
  } catch (const testing::ExitCalled& e) {
    EXPECT_EQ(e.status, 1);
  }
}

TEST_F(NextTokenTest, CompileErrorQuietStillCountsAndEmits) {
  start_line("X");
  compile$quiet() = true;
  emit$opcode(OP_NOP, 0);
  EXPECT_EQ(compile$error_text(tv::status::SYNERR, 3, "detail"), 0);
  EXPECT_TRUE(captured().empty());
  EXPECT_EQ(compile$error_count(), 1);
  EXPECT_TRUE(compile$detail_text().empty());
  auto list = testing::pending_instructions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->opcode, OP_CMPERR);
  compile$quiet() = false;
  compile$error_text(tv::status::SYNERR, 3, "detail");
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].extra, "detail");
}

TEST_F(NextTokenTest, StatementEnds) {
  struct Case {
    std::vector<std::string> lines;
    int result;
    std::string after;  // text of the current token afterwards ("" for none)
    int cls;
  } cases[] = {
      {{"\\ B"}, 0, "B", TK_NAME},
      {{"\\", "C D"}, 0, "C", TK_NAME},
      {{"; B"}, 0, "B", TK_NAME},
      {{";"}, 1, "", TK_EOL},
      {{""}, 1, "", TK_EOL},
      {{"! c"}, 1, "", TK_COMMENT},
      {{", B"}, 0, "", TK_COMMA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    input_lines().assign(c.lines.begin() + 1, c.lines.end());
    start_line(c.lines[0]);
    EXPECT_EQ(stmt$at_end(), c.result);
    EXPECT_EQ(current_token().cls, c.cls);
    EXPECT_EQ(std::string(current_token().view()), c.after);
  }
}

TEST_F(NextTokenTest, BackslashInExecuteTextReadsNoFurtherLine) {
  compile_position().line_ref = -2;
  input_lines() = {"NEXT LINE"};
  start_line("\\");
  EXPECT_EQ(stmt$at_end(), 0);
  EXPECT_EQ(current_token().cls, TK_EOL);
  EXPECT_EQ(input_lines().size(), 1u);
}

TEST_F(NextTokenTest, TrailingCommaContinuesOnTheNextLine) {
  static std::vector<std::string> echoed;
  echoed.clear();
  compiler_host().console_echo = [](std::string_view t) { echoed.emplace_back(t); };
  set_console_input_routine(testing::feed_line);
  input_lines() = {"  2"};
  start_line(", ");
  EXPECT_EQ(comma$accept(), 1);
  EXPECT_EQ(current_token().view(), "2");
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_EQ(echoed[0], "Waiting for additional input...");
  set_console_input_routine(nullptr);
  input_lines() = {"NEVER READ"};
  start_line(", \\ PRINT 2");
  EXPECT_EQ(comma$accept(), 1);
  EXPECT_EQ(current_token().cls, TK_SEPARATOR);  // the statement behind it stays
  EXPECT_EQ(input_lines().size(), 1u);
  start_line("X");
  EXPECT_EQ(comma$accept(), 0);
  EXPECT_EQ(comma$expect(), 0);
  EXPECT_EQ(captured().back().status, tv::status::EXPCOMMA);
}

TEST_F(NextTokenTest, KeywordAcceptance) {
  start_line("\"ELSE\"");
  EXPECT_EQ(keyword$accept(KW_ELSE), 0);  // only name tokens count
  start_line("ELSE X");
  EXPECT_EQ(keyword$accept(KW_END), 0);
  EXPECT_EQ(keyword$accept(KW_ELSE), 1);
  EXPECT_EQ(current_token().view(), "X");
  start_line("WITH");
  const int ids[] = {KW_ROUTINE, KW_WITH, -1};
  EXPECT_EQ(keyword$choose(ids), 1);
  start_line("_");
  EXPECT_TRUE(token$is_name(current_token()));
  EXPECT_EQ(current_token().cls, TK_NAME);
}

TEST_F(NextTokenTest, Attributes) {
  struct Case {
    const char* line;
    int rc;
    int mask;
  } cases[] = {{"BOLD", 0, 1},
               {"BOLD, BLINK, UNDERLINE", 0, 1 | 4 | 8},
               {"REVERSE, RED", 0, 2 | 0x2000 | 0x800},
               {"BLACK", 0, 0},
               {"NORMAL, WIDE", 0, 128},
               {"X", -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    start_line(c.line);
    int mask = 0;
    EXPECT_EQ(attributes$parse(mask), c.rc);
    EXPECT_EQ(mask, c.mask);
  }
}

TEST_F(NextTokenTest, TableAndClusterNames) {
  start_line("CUSTOMERS NEXT");
  int ref = 0;
  EXPECT_EQ(table$declare_name(ref), 0);
  EXPECT_EQ(symbol$record(ref)->storage_kind, kStorageTable);
  EXPECT_EQ(current_token().view(), "NEXT");
  int32_t sref = 0;
  symbol$find_or_add("SCALAR", kReal, sref, false, false, kModeSource)->storage_kind = kStorageScalar;
  start_line("SCALAR");
  EXPECT_EQ(table$declare_name(ref), tv::status::NEEDTABLE);
  symbol$set_cluster_prefix("OUTER");
  EXPECT_EQ(cluster$declare_name(ref, "ROWS"), 0);
  EXPECT_EQ(symbol$record(ref)->view(), "ROWS");  // the cluster context is off for the lookup
  EXPECT_EQ(symbol$cluster_prefix(), "OUTER");
  symbol$set_cluster_prefix("");
}

}  // namespace
}  // namespace tv::compiler

namespace tv::compiler {
namespace {

// A stand-in expression compiler: one token is one expression; its value
// reference is the token's class times 1000 plus its length.
int one_token_expression(int, int32_t& out) {
  TOKEN_REC& t = current_token();
  out = t.cls * 1000 + t.length;
  next_token();
  return 1;
}

class FieldOperandTest : public testing::CompilerTest {};

TEST_F(FieldOperandTest, Forms) {
  struct Case {
    const char* line;
    int rc;
    int32_t first, second, third;
  } cases[] = {
      {"NAME", 1, TK_STRING * 1000 + 4, -1, -1},
      {"#NAME", 1, TK_STRING * 1000 + 4, -1, -1},
      {"NAME # 2 # X", 1, TK_STRING * 1000 + 4, TK_NUMBER * 1000 + 1, TK_NAME * 1000 + 1},
      {"\"CITY\" # 3", 1, TK_STRING * 1000 + 4, TK_NUMBER * 1000 + 1, -1},
      {"12", 0, 0, -1, -1},
  };
  set_expression_compiler(one_token_expression);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    testing::captured().clear();
    testing::start_line(c.line);
    int32_t a = 0, b = 0, d = 0;
    EXPECT_EQ(field$operand(a, b, d), c.rc);
    if (c.rc) {
      EXPECT_EQ(a, c.first);
      EXPECT_EQ(b, c.second);
      EXPECT_EQ(d, c.third);
    } else {
      ASSERT_EQ(testing::captured().size(), 1u);
      EXPECT_EQ(testing::captured()[0].status, tv::status::ILLSTRFLD);
    }
  }
  set_expression_compiler(nullptr);
  testing::start_line("X");
  int32_t r = 0;
  EXPECT_EQ(compile$expression(0, r), 0);  // no expression compiler yet: 270
  EXPECT_EQ(testing::captured().back().status, tv::status::NOTYETSUP);
}

}  // namespace
}  // namespace tv::compiler
