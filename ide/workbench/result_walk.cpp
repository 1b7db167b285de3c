// The output panes' result walks and the Find pane's jump (see result_walk.h).
#include "ide/workbench/result_walk.h"

#include <algorithm>

namespace tv::ide {

bool is_result_line(std::string_view line) { return line.substr(0, 5) == "    ("; }

int32_t next_result_line(const std::vector<std::string>& lines, int32_t caret_line, bool forward) {
  const auto count = static_cast<int32_t>(lines.size());
  if (count == 0) return -1;
  const int32_t from = caret_line < 0 ? 0 : caret_line >= count ? count - 1 : caret_line;
  const int32_t step = forward ? 1 : count - 1;   // -1, wrapping
  const int32_t start = (from + step) % count;
  int32_t line = start;
  do {
    if (is_result_line(lines[static_cast<size_t>(line)])) return line;
    line = (line + step) % count;
  } while (line != start);
  return -1;
}

bool parse_find_jump(const std::vector<std::string>& lines, size_t clicked, ResultJump* jump) {
  ResultJump found;
  if (!parse_result_jump(lines, clicked, &found) || found.line_number < 1) return false;
  found.line = found.line_number - 1;
  found.column = 0;
  *jump = std::move(found);
  return true;
}

bool can_record_location(FrameState& frame, SECEdit* model, int32_t line) {
  const LineMark here{model, line};
  if (std::find(frame.search_marks.begin(), frame.search_marks.end(), here) != frame.search_marks.end()) return false;
  if (frame.search_marks.size() >= kRecordedLocations) {
    const LineMark oldest = frame.search_marks.front();
    if (oldest.model->TestLineAttribute(oldest.line, kAttrSearchMark))
      oldest.model->ToggleLineAttribute(oldest.line, kAttrSearchMark);
    else
      frame.line_mark_changed(oldest.model, oldest.line, kAttrSearchMark, false);
  }
  return true;
}

}  // namespace tv::ide
