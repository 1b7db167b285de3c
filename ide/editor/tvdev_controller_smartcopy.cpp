// TVDevController::OnSmartCopy (command 1249): smart_copy.h works out the
// change, applied here as one undo group; a failure sounds "BADGOLDSOUND"
// and changes nothing.
#include <string>
#include <vector>

#include "ide/editor/smart_copy.h"
#include "ide/editor/tvdev_controller.h"

namespace tv::ide {

void TVDevController::OnSmartCopy() {
  if (!editable()) {
    PlayBadGoldSound();
    return;
  }
  SECEdit* model = GetEdit();
  std::vector<std::string> lines;
  lines.reserve(size_t(model->GetLineCount()));
  for (int32_t l = 0; l < model->GetLineCount(); ++l) lines.emplace_back(model->line_text(l));
  const SECEditLineCol at = GetCaretPos();
  const SmartCopyResult r = smart_copy(lines, at.line, at.col, model->tab_size());
  if (r.outcome != SmartCopyResult::Outcome::kEdit) {
    if (r.outcome == SmartCopyResult::Outcome::kFailAtEnd) {
      (void)ClearSelection(true);
      MoveCaretTo(r.cursor_line, r.cursor_col, false);
    }
    PlayBadGoldSound();
    return;
  }
  std::string text;
  const std::string brk = model->line_break();
  for (const char c : r.text) {
    if (c == '\n') text += brk;
    else text += c;
  }
  (void)ClearSelection(true);
  MoveCaretTo(r.start_line, r.start_col, true);
  if (r.start_line != r.end_line || r.start_col != r.end_col)
    SelectRange({r.start_line, r.start_col}, {r.end_line, r.end_col}, kSelStream);
  InsertText(std::string_view(text), false);
  MoveCaretTo(r.cursor_line, r.cursor_col, false);
  EnsureCaretVisible();
}

}  // namespace tv::ide
