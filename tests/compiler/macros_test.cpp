// Macros, placeholders and the expansion listing, driven through the
// statement dispatcher and the next-token routine.
#include "compiler/macros.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::captured;
using testing::CompilerTest;
using testing::results;
using testing::start_line;

class MacroTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    install_macro_parsers();
    predef$define_symbols();
    compile_position().line_ref = 5;
  }
  // Compiles one line holding a MACRO statement.
  void define(const std::string& line) {
    start_line(line);
    EXPECT_EQ(compile$statement(), 1) << line;
  }
  // The text of the current line once its first token (a macro call) is read.
  std::string expanded(const std::string& line) {
    start_line(line);
    const CurrentLine& l = current_line();
    return std::string(l.data(), static_cast<size_t>(l.length));
  }
  std::string all_results() {
    std::string out;
    for (const std::string& r : results()) out += r;
    return out;
  }
};

TEST_F(MacroTest, BuildListingShowsTheCallItsArgumentsAndEachStatement) {
  compile_modes().build = true;
  define("MACRO add = [[a]] + [[b]]");
  define("MACRO two = PRINT 1\\PRINT 2");
  expansion$listing() = true;
  EXPECT_EQ(expanded("@add(a=1, b=2)"), "1 + 2");
  EXPECT_NE(all_results().find("$info |Macro: @ADD (a=1, b=2)\n$info |  o  1 + 2\n$info |----------\n"),
            std::string::npos)
      << all_results();
  results().clear();
  (void)expanded("@two");
  EXPECT_NE(all_results().find("$info |Macro: @TWO ()\n$info |  o  PRINT 1\n$info |  o  PRINT 2\n$info |----------\n"),
            std::string::npos)
      << all_results();
  // Off again, or outside a build: nothing is listed.
  results().clear();
  expansion$listing() = false;
  (void)expanded("@add(a=1, b=2)");
  compile_modes().build = false;
  expansion$listing() = true;
  (void)expanded("@add(a=3, b=4)");
  EXPECT_TRUE(results().empty());
}

TEST_F(MacroTest, PlaceholderReferencesDefaultsAndValues) {
  define("MACRO d = [[1x]] + [[y = 'two words']]");
  EXPECT_EQ(expanded("@d"), "[[1x]] + two words");
  define("MACRO r = [[v]]-[[v]]");
  // A value holding the placeholder's own reference is inserted once per use.
  EXPECT_EQ(expanded("@r(v=\"[[v]]\")"), "[[v]]-[[v]]");
  define("MACRO spaced = [ [ w ] ]!");
  EXPECT_EQ(expanded("@spaced(w=ok)"), "ok!");
  EXPECT_TRUE(captured().empty());
}

TEST_F(MacroTest, PredefinedSymbolsAndTheirReplacement) {
  EXPECT_EQ(macro$body_text(macro$find("_TVVERSION", kMacroKind)), "\"V011.024\"");
  EXPECT_EQ(macro$body_text(macro$find("TRUE", kMacroKind)), "1");
  EXPECT_TRUE(predef$define("_test", "1"));
  EXPECT_EQ(macro$body_text(macro$find("_test", kMacroKind)), "1");
  start_line("MACRO true = 2");
  EXPECT_EQ(compile$statement(), 0);
  ASSERT_FALSE(captured().empty());
  EXPECT_EQ(captured().back().status, status::INVALID_MACRO);
  EXPECT_EQ(captured().back().extra, "Illegally redefined macro: TRUE");
}

TEST_F(MacroTest, LimitsTheTablesLeaveOpenAreRefused) {
  // A name longer than the table's 127 characters.
  start_line("MACRO " + std::string(128, 'm') + " = 1");
  EXPECT_EQ(compile$statement(), 0);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, status::INVALID_MACRO);
  // The 264th distinct placeholder of the program.
  captured().clear();
  int made = 0;
  for (int m = 0; m < 6 && captured().empty(); ++m) {
    std::string line = "MACRO many" + std::to_string(m) + " = ";
    for (int i = 0; i < 50; ++i) line += "[[p" + std::to_string(made++) + "]]";
    start_line(line);
    (void)compile$statement();
  }
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, status::INVALID_EXPAND);
  EXPECT_EQ(captured()[0].extra, "Too many placeholders in the program.  Maximum is 263");
  EXPECT_EQ(placeholder$count(), kPlaceholdersMax);
}

TEST_F(MacroTest, ANewProgramStartsWithOnlyThePredefinedSymbols) {
  define("MACRO kept = 1");
  EXPECT_NE(macro$find("KEPT", kMacroKind), 0);
  program$ctx_table_free();
  program$ctx_table_new();
  EXPECT_EQ(macro$find("KEPT", kMacroKind), 0);
  EXPECT_NE(macro$find("_user", kMacroKind), 0);
  EXPECT_EQ(placeholder$count(), 0);
}

}  // namespace
}  // namespace tv::compiler
