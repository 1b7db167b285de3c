// Syntax colouring: the runs of example lines, the function rule, whole-line
// colours, the cache that an edit invalidates only where it must, and
// multi-line regions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "ide/editor/editor.h"
#include "test_support.h"

namespace tv::ide {
namespace {

using Runs = std::vector<std::pair<int, int>>;

// Counts the lines coloured.
class CountingEdit final : public TVDevEdit {
 public:
  void ComputeLineColor(int32_t line, int32_t startColumn) override {
    computed.push_back(line);
    TVDevEdit::ComputeLineColor(line, startColumn);
  }
  std::vector<int32_t> computed;
};

class Coloring : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::register_shipped_languages();
    ASSERT_EQ(model.InitModel("Tarvex"), 1);
  }
  Runs line(const std::string& text) {
    model.SetText(text);
    return testing::runs_of(model, 0);
  }
  CountingEdit model;
};

constexpr int kText = 0, kNumber = 2, kOperator = 3, kComment = 4, kKeyword = 5, kString = 6, kFunction = 7;

TEST_F(Coloring, RunsOfExampleLines) {
  const struct {
    const char* text;
    Runs want;
  } cases[] = {
      {"print x !comment", {{kKeyword, 5}, {kText, 3}, {kComment, 8}}},
      {"a$ = \"it's\"", {{kText, 3}, {kOperator, 1}, {kText, 1}, {kString, 6}}},
      {"print \"open", {{kKeyword, 5}, {kText, 1}, {kString, 5}}},
      {"x = 12", {{kText, 2}, {kOperator, 1}, {kText, 1}, {kNumber, 2}}},
      {"x2 = 1", {{kText, 3}, {kOperator, 1}, {kText, 1}, {kNumber, 1}}},
      {"y = LEFT$(a$, 2)", {{kText, 2}, {kOperator, 1}, {kText, 1}, {kFunction, 5}, {kOperator, 1}, {kText, 2},
                            {kOperator, 1}, {kText, 1}, {kNumber, 1}, {kOperator, 1}}},
      {"LEFT = 3", {{kText, 5}, {kOperator, 1}, {kText, 1}, {kNumber, 1}}},
      {"x = len  (a)", {{kText, 2}, {kOperator, 1}, {kText, 1}, {kFunction, 3}, {kText, 2}, {kOperator, 1},
                        {kText, 1}, {kOperator, 1}}},
      {"// all of it", {{kComment, 12}}},
      {"a / b", {{kText, 2}, {kOperator, 1}, {kText, 2}}},
      {"", {{kText, 0}}},
      {"caf\xC3\xA9 = 1", {{kText, 6}, {kOperator, 1}, {kText, 1}, {kNumber, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(line(c.text), c.want);
  }
}

TEST_F(Coloring, NoColourConfigurationFindsTheSameTokens) {
  ASSERT_EQ(model.SetLanguage("Tarvex"), 1);
  auto plain = std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(152));
  model.SetLangConfig(plain);
  EXPECT_EQ(line("print x !c"), (Runs{{kKeyword, 5}, {kText, 3}, {kComment, 2}}));
  EXPECT_EQ(plain->GetGroup(kKeyword).foreground, rgb(0, 0, 0));
}

TEST_F(Coloring, WholeLineColours) {
  model.SetText("print 1\r\nprint 2\r\nprint 3\r\nprint 4");
  model.SetLineAttribute(1, kAttrError, true);
  model.SetLineAttribute(2, kAttrError, true);
  model.SetLineHighlight(2, true);
  model.SetLineAttribute(3, kAttrSuccess, true);
  EXPECT_EQ(testing::runs_of(model, 0), (Runs{{kKeyword, 5}, {kText, 1}, {kNumber, 1}}));
  EXPECT_EQ(testing::runs_of(model, 1), (Runs{{11, 7}}));   // "Error"
  EXPECT_EQ(testing::runs_of(model, 2), (Runs{{9, 7}}));    // highlight wins
  EXPECT_EQ(testing::runs_of(model, 3), (Runs{{0, 7}}));    // no "Success" group: group 0
  model.SetLineHighlight(2, false);
  EXPECT_EQ(testing::runs_of(model, 2), (Runs{{11, 7}}));
  // Clearing the error line colours it again (its cache held the whole run).
  model.SetLineAttribute(1, kAttrError, false);
  EXPECT_EQ(testing::runs_of(model, 1), (Runs{{kKeyword, 5}, {kText, 1}, {kNumber, 1}}));
  // The output panes' configuration has all three groups.
  TVDevEdit pane;
  ASSERT_EQ(pane.InitModel("outbar"), 1);
  EXPECT_EQ(pane.highlight_group(), 4);
  EXPECT_EQ(pane.error_group(), 5);
  EXPECT_EQ(pane.success_group(), 6);
  pane.SetText("clean build");
  pane.SetLineAttribute(0, kAttrSuccess, true);
  EXPECT_EQ(testing::runs_of(pane, 0), (Runs{{6, 11}}));
}

TEST_F(Coloring, AnEditRecolorsOnlyItsOwnLine) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "print " + std::to_string(i) + "\r\n";
  model.SetText(text);
  for (int32_t l = 0; l < model.GetLineCount(); ++l) (void)model.GetLineColor(l);
  EXPECT_EQ(model.computed.size(), 21u);
  model.computed.clear();
  // A keystroke on line 10.
  ASSERT_EQ(model.InsertTextAt(10, 0, "x"), 1);
  for (int32_t l = 0; l < model.GetLineCount(); ++l) (void)model.GetLineColor(l);
  EXPECT_EQ(model.computed, (std::vector<int32_t>{10}));
  // A line break typed on line 5: the two lines it made.
  model.computed.clear();
  ASSERT_EQ(model.InsertTextAt(5, 2, "\r\n"), 1);
  for (int32_t l = 0; l < model.GetLineCount(); ++l) (void)model.GetLineColor(l);
  EXPECT_EQ(model.computed, (std::vector<int32_t>{5, 6}));
  // Joining them again: the one line.
  model.computed.clear();
  ASSERT_TRUE(model.Undo());
  for (int32_t l = 0; l < model.GetLineCount(); ++l) (void)model.GetLineColor(l);
  EXPECT_EQ(model.computed, (std::vector<int32_t>{5}));
  EXPECT_EQ(testing::runs_of(model, 5), (Runs{{kKeyword, 5}, {kText, 1}, {kNumber, 1}}));
}

TEST_F(Coloring, ColoringCanBeSwitchedOff) {
  model.SetText("print 1");
  model.SetColoringEnabled(false);
  EXPECT_EQ(model.GetLineColor(0), nullptr);
  model.SetColoringEnabled(true);
  EXPECT_NE(model.GetLineColor(0), nullptr);
  EXPECT_EQ(model.GetLineColor(5), nullptr);
}

TEST_F(Coloring, TagRegionsForTheControllers) {
  model.SetText("x = \"a b\" + 'c' ! d");
  int32_t col = 0, end = 0;
  ASSERT_TRUE(model.FindNextTag(0, &col, &end));
  EXPECT_EQ(col, 4);
  EXPECT_EQ(end, 9);
  col = end;
  ASSERT_TRUE(model.FindNextTag(0, &col, &end));
  EXPECT_EQ(col, 12);
  EXPECT_EQ(end, 15);
  int32_t s = 0, e = 0;
  EXPECT_TRUE(model.IsInTag({0, 6}, &s, &e));
  EXPECT_EQ(s, 4);
  EXPECT_EQ(e, 9);
  EXPECT_TRUE(model.IsInTag({0, 9}, &s, &e));   // both ends included
  EXPECT_FALSE(model.IsInTag({0, 10}, &s, &e));
  EXPECT_TRUE(model.IsInTag({0, 18}, &s, &e));
  EXPECT_FALSE(model.IsInTag({0, 0}, &s, &e));
}

// A user configuration with a multi-line comment tag.
class MultiLineColoring : public ::testing::Test {
 protected:
  void SetUp() override {
    SECEditLangConfig::Contents c = MakeShippedLanguage(130)->contents();
    ReadLanguageText("[Parser]\nNumTags=3\nTag1=block\nTag2=str\nTag3=line\n"
                     "[block]\nColorGroup=Comment\nBeginTag=/*\nEndTag=*/\nMultiLine=1\n"
                     "[str]\nColorGroup=String\nBeginTag=\"\nEndTag=\"\n"
                     "[line]\nColorGroup=Comment\nBeginTag=!\n[Keywords]\nprint=Keyword\n",
                     &c);
    auto config = std::make_shared<SECEditLangConfig>();
    config->set_name("Block");
    config->Load(c);
    LanguageRegistry::instance().Register("Block", config);
    ASSERT_EQ(model.InitModel("Block"), 1);
  }
  Runs at(int32_t l) { return testing::runs_of(model, l); }
  TVDevEdit model;
};

TEST_F(MultiLineColoring, RegionsAcrossLinesFollowEdits) {
  model.SetText("x = 1\r\na /* b\r\nprint\r\nc */ print\r\ny = 2");
  // Asked for a line inside the region first: the region is found above it.
  EXPECT_EQ(at(2), (Runs{{kComment, 0}}));
  EXPECT_EQ(at(1), (Runs{{kText, 2}, {kComment, 4}}));
  EXPECT_EQ(at(3), (Runs{{kComment, 4}, {kText, 1}, {kKeyword, 5}}));
  EXPECT_EQ(at(4), (Runs{{kText, 2}, {kOperator, 1}, {kText, 1}, {kNumber, 1}}));
  ASSERT_EQ(model.ml_comments().size(), 1u);
  // Deleting the begin tag: the lines inside are code again.
  ASSERT_EQ(model.DeleteText(1, 2, 1, 4), 1);
  EXPECT_EQ(at(2), (Runs{{kKeyword, 5}}));
  EXPECT_TRUE(model.ml_comments().empty());
  // A begin tag inside a string does not open a region.
  model.SetText("s = \"/*\"\r\nprint");
  EXPECT_EQ(at(1), (Runs{{kKeyword, 5}}));
  // An unclosed region runs to the end of the text.
  model.SetText("/* open\r\nprint\r\nprint");
  EXPECT_EQ(at(2), (Runs{{kComment, 5}}));
  EXPECT_EQ(at(1), (Runs{{kComment, 0}}));
  // Edits below the open region, then its end tag typed: the lines after it
  // are code again (what the search remembered follows the edits).
  ASSERT_EQ(model.InsertTextAt(2, 0, "x\r\ny\r\n"), 1);
  EXPECT_EQ(at(4), (Runs{{kComment, 5}}));
  ASSERT_EQ(model.DeleteText(2, 0, 3, 0), 1);
  EXPECT_EQ(at(3), (Runs{{kComment, 5}}));
  ASSERT_EQ(model.InsertTextAt(2, 1, " */"), 1);
  EXPECT_EQ(at(3), (Runs{{kKeyword, 5}}));
  EXPECT_EQ(at(2), (Runs{{kComment, 4}}));
  ASSERT_EQ(model.DeleteText(2, 0, 2, 4), 1);
  EXPECT_EQ(at(3), (Runs{{kComment, 5}}));
  ASSERT_EQ(model.InsertTextAt(3, 5, "*/"), 1);
  EXPECT_EQ(at(3), (Runs{{kComment, 7}}));
}

}  // namespace
}  // namespace tv::ide

namespace tv::ide {
namespace {

// Random edits with a multi-line tag: after each, every line's runs equal
// those of a fresh model coloured from the top (nothing cached goes stale).
TEST_F(MultiLineColoring, IncrementalColoursEqualAFreshColouring) {
  const char* env = std::getenv("TV_TEST_SEED");
  const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  std::printf("seed %u (replay with TV_TEST_SEED=%u)\n", seed, seed);
  std::mt19937 rng(seed);
  static const char* const kPieces[] = {"/*", "*/", "\r\n", "print ", "\"", "!", "x", "* /"};
  model.SetText("a\r\n/* b\r\nprint\r\nc */ d\r\n\"s\" ! /*\r\ne");
  for (int step = 0; step < 300; ++step) {
    // Look at a random window of lines first, as a view would.
    const int32_t top = static_cast<int32_t>(rng() % static_cast<unsigned>(model.GetLineCount()));
    for (int32_t l = top; l < std::min(model.GetLineCount(), top + 4); ++l) (void)model.GetLineColor(l);
    const int32_t line = static_cast<int32_t>(rng() % static_cast<unsigned>(model.GetLineCount()));
    const int32_t col = static_cast<int32_t>(rng() % static_cast<unsigned>(model.GetLineLength(line) + 1));
    std::string last_edit = std::to_string(top) + " " + std::to_string(line) + "," + std::to_string(col);
    last_edit += " stale " + std::to_string(model.first_stale_color_line()) + " ml";
    for (const auto& c : model.ml_comments())
      last_edit += " (" + std::to_string(c.start.line) + "," + std::to_string(c.start.col) + ")-(" +
                   std::to_string(c.end.line) + "," + std::to_string(c.end.col) + ")";
    if (rng() % 3 == 0 && model.GetLineCount() > 1) {
      const int32_t l2 = std::min(model.GetLastLine(), line + static_cast<int32_t>(rng() % 2));
      const int32_t c2 = l2 == line ? model.GetLineLength(line) : static_cast<int32_t>(rng() % static_cast<unsigned>(model.GetLineLength(l2) + 1));
      last_edit += " del " + std::to_string(l2) + "," + std::to_string(c2);
      if (l2 > line || c2 >= col) (void)model.DeleteText(line, col, l2, c2);
    } else {
      const char* piece = kPieces[rng() % std::size(kPieces)];
      last_edit += std::string(" ins ") + piece;
      (void)model.InsertTextAt(line, col, piece);
    }
    TVDevEdit fresh;
    ASSERT_EQ(fresh.InitModel("Block"), 1);
    fresh.SetText(model.GetAllText());
    for (int32_t l = 0; l < fresh.GetLineCount(); ++l) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " line " + std::to_string(l));
      ASSERT_EQ(testing::runs_of(model, l), testing::runs_of(fresh, l)) << model.GetAllText() << "|" << last_edit;
    }
  }
}

}  // namespace
}  // namespace tv::ide
