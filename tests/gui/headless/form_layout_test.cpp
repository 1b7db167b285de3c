// The form layout against the fake host: forms parsed from markup, built,
// placed and aligned; exact rectangles of texts, controls, the closing button
// row, tables and their cells; scroll geometry; the column sort.
// Fake fonts: 7 x 16 pixels a character (bold 8 x 16, H1 12 x 30).
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gui/headless/form_layout_host.h"

namespace tv::gui::testing {
namespace {

using Texts = std::vector<std::pair<std::string, Rect32>>;

std::string describe(const Texts& t) {
  std::string s;
  for (const auto& [text, r] : t)
    s += "'" + text + "' (" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom) + ")\n";
  return s;
}

std::vector<Rect32> rects(const std::vector<ControlEntry*>& entries) {
  std::vector<Rect32> out;
  for (const ControlEntry* e : entries) out.push_back(e->rect);
  return out;
}

// ---- lines of text ------------------------------------------------------------------------------

struct FlowCase {
  const char* what;
  const char* markup;
  int32_t width;
  Texts texts;
};
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.what; }

class FlowTexts : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FlowTexts, PlacesEveryLine) {
  const FlowCase& c = GetParam();
  LaidOutForm f(c.markup, c.width, 400);
  EXPECT_EQ(f.texts(), c.texts) << c.what << "\n" << describe(f.texts());
}

INSTANTIATE_TEST_SUITE_P(
    FormLayout, FlowTexts,
    ::testing::Values(
        FlowCase{"a text wraps at the last blank that fits",
                 "<FORM>aaaa bbbb cccc dddd eeee ffff gggg</FORM>",
                 200,
                 {{"aaaa bbbb cccc dddd eeee", {4, 4, 172, 20}}, {"ffff gggg", {4, 20, 67, 36}}}},
        FlowCase{"a text breaks after its last hyphen that fits",
                 "<FORM>aaaa-bbbb-cccc</FORM>",
                 80,
                 {{"aaaa-bbbb-", {4, 4, 74, 20}}, {"cccc", {4, 20, 32, 36}}}},
        FlowCase{"texts follow each other without a gap, bold wider",
                 "<FORM>ab<B>cd</B></FORM>",
                 300,
                 {{"ab", {4, 4, 18, 20}}, {"cd", {18, 4, 34, 20}}}},
        FlowCase{"a centred paragraph", "<FORM><P ALIGN=center>abc</P></FORM>", 300, {{"abc", {137, 4, 158, 20}}}},
        FlowCase{"CENTER centres", "<FORM><CENTER>abc</CENTER></FORM>", 300, {{"abc", {137, 4, 158, 20}}}},
        FlowCase{"a right-aligned paragraph after content, one empty line between",
                 "<FORM>x<P ALIGN=right>de</P></FORM>",
                 300,
                 {{"x", {4, 4, 11, 20}}, {"de", {278, 36, 292, 52}}}},
        FlowCase{"two paragraphs in a row give one empty line",
                 "<FORM>x<P><P>y</FORM>",
                 300,
                 {{"x", {4, 4, 11, 20}}, {"y", {4, 36, 11, 52}}}},
        FlowCase{"a heading's line is as high as its font",
                 "<FORM><H1>Big</H1>small</FORM>",
                 300,
                 {{"Big", {4, 4, 40, 34}}, {"small", {4, 34, 39, 50}}}},
        FlowCase{"a DIV's alignment ends with it",
                 "<FORM>a<DIV ALIGN=right COLOR=red>bc</DIV>d</FORM>",
                 300,
                 {{"a", {4, 4, 11, 20}}, {"bc", {278, 20, 292, 36}}, {"d", {4, 36, 11, 52}}}},
        FlowCase{"a text of line feeds only makes no control", "<FORM>\r\n\r\n</FORM>", 300, {}}));

TEST(FormLayout, CheckBoxMovesDownWithItsLabel) {
  LaidOutForm f("<FORM>abcdefghij<INPUT TYPE=checkbox NAME=c>klmnopqrstuvwxyz</FORM>", 200, 400);
  EXPECT_EQ(f.texts(), (Texts{{"abcdefghij", {4, 4, 74, 20}}, {"klmnopqrstuvwxyz", {31, 20, 143, 36}}}))
      << describe(f.texts());
  ASSERT_EQ(f.of_type(DB_CHECKBOX).size(), 1u);
  EXPECT_EQ(f.of_type(DB_CHECKBOX)[0]->rect, (Rect32{4, 20, 31, 36}));
}

TEST(FormLayout, WordWiderThanTheLineOverflowsAndTheNextControlStartsANewLine) {
  LaidOutForm f("<FORM>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx<INPUT NAME=a SIZE=3></FORM>", 150, 400);
  EXPECT_EQ(f.texts(), (Texts{{"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", {4, 4, 214, 20}}})) << describe(f.texts());
  EXPECT_EQ(f.named("a")->rect, (Rect32{4, 20, 36, 40}));
  EXPECT_EQ(f.host.scroll.hscroll, 1);
  EXPECT_EQ(f.host.scroll.content_width, 214);
  EXPECT_EQ(f.host.scroll.view_width, 150);
}

TEST(FormLayout, LeftImageInMidLineFloatsAtTheNextLineStart) {
  LaidOutForm f("<FORM>ab<IMG SRC=p.png ALIGN=left WIDTH=20 HEIGHT=40>cd<BR>ef<BR>gh<BR>ij<BR>kl</FORM>", 300, 400);
  ASSERT_EQ(f.of_type(DB_IMG).size(), 1u);
  EXPECT_EQ(f.of_type(DB_IMG)[0]->rect, (Rect32{4, 20, 24, 60}));
  Texts t = f.texts();
  t.resize(6);
  // Lines beside the picture start at its right edge until they pass its bottom.
  EXPECT_EQ(t, (Texts{{"ab", {4, 4, 18, 20}},
                      {"cd", {18, 4, 32, 20}},
                      {"ef", {24, 20, 38, 36}},
                      {"gh", {24, 36, 38, 52}},
                      {"ij", {24, 52, 38, 68}},
                      {"kl", {4, 68, 18, 84}}}))
      << describe(f.texts());
}

TEST(FormLayout, RightImageNarrowsTheLines) {
  LaidOutForm f("<FORM><IMG SRC=p.png ALIGN=right WIDTH=100 HEIGHT=20>aaaa bbbb cccc dddd eeee ffff gggg hhhh</FORM>",
                200, 400);
  ASSERT_EQ(f.of_type(DB_IMG).size(), 1u);
  EXPECT_EQ(f.of_type(DB_IMG)[0]->rect, (Rect32{96, 4, 196, 24}));
  // Beside the picture the line ends at 96 - 4; below it the full width returns.
  EXPECT_EQ(f.texts(), (Texts{{"aaaa bbbb", {4, 4, 67, 20}},
                              {"cccc dddd", {4, 20, 67, 36}},
                              {"eeee ffff gggg hhhh", {4, 36, 137, 52}}}))
      << describe(f.texts());
}

// ---- control sizes ------------------------------------------------------------------------------

struct SizeCase {
  const char* markup;
  int32_t width;
  int32_t type;
  Rect32 rect;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.markup; }

class ControlSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ControlSizes, FirstControlOfItsType) {
  const SizeCase& c = GetParam();
  LaidOutForm f(c.markup, c.width, 400);
  const auto found = f.of_type(c.type);
  ASSERT_FALSE(found.empty()) << c.markup;
  EXPECT_EQ(found[0]->rect, c.rect) << c.markup << "\n" << f.dump();
}

INSTANTIATE_TEST_SUITE_P(
    FormLayout, ControlSizes,
    ::testing::Values(
        SizeCase{"<FORM><INPUT NAME=a SIZE=3></FORM>", 300, DB_TEXT, {4, 4, 36, 24}},
        // SIZE 0 is as wide as the default SIZE 40.
        SizeCase{"<FORM><INPUT NAME=a SIZE=0></FORM>", 400, DB_TEXT, {4, 4, 295, 24}},
        SizeCase{"<FORM><TEXTAREA NAME=t COLS=10 ROWS=2></TEXTAREA></FORM>", 300, DB_TEXTAREA, {4, 4, 101, 42}},
        SizeCase{"<FORM><INPUT TYPE=checkbox NAME=c></FORM>", 300, DB_CHECKBOX, {4, 4, 31, 20}},
        SizeCase{"<FORM><SELECT NAME=l SIZE=3><OPTION>a<OPTION>bbb<OPTION>cc<OPTION>d<OPTION>e</SELECT></FORM>", 300,
                 DB_LISTBOX, {4, 4, 52, 56}},
        SizeCase{"<FORM><SELECT NAME=d><OPTION>one<OPTION>three</SELECT></FORM>", 300, DB_COMBOBOX, {4, 4, 66, 80}},
        // A text beside a taller entry sits on the common base line.
        SizeCase{"<FORM>Name<INPUT NAME=a SIZE=3></FORM>", 300, DB_TEXT, {42, 4, 74, 24}},
        SizeCase{"<FORM>Name<INPUT NAME=a SIZE=3></FORM>", 300, DB_STATIC, {4, 8, 32, 24}},
        // A rule of WIDTH 50 is half as wide as the content and centred.
        SizeCase{"<FORM>x<HR WIDTH=50 SIZE=3>y</FORM>", 300, DB_HR, {75, 20, 225, 23}},
        // A DIV's block spans the dialog from its first line to its end.
        SizeCase{"<FORM>a<DIV ALIGN=right COLOR=red>bc</DIV>d</FORM>", 300, DB_DIVDONE, {0, 20, 300, 36}}));

// ---- the closing button row -----------------------------------------------------------------------

struct RowCase {
  const char* what;
  std::string markup;
  int32_t height;
  std::vector<Rect32> buttons;
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.what; }

class ClosingRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(ClosingRow, StandardButtons) {
  const RowCase& c = GetParam();
  LaidOutForm f(c.markup, 300, c.height);
  const auto buttons = f.of_type(DB_SUBMIT);
  EXPECT_EQ(rects(buttons), c.buttons) << c.what << "\n" << f.dump();
  ASSERT_EQ(buttons.size(), 4u);
  const std::vector<std::pair<int32_t, std::string>> ids = {{1, "Submit"}, {1059, "Exit"}, {1102, "Help"}, {1100, "Back"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(buttons[i]->id, ids[i].first);
    EXPECT_EQ(buttons[i]->text, ids[i].second);
    EXPECT_EQ(buttons[i]->align, ALIGN_CENTER);
  }
}

std::string many_lines(int n) {
  std::string s = "<FORM>";
  for (int i = 0; i < n; ++i) s += "a<BR>";
  return s + "</FORM>";
}

INSTANTIATE_TEST_SUITE_P(
    FormLayout, ClosingRow,
    ::testing::Values(
        RowCase{"centred, one character height above the bottom of a taller dialog",
                "<FORM>abc</FORM>",
                400,
                {{33, 336, 103, 360}, {113, 336, 183, 360}, {193, 336, 263, 360}, {113, 360, 183, 384}}},
        RowCase{"the \"on top\" check box of an ONTOP form joins the row, which moves up for it",
                "<TARVEX ONTOP><FORM>abc</FORM>",
                400,
                {{33, 320, 103, 344}, {113, 320, 183, 344}, {193, 320, 263, 344}, {113, 344, 183, 368}}},
        RowCase{"below the content of a dialog shorter than its content, centred left of the scroll bar",
                many_lines(30),
                200,
                {{25, 484, 95, 508}, {105, 484, 175, 508}, {185, 484, 255, 508}, {105, 508, 175, 532}}}));

// ---- scroll geometry -------------------------------------------------------------------------------

struct ScrollCase {
  const char* what;
  std::string markup;
  int32_t width, height;
  ScrollGeometry geometry;
};
void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.what; }

class Scrolling : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(Scrolling, BarsAndRanges) {
  const ScrollCase& c = GetParam();
  LaidOutForm f(c.markup, c.width, c.height);
  const ScrollGeometry& g = f.host.scroll;
  EXPECT_EQ(g, c.geometry) << c.what << ": view " << g.view_width << "x" << g.view_height << " content "
                           << g.content_width << "x" << g.content_height << " bars " << g.hscroll << g.vscroll;
}

INSTANTIATE_TEST_SUITE_P(
    FormLayout, Scrolling,
    ::testing::Values(ScrollCase{"fits", "<FORM>abc</FORM>", 300, 400, {300, 400, 234, 72, 0, 0}},
                      ScrollCase{"taller than the view", many_lines(30), 300, 200, {300, 200, 250, 536, 0, 1}},
                      ScrollCase{"wider than the view", "<FORM>" + std::string(50, 'x') + "</FORM>", 300, 400,
                                 {300, 400, 354, 88, 1, 0}},
                      ScrollCase{"the horizontal bar makes it taller than the view",
                                 "<FORM>" + std::string(50, 'x') + "</FORM>", 300, 80, {300, 80, 370, 88, 1, 1}}));

TEST(FormLayout, DialogFitsAtTheViewOrIsCentredInTheWorkArea) {
  LaidOutForm f(many_lines(30), 300, 200);
  EXPECT_EQ(f.layout.dialog_rect(), (Rect32{0, 0, 306, 219}));
  EXPECT_EQ(f.host.placed, (Rect32{100, 100, 406, 319}));

  LaidOutForm g("<FORM>abc</FORM>", 300, 200);
  g.host.frame.minimized = 1;
  g.layout.PositionDlgFrame();
  EXPECT_EQ(g.host.placed, (Rect32{487, 402, 793, 621}));
}

// A dialog fitted to its content: a form without WIDTH or HEIGHT is no larger
// than its content and the 4-pixel margins, within the client size; a bar the
// content still needs keeps its room; a size the form gives stays.
TEST(FormLayout, DialogFitsItsContent) {
  struct Case {
    const char* what;
    std::string markup;
    int32_t width, height;
    Rect32 dialog;
  };
  const Case cases[] = {
      // Content 234 x 72 (its margins included but the right one), plus the
      // frame's 2 x 3 and the caption's 19.
      {"smaller both ways", "<FORM>abc</FORM>", 300, 400, {0, 0, 234 + 4 + 6, 72 + 19}},
      {"taller than the view: the height stays, the width keeps the vertical bar", many_lines(30), 300, 200,
       {0, 0, 234 + 4 + 16 + 6, 200 + 19}},
      {"wider than the view: the width stays, the height keeps the horizontal bar",
       "<FORM>" + std::string(50, 'x') + "</FORM>", 300, 400, {0, 0, 300 + 6, 72 + 16 + 19}},
      {"the form's own width and height stay", "<TARVEX WIDTH=280 HEIGHT=300><FORM>abc</FORM>", 300, 400,
       {0, 0, 306, 419}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LaidOutForm f(c.markup, c.width, c.height, 1);
    EXPECT_EQ(f.layout.dialog_rect(), c.dialog) << f.layout.max_width() << " " << f.layout.content_height();
  }
}

// ---- push buttons ----------------------------------------------------------------------------------

TEST(FormLayout, ButtonIdsAndCaptions) {
  struct Case {
    int32_t type;
    const char* name;
    int32_t id;
    const char* caption;
  };
  const Case cases[] = {{DB_SUBMIT, "done", 1, "Done"},       {DB_SUBMIT, "Submit", 1, "Done"},
                        {DB_SUBMIT, "SUBMITorder", 1, "Done"}, {DB_SUBMIT, "Helpdesk", 1102, "Help"},
                        {DB_SUBMIT, "back", 1100, "Back"},     {DB_SUBMIT, "Exit", 1059, "Exit"},
                        {DB_SUBMIT, "reset", 1300, " "},       {DB_RESET, "anything", 1015, "Reset"}};
  for (const Case& c : cases) {
    FakeHost host;
    FormControls controls;
    FormLayout layout(host, controls);
    layout.Reset(LayoutSetup{300, 400, 0, 0, 0, 0});
    console::FormElem e;
    e.type = c.type;
    e.name = c.name;
    int32_t id = 0;
    std::string caption;
    layout.ButtonIdAndCaption(e, id, caption);
    EXPECT_EQ(id, c.id) << c.name;
    EXPECT_EQ(caption, c.caption) << c.name;
  }
}

// ---- tables ----------------------------------------------------------------------------------------

struct TableCase {
  const char* what;
  const char* markup;
  int32_t width;
  Texts texts;
  std::vector<Rect32> cells;   // the cell blocks (DB_TDATADONE)
  std::vector<Rect32> tables;  // DB_TABLEDONE, in list order (inner tables first)
};
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.what; }

class Tables : public ::testing::TestWithParam<TableCase> {};

TEST_P(Tables, CellsAndTexts) {
  const TableCase& c = GetParam();
  LaidOutForm f(c.markup, c.width, 400);
  EXPECT_EQ(f.texts(), c.texts) << c.what << "\n" << f.dump();
  if (!c.cells.empty()) {
    EXPECT_EQ(rects(f.of_type(DB_TDATADONE)), c.cells) << c.what << "\n" << f.dump();
  }
  EXPECT_EQ(rects(f.of_type(DB_TABLEDONE)), c.tables) << c.what << "\n" << f.dump();
}

INSTANTIATE_TEST_SUITE_P(
    FormLayout, Tables,
    ::testing::Values(
        TableCase{"columns as wide as their widest cells, padding and border",
                  "<FORM><TABLE BORDER=1 CELLPADDING=2><TR><TD>ab</TD><TD>abcdef</TD></TR>"
                  "<TR><TD>abcd</TD><TD>a</TD></TR></TABLE></FORM>",
                  300,
                  {{"ab", {7, 7, 21, 23}}, {"abcdef", {39, 7, 81, 23}}, {"abcd", {7, 27, 35, 43}}, {"a", {39, 27, 46, 43}}},
                  {{5, 5, 37, 25}, {37, 5, 83, 25}, {5, 25, 37, 45}, {37, 25, 83, 45}},
                  {{4, 4, 84, 46}}},
        // First pass: 49 + 14 = 63 > 60; the columns get limits 46 and 13; the
        // second pass breaks the first cell into three lines and widens the
        // second column to 15 for its unbreakable word (target 62); the extra
        // pixel goes to the first column; the final pass centres "dd".
        TableCase{"a table too wide for its WIDTH is laid out again with column limits",
                  "<FORM><TABLE WIDTH=60><TR><TD>aaa bbb ccc</TD><TD>dd</TD></TR></TABLE></FORM>",
                  200,
                  {{"aaa", {4, 4, 25, 20}}, {"bbb", {4, 20, 25, 36}}, {"ccc", {4, 36, 25, 52}}, {"dd", {51, 20, 65, 36}}},
                  {{4, 4, 51, 52}, {51, 4, 66, 52}},
                  {{4, 4, 66, 52}}},
        // The cell's WIDTH makes its column 60 wide; the table (62 with its
        // border) is centred in 292: offset 115.
        TableCase{"a centred table with a right-aligned cell of WIDTH 60",
                  "<FORM><TABLE ALIGN=center BORDER=1><TR><TD ALIGN=right WIDTH=60>ab</TD></TR></TABLE></FORM>",
                  300,
                  {{"ab", {166, 5, 180, 21}}},
                  {{120, 5, 180, 21}},
                  {{119, 4, 181, 22}}},
        // The spanning text (84) is wider than the two columns below it
        // (14 + 4 + 14): each column grows by 26.
        TableCase{"a cell spanning two columns widens them",
                  "<FORM><TABLE BORDER=1 CELLSPACING=2 CELLPADDING=1><TR><TD COLSPAN=2>abcdefghijkl</TD></TR>"
                  "<TR><TD>ab</TD><TD>cd</TD></TR></TABLE></FORM>",
                  300,
                  {{"abcdefghijkl", {8, 8, 92, 24}}, {"ab", {8, 28, 22, 44}}, {"cd", {52, 28, 66, 44}}},
                  {{7, 7, 93, 25}, {7, 27, 49, 45}, {51, 27, 93, 45}},
                  {{4, 4, 96, 48}}},
        TableCase{"cells aligned in their row: middle (default), top and bottom",
                  "<FORM><TABLE><TR><TD>a<BR>b</TD><TD VALIGN=top>c</TD><TD VALIGN=bottom>d</TD><TD>e</TD></TR>"
                  "</TABLE></FORM>",
                  300,
                  {{"a", {4, 4, 11, 20}}, {"b", {4, 20, 11, 36}}, {"c", {11, 4, 18, 20}}, {"d", {18, 20, 25, 36}},
                   {"e", {25, 12, 32, 28}}},
                  {{4, 4, 11, 36}, {11, 4, 18, 36}, {18, 4, 25, 36}, {25, 4, 32, 36}},
                  {{4, 4, 32, 36}}},
        TableCase{"WIDTH 50 percent of a 400 pixel dialog",
                  "<FORM><TABLE WIDTH=50%><TR><TD>a</TD></TR></TABLE></FORM>", 400, {{"a", {4, 4, 11, 20}}}, {},
                  {{4, 4, 204, 20}}},
        TableCase{"WIDTH 99 percent keeps 8 pixels", "<FORM><TABLE WIDTH=99%><TR><TD>a</TD></TR></TABLE></FORM>", 400,
                  {{"a", {4, 4, 11, 20}}}, {}, {{4, 4, 396, 20}}},
        TableCase{"a table nested in a cell after a text",
                  "<FORM><TABLE><TR><TD>ab<TABLE BORDER=1><TR><TD>cd</TD></TR></TABLE></TD><TD>e</TD></TR>"
                  "</TABLE></FORM>",
                  300,
                  {{"ab", {4, 4, 18, 20}}, {"cd", {5, 21, 19, 37}}, {"e", {20, 13, 27, 29}}},
                  {{5, 21, 19, 37}, {4, 4, 20, 38}, {20, 4, 27, 38}},
                  {{4, 20, 20, 38}, {4, 4, 27, 38}}}));

TEST(FormLayout, ShortRowsGetEmptyCells) {
  LaidOutForm f("<FORM><TABLE><TR><TD>a</TD><TD>b</TD><TD>c</TD></TR><TR><TD>d</TD></TR></TABLE></FORM>", 300, 400);
  EXPECT_EQ(f.of_type(DB_TDATA).size(), 6u);
  EXPECT_EQ(f.of_type(DB_TDATADONE).size(), 6u);
  // The padded cells of the second row stand under the first row's columns.
  const auto cells = f.of_type(DB_TDATADONE);
  EXPECT_EQ(cells[4]->rect.left, cells[1]->rect.left);
  EXPECT_EQ(cells[5]->rect.left, cells[2]->rect.left);
}

TEST(FormLayout, ColumnSpanIsAtMostAThousand) {
  // Every short row is padded up to the longest, so the span bounds the cells built.
  LaidOutForm f("<FORM><TABLE><TR><TD COLSPAN=5000>a</TD></TR><TR><TD>b</TD></TR></TABLE></FORM>", 300, 400);
  EXPECT_EQ(f.of_type(DB_TDATA).size(), 1001u);
}

// ---- column sort -----------------------------------------------------------------------------------

constexpr const char* kSortable =
    "<FORM><TABLE><TR><TH SORT>Price</TH><TH SORT>Name</TH></TR>"
    "<TR><TD>$12</TD><TD>pear</TD></TR><TR><TD>$5</TD><TD>apple</TD></TR><TR><TD>$30</TD><TD>Fig</TD></TR>"
    "</TABLE></FORM>";

struct SortCase {
  const char* what;
  std::vector<int> clicks;            // sort markers clicked: 1 first column, 2 second
  std::vector<std::string> order;     // first-column texts from top to bottom
  SortMarker first, second;
};
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.what; }

class ColumnSort : public ::testing::TestWithParam<SortCase> {};

TEST_P(ColumnSort, RowsMoveInKeyOrder) {
  const SortCase& c = GetParam();
  LaidOutForm f(kSortable, 300, 400);
  std::vector<ControlEntry*> markers;
  for (ControlEntry* e : f.of_type(DB_CUSTOM))
    if (e->owns_element) markers.push_back(e);
  ASSERT_EQ(markers.size(), 2u);
  // The data rows' first-column texts and their cells before any sort.
  std::vector<ControlEntry*> first_col, second_col;
  const auto statics = f.of_type(DB_STATIC);
  for (size_t i = 2; i + 1 < statics.size(); i += 2) {
    first_col.push_back(statics[i]);
    second_col.push_back(statics[i + 1]);
  }
  ASSERT_EQ(first_col.size(), 3u);
  std::vector<int32_t> tops;
  for (ControlEntry* e : first_col) tops.push_back(e->rect.top);
  for (int k : c.clicks) f.layout.OnSortColumn(markers[size_t(k - 1)]);

  std::vector<ControlEntry*> by_top = first_col;
  std::sort(by_top.begin(), by_top.end(), [](auto* a, auto* b) { return a->rect.top < b->rect.top; });
  std::vector<std::string> order;
  std::vector<int32_t> new_tops;
  for (ControlEntry* e : by_top) {
    order.push_back(e->text);
    new_tops.push_back(e->rect.top);
  }
  EXPECT_EQ(order, c.order) << c.what;
  EXPECT_EQ(new_tops, tops) << c.what << ": rows take the places the rows had";
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(second_col[i]->rect.top, first_col[i]->rect.top) << "a row moves whole";
  EXPECT_EQ(f.host.markers[markers[0]], c.first) << c.what;
  EXPECT_EQ(f.host.markers[markers[1]], c.second) << c.what;
  EXPECT_EQ(f.host.batches, int(c.clicks.size()));
  EXPECT_TRUE(f.host.debug.empty());
}

INSTANTIATE_TEST_SUITE_P(
    FormLayout, ColumnSort,
    ::testing::Values(
        SortCase{"numeric keys right-aligned: $5 before $12", {1}, {"$5", "$12", "$30"}, SortMarker::ascending,
                 SortMarker::unsorted},
        SortCase{"the same marker again reverses", {1, 1}, {"$30", "$12", "$5"}, SortMarker::descending,
                 SortMarker::unsorted},
        SortCase{"reversing twice keeps numeric order", {1, 1, 1}, {"$5", "$12", "$30"}, SortMarker::ascending,
                 SortMarker::unsorted},
        SortCase{"another column sorts ascending, as text without case", {1, 2}, {"$5", "$30", "$12"},
                 SortMarker::unsorted, SortMarker::ascending},
        SortCase{"text column descending", {2, 2}, {"$12", "$30", "$5"}, SortMarker::unsorted,
                 SortMarker::descending}));

TEST(FormLayout, EqualKeysKeepTheirTableOrder) {
  LaidOutForm f(
      "<FORM><TABLE><TR><TH SORT>K</TH><TH>N</TH></TR><TR><TD>b</TD><TD>1</TD></TR><TR><TD>a</TD><TD>2</TD></TR>"
      "<TR><TD>B</TD><TD>3</TD></TR></TABLE></FORM>",
      300, 400);
  ControlEntry* marker = nullptr;
  for (ControlEntry* e : f.of_type(DB_CUSTOM))
    if (e->owns_element) marker = e;
  ASSERT_NE(marker, nullptr);
  f.layout.OnSortColumn(marker);
  auto statics = f.of_type(DB_STATIC);
  std::vector<ControlEntry*> second;
  for (size_t i = 3; i < statics.size(); i += 2) second.push_back(statics[i]);
  std::sort(second.begin(), second.end(), [](auto* a, auto* b) { return a->rect.top < b->rect.top; });
  std::vector<std::string> order;
  for (ControlEntry* e : second) order.push_back(e->text);
  EXPECT_EQ(order, (std::vector<std::string>{"2", "1", "3"}));
}

// ---- builder side structures and the creating pass ------------------------------------------------

TEST(FormLayout, RadioGroupsByExactName) {
  LaidOutForm f(
      "<FORM><INPUT TYPE=radio NAME=a><INPUT TYPE=radio NAME=b><INPUT TYPE=radio NAME=a>"
      "<INPUT TYPE=radio NAME=A></FORM>",
      300, 400);
  ASSERT_EQ(f.controls.radio_groups.size(), 3u);
  EXPECT_EQ(f.controls.radio_groups[0].first_id, 1300);
  EXPECT_EQ(f.controls.radio_groups[0].last_id, 1302);
  EXPECT_EQ(f.controls.radio_groups[1].first_id, 1301);
  EXPECT_EQ(f.controls.radio_groups[2].name, "A");
}

TEST(FormLayout, TabOrderFromOrderTextReachesTheButtons) {
  console::FormHead form;
  console::markup$parse_form(form, "<FORM><INPUT NAME=first><INPUT NAME=second></FORM>");
  form.order = "Second , FIRST";
  FakeHost host;
  FormControls controls;
  controls.form = &form;
  FormLayout layout(host, controls);
  layout.Reset(LayoutSetup{300, 400, 0, 0, 0, 0});
  layout.CreateControlList();
  ASSERT_NE(controls.tab_head, nullptr);
  std::vector<std::string> chain;
  const ControlEntry* e = controls.tab_head;
  do {
    chain.push_back(e->elem->name);
    e = e->next_tab;
  } while (e && e != controls.tab_head && chain.size() < 10);
  EXPECT_EQ(chain, (std::vector<std::string>{"second", "first", "Submit", "Exit", "Help", "Back"}));
  EXPECT_EQ(controls.tab_head->prev_tab->elem->name, "Back");
}

TEST(FormLayout, CreatingPassGivesEachWindowItsFont) {
  LaidOutForm f("<FORM><PRE>x</PRE><INPUT NAME=a><A HREF=t>link</A><FONT SIZE=+1>big</FONT></FORM>", 400, 400);
  auto font_of = [&](const std::string& text, int32_t type) {
    for (size_t i = 0; i < f.host.created.size(); ++i)
      if (f.host.created[i]->type() == type && (text.empty() || f.host.created[i]->text == text))
        return f.host.created_fonts[i];
    return FontKey{-9, -9, -9, -9, -9};
  };
  EXPECT_EQ(font_of("x", DB_STATIC), (FontKey{0, 0, 0, 1, 0}));
  EXPECT_EQ(font_of("", DB_TEXT), (FontKey{0, 0, 7, 0, 0}));
  EXPECT_EQ(font_of("link", DB_STATIC), (FontKey{0, 0, 0, 0, 1}));
  EXPECT_EQ(font_of("big", DB_STATIC), (FontKey{0, 0, -4, 0, 0}));
  // The standard closing row is in font 0 and every visible control got a window.
  EXPECT_EQ(font_of("Submit", DB_SUBMIT), (FontKey{0, 0, 0, 0, 0}));
  size_t visible = 0;
  for (auto& p : f.controls.controls) visible += is_visible_type(p->type()) ? 1 : 0;
  EXPECT_EQ(f.host.created.size(), visible);
}

TEST(FormLayout, FontSizes) {
  EXPECT_EQ(font_size_index(3, 1, 1), 4);
  EXPECT_EQ(font_size_index(3, 0, 9), 7);
  EXPECT_EQ(font_size_index(3, -1, 5), 0);
  EXPECT_EQ(font_point_size(10, -3), 10);
  EXPECT_EQ(font_point_size(10, -4), 12);
  EXPECT_EQ(font_point_size(10, -1), 6);  // 10 * 0.8 = 8, 8 * 0.8 = 6.4
  EXPECT_EQ(font_point_size(10, 1), 21);
  EXPECT_EQ(font_point_size(10, 6), 5);
}

}  // namespace
}  // namespace tv::gui::testing
