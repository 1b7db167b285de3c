// TVDevController: moving down or up by a number of lines ("How many
// lines?") and Sort Text over the selected lines (sort_text.h holds the
// rules).
#include <string>
#include <vector>

#include "ide/editor/tvdev_controller.h"

namespace tv::ide {

namespace {

void go_lines(TVDevController& c, TVDevHost* host, bool down) {
  const std::optional<int32_t> n = host->ask_number(kGoLinesTitle, "", 0, 0, kGoLinesMax);
  if (!n.has_value()) return;
  SECEdit* model = c.GetEdit();
  const int32_t target = go_lines_target(c.GetCaretPos().line, *n, down, model->GetLineCount());
  if (target < 0) return;
  (void)c.ClearSelection(true);
  c.GoToLineCol(target, 0, target);
}

}  // namespace

void TVDevController::OnGoDown() { go_lines(*this, host_, true); }

void TVDevController::OnGoUp() { go_lines(*this, host_, false); }

void TVDevController::OnSortText() {
  if (!editable()) return;
  const std::optional<SortTextChoice> choice = host_->ask_sort_text(GetCaretPos().col + 1);
  if (!choice.has_value()) return;
  SECEdit* model = GetEdit();
  int32_t sl = 0, sc = 0, el = 0, ec = 0;
  const bool selected = HasSelection() && GetSelectionBounds(&sl, &sc, &el, &ec);
  const SortLineRange range = sort_line_range(selected, sl, el, ec, model->GetLineCount());
  if (range.last < range.first) return;
  std::vector<std::string> lines;
  for (int32_t l = range.first; l <= range.last; ++l) lines.emplace_back(model->line_text(l));
  lines = sort_text_lines(std::move(lines), *choice);
  const std::string brk = model->line_break();
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    joined += lines[i];
    if (i + 1 < lines.size() || range.ends_with_break) joined += brk;
  }
  // Whole lines are replaced: from column 0 of the first to the end of the
  // last (or the start of the line after it).
  const SECEditLineCol start{range.first, 0};
  const SECEditLineCol end = range.ends_with_break ? SECEditLineCol{range.last + 1, 0}
                                                   : SECEditLineCol{range.last, model->GetLineRawLength(range.last)};
  SelectRange(start, end, kSelStream);
  InsertText(std::string_view(joined), false);
}

}  // namespace tv::ide
