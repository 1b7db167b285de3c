// The File commands that make and open documents, without the toolkit: New
// (name a new file, keep an existing one as a version, create it empty),
// Open (several files; a chosen file that is gone is created), Scratchpad (a
// fresh temporary file), and OpenDocumentFile, the one way every name is
// opened (resolved against the current source folder). The window side opens
// and activates documents through DocumentHost and shows the dialogs and
// questions behind FileDialogs and MessageBoxes. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ide/workbench/document.h"
#include "ide/workbench/file_access.h"
#include "ide/workbench/prompts.h"
#include "ide/workbench/startup.h"

namespace tv::ide {

// New's dialog and question.
inline constexpr const char* kNewFileTitle = "Name New File...";
inline constexpr const char* kNewFileFilter =
    "Tarvex source files (*.tvsrc)|*.tvsrc|Tarvex include files (*.tvinc)|*.tvinc|text files (*.txt)|*.txt|"
    "log files (*.log)|*.log|config files (*.ini)|*.ini|any files (*.*)|*.*||";
inline constexpr const char* kReplaceFileText = "%s already exists. Do you want to replace it?";
// Open's dialog: the source filter lists version files too when "show
// versions" is on.
inline constexpr const char* kOpenTitle = "Open";
inline constexpr const char* kOpenFilterWithVersions = "Tarvex files|*.tvsrc*;*.int*;*.tvinc*;*.inc*|";
inline constexpr const char* kOpenFilterPlain = "Tarvex files|*.tvsrc;*.int;*.tvinc;*.inc|";
inline constexpr const char* kOpenFilterAll = "all files (*.*)|*.*||";
// The scratchpad's name text, with the scratchpad counter.
inline constexpr const char* kScratchpadFormat = "temp%d_";

// IsEditorFileType: "tvsrc" 1, "tvinc" 2, "txt" 3, "log" 4 (exact
// comparison), -1 for any other extension.
[[nodiscard]] int is_editor_file_type(std::string_view extension);

// The Open dialog's filter for the "show versions" setting.
[[nodiscard]] std::string open_filter(bool show_versions);

// "%s could not be created: error code %d" for `path` and an errno value.
[[nodiscard]] std::string create_failed_text(const std::string& path, int error);

// Creates `path` empty: an existing file is emptied (replace), a missing one
// made; a symbolic link at the name is not followed. 0 or the errno.
[[nodiscard]] int create_empty_file(const std::string& path, bool replace);

// The window side of the commands.
class DocumentHost {
 public:
  virtual ~DocumentHost() = default;
  // Opens `path` (a full path) as a document and shows it, or activates the
  // document already open on it. Null when it could not be opened (the user
  // was told).
  virtual SourceDocument* open_document(const std::string& path) = 0;
  // The program header of a new source file: the active editor inserts the
  // program template (`new_file_title` is what the template names the
  // program by). The templates come with the source tools; until then
  // nothing is inserted.
  virtual void insert_program_template(SourceDocument& doc, const std::string& new_file_title) {
    (void)doc;
    (void)new_file_title;
  }
};

class FileCommands {
 public:
  FileCommands(AppState& app, MessageBoxes& boxes, FileDialogs& dialogs, DocumentHost& host)
      : app_(app), boxes_(boxes), dialogs_(dialogs), host_(host) {}

  // OpenDocumentFile: `name` merged with the current source folder (a
  // leading logical name translated, a relative name taken from that folder)
  // and opened, or its open document activated. Null when it could not be.
  SourceDocument* open_document_file(std::string_view name);

  // New (57600). The document made, or null (cancelled or failed).
  SourceDocument* file_new();
  // Open (57601): the documents opened, in the order chosen.
  std::vector<SourceDocument*> file_open();
  // Scratchpad (32837): the scratch document, or null.
  SourceDocument* scratchpad();

  int32_t scratchpad_counter() const { return scratchpad_counter_; }
  // The new-file title: set only while the program template goes in.
  const std::string& new_file_title() const { return newFileTitle_; }

 private:
  AppState& app_;
  MessageBoxes& boxes_;
  FileDialogs& dialogs_;
  DocumentHost& host_;
  int32_t scratchpad_counter_ = 0;
  int32_t numbered_names_ = 0;   // the counter of this program's numbered temporary names
  std::string newFileTitle_;
};

}  // namespace tv::ide
