// The definition window's texts and the document counts.
#include "ide/sourcetools/definition.h"

#include <gtest/gtest.h>

#include "support.h"

namespace tv::ide {
namespace {

using testing::SourceModel;

const std::string F = "!" + std::string(65, '%');

TEST(Definition, TemplateHeaderGivesFourTitledSections) {
  SourceModel m("x = 1\nend routine\n" + F + "\n! d o _ i t \n" + F + "\n!\n! Brief description:\n!    does it\n" +
                "! Expected on entry:\n!    a\n! Locals used:\n! Results on exit:\n!    MAIN$ total\n" + F +
                "\nroutine do_it with a\nend routine\n");
  DefinitionEntry entry;
  ASSERT_TRUE(FindRoutineEntry(m.model, "DO_IT", &entry));
  std::vector<std::string> lines;
  for (int32_t l = 0; l <= m.model.GetLastLine(); ++l) lines.emplace_back(m.model.line_text(l));
  const std::string text = ReadDefinitionText(lines, entry);
  const SourceToolsState tools = testing::default_tools();
  const DefinitionLayout layout = BuildDefinitionLayout(text, &entry, tools, false);
  EXPECT_EQ(layout.caption, "do_it");
  ASSERT_EQ(layout.sections.size(), 4u);
  EXPECT_EQ(layout.sections[0].title, " Brief description:");
  EXPECT_EQ(layout.sections[0].lines[0].text, "   does it");
  EXPECT_EQ(layout.sections[2].lines[0].text, "   none");
  EXPECT_TRUE(layout.sections[3].lines[0].main);
  EXPECT_FALSE(layout.sections[1].lines[0].main);
}

TEST(Definition, DocumentRoutineHeadingsSwitchToTheAlternative) {
  const SourceToolsState tools = testing::default_tools();
  DefinitionEntry entry{"do_it", 0, 9};
  const DefinitionLayout layout =
      BuildDefinitionLayout("Brief Description x\nit does\nExpected\n> a = 1\nLocal\nResults\n", &entry, tools, false);
  ASSERT_EQ(layout.sections.size(), 4u);
  EXPECT_EQ(layout.sections[0].title, " Brief description:");
  EXPECT_EQ(layout.sections[1].lines[0].text, "   > a = 1");
}

TEST(Definition, BuiltinWithoutWithAndReturningShowsNone) {
  const std::vector<std::string> doc = {"! Format: x = len(s$)", "! Brief Description: the length", "builtin len",
                                        "! Format: other", "statement print"};
  DefinitionEntry entry;
  ASSERT_TRUE(FindBuiltinEntry(doc, "LEN", &entry));
  EXPECT_EQ(entry.kind, 2);
  const std::string text = ReadDefinitionText(doc, entry);
  EXPECT_EQ(text, " Format: x = len(s$)\n Brief Description: the length");
  const DefinitionLayout layout = BuildDefinitionLayout(text, &entry, testing::default_tools(), false);
  ASSERT_EQ(layout.sections.size(), 4u);
  EXPECT_EQ(layout.sections[2].title, " With:");
  EXPECT_EQ(layout.sections[2].lines[0].text, "   none");
  EXPECT_EQ(layout.sections[3].title, " Returning:");
}

TEST(Definition, PreambleOnlyWithoutHeadingsAndNotFound) {
  DefinitionEntry entry{"x_y", 0, 1};
  const DefinitionLayout plain = BuildDefinitionLayout("just text\nmore", &entry, testing::default_tools(), false);
  ASSERT_EQ(plain.sections.size(), 1u);
  EXPECT_EQ(plain.sections[0].lines[0].text, "just text\nmore");
  const DefinitionLayout missing = BuildDefinitionLayout("routine x_y not defined", nullptr, testing::default_tools(), true);
  EXPECT_EQ(missing.caption, "Routine Not Found");
  EXPECT_EQ(missing.sections[0].title, " routine x_y not defined");
}

TEST(Statistics, Counts) {
  SourceModel one("a = b");
  const DocumentCounts c = CountDocument(one.model);
  EXPECT_EQ(c.lines, 1);
  EXPECT_EQ(c.words, 3);
  EXPECT_EQ(c.characters, 5);
  SourceModel empty("");
  const DocumentCounts e = CountDocument(empty.model);
  EXPECT_EQ(e.lines, 1);
  EXPECT_EQ(e.characters, 0);
  EXPECT_EQ(e.words, 0);
}

}  // namespace
}  // namespace tv::ide
