// TVDevController's editing commands and typing rules: motions with select
// mode, the line, word and character buffers, highlighting and copying lines
// and blocks, the saved selection, enclosed text, case and comment commands,
// insert and overstrike, typing, Enter with the language's indentation, Tab
// and BackTab. The text rules that need no controller are in
// ide/editor/language_edits.h.
#include <algorithm>

#include "ide/editor/language_edits.h"
#include "ide/editor/text_units.h"
#include "ide/editor/tvdev_controller.h"
#include "ide/editor/tvdev_edit.h"

namespace tv::ide {

namespace {

// The number of characters of a UTF-8 text.
size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); i += utf8_sequence_length(text, i)) ++n;
  return n;
}

}  // namespace

// ---- helpers ---------------------------------------------------------------

TVDevEdit* TVDevController::tvdev_model() const { return dynamic_cast<TVDevEdit*>(model_); }

bool TVDevController::in_source_file() const {
  const TVDevEdit* m = tvdev_model();
  return m && m->is_source_file();
}

SECEditLineCol TVDevController::clamped_cursor() const {
  return {cursor_.line, std::min(cursor_.col, model_->GetLineLength(cursor_.line))};
}

void TVDevController::place_cursor(SECEditLineCol p, bool horizontal) {
  MoveCaretTo(p.line, p.col, p.col > model_->GetLineLength(p.line));
  if (horizontal) goalX_ = caretPoint_.x;
  EnsureCaretVisible();
}

// The deletes the commands name "with mark adjustment" (DeleteRange).
void TVDevController::delete_keeping_marks(SECEditLineCol a, SECEditLineCol b) {
  if (a == b) return;
  (void)DeleteRange(a.line, a.col, b.line, b.col);
}

void TVDevController::insert_at_cursor(std::string_view text) {
  if (text.empty()) return;
  hide_caret();
  (void)InsertTextAtLine(cursor_.line, cursor_.col, text);
  show_caret();
}

void TVDevController::cut_into(std::string* buffer, SECEditLineCol a, SECEditLineCol b, bool keep_marks) {
  std::string text;
  if (a == b || !model_->GetText(&text, a.line, a.col, b.line, b.col)) return;   // nothing: the buffer stays
  hide_caret();
  if (keep_marks)
    delete_keeping_marks(a, b);
  else
    (void)model_->DeleteText(a.line, a.col, b.line, b.col);
  MoveCaretTo(a.line, a.col, false);
  show_caret();
  *buffer = std::move(text);
}

bool TVDevController::ClearSelection(bool repaint) {
  if (HasSelection()) {
    int32_t sl = 0, sc = 0, el = 0, ec = 0;
    (void)GetSelectionBounds(&sl, &sc, &el, &ec);
    savedSelection_ = {true, {{sl, sc}, {el, ec}, 0}, GetSelectedText()};
  }
  return SECEditController::ClearSelection(repaint);
}

bool TVDevController::ExtendSelectMode() {
  if (!selectMode_) return false;
  const int32_t last = model_->GetLastLine();
  anchor_.line = std::clamp(anchor_.line, 0, last);
  anchor_.col = std::clamp(anchor_.col, 0, model_->GetLineLength(anchor_.line));
  const SECEditLineCol to{cursor_.line, std::min(cursor_.col, model_->GetLineLength(cursor_.line))};
  if (HasSelection()) repaint_selection();
  selection_.start = anchor_;
  selection_.end = to;
  selection_.word = kSelStream;
  repaint_selection();
  return true;
}

void TVDevController::GetBlockBounds(int kind, int32_t* first, int32_t* last) const {
  tv::ide::GetBlockBounds(*model_, cursor_.line, kind, in_source_file(), first, last);
}

void TVDevController::GetExpandedIndent(int32_t line, std::string* text) const {
  *text = tv::ide::GetExpandedIndent(*model_, line);
}

void TVDevController::BlankOutText(std::string* text, int32_t line, int32_t col) const {
  *text = tv::ide::BlankOutText(*model_, *text, line, col);
}

// ---- motions ---------------------------------------------------------------

void TVDevController::motion(int32_t base) {
  if (!selectMode_) ClearSelection(true);
  const SECEditLineCol before = cursor_;
  if (base == kCmdPageUp) {
    page(-1, false);
    if (selectMode_) (void)ExtendSelectMode();
    stop_ = cursor_ == before;
    return;
  }
  const SECEditLineCol t = move_target(base);
  hide_caret();
  place_cursor(t, base != kCmdLineUp && base != kCmdLineDown);
  show_caret();
  (void)ExtendSelectMode();
  stop_ = cursor_ == before;
}

void TVDevController::OnMoveCharLeft() { motion(kCmdCharLeft); }
void TVDevController::OnMoveCharRight() { motion(kCmdCharRight); }
void TVDevController::OnMoveLineUp() { motion(kCmdLineUp); }
void TVDevController::OnMoveLineDown() { motion(kCmdLineDown); }
void TVDevController::OnPageUp() { motion(kCmdPageUp); }
void TVDevController::OnMoveWordLeft() { word_motion(false); }
void TVDevController::OnMoveWordRight() { word_motion(true); }

void TVDevController::word_motion(bool right) {
  if (!selectMode_) ClearSelection(true);
  const SECEditLineCol before = cursor_;
  const SECEditLineCol target = right ? word_right(cursor_) : word_left(cursor_);
  if (target != cursor_) place_cursor(target, true);
  (void)ExtendSelectMode();
  stop_ = target == before || cursor_ != target;
}

void TVDevController::OnPageDown() {
  if (!selectMode_) ClearSelection(true);
  const SECEditLineCol before = cursor_;
  const int32_t rows = viewport_->client_height() / viewport_->line_height();
  const int32_t last = model_->GetLastLine();
  // The rows the window shows less two: near the end the cursor lands on the
  // line before the last; it never goes up.
  int32_t target = std::max(std::min(before.line + rows - 1, last) - 1, 0);
  target = std::max(target, before.line);
  const int32_t moved = target - before.line;
  if (moved > 0) {
    const int32_t x = useGoalX_ ? goalX_ : caretPoint_.x;
    const int32_t lh = viewport_->line_height();
    viewport_->scroll_to(std::clamp(viewport_->first_line() + moved, 0, last), viewport_->first_column());
    const SECEditLineCol p = PointToLineCol({x, caretPoint_.y + moved * lh});
    MoveCaretTo(p.line, p.col, false);
    viewport_->invalidate_all();
    EnsureCaretVisible();
  }
  (void)ExtendSelectMode();
  stop_ = cursor_ == before;
}

void TVDevController::OnMoveBeginLine() { line_motion({cursor_.line, 0}); }

void TVDevController::OnMoveBeginThisOrPreviousLine() {
  if (cursor_.col == 0 && cursor_.line > 0)
    line_motion({cursor_.line - 1, 0});
  else
    line_motion({cursor_.line, 0});
}

void TVDevController::OnMoveEndLine() {
  const int32_t len = model_->GetLineLength(cursor_.line);
  if (cursor_.col == len && cursor_.line < model_->GetLastLine())
    line_motion({cursor_.line + 1, model_->GetLineLength(cursor_.line + 1)});
  else
    line_motion({cursor_.line, len});
}

void TVDevController::OnMoveEndOrBeginLine() {
  const int32_t len = model_->GetLineLength(cursor_.line);
  line_motion({cursor_.line, cursor_.col == len ? 0 : len});
}

void TVDevController::OnMoveBeginNextLine() {
  const int32_t len = model_->GetLineLength(cursor_.line);
  if (cursor_.line < model_->GetLastLine()) {
    line_motion({cursor_.line + 1, 0});
    return;
  }
  line_motion({cursor_.line, len});
  if (len > 0 && editable()) {
    // The end of the document: a new empty line to go to.
    hide_caret();
    (void)model_->InsertTextAt(cursor_.line, len, model_->line_break());
    MoveCaretTo(model_->GetLastLine(), 0, false);
    EnsureCaretVisible();
    show_caret();
    (void)ExtendSelectMode();
  }
}

void TVDevController::OnMoveTopOfFile() { line_motion({0, 0}); }

void TVDevController::OnMoveBottomOfFile() {
  const int32_t last = model_->GetLastLine();
  line_motion({last, model_->GetLineLength(last)});
}

// The line motions never set the stop flag: "Move to beginning of line" in a
// macro must not end it on a line where the cursor already stands there.
void TVDevController::line_motion(SECEditLineCol to) {
  if (!selectMode_) ClearSelection(true);
  hide_caret();
  place_cursor(to, true);
  show_caret();
  (void)ExtendSelectMode();
}

void TVDevController::OnInsertBlankLinePrior() {
  if (!editable()) return;
  ClearSelection(true);
  const int32_t line = cursor_.line;
  hide_caret();
  (void)model_->InsertTextAt(line, 0, model_->line_break());
  MoveCaretTo(line, 0, false);
  EnsureCaretVisible();
  show_caret();
}

// ---- select mode, highlighting, copying --------------------------------------

void TVDevController::OnToggleSelectMode() {
  selectMode_ = !selectMode_;
  if (selectMode_)
    anchor_ = clamped_cursor();
  else
    ClearSelection(true);
  host_->indicators_changed();
}

void TVDevController::select_keeping_cursor(SECEditLineCol a, SECEditLineCol b) {
  const SECEditLineCol keep = cursor_;
  SuspendCaretUpdates(false);
  SelectRange(a, b, kSelStream);
  MoveCaretTo(keep.line, keep.col, keep.col > model_->GetLineLength(keep.line));
  SuspendCaretUpdates(true);
}

void TVDevController::OnHighlightLine() {
  const int32_t l = cursor_.line;
  select_keeping_cursor({l, 0}, {l, model_->GetLineLength(l)});
}

void TVDevController::OnHighlightParagraph() {
  int32_t first = 0, last = 0;
  GetBlockBounds(0, &first, &last);
  select_keeping_cursor({first, 0}, {last, model_->GetLineLength(last)});
}

void TVDevController::copy_lines(int32_t first, int32_t last) {
  if (HasStableSelection()) {
    (void)copy();
    if (selectMode_) {
      selectMode_ = false;
      host_->indicators_changed();
    }
    ClearSelection(true);
    return;
  }
  const SECEditLineCol a{first, 0};
  const SECEditLineCol b{last, model_->GetLineLength(last)};
  std::string text;
  (void)model_->GetText(&text, a.line, a.col, b.line, b.col);
  if (clipboard_) clipboard_->set({ClipboardTextFromBytes(text), false});
  savedSelection_ = {true, {a, b, 0}, text};
}

void TVDevController::OnCopySelectedLine() { copy_lines(cursor_.line, cursor_.line); }

void TVDevController::OnCopyParagraph() {
  int32_t first = 0, last = 0;
  GetBlockBounds(0, &first, &last);
  copy_lines(first, last);
}

void TVDevController::OnRestoreSelection() {
  if (!savedSelection_.valid) return;
  const SECEditLineColPair s = savedSelection_.bounds;
  std::string now;
  if (!model_->GetText(&now, s.start.line, s.start.col, s.end.line, s.end.col) || now != savedSelection_.text) {
    savedSelection_ = {};
    return;
  }
  SuspendCaretUpdates(false);
  SelectRange(s.start, s.end, kSelStream);
  const int32_t rows = std::max(viewport_->client_height() / viewport_->line_height(), 1);
  const int32_t top = viewport_->first_line();
  if (s.end.line < top || s.end.line >= top + rows) {
    const int32_t height = s.end.line - s.start.line + 1;
    viewport_->scroll_to(height > rows ? s.end.line - rows + 1 : s.start.line, viewport_->first_column());
    viewport_->invalidate_all();
  }
  SuspendCaretUpdates(true);
}

void TVDevController::OnSelectAll() {
  const SECEditLineCol keep = cursor_;
  const int32_t top = viewport_->first_line();
  const int32_t left = viewport_->first_column();
  SuspendCaretUpdates(false);
  select_all();
  MoveCaretTo(keep.line, keep.col, keep.col > model_->GetLineLength(keep.line));
  viewport_->scroll_to(top, left);
  SuspendCaretUpdates(true);
  viewport_->invalidate_all();
}

void TVDevController::OnSelectEnclosedText() {
  if (HasSelection()) {
    ClearSelection(true);
    return;
  }
  int32_t s = 0, e = 0;
  if (!FindEnclosedText(model_->line_text(cursor_.line), cursor_.col, &s, &e)) {
    PlayBadGoldSound();
    return;
  }
  SelectRange({cursor_.line, s}, {cursor_.line, e}, kSelStream);
}

// ---- cut buffers -----------------------------------------------------------

void TVDevController::OnDeleteToBeginLine() {
  if (!editable()) return;
  const SECEditLineCol c = clamped_cursor();
  cut_into(&lineBuffer_, {c.line, 0}, c, false);
}

void TVDevController::OnDeleteToEndOfLine() {
  if (!editable()) return;
  if (HasStableSelection()) {
    int32_t sl = 0, sc = 0, el = 0, ec = 0;
    (void)GetSelectionBounds(&sl, &sc, &el, &ec);
    selection_.Clear();
    repaint_lines(sl, el);
    hide_caret();
    delete_keeping_marks({sl, sc}, {el, ec});
    MoveCaretTo(sl, sc, false);
    show_caret();
  }
  const SECEditLineCol c = clamped_cursor();
  cut_into(&lineBuffer_, c, {c.line, model_->GetLineLength(c.line)}, true);
}

void TVDevController::OnDeleteCurrentLine() {
  if (!editable()) return;
  ClearSelection(true);
  const int32_t l = cursor_.line;
  const SECEditLineCol end = l < model_->GetLastLine() ? SECEditLineCol{l + 1, 0}
                                                       : SECEditLineCol{l, model_->GetLineLength(l)};
  cut_into(&lineBuffer_, {l, 0}, end, true);
}

void TVDevController::OnPasteCurrentLine() {
  if (editable()) insert_at_cursor(lineBuffer_);
}

void TVDevController::OnDeleteCurrentWord() {
  if (!editable()) return;
  const SECEditLineCol c = clamped_cursor();
  const std::string_view t = model_->line_text(c.line);
  const size_t at = static_cast<size_t>(c.col);
  auto blanks_from = [&](size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    return static_cast<int32_t>(i);
  };
  if (at >= t.size() || t[at] == ' ' || t[at] == '\t') {
    // In blanks: the run of blanks and tabs from the cursor on.
    cut_into(&wordBuffer_, c, {c.line, blanks_from(at)}, false);
    return;
  }
  int32_t s = 0, e = 0;
  if (!word_around(c, &s, &e)) return;
  cut_into(&wordBuffer_, {c.line, s}, {c.line, blanks_from(static_cast<size_t>(e))}, false);
}

void TVDevController::OnDeleteToEndOfWord() {
  if (!editable()) return;
  const SECEditLineCol c = clamped_cursor();
  const std::string_view t = model_->line_text(c.line);
  const size_t at = static_cast<size_t>(c.col);
  if (at >= t.size() || t[at] == ' ' || t[at] == '\t') return;
  int32_t s = 0, e = 0;
  if (!word_around(c, &s, &e)) return;
  size_t end = static_cast<size_t>(e);
  while (end < t.size() && (t[end] == ' ' || t[end] == '\t')) ++end;
  cut_into(&wordBuffer_, c, {c.line, static_cast<int32_t>(end)}, false);
}

void TVDevController::OnPasteCurrentWord() {
  if (editable()) insert_at_cursor(wordBuffer_);
}

void TVDevController::OnDeleteCurrentChar() {
  if (!editable()) return;
  const SECEditLineCol c = clamped_cursor();
  const std::string_view t = model_->line_text(c.line);
  SECEditLineCol end;
  if (static_cast<size_t>(c.col) < t.size())
    end = {c.line, c.col + static_cast<int32_t>(utf8_sequence_length(t, static_cast<size_t>(c.col)))};
  else if (c.line < model_->GetLastLine())
    end = {c.line + 1, 0};   // the line break: the next line is joined
  else
    return;
  cut_into(&charBuffer_, c, end, true);
}

void TVDevController::OnPasteCurrentChar() {
  if (editable()) insert_at_cursor(charBuffer_);
}

void TVDevController::OnDeleteToNextWord() {
  if (!editable()) return;
  const SECEditLineCol c = clamped_cursor();
  const SECEditLineCol next = word_right(c);
  if (next == c) {
    stop_ = true;
    return;
  }
  hide_caret();
  delete_keeping_marks(c, next);
  MoveCaretTo(c.line, c.col, false);
  show_caret();
}

// ---- case and comments -----------------------------------------------------

void TVDevController::convert_case(int how) {
  if (!editable()) return;
  if (how != 2 && !HasStableSelection()) {
    // Nothing selected: the character right of the cursor, as Shift+Right.
    extend_command(kCmdExtendCharRight);
  }
  if (!HasStableSelection()) return;
  const std::string text = GetSelectedText();
  const std::string changed = how == 2 ? ReverseCase(text) : ChangeCaseOutsideQuotes(text, how == 1);
  const bool column = selection_.mode() == kSelColumn;
  if (column) {
    const int32_t first = std::min(selection_.start.line, selection_.end.line);
    int32_t s = 0, e = 0;
    (void)GetColumnRange(first, &s, &e);
    MoveCaretTo(first, s, true);
  }
  lastTypingSerial_ = 0;
  replace_selection(changed, column);
  SECEditController::ClearSelection(true);
}

void TVDevController::OnLowerCase() { convert_case(0); }
void TVDevController::OnUpperCase() { convert_case(1); }
void TVDevController::OnReverseCase() { convert_case(2); }

void TVDevController::OnComment() {
  if (!editable()) return;
  int32_t first = cursor_.line, last = cursor_.line;
  if (HasStableSelection()) {
    int32_t sc = 0, ec = 0;
    (void)GetSelectionBounds(&first, &sc, &last, &ec);
    if (ec == 0 && last > first) --last;   // a last line selected only up to its start
  }
  int32_t a = 0, b = 0;
  if (CommentRange(*model_, first, last, &a, &b)) {
    const bool opened = !model_->grouping();
    if (opened) model_->GroupCommands(true);
    hide_caret();
    for (int32_t l = a; l <= b; ++l) {
      if (CommentLineAdds(model_->line_text(l)))
        (void)model_->InsertTextAt(l, 0, "//");
      else
        (void)model_->DeleteText(l, 0, l, 2);
    }
    show_caret();
    if (opened) model_->GroupCommands(false);
  }
  ClearSelection(true);
  OnMoveBeginNextLine();
}

// ---- insert and overstrike -------------------------------------------------

void TVDevController::OnUndo() { (void)SECEditController::ExecuteCommand(kCmdUndo); }
void TVDevController::OnRedo() { (void)SECEditController::ExecuteCommand(kCmdRedo); }

void TVDevController::OnSetOverstrike() { model_->SetOverstrike(true); }
void TVDevController::OnSetInsert() { model_->SetOverstrike(false); }
void TVDevController::OnToggleInsertOverstrike() { model_->SetOverstrike(!model_->GetOverstrike()); }

// ---- typing, Enter, Tab, BackTab -------------------------------------------

void TVDevController::reset_highlight() {
  if (TVDevEdit* m = tvdev_model()) m->SetLineHighlight(cursor_.line, false);
}

void TVDevController::TypeText(std::string_view text) {
  if (!sourceWindow_) {
    SECEditController::TypeText(text);
    return;
  }
  if (!editable() || text.empty()) return;
  reset_highlight();
  if (model_->grouping()) model_->GroupCommands(false);
  if (!model_->GetOverstrike()) {
    if ((HasSelection() && !selectMode_) || char_count(text) == 2) {
      lastTypingSerial_ = 0;
      replace_selection(text, false);
      AutoWrapLine();
      (void)ExtendSelectMode();
      return;
    }
    // Select mode: the text goes in at the cursor, the selection follows.
    if (selectMode_) selection_.Clear();
  }
  SECEditController::TypeText(text);
  AutoWrapLine();
  (void)ExtendSelectMode();
}

void TVDevController::OnEnter() {
  if (!editable()) return;
  if (model_->GetOverstrike()) {
    if (!selectMode_) ClearSelection(true);
    if (cursor_.line < model_->GetLastLine()) place_cursor({cursor_.line + 1, 0}, true);
    (void)ExtendSelectMode();
    return;
  }
  hide_caret();
  const bool opened = !model_->grouping();
  if (opened) model_->GroupCommands(true);
  int32_t remembered = -1;
  if (selectMode_ || !HasStableSelection()) {
    if (selectMode_) selection_.Clear();
    const int32_t len = model_->GetLineLength(cursor_.line);
    if (cursor_.col > len) {
      if (model_->IsLineBlank(cursor_.line))
        remembered = model_->ConvertColumn(len, false, cursor_.line) + cursor_.col - len;
      MoveCaretTo(cursor_.line, len, false);
    }
    (void)model_->InsertTextAt(cursor_.line, cursor_.col, model_->line_break());
  } else {
    replace_selection(model_->line_break(), false);
  }
  const SECEditLangConfig* cfg = GetSettings();
  const int32_t line = cursor_.line;
  if (cfg && cfg->GetAutoIndent() && line > 0) {
    const int32_t ended = line - 1;
    // The blanks and tabs of the ended line, less what a pending wrap of a
    // routine statement carried to it; then in display columns.
    int32_t width = 0;
    SourceToolsHooks* tools = host_ ? host_->source_tools() : nullptr;
    if (remembered >= 0) {
      width = tools ? tools->new_line_indent(*this, remembered) : remembered;
    } else {
      const int32_t count = model_->GetIndentLength(ended);
      width = model_->ConvertColumn(tools ? tools->new_line_indent(*this, count) : count, false, ended);
    }
    if (in_source_file()) width += IndentKeywordStep(model_->line_text(ended));
    if (width > 0) {
      const std::string ws = model_->BuildIndent(width, {line, 0}, true);
      (void)model_->InsertTextAt(line, 0, ws);
      MoveCaretTo(line, static_cast<int32_t>(ws.size()), false);
    }
  }
  if (opened) model_->GroupCommands(false);
  lastTypingSerial_ = 0;
  EnsureCaretVisible();
  show_caret();
  (void)ExtendSelectMode();
}

bool TVDevController::whole_line_range(int32_t* first, int32_t* last) {
  if (!HasStableSelection()) return false;
  const SECEditLineCol a = std::min(selection_.start, selection_.end);
  SECEditLineCol b = std::max(selection_.start, selection_.end);
  if (selection_.mode() != kSelLine && a.line == b.line) return false;
  if (selection_.mode() == kSelStream && b.col == 0 && b.line > a.line) {
    // A last line selected only up to its start is left out.
    b = {b.line - 1, model_->GetLineLength(b.line - 1)};
    if (selection_.end > selection_.start)
      selection_.end = b;
    else
      selection_.start = b;
  }
  *first = a.line;
  *last = b.line;
  return true;
}

void TVDevController::rewrite_indent(int32_t line, int32_t width) {
  const int32_t n = model_->GetIndentLength(line);
  if (n > 0) (void)model_->DeleteText(line, 0, line, n);
  if (width > 0) (void)model_->InsertTextAt(line, 0, std::string(static_cast<size_t>(width), ' '));
}

void TVDevController::OnTab() {
  if (!editable()) return;
  reset_highlight();
  if (IsColumnSelection()) {
    tab();
    return;
  }
  int32_t first = 0, last = 0;
  if (whole_line_range(&first, &last)) {
    const bool several = last > first;
    TVDevEdit* m = tvdev_model();
    edit_selected_lines(first, last, [this, several, m](int32_t l) {
      if (model_->IsLineBlank(l)) return;
      const int32_t n = model_->GetIndentLength(l);
      int32_t at = n;
      if (n > 1) {
        const std::string blanks = tv::ide::GetExpandedIndent(*model_, l);
        rewrite_indent(l, static_cast<int32_t>(blanks.size()));
        at = static_cast<int32_t>(blanks.size());
      }
      if (several && m)
        (void)m->InsertIndentStep(l, at);
      else
        (void)model_->InsertTab(l, at);
    });
    return;
  }
  if (!HasStableSelection() && model_->GetOverstrike() && cursor_.col < model_->GetLineLength(cursor_.line)) {
    tab();   // to the next tab stop, nothing inserted
    return;
  }
  const bool opened = !model_->grouping();
  if (opened) model_->GroupCommands(true);
  bool done = false;
  if (in_source_file()) done = CompleteTabAtCursor();
  if (!done) {
    if (selectMode_) selection_.Clear();
    hide_caret();
    fill_virtual_space();
    (void)model_->InsertTab(cursor_.line, cursor_.col);
    show_caret();
  }
  if (opened) model_->GroupCommands(false);
  lastTypingSerial_ = 0;
  (void)ExtendSelectMode();
}

void TVDevController::OnBackTab() {
  if (!editable() || IsColumnSelection()) return;
  int32_t first = 0, last = 0;
  if (whole_line_range(&first, &last)) {
    const bool single = first == last;
    edit_selected_lines(first, last, [this, single](int32_t l) {
      const int32_t width = static_cast<int32_t>(tv::ide::GetExpandedIndent(*model_, l).size());
      if (width == 0) return;
      rewrite_indent(l, BackTabIndentWidth(width, single));
    });
    return;
  }
  ClearSelection(true);
  if (cursor_.col == 0) return;
  const int32_t len = model_->GetLineLength(cursor_.line);
  const int32_t inside = std::min(cursor_.col, len);
  const int32_t display = model_->ConvertColumn(inside, false, cursor_.line) + (cursor_.col - inside);
  const int32_t target = BackTabColumn(display);
  const int32_t end_display = model_->ConvertColumn(len, false, cursor_.line);
  const int32_t col = target > end_display ? len + (target - end_display)
                                           : model_->ConvertColumn(target, true, cursor_.line);
  hide_caret();
  place_cursor({cursor_.line, col}, true);
  show_caret();
}

}  // namespace tv::ide

