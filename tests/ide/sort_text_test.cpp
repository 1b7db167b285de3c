// Sort Text and Go down/up by lines: the line order and the range rules
// headless, then the commands of TVDevController over a fake window and a
// host that answers the dialogs.
#include "ide/editor/sort_text.h"

#include <gtest/gtest.h>

#include "tvdev_host_fixture.h"

namespace tv::ide {
namespace {

using testing::Rig;

TEST(SortText, LineOrder) {
  struct Case {
    const char* what;
    SortTextChoice choice;
    std::vector<std::string> in, out;
  };
  const Case cases[] = {
      {"ascending, insensitive", {false, 1, true}, {"b2", "A1", "a0", "B3"}, {"a0", "A1", "b2", "B3"}},
      {"insensitive: equal keys keep their order", {false, 1, true}, {"b", "A", "a", "B"}, {"A", "a", "b", "B"}},
      {"ascending, sensitive", {false, 1, false}, {"b", "A", "a", "B"}, {"A", "B", "a", "b"}},
      {"descending, insensitive: b before A", {true, 1, true}, {"Apple", "banana"}, {"banana", "Apple"}},
      {"from column 5", {false, 5, true}, {"zzzzb", "aaaac", "mmmma"}, {"mmmma", "zzzzb", "aaaac"}},
      {"a line shorter than the start sorts first", {false, 3, true}, {"xxb", "y", "xxa"}, {"y", "xxa", "xxb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sort_text_lines(c.in, c.choice), c.out);
  }
  EXPECT_EQ(go_lines_target(3, 0, true, 10), -1);
  EXPECT_EQ(go_lines_target(3, 7, true, 10), 9);    // one past the last lands on it
  EXPECT_EQ(go_lines_target(3, 8, true, 10), -1);
  EXPECT_EQ(go_lines_target(3, 4, false, 10), -1);
  EXPECT_EQ(go_lines_target(3, 3, false, 10), 0);
}

TEST(SortText, CommandSortsWholeLines) {
  struct Case {
    const char* what;
    SECEditLineCol from, to;   // the selection; from == to: none
    std::string want;
  };
  const std::string text = "delta\ncharlie\nbravo\nalpha\necho\n";
  const Case cases[] = {
      {"no selection: every line", {0, 0}, {0, 0}, "\nalpha\nbravo\ncharlie\ndelta\necho"},
      {"a selection ending at column 0 leaves that line", {0, 0}, {3, 0}, "bravo\ncharlie\ndelta\nalpha\necho\n"},
      // Beginning inside "charlie" the whole line is a record: "ch" is not
      // left standing before the result.
      {"a selection beginning inside a line", {1, 2}, {3, 0}, "delta\nbravo\ncharlie\nalpha\necho\n"},
      {"a selection ending inside a line takes it whole", {1, 0}, {3, 2}, "delta\nalpha\nbravo\ncharlie\necho\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(text);
    rig.host.sort = SortTextChoice{};
    if (c.from != c.to) rig.c->SelectRange(c.from, c.to, kSelStream);
    rig.c->OnSortText();
    EXPECT_EQ(rig.model.GetAllText(), c.want);
    (void)rig.model.Undo();   // one step
    EXPECT_EQ(rig.model.GetAllText(), text);
  }
  Rig cancelled(text);
  cancelled.c->MoveCaretTo(2, 3, false);
  cancelled.c->OnSortText();
  EXPECT_EQ(cancelled.host.asked_column, 4);   // the cursor column + 1
  EXPECT_EQ(cancelled.model.GetAllText(), text);
}

TEST(SortText, GoDownAndUp) {
  Rig rig("0\n1\n2\n3\n4");
  rig.c->MoveCaretTo(1, 1, false);
  rig.host.number = 0;
  rig.c->OnGoDown();
  EXPECT_EQ(rig.c->GetCaretPos(), (SECEditLineCol{1, 1}));
  rig.host.number = 4;   // to the line count: the last line
  rig.c->OnGoDown();
  EXPECT_EQ(rig.c->GetCaretPos(), (SECEditLineCol{4, 0}));
  rig.host.number = 5;
  rig.c->OnGoUp();
  EXPECT_EQ(rig.c->GetCaretPos(), (SECEditLineCol{4, 0}));
  rig.host.number = 3;
  rig.c->OnGoUp();
  EXPECT_EQ(rig.c->GetCaretPos(), (SECEditLineCol{1, 0}));
  rig.host.number.reset();
  rig.c->OnGoDown();
  EXPECT_EQ(rig.c->GetCaretPos(), (SECEditLineCol{1, 0}));
  EXPECT_EQ(rig.host.asked.front(), "How many lines?");
}

}  // namespace
}  // namespace tv::ide
