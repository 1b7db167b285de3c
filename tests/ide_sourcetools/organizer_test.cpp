// Alignment and the code organiser on a model.
#include "ide/sourcetools/organizer.h"

#include <gtest/gtest.h>

#include "ide/sourcetools/templates.h"
#include "support.h"

namespace tv::ide {
namespace {

using testing::SourceModel;

const SECEditLangConfig* tarvex() {
  testing::register_language();
  return LanguageRegistry::instance().Find("Tarvex").get();
}

TEST(Align, EqualSignsOfThreeLinesGoToColumnTen) {
  SourceModel m("a=1\nlongname1   =    2\nb = 3");
  AlignCommand(m.model, {1, 0}, {}, tarvex());
  EXPECT_EQ(m.text(), "a         = 1\nlongname1 = 2\nb         = 3");
  for (int l = 0; l < 3; ++l) EXPECT_EQ(m.model.line_text(l).find('='), 10u);
}

TEST(Align, IfStatementEndsTheBlock) {
  SourceModel m("a=1\nif x = 2 then\nbb=3\nc=4");
  AlignEqualSigns(m.model, {2, 0}, {}, tarvex());
  EXPECT_EQ(m.text(), "a=1\nif x = 2 then\nbb = 3\nc  = 4");
}

TEST(Align, QuotesAndColonsWithBrackets) {
  EXPECT_EQ(FindCharOutsideQuotes("x$ = \"a=b\" + 'c=d'", '=', 4), -1);
  EXPECT_EQ(FindCharOutsideQuotes("print \"=\" ; x = 1", '=', 0), 14);
  SourceModel m("print #1: x\nprint #12345: y\nprint [z]: w");
  AlignCharacter(m.model, {1, 0}, {}, ':');
  EXPECT_EQ(m.text(), "print #1    : x\nprint #12345: y\nprint [z]: w");
}

TEST(Align, SelectionEndingAtColumnZeroLeavesThatLine) {
  SourceModel m("a=1\nbbb=2\ncc=3");
  AlignEqualSigns(m.model, {0, 0}, {true, {0, 0}, {2, 0}}, tarvex());
  EXPECT_EQ(m.text(), "a   = 1\nbbb = 2\ncc=3");
}

const std::string F = "!" + std::string(65, '%');

std::string program(const std::string& routines, const std::string& after) {
  return F + "\n! Program: x\n" + F + "\nmain_b\nmain_a\nstop\n\n" + F + "\n!         R o u t i n e s\n" + F + "\n" +
         routines + after;
}

std::string routine(const std::string& name, const std::string& body) {
  return "\n\n" + F + "\n! " + name + "\n" + F + "\nroutine " + name + "\n" + body + "end routine\n";
}

TEST(Organize, AlphabeticalKeepsMainPartBannersAndTail) {
  const std::string c = routine("main_c", "  x = 1\n"), a = routine("main_a", "  main_c\n"),
                    ab = routine("main_ab", "  y = 2\n");
  for (const std::string tail : {"\nend", "end"}) {
    SourceModel m(program(c + ab + a, tail));
    std::string error;
    ASSERT_TRUE(OrganizeCode(m.model, false, &error)) << error;
    EXPECT_EQ(m.text(), program(a + ab + c, tail));
  }
}

TEST(Organize, CallingOrderMainBThenAThenC) {
  const std::string a = routine("main_a", "  main_c\n"), b = routine("main_b", "  z = 1\n"),
                    c = routine("main_c", "  z = 2\n");
  SourceModel m(program(c + a + b, "\nend"));
  std::string error;
  ASSERT_TRUE(OrganizeCode(m.model, true, &error)) << error;
  EXPECT_EQ(m.text(), program(b + a + c, "\nend"));
}

TEST(Organize, CallingOrderEndsOnACycleOfThree) {
  // A calls B, B calls C, C calls A: each pass of the plain walk would move
  // one behind another forever.
  const std::string a = routine("cy_a", "  cy_b\n"), b = routine("cy_b", "  cy_c\n"), c = routine("cy_c", "  cy_a\n");
  SourceModel m("cy_a\nstop\n" + c + b + a + "end");
  std::string error;
  ASSERT_TRUE(OrganizeCode(m.model, true, &error)) << error;
  const std::string text = m.text();
  for (const char* name : {"routine cy_a", "routine cy_b", "routine cy_c"}) EXPECT_NE(text.find(name), std::string::npos);
  EXPECT_LT(text.find("routine cy_a"), text.find("routine cy_b"));
}

TEST(Organize, CallsThroughThenElseGosubAndOn) {
  const std::string body = "  if x then do_a else do_b\n  gosub do_c\n  on k gosub do_d, do_e\n";
  SourceModel m("main\n" + routine("do_z", body) + routine("do_e", "") + routine("do_d", "") + routine("do_c", "") +
                routine("do_b", "") + routine("do_a", "") + "end");
  OrganizerRun run;
  std::string error;
  ASSERT_TRUE(SplitIntoRoutineBlocks(m.model, true, &run, &error));
  CollectCalls(m.model, &run);
  ASSERT_EQ(run.blocks.size(), 7u);
  EXPECT_EQ(run.blocks[1].calls, (std::vector<std::string>{"do_a", "do_b", "do_c", "do_d", "do_e"}));
}

TEST(Organize, PrivateRoutineShortNamesAndMessages) {
  SourceModel m("x\ny\nprivate routine b_c\nend routine\nroutine b\nend routine\nroutine a\nend routine\n");
  std::string error;
  ASSERT_TRUE(OrganizeCode(m.model, false, &error));
  EXPECT_EQ(m.text(), "x\ny\nroutine a\nend routine\nroutine b\nend routine\nprivate routine b_c\nend routine\n");
  SourceModel none("x = 1\nend");
  EXPECT_FALSE(OrganizeCode(none.model, false, &error));
  EXPECT_EQ(error, "Unable to organize code because there are no \"routine\" statements");
  SourceModel open("routine a_b\nend routine\nroutine c_d\n  x");
  const std::string before = open.text();
  EXPECT_FALSE(OrganizeCode(open.model, false, &error));
  EXPECT_EQ(error, "Unable to organize code because there's no \"end routine\" statement");
  EXPECT_EQ(open.text(), before);
}

}  // namespace
}  // namespace tv::ide
