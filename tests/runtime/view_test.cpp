// Views: window, separator and delimiter kinds with their _integer values,
// trimming, SIDs following the base, views of views, and value views.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/runtime.h"
#include "runtime/system_results.h"

namespace tv::runtime {
namespace {

// A symbol record as far as views need one: value storage, flag bit 4, name.
struct FakeSymbol {
  DESC_S value;
  uint8_t flags = 0;
  uint8_t name[16] = {};
};

void install_fake_symbols() {
  SymbolAccess acc;
  acc.value = [](const void* s) { return &static_cast<FakeSymbol*>(const_cast<void*>(s))->value; };
  acc.is_view = [](const void* s) { return (static_cast<const FakeSymbol*>(s)->flags & 4) != 0; };
  acc.mark_view = [](void* s) { static_cast<FakeSymbol*>(s)->flags |= 4; };
  acc.counted_name = [](const void* s) -> const uint8_t* { return static_cast<const FakeSymbol*>(s)->name; };
  set_symbol_access(acc);
}

struct Var {
  FakeSymbol sym;
  explicit Var(const std::string& text = "") {
    descriptor_init(&sym.value);
    set(text);
  }
  ~Var() {
    view$release(&sym.value);
    if (sym.value.class_ != kClassView) str$free(&sym.value);
  }
  void set(const std::string& text) { EXPECT_EQ(str$copy_text(&sym.value, int32_t(text.size()), text.data()), 0); }
  DESC_S* d() { return &sym.value; }
};

std::string text_of(DESC_S* d) {
  int32_t n = 0;
  char* t = nullptr;
  str$text(d, &n, &t);
  return t ? std::string(t, size_t(n)) : std::string();
}

class View : public ::testing::Test {
 protected:
  void SetUp() override { install_fake_symbols(); }
};

TEST_F(View, WindowKind) {
  struct Case {
    int64_t start, length;
    int32_t element;
    const char* want;
    int64_t integer;
  } cases[] = {
      {3, 4, 1, "cdef", 4}, {3, 4, 2, "gh", 2}, {3, 4, 3, "", -1},
      {-3, 5, 1, "fgh", 3}, {9, 2, 1, "", -1},  {1, 8, 1, "abcdefgh", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.length) + "," + std::to_string(c.element));
    Var base("abcdefgh"), view;
    ViewDefinition def;
    def.start = c.start;
    def.length = c.length;
    def.element = c.element;
    view$define(&view.sym, &base.sym, def);
    EXPECT_EQ(text_of(view.d()), c.want);
    EXPECT_EQ(integer_word(), c.integer);
  }
}

TEST_F(View, SeparatorKind) {
  struct Case {
    const char* base;
    int32_t element;
    const char* want;
    int64_t integer;
  } cases[] = {
      {"a,b,,c", 1, "a", 3}, {"a,b,,c", 2, "b", 5}, {"a,b,,c", 3, "", 6},
      {"a,b,,c", 4, "c", 7}, {"a,b,,c", 5, "", -1}, {"a,", 2, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " #" + std::to_string(c.element));
    Var base(c.base), view, sep(",");
    ViewDefinition def;
    def.kind = kViewSplit;
    def.element = c.element;
    def.separator = sep.d();
    view$define(&view.sym, &base.sym, def);
    EXPECT_EQ(text_of(view.d()), c.want);
    EXPECT_EQ(integer_word(), c.integer);
  }
}

TEST_F(View, WalkingElementsResumesAndMatchesAFreshSearch) {
  Var base("one;two;three;four;five"), view, sep(";");
  const char* want[] = {"one", "two", "three", "four", "five"};
  for (int32_t e = 1; e <= 5; e++) {
    ViewDefinition def;
    def.kind = kViewSplit;
    def.element = e;
    def.separator = sep.d();
    view$define(&view.sym, &base.sym, def);
    EXPECT_EQ(text_of(view.d()), want[e - 1]);
  }
}

TEST_F(View, DelimiterKinds) {
  struct Case {
    const char* base;
    const char* open;
    const char* close;
    bool nested;
    int32_t element;
    const char* want;
    int64_t integer;
  } cases[] = {
      {"x<b>one</b>y<b>two</b>", "<b>", "</b>", false, 1, "one", 12},
      {"x<b>one</b>y<b>two</b>", "<b>", "</b>", false, 2, "two", 23},
      {"x<b>one</b>y<b>two</b>", "<b>", "</b>", false, 3, "", -1},
      {"say *hi* and *bye*", "*", "*", false, 1, "hi", 9},
      {"say *hi* and *bye*", "*", "*", false, 2, "bye", 19},
      {"(a(b)c)(d)", "(", ")", true, 1, "a(b)c", 8},
      {"(a(b)c)(d)", "(", ")", true, 2, "d", 11},
      {"key=value", "=", "", false, 1, "value", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " #" + std::to_string(c.element));
    Var base(c.base), view, open(c.open), close(c.close);
    ViewDefinition def;
    def.kind = kViewBetween;
    def.element = c.element;
    def.nested = c.nested;
    def.separator = open.d();
    def.closer = close.d();
    view$define(&view.sym, &base.sym, def);
    EXPECT_EQ(text_of(view.d()), c.want);
    EXPECT_EQ(integer_word(), c.integer);
  }
}

TEST_F(View, TrimmedElementAndItsReuse) {
  Var base("a,  b  ,c"), view, sep(",");
  ViewDefinition def;
  def.kind = kViewSplit;
  def.element = 2;
  def.trim = true;
  def.separator = sep.d();
  view$define(&view.sym, &base.sym, def);
  EXPECT_EQ(text_of(view.d()), "b");
  EXPECT_EQ(text_of(view.d()), "b");  // answered from the last-resolution record
}

TEST_F(View, BaseChangeChangesTheViewSidAndText) {
  Var base("alpha,beta"), view, sep(","), copy_of_view;
  ViewDefinition def;
  def.kind = kViewSplit;
  def.element = 2;
  def.separator = sep.d();
  view$define(&view.sym, &base.sym, def);
  ASSERT_EQ(str$copy(copy_of_view.d(), view.d(), 0), 0);
  EXPECT_EQ(text_of(copy_of_view.d()), "beta");
  int64_t before = descriptor_serial(view.d());
  base.set("alpha,gamma");
  EXPECT_NE(descriptor_serial(view.d()), before);
  ASSERT_EQ(str$copy(copy_of_view.d(), view.d(), 0), 0);  // not skipped
  EXPECT_EQ(text_of(copy_of_view.d()), "gamma");
}

TEST_F(View, RedefinitionWithAnotherElementIsNeverSkipped) {
  Var base("x<b>one</b>y<b>two</b>"), view, open("<b>"), close("</b>"), copy;
  ViewDefinition def;
  def.kind = kViewBetween;
  def.separator = open.d();
  def.closer = close.d();
  def.element = 1;
  view$define(&view.sym, &base.sym, def);
  ASSERT_EQ(str$copy(copy.d(), view.d(), 0), 0);
  EXPECT_EQ(text_of(copy.d()), "one");
  def.element = 2;  // same start as the previous definition
  view$define(&view.sym, &base.sym, def);
  ASSERT_EQ(str$copy(copy.d(), view.d(), 0), 0);
  EXPECT_EQ(text_of(copy.d()), "two");
}

TEST_F(View, ViewOfAView) {
  Var base("abcdefgh"), outer, inner;
  ViewDefinition def;
  def.start = 2;
  def.length = 5;  // "bcdef"
  view$define(&outer.sym, &base.sym, def);
  def.start = 2;
  def.length = 3;  // "cde"
  view$define(&inner.sym, &outer.sym, def);
  EXPECT_EQ(text_of(inner.d()), "cde");
  base.set("ABCDEFGH");
  EXPECT_EQ(text_of(inner.d()), "CDE");
}

TEST_F(View, ValueViewsNeverShareAStaleText) {
  Var a, b, copy;
  int32_t five = 5, seven = 7;
  str$value_view(a.d(), kDtypeInteger, &five);
  ASSERT_EQ(str$copy(copy.d(), a.d(), 0), 0);
  str$value_view(b.d(), kDtypeInteger, &seven);
  EXPECT_EQ(text_of(a.d()), "5");
  ASSERT_EQ(str$copy(copy.d(), a.d(), 0), 0);
  EXPECT_EQ(text_of(copy.d()), "5");
  str$value_view(a.d(), kDtypeInteger, &seven);
  ASSERT_EQ(str$copy(copy.d(), a.d(), 0), 0);
  EXPECT_EQ(text_of(copy.d()), "7");
  int64_t real[2] = {-12, -5'000'000'000'000'000};
  str$value_view(a.d(), kDtypeReal, real);
  EXPECT_EQ(text_of(a.d()), "-12.5");
  Var src("referenced text");
  str$value_view(b.d(), kDtypeString, src.d());
  EXPECT_EQ(b.d()->text, src.d()->text);
}

TEST_F(View, NameTextOfACountedName) {
  FakeSymbol s;
  s.name[0] = 5;
  std::memcpy(s.name + 1, "TOTAL", 5);
  EXPECT_STREQ(symbol$name_text(&s), "TOTAL");
}

}  // namespace
}  // namespace tv::runtime
