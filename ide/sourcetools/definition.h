// The texts of the definition window and the statistics dialogs: where a
// word is documented (a routine of the routine index, or a built-in or
// statement of "tvdev_builtins_doc.txt"), the documentation text read from
// its lines, an include file's leading comment, the arrangement in titled
// sections, and the line, word and character counts of "Document
// Statistics". The windows are the window side's.
// Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/tvdev_edit.h"
#include "ide/sourcetools/tools_file.h"
#include "ide/workbench/source_index.h"

namespace tv::ide {

inline constexpr const char* kBuiltinsDocFile = "tvdev_builtins_doc.txt";
inline constexpr const char* kRoutineNotFoundCaption = "Routine Not Found";

// An entry to show: a routine (kind 0) or a built-in (2) or statement (3).
struct DefinitionEntry {
  std::string name;
  int kind = 0;
  int32_t line = 0;   // a routine's counted from 1, a built-in's from 0
};

// The "builtin NAME" or "statement NAME" line of `word` (any case) in the
// documentation file's lines; false when none.
bool FindBuiltinEntry(const std::vector<std::string>& lines, std::string_view word, DefinitionEntry* entry);
// ReadDefinitionFromFile over lines already read: the comment text that
// documents the entry, line-feed separated.
[[nodiscard]] std::string ReadDefinitionText(const std::vector<std::string>& lines, const DefinitionEntry& entry);

// One line of a section and the layout of the window.
struct DefinitionLine {
  std::string text;     // "   " + the documentation line
  bool main = false;    // begins with "main$" (any case): drawn green
};
struct DefinitionSection {
  std::string title;    // " " + the scheme's title
  std::vector<DefinitionLine> lines;
};
struct DefinitionLayout {
  std::string caption;  // the entry's name, or kRoutineNotFoundCaption
  std::vector<DefinitionSection> sections;   // at most four
};
// BuildLayout: the text arranged by the entry's scheme (routine headings
// from the subheads, with Document routine's headings as the alternative;
// built-ins and statements their own). `not_found`: one section titled by
// the text.
[[nodiscard]] DefinitionLayout BuildDefinitionLayout(std::string_view text, const DefinitionEntry* entry,
                                                     const SourceToolsState& tools, bool not_found);

// Where Show Definition reads from (the window side): "Resolve Ambiguity",
// the lines of a file (an open document's current text, else the file on
// disk; none when it cannot be read) and the lines of the built-ins
// documentation file (none when there is no such file).
class DefinitionSources : public RoutineChooser {
 public:
  virtual std::vector<std::string> file_lines(const std::string& path) = 0;
  virtual std::vector<std::string> builtin_doc_lines() = 0;
};

enum class DefinitionFound {
  kShown,      // *layout holds the definition
  kNotChosen,  // a routine of several files, and no file was chosen
  kUnknown,    // neither a routine of the index nor a built-in
};
// Show Definition: `word` looked up in the routine index (the routines of
// the open documents and of every file they include, open or not; the file
// chosen when several define it), else among the built-ins and statements
// of the documentation file; the text read from the entry's file and
// arranged in its sections.
DefinitionFound LookUpDefinition(const SourceIndex& index, std::string_view word, DefinitionSources& sources,
                                 const SourceToolsState& tools, DefinitionLayout* layout);

// The leading comment of an include file ("Describe Include File"): from
// the file's start, each line's leading blanks removed, a "!" or "//" line
// gives its text after the marker and an empty line an empty line (both
// line-feed separated, nothing before the first text); the first other line
// ends it.
[[nodiscard]] std::string ReadFileComment(const std::vector<std::string>& lines);

struct DocumentCounts {
  int32_t lines = 0, words = 0, characters = 0;
};
[[nodiscard]] DocumentCounts CountDocument(const TVDevEdit& model);

}  // namespace tv::ide
