// The include list and the routine index over fixture trees: include
// statements (numbered, "@" names, other folders, cycles), routine
// statements ("private routine", numbered, indented), unsaved edits of open
// documents seen, and Go to routine's second landing after lines moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ide/workbench/source_index.h"
#include "test_support.h"

namespace tv::ide {
namespace {

using testing::ScratchDir;
using testing::write_bytes;

// Open documents by path.
class FakeTexts final : public OpenTexts {
 public:
  bool document_text(const std::string& path, std::string* text) override {
    const auto it = open.find(path);
    if (it == open.end()) return false;
    *text = it->second;
    return true;
  }
  std::map<std::string, std::string> open;
};

TEST(SourceIndexRules, IncludeStatements) {
  struct Case {
    const char* line;
    bool is_include;
    const char* name;
  } const cases[] = {
      {"%include 'defs'", true, "/src/defs.tvinc"},
      {"  %INCLUDE \"defs.inc\"", true, "/src/defs.inc"},
      {"100 %include 'defs'", true, "/src/defs.tvinc"},
      {"<<%include 'a'>>", true, "/src/a.tvinc"},
      {"[[%include \"b\"]]", true, "/src/b.tvinc"},
      {"%include '@lib/x'", true, "@lib/x.tvinc"},
      {"%include 'lib/x'", true, "lib/x.tvinc"},
      {"%include 'lib\\x.t'", true, "lib/x.t"},
      {"%include 'logi:x'", true, "logi:x.tvinc"},
      {"%include 'open", true, "/src/open.tvinc"},
      {"%include defs", false, ""},
      {"print '%include'", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string name;
    EXPECT_EQ(parse_include_line(c.line, "/src/", &name), c.is_include);
    if (c.is_include) {
      EXPECT_EQ(name, c.name);
    }
  }
}

TEST(SourceIndexRules, LineNumbersAndRoutineKeywords) {
  EXPECT_EQ(strip_line_number("  120  print"), "print");
  EXPECT_EQ(strip_line_number("  120"), "120");
  EXPECT_EQ(strip_line_number("x 1"), "x 1");
  struct Case {
    const char* line;
    int length;
  } const cases[] = {{"routine a", 7},        {"ROUTINE a", 7},   {"private routine a", 15},
                     {"Public Routine a", 14}, {"routine", 0},     {"routines = 2", 0},
                     {"routine\tb", 7},        {"end routine", 0}, {"private routines", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(routine_keyword_length(c.line), c.length);
  }
  EXPECT_TRUE(is_routine_statement_of("ROUTINE Do_It: private", "do_it"));
  EXPECT_FALSE(is_routine_statement_of("  routine do_it", "do_it"));
  EXPECT_FALSE(is_routine_statement_of("private routine do_it", "do_it"));
}

class SourceIndexTree : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir.path() + "/";
    std::filesystem::create_directories(dir.file("lib"));
    write_bytes(dir.file("main.tvsrc"),
                "10 %include 'defs'\r\n"
                "%include '@lib/tools'\r\n"
                "routine main_one\r\n"
                "  print 1\r\n"
                "end routine\r\n"
                "private routine  helper(a, b)\r\n");
    // defs and more include each other.
    write_bytes(dir.file("defs.tvinc"), "%include \"more\"\r\nroutine shared: private\r\n");
    write_bytes(dir.file("more.tvinc"), "%include 'defs'\r\n20 routine numbered\r\n");
    write_bytes(dir.file("lib/tools.tvinc"), "public routine tool\r\nroutine shared\r\n");
  }
  ScratchDir dir;
  std::string folder;
  FakeTexts texts;
  SourceIndex index;
};

TEST_F(SourceIndexTree, IncludeListFollowsChainsOnceEach) {
  index.rebuild_include_list(dir.file("main.tvsrc"), folder, texts);
  EXPECT_EQ(index.include_list(),
            (std::vector<std::string>{dir.file("defs.tvinc"), dir.file("more.tvinc"), dir.file("lib/tools.tvinc")}));
  EXPECT_TRUE(index.is_in_include_list(dir.file("MORE.tvinc"), folder));
  EXPECT_FALSE(index.is_in_include_list(dir.file("main.tvsrc"), folder));
}

TEST_F(SourceIndexTree, RoutineIndexOfDocumentsAndTheirIncludes) {
  index.rebuild_routines({{dir.file("main.tvsrc"), testing::read_bytes(dir.file("main.tvsrc"))}}, folder, texts);
  std::vector<std::string> got;
  for (const RoutineEntry& e : index.routines())
    got.push_back(e.name + "@" + e.path.substr(folder.size()) + ":" + std::to_string(e.line));
  EXPECT_EQ(got, (std::vector<std::string>{"numbered@more.tvinc:2", "shared@defs.tvinc:2", "tool@lib/tools.tvinc:1",
                                           "shared@lib/tools.tvinc:2", "main_one@main.tvsrc:3",
                                           "helper@main.tvsrc:6"}));
  // The combo lists "shared" once; the lookup finds both files.
  EXPECT_EQ(std::count(index.routine_names().begin(), index.routine_names().end(), "shared"), 1);
  EXPECT_EQ(index.lookup("SHARED").size(), 2u);
  EXPECT_TRUE(index.has_routine_name("Helper"));
}

TEST_F(SourceIndexTree, UnsavedTextOfAnOpenIncludeIsScanned) {
  // defs.tvinc is open with a routine not yet saved, and no longer includes more.
  texts.open[dir.file("defs.tvinc")] = "routine fresh\r\n";
  index.rebuild_include_list(dir.file("main.tvsrc"), folder, texts);
  EXPECT_EQ(index.include_list(), (std::vector<std::string>{dir.file("defs.tvinc"), dir.file("lib/tools.tvinc")}));
  index.rebuild_routines({{dir.file("main.tvsrc"), testing::read_bytes(dir.file("main.tvsrc"))}}, folder, texts);
  EXPECT_EQ(index.lookup("fresh").size(), 1u);
  EXPECT_TRUE(index.lookup("numbered").empty());
}

// Go to routine against a document whose lines move.
class FakeRoutineJumps final : public RoutineJumps {
 public:
  bool editor_active() override { return true; }
  void record_origin() override { ++origins; }
  bool choose_file(const std::vector<RoutineEntry>& entries, std::string* path) override {
    asked = entries.size();
    if (choice.empty()) return false;
    *path = choice;
    return true;
  }
  bool open_at(const RoutineEntry& entry, std::string* line_text) override {
    landed.push_back(entry.line);
    const std::string& text = texts->open.at(entry.path);
    size_t start = 0;
    for (int32_t l = 1; l < entry.line; ++l) start = text.find('\n', start) + 1;
    *line_text = text.substr(start, text.find('\r', start) - start);
    return true;
  }
  void refresh(SourceIndex& index) override {
    ++refreshes;
    std::vector<ScanDocument> docs;
    for (const auto& [path, text] : texts->open) docs.push_back({path, text});
    index.rebuild_routines(docs, folder, *texts);
  }
  FakeTexts* texts = nullptr;
  std::string folder;
  std::string choice;
  size_t asked = 0;
  int origins = 0;
  int refreshes = 0;
  std::vector<int32_t> landed;
};

TEST_F(SourceIndexTree, GoToRoutineLandsAgainAfterLinesMoved) {
  const std::string prog = dir.file("prog.tvsrc");
  texts.open[prog] = "routine alpha\r\nend routine\r\nROUTINE Beta\r\n";
  FakeRoutineJumps jumps;
  jumps.texts = &texts;
  jumps.folder = folder;
  jumps.refresh(index);
  jumps.refreshes = 0;
  // Two lines typed above the routines since the scan.
  texts.open[prog] = "! a\r\n! b\r\nroutine alpha\r\nend routine\r\nROUTINE Beta\r\n";
  EXPECT_TRUE(go_to_routine(index, "beta", jumps));
  EXPECT_EQ(jumps.landed, (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(jumps.refreshes, 1);
  EXPECT_EQ(jumps.origins, 1);
  // An indented statement fails the check: one refresh, then the landing stays.
  texts.open[prog] = "  routine gamma\r\n";
  jumps.refresh(index);
  jumps.landed.clear();
  jumps.refreshes = 0;
  EXPECT_TRUE(go_to_routine(index, "gamma", jumps));
  EXPECT_EQ(jumps.landed, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(jumps.refreshes, 1);
  EXPECT_FALSE(go_to_routine(index, "nothing", jumps));
}

TEST_F(SourceIndexTree, GoToRoutineAsksBetweenTwoFiles) {
  texts.open[dir.file("a.tvsrc")] = "routine twice\r\n";
  texts.open[dir.file("b.tvsrc")] = "x\r\nroutine twice\r\n";
  FakeRoutineJumps jumps;
  jumps.texts = &texts;
  jumps.folder = folder;
  jumps.refresh(index);
  EXPECT_EQ(index.routine_names(), (std::vector<std::string>{"twice"}));
  EXPECT_FALSE(go_to_routine(index, "twice", jumps));   // cancelled
  EXPECT_EQ(jumps.asked, 2u);
  jumps.choice = dir.file("B.tvsrc");
  EXPECT_TRUE(go_to_routine(index, "twice", jumps));
  EXPECT_EQ(jumps.landed, (std::vector<int32_t>{2}));
}

TEST(SourceIndexRules, ResolveAmbiguityListsTheFilesSortedWithTheActiveOneChosen) {
  auto entries = [](std::vector<std::string> paths) {
    std::vector<RoutineEntry> out;
    for (std::string& p : paths) out.push_back({std::move(p), "twice", 1, 1});
    return out;
  };
  struct Case {
    std::vector<std::string> paths;
    const char* active;
    std::vector<std::string> listed;
    int selected;
  } const cases[] = {
      {{"/s/b.tvsrc", "/s/A.tvinc"}, "/s/b.tvsrc", {"/s/A.tvinc", "/s/b.tvsrc"}, 1},
      // The active editor's file compared without regard to case.
      {{"/s/b.tvsrc", "/s/a.tvinc", "/s/C.tvinc"}, "/S/C.TVINC", {"/s/a.tvinc", "/s/b.tvsrc", "/s/C.tvinc"}, 2},
      // The active file is not among them (or is unnamed): nothing chosen.
      {{"/s/b.tvsrc", "/s/a.tvinc"}, "/s/other.tvsrc", {"/s/a.tvinc", "/s/b.tvsrc"}, -1},
      {{"/s/b.tvsrc", "/s/a.tvinc"}, "", {"/s/a.tvinc", "/s/b.tvsrc"}, -1},
      // One file defining the name twice (in two spellings) is listed once.
      {{"/s/a.tvinc", "/s/a.tvinc", "/s/b.tvsrc"}, "/s/a.tvinc", {"/s/a.tvinc", "/s/b.tvsrc"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    const AmbiguityChoices got = ambiguity_choices(entries(c.paths), c.active);
    EXPECT_EQ(got.paths, c.listed);
    EXPECT_EQ(got.selected, c.selected);
  }
}

}  // namespace
}  // namespace tv::ide
