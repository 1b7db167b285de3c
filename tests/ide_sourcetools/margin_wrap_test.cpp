// The right-margin wrap and fill.
#include "ide/sourcetools/margin_wrap.h"

#include <gtest/gtest.h>

#include "support.h"

namespace tv::ide {
namespace {

using testing::SourceModel;

WrapSettings margin(int32_t m) {
  WrapSettings s;
  s.margin = m;
  return s;
}

std::string fixup(const std::string& text, bool source, SECEditLineCol cursor, bool fill, bool paragraph,
                  const WrapSettings& settings, SourceSelection sel = {}) {
  SourceModel m(text);
  MarginWrap w;
  (void)w.Fixup(m.model, source, cursor, sel, fill, paragraph, settings);
  return m.text();
}

TEST(Wrap, ProseAtTheMarginAndOneOver) {
  const std::string words78 = std::string(70, 'a') + " bbbbbbb";   // 78
  EXPECT_EQ(fixup(words78, false, {0, 0}, false, false, margin(78)), words78);
  const std::string words79 = words78 + "b";
  EXPECT_EQ(fixup(words79, false, {0, 0}, false, false, margin(78)), std::string(70, 'a') + " \nbbbbbbbb");
  // In a source a line of 78 characters is already wrapped.
  const std::string source78 = "x = " + std::string(60, 'a') + " + bbbbbbbbbbb";
  ASSERT_EQ(source78.size(), 78u);
  EXPECT_NE(fixup(source78, true, {0, 0}, false, false, margin(78)), source78);
}

TEST(Wrap, ProseBreaksAtPunctuationThenCutsLongRuns) {
  // The last blank lies more than 20 columns before the margin: the comma
  // breaks it.
  const std::string text = "ab " + std::string(10, 'c') + "," + std::string(20, 'd');
  EXPECT_EQ(fixup(text, false, {0, 0}, false, false, margin(30)), "ab " + std::string(10, 'c') + ",\n" + std::string(20, 'd'));
  // Letters and digits only within 20 columns: cut after column M - 1.
  const std::string run = "abc " + std::string(40, 'x');
  const std::string out = fixup(run, false, {0, 0}, false, false, margin(30));
  EXPECT_EQ(out, "abc " + std::string(26, 'x') + "\n" + std::string(14, 'x'));
}

TEST(Fill, ParagraphJoinsAndStops) {
  const std::string para = "one two\nthree four\nfive six seven\neight\n\nnext para";
  EXPECT_EQ(fixup(para, false, {1, 0}, true, true, margin(20)), "one two three four \nfive six seven eight\n\nnext para");
  // "#", "!", "/", and a line indented differently end the fill.
  for (const char* stop : {"#x", "!x", "/x", "  x"}) {
    const std::string text = std::string("aa bb\n") + stop;
    EXPECT_EQ(fixup(text, false, {0, 0}, true, false, margin(20), {true, {0, 0}, {1, 1}}), text) << stop;
  }
}

TEST(Fill, SelectionEndingAtColumnZeroLeavesThatLine) {
  const std::string text = "aa\nbb\ncc";
  EXPECT_EQ(fixup(text, false, {0, 0}, true, false, margin(20), {true, {0, 1}, {2, 0}}), "aa bb\ncc");
  EXPECT_EQ(fixup(text, false, {0, 0}, true, false, margin(20), {true, {0, 1}, {2, 1}}), "aa bb cc");
}

TEST(WrapSource, StringLiteralIsClosedAndContinued) {
  const std::string text = "msg$ = \"hello there this is a long text\"";
  EXPECT_EQ(fixup(text, true, {0, 0}, false, false, margin(30)), "msg$ = \"hello there this is a \" +\n\t\"long text\"");
}

TEST(WrapSource, RoutineDeclarationSplitsAfterItsLastComma) {
  SourceModel m("private routine do_it with alpha, beta, gamma");
  MarginWrap w;
  ASSERT_TRUE(w.Fixup(m.model, true, {0, 0}, {}, false, false, margin(40)));
  EXPECT_EQ(m.text(), "private routine do_it with alpha, beta, \n" + std::string(22, ' ') + "\tgamma");
  EXPECT_EQ(w.wrap_indent_column(), 22);
  EXPECT_TRUE(w.wrap_was_declaration());
  w.OnEnterKey();
  EXPECT_EQ(w.TakeNewLineIndent(23), 3);
  EXPECT_EQ(w.TakeNewLineIndent(23), 23);
}

TEST(WrapSource, ContinuationWordsGetNoAmpersand) {
  struct Case {
    std::string line, first;
  };
  const Case cases[] = {
      {"if aaaa = 1 and bbbbbbbbbbbbbbbbbbbbbb", "if aaaa = 1 and "},
      {"if aaaa = 1 OR bbbbbbbbbbbbbbbbbbbbbbb", "if aaaa = 1 OR "},
      {"print aaaa, bbbbbbbbbbbbbbbbbbbbbbbbbb", "print aaaa, "},
      {"let aaaa = bbbb + cccccccccccccccccccccc", "let aaaa = bbbb +  &"},
  };
  for (const Case& c : cases) {
    const std::string out = fixup(c.line, true, {0, 0}, false, false, margin(30));
    EXPECT_EQ(out.substr(0, out.find('\n')), c.first) << c.line;
  }
}

TEST(WrapSource, CommentContinuesUnderItsMarker) {
  const std::string out = fixup("x = 1   ! a comment that runs on past the margin", true, {0, 0}, false, false, margin(30));
  EXPECT_EQ(out, "x = 1   ! a comment that runs \n        !on past the margin");
}

TEST(AutoWrap, SourceLineAtTheMarginKeepsTheCursorAfterTheTypedCharacter) {
  SourceModel m("total = alpha + beta + gamm");
  SECEditLineCol cursor{0, 27};
  MarginWrap w;
  (void)m.model.InsertTextAt(0, 27, "a");
  cursor.col = 28;
  ASSERT_TRUE(w.AutoWrapLine(m.model, true, false, &cursor, {}, margin(28)));
  EXPECT_EQ(m.text(), "total = alpha + beta +  &\n\tgamma");
  EXPECT_EQ(cursor, (SECEditLineCol{1, 6}));
  // In the middle of a source line nothing wraps.
  SourceModel mid("total = alpha + beta + gamma + delta");
  SECEditLineCol at{0, 3};
  EXPECT_FALSE(w.AutoWrapLine(mid.model, true, false, &at, {}, margin(28)));
}

TEST(AutoWrap, TypingInsideProseReflowsTheParagraph) {
  SourceModel m("aaa bbb ccc ddd eee\nfff ggg\nhhh");
  (void)m.model.InsertTextAt(0, 0, "XXXXXX ");
  SECEditLineCol cursor{0, 7};
  MarginWrap w;
  ASSERT_TRUE(w.AutoWrapLine(m.model, false, false, &cursor, {}, margin(20)));
  // The overflow goes down until a line takes it.
  EXPECT_EQ(m.text(), "XXXXXX aaa bbb ccc \nddd eee fff ggg\nhhh");
  EXPECT_EQ(cursor, (SECEditLineCol{0, 7}));
  // One undo takes the wrap back.
  ASSERT_NE(m.model.Undo(), nullptr);
  EXPECT_EQ(m.text(), "XXXXXX aaa bbb ccc ddd eee\nfff ggg\nhhh");
}

TEST(Wrap, UnshortenableSplitsEnd) {
  // An indentation as wide as the margin and a comment that starts near it:
  // every split would carry as much as it cuts, so the wrapping stops.
  // (A break inside the indentation drops the indentation instead.)
  const std::string wide = std::string(30, ' ') + "word another thing";
  EXPECT_EQ(fixup(wide, false, {0, 0}, false, false, margin(30)), " word another thing");
  const std::string tabbed = std::string(28, '\t') + "ab cd ef gh";
  EXPECT_EQ(fixup(tabbed, false, {0, 0}, true, false, margin(30)), tabbed);
  const std::string comment = std::string(27, ' ') + "! comment words go here";
  (void)fixup(comment, true, {0, 0}, false, false, margin(30));
  const std::string statement = std::string(29, ' ') + "x = aaaa + bbbb + cccc";
  (void)fixup(statement, true, {0, 0}, false, false, margin(30));
}

}  // namespace
}  // namespace tv::ide
