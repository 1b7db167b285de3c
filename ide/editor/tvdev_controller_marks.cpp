// TVDevController: bookmarks, the walks between them and "Where was I?"
// (through the host: the lists are the main window's), deletions that keep
// the marks in step, the definition commands Show Definition and Go to
// definition, the source window's context menu, scrolling a line into view
// and the wheel.
#include <algorithm>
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

void TVDevController::OnDescribeIncludeFile() {
  // The cursor line's file: the menu put the cursor on the clicked line.
  const std::string path = host_->found_include_file(std::string(model_->line_text(clamped_cursor().line)));
  if (!path.empty()) host_->show_file_comment(path);
}

void TVDevController::OnContextMenu(EditPoint client) {
  if (!sourceWindow_) {
    SECEditController::OnContextMenu(client);
    return;
  }
  client = context_menu_point(client);
  std::vector<EditMenuItem> items = LoadContextMenu();
  UpdateContextMenu(&items);
  if (!items.empty()) {
    bool builtin = false;
    if (!GetFindWordAtCursor(&builtin).empty()) {
      items.push_back({0, "", true});
      items.push_back({kCmdMenuShowDefinition, kMenuShowDefinition, true});
      if (!builtin) items.push_back({kCmdMenuGoToDefinition, kMenuGoToDefinition, true});
    } else if (!host_->found_include_file(std::string(model_->line_text(clamped_cursor().line))).empty()) {
      items.push_back({0, "", true});
      items.push_back({kCmdMenuDescribeInclude, kMenuDescribeInclude, true});
    }
  }
  items.push_back({kCmdMenuResetToolbars, kMenuResetToolbars, true});
  hide_caret();
  viewport_->show_context_menu(client, items);
  show_caret();
}

// ---- scrolling ------------------------------------------------------------------

void TVDevController::GetVisibleLines(int32_t* first, int32_t* last, int32_t* line_height) const {
  *line_height = std::max(1, viewport_->line_height());
  *first = viewport_->first_line();
  *last = *first + viewport_->client_height() / *line_height;
}

void TVDevController::ScrollToTopLine(int32_t line, int32_t /*line_height*/) {
  viewport_->scroll_to(std::clamp(line, 0, std::max(0, model_->GetLastLine())), viewport_->first_column());
  viewport_->invalidate_all();
  PlaceCaret();
}

void TVDevController::ScrollLineToCenter(int32_t line) {
  if (line < 0) line = cursor_.line;
  int32_t first = 0, last = 0, height = 1;
  GetVisibleLines(&first, &last, &height);
  const int32_t rows = std::max(1, viewport_->client_height() / height);
  ScrollToTopLine(std::max(0, line - rows / 2), height);
}

void TVDevController::GoToLineCol(int32_t line, int32_t column, int32_t last_line) {
  if (line < 0 || line >= model_->GetLineCount()) return;
  MoveCaretTo(line, column, false);
  int32_t first = 0, last = 0, height = 1;
  GetVisibleLines(&first, &last, &height);
  // A line only partly shown at the bottom does not count as visible.
  const int32_t rows = std::max(1, viewport_->client_height() / height);
  if (last_line < first || last_line >= first + rows) ScrollToTopLine(last_line, height);
  // Sideways the caret is brought into view (its line is, or is meant not
  // to be).
  const int32_t top = viewport_->first_line();
  if (cursor_.line >= top && cursor_.line < top + rows) EnsureCaretVisible();
}

void TVDevController::OnMouseWheelLines(int32_t delta) {
  // Integer division truncates toward zero: half a notch scrolls nothing.
  const int32_t lines = delta / -120 * 2;
  if (lines != 0) ScrollByLines(lines, 0);
}

}  // namespace tv::ide
