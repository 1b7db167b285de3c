// TVDevController: bookmarks, the walks between them and "Where was I?"
// (through the host: the lists are the main window's), deletions that keep
// the marks in step, and the definition commands Show Definition and Go to
// definition.
#include <cstdio>

#include "ide/editor/tvdev_controller.h"
#include "ide/editor/tvdev_edit.h"

namespace tv::ide {

int TVDevController::DeleteRange(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (a < c && c < model_->GetLineCount()) {
    // The marks of the lines that go are removed, bit and list entry; the
    // model moves the later ones with their lines (and tells the lists). A
    // range that starts at the end of a line of text, or ends at the start
    // of one, leaves that line's text whole: its marks stay with it (Delete
    // at a line's end, a whole-line cut).
    const int32_t first = b > 0 && b >= model_->GetLineLength(a) ? a + 1 : a;
    const int32_t last = d == 0 && model_->GetLineLength(c) > 0 ? c - 1 : c;
    for (int32_t line = first; line <= last; ++line)
      for (int bit : {kAttrBookmark, kAttrSearchMark})
        if (model_->TestLineAttribute(line, bit)) model_->ToggleLineAttribute(line, bit);
  }
  return model_->DeleteText(a, b, c, d);
}

void TVDevController::OnToggleBookmark() {
  model_->ToggleLineAttribute(cursor_.line, kAttrBookmark);
  repaint_lines(cursor_.line, cursor_.line);
}

void TVDevController::OnNextBookmark() { host_->run_jump_command(this, 1083); }

void TVDevController::OnPreviousBookmark() { host_->run_jump_command(this, 1084); }

void TVDevController::OnWhereWasI() { host_->run_jump_command(this, 1117); }

std::string TVDevController::GetFindWordAtCursor(bool* builtin) {
  *builtin = false;
  const auto* model = dynamic_cast<const TVDevEdit*>(model_);
  std::string word;
  int32_t start = 0, end = 0;
  if (model != nullptr && model->GetWordSpan(cursor_.line, cursor_.col, &start, &end))
    (void)model_->GetText(&word, cursor_.line, start, cursor_.line, end);
  if (word.empty() || !host_->definition_known(word, builtin)) return std::string();
  return word;
}

void TVDevController::OnShowDefinition() {
  // The source tools' definition window finds routines and built-ins itself
  // (and shows its own not-found text); without them the frame is told.
  if (SourceToolsHooks* tools = host_->source_tools(); tools != nullptr && tools->run_command(*this, 1020)) return;
  bool builtin = false;
  const std::string word = GetFindWordAtCursor(&builtin);
  if (!word.empty()) {
    host_->show_definition(word);
    return;
  }
  // The word under the cursor, as the message names it.
  std::string asked;
  int32_t start = 0, end = 0;
  if (const auto* model = dynamic_cast<const TVDevEdit*>(model_);
      model != nullptr && model->GetWordSpan(cursor_.line, cursor_.col, &start, &end))
    (void)model_->GetText(&asked, cursor_.line, start, cursor_.line, end);
  char text[600];
  std::snprintf(text, sizeof text, "routine %s not defined", asked.substr(0, 500).c_str());
  host_->show_definition_text(text);
}

void TVDevController::OnGoToDefinition() {
  bool builtin = false;
  const std::string word = GetFindWordAtCursor(&builtin);
  if (!word.empty()) host_->go_to_routine(word);
}

}  // namespace tv::ide
