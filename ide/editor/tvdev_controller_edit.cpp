// TVDevController: the editing commands (motions, select mode, the line,
// word and character buffers, case, Comment, insert and overstrike) and
// typing (characters, Enter, Tab, BackTab). Until each is built it runs the
// base controller's nearest command, or sounds "BADGOLDSOUND" where the base
// has none.
#include "ide/editor/tvdev_controller.h"

namespace tv::ide {

bool TVDevController::ExtendSelectMode() { return selectMode_; }

void TVDevController::OnMoveBeginThisOrPreviousLine() { (void)SECEditController::ExecuteCommand(kCmdHome); }
void TVDevController::OnMoveBottomOfFile() { (void)SECEditController::ExecuteCommand(kCmdDocEnd); }
void TVDevController::OnMoveBeginLine() { (void)SECEditController::ExecuteCommand(kCmdHome); }
void TVDevController::OnMoveBeginNextLine() { not_built(); }
void TVDevController::OnMoveCharLeft() { (void)SECEditController::ExecuteCommand(kCmdCharLeft); }
void TVDevController::OnMoveCharRight() { (void)SECEditController::ExecuteCommand(kCmdCharRight); }
void TVDevController::OnComment() { not_built(); }
void TVDevController::OnCopySelectedLine() { not_built(); }
void TVDevController::OnCopyParagraph() { not_built(); }
void TVDevController::OnDeleteToBeginLine() { not_built(); }
void TVDevController::OnDeleteCurrentChar() { not_built(); }
void TVDevController::OnDeleteToEndOfWord() { not_built(); }
void TVDevController::OnDeleteCurrentLine() { not_built(); }
void TVDevController::OnDeleteCurrentWord() { not_built(); }
void TVDevController::OnDeleteToEndOfLine() { not_built(); }
void TVDevController::OnSelectAll() { (void)SECEditController::ExecuteCommand(kCmdSelectAll); }
void TVDevController::OnUndo() { (void)SECEditController::ExecuteCommand(kCmdUndo); }
void TVDevController::OnRedo() { (void)SECEditController::ExecuteCommand(kCmdRedo); }
void TVDevController::OnMoveEndLine() { (void)SECEditController::ExecuteCommand(kCmdEnd); }
void TVDevController::OnMoveEndOrBeginLine() { (void)SECEditController::ExecuteCommand(kCmdEnd); }
void TVDevController::OnHighlightLine() { not_built(); }
void TVDevController::OnHighlightParagraph() { not_built(); }
void TVDevController::OnInsertBlankLinePrior() { not_built(); }
void TVDevController::OnMoveLineDown() { (void)SECEditController::ExecuteCommand(kCmdLineDown); }
void TVDevController::OnMoveLineUp() { (void)SECEditController::ExecuteCommand(kCmdLineUp); }
void TVDevController::OnPageDown() { (void)SECEditController::ExecuteCommand(kCmdPageDown); }
void TVDevController::OnPageUp() { (void)SECEditController::ExecuteCommand(kCmdPageUp); }
void TVDevController::OnPasteCurrentChar() { not_built(); }
void TVDevController::OnPasteCurrentLine() { not_built(); }
void TVDevController::OnPasteCurrentWord() { not_built(); }
void TVDevController::OnReverseCase() { not_built(); }
void TVDevController::OnRestoreSelection() { not_built(); }
void TVDevController::OnSelectEnclosedText() { not_built(); }
void TVDevController::OnToggleSelectMode() { not_built(); }
void TVDevController::OnMoveTopOfFile() { (void)SECEditController::ExecuteCommand(kCmdDocStart); }
void TVDevController::OnLowerCase() { (void)SECEditController::ExecuteCommand(kCmdLowerCase); }
void TVDevController::OnUpperCase() { (void)SECEditController::ExecuteCommand(kCmdUpperCase); }
void TVDevController::OnMoveWordLeft() { (void)SECEditController::ExecuteCommand(kCmdWordLeft); }
void TVDevController::OnMoveWordRight() { (void)SECEditController::ExecuteCommand(kCmdWordRight); }
void TVDevController::OnDeleteToNextWord() { not_built(); }
void TVDevController::OnTab() { (void)SECEditController::ExecuteCommand(kCmdTab); }
void TVDevController::OnBackTab() { (void)SECEditController::ExecuteCommand(kCmdBackTab); }
void TVDevController::OnSetOverstrike() { model_->SetOverstrike(true); }
void TVDevController::OnSetInsert() { model_->SetOverstrike(false); }
void TVDevController::OnToggleInsertOverstrike() { model_->SetOverstrike(!model_->GetOverstrike()); }

void TVDevController::OnEnter() { (void)SECEditController::ExecuteCommand(kCmdNewLine); }
void TVDevController::TypeText(std::string_view text) { SECEditController::TypeText(text); }

}  // namespace tv::ide
