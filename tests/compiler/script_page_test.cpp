// Web-page lines rewritten into program lines: page text, inline code,
// section lines, markers, once-blocks, the first-line rule and the persistent
// handler's statements.
#include "compiler/script_page.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/compiler_host.h"
#include "compiler/source_input.h"

namespace tv::compiler {
namespace {

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_state$reset();
    compile_modes() = CompileModes{};
    source$page_flag() = false;
    source$code_flag() = false;
  }
  // A page left open (a pending handler routine, page mode) would change how
  // the next test's lines are read.
  void TearDown() override { SetUp(); }
  // A page whose first line has been seen, in page text.
  void in_page_text() {
    page_state().first_line_seen = true;
    source$page_flag() = true;
    source$code_flag() = false;
  }
};

TEST_F(PageTest, TextLinesBecomePrintsOfTheQuotedTextAndTheLineEnd) {
  in_page_text();
  struct Case {
    const char* line;
    const char* out;
    bool code_after;
  };
  const Case cases[] = {
      {"<p>Say \"hi\"</p>", "print script:\"<p>Say \"\"hi\"\"</p>\";\\print script:", false},
      {"", "print script:\"\";\\print script:", false},
      {"a [[x = 1]] b", "print script:\"a \";\\x = 1\\print script:\" b\";\\print script:", false},
      {"ends in code [[print 1;]]", "print script:\"ends in code \";\\print 1;", false},
      {"[[$total]]", "print script:\"\";\\print getsymbol$('total');", false},
      {"opens [[", "print script:\"opens \";\\print script:", true},
      {"opens [[ y = 2", "print script:\"opens \";\\ y = 2", true},
  };
  for (const Case& c : cases) {
    source$code_flag() = false;
    EXPECT_EQ(page$process_line(c.line, false), c.out) << c.line;
    EXPECT_EQ(source$code_flag(), c.code_after) << c.line;
  }
}

TEST_F(PageTest, SectionLinesAndMarkersSwitchBetweenTextAndCode) {
  in_page_text();
  EXPECT_EQ(page$process_line("  <<", false), "");
  EXPECT_TRUE(source$code_flag());
  EXPECT_EQ(page$process_line("x = 1", false), "x = 1");
  EXPECT_EQ(page$process_line(">>", false), "");
  EXPECT_FALSE(source$code_flag());
  EXPECT_EQ(page$process_line("<<%TVCODE>> print 1", false), "");  // what follows the marker is dropped
  EXPECT_TRUE(source$code_flag());
  EXPECT_EQ(page$process_line("<</%tvcode>>", false), "");
  EXPECT_FALSE(source$code_flag());
  EXPECT_TRUE(page_state().angle_allowed);
  // The first bracket form ends the angle style for the rest of the process.
  EXPECT_EQ(page$process_line("[[tvcode]]", false), "");
  EXPECT_FALSE(page_state().angle_allowed);
  EXPECT_EQ(page$process_line("[[tvscript]]", false), "");
  EXPECT_EQ(page$process_line("<<%tvcode>>", false), "print script:\"<<%tvcode>>\";\\print script:");
  EXPECT_FALSE(source$code_flag());
}

TEST_F(PageTest, OnceBlocksAreNumberedForTheWholeProcess) {
  in_page_text();
  EXPECT_EQ(page$process_line("[[%once]]", false),
            "do\\if cgi$do_once_yet_1? then exit do\\cgi$do_once_yet_1?=true");
  EXPECT_EQ(page$process_line("[[/%once]]", false), "end do");
  EXPECT_EQ(page$process_line("[[do_once]]", false),
            "do\\if cgi$do_once_yet_2? then exit do\\cgi$do_once_yet_2?=true");
  EXPECT_EQ(page_state().once_counter, 2);
}

TEST_F(PageTest, FirstLineRuleDecidesBetweenProgramAndPage) {
  struct Case {
    const char* first;
    bool page;
    bool code;
    bool angle;
  };
  const Case cases[] = {
      {"! a program", false, true, true},     {"// a program", false, true, true},
      {"1! numbered", false, true, true},     {"<html>", true, false, true},
      {"[[tvcode]]", true, true, false},      {"PRINT 1", false, false, true},
  };
  for (const Case& c : cases) {
    SetUp();
    (void)page$process_line("", false);  // an empty line does not count
    (void)page$process_line(c.first, false);
    EXPECT_TRUE(page_state().first_line_seen) << c.first;
    EXPECT_EQ(source$page_flag(), c.page) << c.first;
    EXPECT_EQ(source$code_flag(), c.code) << c.first;
    EXPECT_EQ(page_state().angle_allowed, c.angle) << c.first;
  }
}

TEST_F(PageTest, PersistMarkersWrapThePageIntoAHandlerRoutine) {
  in_page_text();
  compile_modes().handler_link = true;
  const std::string handler = page$process_line("[[%persist]]", false);
  EXPECT_TRUE(page_state().pending_handler);
  EXPECT_TRUE(page_state().restore_text);
  EXPECT_TRUE(source$code_flag());
  // The program path is quoted where PASS hands it to the shell.
  EXPECT_NE(handler.find("pass nowait: '\"' + cgi$this_program$ + '\" /scripthandler'"), std::string::npos);
  // The change check starts from the page's own revision date.
  const size_t start = handler.find("last_datetime$ = fileinfo$(cgi$this_program$, 'revision_date')");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(handler.find("\t\tlast_datetime$ = z0$\\"), std::string::npos);
  // 37 statements, joined by a backslash, a blank and two tabs.
  size_t joins = 0;
  for (size_t at = handler.find("\\ \t\t"); at != std::string::npos; at = handler.find("\\ \t\t", at + 1)) ++joins;
  EXPECT_EQ(joins, 36u);
  EXPECT_EQ(page$process_line("[[/%persist]]", false), "end routine");
}

// Under the development environment, and wherever no handler device could
// deliver requests, the markers make no handler and the page runs once.
TEST_F(PageTest, PersistMarkersAreEmptyUnderTheDevelopmentEnvironmentOrWithoutAHandlerLink) {
  struct Case {
    const char* name;
    bool tvdev;
    bool handler_link;
  } cases[] = {{"development environment", true, true}, {"no handler link", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_page_text();
    compile_modes().tvdev = c.tvdev;
    compile_modes().handler_link = c.handler_link;
    EXPECT_EQ(page$process_line("[[%persist]]", false), "");
    EXPECT_FALSE(page_state().pending_handler);
    EXPECT_EQ(page$process_line("[[/%persist]]", false), "");
  }
}

TEST_F(PageTest, RawLinesOnlyLoseCommentsAndRewriteText) {
  in_page_text();
  source$code_flag() = true;
  EXPECT_EQ(page$process_line("[[%once]]", true), "[[%once]]");
  EXPECT_EQ(page$process_line("  // note", true), "");
  EXPECT_EQ(page_state().once_counter, 0);
}

TEST_F(PageTest, PiecesLongerThanTheLimitAreRefused) {
  in_page_text();
  const std::string text(kPagePieceMax + 1, 'a');
  EXPECT_EQ(page$process_line(text, false), "");
  EXPECT_TRUE(page_state().too_long);
  page_state().too_long = false;
  const std::string fits(kPagePieceMax - 40, 'a');
  EXPECT_FALSE(page$process_line(fits, false).empty());
  EXPECT_FALSE(page_state().too_long);
}

}  // namespace
}  // namespace tv::compiler
