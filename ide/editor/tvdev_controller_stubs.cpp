// TVDevController: the commands whose subsystems (templates, expansions,
// documentation, the organiser, margins, bookmarks and jumps, definitions,
// sorting, SmartCopy) are not built yet. Each sounds "BADGOLDSOUND"; whoever
// builds one moves it into the file of its subsystem and deletes it here.
#include "ide/editor/tvdev_controller.h"

namespace tv::ide {

void TVDevController::OnAlignEqualSigns() { not_built(); }

void TVDevController::OnGenerateDebugTrace() { not_built(); }

void TVDevController::OnDocumentRoutine() { not_built(); }

void TVDevController::OnFixupLine() { not_built(); }

void TVDevController::OnFixupParagraph() { not_built(); }

void TVDevController::OnFixupLineNoFill() { not_built(); }

void TVDevController::OnFixupParagraphNoFill() { not_built(); }

void TVDevController::OnGoDown() { not_built(); }

void TVDevController::OnGoUp() { not_built(); }

void TVDevController::OnOrganizeCode() { not_built(); }

void TVDevController::OnProgramTemplate() { not_built(); }

void TVDevController::OnRoutineTemplate() { not_built(); }

void TVDevController::OnSmartCopy() { not_built(); }

void TVDevController::OnSortText() { not_built(); }

void TVDevController::OnSubstituteExpansion() { not_built(); }

}  // namespace tv::ide
