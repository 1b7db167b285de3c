// The code organiser and the alignment of a source of the language: "Align
// equal signs" lines up "=", then ":" and ";" of a block of lines; "Organize
// code" puts the routines in alphabetical or calling order. Both work on the
// edit model; the dialog "Organize Code" and the messages are the window
// side's. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/language_edits.h"
#include "ide/editor/sec_edit.h"
#include "ide/sourcetools/templates.h"

namespace tv::ide {

inline constexpr const char* kNoRoutineStatementsText =
    "Unable to organize code because there are no \"routine\" statements";
inline constexpr const char* kNoEndRoutineText =
    "Unable to organize code because there's no \"end routine\" statement";

// The index of the first `c` from `start` that is not inside a quoted text
// (a double quote or an apostrophe opens one, closed by the same character),
// or -1.
[[nodiscard]] int32_t FindCharOutsideQuotes(std::string_view text, char c, int32_t start = 0);
// Normalising a line at `c` with target column `t` (-1: as tight as
// possible): the text before the first `c` outside quotes padded or cut to
// t (or trimmed and one blank), `c`, one blank and the rest. Answers the
// position of `c`, or -1 (and leaves *text) when it has none.
int32_t NormalizeAt(std::string* text, char c, int32_t t);
// An assignment line: it has "=" outside quotes and its first word is no
// keyword of `language` (colour group "Keyword"; null: any word).
[[nodiscard]] bool IsAssignmentLine(std::string_view text, const SECEditLangConfig* language);

// AlignEqualsInRange: the assignment lines strictly between `before` and
// `after` normalised at the largest tight "=" position among them.
void AlignEqualsInRange(SECEdit& model, int32_t before, int32_t after, const SECEditLangConfig* language);
// OnAlignEqualSigns: the selection's lines, or the block of assignment lines
// around the cursor.
void AlignEqualSigns(SECEdit& model, SECEditLineCol cursor, const SourceSelection& selection,
                     const SECEditLangConfig* language);
// AlignCharacter (":" or ";"): the selection's lines or the block of
// non-comment lines around the cursor, each `c` moved to the rightmost one.
void AlignCharacter(SECEdit& model, SECEditLineCol cursor, const SourceSelection& selection, char c);
// Command 1123: "=", then ":", then ";".
void AlignCommand(SECEdit& model, SECEditLineCol cursor, const SourceSelection& selection,
                  const SECEditLangConfig* language);

// One block of the organiser.
struct RoutineBlock {
  std::string name;           // "" for the main part
  std::string text;           // whole lines, each with its line break
  int32_t first = 0, last = 0;   // the lines examined for calls
  std::vector<std::string> calls;
};
struct OrganizerRun {
  std::vector<RoutineBlock> blocks;
  int32_t split_line = 0;
  std::string tail;
};
// SplitIntoRoutineBlocks: false with the message in *error.
bool SplitIntoRoutineBlocks(const SECEdit& model, bool calling_order, OrganizerRun* run, std::string* error);
// Stable, case-insensitive order of the routines' names (sorted in memory,
// so no name is read past its end).
void SortBlocksAlphabetically(OrganizerRun* run);
void CollectCalls(const SECEdit& model, OrganizerRun* run);
// OrderByCalls: every called block after its caller; each block moves at
// most once per run, so routines that call each other in a cycle end too.
void OrderByCalls(OrganizerRun* run);
void RebuildFromBlocks(SECEdit& model, OrganizerRun* run);
// OnOrganizeCode after its dialog: false with the message when the text
// cannot be organised (then unchanged).
bool OrganizeCode(SECEdit& model, bool calling_order, std::string* error);

}  // namespace tv::ide
