// "Document routine" and "Generate debug trace": the header of the routine
// around the cursor found, its variables collected (parameters and the
// words of its body), their definitions taken from every documentation line
// of the document, and the header's "Expected", "Local" and "Results"
// sections rewritten with one "!>" line per variable. The dialog "Document
// Routine Variables" is the window side's (RoutineDocUi). Window thread
// only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/sec_edit.h"

namespace tv::ide {

inline constexpr const char* kHeaderFormatText = "Routine header is not in the required format - unable to document";
inline constexpr const char* kNoVariablesText = "There are no variables to document";
// The longest definition and sections text the dialog hands back.
inline constexpr size_t kDocFieldLimit = 1023;

struct DocVariable {
  std::string name;
  std::string definition = " ";
  std::string sections = "-ignore-";   // "Expected,Local,Results" or "-ignore-"
  bool operator==(const DocVariable&) const = default;
};
using DefinitionMap = std::map<std::string, std::string>;

// Where the header of a routine lies (lines from 0; -1: not found).
struct RoutineHeader {
  int32_t statement = -1, end = -1;
  int32_t bottom_frame = -1, top_frame = -1;
  int32_t expected = -1, local = -1, results = -1;   // the tag lines
  std::string indent;                                 // of the "Expected" tag
};

// LocateRoutineHeader: the routine statement, its end and the bottom frame.
bool LocateRoutineHeader(const SECEdit& model, SECEditLineCol cursor, RoutineHeader* header);
// ScanHeaderTags: the top frame and the tag lines; false when a line that is
// no comment (or the top of the text) comes before a top frame.
bool ScanHeaderTags(const SECEdit& model, RoutineHeader* header);
// Whether the three tags are there in their order.
[[nodiscard]] bool TagsInOrder(const RoutineHeader& header);
// ReadDocumentationLines: every "!>" / "//>" line of the text into `defs`;
// those of the header also into `vars` with the section of their place.
void ReadDocumentationLines(const SECEdit& model, const RoutineHeader& header, std::vector<DocVariable>* vars,
                            DefinitionMap* defs);
// CollectRoutineVariables: the statement's parameters and the body's words
// (`language` tells keywords; null: none) added when not yet listed.
void CollectRoutineVariables(const SECEdit& model, const RoutineHeader& header, const SECEditLangConfig* language,
                             std::vector<DocVariable>* vars);
// The dialog's rows: a variable at "-ignore-" with the definition " " shows
// the definitions map's entry; sorted by the sections' place in "Expected",
// "Local", "Results", "-ignore-" (others first), then by name in any case.
[[nodiscard]] std::vector<DocVariable> DialogRows(const std::vector<DocVariable>& vars, const DefinitionMap& defs);
// The dialog's rows back into the list (by name; each text cut to 1023).
void ApplyDialogRows(const std::vector<DocVariable>& rows, std::vector<DocVariable>* vars);
// RewriteHeaderSections: the three sections rewritten; answers the line the
// cursor's routine text moved to.
int32_t RewriteHeaderSections(SECEdit& model, const RoutineHeader& header, const std::vector<DocVariable>& vars,
                              int32_t cursor_line, const SECEditLangConfig* language);

// What "Document routine" asks of its window.
class RoutineDocUi {
 public:
  virtual ~RoutineDocUi() = default;
  virtual void warning(const std::string& text) = 0;
  // "Document Routine Variables" over the rows; false on Cancel.
  virtual bool edit_variables(std::vector<DocVariable>* rows) = 0;
};
// OnDocumentRoutine: answers whether the header was rewritten; *cursor_line
// follows the routine's text.
bool DocumentRoutine(SECEdit& model, int32_t* cursor_line, SECEditLineCol cursor, const SECEditLangConfig* language,
                     RoutineDocUi& ui);

// The debug trace: "!++ debug ", the initials (any length), a blank and the
// date in "%B %d, %Y".
[[nodiscard]] std::string DebugTraceText(std::string_view initials, std::string_view date);

}  // namespace tv::ide
