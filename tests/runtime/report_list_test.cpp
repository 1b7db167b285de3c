// Report lists: the routine and unused lists, short names, the report's sort
// orders and the escaping of texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/report_list.h"

namespace tv::runtime {
namespace {

class ReportLists : public ::testing::Test {
 protected:
  void SetUp() override { report_lists_clear(); }
  void TearDown() override { report_lists_clear(); }
};

TEST_F(ReportLists, RoutineListAppendsLowerCasedAndTracksCurrent) {
  RoutineRecord* head = routine_list_head();
  EXPECT_STREQ(head->name, "main$");
  EXPECT_EQ(current_routine(), nullptr);
  RoutineRecord* a = routine_list$add("Calc$Total");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "calc$total");
  EXPECT_EQ(head->next, a);
  EXPECT_EQ(head->previous, a);
  EXPECT_EQ(a->previous, head);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->items, nullptr);
  EXPECT_EQ(a->metrics.complexity, 0);
  RoutineRecord* b = routine_list$add("OBJ->Draw");
  EXPECT_EQ(current_routine(), b);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->previous, a);
  EXPECT_EQ(head->next, a);
  EXPECT_EQ(head->previous, b);
  EXPECT_STREQ(b->name, "obj->draw");
}

TEST_F(ReportLists, UnusedListTurnsQuotesIntoGraveAccents) {
  UnusedNode* head = unused_list_head();
  EXPECT_STREQ(head->name, "unused_head$");
  unused_list$add("My\"Var'X and more", 9, 3);  // counted: only the first 9 bytes
  unused_list$add("Second", 6, 8);
  UnusedNode* first = head->next;
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "my`var`x ");
  EXPECT_EQ(first->kind, 3);
  EXPECT_EQ(first->previous, head);
  ASSERT_NE(first->next, nullptr);
  EXPECT_STREQ(first->next->name, "second");
  EXPECT_EQ(head->previous, first->next);
}

TEST(ReportNames, ShortNameLength) {
  struct Case {
    const char* name;
    int32_t length;
  } cases[] = {
      {"lib.calc$total", 5}, {"obj->draw", 4},   {"main$", 5},       {"plain", 5},
      {"a.b->cd", 2},        {"x$y$z", 3},       {"lib.name", 4},    {"", 0},
      {"a.b.c$d", 1},        {"$lead", 4},       {"p->q$r", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(routine$short_name_length(c.name), c.length);
  }
}

TEST_F(ReportLists, SortOrders) {
  const char* names[] = {"lib.b$ab", "zz", "lib.a$ab", "x->abcd", "m"};
  int32_t complexity[] = {4, 9, 1, 9, 0};
  std::vector<RoutineRecord*> recs;
  for (int i = 0; i < 5; i++) {
    recs.push_back(routine_list$add(names[i]));
    recs.back()->metrics.complexity = complexity[i];
  }
  std::qsort(recs.data(), recs.size(), sizeof(RoutineRecord*), routine$compare_by_name);
  std::vector<std::string> by_name;
  for (RoutineRecord* r : recs) by_name.push_back(r->name);
  // Longest short name first; equal lengths by full name ascending.
  EXPECT_EQ(by_name, (std::vector<std::string>{"x->abcd", "lib.a$ab", "lib.b$ab", "zz", "m"}));

  std::qsort(recs.data(), recs.size(), sizeof(RoutineRecord*), routine$compare_by_complexity);
  EXPECT_EQ(recs[0]->metrics.complexity, 9);
  EXPECT_EQ(recs[1]->metrics.complexity, 9);
  EXPECT_EQ(recs[2]->metrics.complexity, 4);
  EXPECT_EQ(recs[4]->metrics.complexity, 0);
}

TEST(ReportEscape, EscapesQuotesAndBackslashesAndFlattensLines) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"it's \"x\"", "it\\'s \\\"x\\\""},
      {"a\\b", "a\\\\b"},
      {"line1\r\nline2\n", "line1  line2 "},
      {"", ""},
  };
  char target[kEscapeTargetSize];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    int32_t n = text_escape_backslash(c.in, target);
    EXPECT_STREQ(target, c.out);
    EXPECT_EQ(n, int32_t(std::strlen(c.out)));
  }
  std::memset(target, 'x', sizeof target);
  EXPECT_EQ(text_escape_backslash(nullptr, target), 0);
  EXPECT_EQ(target[0], '\0');
  EXPECT_EQ(text_escape_backslash("abc", nullptr), 0);
}

TEST(ReportEscape, StopsAt1023BytesWithoutSplittingAPair) {
  char target[kEscapeTargetSize + 8];
  std::memset(target, '#', sizeof target);
  std::string plain(2000, 'p');
  EXPECT_EQ(text_escape_backslash(plain.c_str(), target), 1023);
  EXPECT_EQ(target[1023], '\0');
  EXPECT_EQ(target[1024], '#');
  // 1,022 plain bytes and then a quote: the pair would need bytes 1,022 and 1,023.
  std::string edge = std::string(1022, 'p') + "\"tail";
  EXPECT_EQ(text_escape_backslash(edge.c_str(), target), 1022);
  EXPECT_EQ(target[1022], '\0');
}

}  // namespace
}  // namespace tv::runtime
