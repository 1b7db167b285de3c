// The source document: the language chosen by the file's name, line ends
// kept byte for byte through an edit and a save, Save As and its failures,
// version files, the changed-files check, the frame's records of models that
// die, and the resolution of names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "platform/file_fault.h"
#include "runtime/filespec.h"
#include "workbench_support.h"

namespace tv::ide {
namespace {

using testing::read_bytes;
using testing::RecordingPrompts;
using testing::ScratchApp;
using testing::ScriptedBoxes;
using testing::ScriptedDialogs;
using testing::write_bytes;

// Start-up's languages, registered once for the suite.
class DocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int resource : {130, 151, 173})
      LanguageRegistry::instance().Register(shipped_language_name(resource),
                                            std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(resource).release()));
  }
  // Moves a file's modification time `seconds` into the future.
  static void touch_later(const std::string& path, int seconds) {
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    struct utimbuf times{st.st_atime, st.st_mtime + seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  }
  ScratchApp s;
  ScriptedBoxes boxes;
  RecordingPrompts prompts;
  FrameState frame;
};

TEST_F(DocumentTest, LanguageByTheFilesName) {
  struct Case {
    const char* path;
    bool edit_mode;
    const char* language;
  };
  const Case cases[] = {
      {"/x/prog.tvsrc", false, "Tarvex"},   {"/x/PROG.TVSRC", false, "Tarvex"},
      {"/x/lib.tvinc", false, "Tarvex"},    {"/x/old.int", false, "Tarvex"},
      {"/x/defs.inc", false, "Tarvex"},     {"/x/notes.txt", false, "NonTV"},
      {"/x/tv4gl_program_12.txt", false, "Tarvex"},   // the 13 characters decide
      {"/x/tv4gl_progra.txt", false, "NonTV"},
      {"/x/scratch.tmp", false, "NonTV"},   {"/x/scratch.tmp", true, "Tarvex"},   // "tmp" in edit mode only
      {"/x/page.html", false, "NonTV"},     {"/x/noext", false, "NonTV"},
  };
  for (const Case& c : cases) EXPECT_STREQ(language_for_path(c.path, c.edit_mode), c.language) << c.path;
}

TEST_F(DocumentTest, OpenChoosesLanguageAndSourceFolder) {
  std::filesystem::create_directories(s.dir.file("src"));
  const std::string source = s.dir.file("src/prog.tvsrc");
  write_bytes(source, "print 1\n");
  SourceDocument doc(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(doc.open(source));
  EXPECT_EQ(doc.edit().GetLangConfig()->name(), "Tarvex");
  EXPECT_TRUE(doc.edit().GetLangConfig()->GetReplaceTabs());
  EXPECT_EQ(s.app.source_folder, s.dir.file("src/"));
  EXPECT_EQ(doc.path(), source);
  EXPECT_TRUE(doc.file_status.known);
  EXPECT_FALSE(doc.is_modified());

  // A text file does not move the source folder; closing the source resets it.
  const std::string text = s.dir.file("notes.txt");
  write_bytes(text, "hello\n");
  SourceDocument other(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(other.open(text));
  EXPECT_EQ(other.edit().GetLangConfig()->name(), "NonTV");
  EXPECT_EQ(s.app.source_folder, s.dir.file("src/"));
  doc.close();
  EXPECT_TRUE(s.app.source_folder_from.empty());
  EXPECT_EQ(s.app.source_folder.back(), '/');
  EXPECT_NE(s.app.source_folder, s.dir.file("src/"));

  // A missing file is not opened.
  SourceDocument missing(s.app, &frame, boxes, prompts);
  EXPECT_FALSE(missing.open(s.dir.file("nothing.tvsrc")));
  EXPECT_EQ(prompts.errors.size(), 1u);
}

// A line typed into the middle of a file, then saved: every line end of the
// file stays as it was and the new one is the file's own.
TEST_F(DocumentTest, EachFileKeepsItsOwnLineEnds) {
  struct Case {
    const char* name;
    std::string before, after;
    int32_t lines;
  };
  const Case cases[] = {
      {"lf.tvsrc", "one\ntwo\nthree\n", "one\nnew\ntwo\nthree\n", 4},
      {"crlf.tvsrc", "one\r\ntwo\r\nthree\r\n", "one\r\nnew\r\ntwo\r\nthree\r\n", 4},
      {"cr.tvsrc", "one\rtwo\rthree\r", "one\rnew\rtwo\rthree\r", 4},   // split at its CRs
      {"nolast.txt", "one\ntwo", "one\nnew\ntwo", 2},
      {"mixed.txt", "one\ntwo\r\nthree", "one\nnew\ntwo\r\nthree", 3},   // the first LF decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = s.dir.file(c.name);
    write_bytes(path, c.before);
    SourceDocument doc(s.app, &frame, boxes, prompts);
    ASSERT_TRUE(doc.open(path));
    ASSERT_EQ(doc.edit().GetLineCount(), c.lines);
    // The line break a typed Enter inserts, then the text.
    ASSERT_EQ(doc.edit().InsertTextAt(0, 3, doc.edit().line_break() + "new"), 1);
    EXPECT_TRUE(doc.is_modified());
    ASSERT_TRUE(doc.save());
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(read_bytes(path), c.after);
  }
}

TEST_F(DocumentTest, SavingThroughALinkWritesItsTarget) {
  const std::string target = s.dir.file("real.tvsrc"), link = s.dir.file("link.tvsrc");
  write_bytes(target, "a\n");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  SourceDocument doc(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(doc.open(link));
  ASSERT_EQ(doc.edit().InsertTextAt(0, 0, "b"), 1);
  ASSERT_TRUE(doc.save());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_bytes(target), "ba\n");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);   // the mode kept
}

TEST_F(DocumentTest, SaveAsProposesTheTypeAndAddsTheExtension) {
  const std::string path = s.dir.file("notes.txt");
  write_bytes(path, "hello\n");
  SourceDocument doc(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(doc.open(path));
  ScriptedDialogs dialogs;
  dialogs.answer = s.dir.file("copy");
  ASSERT_TRUE(doc.save_as(dialogs));
  ASSERT_EQ(dialogs.requests.size(), 1u);
  const FileDialogRequest& r = dialogs.requests[0];
  EXPECT_TRUE(r.save);
  EXPECT_EQ(r.title, "Save As");
  EXPECT_EQ(r.filter,
            "Tarvex source files (*.tvsrc)|*.tvsrc|Tarvex include files (*.tvinc)|*.tvinc|text files (*.txt)|*.txt|"
            "log files (*.log)|*.log|config files (*.ini)|*.ini|any files (*.*)|*.*||");
  EXPECT_EQ(r.filter_index, 2);   // text files
  EXPECT_EQ(r.file_name, "notes.txt");
  EXPECT_TRUE(r.overwrite_prompt);
  EXPECT_EQ(doc.path(), s.dir.file("copy.txt"));
  EXPECT_EQ(read_bytes(s.dir.file("copy.txt")), "hello\n");
  EXPECT_EQ(split_filter(r.filter).size(), 6u);

  // Cancelled: nothing changes.
  dialogs.answer.clear();
  EXPECT_FALSE(doc.save_as(dialogs));
  EXPECT_EQ(doc.path(), s.dir.file("copy.txt"));
}

// The name proposed and the extension a bare typed name gets, by the
// document's own name: its type's filter entry and extension, else the
// first entry and "tvsrc"; an untitled document is proposed "Untitled.tvsrc".
TEST_F(DocumentTest, SaveAsProposalAndExtensionByType) {
  struct Case {
    const char* file;       // "" : a document without a file
    const char* proposed;
    int filter_index;
    const char* saved_as;   // the bare name "copy" typed, as saved
  };
  const Case cases[] = {
      {"", "Untitled.tvsrc", 0, "copy.tvsrc"},
      {"data.csv", "data.csv", 0, "copy.tvsrc"},
      {"part.TVINC", "part.TVINC", 1, "copy.tvinc"},
      {"run.log", "run.log", 3, "copy.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(s.dir.file(c.saved_as));
    SourceDocument doc(s.app, &frame, boxes, prompts);
    if (*c.file != 0) {
      write_bytes(s.dir.file(c.file), "x\n");
      ASSERT_TRUE(doc.open(s.dir.file(c.file)));
    }
    ScriptedDialogs dialogs;
    dialogs.answer = s.dir.file("copy");
    ASSERT_TRUE(doc.save_as(dialogs));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].file_name, c.proposed);
    EXPECT_EQ(dialogs.requests[0].filter_index, c.filter_index);
    EXPECT_EQ(doc.path(), s.dir.file(c.saved_as));
    EXPECT_EQ(doc.title(), doc.path());
    EXPECT_TRUE(std::filesystem::exists(s.dir.file(c.saved_as)));
  }
}

// Save As of a scratch file keeps the new file (no longer temporary), and the
// source folder follows a document it came from.
TEST_F(DocumentTest, SaveAsClearsTemporaryAndMovesTheSourceFolder) {
  std::filesystem::create_directories(s.dir.file("sub"));
  const std::string path = s.dir.file("scratch.tvsrc");
  write_bytes(path, "print 1\n");
  SourceDocument doc(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(doc.open(path));
  doc.is_temporary = true;
  s.app.source_folder_from = doc.path();
  ScriptedDialogs dialogs;
  dialogs.answer = s.dir.file("sub/kept.tvsrc");
  ASSERT_TRUE(doc.save_as(dialogs));
  EXPECT_FALSE(doc.is_temporary);
  EXPECT_EQ(s.app.source_folder_from, s.dir.file("sub/kept.tvsrc"));
  doc.close();   // a temporary file would be deleted here
  EXPECT_EQ(read_bytes(s.dir.file("sub/kept.tvsrc")), "print 1\n");
}

// A failed Save As over a file the user chose to overwrite leaves that file
// as it was (it is not deleted); a failed Save As to a new name leaves no file.
TEST_F(DocumentTest, FailedSaveAsDeletesOnlyAFileItCreated) {
  const std::string source = s.dir.file("prog.tvsrc");
  write_bytes(source, "print 1\n");
  SourceDocument doc(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(doc.open(source));
  ASSERT_EQ(doc.edit().InsertTextAt(0, 0, "! changed\n"), 1);
  ScriptedDialogs dialogs;

  // An existing file whose write fails.
  const std::string existing = s.dir.file("other.tvsrc");
  write_bytes(existing, "keep me\n");
  dialogs.answer = existing;
  platform::file_fault_fail_nth_write(1);
  EXPECT_FALSE(doc.save_as(dialogs));
  platform::file_fault_fail_nth_write(0);
  EXPECT_EQ(read_bytes(existing), "keep me\n");
  EXPECT_EQ(doc.path(), source);
  EXPECT_TRUE(doc.is_modified());

  // An existing read-only file: refused with the model's warning, kept.
  const std::string locked = s.dir.file("locked.tvsrc");
  write_bytes(locked, "read only\n");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  dialogs.answer = locked;
  EXPECT_FALSE(doc.save_as(dialogs));
  EXPECT_EQ(read_bytes(locked), "read only\n");
  ASSERT_FALSE(prompts.messages.empty());
  EXPECT_EQ(prompts.messages.back(),
            "The file '" + locked + "' exists and is read-only. Please save to a different filename.");

  // A new name whose write fails: no file is left under it.
  const std::string fresh = s.dir.file("fresh.tvsrc");
  dialogs.answer = fresh;
  platform::file_fault_fail_nth_write(1);
  EXPECT_FALSE(doc.save_as(dialogs));
  platform::file_fault_fail_nth_write(0);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_TRUE(doc.is_modified());
}

TEST_F(DocumentTest, SavingAVersionFileWritesItsBaseFile) {
  EXPECT_EQ(version_base_path("/a/prog.tvsrc-3"), "/a/prog.tvsrc");
  EXPECT_EQ(version_base_path("/a/prog.tvsrc-12"), "/a/prog.tvsrc");
  EXPECT_EQ(version_base_path("/a/prog.tvsrc"), "/a/prog.tvsrc");
  EXPECT_EQ(version_base_path("/a/my-prog.tvsrc"), "/a/my-prog.tvsrc");
  EXPECT_EQ(version_base_path("/a/prog.tvsrc-3x"), "/a/prog.tvsrc-3x");
  EXPECT_EQ(version_base_path("/a.b/prog-3"), "/a.b/prog-3");

  const std::string version = s.dir.file("prog.tvsrc-2");
  write_bytes(version, "old\n");
  SourceDocument doc(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(doc.open(version));
  ASSERT_EQ(doc.edit().InsertTextAt(0, 0, "x"), 1);
  ASSERT_TRUE(doc.save());
  EXPECT_EQ(read_bytes(s.dir.file("prog.tvsrc")), "xold\n");
  // The save was the base file's first of the run: its versions moved up
  // one (prog.tvsrc did not exist, so there is no new -1).
  EXPECT_FALSE(std::filesystem::exists(version));
  EXPECT_EQ(read_bytes(s.dir.file("prog.tvsrc-3")), "old\n");
  EXPECT_FALSE(std::filesystem::exists(s.dir.file("prog.tvsrc-1")));
}

TEST_F(DocumentTest, SavingAVersionFileReplacesTheOpenBaseDocument) {
  const std::string base_path = s.dir.file("prog.tvsrc");
  write_bytes(base_path, "new\n");
  write_bytes(s.dir.file("prog.tvsrc-1"), "old\n");
  write_bytes(s.dir.file("other.tvsrc-1"), "other\n");
  SourceDocument base(s.app, &frame, boxes, prompts);
  SourceDocument version(s.app, &frame, boxes, prompts);
  SourceDocument lone(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(base.open(base_path));
  ASSERT_TRUE(version.open(s.dir.file("prog.tvsrc-1")));
  ASSERT_TRUE(lone.open(s.dir.file("other.tvsrc-1")));
  // The first save of the base file in the run makes versions: the base
  // file's document is to go, and the base file to be opened again.
  ASSERT_TRUE(version.save());
  EXPECT_EQ(read_bytes(base_path), "old\n");
  EXPECT_EQ(version.base_document_to_close, base.id());
  EXPECT_EQ(version.reopen_path, base.path());
  EXPECT_EQ(base.base_document_to_close, 0u);
  // A version whose base file is not open stays as it is.
  ASSERT_TRUE(lone.save());
  EXPECT_EQ(lone.base_document_to_close, 0u);
  EXPECT_TRUE(lone.reopen_path.empty());
  // Saving the base file itself, or a later save of the version (no
  // versions made then), closes nothing.
  version.base_document_to_close = 0;
  version.reopen_path.clear();
  ASSERT_TRUE(base.save());
  ASSERT_TRUE(version.save());
  EXPECT_EQ(base.base_document_to_close, 0u);
  EXPECT_EQ(version.base_document_to_close, 0u);
  EXPECT_TRUE(version.reopen_path.empty());
}

TEST_F(DocumentTest, AVersionsSaveLeavesAModifiedBaseDocumentOpen) {
  // Closing it without saving would lose its edits: it stays, and so does
  // the version's document.
  const std::string base_path = s.dir.file("prog.tvsrc");
  write_bytes(base_path, "new\n");
  write_bytes(s.dir.file("prog.tvsrc-1"), "old\n");
  SourceDocument base(s.app, &frame, boxes, prompts);
  SourceDocument version(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(base.open(base_path));
  ASSERT_TRUE(version.open(s.dir.file("prog.tvsrc-1")));
  ASSERT_EQ(base.edit().InsertTextAt(0, 0, "edit "), 1);
  ASSERT_TRUE(version.save());
  EXPECT_EQ(read_bytes(base_path), "old\n");
  EXPECT_EQ(version.base_document_to_close, 0u);
  EXPECT_TRUE(version.reopen_path.empty());
  EXPECT_TRUE(base.is_modified());
}

TEST_F(DocumentTest, SaveModifiedAsksUnlessSaveAndExit) {
  const std::string path = s.dir.file("prog.tvsrc");
  write_bytes(path, "a\n");
  SourceDocument doc(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(doc.open(path));
  ScriptedDialogs dialogs;
  EXPECT_TRUE(doc.save_modified(dialogs));   // unmodified: no question
  EXPECT_TRUE(boxes.shown.empty());
  ASSERT_EQ(doc.edit().InsertTextAt(0, 0, "b"), 1);
  boxes.answers = {kIdCancel};
  EXPECT_FALSE(doc.save_modified(dialogs));
  boxes.answers = {kIdNo};
  EXPECT_TRUE(doc.save_modified(dialogs));
  EXPECT_EQ(read_bytes(path), "a\n");
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0], "Save changes to " + path + "?");
  frame.save_on_close = true;
  EXPECT_TRUE(doc.save_modified(dialogs));
  EXPECT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(read_bytes(path), "ba\n");
}

TEST_F(DocumentTest, ClosingDeletesScratchAndUnsavedNewFiles) {
  const std::string scratch = s.dir.file("scratch.tvsrc");
  write_bytes(scratch, "");
  {
    SourceDocument doc(s.app, &frame, boxes, prompts);
    ASSERT_TRUE(doc.open(scratch));
    doc.is_temporary = true;
    ScriptedDialogs dialogs;
    ASSERT_EQ(doc.edit().InsertTextAt(0, 0, "x"), 1);
    EXPECT_TRUE(doc.save_modified(dialogs));   // no question for a scratch file
    doc.close();
  }
  EXPECT_FALSE(std::filesystem::exists(scratch));
  EXPECT_TRUE(boxes.shown.empty());

  const std::string made = s.dir.file("new.tvsrc");
  write_bytes(made, "");
  {
    SourceDocument doc(s.app, &frame, boxes, prompts);
    ASSERT_TRUE(doc.open(made));
    doc.delete_if_unsaved = true;
    doc.close();
  }
  EXPECT_FALSE(std::filesystem::exists(made));

  write_bytes(made, "");
  {
    SourceDocument doc(s.app, &frame, boxes, prompts);
    ASSERT_TRUE(doc.open(made));
    doc.delete_if_unsaved = true;
    ASSERT_TRUE(doc.save());
    doc.close();
  }
  EXPECT_TRUE(std::filesystem::exists(made));
}

TEST_F(DocumentTest, ChangedFilesCheckAnswers) {
  const std::string a = s.dir.file("a.tvsrc"), b = s.dir.file("b.tvsrc");
  write_bytes(a, "a1\n");
  write_bytes(b, "b1\n");
  SourceDocument da(s.app, &frame, boxes, prompts), db(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(da.open(a));
  ASSERT_TRUE(db.open(b));

  // Without the flag nothing is looked at.
  write_bytes(a, "a2\n");
  touch_later(a, 10);
  EXPECT_EQ(check_changed_files(frame, boxes), 0);
  EXPECT_TRUE(boxes.asked.empty());

  // "No": kept, and not asked again for the same file time.
  frame.check_changed_files = true;
  boxes.later = {kLaterNo};
  EXPECT_EQ(check_changed_files(frame, boxes), 0);
  EXPECT_EQ(boxes.asked, std::vector<std::string>{a});
  EXPECT_EQ(da.edit().line_text(0), "a1");
  EXPECT_FALSE(frame.check_changed_files);
  frame.check_changed_files = true;
  EXPECT_EQ(check_changed_files(frame, boxes), 0);
  EXPECT_EQ(boxes.asked.size(), 1u);

  // A later change is asked about again; "Yes" reloads.
  write_bytes(a, "a3\n");
  touch_later(a, 20);
  frame.check_changed_files = true;
  boxes.later = {kLaterYes};
  EXPECT_EQ(check_changed_files(frame, boxes), 1);
  EXPECT_EQ(boxes.asked.size(), 2u);
  EXPECT_EQ(da.edit().line_text(0), "a3");

  // "Yes for all": one question, both reloaded.
  write_bytes(a, "a4\n");
  touch_later(a, 30);
  write_bytes(b, "b4\n");
  touch_later(b, 30);
  boxes.asked.clear();
  frame.check_changed_files = true;
  boxes.later = {kLaterYesForAll};
  EXPECT_EQ(check_changed_files(frame, boxes), 2);
  EXPECT_EQ(boxes.asked.size(), 1u);
  EXPECT_EQ(da.edit().line_text(0), "a4");
  EXPECT_EQ(db.edit().line_text(0), "b4");

  // "No for all" (also Esc): one question, nothing reloaded, none asked again.
  write_bytes(a, "a5\n");
  touch_later(a, 40);
  write_bytes(b, "b5\n");
  touch_later(b, 40);
  boxes.asked.clear();
  frame.check_changed_files = true;
  boxes.later = {kLaterNoForAll};
  EXPECT_EQ(check_changed_files(frame, boxes), 0);
  EXPECT_EQ(boxes.asked.size(), 1u);
  frame.check_changed_files = true;
  EXPECT_EQ(check_changed_files(frame, boxes), 0);
  EXPECT_EQ(boxes.asked.size(), 1u);
  EXPECT_EQ(db.edit().line_text(0), "b4");
}

TEST_F(DocumentTest, FrameRecordsNeverOutliveTheirModel) {
  const std::string path = s.dir.file("a.tvsrc");
  write_bytes(path, "one\ntwo\n");
  auto doc = std::make_unique<SourceDocument>(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(doc->open(path));
  SourceDocument keep(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(keep.open(path));
  doc->edit().ToggleLineAttribute(1, kAttrBookmark);
  keep.edit().ToggleLineAttribute(0, kAttrBookmark);
  doc->edit().ToggleLineAttribute(0, kAttrSearchMark);
  frame.current_bookmark = 1;
  frame.set_jump_origin(&doc->edit(), 1);
  frame.active_document = doc->id();
  frame.active_controller = &frame;   // any non-null controller
  ASSERT_EQ(frame.bookmarks.size(), 2u);
  EXPECT_EQ(frame.find_document(doc->id()), doc.get());

  const uint64_t id = doc->id();
  doc.reset();
  EXPECT_FALSE(frame.has_jump_origin());
  ASSERT_EQ(frame.bookmarks.size(), 1u);
  EXPECT_EQ(frame.bookmarks[0].model, &keep.edit());
  EXPECT_EQ(frame.current_bookmark, 0);   // still on the same entry
  EXPECT_TRUE(frame.search_marks.empty());
  EXPECT_EQ(frame.find_document(id), nullptr);
  EXPECT_EQ(frame.active_controller, nullptr);
  EXPECT_EQ(frame.documents.size(), 1u);

  // Toggling a bookmark off drops its entry.
  keep.edit().ToggleLineAttribute(0, kAttrBookmark);
  EXPECT_TRUE(frame.bookmarks.empty());
}

// ---- names ---------------------------------------------------------------------

bool test_logicals(std::string_view name, std::string* value) {
  if (name == "incs") {
    *value = "/opt/includes";
    return true;
  }
  return false;
}

TEST(FileAccess, NamesResolveInTheSourceFolderAndThroughLogicals) {
  runtime::set_logical_translator(&test_logicals);
  EXPECT_EQ(resolve_file_name("lib.tvinc", "/work/src/"), "/work/src/lib.tvinc");
  EXPECT_EQ(resolve_file_name("/abs/lib.tvinc", "/work/src/"), "/abs/lib.tvinc");
  EXPECT_EQ(resolve_file_name("incs:lib.tvinc", "/work/src/"), "/opt/includes/lib.tvinc");
  EXPECT_EQ(resolve_file_name("nosuch:lib.tvinc", "/work/src/"), "");
  // An untranslated logical is shown without its prefix.
  EXPECT_EQ(log_dialog_initial_name("nosuch:\\lib.def", "/work/src/"), "lib.def");
  EXPECT_EQ(log_dialog_initial_name("lib.def", "/work/src/"), "/work/src/lib.def");
  EXPECT_EQ(include_opener_names({"b.tvinc", "a.tvinc", "incs:c.tvinc", "b.tvinc"}, "/work/src/"),
            (std::vector<std::string>{"/opt/includes/c.tvinc", "/work/src/a.tvinc", "/work/src/b.tvinc"}));
  runtime::set_logical_translator(nullptr);
}

}  // namespace
}  // namespace tv::ide
