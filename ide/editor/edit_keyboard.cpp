// SECEditController's keyboard: the accelerator table's commands, moving and
// extending, typing with undo merging, Enter, Tab and Shift+Tab, deleting,
// the line and case commands, and the clipboard with column blocks.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "ide/editor/edit_controller.h"
#include "ide/editor/text_units.h"

namespace tv::ide {

namespace {

bool is_move(int32_t id) {
  switch (id) {
    case kCmdCharLeft:
    case kCmdCharRight:
    case kCmdWordLeft:
    case kCmdWordRight:
    case kCmdLineUp:
    case kCmdLineDown:
    case kCmdPageUp:
    case kCmdPageDown:
    case kCmdHome:
    case kCmdEnd:
    case kCmdDocStart:
    case kCmdDocEnd:
      return true;
    default:
      return false;
  }
}

// The plain move behind an extending one.
int32_t base_of_extend(int32_t id) {
  switch (id) {
    case kCmdExtendCharLeft: return kCmdCharLeft;
    case kCmdExtendCharRight: return kCmdCharRight;
    case kCmdExtendWordLeft: return kCmdWordLeft;
    case kCmdExtendWordRight: return kCmdWordRight;
    case kCmdExtendLineUp: return kCmdLineUp;
    case kCmdExtendLineDown: return kCmdLineDown;
    case kCmdExtendPageUp: return kCmdPageUp;
    case kCmdExtendPageDown: return kCmdPageDown;
    case kCmdExtendHome: return kCmdHome;
    case kCmdExtendEnd: return kCmdEnd;
    case kCmdExtendDocStart: return kCmdDocStart;
    case kCmdExtendDocEnd: return kCmdDocEnd;
    default: return 0;
  }
}

bool is_horizontal(int32_t id) {
  return id != kCmdLineUp && id != kCmdLineDown && id != kCmdPageUp && id != kCmdPageDown;
}

bool is_editing(int32_t id) {
  switch (id) {
    case kCmdNewLine:
    case kCmdTab:
    case kCmdBackTab:
    case kCmdBackspace:
    case kCmdDelete:
    case kCmdDeleteWordLeft:
    case kCmdDeleteWordRight:
    case kCmdCutLine:
    case kCmdDeleteLine:
    case kCmdLowerCase:
    case kCmdUpperCase:
    case kCmdCut:
    case kCmdPaste:
    case kCmdUndo:
    case kCmdRedo:
      return true;
    default:
      return false;
  }
}

// Lower or upper case, character by character (text_units.h).
std::string change_case(std::string_view text, bool upper) {
  std::string out(text);
  for (size_t i = 0; i < out.size();) i += change_letter_case(&out, i, upper ? LetterCase::kUpper : LetterCase::kLower);
  return out;
}

}  // namespace

// ---- entry points ----------------------------------------------------------

bool SECEditController::OnKeyDown(int32_t key, uint32_t modifiers) {
  const int32_t id = lookup_accelerator(key, modifiers);
  if (id == 0 || id == kCmdNextPane || id == kCmdPreviousPane) return false;
  (void)ExecuteCommand(id);
  return true;
}

void SECEditController::OnChar(std::string_view utf8) {
  std::string text;
  for (const char c : utf8)
    if (static_cast<unsigned char>(c) >= 32 && c != 127) text.push_back(c);
  if (text.empty() || !editable()) return;
  hide_caret();
  TypeText(text);
  show_caret();
}

bool SECEditController::IsCommandEnabled(int32_t id) const {
  if (is_editing(id) && (IsEditReadOnly() || mouseSelecting_)) return false;
  switch (id) {
    case kCmdCopy:
      return !(model_->GetLineCount() == 1 && model_->GetLineLength(0) == 0);
    case kCmdCut:
      return HasStableSelection();
    case kCmdPaste:
      return clipboard_ && clipboard_->has_text();
    case kCmdUndo:
      return model_->undo_count() > 0 || model_->grouping();
    case kCmdRedo:
      return model_->redo_count() > 0;
    case kCmdFind:
    case kCmdReplace:
    case kCmdFindNext:
    case kCmdFindPrevious:
    case kCmdFindNextSelected:
    case kCmdFindPreviousSelected:
    case kCmdEditFontAndColors:
      return false;   // the find dialog and the font dialog come later
    default:
      break;
  }
  if (id >= kCmdNextAttribute && id < kCmdClearAttribute + kAttributeCommandCount)
    return model_->CountLinesWithAttribute((id - kCmdToggleAttribute) % kAttributeCommandCount) > 0;
  return true;
}

bool SECEditController::IsCommandChecked(int32_t id) const {
  if (id == kCmdToggleWhitespace) return GetSettings() && GetSettings()->GetShowWhitespace();
  if (id == kCmdToggleOverstrike) return model_->GetOverstrike();
  return false;
}

bool SECEditController::ExecuteCommand(int32_t id) {
  if (is_editing(id) && !editable()) return false;
  if (is_move(id)) {
    move_command(id);
    return true;
  }
  if (base_of_extend(id)) {
    extend_command(id);
    return true;
  }
  if (id >= kCmdToggleAttribute && id < kCmdClearAttribute + kAttributeCommandCount) {
    attribute_command(id);
    return true;
  }
  switch (id) {
    case kCmdLineChanged: handle_line_changed(); return true;
    case kCmdScrollUp: ScrollByLines(-1, 0); return true;
    case kCmdScrollDown: ScrollByLines(1, 0); return true;
    case kCmdClearSelection: ClearSelection(true); return true;
    case kCmdToggleOverstrike: model_->SetOverstrike(!model_->GetOverstrike()); return true;
    case kCmdNewLine: new_line(); return true;
    case kCmdTab: tab(); return true;
    case kCmdBackTab: back_tab(); return true;
    case kCmdBackspace: backspace(); return true;
    case kCmdDelete: delete_right(); return true;
    case kCmdDeleteWordLeft: delete_word(false); return true;
    case kCmdDeleteWordRight: delete_word(true); return true;
    case kCmdCutLine: line_command(true); return true;
    case kCmdDeleteLine: line_command(false); return true;
    case kCmdLowerCase: case_command(false); return true;
    case kCmdUpperCase: case_command(true); return true;
    case kCmdSelectWord: select_word_at_cursor(); return true;
    case kCmdToggleWhitespace: {
      SECEditLangConfig* cfg = model_->GetLangConfig();
      if (!cfg) return false;
      SECEditLangConfig::Contents c = cfg->contents();
      c.show_whitespace = !c.show_whitespace;
      cfg->Load(std::move(c));
      cfg->NotifyObservers(kInvalidateColoring);
      return true;
    }
    case kCmdCopy: return copy();
    case kCmdCut: cut(); return true;
    case kCmdPaste: paste(); return true;
    case kCmdSelectAll: select_all(); return true;
    case kCmdUndo:
      SuspendCaretUpdates(false);
      (void)model_->Undo();
      SuspendCaretUpdates(true);
      return true;
    case kCmdRedo:
      SuspendCaretUpdates(false);
      (void)model_->Redo();
      SuspendCaretUpdates(true);
      return true;
    case kCmdFind: return ShowFindDialog(false);
    case kCmdReplace: return ShowFindDialog(true);
    case kCmdFindNext:
    case kCmdFindNextSelected: return FindNextMatch(true);
    case kCmdFindPrevious:
    case kCmdFindPreviousSelected: return FindNextMatch(false);
    case kCmdStatusPosition: viewport_->set_status_text(StatusText()); return true;
    default: return false;
  }
}

// ---- moving ----------------------------------------------------------------

SECEditLineCol SECEditController::run_before(SECEditLineCol p) const {
  const std::string_view t = model_->line_text(p.line);
  size_t b = std::min(static_cast<size_t>(p.col), t.size());
  if (b == 0) return {p.line, 0};
  size_t q = utf8_prev_char(t, b);
  const int cls = model_->GetCharClass(static_cast<unsigned char>(t[q]), true);
  while (q > 0) {
    const size_t r = utf8_prev_char(t, q);
    if (model_->GetCharClass(static_cast<unsigned char>(t[r]), true) != cls) break;
    q = r;
  }
  return {p.line, static_cast<int32_t>(q)};
}

SECEditLineCol SECEditController::run_after(SECEditLineCol p) const {
  const std::string_view t = model_->line_text(p.line);
  size_t b = std::min(static_cast<size_t>(p.col), t.size());
  if (b >= t.size()) return {p.line, static_cast<int32_t>(t.size())};
  const int cls = model_->GetCharClass(static_cast<unsigned char>(t[b]), true);
  while (b < t.size() && model_->GetCharClass(static_cast<unsigned char>(t[b]), true) == cls)
    b += utf8_sequence_length(t, b);
  return {p.line, static_cast<int32_t>(b)};
}

SECEditLineCol SECEditController::word_left(SECEditLineCol from) const {
  from.col = std::min(from.col, model_->GetLineLength(from.line));
  if (from.col == 0) {
    if (from.line == 0) return from;
    const SECEditLineCol end{from.line - 1, model_->GetLineLength(from.line - 1)};
    return end.col == 0 ? end : run_before(end);
  }
  const SECEditLineCol s = run_before(from);
  const std::string_view t = model_->line_text(from.line);
  if (s.col != 0 && model_->GetCharClass(static_cast<unsigned char>(t[static_cast<size_t>(s.col)]), true) == 0)
    return run_before(s);
  return s;
}

SECEditLineCol SECEditController::word_right(SECEditLineCol from) const {
  const int32_t len = model_->GetLineLength(from.line);
  if (from.col >= len) return from.line < model_->GetLastLine() ? SECEditLineCol{from.line + 1, 0} : from;
  SECEditLineCol e = run_after(from);
  const std::string_view t = model_->line_text(from.line);
  if (e.col < len && model_->GetCharClass(static_cast<unsigned char>(t[static_cast<size_t>(e.col)]), true) == 0)
    e = run_after(e);
  return e;
}

SECEditLineCol SECEditController::vertical_target(int32_t lines) {
  const int32_t lh = viewport_->line_height();
  const int32_t x = useGoalX_ ? goalX_ : caretPoint_.x;
  return PointToLineCol({x, caretPoint_.y + lines * lh});
}

SECEditLineCol SECEditController::move_target(int32_t id) {
  const SECEditLineCol c = cursor_;
  const int32_t len = model_->GetLineLength(c.line);
  const std::string_view t = model_->line_text(c.line);
  const int32_t last = model_->GetLastLine();
  switch (id) {
    case kCmdCharLeft:
      if (c.col == 0) return c.line > 0 ? SECEditLineCol{c.line - 1, model_->GetLineLength(c.line - 1)} : c;
      if (c.col > len) return virtual_space_on() ? SECEditLineCol{c.line, c.col - 1} : SECEditLineCol{c.line, len};
      return {c.line, static_cast<int32_t>(utf8_prev_char(t, static_cast<size_t>(c.col)))};
    case kCmdCharRight:
      if (c.col < len) return {c.line, c.col + static_cast<int32_t>(utf8_sequence_length(t, static_cast<size_t>(c.col)))};
      if (virtual_space_on()) return {c.line, c.col + 1};
      return c.line < last ? SECEditLineCol{c.line + 1, 0} : c;
    case kCmdWordLeft: return word_left(c);
    case kCmdWordRight: return word_right(c);
    case kCmdLineUp: return c.line > 0 ? vertical_target(-1) : c;
    case kCmdLineDown: return c.line < last ? vertical_target(1) : c;
    case kCmdHome: {
      const int32_t indent = model_->GetIndentLength(c.line);
      return {c.line, (c.col == indent || model_->IsLineBlank(c.line)) ? 0 : indent};
    }
    case kCmdEnd: return {c.line, len};
    case kCmdDocStart: return {0, 0};
    case kCmdDocEnd: return {last, model_->GetLineLength(last)};
    default: return c;
  }
}

void SECEditController::page(int32_t direction, bool extend) {
  const int32_t lh = viewport_->line_height();
  const int32_t n = viewport_->client_height() / lh;
  if (n == 0) return;
  const int32_t last = model_->GetLastLine();
  const int32_t target = std::clamp(cursor_.line + direction * (n - 1), 0, last);
  const int32_t moved = target - cursor_.line;
  const int32_t x = useGoalX_ ? goalX_ : caretPoint_.x;
  if (!extend) ClearSelection(true);
  const int32_t top = std::clamp(viewport_->first_line() + moved, 0, last);
  viewport_->scroll_to(top, viewport_->first_column());
  const SECEditLineCol p = PointToLineCol({x, caretPoint_.y + moved * lh});
  MoveCaretTo(p.line, p.col, false);
  if (extend) extend_selection_to(cursor_);
  viewport_->invalidate_all();
  EnsureCaretVisible();
}

void SECEditController::move_command(int32_t id) {
  if (id == kCmdPageUp || id == kCmdPageDown) {
    page(id == kCmdPageDown ? 1 : -1, false);
    return;
  }
  const SECEditLineCol t = move_target(id);
  ClearSelection(true);
  MoveCaretTo(t.line, t.col, t.col > model_->GetLineLength(t.line));
  if (is_horizontal(id)) goalX_ = caretPoint_.x;
  EnsureCaretVisible();
}

void SECEditController::extend_command(int32_t id) {
  const int32_t base = base_of_extend(id);
  if (!HasSelection()) start_selection(cursor_, kSelStream);
  if (base == kCmdPageUp || base == kCmdPageDown) {
    page(base == kCmdPageDown ? 1 : -1, true);
    return;
  }
  hide_caret();
  const SECEditLineCol t = move_target(base);
  MoveCaretTo(t.line, t.col, t.col > model_->GetLineLength(t.line));
  if (is_horizontal(base)) goalX_ = caretPoint_.x;
  EnsureCaretVisible();
  extend_selection_to(cursor_);
  show_caret();
}

// ---- inserting and deleting ------------------------------------------------

int32_t SECEditController::fill_gap(int32_t line, int32_t col) {
  const int32_t len = model_->GetLineLength(line);
  if (col <= len) return col;
  const int32_t gap = col - len;   // cells beyond the end
  const SECEditLangConfig* cfg = GetSettings();
  std::string fill;
  if (cfg && cfg->GetReplaceTabs()) {
    fill.assign(static_cast<size_t>(gap), ' ');
  } else {
    const int32_t t = model_->tab_size();
    const int32_t e = model_->ConvertColumn(len, false, line) % t;
    if (gap < t - e) {
      fill.assign(static_cast<size_t>(gap), ' ');
    } else {
      const int32_t rest = gap + e - t;
      fill.assign(1 + static_cast<size_t>(rest / t), '\t');
      fill.append(static_cast<size_t>(rest % t), ' ');
    }
  }
  const SECEditSelection keep = selection_;
  (void)model_->InsertTextAt(line, len, fill);
  selection_ = keep;   // the selection's coordinates are kept
  return len + static_cast<int32_t>(fill.size());
}

void SECEditController::fill_virtual_space() {
  if (cursor_.col <= model_->GetLineLength(cursor_.line)) return;
  const int32_t col = fill_gap(cursor_.line, cursor_.col);
  MoveCaretTo(cursor_.line, col, false);
}

int SECEditController::InsertTextAtLine(int32_t line, int32_t col, std::string_view text) {
  return InsertTextAtPos({line, col}, text);
}

int SECEditController::InsertTextAtPos(SECEditLineCol pos, std::string_view text) {
  if (pos.line < 0 || pos.line > model_->GetLastLine()) return 0;
  const int32_t col = fill_gap(pos.line, pos.col);
  return model_->InsertTextAt(pos.line, col, text);
}

std::vector<std::pair<int32_t, int32_t>> SECEditController::take_column_ranges(int32_t first, int32_t last) {
  std::vector<std::pair<int32_t, int32_t>> ranges;
  SECEditSelection rect = selection_;
  rect.word = kSelColumn;
  std::swap(selection_, rect);
  for (int32_t l = first; l <= last; ++l) {
    int32_t s = 0, e = 0;
    if (!GetColumnRange(l, &s, &e)) s = e = 0;
    ranges.emplace_back(s, e);
  }
  std::swap(selection_, rect);
  selection_.Clear();
  return ranges;
}

void SECEditController::delete_selection() {
  if (!HasSelection()) return;
  if (selection_.mode() == kSelColumn || selection_.mode() == kSelColumnDrag) {
    // Line by line, each line's columns from the rectangle as it was.
    const int32_t first = std::min(selection_.start.line, selection_.end.line);
    const int32_t last = std::max(selection_.start.line, selection_.end.line);
    const std::vector<std::pair<int32_t, int32_t>> ranges = take_column_ranges(first, last);
    const bool opened = !model_->grouping();
    if (opened) model_->GroupCommands(true);
    for (int32_t l = first; l <= last; ++l) {
      const int32_t len = model_->GetLineLength(l);
      const int32_t s = std::min(ranges[static_cast<size_t>(l - first)].first, len);
      const int32_t e = std::min(ranges[static_cast<size_t>(l - first)].second, len);
      if (e > s) (void)model_->DeleteText(l, s, l, e);
    }
    if (opened) model_->GroupCommands(false);
    // With the caret (this view edits) the cursor goes to the block's corner;
    // without it the changes have shifted it already.
    if (caretCreated_)
      MoveCaretTo(first, ranges.front().first, true);
    else
      MoveCaretTo(cursor_.line, cursor_.col, false);
    return;
  }
  int32_t sl, sc, el, ec;
  (void)GetSelectionBounds(&sl, &sc, &el, &ec);
  selection_.Clear();
  repaint_lines(sl, el);
  (void)model_->DeleteText(sl, sc, el, ec);
  if (caretCreated_)
    MoveCaretTo(sl, sc, false);
  else
    MoveCaretTo(cursor_.line, cursor_.col, false);
}

void SECEditController::replace_selection(std::string_view text, bool column) {
  const bool opened = !model_->grouping();
  if (opened) model_->GroupCommands(true);
  SuspendCaretUpdates(false);
  hide_caret();
  delete_selection();
  if (!text.empty()) {
    if (column)
      insert_column_block(text);
    else
      (void)InsertTextAtLine(cursor_.line, cursor_.col, text);
  }
  SuspendCaretUpdates(true);
  show_caret();
  if (opened) model_->GroupCommands(false);
}

void SECEditController::insert_column_block(std::string_view text) {
  const bool opened = !model_->grouping();
  if (opened) model_->GroupCommands(true);
  const int32_t lh = viewport_->line_height();
  const EditPoint start = caretPoint_;
  const char primary = model_->GetNewlineString()[0];
  const std::string lead = model_->GetNewlineLeadString();
  int32_t line = cursor_.line;
  size_t at = 0;
  while (at < text.size()) {
    const size_t brk = text.find(primary, at);
    if (brk == std::string_view::npos) break;   // a trailing piece without a line end
    std::string_view piece = text.substr(at, brk - at);
    if (!lead.empty() && !piece.empty() && piece.back() == lead[0]) piece.remove_suffix(1);
    at = brk + 1;
    const bool saved = virtualRequest_;
    virtualRequest_ = true;   // the pieces go to the start column even on short lines
    const SECEditLineCol p = PointToLineCol({start.x, line * lh});
    virtualRequest_ = saved;
    (void)InsertTextAtLine(line, p.col, piece);
    // The next piece needs a line: the last line gets a line break.
    if (line == model_->GetLastLine() && text.find(primary, at) != std::string_view::npos)
      (void)model_->InsertTextAt(line, model_->GetLineLength(line), model_->line_break());
    ++line;
  }
  if (opened) model_->GroupCommands(false);
}

void SECEditController::TypeText(std::string_view text) {
  if (model_->grouping()) model_->GroupCommands(false);
  if (beyondEnd_ || cursor_.col > model_->GetLineLength(cursor_.line)) {
    fill_virtual_space();
    lastTypingSerial_ = 0;
  }
  const int32_t len = model_->GetLineLength(cursor_.line);
  if (model_->GetOverstrike()) {
    if (cursor_.col >= len) {
      replace_selection(text, false);
      return;
    }
    model_->GroupCommands(true);
    SuspendCaretUpdates(false);
    const bool had = HasSelection();
    replace_selection(text, false);
    if (!had) {
      const std::string_view t = model_->line_text(cursor_.line);
      if (static_cast<size_t>(cursor_.col) < t.size())
        (void)model_->DeleteText(cursor_.line, cursor_.col, cursor_.line,
                                 cursor_.col + static_cast<int32_t>(utf8_sequence_length(t, static_cast<size_t>(cursor_.col))));
    }
    SuspendCaretUpdates(true);
    model_->GroupCommands(false);
    return;
  }
  const bool breaks = text.find_first_of("\r\n") != std::string_view::npos;
  if (HasSelection() || breaks) {
    replace_selection(text, false);
    lastTypingSerial_ = 0;
    return;
  }
  // One insertion record, merged into the last one when the run of one
  // character class goes on (loose view: blanks count as delimiters).
  const SECEditLineCol at = cursor_;
  auto record = std::make_unique<EditCommand>(EditCommand::kInsert, SECEditLineColPair{at, at, 0}, std::string(text));
  EditCommand* top = nullptr;
  if (Command* c = model_->GetUndoTop(); c && c->serial() == lastTypingSerial_ && c->GetTypeID() == kEditCommand)
    top = static_cast<EditCommand*>(c);
  const bool mergeable = top && top->kind() == EditCommand::kInsert && model_->redo_count() == 0 &&
                         top->range().start.line == at.line && top->range().end.line == at.line &&
                         top->range().start.col + static_cast<int32_t>(top->text().size()) == at.col &&
                         !top->text().empty() &&
                         model_->GetCharClass(static_cast<unsigned char>(top->text()[0]), false) ==
                             model_->GetCharClass(static_cast<unsigned char>(text[0]), false);
  if (!record->Do(*model_)) return;
  if (model_->ConvertColumn(model_->GetLineLength(at.line), false, at.line) > model_->GetMaxLineLength()) {
    // Too wide: the model's own insertion cuts the line.
    (void)record->Undo(*model_);
    (void)model_->InsertTextAt(at.line, at.col, text);
    lastTypingSerial_ = 0;
    return;
  }
  if (mergeable && model_->IsModified()) {
    top->AppendTypedText(text);
    return;
  }
  lastTypingSerial_ = record->serial();
  model_->LogCommand(std::move(record));
}

bool SECEditController::DoModelCommand(std::unique_ptr<Command> command) {
  SuspendCaretUpdates(false);
  const bool ok = model_->DoAndLog(std::move(command));
  SuspendCaretUpdates(true);
  return ok;
}

void SECEditController::new_line() {
  if (model_->GetOverstrike()) {
    ClearSelection(true);
    if (cursor_.line < model_->GetLastLine()) {
      MoveCaretTo(cursor_.line + 1, 0, false);
      MoveCaretTo(cursor_.line, model_->IsLineBlank(cursor_.line) ? 0 : model_->GetIndentLength(cursor_.line), false);
      EnsureCaretVisible();
    }
    return;
  }
  hide_caret();
  model_->GroupCommands(true);
  int32_t remembered = -1;
  if (HasSelection()) {
    replace_selection(model_->line_break(), false);
  } else {
    const int32_t len = model_->GetLineLength(cursor_.line);
    if (cursor_.col > len) {
      if (model_->IsLineBlank(cursor_.line)) remembered = model_->ConvertColumn(cursor_.col, false, cursor_.line);
      (void)model_->InsertTextAt(cursor_.line, len, model_->line_break());
    } else {
      (void)model_->InsertTextAt(cursor_.line, cursor_.col, model_->line_break());
    }
  }
  const SECEditLangConfig* cfg = GetSettings();
  if (cfg && cfg->GetAutoIndent() && cursor_.line > 0) {
    const int32_t prev = cursor_.line - 1;
    const int32_t indent =
        remembered >= 0 ? remembered : model_->ConvertColumn(model_->GetIndentLength(prev), false, prev);
    if (indent > 0) {
      if (model_->GetLineLength(cursor_.line) == 0) {
        MoveCaretTo(cursor_.line, indent, true);   // virtual space: nothing inserted yet
      } else {
        const std::string ws = model_->BuildIndent(indent, {cursor_.line, 0}, true);
        (void)InsertTextAtLine(cursor_.line, cursor_.col, ws);
      }
    }
  }
  model_->GroupCommands(false);
  lastTypingSerial_ = 0;
  show_caret();
}

// The block indent and unindent of whole lines: the selection becomes a line
// selection, `edit` runs on each line as one undo step with the caret out of
// the way, then the caret follows the selection's active end.
void SECEditController::edit_selected_lines(int32_t first, int32_t last,
                                            const std::function<void(int32_t)>& edit) {
  const bool had_caret = caretCreated_;
  selection_.word = kSelLine;
  model_->GroupCommands(true);
  SuspendCaretUpdates(false);
  DestroyEditCaret();
  for (int32_t l = first; l <= last; ++l) edit(l);
  model_->GroupCommands(false);
  MoveCaretTo(selection_.end.line, selection_.end.col, false);
  if (had_caret) CreateEditCaret(true);
  SuspendCaretUpdates(true);
  repaint_selection();
}

void SECEditController::tab() {
  const int32_t first = std::min(selection_.start.line, selection_.end.line);
  const int32_t last = std::max(selection_.start.line, selection_.end.line);
  const bool has = HasSelection();
  const bool had_caret = caretCreated_;
  if (has && IsColumnSelection() && last > first) {
    // Block indent of a rectangle: a tab at its left column on every line
    // that reaches it.
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (int32_t l = first; l <= last; ++l) {
      int32_t s = 0, e = 0;
      if (!GetColumnRange(l, &s, &e)) s = e = -1;
      ranges.emplace_back(s, e);
    }
    DestroyEditCaret();
    model_->GroupCommands(true);
    int32_t left_display = -1;
    int32_t first_changed = -1, last_changed = -1, first_col = 0, last_right = 0;
    for (int32_t l = first; l <= last; ++l) {
      const auto [s, e] = ranges[static_cast<size_t>(l - first)];
      if (s < 0 || s > model_->GetLineLength(l)) continue;
      int32_t col = s;
      if (left_display < 0)
        left_display = model_->ConvertColumn(s, false, l);
      else
        col = model_->ConvertColumn(left_display, true, l);
      (void)model_->InsertTab(l, col);
      if (first_changed < 0) {
        first_changed = l;
        first_col = col;
      }
      last_changed = l;
      last_right = e;
    }
    model_->GroupCommands(false);
    if (first_changed >= 0) {
      selection_.start = {first_changed, first_col};
      selection_.end = {last_changed, last_right + 1};
      selection_.word = kSelColumn;
    }
    repaint_lines(first, last);
    if (had_caret) CreateEditCaret(true);
    MoveCaretTo(cursor_.line, cursor_.col, false);
    return;
  }
  if (has && (selection_.mode() == kSelLine || (selection_.mode() == kSelStream && last > first))) {
    SECEditLineCol a = std::min(selection_.start, selection_.end);
    SECEditLineCol b = std::max(selection_.start, selection_.end);
    if (selection_.mode() == kSelStream && b.col == 0 && b.line > a.line) {
      b = {b.line - 1, 0};
      if (selection_.end > selection_.start)
        selection_.end = b;
      else
        selection_.start = b;
    }
    edit_selected_lines(a.line, b.line, [this](int32_t l) {
      if (!model_->IsLineBlank(l)) (void)model_->InsertTab(l, 0);
    });
    return;
  }
  const int32_t len = model_->GetLineLength(cursor_.line);
  if (model_->GetOverstrike() && cursor_.col < len) {
    const int32_t t = model_->tab_size();
    int32_t col;
    if (t == 1) {
      col = move_target(kCmdCharRight).col;
    } else {
      const int32_t d = model_->ConvertColumn(cursor_.col, false, cursor_.line);
      col = model_->ConvertColumn((d / t + 1) * t, true, cursor_.line);
    }
    ClearSelection(true);
    MoveCaretTo(cursor_.line, col, false);
    goalX_ = caretPoint_.x;
    EnsureCaretVisible();
    return;
  }
  model_->GroupCommands(true);
  hide_caret();
  fill_virtual_space();
  (void)model_->InsertTab(cursor_.line, cursor_.col);
  show_caret();
  model_->GroupCommands(false);
  lastTypingSerial_ = 0;
}

void SECEditController::back_tab() {
  if (IsColumnSelection()) return;
  const bool has = HasSelection();
  const int32_t first = std::min(selection_.start.line, selection_.end.line);
  const int32_t last = std::max(selection_.start.line, selection_.end.line);
  if (has && (selection_.mode() == kSelLine || last > first)) {
    const int32_t t = model_->tab_size();
    edit_selected_lines(first, last, [this, t](int32_t l) {
      const std::string_view text = model_->line_text(l);
      int32_t n = 0;
      if (!text.empty() && text[0] == '\t')
        n = 1;
      else
        while (n < t && static_cast<size_t>(n) < text.size() && text[static_cast<size_t>(n)] == ' ') ++n;
      if (n > 0) (void)model_->DeleteText(l, 0, l, n);
    });
    return;
  }
  ClearSelection(true);
  if (cursor_.col == 0) return;
  const int32_t t = model_->tab_size();
  int32_t col;
  if (t == 1) {
    col = move_target(kCmdCharLeft).col;
  } else {
    const int32_t d = model_->ConvertColumn(cursor_.col, false, cursor_.line);
    if (d >= 1 && d <= t - 1) {
      col = move_target(kCmdHome).col;
    } else {
      const int32_t target = d % t == 0 ? d - t : d - d % t;
      col = model_->ConvertColumn(target, true, cursor_.line);
    }
  }
  MoveCaretTo(cursor_.line, col, col > model_->GetLineLength(cursor_.line));
  goalX_ = caretPoint_.x;
  EnsureCaretVisible();
}

void SECEditController::backspace() {
  if (HasStableSelection()) {
    replace_selection({}, false);
    return;
  }
  if (cursor_.line == 0 && cursor_.col == 0) return;
  const int32_t len = model_->GetLineLength(cursor_.line);
  if (cursor_.col > len) {
    MoveCaretTo(cursor_.line, len, false);
    return;
  }
  const SECEditLineCol t = move_target(kCmdCharLeft);
  MoveCaretTo(t.line, t.col, false);
  delete_right();
}

void SECEditController::delete_right() {
  if (HasStableSelection()) {
    replace_selection({}, false);
    return;
  }
  const int32_t last = model_->GetLastLine();
  if (cursor_.col > model_->GetLineLength(cursor_.line)) fill_virtual_space();
  const int32_t len = model_->GetLineLength(cursor_.line);
  if (cursor_.line == last && cursor_.col >= len) return;
  lastTypingSerial_ = 0;
  if (cursor_.col >= len) {
    (void)model_->DeleteText(cursor_.line, cursor_.col, cursor_.line + 1, 0);
  } else {
    const std::string_view t = model_->line_text(cursor_.line);
    const int32_t n = static_cast<int32_t>(utf8_sequence_length(t, static_cast<size_t>(cursor_.col)));
    (void)model_->DeleteText(cursor_.line, cursor_.col, cursor_.line, cursor_.col + n);
  }
  MoveCaretTo(cursor_.line, cursor_.col, false);
}

void SECEditController::delete_word(bool right) {
  extend_command(right ? kCmdExtendWordRight : kCmdExtendWordLeft);
  if (HasSelection()) replace_selection({}, false);
}

void SECEditController::select_whole_lines() {
  int32_t first = cursor_.line;
  int32_t last = cursor_.line;
  if (HasSelection()) {
    first = std::min(selection_.start.line, selection_.end.line);
    last = std::max(selection_.start.line, selection_.end.line);
  }
  ClearSelection(true);
  start_selection({first, 0}, kSelLine);
  selection_.end = {last, 0};
}

void SECEditController::line_command(bool copy_first) {
  select_whole_lines();
  if (copy_first) (void)copy();
  replace_selection({}, false);
}

void SECEditController::case_command(bool upper) {
  if (!HasSelection()) return;
  const SECEditSelection keep = selection_;
  const bool column = selection_.mode() == kSelColumn;
  const std::string text = change_case(GetSelectedText(), upper);
  if (column) {
    // The block goes back at its top-left corner.
    const int32_t first = std::min(selection_.start.line, selection_.end.line);
    int32_t s = 0, e = 0;
    (void)GetColumnRange(first, &s, &e);
    MoveCaretTo(first, s, true);
  }
  const bool had_caret = caretCreated_;
  if (had_caret) DestroyEditCaret();
  replace_selection(text, column);
  selection_ = keep;
  if (had_caret) {
    CreateEditCaret(true);
    MoveCaretTo(cursor_.line, cursor_.col, false);
  }
  repaint_selection();
}

bool SECEditController::word_around(SECEditLineCol at, int32_t* start, int32_t* end) const {
  const std::string_view t = model_->line_text(at.line);
  const size_t col = std::min(static_cast<size_t>(std::max(at.col, 0)), t.size());
  *start = *end = static_cast<int32_t>(col);
  if (t.empty()) return false;
  // The runs before and after (strict view), the blank sides, a tab as one.
  bool before_blank = col == 0;
  int32_t bs = static_cast<int32_t>(col);
  if (!before_blank) {
    const size_t p = utf8_prev_char(t, col);
    if (t[p] == ' ') before_blank = true;
    else if (t[p] == '\t') bs = static_cast<int32_t>(p);
    else bs = run_before({at.line, static_cast<int32_t>(col)}).col;
  }
  bool after_blank = col >= t.size();
  int32_t ae = static_cast<int32_t>(col);
  if (!after_blank) {
    if (t[col] == ' ') after_blank = true;
    else if (t[col] == '\t') ae = static_cast<int32_t>(col) + 1;
    else ae = run_after({at.line, static_cast<int32_t>(col)}).col;
  }
  const int32_t c = static_cast<int32_t>(col);
  if (before_blank && after_blank) return false;
  if (before_blank) {
    *end = ae;
    return ae > c;
  }
  if (after_blank) {
    *start = bs;
    return bs < c;
  }
  const unsigned char prev = static_cast<unsigned char>(t[utf8_prev_char(t, col)]);
  const unsigned char next = static_cast<unsigned char>(t[col]);
  const bool before_delim = model_->GetCharClass(prev, false) == 1;
  const bool after_delim = model_->GetCharClass(next, false) == 1;
  if (before_delim) bs = static_cast<int32_t>(utf8_prev_char(t, col));
  if (after_delim) ae = c + static_cast<int32_t>(utf8_sequence_length(t, col));
  if (!before_delim) {
    *start = after_delim ? c : bs;
    *end = ae;
  } else {
    *start = c;
    *end = ae;
  }
  return *end > *start;
}

void SECEditController::select_word_at_cursor() {
  int32_t s = 0, e = 0;
  if (!word_around(cursor_, &s, &e)) return;
  SelectRange({cursor_.line, s}, {cursor_.line, e}, kSelStream);
}

// ---- clipboard -------------------------------------------------------------

bool SECEditController::CreateClipboardData(EditClipData* out) const {
  std::string text;
  bool column = false;
  if (HasSelection()) {
    text = GetSelectedText();
    column = selection_.mode() == kSelColumn;
  } else {
    text.assign(model_->line_text(cursor_.line));
    if (cursor_.line < model_->GetLastLine()) text += model_->line_break();
  }
  if (text.empty() && HasSelection() && selection_.start.line == selection_.end.line)
    text.assign(static_cast<size_t>(std::abs(selection_.end.col - selection_.start.col)), ' ');
  if (text.empty()) return false;
  out->text = ClipboardTextFromBytes(text);
  out->column = column;
  return true;
}

bool SECEditController::copy() {
  if (!clipboard_) return false;
  EditClipData data;
  if (CreateClipboardData(&data))
    clipboard_->set(data);
  else
    clipboard_->set({});
  return true;
}

void SECEditController::cut() {
  if (!copy()) return;
  if (HasSelection()) replace_selection({}, false);
}

void SECEditController::paste() {
  EditClipData data;
  if (!clipboard_ || !clipboard_->get(&data) || data.text.empty()) return;
  // Other programs' text comes with LF (or CR LF): typed into this text
  // with the text's own line break.
  const std::string text = with_line_breaks(data.text, model_->line_break());
  lastTypingSerial_ = 0;
  replace_selection(text, data.column);
}

void SECEditController::select_all() {
  SuspendCaretUpdates(false);
  const int32_t last = model_->GetLastLine();
  ClearSelection(true);
  MoveCaretTo(last, model_->GetLineLength(last), false);
  SuspendCaretUpdates(true);
  start_selection(cursor_, kSelStream);
  MoveCaretTo(0, 0, false);
  selection_.end = cursor_;
  viewport_->invalidate_all();
  EnsureCaretVisible();
}

// ---- line attributes -------------------------------------------------------

void SECEditController::attribute_command(int32_t id) {
  const int32_t range = (id - kCmdToggleAttribute) / kAttributeCommandCount;
  const int bit = (id - kCmdToggleAttribute) % kAttributeCommandCount;
  if (bit > 31) return;
  switch (range) {
    case 0:
      model_->ToggleLineAttribute(cursor_.line, bit);
      repaint_lines(cursor_.line, cursor_.line);
      break;
    case 1:
    case 2: {
      const int32_t l = model_->FindLineWithAttribute(cursor_.line, bit, range == 1);
      if (l < 0) return;
      ClearSelection(true);
      MoveCaretTo(l, 0, false);
      EnsureCaretVisible();
      break;
    }
    default:
      model_->ClearLineAttribute(bit);
      viewport_->invalidate_all();
      break;
  }
}

}  // namespace tv::ide
