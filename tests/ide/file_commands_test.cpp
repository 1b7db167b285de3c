// New, Open, Scratchpad and the recent files without a window: the dialogs'
// texts, the replace question and the version it keeps, missing files made
// on Open, names resolved against the source folder, scratchpad names, the
// recent list's order, limit, doubles and gone files; the versions a shift
// touches; and the output panes' result walks and Find-pane jumps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ide/workbench/file_commands.h"
#include "ide/workbench/file_versions.h"
#include "ide/workbench/frame_state.h"
#include "ide/workbench/recent_files.h"
#include "ide/workbench/result_walk.h"
#include "workbench_support.h"

namespace tv::ide {
namespace {

using testing::read_bytes;
using testing::RecordingPrompts;
using testing::ScratchApp;
using testing::ScratchDir;
using testing::ScriptedBoxes;
using testing::ScriptedDialogs;
using testing::write_bytes;

bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

// Documents opened as the window side opens them, kept here; a name already
// open is answered with its document.
class FakeHost final : public DocumentHost {
 public:
  FakeHost(AppState& app, FrameState& frame, MessageBoxes& boxes, EditPrompts& prompts)
      : app_(app), frame_(frame), boxes_(boxes), prompts_(prompts) {}
  SourceDocument* open_document(const std::string& path) override {
    opened.push_back(path);
    for (auto& d : docs)
      if (d->path() == path) return d.get();
    auto doc = std::make_unique<SourceDocument>(app_, &frame_, boxes_, prompts_);
    if (!doc->open(path)) return nullptr;
    docs.push_back(std::move(doc));
    return docs.back().get();
  }
  void insert_program_template(SourceDocument& doc, const std::string& title) override {
    templates.push_back(title);
    (void)doc;
  }
  std::vector<std::string> opened;
  std::vector<std::string> templates;
  std::vector<std::unique_ptr<SourceDocument>> docs;

 private:
  AppState& app_;
  FrameState& frame_;
  MessageBoxes& boxes_;
  EditPrompts& prompts_;
};

class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.app.profile.set_path(s.work("tvdev_profile_tester.ini"));
    s.app.settings.open_path = s.dir.path() + "/";
    // The scratchpad's temporary folder inside the scratch folder.
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) oldTmp_ = old;
    hadTmp_ = old != nullptr;
    ASSERT_EQ(::setenv("TMPDIR", s.dir.path().c_str(), 1), 0);
  }
  void TearDown() override {
    if (hadTmp_) ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  std::string at(const std::string& name) const { return s.dir.file(name); }

  ScratchApp s;
  ScriptedBoxes boxes;
  RecordingPrompts prompts;
  ScriptedDialogs dialogs;
  FrameState frame;
  FakeHost host{s.app, frame, boxes, prompts};
  FileCommands commands{s.app, boxes, dialogs, host};

 private:
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST(FileCommandsTexts, EditorFileTypesAndFilters) {
  EXPECT_EQ(is_editor_file_type("tvsrc"), 1);
  EXPECT_EQ(is_editor_file_type("tvinc"), 2);
  EXPECT_EQ(is_editor_file_type("txt"), 3);
  EXPECT_EQ(is_editor_file_type("log"), 4);
  EXPECT_EQ(is_editor_file_type("TVSRC"), -1);   // compared exactly
  EXPECT_EQ(is_editor_file_type("ini"), -1);
  EXPECT_EQ(open_filter(true), "Tarvex files|*.tvsrc*;*.int*;*.tvinc*;*.inc*|all files (*.*)|*.*||");
  EXPECT_EQ(open_filter(false), "Tarvex files|*.tvsrc;*.int;*.tvinc;*.inc|all files (*.*)|*.*||");
  EXPECT_EQ(create_failed_text("/x/a.tvsrc", 13), "/x/a.tvsrc could not be created: error code 13");
}

TEST_F(FileCommandsTest, NewAsksItsDialogAndCreatesTheFileEmpty) {
  s.app.settings.suppress_program_headers = true;
  dialogs.answer = at("fresh");   // no extension: the default one is added
  SourceDocument* doc = commands.file_new();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  const FileDialogRequest& r = dialogs.requests[0];
  EXPECT_TRUE(r.save);
  EXPECT_EQ(r.title, "Name New File...");
  EXPECT_EQ(r.filter,
            "Tarvex source files (*.tvsrc)|*.tvsrc|Tarvex include files (*.tvinc)|*.tvinc|text files (*.txt)|*.txt|"
            "log files (*.log)|*.log|config files (*.ini)|*.ini|any files (*.*)|*.*||");
  EXPECT_EQ(r.folder, s.dir.path() + "/");
  EXPECT_TRUE(r.folder_must_exist);
  EXPECT_FALSE(r.overwrite_prompt);   // New asks its own question
  EXPECT_EQ(doc->path(), at("fresh.tvsrc"));
  EXPECT_TRUE(exists(at("fresh.tvsrc")));
  EXPECT_EQ(read_bytes(at("fresh.tvsrc")), "");
  EXPECT_TRUE(doc->delete_if_unsaved);   // the new-file mark
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(FileCommandsTest, NewOverAnExistingFileKeepsItAsAVersion) {
  s.app.settings.suppress_program_headers = true;
  write_bytes(at("prog.tvsrc"), "old text\n");
  write_bytes(at("prog.tvsrc-1"), "older\n");
  // No shows the dialog again; the second time Yes.
  dialogs.answers = {{at("prog.tvsrc")}, {at("prog.tvsrc")}};
  boxes.answers = {kIdNo, kIdYes};
  ASSERT_NE(commands.file_new(), nullptr);
  EXPECT_EQ(dialogs.requests.size(), 2u);
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0], at("prog.tvsrc") + " already exists. Do you want to replace it?");
  EXPECT_EQ(read_bytes(at("prog.tvsrc")), "");
  EXPECT_EQ(read_bytes(at("prog.tvsrc-1")), "old text\n");
  EXPECT_EQ(read_bytes(at("prog.tvsrc-2")), "older\n");
}

TEST_F(FileCommandsTest, NewCancelledOrUncreatable) {
  EXPECT_EQ(commands.file_new(), nullptr);   // cancelled
  dialogs.answer = at("no/such/folder/x.tvsrc");
  EXPECT_EQ(commands.file_new(), nullptr);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], at("no/such/folder/x.tvsrc") + " could not be created: error code 2");
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(FileCommandsTest, TheProgramHeaderGoesOnlyIntoNewSourceFiles) {
  struct Case {
    const char* name;
    bool suppress;
    bool header;
  };
  const Case cases[] = {{"a.TVSRC", false, true}, {"b.tvsrc", false, true}, {"c.tvinc", false, false},
                        {"d.txt", false, false},  {"e.tvsrc", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.templates.clear();
    s.app.settings.suppress_program_headers = c.suppress;
    dialogs.answer = at(c.name);
    ASSERT_NE(commands.file_new(), nullptr);
    EXPECT_EQ(host.templates.size(), c.header ? 1u : 0u);
    if (c.header) {
      EXPECT_EQ(host.templates[0], c.name);   // the new-file title, set while it goes in
    }
    EXPECT_EQ(commands.new_file_title(), "");
  }
}

TEST_F(FileCommandsTest, OpenMakesMissingFilesAndStopsAtOneItCannotMake) {
  write_bytes(at("one.tvsrc"), "print 1\n");
  s.app.settings.open_file_type = 2;
  s.app.settings.show_versions = false;
  dialogs.filter = 0;
  dialogs.answers = {{at("one.tvsrc"), at("gone.tvsrc"), at("two.tvsrc")}};
  const std::vector<SourceDocument*> docs = commands.file_open();
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(read_bytes(at("gone.tvsrc")), "");   // made again, empty, and opened
  EXPECT_EQ(host.opened, (std::vector<std::string>{at("one.tvsrc"), at("gone.tvsrc"), at("two.tvsrc")}));
  const FileDialogRequest& r = dialogs.requests[0];
  EXPECT_EQ(r.title, "Open");
  EXPECT_TRUE(r.multiple);
  EXPECT_EQ(r.filter, "Tarvex files|*.tvsrc;*.int;*.tvinc;*.inc|all files (*.*)|*.*||");
  EXPECT_EQ(r.filter_index, 1);   // the remembered type 2
  EXPECT_EQ(r.folder, s.dir.path() + "/");
  // The filter the user ended with is remembered, in the profile too.
  EXPECT_EQ(s.app.settings.open_file_type, 1);
  EXPECT_EQ(s.app.profile.read("files", "open file type", ""), "1");

  // Three names of which the second cannot be made: only the first opens.
  host.opened.clear();
  dialogs.answers = {{at("one.tvsrc"), at("nowhere/x.tvsrc"), at("three.tvsrc")}};
  EXPECT_EQ(commands.file_open().size(), 1u);
  EXPECT_EQ(host.opened, std::vector<std::string>{at("one.tvsrc")});
  EXPECT_FALSE(exists(at("three.tvsrc")));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], at("nowhere/x.tvsrc") + " could not be created: error code 2");
}

TEST_F(FileCommandsTest, OpenResolvesAgainstTheSourceFolderAndNeverFollowsALink) {
  std::filesystem::create_directories(at("src"));
  write_bytes(at("src/lib.tvinc"), "x = 1\n");
  s.app.source_folder = at("src") + "/";
  dialogs.answers = {{"lib.tvinc"}};
  ASSERT_EQ(commands.file_open().size(), 1u);
  EXPECT_EQ(host.opened, std::vector<std::string>{at("src/lib.tvinc")});
  // A dangling link under a chosen name is not a missing file to make: the
  // create refuses it, and nothing appears where it points.
  std::filesystem::create_symlink(at("target.tvsrc"), at("link.tvsrc"));
  dialogs.answers = {{at("link.tvsrc")}};
  EXPECT_TRUE(commands.file_open().empty());
  EXPECT_FALSE(exists(at("target.tvsrc")));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], at("link.tvsrc") + " could not be created: error code 17");
}

TEST_F(FileCommandsTest, OpenListsVersionsWhenShowVersionsIsOnAndCancelChangesNothing) {
  s.app.settings.show_versions = true;
  s.app.settings.open_file_type = 7;   // past the list: the last entry
  EXPECT_TRUE(commands.file_open().empty());
  EXPECT_EQ(dialogs.requests[0].filter, "Tarvex files|*.tvsrc*;*.int*;*.tvinc*;*.inc*|all files (*.*)|*.*||");
  EXPECT_EQ(dialogs.requests[0].filter_index, 1);
  EXPECT_EQ(s.app.settings.open_file_type, 7);
  EXPECT_EQ(s.app.profile.read("files", "open file type", "none"), "none");
}

TEST_F(FileCommandsTest, EachScratchpadIsAFreshTemporaryFile) {
  const std::string folder = s.dir.path() + "/tarvex-" + std::to_string(::getuid()) + "/";
  SourceDocument* first = commands.scratchpad();
  SourceDocument* second = commands.scratchpad();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->path(), second->path());
  for (auto [doc, text] : {std::pair{first, "tvdev_temp0_"}, std::pair{second, "tvdev_temp1_"}}) {
    SCOPED_TRACE(doc->path());
    EXPECT_EQ(doc->path().rfind(folder + text, 0), 0u);
    EXPECT_EQ(doc->path().substr(doc->path().size() - 4), ".tmp");
    EXPECT_TRUE(doc->is_temporary);   // the scratch mark
    EXPECT_EQ(read_bytes(doc->path()), "");
    struct stat st{};
    ASSERT_EQ(::stat(doc->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(commands.scratchpad_counter(), 2);
  // Opening a temporary file leaves the folder the next Open starts in.
  EXPECT_EQ(s.app.settings.open_path, s.dir.path() + "/");
  // Closing a scratch document deletes its file without a question.
  const std::string path = first->path();
  first->edit().InsertTextAt(0, 0, "typed");
  EXPECT_TRUE(first->save_modified(dialogs));
  first->close();
  EXPECT_FALSE(exists(path));
  EXPECT_TRUE(boxes.shown.empty());
}

TEST(RecentFiles, NewestFirstNoDoublesAtMostNine) {
  RecentFiles recent;
  for (int i = 1; i <= 11; ++i) recent.add("/f/" + std::to_string(i));
  ASSERT_EQ(recent.entries().size(), 9u);
  EXPECT_EQ(recent.entries().front(), "/f/11");
  EXPECT_EQ(recent.entries().back(), "/f/3");   // 1 and 2 fell off
  recent.add("/f/5");   // moves up, not doubled
  EXPECT_EQ(recent.entries().size(), 9u);
  EXPECT_EQ(recent.entries()[0], "/f/5");
  EXPECT_EQ(recent.entries()[1], "/f/11");
  EXPECT_EQ(std::count(recent.entries().begin(), recent.entries().end(), "/f/5"), 1);
  recent.add("/F/5");   // names keep their case
  EXPECT_EQ(recent.entries()[0], "/F/5");
  EXPECT_EQ(recent.entries()[1], "/f/5");
  recent.add("");
  EXPECT_EQ(recent.entries()[0], "/F/5");
}

TEST(RecentFiles, KeptInTheProfileAcrossRuns) {
  ScratchApp s;
  const Profile profile(s.work("tvdev_profile_tester.ini"));
  write_bytes(profile.path(), "[files]\nopen path=/x/\n[Recent File List]\nFile1=/a\nFile2=\nFile3=/b\nFile4=/a\n"
                              "file5=/c\nFile10=/d\n");
  RecentFiles recent;
  recent.read(profile);
  // Empty entries and doubles skipped, keys in any case, only 1 to 9.
  EXPECT_EQ(recent.entries(), (std::vector<std::string>{"/a", "/b", "/c"}));
  recent.add("/b");
  ASSERT_EQ(recent.write(profile), 0);
  EXPECT_EQ(read_bytes(profile.path()),
            "[files]\nopen path=/x/\n[Recent File List]\nFile1=/b\nFile2=/a\nFile3=/c\n");
  RecentFiles again;
  again.read(profile);
  EXPECT_EQ(again.entries(), recent.entries());
}

TEST(RecentFiles, AFileThatIsGoneLeavesTheList) {
  ScratchDir dir;
  write_bytes(dir.file("here.tvsrc"), "x\n");
  RecentFiles recent;
  recent.add(dir.file("gone.tvsrc"));
  recent.add(dir.file("here.tvsrc"));
  EXPECT_EQ(recent.take(0, exists), dir.file("here.tvsrc"));
  EXPECT_EQ(recent.entries().size(), 2u);
  EXPECT_EQ(recent.take(1, exists), "");
  EXPECT_EQ(recent.entries(), std::vector<std::string>{dir.file("here.tvsrc")});
  EXPECT_EQ(recent.take(5, exists), "");
}

TEST(FileVersions, ShiftTouchesOnlyTheFilesOwnVersions) {
  struct Case {
    int32_t count;
    std::vector<std::pair<std::string, std::string>> before, after;   // name, contents
  };
  const Case cases[] = {
      {3,
       {{"p.tvsrc", "0"}, {"p.tvsrc-1", "1"}, {"p.tvsrc-2", "2"}, {"p.tvsrc-3", "3"}, {"p.tvsrc.bak", "b"},
        {"p.tvsrc-old", "o"}},
       {{"p.tvsrc", "0"}, {"p.tvsrc-1", "0"}, {"p.tvsrc-2", "1"}, {"p.tvsrc-3", "2"}, {"p.tvsrc.bak", "b"},
        {"p.tvsrc-old", "o"}}},
      {0, {{"p.tvsrc", "0"}, {"p.tvsrc-1", "1"}, {"p.tvsrc-4", "4"}}, {{"p.tvsrc", "0"}}},
      {1, {{"p.tvsrc", "0"}}, {{"p.tvsrc", "0"}, {"p.tvsrc-1", "0"}}},
      {3, {{"noext", "0"}}, {{"noext", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ScratchDir dir;
    for (const auto& [name, text] : c.before) write_bytes(dir.file(name), text);
    shift_file_versions(dir.file(c.before[0].first), c.count);
    std::vector<std::pair<std::string, std::string>> after;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      after.emplace_back(e.path().filename().string(), read_bytes(e.path().string()));
    std::sort(after.begin(), after.end());
    auto want = c.after;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(after, want);
  }
  EXPECT_EQ(version_number_of("p.tvsrc", "p.tvsrc"), 0);
  EXPECT_EQ(version_number_of("p.tvsrc-12", "p.tvsrc"), 12);
  EXPECT_EQ(version_number_of("p.tvsrc-", "p.tvsrc"), -1);
  EXPECT_EQ(version_number_of("p.tvsrc-1a", "p.tvsrc"), -1);
  EXPECT_EQ(version_number_of("q.tvsrc-1", "p.tvsrc"), -1);
}

// The first save of a run versions the file; later saves, a save before a
// run, edit mode and "create versions" off do not.
TEST(FileVersions, OnlyTheFirstSaveOfARunMakesVersions) {
  struct Case {
    const char* what;
    VersioningChoice choice;
    bool shifted;
  };
  const Case cases[] = {
      {"plain", {false, false, true, 3}, true},
      {"edit mode", {true, false, true, 3}, false},
      {"before a run", {false, true, true, 3}, false},
      {"versions off", {false, false, false, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.file("prog.tvsrc");
    write_bytes(path, "old");
    write_bytes(dir.file("prog.tvsrc.bak"), "b");
    std::string versioned = ",";
    EXPECT_EQ(version_before_save(path, c.choice, &versioned), c.shifted);
    EXPECT_EQ(std::filesystem::exists(dir.file("prog.tvsrc-1")), c.shifted);
    EXPECT_EQ(read_bytes(dir.file("prog.tvsrc.bak")), "b");
    EXPECT_FALSE(std::filesystem::exists(dir.file("prog.tvsrc.bak-1")));
    write_bytes(path, "new");
    EXPECT_FALSE(version_before_save(path, c.choice, &versioned));   // once per run at most
    if (c.shifted) {
      EXPECT_EQ(read_bytes(dir.file("prog.tvsrc-1")), "old");
      EXPECT_EQ(versioned, "," + path + ",");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("prog.tvsrc-2")));
  }
}

// ---- the output panes' walks ------------------------------------------------------

TEST(ResultWalk, NextAndPreviousResultLinesWrapAtBothEnds) {
  const std::vector<std::string> pane = {
      "Build of /x/a.tvsrc ",                      // 0
      "File: /x/a.tvsrc",                          // 1
      "    (line 3, column 4): missing",           // 2
      "    (line 5, column 1): missing",           // 3
      "File: /x/b.tvinc",                          // 4
      "    (line 7, column 2): unassigned",        // 5
      "Errors (3) in /x/a.tvsrc  28-DEC-2026",     // 6
  };
  struct Case {
    int32_t caret;
    bool forward;
    int32_t want;
  };
  const Case cases[] = {
      {0, true, 2},  {2, true, 3},  {3, true, 5},  {5, true, 2},    // the last result wraps to the first
      {6, true, 2},  {6, false, 5}, {5, false, 3}, {2, false, 5},   // and the first back to the last
      {0, false, 5}, {99, true, 2}, {-1, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.caret << (c.forward ? " forward" : " backward"));
    EXPECT_EQ(next_result_line(pane, c.caret, c.forward), c.want);
  }
  // One result line: the walk comes back to it; none: nothing happens.
  const std::vector<std::string> one = {"File: /x/a.tvsrc", "    (line 1, column 1): x", "done"};
  EXPECT_EQ(next_result_line(one, 1, true), 1);
  EXPECT_EQ(next_result_line(one, 1, false), 1);
  EXPECT_EQ(next_result_line({"File: /x", "   (line 1)", "\t(line 2)"}, 0, true), -1);
  EXPECT_EQ(next_result_line({}, 0, true), -1);
  // F4 follows the search direction, Shift+F4 goes the other way.
  EXPECT_TRUE(result_walk_forward(true, false));
  EXPECT_FALSE(result_walk_forward(true, true));
  EXPECT_FALSE(result_walk_forward(false, false));
  EXPECT_TRUE(result_walk_forward(false, true));
}

TEST(ResultWalk, AFindHitGoesToItsLineAtTheFirstColumn) {
  const std::vector<std::string> pane = {
      "Searching for 'x' in *.tvsrc",    // 0
      "File: /x/prog",                   // 1: no extension: an include
      "    (line 7): print x, y",        // 2
      "    (line 0): bad",               // 3
      "    (line junk): bad",            // 4
      "File: /x/a.tvsrc",                // 5
      "    (line 12): x = 1",            // 6
      "    (",                           // 7
      "    line 3",                      // 8
  };
  struct Case {
    size_t clicked;
    bool jumps;
    const char* file;
    int32_t line;
  };
  const Case cases[] = {{2, true, "/x/prog.tvinc", 6}, {3, false, "", 0}, {4, false, "", 0},
                        {6, true, "/x/a.tvsrc", 11},   {7, false, "", 0}, {8, false, "", 0},
                        {0, false, "", 0},             {40, false, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicked);
    ResultJump jump;
    ASSERT_EQ(parse_find_jump(pane, c.clicked, &jump), c.jumps);
    if (!c.jumps) continue;
    EXPECT_EQ(jump.file, c.file);
    EXPECT_EQ(jump.line, c.line);
    EXPECT_EQ(jump.column, 0);
  }
  // No "File: " line above the hit: nothing.
  ResultJump jump;
  EXPECT_FALSE(parse_find_jump({"    (line 3): x"}, 0, &jump));
}

TEST(ResultWalk, AFindJumpMarksALineOnceAndKeepsTheLastTen) {
  FrameState frame;
  TVDevEdit model;
  (void)model.InitModel("Default");
  model.set_bookmark_lists(&frame);
  model.SetText(std::string(30, '\n'));
  auto jump_to = [&](int32_t line) {
    if (can_record_location(frame, &model, line)) model.ToggleLineAttribute(line, kAttrSearchMark);
  };
  jump_to(3);
  jump_to(3);   // already listed: not toggled off again
  EXPECT_TRUE(model.TestLineAttribute(3, kAttrSearchMark));
  ASSERT_EQ(frame.search_marks.size(), 1u);
  for (int32_t line = 10; line < 20; ++line) jump_to(line);
  // The eleventh cleared the oldest (line 3).
  ASSERT_EQ(frame.search_marks.size(), 10u);
  EXPECT_FALSE(model.TestLineAttribute(3, kAttrSearchMark));
  EXPECT_EQ(frame.search_marks.front().line, 10);
  EXPECT_EQ(frame.search_marks.back().line, 19);
  model.set_bookmark_lists(nullptr);
}

// The idle save: only with the setting on and the save armed, ten seconds
// after the last key press, and a save starts the wait again.
TEST(AutoSave, SavesAfterTenIdleSecondsOnlyWhenOnAndArmed) {
  struct Step {
    int64_t at;
    bool key;   // a key press at `at`, else a check
    bool on, armed, due;
  };
  const Step steps[] = {
      {0, false, true, true, false},         // no key press yet: the time is only noted
      {10000, false, true, true, true},      // ten seconds after that first note
      {10001, false, true, true, false},     // the save restarted the wait
      {15000, true, true, true, false},      // a key press
      {24999, false, true, true, false},     // not yet ten seconds after it
      {25000, false, false, true, false},    // the setting off
      {25000, false, true, false, false},    // not armed
      {25000, false, true, true, true},
  };
  AutoSaveClock clock;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    if (s.key) clock.note_key_press(s.at);
    else EXPECT_EQ(clock.due(s.at, s.on, s.armed), s.due);
  }
  AutoSaveClock off;
  EXPECT_FALSE(off.due(0, false, true));   // a call that does not run notes nothing
  EXPECT_FALSE(off.due(20000, true, true));
}

}  // namespace
}  // namespace tv::ide
