// The program and routine templates on a model.
#include "ide/sourcetools/templates.h"

#include <gtest/gtest.h>

#include "support.h"

namespace tv::ide {
namespace {

using testing::default_tools;
using testing::SourceModel;

const std::string F = "!" + std::string(65, '%');

TEST(RoutineStatement, UnderscoreRuleAndClauses) {
  struct Case {
    RoutineNameFields fields;
    bool ok;
    std::string statement;
  };
  const Case cases[] = {
      {{"do it", "", "", ""}, false, ""},
      {{"do it_now", "", "", ""}, true, "do_it_now"},
      {{"get_x", "", "total", ""}, true, "get_x returning total"},
      {{"get_x", "a, b", "", "t"}, true, "get_x with a, b,  private t"},
      {{"get_x", "a", "r", "t"}, true, "get_x with a,  returning r,  private t"},
      {{"get_x", "", "", "t, u"}, true, "get_x: private t, u"},
  };
  for (const Case& c : cases) {
    RoutineNameFields f = c.fields;
    std::string statement, error;
    EXPECT_EQ(BuildRoutineStatement(&f, &statement, &error), c.ok) << c.fields.name;
    if (c.ok) EXPECT_EQ(statement, c.statement);
    else EXPECT_EQ(error, "Routine name must contain at least one underscore");
  }
}

TEST(FillList, FourItemsWithAnEmptyThird) {
  std::string text = "!\r\n!    @5\r\n!\r\n";
  FillListPlaceholder(&text, "@5", "a, b,, d");
  EXPECT_EQ(text, "!\r\n!    a\r\n!    b\r\n!    \r\n!    d\r\n!\r\n");
  std::string single = "x @7 y";
  FillListPlaceholder(&single, "@7", "");
  EXPECT_EQ(single, "x  y");
  std::string first_line = "!    @6";
  FillListPlaceholder(&first_line, "@6", "p,q");
  EXPECT_EQ(first_line, "!    p\r\n!    q");
}

TEST(ProgramTemplate, NewEmptyFileGetsHeaderAndCursorAfterPurpose) {
  SourceModel m("");
  const SourceToolsState tools = default_tools();
  const SECEditLineCol cursor = InsertProgramTemplate(m.model, tools, {0, 0}, "sales", "Ann Lee", "Acme");
  const std::string text = m.text();
  EXPECT_TRUE(text.starts_with(F + "\n! Program: sales\n! System : \n! Author : Ann Lee\n! Company: Acme\n! Date   : "));
  EXPECT_NE(text.find("\n!         M a i n   L o g i c   A r e a\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nstop\n\n\n" + F + "\n!         R o u t i n e s\n" + F + "\n\n\n\nend"));
  EXPECT_EQ(m.model.GetLineCount(), 33);
  EXPECT_EQ(cursor.line, 6);
  EXPECT_EQ(m.model.line_text(6), "! Purpose: ");
  EXPECT_EQ(cursor.col, m.model.GetLineLength(6));
}

TEST(RoutineTemplate, NothingSelectedGivesTwoBlankBodyAndBriefDescriptionCursor) {
  SourceModel m("stop\n\nend");
  const SourceToolsState tools = default_tools();
  RoutineNameFields f{"do_it", "a", "", ""};
  std::string statement, error;
  ASSERT_TRUE(BuildRoutineStatement(&f, &statement, &error));
  const SECEditLineCol cursor = InsertRoutineTemplate(m.model, tools, {1, 0}, {}, f, statement, true);
  const std::string text = m.text();
  EXPECT_NE(text.find("! d o _ i t \n"), std::string::npos);
  EXPECT_NE(text.find("!    a\n"), std::string::npos);
  EXPECT_NE(text.find("\nroutine do_it with a\n  \nend routine\n"), std::string::npos);
  EXPECT_EQ(m.model.line_text(cursor.line), "!    ");
  EXPECT_EQ(cursor.col, 5);
  EXPECT_EQ(m.model.line_text(cursor.line - 1), "! Brief description:");
}

TEST(RoutineTemplate, SelectionMovesIntoBodyAndLeavesTheCall) {
  SourceModel m("  a = 1\n  if a then\n    print a\n  end if\nstop\nend");
  const SourceToolsState tools = default_tools();
  RoutineNameFields f{"show_a", "", "", ""};
  std::string statement, error;
  ASSERT_TRUE(BuildRoutineStatement(&f, &statement, &error));
  SourceSelection sel{true, {1, 0}, {4, 0}};
  (void)InsertRoutineTemplate(m.model, tools, {4, 0}, sel, f, statement, true);
  const std::string text = m.text();
  // The first line under the template's two blanks and two more, the later
  // ones two blanks and their indentation relative to the first; without a
  // "R o u t i n e s" banner or "end routine" the routine goes at the end.
  EXPECT_TRUE(text.starts_with("  a = 1\n  show_a\nstop\nend\n")) << text;
  EXPECT_TRUE(text.ends_with("\nroutine show_a\n    if a then\n    print a\n  end if\nend routine\n\n\n\n\n")) << text;
}

TEST(RoutineTemplate, BlankLineBelowEndRoutineCollapsesBlanks) {
  SourceModel m("routine a_b\n  x = 1\nend routine\n\n\n\nend");
  const SourceToolsState tools = default_tools();
  RoutineNameFields f{"c_d", "", "", ""};
  std::string statement, error;
  ASSERT_TRUE(BuildRoutineStatement(&f, &statement, &error));
  (void)InsertRoutineTemplate(m.model, tools, {3, 0}, {}, f, statement, true);
  const std::string text = m.text();
  EXPECT_TRUE(text.starts_with("routine a_b\n  x = 1\nend routine\n\n\n\n" + F + "\n! c _ d \n")) << text;
  EXPECT_TRUE(text.ends_with("routine c_d\n  \nend routine\n\n\n\n\nend")) << text;
}

TEST(InsertLine, RoutinesBannerAndEndRoutine) {
  SourceModel m("x = 1\nstop\n" + F + "\n!         R o u t i n e s\n" + F + "\n\nend");
  EXPECT_EQ(FindRoutineInsertLine(m.model, {0, 0}, false), 5);
  SourceModel inside("routine a_b\n  x = 1\nend routine\nend");
  EXPECT_EQ(FindRoutineInsertLine(inside.model, {1, 2}, false), 3);
}

TEST(Search, PrefixAndRoutineStatements) {
  SourceModel m("  End If\nprivate   routine x_y\npublic routine\nroutine z_z");
  SECEditLineCol at;
  ASSERT_TRUE(FindLineWithPrefix(m.model, "end", {0, 0}, true, &at));
  EXPECT_EQ(at, (SECEditLineCol{0, 2}));
  ASSERT_TRUE(FindRoutineStatement(m.model, {0, 0}, true, &at));
  EXPECT_EQ(at.line, 1);
  ASSERT_TRUE(FindRoutineStatement(m.model, {3, 0}, false, &at));
  EXPECT_EQ(at.line, 2);   // "routine" alone after "public" is long enough
  EXPECT_EQ(IsCommentLine("// x"), 2);
  EXPECT_EQ(IsCommentLine("! x"), 1);
  EXPECT_EQ(IsCommentLine(" ! x"), 0);
}

}  // namespace
}  // namespace tv::ide
