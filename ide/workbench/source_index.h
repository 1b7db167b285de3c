// The program's include list and routine index, built by scanning source
// text without compiling it: which files the main source includes (directly
// or through other include files), and where every routine statement of the
// open documents and their include files stands. An open document is read
// as it stands in the editor, unsaved edits included; other files from disk.
// Include names are found as tv4gl finds them when it runs in the source
// folder (runtime/filespec.h include$file_spec and filespec$merge_in).
// Also Go to routine's walk. Window thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

// StripLineNumber: leading blanks removed; then, when the text begins with a
// digit and is not all digits, the leading digits and the blanks behind them.
[[nodiscard]] std::string_view strip_line_number(std::string_view text);
// RoutineKeywordLength: 7, 15 or 14 for a line that begins (any case) with
// "routine", "private routine" or "public routine" followed by a blank or a
// tab; else 0.
[[nodiscard]] int routine_keyword_length(std::string_view line);
// ParseIncludeLine: whether `line` is an include statement ("%include",
// "<<%include" or "[[%include", any case, after strip_line_number) with a
// quoted name; the name with the default type, and a plain name (no "@",
// ":", "\\" or "/") put behind `source_folder`.
[[nodiscard]] bool parse_include_line(std::string_view line, std::string_view source_folder, std::string* name);
// The full path of an include name: logical names translated, "@" and
// relative names taken in `source_folder`. "" when it cannot be resolved.
[[nodiscard]] std::string merge_include_path(std::string_view name, std::string_view source_folder);

// One routine statement: the file it stands in, its name and its line
// (1 for the file's first line).
struct RoutineEntry {
  std::string path;
  std::string name;
  int32_t line = 0;
  int32_t flag = 1;
};

// The texts of the open documents, by path.
class OpenTexts {
 public:
  virtual ~OpenTexts() = default;
  // True with the current text of the document open on exactly `path`.
  virtual bool document_text(const std::string& path, std::string* text) = 0;
};

// A document to scan in routine mode: its path (the name an unnamed one is
// scanned under) and its current text.
struct ScanDocument {
  std::string path;
  std::string text;
};

class SourceIndex {
 public:
  // RebuildIncludeList: the include list emptied and `main_source` scanned
  // in include mode.
  void rebuild_include_list(const std::string& main_source, const std::string& source_folder, OpenTexts& texts);
  // The merged full paths of the include files, in the order found, once each.
  const std::vector<std::string>& include_list() const { return includes_; }
  // IsInIncludeList: `path` equals an entry merged with the folder, ignoring case.
  [[nodiscard]] bool is_in_include_list(std::string_view path, std::string_view source_folder) const;

  // FillRoutineCombo's index: emptied, then each document scanned in
  // routine mode (with its include files).
  void rebuild_routines(const std::vector<ScanDocument>& documents, const std::string& source_folder,
                        OpenTexts& texts);
  const std::vector<RoutineEntry>& routines() const { return routines_; }
  // The combo's names: each once without regard to case, in the order found.
  const std::vector<std::string>& routine_names() const { return names_; }
  // Whether the combo lists `name` (ignoring case).
  [[nodiscard]] bool has_routine_name(std::string_view name) const;
  // The entries whose name equals `name` ignoring case, in index order.
  [[nodiscard]] std::vector<RoutineEntry> lookup(std::string_view name) const;

 private:
  void scan_text(const std::string& path, std::string_view text, bool include_mode);
  void scan_file(const std::string& path, bool include_mode);

  std::vector<std::string> includes_;
  std::vector<RoutineEntry> routines_;
  std::vector<std::string> names_;
  // The pass: files scanned already, the folder, the open texts.
  std::set<std::string> scanned_;
  std::string folder_;
  OpenTexts* texts_ = nullptr;
};

// Whether a line (as it stands) is the routine statement of `name`: in
// lower case it begins with "routine " and the name in lower case with its
// leading blanks removed.
[[nodiscard]] bool is_routine_statement_of(std::string_view line, std::string_view name);

// "Resolve Ambiguity": the file chosen when a routine name stands in
// several files.
class RoutineChooser {
 public:
  virtual ~RoutineChooser() = default;
  // The file path chosen among `entries`; false on Cancel.
  virtual bool choose_file(const std::vector<RoutineEntry>& entries, std::string* path) = 0;
};

// ChooseRoutine: the index's one entry named `name` (ignoring case), or the
// one whose file (ignoring case) the chooser picks among several. False when
// there is none, on Cancel, or when the chosen path names none of them.
bool choose_routine(const SourceIndex& index, std::string_view name, RoutineChooser& chooser, RoutineEntry* chosen);

// The list "Resolve Ambiguity" shows: the entries' paths sorted without
// regard to case, and the place of `active_path` (the active editor's file,
// compared ignoring case) in it, or -1.
struct AmbiguityChoices {
  std::vector<std::string> paths;
  int selected = -1;
};
[[nodiscard]] AmbiguityChoices ambiguity_choices(const std::vector<RoutineEntry>& entries,
                                                 std::string_view active_path);

// The window side of Go to routine.
class RoutineJumps : public RoutineChooser {
 public:
  // An editor view is active (else nothing happens).
  virtual bool editor_active() = 0;
  // Records the active editor's position for "Where was I?".
  virtual void record_origin() = 0;
  // Opens the entry's file, puts the cursor at column 0 of its line (0-based
  // entry.line - 1) and gives its view the focus; false when it could not be
  // opened. Then the landed line's text, as it stands.
  virtual bool open_at(const RoutineEntry& entry, std::string* line_text) = 0;
  // RefreshRoutineCombo without force: the index rebuilt when a document changed.
  virtual void refresh(SourceIndex& index) = 0;
};

// GoToRoutine: look the name up (one entry, or the file chosen among
// several), land on its line; when the line is not its routine statement
// (lines moved since the last scan), refresh the index once, look up again
// and land again. False when nothing was found or the choice was cancelled.
bool go_to_routine(SourceIndex& index, std::string_view name, RoutineJumps& jumps);

}  // namespace tv::ide
