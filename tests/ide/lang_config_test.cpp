// The shipped language configurations, keyword lookup and the file form.
#include <gtest/gtest.h>

#include "ide/editor/editor.h"
#include "test_support.h"

namespace tv::ide {
namespace {

TEST(LangConfig, ShippedConfigurationsHoldTheirTables) {
  const auto c130 = MakeShippedLanguage(130);
  ASSERT_TRUE(c130);
  EXPECT_EQ(c130->name(), "Tarvex");
  EXPECT_EQ(c130->GetGroupCount(), 12);
  EXPECT_EQ(c130->contents().keywords.size(), 419u);
  EXPECT_EQ(c130->GetGroup(7).name, "Function");
  EXPECT_EQ(c130->GetGroup(7).foreground, rgb(183, 91, 0));
  EXPECT_EQ(c130->GetGroup(7).foreground, 0x005BB7u);   // red in the low byte
  EXPECT_EQ(c130->contents().classes[kDelimiters].size(), 28u);
  EXPECT_EQ(c130->contents().classes[kOperators].size(), 23u);
  EXPECT_EQ(c130->GetTabSize(), 4);
  EXPECT_TRUE(c130->GetReplaceTabs());
  EXPECT_FALSE(c130->GetMatchCase());
  EXPECT_EQ(c130->GetFaceName(), "Courier New");
  EXPECT_EQ(c130->GetPointSize(), 12);
  EXPECT_EQ(c130->BuiltinGroup(2), 2);
  EXPECT_EQ(c130->BuiltinGroup(3), 3);

  const auto c152 = MakeShippedLanguage(152);
  for (int g = 0; g < 12; ++g) {
    SCOPED_TRACE(g);
    const ColorGroup& a = c130->GetGroup(g);
    const ColorGroup& b = c152->GetGroup(g);
    EXPECT_EQ(b.foreground, g >= 2 && g <= 10 ? rgb(0, 0, 0) : a.foreground);
    EXPECT_EQ(b.background, a.background);
  }
  EXPECT_EQ(c152->contents().keywords, c130->contents().keywords);
  EXPECT_EQ(c152->contents().tags, c130->contents().tags);

  const auto c151 = MakeShippedLanguage(151);
  EXPECT_EQ(c151->name(), "NonTV");
  EXPECT_EQ(c151->GetGroupCount(), 4);
  EXPECT_FALSE(c151->GetGroup(2).configurable);
  EXPECT_TRUE(c151->contents().keywords.empty());

  const auto c173 = MakeShippedLanguage(173);
  EXPECT_EQ(c173->name(), "outbar");
  ASSERT_EQ(c173->GetGroupCount(), 7);
  EXPECT_EQ(c173->GetGroup(4).name, "Highlight");
  EXPECT_EQ(c173->GetGroup(6).name, "Success");
  EXPECT_EQ(c173->GetGroup(6).foreground, rgb(15, 145, 54));
  EXPECT_TRUE(c173->GetMatchCase());
  EXPECT_FALSE(c173->GetReplaceTabs());
  EXPECT_EQ(c173->GetFaceName(), "Courier");
  EXPECT_EQ(c173->GetPointSize(), 10);
  EXPECT_EQ(MakeShippedLanguage(999), nullptr);
}

TEST(LangConfig, LookupKeyword) {
  const auto c = MakeShippedLanguage(130);
  const struct {
    const char* token;
    int group;   // -1: not coloured
  } cases[] = {
      {"PRINT", 5}, {"print", 5}, {"Print", 5}, {"PI", 10}, {"pi", 10}, {"left$", 7}, {"LEFT$", 7},
      {"then", 8},  {"2x", 2},    {"12", 2},    {"x2", -1}, {"printx", -1}, {"", -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.token);
    int group = -1;
    const int len = c->LookupKeyword(k.token, &group);
    if (k.group < 0) {
      EXPECT_EQ(len, 0);
    } else {
      EXPECT_EQ(len, static_cast<int>(std::string_view(k.token).size()));
      EXPECT_EQ(group, k.group);
    }
  }
  // With MatchCase on only the stored form matches.
  SECEditLangConfig::Contents contents = c->contents();
  contents.match_case = true;
  SECEditLangConfig strict;
  strict.Load(contents);
  int group = -1;
  EXPECT_EQ(strict.LookupKeyword("PRINT", &group), 0);
  EXPECT_EQ(strict.LookupKeyword("print", &group), 5);
}

TEST(LangConfig, TagsAreFoundThroughTheirPrefixes) {
  const auto c = MakeShippedLanguage(130);
  const TagRecord* t = c->FindTagAt("// note");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->begin, "//");
  EXPECT_EQ(t->group, 4);
  EXPECT_EQ(c->FindTagAt("/ 2"), nullptr);
  ASSERT_TRUE(c->FindTagAt("\"x\""));
  EXPECT_EQ(c->FindTagAt("\"x\"")->end, "\"");
  EXPECT_EQ(c->FindTagAt("x"), nullptr);
}

TEST(LangConfig, ShippedConfigurationsWrittenAndReadBackAreEqual) {
  for (int resource : {130, 151, 152, 173}) {
    SCOPED_TRACE(resource);
    const auto shipped = MakeShippedLanguage(resource);
    const std::string text = WriteLanguageText(shipped->contents());
    // Read onto an empty configuration and onto the shipped one itself.
    SECEditLangConfig::Contents fresh;
    ReadLanguageText(text, &fresh);
    EXPECT_EQ(fresh, shipped->contents());
    SECEditLangConfig::Contents again = shipped->contents();
    ReadLanguageText(text, &again);
    EXPECT_EQ(again, shipped->contents());
    EXPECT_EQ(WriteLanguageText(fresh), text);
  }
}

TEST(LangConfig, FileFormDefaultsAndMerging) {
  const auto base = MakeShippedLanguage(130);
  SECEditLangConfig::Contents c = base->contents();
  const std::string text =
      "[ColorGroups]\r\nNumGroups=2\r\nGroup1=Kw\r\nGroup2=Fresh\r\n"
      "[Kw]\r\nDisplayName=Keyword\r\nForeground=1,2,3\r\n"
      "[Fresh]\r\nBackground=9,8,7\r\nBackColorAutomatic=0\r\n"
      "[Editor]\r\nTabSize=8\r\n"
      "[Parser]\r\nNumTags=2\r\nTag1=block\r\nTag2=bad\r\n"
      "[block]\r\nColorGroup=Comment\r\nBeginTag=/*\r\nEndTag=*/\r\nMultiLine=1\r\n"
      "[bad]\r\nEndTag=x\r\n"
      "[Keywords]\r\n  when = Keyword \r\nfoo=NoSuchGroup\r\nbar=Fresh\r\n";
  ReadLanguageText(text, &c);
  // The group "Keyword" replaced in place, "Fresh" appended with defaults.
  ASSERT_EQ(c.groups.size(), 13u);
  EXPECT_EQ(c.groups[5].name, "Keyword");
  EXPECT_EQ(c.groups[5].foreground, rgb(1, 2, 3));
  EXPECT_FALSE(c.groups[5].fore_automatic);
  EXPECT_TRUE(c.groups[5].back_automatic);   // no Background: white, automatic
  EXPECT_EQ(c.groups[12].name, "Fresh");
  EXPECT_TRUE(c.groups[12].fore_automatic);
  EXPECT_EQ(c.groups[12].background, rgb(9, 8, 7));
  // Missing editor keys take their defaults; classes and font keep theirs.
  EXPECT_EQ(c.tab_size, 8);
  EXPECT_FALSE(c.replace_tabs);
  EXPECT_TRUE(c.match_case);
  EXPECT_EQ(c.face_name, "Courier New");
  EXPECT_EQ(c.classes[kDelimiters], base->contents().classes[kDelimiters]);
  // The file's tags replace the map, with an empty entry for "/".
  ASSERT_EQ(c.tags.size(), 2u);
  EXPECT_EQ(c.tags[0].name, "/");
  EXPECT_FALSE(c.tags[0].has_record);
  EXPECT_TRUE(c.tags[1].record.multi_line);
  EXPECT_EQ(c.tags[1].record.group, 4);
  // A keyword with an unknown group is ignored.
  ASSERT_EQ(c.keywords.size(), 2u);
  EXPECT_EQ(c.keywords[0], (std::pair<std::string, int16_t>{"when", 5}));
  EXPECT_EQ(c.keywords[1], (std::pair<std::string, int16_t>{"bar", 12}));
}

TEST(LangConfig, LanguageFileSavedAndLoaded) {
  testing::ScratchDir dir;
  const auto shipped = MakeShippedLanguage(130);
  ASSERT_EQ(SaveLanguageFile(dir.file("tvdev_tv4gl_u.ini"), *shipped), 0);
  SECEditLangConfig loaded;
  ASSERT_EQ(LoadLanguageFile(dir.file("tvdev_tv4gl_u.ini"), loaded), 0);
  EXPECT_EQ(loaded.contents(), shipped->contents());
  EXPECT_NE(LoadLanguageFile(dir.file("missing.ini"), loaded), 0);
}

TEST(LangConfig, RegistryAnswersDefault) {
  auto& reg = LanguageRegistry::instance();
  EXPECT_EQ(reg.Find("NoSuchLanguage"), nullptr);
  const auto def = reg.Find("Default");
  ASSERT_TRUE(def);
  EXPECT_EQ(def->name(), "Default");
}

}  // namespace
}  // namespace tv::ide
