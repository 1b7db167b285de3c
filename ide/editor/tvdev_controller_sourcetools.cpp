// TVDevController: the source tools' commands (templates, documentation,
// alignment, the organiser, the margin, expansions, the definition window),
// the Tab completion and the automatic wrap. Their work lies in
// ide/sourcetools; the host hands the controller to it (SourceToolsHooks).
#include "ide/editor/tvdev_controller.h"

namespace tv::ide {

namespace {

// Runs `id` through the host's source tools, or sounds.
void run_source_tool(TVDevController& c, TVDevHost* host, int32_t id) {
  SourceToolsHooks* tools = host ? host->source_tools() : nullptr;
  if (!tools || !tools->run_command(c, id)) c.PlayBadGoldSound();
}

}  // namespace

bool TVDevController::CompleteTabAtCursor() {
  if (tabCompletion_) return tabCompletion_(*this);
  SourceToolsHooks* tools = host_ ? host_->source_tools() : nullptr;
  return tools && !HasSelection() && tools->complete_at_cursor(*this);
}

void TVDevController::AutoWrapLine() {
  if (SourceToolsHooks* tools = host_ ? host_->source_tools() : nullptr) tools->after_typing(*this);
}

void TVDevController::OnProgramTemplate() { run_source_tool(*this, host_, 1120); }
void TVDevController::OnRoutineTemplate() { run_source_tool(*this, host_, 1121); }
void TVDevController::OnDocumentRoutine() { run_source_tool(*this, host_, 1122); }
void TVDevController::OnAlignEqualSigns() { run_source_tool(*this, host_, 1123); }
void TVDevController::OnGenerateDebugTrace() { run_source_tool(*this, host_, 1124); }
void TVDevController::OnSubstituteExpansion() { run_source_tool(*this, host_, 1129); }
void TVDevController::OnOrganizeCode() { run_source_tool(*this, host_, 1013); }
void TVDevController::OnFixupLine() { run_source_tool(*this, host_, 1015); }
void TVDevController::OnFixupParagraph() { run_source_tool(*this, host_, 1028); }
void TVDevController::OnFixupLineNoFill() { run_source_tool(*this, host_, 1023); }
void TVDevController::OnFixupParagraphNoFill() { run_source_tool(*this, host_, 1022); }

}  // namespace tv::ide
