// SourceDocument: one file open in the editor, without the toolkit. It owns
// the file's TVDevEdit model, chooses its language when the file is opened,
// reads and writes the file through the model (each file keeps its own line
// ends, ide/editor/line_store.h), keeps the file's status for the
// changed-files check, and does Save As with its dialog behind FileDialogs.
// The window side's document and views wrap one. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ide/editor/tvdev_edit.h"
#include "ide/workbench/file_access.h"
#include "ide/workbench/frame_state.h"
#include "ide/workbench/prompts.h"
#include "ide/workbench/startup.h"

namespace tv::ide {

// The Save As dialog's texts.
inline constexpr const char* kSaveAsTitle = "Save As";
inline constexpr const char* kSaveAsFilter =
    "Tarvex source files (*.tvsrc)|*.tvsrc|Tarvex include files (*.tvinc)|*.tvinc|text files (*.txt)|*.txt|"
    "log files (*.log)|*.log|config files (*.ini)|*.ini|any files (*.*)|*.*||";

// A file's status as read after an open or a save.
struct FileStatus {
  int64_t written = 0;   // modification time, 100-ns units
  uint64_t size = 0;
  bool known = false;
};
// The status of the file at `path` (known false when it cannot be read).
[[nodiscard]] FileStatus read_file_status(const std::string& path);

// The language a file opens with: "Tarvex" for a source (the model's
// isSourceFile: "tvsrc", "int", "tvinc", "inc", and "tmp" in edit mode) or
// a name that begins with the 13 characters "tv4gl_program"; "NonTV"
// otherwise.
[[nodiscard]] const char* language_for_path(const std::string& path, bool edit_mode);
// Whether opening `path` makes its folder the source folder: a name that
// begins with "tv4gl_program", or the extension "int" or "tvsrc" (any case).
[[nodiscard]] bool sets_source_folder(const std::string& path);
// The base file a version file stands for ("prog.tvsrc-3" -> "prog.tvsrc"),
// or the path itself.
[[nodiscard]] std::string version_base_path(const std::string& path);

class SourceDocument {
 public:
  // `frame` may be null (no main window: tests, tools); the document adds
  // itself to frame->documents and hands the model the frame's lists.
  SourceDocument(AppState& app, FrameState* frame, MessageBoxes& boxes, EditPrompts& prompts);
  ~SourceDocument();
  SourceDocument(const SourceDocument&) = delete;
  SourceDocument& operator=(const SourceDocument&) = delete;

  uint64_t id() const { return id_; }
  TVDevEdit& edit() { return edit_; }
  const std::string& path() const { return path_; }
  const std::string& title() const { return title_; }

  // OnOpenDocument: reads the file into the model with its language. False
  // when the file cannot be read (the model's file error shown) or refused.
  bool open(const std::string& path);
  // OnSaveDocument: writes the model to `path` (a version file's base file),
  // through a fresh file renamed over the target (a symbolic link written
  // through). False on failure (the model reported it; still modified).
  bool save_to(const std::string& path);
  // "Save": save_to(path()); false without a path.
  bool save();
  // "Save &As...": the dialog (kSaveAsTitle, kSaveAsFilter, overwrite asked);
  // on OK the text is saved under the new name and becomes the document's
  // path. When the save fails, the new file is deleted only when this Save
  // As created it: an existing file the user chose to overwrite is left as
  // it was. False when cancelled or failed.
  bool save_as(FileDialogs& dialogs);
  // SaveModified: true when the document may close (saved, not modified, a
  // temporary file, or the user said No); asks "Save changes to %s?"
  // (Yes/No/Cancel) unless Save and Exit saves it without a question.
  bool save_modified(FileDialogs& dialogs);
  // OnCloseDocument's bookkeeping: the error mark, the source folder, the
  // active controller; deletes a temporary or never-saved New file.
  void close();

  // SetPathName: the full path, also the title.
  void set_path_name(const std::string& path);
  bool is_modified() const { return edit_.IsModified(); }

  // The state the application and the main window keep with a document.
  bool is_temporary = false;
  bool delete_if_unsaved = false;
  int64_t asked_about_time = 0;   // 0: never asked
  FileStatus file_status;
  // A save of a version file (prog.tvsrc-2) that made the base file's
  // versions while the base file was open, unmodified, in another
  // document: that document is to be closed without saving, and after a
  // Save this one is replaced by the base file opened again.
  std::string reopen_path;
  uint64_t base_document_to_close = 0;

 private:
  AppState& app_;
  FrameState* frame_;
  MessageBoxes& boxes_;
  uint64_t id_;
  TVDevEdit edit_;
  std::string path_;
  std::string title_;
  bool closed_ = false;
};

}  // namespace tv::ide
