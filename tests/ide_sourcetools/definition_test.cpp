// The definition window's texts and the document counts.
#include "ide/sourcetools/definition.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "support.h"

namespace tv::ide {
namespace {

using testing::SourceModel;

const std::string F = "!" + std::string(65, '%');

TEST(Definition, TemplateHeaderGivesFourTitledSections) {
  SourceModel m("x = 1\nend routine\n" + F + "\n! d o _ i t \n" + F + "\n!\n! Brief description:\n!    does it\n" +
                "! Expected on entry:\n!    a\n! Locals used:\n! Results on exit:\n!    MAIN$ total\n" + F +
                "\nroutine do_it with a\nend routine\n");
  std::vector<std::string> lines;
  for (int32_t l = 0; l <= m.model.GetLastLine(); ++l) lines.emplace_back(m.model.line_text(l));
  const DefinitionEntry entry{"do_it", 0, 15};
  ASSERT_EQ(lines[14], "routine do_it with a");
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

// A folder of source files for the routine index, removed at the end.
struct Folder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tvdef_" + std::to_string(::getpid()));
  Folder() { std::filesystem::create_directories(dir); }
  ~Folder() { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return path(name);
  }
};

struct NoOpenTexts final : OpenTexts {
  bool document_text(const std::string&, std::string*) override { return false; }
};

// Show Definition's sources: the files on disk, the chooser's answer (none:
// Cancel; "": OK with nothing selected) and what it was offered, the
// documentation file's lines.
struct Sources final : DefinitionSources {
  std::optional<std::string> pick;
  std::vector<std::vector<std::string>> offered;
  std::vector<std::string> doc;
  bool choose_file(const std::vector<RoutineEntry>& entries, std::string* path) override {
    std::vector<std::string> paths;
    for (const RoutineEntry& e : entries) paths.push_back(e.path);
    offered.push_back(paths);
    if (!pick) return false;
    *path = *pick;
    return true;
  }
  std::vector<std::string> file_lines(const std::string& path) override {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> builtin_doc_lines() override { return doc; }
};

std::string header(const std::string& brief) {
  return F + "\n!\n! Brief description:\n!    " + brief + "\n!\n! Expected on entry:\n!    a\n" + F + "\n";
}

TEST(ShowDefinition, RoutineIndexIncludeFilesAmbiguityAndBuiltins) {
  const Folder folder;
  const std::string folder_path = folder.dir.string() + "/";
  // The main source is open; the two include files are not.
  const std::string main_text = "%include 'defs'\n%include 'more'\ndo_it\nstop\n" + header("main's do_it") +
                                "routine do_it with a\nend routine\nroutine mid with s\nend routine\nend\n";
  const std::string main = folder.path("main.tvsrc");
  (void)folder.write("defs.tvinc", "! shared routines\n" + header("shows the total") +
                                                          "routine show_total with a\nend routine\n");
  const std::string more =
      folder.write("more.tvinc", header("the other do_it") + "private routine Do_It with a\nend routine\n" +
                                     "routine Mid with s\nend routine\n");
  SourceIndex index;
  NoOpenTexts texts;
  index.rebuild_routines({{main, main_text}}, folder_path, texts);
  std::ofstream(main) << main_text;   // (Show Definition reads the open one's text; here the same on disk)

  struct Case {
    const char* word;
    std::optional<std::string> pick;   // the file chosen in Resolve Ambiguity (none: Cancel)
    DefinitionFound found;
    const char* caption;
    const char* first_line;        // the first line of the first section
    size_t offered;                // how many files Resolve Ambiguity listed (0: not asked)
  } const cases[] = {
      // A routine of an include file that is not open.
      {"SHOW_TOTAL", std::nullopt, DefinitionFound::kShown, "show_total", "   shows the total", 0},
      // Defined in two files: the chosen one's header.
      {"do_it", more, DefinitionFound::kShown, "Do_It", "   the other do_it", 2},
      {"do_it", main, DefinitionFound::kShown, "do_it", "   main's do_it", 2},
      // Cancel, or OK with nothing selected: no routine, and no built-in of
      // that name either.
      {"do_it", std::nullopt, DefinitionFound::kNotChosen, "", "", 2},
      {"do_it", "", DefinitionFound::kNotChosen, "", "", 2},
      // Cancel where a built-in has the name: the built-in.
      {"mid", std::nullopt, DefinitionFound::kShown, "mid", "   x = mid(s$, 1)", 2},
      // Not a routine: the built-ins' documentation.
      {"len", std::nullopt, DefinitionFound::kShown, "len", "   x = len(s$)", 0},
      {"nothing_here", std::nullopt, DefinitionFound::kUnknown, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.pick.value_or("(cancel)"));
    Sources sources;
    sources.pick = c.pick;
    sources.doc = {"! Format", "!   x = len(s$)", "builtin len", "! Format", "!   x = mid(s$, 1)", "builtin mid"};
    DefinitionLayout layout;
    EXPECT_EQ(LookUpDefinition(index, c.word, sources, testing::default_tools(), &layout), c.found);
    ASSERT_EQ(sources.offered.size(), c.offered ? 1u : 0u);
    if (c.offered) {
      EXPECT_EQ(sources.offered[0].size(), c.offered);
    }
    if (c.found != DefinitionFound::kShown) continue;
    EXPECT_EQ(layout.caption, c.caption);
    ASSERT_FALSE(layout.sections.empty());
    ASSERT_FALSE(layout.sections[0].lines.empty());
    EXPECT_EQ(layout.sections[0].lines[0].text, c.first_line);
  }
}

TEST(ShowDefinition, FileComment) {
  struct Case {
    std::vector<std::string> lines;
    const char* text;
  } const cases[] = {
      {{"! Shared routines", "  // of the ledger", "", "!  kept here", "x = 1", "! not this"},
       " Shared routines\n of the ledger\n\n  kept here"},
      // Empty lines before the first comment add nothing; a blank-only line is empty.
      {{"", "   ", "!a", "\t!b\r"}, "a\nb"},
      {{"%include 'x'", "! after code"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadFileComment(c.lines), c.text);
  }
  // Shown without an entry: one untitled block under the window's own caption.
  const DefinitionLayout layout = BuildDefinitionLayout(" Shared routines\n of the ledger", nullptr,
                                                        testing::default_tools(), false);
  EXPECT_EQ(layout.caption, "");
  ASSERT_EQ(layout.sections.size(), 1u);
  EXPECT_EQ(layout.sections[0].lines[0].text, "Shared routines\nof the ledger");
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
