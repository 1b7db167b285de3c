// SmartCopy: the change worked out on a text (continuation and list modes,
// slash and dot modes, repeat counts, letter case), then the command over a
// fake window: one undo step, and the sound on every failure.
#include "ide/editor/smart_copy.h"

#include <gtest/gtest.h>

#include "tvdev_host_fixture.h"

namespace tv::ide {
namespace {

using testing::Rig;

// The text after SmartCopy at the end of the last line, "|" marking the
// cursor; "FAIL" for a failure.
std::string after(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (;;) {
    const size_t lf = text.find('\n', pos);
    lines.push_back(text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos));
    if (lf == std::string::npos) break;
    pos = lf + 1;
  }
  const int32_t line = int32_t(lines.size()) - 1;
  const SmartCopyResult r = smart_copy(lines, line, int32_t(lines.back().size()), 4);
  if (r.outcome != SmartCopyResult::Outcome::kEdit) return "FAIL";
  std::vector<std::string> out(lines.begin(), lines.begin() + r.start_line);
  std::string middle = lines[size_t(r.start_line)].substr(0, size_t(r.start_col)) + r.text +
                       lines[size_t(r.end_line)].substr(size_t(r.end_col));
  pos = 0;
  for (;;) {
    const size_t lf = middle.find('\n', pos);
    out.push_back(middle.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos));
    if (lf == std::string::npos) break;
    pos = lf + 1;
  }
  out.insert(out.end(), lines.begin() + r.end_line + 1, lines.end());
  out[size_t(r.cursor_line)].insert(size_t(r.cursor_col), "|");
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) joined += (i ? "\n" : "") + out[i];
  return joined;
}

TEST(SmartCopy, Cases) {
  struct Case {
    const char* what;
    std::string text, want;
  };
  const Case cases[] = {
      {"the first line only sounds", "(abc", "FAIL"},
      {"continuation: a name continues with the next delimiter", "#B, C\n#A", "#B, C\n#A, |"},
      {"continuation: a blank line takes the head of the line above", "PRINT A, B\n", "PRINT A, B\nPRINT A, |"},
      {"a line of names is a list", "PRINT A, B\nPRINT X", "FAIL"},
      {"continuation: a comma takes the next name", "PRINT A, B\nPRINT X,", "PRINT A, B\nPRINT X, B|"},
      {"list: one copy per name", "  CALL FOO(cust)\n  order, item",
       "  CALL FOO(cust)\n  CALL FOO(order)\n  CALL FOO(item)\n  |"},
      {"an empty item gives no line", "call f(cust)\norder,,item", "call f(cust)\ncall f(order)\ncall f(item)\n|"},
      {"with =: the template name is named", "LET cust_total = 0\ncust=order",
       "LET cust_total = 0\nLET order_total = 0\n|"},
      {"a repeat count of 3 writes the lines three times", "a(x)\n(b`3", "a(x)\na(b)\na(b)\na(b)\n|"},
      {"a repeat count of 0 sounds", "a(x)\n(b`0", "FAIL"},
      {"a repeat count of 100 sounds", "a(x)\n(b`100", "FAIL"},
      {"a line above without the delimiters sounds", "PRINT Cust\n(order", "FAIL"},
      {"letter case follows the template", "CALL Cust(CUST)\nCust=order", "CALL Cust(CUST)\nCALL Order(ORDER)\n|"},
      {"slash mode copies the block, an empty line before each name",
       "x\n\nopen(cust)\nread(cust)\n/order, item",
       "x\n\nopen(cust)\nread(cust)\n\nopen(order)\nread(order)\n\nopen(item)\nread(item)\n|"},
      {"dot mode rewrites the template line", "print(cust)\n.order", "print(order)\n|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(after(c.text), c.want);
  }
}

TEST(SmartCopy, MatchingCase) {
  struct Case {
    const char* name;
    const char* matched;
    const char* want;
  } cases[] = {{"order", "Cust", "Order"}, {"order", "CUST", "ORDER"}, {"ORDER", "cust", "order"},
               {"xyz", "A_b", "XYz"},      {"xyz", "a_b", "xyz"},    {"orders", "CUS", "ORDERS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matched);
    EXPECT_EQ(adapt_case(c.name, c.matched), c.want);
  }
  EXPECT_EQ(replace_matching_case("Cust cust CUSTx", "cust", "item"), "Item item ITEMx");
}

TEST(SmartCopy, CommandIsOneUndoStepAndSoundsOnFailure) {
  Rig rig("  CALL FOO(cust)\n  order, item");
  rig.c->MoveCaretTo(1, 13, false);
  rig.c->OnSmartCopy();
  EXPECT_EQ(rig.model.GetAllText(), "  CALL FOO(cust)\n  CALL FOO(order)\n  CALL FOO(item)\n  ");
  EXPECT_EQ(rig.c->GetCaretPos(), (SECEditLineCol{3, 2}));
  EXPECT_TRUE(rig.host.sounds.empty());
  (void)rig.model.Undo();
  EXPECT_EQ(rig.model.GetAllText(), "  CALL FOO(cust)\n  order, item");

  // Inside the text: the cursor goes to the end of the line, and it sounds.
  rig.c->MoveCaretTo(1, 4, false);
  rig.c->OnSmartCopy();
  EXPECT_EQ(rig.c->GetCaretPos(), (SECEditLineCol{1, 13}));
  EXPECT_EQ(rig.model.GetAllText(), "  CALL FOO(cust)\n  order, item");
  rig.c->MoveCaretTo(0, 3, false);
  rig.c->OnSmartCopy();   // the first line
  EXPECT_EQ(rig.host.sounds, (std::vector<std::string>{"BADGOLDSOUND", "BADGOLDSOUND"}));
}

}  // namespace
}  // namespace tv::ide
