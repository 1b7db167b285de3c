// The editor's search and Replace All over a model: plain and regular
// expression searches, whole words, directions and wrap-around, zero-length
// matches, long texts, Preserve Case, the histories and one-step undo.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "ide/editor/editor.h"
#include "test_support.h"

namespace tv::ide {
namespace {

class Find : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::register_shipped_languages();
    ASSERT_EQ(model.InitModel("Tarvex"), 1);
  }
  std::optional<TextMatch> find(std::string_view pattern, SECEditLineCol from, bool forward = true, bool wrap = false,
                                FindOptions options = {}) {
    return FindText(model, from, pattern, forward, wrap, options);
  }
  ReplaceAllResult replace(std::string_view pattern, std::string_view by, FindOptions options = {},
                           bool keep_case = false, SECEditLineCol from = {}, bool wrap = false) {
    TextPattern p(pattern, options);
    ReplaceAllRequest r;
    r.pattern = &p;
    r.replacement = std::string(by);
    r.preserve_case = keep_case;
    r.from = from;
    r.wrap = wrap;
    return replace_all(model, r);
  }
  TVDevEdit model;
};

TextMatch at(int32_t l1, int32_t c1, int32_t l2, int32_t c2) { return {{l1, c1}, {l2, c2}}; }

TEST_F(Find, PlainSearchesForwardBackwardAndWrapping) {
  model.SetText("alpha beta\nBeta gamma\nbeta");
  EXPECT_EQ(find("beta", {0, 0}), at(0, 6, 0, 10));
  EXPECT_EQ(find("beta", {0, 7}), at(1, 0, 1, 4));   // case ignored
  EXPECT_EQ(find("beta", {0, 7}, true, false, {.match_case = true}), at(2, 0, 2, 4));
  EXPECT_EQ(find("beta", {2, 1}), std::nullopt);      // no wrap
  EXPECT_EQ(find("beta", {2, 1}, true, true), at(0, 6, 0, 10));
  // Backward: a match that begins before the start.
  EXPECT_EQ(find("beta", {2, 0}, false), at(1, 0, 1, 4));
  EXPECT_EQ(find("beta", {0, 6}, false), std::nullopt);
  EXPECT_EQ(find("beta", {0, 6}, false, true), at(2, 0, 2, 4));
  EXPECT_EQ(find("", {0, 0}), std::nullopt);
  // A range: forward up to an end (the match must end by it).
  EXPECT_EQ(FindText(model, {0, 0}, "beta", true, false, {}, {0, 9}), std::nullopt);
  EXPECT_EQ(FindText(model, {0, 0}, "beta", true, false, {}, {0, 10}), at(0, 6, 0, 10));
}

TEST_F(Find, WholeWordUsesTheSearchDelimiters) {
  struct Case {
    const char* line;
    int32_t col;   // -1: not found
  } cases[] = {
      {"total$=1", 0},       // "$" ends the word here, though the language keeps it
      {"totals = 1", -1},
      {"subtotal", -1},
      {"x_total", 2},        // "_" is a delimiter
      {"(total)", 1},
      {"a%total%", 2},
      {"9total", -1},        // digits are word characters
      {"\xC3\xA9total", -1}, // so are bytes above 127
      {"\ttotal", 1},
      {"total", 0},          // the line's start and end count
      {"a.total.b", 2},
  };
  for (const Case& c : cases) {
    model.SetText(c.line);
    const auto m = find("total", {0, 0}, true, false, {.whole_word = true});
    if (c.col < 0) {
      EXPECT_EQ(m, std::nullopt) << c.line;
    } else {
      ASSERT_TRUE(m) << c.line;
      EXPECT_EQ(m->start, (SECEditLineCol{0, c.col})) << c.line;
    }
  }
  // The later whole word after an embedded one on the same line.
  model.SetText("subtotal total");
  EXPECT_EQ(find("TOTAL", {0, 0}, true, false, {.whole_word = true}), at(0, 9, 0, 14));
  EXPECT_EQ(find("total", {0, 14}, false, false, {.whole_word = true}), at(0, 9, 0, 14));
  for (unsigned char c : std::string_view("\t \\\"'`@~-=!#$%^&*()_+[]{}|;:.,<>/?")) EXPECT_TRUE(is_find_delimiter(c)) << c;
  for (unsigned char c : std::string_view("aZ09\x80\xff")) EXPECT_FALSE(is_find_delimiter(c)) << int(c);
}

TEST_F(Find, RegularExpressionsSpanLinesAndIgnoreCaseUnlessAsked) {
  model.SetText("first Line\nsecond line\nthird");
  const FindOptions re{.regular_expression = true};
  EXPECT_EQ(find("l(i)ne$", {0, 0}, true, false, re), at(0, 6, 0, 10));
  EXPECT_EQ(find("l(i)ne$", {0, 0}, true, false, {.match_case = true, .regular_expression = true}),
            at(1, 7, 1, 11));
  EXPECT_EQ(find("line\\nthi", {0, 0}, true, false, re), at(1, 7, 2, 3));
  EXPECT_EQ(find("^s\\w+", {0, 0}, false, true, re), at(1, 0, 1, 6));
  EXPECT_EQ(find("^\\w+", {2, 5}, false, false, re), at(2, 0, 2, 5));
  TextPattern bad("(unclosed", re);
  EXPECT_FALSE(bad.valid());
  EXPECT_FALSE(bad.error().empty());
  EXPECT_EQ(FindText(model, {0, 0}, bad, true, true), std::nullopt);
}

TEST_F(Find, RegularExpressionsTakeUtf8CharactersWholeAndOtherBytesAsThemselves) {
  const FindOptions re{.regular_expression = true};
  model.SetText("caf\xC3\xA9 au lait\nCAF\xC3\x89");
  EXPECT_EQ(find("caf.", {0, 0}, true, false, re), at(0, 0, 0, 5));   // one character, two bytes
  EXPECT_EQ(find("caf\xC3\xA9$", {0, 1}, true, false, re), at(1, 0, 1, 5));   // case folded
  // A text that is not UTF-8: "." is one byte.
  model.SetText("caf\xE9 au lait");
  EXPECT_EQ(find("caf.", {0, 0}, true, false, re), at(0, 0, 0, 4));
  EXPECT_EQ(find("\\xE9", {0, 0}, true, false, re), at(0, 3, 0, 4));
}

TEST_F(Find, AMatchAcrossTheOldSearchWindowsIsFound) {
  // The text is searched whole: a match over byte 256,000 is found like any.
  std::string text;
  while (text.size() < 255'990) text += std::string(99, 'a') + "\n";
  text.resize(255'996);
  text += "needle" + std::string(40, 'b');
  model.SetText(text);
  const auto m = find("ne+dle", {0, 0}, true, false, {.regular_expression = true});
  ASSERT_TRUE(m);
  EXPECT_EQ(model.PositionToOffset(m->start.line, m->start.col), 255'996);
  EXPECT_EQ(m->end.col - m->start.col, 6);
}

TEST_F(Find, ZeroLengthMatchesAreMatchesAndStepOnward) {
  model.SetText("ab\ncd");
  const FindOptions re{.regular_expression = true};
  TextPattern caret("^", re);
  EXPECT_EQ(FindText(model, {0, 0}, caret, true, false), at(0, 0, 0, 0));
  // Passed over at the start position: the next line start.
  EXPECT_EQ(FindText(model, {0, 0}, caret, true, false, {-1, -1}, true), at(1, 0, 1, 0));
  EXPECT_EQ(FindText(model, {1, 0}, caret, true, false, {-1, -1}, true), std::nullopt);
  // x* matches empty everywhere; skipping the empty one at the start takes
  // the next place.
  TextPattern star("x*", re);
  EXPECT_EQ(FindText(model, {0, 1}, star, true, false, {-1, -1}, true), at(0, 2, 0, 2));
}

TEST_F(Find, ReplaceAllOfZeroLengthMatchesEndsAndTakesEachPlaceOnce) {
  const FindOptions re{.regular_expression = true};
  struct Case {
    const char* text;
    const char* pattern;
    const char* by;
    const char* want;
    int count;
  } cases[] = {
      {"abc", "x*", "-", "-a-b-c-", 4},
      {"xab", "x*", "-", "--a-b-", 4},
      {"one\ntwo\nthree", "^", "> ", "> one\n> two\n> three", 3},
      {"one\ntwo", "$", ";", "one;\ntwo;", 2},
      {"a b", "\\b", "|", "|a| |b|", 4},
      {"", "^", "x", "x", 1},
      {"aaa", "a*?", ".", ".......", 7},   // as Perl: after an empty match, a non-empty one at the same place
  };
  for (const Case& c : cases) {
    model.SetText(c.text);
    model.set_line_ends('\n', 0);
    const ReplaceAllResult r = replace(c.pattern, c.by, re);
    EXPECT_EQ(r.count, c.count) << c.pattern << " on " << c.text;
    EXPECT_EQ(model.GetAllText(), c.want) << c.pattern << " on " << c.text;
  }
}

TEST_F(Find, ReplaceAllIsOneUndoStepAndSkipsItsOwnReplacements) {
  model.SetText("total = total + 1\nTotal\nsubtotal");
  model.set_line_ends('\n', 0);
  const size_t undo_before = model.undo_count();
  // The replacement holds the pattern: it is never searched again.
  const ReplaceAllResult r = replace("total", "total_total", {.whole_word = true});
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(model.GetAllText(), "total_total = total_total + 1\ntotal_total\nsubtotal");
  EXPECT_EQ(model.undo_count(), undo_before + 1);
  ASSERT_NE(model.Undo(), nullptr);
  EXPECT_EQ(model.GetAllText(), "total = total + 1\nTotal\nsubtotal");
  ASSERT_NE(model.Redo(), nullptr);
  EXPECT_EQ(model.GetAllText(), "total_total = total_total + 1\ntotal_total\nsubtotal");
}

TEST_F(Find, ReplaceAllFromTheCursorWrapsOrStopsAtTheEnd) {
  model.SetText("a1 a2\na3 a4");
  model.set_line_ends('\n', 0);
  EXPECT_EQ(replace("a", "b", {}, false, {0, 3}).count, 3);
  EXPECT_EQ(model.GetAllText(), "a1 b2\nb3 b4");
  model.SetText("a1 a2\na3 a4");
  EXPECT_EQ(replace("a", "b", {}, false, {0, 3}, true).count, 4);
  EXPECT_EQ(model.GetAllText(), "b1 b2\nb3 b4");
  // A range: only inside it.
  model.SetText("aaaa");
  TextPattern p("a", {});
  ReplaceAllRequest r{&p, "b", false, {0, 1}, {0, 3}, false};
  EXPECT_EQ(replace_all(model, r).count, 2);
  EXPECT_EQ(model.GetAllText(), "abba");
}

TEST_F(Find, RegularExpressionReplacementsFillTheirGroups) {
  model.SetText("x = f(a, b)\ny = f(c, d)");
  model.set_line_ends('\n', 0);
  EXPECT_EQ(replace("f\\((\\w), (\\w)\\)", "g($2, $1)", {.regular_expression = true}).count, 2);
  EXPECT_EQ(model.GetAllText(), "x = g(b, a)\ny = g(d, c)");
  // A line break in the replacement splits the line.
  model.SetText("a;b");
  EXPECT_EQ(replace(";", ";\n", {}).count, 1);
  EXPECT_EQ(model.GetLineCount(), 2);
  EXPECT_EQ(model.line_text(1), "b");
}

TEST_F(Find, PreserveCaseFollowsTheFoundLetters) {
  struct Case {
    const char* found;
    const char* replacement;
    const char* want;
  } cases[] = {
      {"Total", "count", "Count"},   {"total", "Count", "count"},  {"TOTAL", "count", "COUNT"},
      {"ToTaL", "count", "CoUnT"},   {"Tot", "counter", "Counter"}, {"Total_Sum", "ab", "Ab"},
      {"a1B", "xyz", "xyZ"},         {"A-b", "x-yz", "X-yz"},       {"T", "", ""},
      {"1234", "abcd", "abcd"},
  };
  for (const Case& c : cases) EXPECT_EQ(preserve_case(c.found, c.replacement), c.want) << c.found;
  // Through Replace All: "total" by "count" on "Total" writes "Count".
  model.SetText("Total = total\nTOTAL");
  model.set_line_ends('\n', 0);
  EXPECT_EQ(replace("total", "count", {}, true).count, 3);
  EXPECT_EQ(model.GetAllText(), "Count = count\nCOUNT");
}

TEST_F(Find, ALineThatWouldGrowTooLongStopsReplaceAllThere) {
  std::string line(2040, 'x');
  model.SetText("ab\n" + line + "a\nab");
  model.set_line_ends('\n', 0);
  const ReplaceAllResult r = replace("a", "0123456789");
  EXPECT_TRUE(r.too_long);
  EXPECT_EQ(r.count, 1);   // the first line's, kept
  EXPECT_EQ(model.line_text(0), "0123456789b");
  EXPECT_EQ(model.line_text(2), "ab");
  EXPECT_TRUE(replacement_fits("ab", "cd\n" + std::string(2048, 'y') + "\n", "z", 8, 2048));
  EXPECT_FALSE(replacement_fits("ab", "cd\n" + std::string(2049, 'y') + "\n", "z", 8, 2048));
}

// A regular expression over a megabyte of text: PCRE2 keeps its backtracking
// off the machine stack, so it runs on a thread of 256 KiB of stack (a matcher
// that recursed per character would overflow it) and answers or gives up at
// its limits, never crashing.
struct LongRun {
  TVDevEdit* model;
  const char* pattern;
  std::optional<TextMatch> match;
  bool gave_up = false;
};

void* long_run(void* arg) {
  auto* run = static_cast<LongRun*>(arg);
  TextPattern p(run->pattern, {.regular_expression = true});
  run->match = FindText(*run->model, {0, 0}, p, true, false);
  run->gave_up = p.gave_up();
  return nullptr;
}

TEST_F(Find, ARegularExpressionOverAMegabyteLineNeitherRecursesNorCrashes) {
  std::string text(1'000'000, 'a');
  model.SetText(text);   // the model splits it into lines of 2048 columns
  ASSERT_GT(model.GetLineCount(), 400);
  enum Outcome { kFound, kNone, kLimit };
  struct Case {
    const char* pattern;
    Outcome outcome;
  } cases[] = {
      {"(?:a|\\n)*b", kNone},    // an alternation under a star over the whole text
      {"[a\\n]*z", kNone},
      {"a+$", kFound},
      {"(a|\\n)+$", kLimit},     // a capture per character: past the heap limit, given up
  };
  for (const Case& c : cases) {
    LongRun run{&model, c.pattern, {}, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, long_run, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(run.match.has_value(), c.outcome == kFound) << c.pattern;
    EXPECT_EQ(run.gave_up, c.outcome == kLimit) << c.pattern;
  }
}

TEST(FindHistory, ThirtyEntriesNewestFirst) {
  std::vector<std::string> h;
  for (int i = 1; i <= 31; ++i) update_find_history(&h, "t" + std::to_string(i));
  ASSERT_EQ(h.size(), 30u);
  EXPECT_EQ(h.front(), "t31");
  EXPECT_EQ(h.back(), "t2");   // the 31st distinct text dropped the oldest
  update_find_history(&h, "t10");
  EXPECT_EQ(h.size(), 30u);
  EXPECT_EQ(h[0], "t10");
  EXPECT_EQ(h[1], "t31");
  EXPECT_EQ(std::count(h.begin(), h.end(), "t10"), 1);
  update_find_history(&h, "");
  EXPECT_EQ(h[0], "t10");
}

TEST(FindDialogRules, ButtonsFollowTheTextTheDialogAndTheScope) {
  using S = ReplaceScope;
  struct Case {
    bool empty, find_only;
    S scope;
    FindDialogButtons want;
  } cases[] = {
      {true, true, S::kNone, {false, false, false, false}},
      {false, true, S::kNone, {true, true, false, true}},
      {false, false, S::kNone, {false, true, false, true}},
      {false, false, S::kWholeFile, {true, true, true, true}},
      {false, false, S::kFromCursor, {true, true, true, true}},
      {true, false, S::kFromCursor, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    const FindDialogButtons b = find_dialog_buttons(c.empty, c.find_only, c.scope);
    EXPECT_EQ(b.find_next, c.want.find_next);
    EXPECT_EQ(b.mark_all, c.want.mark_all);
    EXPECT_EQ(b.replace, c.want.replace);
    EXPECT_EQ(b.replace_all, c.want.replace_all);
  }
}

TEST(FindDialogRules, TheInitialTextAndTheFirstLineQuestion) {
  int asked = 0;
  auto no = [&] { ++asked; return false; };
  auto yes = [&] { ++asked; return true; };
  FindDialogSeed seed;
  seed.word_at_caret = "word";
  EXPECT_EQ(initial_find_text(seed, no), "word");
  seed.has_selection = true;
  seed.selection_first_line = "first";
  EXPECT_EQ(initial_find_text(seed, no), "first");
  EXPECT_EQ(asked, 0);
  // A three-line selection and the answer No: no initial text at all.
  seed.selection_multi_line = true;
  EXPECT_EQ(initial_find_text(seed, no), std::nullopt);
  EXPECT_EQ(initial_find_text(seed, yes), "first");
  EXPECT_EQ(asked, 2);
  // The find box with the focus wins: its selected part, else its text.
  seed.focus_in_find_box = true;
  seed.box_text = "box text";
  EXPECT_EQ(initial_find_text(seed, no), "box text");
  seed.box_selected = "text";
  EXPECT_EQ(initial_find_text(seed, no), "text");
  EXPECT_EQ(asked, 2);
}

TEST(FindDialogRules, ReplaceFromTheCursorSettingChoosesTheScope) {
  using S = ReplaceScope;
  EXPECT_EQ(scope_on_activate(S::kWholeFile, false, false), S::kFromCursor);   // "replace from" = "cursor"
  EXPECT_EQ(scope_on_activate(S::kWholeFile, false, true), S::kWholeFile);     // "start"
  EXPECT_EQ(scope_on_activate(S::kNone, true, false), S::kNone);               // a selection to work in
  EXPECT_STREQ(replace_from_value(S::kFromCursor), "cursor");
  EXPECT_STREQ(replace_from_value(S::kWholeFile), "start");
  EXPECT_EQ(replace_from_value(S::kNone), nullptr);
  FindReplaceState state;
  FindDialogValues v;
  v.find_text = "a";
  v.find_only = false;
  v.scope = S::kFromCursor;
  v.preserve_case = true;
  v.search_down = false;   // the Replace dialog has no direction
  apply_dialog_values(&state, v);
  EXPECT_EQ(state.scope, S::kFromCursor);
  EXPECT_TRUE(state.preserve_case);
  EXPECT_FALSE(state.find_only);
  EXPECT_TRUE(state.search_down);
}

}  // namespace
}  // namespace tv::ide
