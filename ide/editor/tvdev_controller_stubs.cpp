// TVDevController: the commands whose subsystems (templates, expansions,
// documentation, the organiser, margins, bookmarks and jumps, definitions,
// sorting, SmartCopy) are not built yet. Each sounds "BADGOLDSOUND"; whoever
// builds one moves it into the file of its subsystem and deletes it here.
#include "ide/editor/tvdev_controller.h"

namespace tv::ide {

void TVDevController::OnNextBookmark() { not_built(); }

void TVDevController::OnPreviousBookmark() { not_built(); }

void TVDevController::OnToggleBookmark() { not_built(); }

void TVDevController::OnWhereWasI() { not_built(); }

void TVDevController::OnGoToDefinition() { not_built(); }

}  // namespace tv::ide
