// Markup forms: markup texts parsed into their form records and element
// lists (exact tables), entities, colours, defaults and the finishing of a
// form.
#include "console/markup_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::console {
namespace {

FormHead parse(const std::string& text) {
  FormHead f;
  EXPECT_EQ(markup$parse_form(f, text), 0);
  return f;
}

// The element list as "type:name:text" with the nonzero parameters.
std::string list(const FormHead& f) {
  std::string out;
  for (const FormElem& e : f.elements) {
    if (!out.empty()) out += " | ";
    out += std::to_string(e.type);
    if (!e.name.empty() || !e.text.empty()) out += ":" + e.name + ":" + e.text;
    for (int i = 0; i < 12; ++i)
      if (e.p[i]) out += " p" + std::to_string(i + 1) + "=" + std::to_string(e.p[i]);
  }
  return out;
}

constexpr const char* kButtons = "5:Submit:Submit p2=10 | 5:Exit:Exit p2=10 | 5:Help:Help p2=10 | 5:Back:Back p2=10";

TEST(MarkupForms, WorkedForm) {
  const FormHead f = parse(
      "<TARVEX WIDTH=650 HEIGHT=250><TITLE>Log in</TITLE><FORM>Password <INPUT NAME=password TYPE=password "
      "LENGTH=40><P><CENTER><INPUT TYPE=submit VALUE=Submit><INPUT TYPE=submit NAME=exit VALUE=Exit></CENTER></FORM>");
  EXPECT_EQ(f.width, 650);
  EXPECT_EQ(f.height, 250);
  EXPECT_EQ(f.title, "Log in");
  EXPECT_EQ(list(f),
            "2::Password  | 8:password: p1=80 p2=40 | 27 | 52 | 5:Submit:Submit p2=10 | 5:exit:Exit p2=10 | 53");
  for (const FormElem& e : f.elements) EXPECT_EQ(e.attribute_bits & 0x10000, 0u);
}

TEST(MarkupForms, Elements) {
  struct Case {
    const char* markup;
    const char* elements;
  } const cases[] = {
      {"", kButtons},
      {"<FORM>a<BR />b<BR/>c</FORM>", "2::a | 11 | 2::b | 2::c | 5:Submit:Submit p2=10 | 5:Exit:Exit p2=10 | "
                                      "5:Help:Help p2=10 | 5:Back:Back p2=10"},
      // a line feed after INPUT makes an unknown tag; TYPE=button drops the INPUT
      {"<FORM><INPUT\nNAME=x><INPUT TYPE=button><INPUT NAME=a><INPUT><INPUT TYPE=submit></FORM>",
       "1:a: p1=80 p2=40 | 1:var002: p1=80 p2=40 | 5:Submit: p2=10"},
      {"<FORM><INPUT TYPE=submit NAME=Exit><INPUT TYPE=submit NAME=Exit><INPUT TYPE=submit><INPUT TYPE=submit>",
       "5:Exit: p2=10 | 5:Submit: p2=10 | 5:Submit: p2=10"},
      {"<FORM><INPUT NAME=a VALUE=\"x &amp; y\"><INPUT NAME=b VALUE=\"1>2\">",
       // a ">" inside a quoted value ends the tag and the value is lost
       "1:a:x & y p1=80 p2=40 | 1:b: p1=80 p2=40 | 2::2\"> | 5:Submit:Submit p2=10 | 5:Exit:Exit p2=10 | 5:Help:Help p2=10 | "
       "5:Back:Back p2=10"},
      {"<FORM><SELECT NAME=s SIZE=5><OPTION>a<OPTION VALUE=2>b</SELECT><INPUT TYPE=submit>",
       "4:s: p2=2 p3=2 | 5:Submit: p2=10"},
      {"<FORM><SELECT NAME=s><OPTION>a<OPTION>b</SELECT><SELECT><OPTION>c</SELECT><INPUT TYPE=submit>",
       "3:s: p2=1 p3=2 | 2::c | 5:Submit: p2=10"},  // a SELECT without NAME is refused with its OPTIONs
      {"<FORM><TEXTAREA NAME=t COLS=20 ROWS=3 WRAP=off>a <B>&lt;b</textarea><INPUT TYPE=submit>",
       "23:t:a <B><b p1=20 p2=3 | 5:Submit: p2=10"},
      {"<FORM><H2>T</H3><OL><LI>one<LI></OL><UL><LI>x</UL><INPUT TYPE=submit>",
       // the LI bit stays set after /OL, so the next LI first completes an empty item
       "26 p1=2 | 2::T | 26 | 18 | 22::1. one | 22 | 19 | 20 | 22 | 22::\x95  x | 21 | 5:Submit: p2=10"},
      {"<FORM><PRE>a\nb\n</PRE>x y<INPUT TYPE=submit>", "16 | 2::a | 2::b | 17 | 2::x y | 5:Submit: p2=10"},
      {"<FORM><TABLE WIDTH=50% BORDER=1>lost<TD>c<TH SORT>h<TH><INPUT TYPE=submit>",
       // text before the first cell is dropped; the width percent slot keeps its last value
       "51 | 36 p1=4 p2=9 p3=1 p4=50 p5=1 | 48 p1=4 p2=9 | 44 p4=4 p5=9 p10=1 | 2::c | 49 | 44 p4=4 p5=9 p10=1 p12=1 | "
       "2::h | 49 | 44 p4=4 p5=9 p10=1 p12=-1 | 5:Submit: p2=10 | 49 | 50 | 37"},
      {"<FORM><TABLE><INPUT TYPE=submit></TABLE>", "51 | 36 p1=4 p2=9 | 48 p1=4 p2=9 | 44 p4=4 p5=9 | 5:Submit: p2=10 | 49 | 50 | 37"},
      {"<FORM><IMG ALT=pic><IMG SRC=a.png ALT=pic WIDTH=10 ALIGN=middle><A HREF=u>link</A><INPUT TYPE=submit>",
       "54::pic p1=5 p2=10 | 56::u | 2::link | 57 | 5:Submit: p2=10"},
      {"<FONT SIZE=+2 COLOR=red>x</FONT><DIV ALIGN=right>", "24 p1=255 p2=1 p3=2 | 2::x | 25 | 33 p1=12632256 p2=6 | " 
       "5:Submit:Submit p2=10 | 5:Exit:Exit p2=10 | 5:Help:Help p2=10 | 5:Back:Back p2=10"},
      {"<TARVEX ONTOP TYPE=bogus TITLE=t><FORM><INPUT TYPE=submit>", "5:Submit: p2=10"},
      {"<TARVEX ONTOP><FORM><INPUT TYPE=submit>", "5:Submit: p2=10 | 11 | 2::on top | 9 p1=1 p2=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    EXPECT_EQ(list(parse(c.markup)), c.elements);
  }
}

TEST(MarkupForms, ClosingRowAndOptions) {
  FormHead f = parse("<FORM><INPUT NAME=a><INPUT TYPE=submit><INPUT TYPE=reset VALUE=Clear>");
  ASSERT_EQ(f.elements.size(), 3u);
  EXPECT_EQ(f.elements[1].attribute_bits & 0x20010000, 0x20010000u);
  EXPECT_EQ(f.elements[2].p[1], 10);

  FormHead l = parse("<FORM><SELECT NAME=m MULTIPLE>" + [] {
    std::string o;
    for (int i = 0; i < 12; ++i) o += "<OPTION>o" + std::to_string(i);
    return o;
  }() + "<OPTION SELECTED DISABLED VALUE=v></OPTION><OPTION></SELECT>");
  ASSERT_EQ(l.elements[0].type, 4);
  EXPECT_EQ(l.elements[0].p[1], 10);
  ASSERT_EQ(l.elements[0].options.size(), 14u);
  const FormOption& v = l.elements[0].options[12];
  EXPECT_EQ(v.text, "v");
  EXPECT_EQ(v.value, "v");
  EXPECT_EQ(v.enabled, 0);
  EXPECT_EQ(v.selected, 1);
  EXPECT_EQ(l.elements[0].options[13].text, "");  // added by /SELECT though empty
}

TEST(MarkupForms, Entities) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#65;", "A"}, {"a&bogus;b", "ab"}, {"a & b", "a & b"}, {"x & y &lt;", "x "}, {"&quot;&nbsp;&gt;&amp;", "\" >&"},
      {"&LT;", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(markup$decode_entities(c.in), c.out) << c.in;
}

TEST(MarkupForms, Colours) {
  int32_t c = 0;
  EXPECT_TRUE(markup$colour("#FF0000", c));
  EXPECT_EQ(c, 0x0000FF);
  EXPECT_TRUE(markup$colour("RED", c));
  EXPECT_EQ(c, 0x0000FF);
  EXPECT_TRUE(markup$colour("00ff80", c));
  EXPECT_EQ(c, 0x80FF00);
  EXPECT_FALSE(markup$colour("reddish", c));
  FormHead f = parse("<TARVEX COLOR=reddish>");
  EXPECT_EQ(f.has_colour, 0);
  EXPECT_EQ(f.background_colour, kMarkupDefaultBackground);
  FormHead g = parse("<TARVEX COLOR=#00FF00 TYPE=open FILTER=\"*.txt\">");
  EXPECT_EQ(g.has_colour, 1);
  EXPECT_EQ(g.background_colour, 0x00FF00);
  EXPECT_EQ(g.dialog_kind, 1);
  EXPECT_EQ(g.filter, "*.txt");
}

TEST(MarkupForms, Defaults) {
  FormHead f = parse(
      "<FORM><INPUT NAME=a VALUE=x><INPUT NAME=b VALUE=y><SELECT NAME=s><OPTION>One<OPTION>Two</SELECT>"
      "<INPUT TYPE=checkbox NAME=c><INPUT TYPE=radio NAME=r VALUE=1><INPUT TYPE=radio NAME=r VALUE=2 CHECKED>");
  markup$apply_defaults(f, std::string("A=new\x1a" "b=\x1a" "s=two\x1a" "c=1\x1a" "r=1\x1a" "%focus=nothing\x1a"
                                       "%order=b,a\x1a" "%error=R\x1a" "junk\x1a" "x=z\x1a" "b="));
  EXPECT_EQ(f.elements[0].text, "new");
  EXPECT_EQ(f.elements[1].text, "");  // an empty value before a separator is applied
  EXPECT_EQ(f.elements[2].options[0].selected, 0);
  EXPECT_EQ(f.elements[2].options[1].selected, 1);
  EXPECT_EQ(f.elements[3].p[0], 1);
  EXPECT_EQ(f.elements[4].p[0], 1);
  EXPECT_EQ(f.elements[5].p[0], 0);
  EXPECT_EQ(f.elements[4].state_bits, 1u);
  EXPECT_EQ(f.elements[5].state_bits, 1u);
  EXPECT_EQ(f.focus_wanted, 1);
  EXPECT_EQ(f.order, "b,a");

  FormHead e = parse("<FORM><INPUT NAME=a VALUE=x>");
  markup$apply_defaults(e, "a=");  // the last entry with an empty value is ignored
  EXPECT_EQ(e.elements[0].text, "x");
  FormHead file = parse("<TARVEX TYPE=saveas>");
  markup$apply_defaults(file, "/tmp/x=1");
  EXPECT_EQ(file.initial_path, "/tmp/x=1");
}

bool fetch_lines(const std::string& url, std::vector<std::string>& lines) {
  if (url != "inc.htm") return false;
  lines = {"  <FORM>", "\tInc <INPUT NAME=i>", "<TARVEX SRC=inc.htm>", "</FORM>"};
  return true;
}

TEST(MarkupForms, Include) {
  FormHead none = parse("<TARVEX SRC=inc.htm TITLE=t>x");
  EXPECT_EQ(none.title, "");  // no fetch: the root tag is dropped as a whole
  set_markup_fetch(fetch_lines);
  FormHead f = parse("<TARVEX SRC=inc.htm TITLE=t>");
  set_markup_fetch(nullptr);
  EXPECT_EQ(f.title, "t");
  EXPECT_EQ(f.elements[0].type, 2);
  EXPECT_EQ(f.elements[0].text, "Inc ");
  EXPECT_EQ(f.elements[1].name, "i");
}

TEST(MarkupForms, Bounds) {
  // Long names and values are cut, never overrun; structures as deep as the
  // nesting bound parse (deeper ones fail: markup_limits_test.cpp).
  std::string big = "<FORM><INPUT NAME=" + std::string(100000, 'n') + " VALUE=\"" + std::string(100000, 'v') + "\">";
  for (int i = 0; i < kMarkupNestingMax; ++i) big += "<TABLE><TD>";
  FormHead f = parse(big);
  ASSERT_FALSE(f.elements.empty());
  EXPECT_EQ(f.elements[0].name.size(), kMarkupValueMax);
  EXPECT_EQ(f.elements[0].text.size(), kMarkupValueMax);
}

}  // namespace
}  // namespace tv::console
