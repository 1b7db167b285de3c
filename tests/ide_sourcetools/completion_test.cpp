// Tab completions, expansions and the similarity score.
#include "ide/sourcetools/completion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "console/text_utilities.h"
#include "ide/sourcetools/templates.h"
#include "support.h"

namespace tv::ide {
namespace {

using testing::default_tools;
using testing::SourceModel;

struct RecordingSounds : Sounds {
  std::vector<std::string> played;
  void play(std::string_view name) override { played.emplace_back(name); }
};

struct FixedPrompts : IdentityPrompts {
  std::string answer;
  bool ok = true;
  int asked = 0;
  bool ask(IdentityKind, std::string* value) override {
    ++asked;
    *value = answer;
    return ok;
  }
};

const SECEditLangConfig* tarvex() {
  testing::register_language();
  return LanguageRegistry::instance().Find("Tarvex").get();
}

TEST(Typo, EqualsTheSpellingScoreOnAWordList) {
  const char* words[] = {"print", "pritn", "prnit", "PRINT", "phone", "fone", "kay", "chay", "open", "opne",
                         "routine", "rotuine", "while", "whiel", "x", "", "extract", "extarct", "sort", "sprt"};
  for (const char* a : words)
    for (const char* b : words) EXPECT_EQ(TypoSimilarity(a, b), console::spell$suggest_score(a, b)) << a << "/" << b;
  EXPECT_EQ(TypoSimilarity("print", "print"), 100);
  EXPECT_EQ(TypoSimilarity("", "print"), 0);
}

TEST(TabCompletion, OperatorShortcut) {
  const SourceToolsState tools = default_tools();
  struct Case {
    const char* line;
    const char* after;
  };
  const Case cases[] = {{"x-", "x = x - "}, {"(total+", "(total = total + "}, {"count%*", "count% = count% * "}};
  for (const Case& c : cases) {
    SourceModel m(c.line);
    EditOutcome out;
    ASSERT_TRUE(CompleteAtCursor(m.model, {0, m.model.GetLineLength(0)}, tools, tarvex(), &out)) << c.line;
    EXPECT_EQ(m.text(), c.after);
    EXPECT_EQ(out.cursor.col, m.model.GetLineLength(0));
  }
}

TEST(TabCompletion, KeywordIsLowerCasedWithABlank) {
  const SourceToolsState tools = default_tools();
  for (const char* typed : {"PRINT", "pritn", "Print"}) {
    SourceModel m(std::string("  ") + typed);
    EditOutcome out;
    ASSERT_TRUE(CompleteAtCursor(m.model, {0, m.model.GetLineLength(0)}, tools, tarvex(), &out)) << typed;
    EXPECT_EQ(m.text(), "  print ");
  }
  // At the word's start nothing applies.
  SourceModel start("print");
  EditOutcome out;
  EXPECT_FALSE(CompleteKeyword(start.model, {0, 0}, tarvex(), &out));
}

TEST(TabCompletion, Abbreviations) {
  const SourceToolsState tools = default_tools();
  SourceModel p("  p.");
  EditOutcome out;
  ASSERT_TRUE(CompleteAtCursor(p.model, {0, 4}, tools, tarvex(), &out));
  EXPECT_EQ(p.text(), "  print @");
  SourceModel d("doline.");
  ASSERT_TRUE(CompleteAtCursor(d.model, {0, 7}, tools, tarvex(), &out));
  EXPECT_EQ(d.text(), "do\n  line input #in_ch, eof eof?: rec$\n  if eof? then exit do\nloop");
  EXPECT_EQ(d.model.GetLineCount(), 4);
  SourceToolsState marked = tools;
  marked.abbreviations["m"] = "call.{?}.now";
  SourceModel mk("m.");
  ASSERT_TRUE(CompleteAbbreviation(mk.model, {0, 2}, marked.abbreviations, &out));
  EXPECT_EQ(mk.text(), "call {?} now");
  ASSERT_TRUE(out.select);
  EXPECT_EQ(out.select_start.col, 5);
  EXPECT_EQ(out.select_end.col, 8);
}

TEST(TabCompletion, NothingAppliesLeavesTheText) {
  const SourceToolsState tools = default_tools();
  SourceModel m("zq.");
  EditOutcome out;
  EXPECT_FALSE(CompleteAtCursor(m.model, {0, 3}, tools, tarvex(), &out));
  EXPECT_EQ(m.text(), "zq.");
}

class ExpansionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tvexp_" +
              std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(folder_ + "expansions");
    profile_.set_path(folder_ + "profile.ini");
    tools_ = default_tools();
    tools_.program_folder = folder_;
    services_ = {&settings_, &profile_, &prompts_, &sounds_};
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "expansions/" + name, std::ios::binary) << bytes;
  }
  std::string run(const std::string& line, const std::vector<std::string>& definitions, bool* ok = nullptr) {
    tools_.global_expansions.clear();
    ParseExpansions(&tools_.global_expansions, definitions);
    SourceModel m(line);
    EditOutcome out;
    const bool done = SubstituteExpansion(m.model, {0, m.model.GetLineLength(0)}, tools_, services_, &out);
    if (ok) *ok = done;
    return m.text();
  }
  std::string folder_;
  RecordingSounds sounds_;
  FixedPrompts prompts_;
  IdeSettings settings_;
  Profile profile_;
  SourceToolsState tools_;
  ExpansionServices services_;
};

TEST_F(ExpansionTest, QuotedPlusThenDate) {
  EXPECT_EQ(run("x hdr", {"hdr=\"a+b.c\" + date$"}), "x a+b c" + FormatToday("%m/%d/%y"));
  EXPECT_TRUE(sounds_.played.empty());
}

TEST_F(ExpansionTest, UnknownCodeSoundsAndKeepsTheWord) {
  bool ok = true;
  EXPECT_EQ(run("x nope", {"hdr=\"a\""}, &ok), "x nope");
  EXPECT_FALSE(ok);
  EXPECT_EQ(sounds_.played, std::vector<std::string>{"BADGOLDSOUND"});
}

TEST_F(ExpansionTest, MissingFileDeletesTheWordAndSounds) {
  bool ok = true;
  EXPECT_EQ(run("x f", {"f=\"lead\" + \"@nothere\""}, &ok), "x lead");
  EXPECT_FALSE(ok);
  EXPECT_EQ(sounds_.played, std::vector<std::string>{"BADGOLDSOUND"});
}

TEST_F(ExpansionTest, FileItemsAreCappedAt100000Bytes) {
  std::string big;
  while (big.size() < 150000) big += std::string(99, 'a') + "\n";
  write("big.txt", big);
  write("small.dat", "one\ntwo");
  EXPECT_EQ(run("f", {"f=\"@big\""}), big.substr(0, 100000));
  EXPECT_EQ(run("g", {"g=\"@small.dat\" + tab$"}), "one\ntwo\t");
  EXPECT_TRUE(sounds_.played.empty());
}

TEST_F(ExpansionTest, IdentityItemsAskOnceAndCancelSkips) {
  prompts_.answer = "AL";
  EXPECT_EQ(run("i", {"i=initials$ + \"!\""}), "AL!");
  EXPECT_EQ(settings_.initials, "AL");
  EXPECT_EQ(profile_.read("identification", "initials", ""), "AL");
  EXPECT_EQ(run("i", {"i=initials$ + \"!\""}), "AL!");
  EXPECT_EQ(prompts_.asked, 1);
  prompts_.ok = false;
  EXPECT_EQ(run("c", {"c=company$ + \"?\""}), "?");
}

TEST_F(ExpansionTest, FolderMapComesFirst) {
  tools_.folder_expansions["hdr"] = {{ExpansionItem::kText, "folder"}};
  EXPECT_EQ(run("hdr", {"hdr=\"global\""}), "folder");
}

}  // namespace
}  // namespace tv::ide
