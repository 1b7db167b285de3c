// The program and routine templates at work on an edit model: the
// placeholders @1 to @7 filled, the selected code moved into a new routine's
// body with its call left in its place, and the line a new routine goes
// before. The searches the other source tools share (a line by its prefix,
// the nearest routine statement, comment lines) live here too. The dialogs
// only supply the fields (ide/shell). Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ide/editor/sec_edit.h"
#include "ide/sourcetools/tools_file.h"

namespace tv::ide {

inline constexpr const char* kUnderscoreText = "Routine name must contain at least one underscore";

// 1 when the text begins with "!", 2 with "//", else 0.
[[nodiscard]] int IsCommentLine(std::string_view text);
// The text without leading blanks and tabs.
[[nodiscard]] std::string_view SkipBlanks(std::string_view text);
// The text in ASCII lower case.
[[nodiscard]] std::string AsciiLower(std::string_view text);
// The text without its leading and trailing blanks, tabs and carriage returns.
[[nodiscard]] std::string_view TrimBlanks(std::string_view text);
// Whether `text` begins with `prefix` without regard to case.
[[nodiscard]] bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// FindLineWithPrefix: the nearest line from `start` (forward or backward)
// whose text, after blanks and tabs, begins with `prefix` (any case); a match
// on the start line counts forward when it stands at or after the start
// column, backward when before it. False when none.
bool FindLineWithPrefix(const SECEdit& model, std::string_view prefix, SECEditLineCol start, bool forward,
                        SECEditLineCol* found);
// Whether a line is a routine statement: "routine", or "private"/"public"
// followed by "routine" (lower-case comparison).
[[nodiscard]] bool IsRoutineStatement(std::string_view text);
// FindRoutineStatement: the nearest routine statement from `start`.
bool FindRoutineStatement(const SECEdit& model, SECEditLineCol start, bool forward, SECEditLineCol* found);

// Today in a strftime pattern (local time).
[[nodiscard]] std::string FormatToday(const char* pattern);
// The text with CR LF turned into the model's line break.
[[nodiscard]] std::string ToModelBreaks(const SECEdit& model, std::string_view text);

// InsertTemplateAt: the text without the placeholder's first occurrence
// inserted at (line, col) (a line break appended first when the line lies
// beyond the last); answers where the placeholder stood, or (0, 0) when the
// text has none.
SECEditLineCol InsertTemplateAt(SECEdit& model, std::string_view placeholder, std::string text, int32_t line,
                                int32_t col);
// FillListPlaceholder: the placeholder replaced by a comma-separated value,
// one item per line under the placeholder's line prefix.
void FillListPlaceholder(std::string* text, std::string_view placeholder, std::string_view value);

// The program template with @1-@4 filled (@5 stays for the cursor).
[[nodiscard]] std::string FillProgramTemplate(std::string text, std::string_view program, std::string_view author,
                                              std::string_view company, std::string_view date);
// OnProgramTemplate's insertion: the filled template at `at`; answers the
// cursor (the end of the "! Purpose: " line).
SECEditLineCol InsertProgramTemplate(SECEdit& model, const SourceToolsState& tools, SECEditLineCol at,
                                     std::string_view program, std::string_view author, std::string_view company);

// The fields of "New Routine".
struct RoutineNameFields {
  std::string name, with, returning, priv;
};
// The OK handler's check and statement: false (with kUnderscoreText in
// *error) when the name has no "_"; otherwise blanks of the name become "_"
// and *statement is the routine statement with its clauses.
bool BuildRoutineStatement(RoutineNameFields* fields, std::string* statement, std::string* error);

// A selection as the source tools see it (normalised, stream).
struct SourceSelection {
  bool active = false;
  SECEditLineCol start, end;
};

// MoveSelectionIntoBody: "@4" of `text` replaced by the selected code
// re-indented; the selection replaced in the model by `call` at its
// indentation. Without a selection "@4" is only removed.
void MoveSelectionIntoBody(SECEdit& model, const SourceSelection& selection, std::string_view call,
                           std::string* text);
// FindRoutineInsertLine: the line before which a new routine goes (a line
// break may be appended to the text to make it).
int32_t FindRoutineInsertLine(SECEdit& model, SECEditLineCol cursor, bool has_selection);

// OnRoutineTemplate after its dialog: the template filled and inserted;
// answers the cursor (the brief description line). `is_source` chooses the
// routine template, else the C one.
SECEditLineCol InsertRoutineTemplate(SECEdit& model, const SourceToolsState& tools, SECEditLineCol cursor,
                                     const SourceSelection& selection, const RoutineNameFields& fields,
                                     std::string_view statement, bool is_source);

}  // namespace tv::ide
