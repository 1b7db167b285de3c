// The controller-free rules of the language controller's editing commands:
// case outside quotes, the comment toggle, the enclosed-text scan, blocks of
// lines, blanked-out indentation, the Enter keywords and BackTab's columns.
#include <gtest/gtest.h>

#include <string>

#include "ide/editor/language_edits.h"
#include "tests/ide/controller_fixture.h"

namespace tv::ide::testing {
namespace {

TEST(LanguageEditsCase, ConvertsOutsideQuotesOnly) {
  struct Case {
    const char* in;
    bool upper;
    const char* want;
  };
  const Case cases[] = {
      {"print \"Hello there\", total", true, "PRINT \"Hello there\", TOTAL"},
      {"PRINT 'It''s' + X", false, "print 'It''s' + x"},
      {"a = \"x\" + 'y' + b", true, "A = \"x\" + 'y' + B"},
      {"say \"unclosed text", true, "SAY \"unclosed text"},   // an unclosed quote keeps the rest
      {"x = 'it\"s' + y", true, "X = 'it\"s' + Y"},            // the other quote inside does not close
      {"caf\xC3\xA9 \"\xC3\xA9\"", true, "CAF\xC3\x89 \"\xC3\xA9\""},
      {"", true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(ChangeCaseOutsideQuotes(k.in, k.upper), k.want);
  }
  EXPECT_EQ(ReverseCase("Print \"Ab\" x\xC3\xA9"), "pRINT \"aB\" X\xC3\x89");
}

TEST(LanguageEditsComment, TogglesAndSkipsBlankEnds) {
  EXPECT_TRUE(CommentLineAdds(""));
  EXPECT_TRUE(CommentLineAdds("/"));
  EXPECT_TRUE(CommentLineAdds(" // indented comment"));
  EXPECT_TRUE(CommentLineAdds("/x"));
  EXPECT_FALSE(CommentLineAdds("//"));
  EXPECT_FALSE(CommentLineAdds("//print x"));

  ControllerRig r("\n  \nprint x\n\nprint y\n\t\n");
  int32_t a = -1, b = -1;
  ASSERT_TRUE(CommentRange(r.model, 0, 6, &a, &b));
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 4);
  EXPECT_FALSE(CommentRange(r.model, 0, 1, &a, &b));
  EXPECT_FALSE(CommentRange(r.model, 5, 6, &a, &b));
}

TEST(LanguageEditsEnclosed, ScansForOpenerAndCloser) {
  struct Case {
    const char* line;
    int32_t cursor;
    bool ok;
    const char* selected;
  };
  const Case cases[] = {
      {"x = f(abc, d)", 9, true, "abc"},                // just after the first argument
      {"x = f(abc, d)", 6, true, "abc"},                // just after the parenthesis
      {"x = f(abc, d)", 12, true, " d"},                // after the comma: to the bracket
      {"print \"hello world\"", 12, true, "hello world"},  // inside a quoted text
      {"s = 'ab' + z", 6, true, "ab"},
      {"a[i, j]", 3, true, "i"},
      {"{k: v}", 2, true, "k: v"},
      {"if a<b> c", 5, true, "b"},
      {"f(g(a), b)", 2, true, "g(a)"},                 // a nested call counts as one argument
      {"f(g(a), b)", 6, false, ""},                    // the scan left meets ")"
      {"f(g(a), b)", 7, true, " b"},
      {"ab", 1, false, ""},                            // too short
      {"abc def", 5, false, ""},                       // no opener
      {"f() x", 2, false, ""},                         // the closer follows the opener
      {"f(abc", 4, false, ""},                         // no closer
      {"x = f(abc, d)", 0, false, ""},                 // nothing left of the cursor
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.line) + " @" + std::to_string(k.cursor));
    int32_t s = -1, e = -1;
    ASSERT_EQ(FindEnclosedText(k.line, k.cursor, &s, &e), k.ok);
    if (k.ok) {
      EXPECT_EQ(std::string(k.line).substr(static_cast<size_t>(s), static_cast<size_t>(e - s)), k.selected);
    }
  }
}

TEST(LanguageEditsIndent, BlanksOutTabsByTheModelsTabStops) {
  // The source model's tabs: two columns (to the next even one) within
  // the first nine characters.
  ControllerRig r("\t\tx\n\t\t\t\t\ty\n \tz\nnone", "Tarvex");
  EXPECT_EQ(GetExpandedIndent(r.model, 0), std::string(4, ' '));
  EXPECT_EQ(GetExpandedIndent(r.model, 1), std::string(10, ' '));
  EXPECT_EQ(GetExpandedIndent(r.model, 2), std::string(2, ' '));
  EXPECT_EQ(GetExpandedIndent(r.model, 3), "");
  // One blank per character, a tab as wide as it is at its column.
  EXPECT_EQ(BlankOutText(r.model, "a\tb", 3, 0), "   ");
  EXPECT_EQ(BlankOutText(r.model, "\t", 3, 0), "  ");
}

TEST(LanguageEditsBlock, StopsAtBlankLinesAndIndentation) {
  const char* text =
      "intro\n"            // 0
      "for i = 1 to 3\n"   // 1
      "  print i\n"        // 2
      "    print j\n"      // 3
      "  print k\n"        // 4
      "next\n"             // 5
      "\n"                 // 6
      "  para one\n"       // 7
      "continued\n"        // 8
      "  para two\n"       // 9
      "more\n";            // 10
  ControllerRig r(text);
  struct Case {
    int32_t line;
    int kind;
    bool source;
    int32_t first, last;
  };
  const Case cases[] = {
      {2, 0, true, 2, 4},     // a source block: deeper lines belong, less indented ones end it
      {3, 0, true, 3, 3},
      {0, 0, true, 0, 5},     // at the outer level the whole run up to the blank line
      {8, 1, true, 7, 8},     // a paragraph: a more indented line below starts the next one
      {8, 0, false, 7, 8},    // the same outside source files
      {2, 0, false, 0, 2},    // ... where a more indented line above does not stop the walk up
      {10, 1, true, 7, 10},   // going up a more indented line does not end a paragraph
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.line) + " kind " + std::to_string(k.kind));
    int32_t a = -1, b = -1;
    GetBlockBounds(r.model, k.line, k.kind, k.source, &a, &b);
    EXPECT_EQ(a, k.first);
    EXPECT_EQ(b, k.last);
  }
}

TEST(LanguageEditsEnter, IndentKeywordsAndLineNumbers) {
  struct Case {
    const char* line;
    int32_t step;
  };
  const Case cases[] = {
      {"  for i = 1 to 10", 2},
      {"FOR i = 1 TO 10", 0},                // compared as written
      {"if a = 1 then print 'x'", 0},        // a one-line IF ... THEN statement
      {"if a = 1 then", 2},
      {"if a = 1 then   ", 2},
      {"  if a = 1", 2},                     // no THEN at all
      {"IF a = 1 THEN", 0},
      {"if a = 1 then print x then", 2},     // ends with THEN
      {"if thenx = 1 then y = 2", 0},
      {"do", 2},
      {"do while x", 2},
      {"done = 1", 0},                       // a keyword must be a word of its own
      {"for\tj = 1 to 2", 2},
      {"when 3", 2},
      {"use x", 2},
      {"else", 2},
      {"extract structure cust", 2},
      {"routine show", 2},
      {"private routine show", 2},
      {"public routine show", 2},
      {"case 1", 2},
      {"add structure s", 2},
      {"print x", 0},
      {"100 for i = 1 to 3", 2},             // a leading line number is dropped
      {"  20  if a", 2},
      {"100", 0},
      {"", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    EXPECT_EQ(IndentKeywordStep(k.line), k.step);
  }
  EXPECT_EQ(StripLineNumber("  100  print x "), "print x");
  EXPECT_EQ(StripLineNumber(" 2024 "), "2024");
  EXPECT_EQ(StripLineNumber("x100"), "x100");
}

TEST(LanguageEditsBackTab, ColumnsAndBlockWidths) {
  struct Case {
    int32_t from, to;
  };
  const Case cases[] = {{12, 10}, {16, 8}, {1, 0}, {0, 0}, {2, 0}, {3, 2}, {11, 10}, {13, 8},
                        {15, 8},  {8, 6},  {24, 16}, {9, 8}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from);
    EXPECT_EQ(BackTabColumn(k.from), k.to);
  }
  EXPECT_EQ(BackTabIndentWidth(12, true), 4);
  EXPECT_EQ(BackTabIndentWidth(11, true), 9);
  EXPECT_EQ(BackTabIndentWidth(12, false), 10);
  EXPECT_EQ(BackTabIndentWidth(1, false), 0);
  EXPECT_EQ(BackTabIndentWidth(0, true), 0);
}

}  // namespace
}  // namespace tv::ide::testing
