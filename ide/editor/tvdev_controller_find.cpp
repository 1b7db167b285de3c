// TVDevController: find, replace, Mark All, the clipboard commands, deletion
// and the common replace step. Until each is built it runs the base
// controller's nearest command, or sounds "BADGOLDSOUND" where the base has
// none.
#include "ide/editor/tvdev_controller.h"

namespace tv::ide {

void TVDevController::InsertText(std::optional<std::string_view> text, bool column) {
  if (!editable()) return;
  if (text.has_value() && !text->empty()) replace_selection(*text, column);
  else if (HasSelection()) delete_selection();
}

void TVDevController::OnCut() { (void)SECEditController::ExecuteCommand(kCmdCut); }
void TVDevController::OnDelete() { (void)SECEditController::ExecuteCommand(kCmdDelete); }
void TVDevController::OnBackspace() { (void)SECEditController::ExecuteCommand(kCmdBackspace); }
void TVDevController::OnCopy() { (void)SECEditController::ExecuteCommand(kCmdCopy); }
void TVDevController::OnFind() { (void)ShowFindDialog(false); }
void TVDevController::OnReplace() { (void)ShowFindDialog(true); }
void TVDevController::OnFindNext() { not_built(); }
void TVDevController::OnPaste() { (void)SECEditController::ExecuteCommand(kCmdPaste); }
void TVDevController::OnTrimPaste() { not_built(); }
void TVDevController::OnDefineFind() { not_built(); }

bool TVDevController::FindNextMatch(bool forward) { return SECEditController::FindNextMatch(forward); }
bool TVDevController::ShowFindDialog(bool replace) { return SECEditController::ShowFindDialog(replace); }
bool TVDevController::ClearSelection(bool repaint) { return SECEditController::ClearSelection(repaint); }

}  // namespace tv::ide
