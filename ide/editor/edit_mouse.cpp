// SECEditController's mouse: clicks and drags of stream, line and column
// selections, auto-scrolling, the button-up rules, double-click selection
// by quotes and brackets, the mouse cursor, and drag and drop.
#include <algorithm>

#include "ide/editor/edit_controller.h"
#include "ide/editor/text_units.h"

namespace tv::ide {

namespace {

bool is_language_source(const SECEdit& model) {
  const SECEditLangConfig* cfg = model.GetLangConfig();
  return cfg && cfg->name() == "Tarvex";
}

}  // namespace

bool SECEditController::point_in_selection(SECEditLineCol p) const {
  if (!HasSelection() || selection_.mode() == kSelColumnDrag) return false;
  SECEditLineColPair b;
  if (!GetSelectionPair(&b, true)) return false;
  if (p < b.start || p > b.end) return false;
  if (selection_.mode() != kSelColumn) return true;
  int32_t s = 0, e = 0;
  if (!GetColumnRange(p.line, &s, &e)) return false;
  return p.col >= s && p.col <= e;
}

bool SECEditController::strictly_inside_selection(SECEditLineCol p) const {
  if (!point_in_selection(p)) return false;
  SECEditLineColPair b;
  (void)GetSelectionPair(&b, true);
  if (selection_.mode() == kSelColumn) {
    int32_t s = 0, e = 0;
    (void)GetColumnRange(p.line, &s, &e);
    return p.col > s && p.col < e;
  }
  return p > b.start && p < b.end;
}

void SECEditController::OnLButtonDown(EditPoint client, uint32_t modifiers) {
  const EditPoint logical = ClientToLogical(client);
  const bool shift = modifiers & kModShift;
  const bool ctrl = modifiers & kModCtrl;
  if (client.x < kGutterWidth) {
    ClearSelection(true);
    if (ctrl) {
      select_all();
      const int32_t last = model_->GetLastLine();
      SuspendCaretUpdates(false);
      std::swap(selection_.start, selection_.end);
      MoveCaretTo(last, model_->GetLineLength(last), false);
      SuspendCaretUpdates(true);
      return;
    }
    const SECEditLineCol p = PointToLineCol(logical);
    MoveCaretTo(p.line, 0, false);
    EnsureCaretVisible();
    start_selection(cursor_, kSelLine);
    repaint_selection();
    mouseSelecting_ = true;
    inGutterDrag_ = true;
    timerId_ = kAutoScrollTimer;
    viewport_->start_timer(kAutoScrollTimer, kAutoScrollPeriod);
    viewport_->capture_mouse();
    return;
  }
  const SECEditLineCol at = PointToLineCol(logical);
  // Without a drag service (a pane that offers none) a click inside the
  // selection is an ordinary click.
  if (drag_ && IsDragEnabled() && HasSelection() && point_in_selection(at)) {
    MoveCaretTo(at.line, at.col, IsColumnSelection());
    StartDrag();
    viewport_->invalidate_all();
    return;
  }
  const SECEditLineCol prev = cursor_;
  if (!shift) ClearSelection(true);
  MoveCaretToPoint(logical, false);
  EnsureCaretVisible();
  goalX_ = caretPoint_.x;
  if (shift) {
    if (!HasSelection()) start_selection(prev, kSelStream);
    extend_selection_to(cursor_);
    return;
  }
  if (ctrl) {
    language_select();
    return;
  }
  start_selection(cursor_, (modifiers & kModAlt) ? kSelColumnDrag : kSelStream);
  dragAnchor_ = dragCorner_ = caretPoint_;
  mouseSelecting_ = true;
  skipNextMove_ = true;
  timerId_ = kAutoScrollTimer;
  viewport_->start_timer(kAutoScrollTimer, kAutoScrollPeriod);
  viewport_->capture_mouse();
}

void SECEditController::OnMouseMove(EditPoint client, uint32_t /*modifiers*/) {
  if (!mouseSelecting_) return;
  if (skipNextMove_) {
    skipNextMove_ = false;
    return;
  }
  const EditPoint logical = ClientToLogical(client);
  const bool column = selection_.mode() == kSelColumnDrag;
  MoveCaretToPoint(logical, column);
  EnsureCaretVisible();
  if (selection_.mode() == kSelLine && client.x >= kGutterWidth) {
    selection_.word = kSelStream;
    viewport_->set_mouse_cursor(EditMouseCursor::kIBeam);
  }
  if (column) {
    const EditPoint old = dragCorner_;
    const int32_t min_x = kGutterWidth + viewport_->first_column() * viewport_->char_width();
    dragCorner_ = {std::max(logical.x, min_x), caretPoint_.y};
    selection_.end = cursor_;
    const int32_t lh = viewport_->line_height();
    const int32_t a = std::min({dragAnchor_.y, old.y, dragCorner_.y}) / lh;
    const int32_t b = std::max({dragAnchor_.y, old.y, dragCorner_.y}) / lh;
    repaint_lines(a, b);
    return;
  }
  extend_selection_to(cursor_);
}

void SECEditController::OnTimer(int32_t id) {
  if (id != kAutoScrollTimer || !mouseSelecting_) return;
  skipNextMove_ = false;
  OnMouseMove(viewport_->mouse_position(), 0);
}

void SECEditController::end_mouse_selection() {
  mouseSelecting_ = false;
  inGutterDrag_ = false;
  skipNextMove_ = false;
  if (viewport_->has_capture()) viewport_->release_mouse();
  if (timerId_) viewport_->stop_timer(kAutoScrollTimer);
  timerId_ = 0;
  const uint32_t mode = selection_.mode();
  // A drag downwards over several lines of a source takes whole lines. A
  // column drag keeps its rectangle: widening it to column 0 and the line's
  // end would lose the block the user drew.
  if (is_language_source(*model_) && mode != kSelColumnDrag && selection_.start.line < selection_.end.line) {
    selection_.start.col = 0;
    MoveCaretTo(cursor_.line, model_->GetLineLength(cursor_.line), false);
    selection_.end = cursor_;
    viewport_->invalidate_all();
  }
  if (mode == kSelLine && !(selection_.end < selection_.start)) {
    MoveCaretTo(cursor_.line, 0, false);
    goalX_ = caretPoint_.x;
    if (cursor_.line < model_->GetLastLine()) MoveCaretTo(cursor_.line + 1, 0, false);
  }
  if (mode == kSelColumnDrag) {
    SECEditLineCol a = selection_.start;
    SECEditLineCol b = cursor_;
    if (b.line < a.line) std::swap(a, b);
    selection_.start = a;
    selection_.end = b;
    selection_.word = kSelColumn;
    const int32_t da = model_->ConvertColumn(a.col, false, a.line);
    const int32_t db = model_->ConvertColumn(b.col, false, b.line);
    repaint_lines(a.line, b.line);
    if (da == db) selection_.Clear();
  }
}

void SECEditController::OnLButtonUp(EditPoint /*client*/, uint32_t /*modifiers*/) {
  if (!mouseSelecting_ && !viewport_->has_capture()) return;
  end_mouse_selection();
}

void SECEditController::OnCaptureLost() {
  if (mouseSelecting_ || timerId_) end_mouse_selection();
}

void SECEditController::OnLButtonDblClk(EditPoint client, uint32_t modifiers) {
  if (mouseSelecting_) end_mouse_selection();
  if (client.x >= kGutterWidth) {
    language_select();
  } else if (!(modifiers & kModCtrl)) {
    ClearSelection(true);
  }
}

void SECEditController::OnSetCursor(EditPoint client) {
  if (client.x < kGutterWidth) {
    viewport_->set_mouse_cursor(EditMouseCursor::kGutter);
    return;
  }
  if (HasStableSelection() && point_in_selection(PointToLineCol(ClientToLogical(client)))) {
    viewport_->set_mouse_cursor(EditMouseCursor::kArrow);
    return;
  }
  viewport_->set_mouse_cursor(EditMouseCursor::kDefault);
}

// ---- language-aware selection ----------------------------------------------

void SECEditController::language_select() {
  const int32_t line = cursor_.line;
  const std::string_view t = model_->line_text(line);
  const int32_t len = static_cast<int32_t>(t.size());
  if (len == 0) return;
  const int32_t first = model_->GetIndentLength(line);
  const bool blank_only = first == len;
  const int32_t c = cursor_.col;
  if (c == 0 || (!blank_only && c < first) || c >= len) {
    const SECEditLineCol keep{line, std::min(c, len)};
    ClearSelection(true);
    start_selection({line, 0}, kSelStream);
    extend_selection_to({line, len});
    MoveCaretTo(keep.line, keep.col, false);
    return;
  }
  // The character under the caret is the one it stands after (the caret is
  // drawn at the boundary), so a click just after a comma is not a click
  // on the blank that follows it.
  if (t[static_cast<size_t>(c - 1)] == ' ' || t[static_cast<size_t>(c - 1)] == '\t') {
    const int32_t next = c;
    ClearSelection(true);
    start_selection({line, next}, kSelStream);
    extend_selection_to({line, len});
    MoveCaretTo(line, next, false);
    return;
  }
  if (len < 3 || !is_language_source(*model_)) {
    select_word_at_cursor();
    return;
  }
  // Back from the character before the cursor to an opening character.
  std::string closers;
  int32_t open = -1;
  char opener = 0;
  for (int32_t i = std::max(c - 1, 0); i >= 0; --i) {
    const char ch = t[static_cast<size_t>(i)];
    const bool just_before = i == c - 1;
    if (ch == '"' || ch == '\'') {
      if (!just_before) break;
      closers.assign(1, ch);
    } else if (ch == '(') {
      closers = just_before ? ")" : "),";
    } else if (ch == '[') {
      closers = just_before ? "]" : "],";
    } else if (ch == '{') {
      closers = just_before ? "}" : "},";
    } else if (ch == ',') {
      closers = ")]},";
    } else if (ch == '<') {
      closers = ">";
    } else if (ch == '>') {
      closers = "<";
    } else if (ch == ')' || ch == ']' || ch == '}') {
      break;
    } else {
      continue;
    }
    open = i;
    opener = ch;
    break;
  }
  if (open < 0) {
    select_word_at_cursor();
    return;
  }
  const bool nests = opener == '(' || opener == '[' || opener == '{' || opener == '<' || opener == '>';
  int depth = 0;
  int32_t close = -1;
  for (int32_t i = open + 1; i < len; ++i) {
    const char ch = t[static_cast<size_t>(i)];
    if (closers.find(ch) != std::string::npos) {
      if (depth == 0) {
        close = i;
        break;
      }
      // A nested bracket closes only at its own closer; a comma inside it
      // does not count.
      if (ch != ',') --depth;
    } else if (nests && ch == opener) {
      ++depth;
    } else if (opener == ',' && (ch == '(' || ch == '[' || ch == '{')) {
      ++depth;
    }
  }
  if (close < 0 || close == open + 1) {
    select_word_at_cursor();
    return;
  }
  ClearSelection(true);
  SelectRange({line, open + 1}, {line, close}, kSelStream);
}

// ---- drag and drop ---------------------------------------------------------

void SECEditController::StartDrag() {
  if (!drag_ || !IsDragEnabled()) return;
  EditClipData data;
  if (!CreateClipboardData(&data)) return;
  const SECEditLineCol remembered = cursor_;
  const bool had_caret = caretCreated_;
  DestroyEditCaret();
  model_->set_dragSource(this);
  dropSourceSeen_ = nullptr;
  const DropEffect effect = drag_->do_drag(data);
  SECEditController* const target = dropSourceSeen_;
  dropSourceSeen_ = nullptr;
  if (target == this) {
    // Dropped into this view: the drop has placed the text and selected it.
  } else if (target) {
    if (effect == DropEffect::kCopy) {
      MoveCaretTo(selection_.end.line, selection_.end.col, false);
    } else if (effect == DropEffect::kMove) {
      // The target deleted the text; our selection went with it.
      ClearSelection(true);
    }
  } else if (effect == DropEffect::kMove) {
    if (!IsEditReadOnly()) replace_selection({}, false);
  } else if (effect == DropEffect::kNone) {
    ClearSelection(true);
    MoveCaretTo(remembered.line, remembered.col, false);
  }
  model_->set_dragSource(nullptr);
  if (had_caret) {
    CreateEditCaret(true);
    MoveCaretTo(cursor_.line, cursor_.col, false);
  }
}

DropEffect SECEditController::OnDragEnter(EditPoint client, bool offers_text, uint32_t modifiers) {
  if (offers_text && !IsEditReadOnly()) {
    CreateEditCaret(false);
    MoveCaretToPoint(ClientToLogical(client), false);
    dragOver_ = true;
  }
  return OnDragOver(client, modifiers);
}

DropEffect SECEditController::OnDragOver(EditPoint client, uint32_t modifiers) {
  if (!dragOver_) return DropEffect::kNone;
  MoveCaretToPoint(ClientToLogical(client), false);
  const DropEffect wanted = (modifiers & kModCtrl) ? DropEffect::kCopy : DropEffect::kMove;
  auto* source = static_cast<SECEditController*>(model_->dragSource());
  if (source && source->strictly_inside_selection(cursor_)) {
    caretHidden_ = true;
    sync_caret_visibility();
    return source == this ? wanted : DropEffect::kNone;
  }
  caretHidden_ = false;
  sync_caret_visibility();
  return wanted;
}

void SECEditController::OnDragLeave() {
  if (!dragOver_) return;
  DestroyEditCaret();
  dragOver_ = false;
}

bool SECEditController::OnDrop(EditPoint client, const EditClipData& data, DropEffect effect) {
  MoveCaretToPoint(ClientToLogical(client), false);
  OnDragLeave();
  if (IsEditReadOnly() || data.text.empty()) return false;
  auto* source = static_cast<SECEditController*>(model_->dragSource());
  if (source == this && strictly_inside_selection(cursor_)) {
    ClearSelection(true);
    return false;
  }
  model_->GroupCommands(true);
  fill_virtual_space();
  if (source) {
    source->dropSourceSeen_ = this;
    if (effect == DropEffect::kMove) {
      // The source's text goes first; the drop point moves with the change.
      const bool had = source->caretCreated_;
      if (had) source->DestroyEditCaret();
      source->delete_selection();
    }
  }
  ClearSelection(true);
  const std::string text = with_line_breaks(data.text, model_->line_break());
  if (data.column) {
    insert_column_block(text);
  } else {
    const SECEditLineCol at = cursor_;
    SECEditLineColPair range{at, at, 0};
    (void)model_->InsertTextAt(at.line, at.col, text, &range);
    SelectRange(range.start, range.end, kSelStream);
  }
  model_->GroupCommands(false);
  if (!source) {
    CreateEditCaret(true);
    MoveCaretTo(cursor_.line, cursor_.col, false);
  }
  return true;
}

}  // namespace tv::ide
