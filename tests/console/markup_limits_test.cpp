// The bounds of the markup form parser: container nesting, the number of
// elements and options, and the length of an entity name.
#include <gtest/gtest.h>

#include <string>

#include "console/markup_forms.h"
#include "runtime/status_codes.h"

namespace tv::console {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(MarkupLimits, Nesting) {
  struct Case {
    std::string markup;
    int status;
  } const cases[] = {
      {"<FORM>" + repeat("<FONT SIZE=2>", kMarkupNestingMax) + "x" + repeat("</FONT>", kMarkupNestingMax), 0},
      {"<FORM>" + repeat("<FONT SIZE=2>", kMarkupNestingMax + 1) + "x", status::BADDIALOG},
      // Closed containers do not add up.
      {"<FORM>" + repeat("<B>x</B>", 3 * kMarkupNestingMax), 0},
      {"<FORM>" + repeat("<TABLE><TR><TD>", kMarkupNestingMax + 1) + "x", status::BADDIALOG},
      {"<FORM>" + repeat("<DIV><I>", kMarkupNestingMax / 2 + 1), status::BADDIALOG},
      // A closing tag without its opening one does not make room.
      {"<FORM>" + repeat("</B>", 100) + repeat("<B>", kMarkupNestingMax + 1), status::BADDIALOG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup.substr(0, 60));
    FormHead f;
    EXPECT_EQ(markup$parse_form(f, c.markup), c.status);
    if (c.status != 0) {
      EXPECT_TRUE(f.elements.empty());
    }
  }
}

TEST(MarkupLimits, Elements) {
  FormHead f;
  EXPECT_EQ(markup$parse_form(f, "<FORM>" + repeat("<BR>", int(kMarkupElementMax) - 10)), 0);
  EXPECT_EQ(markup$parse_form(f, "<FORM>" + repeat("<BR>", int(kMarkupElementMax) + 1)), status::BADDIALOG);
  EXPECT_EQ(markup$parse_form(f, "<FORM><SELECT NAME=s>" + repeat("<OPTION>a", int(kMarkupElementMax) + 2)),
            status::BADDIALOG);
}

TEST(MarkupLimits, Entities) {
  struct Case {
    const char* text;
    const char* decoded;
  } const cases[] = {
      {"a &amp; b", "a & b"},
      {"&lt;&gt;&quot;&nbsp;&#65;", "<>\" A"},
      {"&unknown;x", "x"},
      // An "&" far from the next ";" is text, not an entity.
      {"AT&T rocks the house; yes", "AT&T rocks the house; yes"},
      {"&#123456789012345;", "&#123456789012345;"},
      {"a & b", "a & b"},
  };
  for (const Case& c : cases) EXPECT_EQ(markup$decode_entities(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace tv::console
