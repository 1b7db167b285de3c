// The right-margin wrap and fill of one editor: the four "Fixup Right
// Margin" commands and the automatic wrap after typing. In a source of the
// language a long line is continued the language's way (a comment under its
// marker, a string closed and continued with "+", a routine statement after
// its last comma under its "with" or "returning", any other statement at a
// word with a trailing "&"); in other documents lines are broken as prose
// and, when filling, the following lines are pulled up. A run reads the
// lines of its range into a working list, wraps the entries in turn and
// replaces the range once, as one undo step. Window thread only.
//
// Every split must shorten: a split whose carried text would be as long as
// the entry it came from is refused, so an entry that cannot be shortened
// (a prefix as wide as the margin, a comment that starts near it) ends the
// wrapping instead of looping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/sec_edit.h"
#include "ide/sourcetools/templates.h"

namespace tv::ide {

struct WrapSettings {
  int32_t margin = 78;   // 1 to 256
  bool autowrap = true;
  bool fillstop = true;
};

// One line of a run.
struct WrapLine {
  int32_t continuation = 0;   // 1 when a split of this run made it
  std::string text;
};

// The text operations.
// FindBlankBeforeMargin: the rightmost blank or tab from column M-1 down to
// s+1, else M-1 (and M-1 when s >= M-1).
[[nodiscard]] int32_t FindBlankBeforeMargin(std::string_view text, int32_t start, int32_t margin);
// A word with an underscore whose characters after the last one are letters
// or digits.
[[nodiscard]] bool IsRoutineNameWord(std::string_view word);
[[nodiscard]] bool IsWithOrReturning(std::string_view word);
// The n-th (from 1) word separated by blanks and tabs ("" when fewer).
[[nodiscard]] std::string NthWord(std::string_view text, int n);
// "and", "or", "xor", "imp", "eqv" or "," in any case.
[[nodiscard]] bool IsImplicitContinuationWord(std::string_view word);

class MarginWrap {
 public:
  // The Fixup Right Margin commands: the selection's lines, else the cursor
  // line (`paragraph` false) or the paragraph around it. `source`: the
  // model's isSourceFile. Answers whether the text changed.
  bool Fixup(SECEdit& model, bool source, SECEditLineCol cursor, const SourceSelection& selection, bool fill,
             bool paragraph, const WrapSettings& settings);
  // AutoWrapLine after a typed text; *cursor follows the text it stood in.
  // `html`: the model's isHtmlFile (never wrapped). Answers whether the
  // text changed.
  bool AutoWrapLine(SECEdit& model, bool source, bool html, SECEditLineCol* cursor, const SourceSelection& selection,
                    const WrapSettings& settings);

  // The routine-statement alignment left for the next Enter.
  int32_t wrap_indent_column() const { return wrapIndentColumn_; }
  bool wrap_was_declaration() const { return wrapWasDeclaration_ != 0; }
  // An Enter key-down: the alignment is pending when a column is set.
  void OnEnterKey() {
    if (wrapIndentColumn_ != 0) wrapIndentPending_ = 1;
  }
  // OnNewLine's share: the indentation it computed less the alignment column
  // (plus 2 after a declaration); the three values are cleared. Without a
  // pending alignment `indent` is answered unchanged.
  int32_t TakeNewLineIndent(int32_t indent);

 private:
  void find_range(const SECEdit& model, SECEditLineCol cursor, const SourceSelection& selection);
  void add_line(const SECEdit& model, int32_t line);
  void walk();
  void wrap_item(size_t i, int32_t index);
  bool continued(size_t i) const;
  bool split_line(size_t i, int32_t p, int32_t index);
  bool split_after_blanks(size_t i, int32_t p, int32_t index);
  void wrap_language(size_t i, int32_t index);
  bool wrap_comment(size_t i, int32_t c, int32_t k, int32_t index);
  bool wrap_string(size_t i, int32_t q, int32_t index);
  bool wrap_routine_statement(size_t i, int32_t index);
  bool wrap_statement(size_t i, int32_t index);
  void find_statement_break(std::string_view text, int32_t* b, std::string* w) const;
  void wrap_plain(size_t i, int32_t index);
  int32_t find_text_break(std::string_view text) const;
  void wrap_text(size_t i, int32_t index);
  void fill_text(size_t i, int32_t index);
  bool apply(SECEdit& model);

  // Persist for the life of the controller. No line has been made by an
  // automatic wrap before the first one (0 would count line 0 as one).
  int32_t lastAutoWrapLine_ = -1;
  int32_t wrapIndentColumn_ = 0, wrapIndentPending_ = 0, wrapWasDeclaration_ = 0;
  int32_t autoWrapUsed_ = 0;
  // One run.
  int32_t trackLine_ = -1, trackColumn_ = -1;
  std::vector<WrapLine> wrapLines_, savedLines_;
  int32_t firstLine_ = 0, lastLine_ = 0, firstColumn_ = 0, lastColumn_ = 0;
  std::string wrapPrefix_;
  int32_t wrapFill_ = 0, wrapLanguage_ = 0, wrapParagraph_ = 0;
  WrapSettings settings_;
  const SECEdit* model_ = nullptr;
};

}  // namespace tv::ide
