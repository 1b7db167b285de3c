// SECEditController: construction, the caret, cursor placement, the pixel
// mapping, the selection model and the model's messages. The keyboard and
// clipboard are in edit_keyboard.cpp, the mouse and drag and drop in
// edit_mouse.cpp.
#include "ide/editor/edit_controller.h"

#include <algorithm>
#include <cstdio>

#include "ide/editor/text_units.h"

namespace tv::ide {

namespace {

int32_t floor_div(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

SECEditController::SECEditController(SECEdit* model, EditServices services)
    : model_(model), viewport_(services.viewport), clipboard_(services.clipboard), drag_(services.drag) {
  model_->AddObserver(this);
}

SECEditController::~SECEditController() {
  if (model_->dragSource() == this) model_->set_dragSource(nullptr);
  model_->RemoveObserver(this);
}

// ---- lifecycle -------------------------------------------------------------

void SECEditController::Reset() {
  if (timerId_) viewport_->stop_timer(kAutoScrollTimer);
  timerId_ = 0;
  suspendCount_ = 0;
  updatesEnabled_ = true;
  goalX_ = 0;
  beyondEnd_ = false;
  mouseSelecting_ = false;
  lastTypingSerial_ = 0;
  trackedLine_ = 0;
  handlingLineChange_ = false;
  lineChangePosted_ = false;
  selection_.Clear();
  cursor_ = {};
  MoveCaretTo(0, 0, false);
}

void SECEditController::CreateEditCaret(bool solid) {
  if (caretCreated_) DestroyEditCaret();
  viewport_->create_caret(2, viewport_->line_height(), solid);
  caretCreated_ = true;
  caretHidden_ = true;
  caretShown_ = false;
  hideDepth_ = 0;
}

void SECEditController::DestroyEditCaret() {
  if (!caretCreated_) return;
  if (caretShown_) viewport_->show_caret(false);
  viewport_->destroy_caret();
  caretCreated_ = false;
  caretShown_ = false;
}

void SECEditController::hide_caret() {
  ++hideDepth_;
  sync_caret_visibility();
}

void SECEditController::show_caret() {
  if (hideDepth_ > 0) --hideDepth_;
  sync_caret_visibility();
}

void SECEditController::sync_caret_visibility() {
  if (!caretCreated_) return;
  const bool want = hideDepth_ == 0 && !caretHidden_;
  if (want != caretShown_) {
    viewport_->show_caret(want);
    caretShown_ = want;
  }
}

// ---- coordinates -----------------------------------------------------------

EditPoint SECEditController::ClientToLogical(EditPoint client) const {
  return {client.x + viewport_->first_column() * viewport_->char_width(),
          client.y + viewport_->first_line() * viewport_->line_height()};
}

EditPoint SECEditController::LogicalToClient(EditPoint logical) const {
  return {logical.x - viewport_->first_column() * viewport_->char_width(),
          logical.y - viewport_->first_line() * viewport_->line_height()};
}

bool SECEditController::virtual_space_on() const {
  if (IsColumnSelection() || virtualRequest_) return true;
  const SECEditLangConfig* cfg = GetSettings();
  return cfg && cfg->GetVirtualWhitespace();
}

EditPoint SECEditController::LineColToPoint(SECEditLineCol pos) const {
  if (pos.line < 0 || pos.line > model_->GetLastLine() || pos.col < 0) return {0, 0};
  const int32_t cw = viewport_->char_width();
  const int32_t len = model_->GetLineLength(pos.line);
  const int32_t inside = std::min(pos.col, len);
  int32_t x = kGutterWidth + model_->ConvertColumn(inside, false, pos.line) * cw;
  if (pos.col > len) x += (pos.col - len) * cw;
  return {x, pos.line * viewport_->line_height()};
}

SECEditLineCol SECEditController::PointToLineCol(EditPoint logical, bool snap) const {
  const int32_t lh = viewport_->line_height();
  const int32_t cw = viewport_->char_width();
  SECEditLineCol r;
  r.line = std::clamp(floor_div(logical.y, lh), 0, model_->GetLastLine());
  if (logical.x < kGutterWidth && !rawMapping_) return r;
  const std::string_view text = model_->line_text(r.line);
  const int32_t tab = model_->tab_size();
  const int32_t x = logical.x - kGutterWidth;
  const int64_t extent = display_width(text, text.size(), tab) * cw;
  if (x >= extent) {
    r.col = static_cast<int32_t>(text.size());
    if (virtual_space_on()) r.col += static_cast<int32_t>((x - extent) / cw);
    return r;
  }
  // The character under x; a UTF-8 sequence is one character, never split.
  size_t b = 0;
  int64_t start = 0;   // display column of text[b]
  while (b < text.size()) {
    const size_t n = text[b] == '\t' ? 1 : utf8_sequence_length(text, b);
    const int64_t end = display_width(text, b + n, tab, 0);
    const int64_t px0 = start * cw;
    const int64_t px1 = end * cw;
    if (x < px1) {
      bool after;
      if (text[b] == '\t')
        after = snap ? px1 - x <= 4 : x != px0;
      else
        after = x - px0 >= px1 - x;
      r.col = static_cast<int32_t>(after ? b + n : b);
      return r;
    }
    b += n;
    start = end;
  }
  r.col = static_cast<int32_t>(text.size());
  return r;
}

// ---- cursor and caret ------------------------------------------------------

void SECEditController::MoveCaretToPoint(EditPoint logical, bool allow_beyond_end) {
  const bool saved = virtualRequest_;
  virtualRequest_ = allow_beyond_end;
  const SECEditLineCol p = PointToLineCol(logical);
  virtualRequest_ = saved;
  MoveCaretTo(p.line, p.col, allow_beyond_end);
}

void SECEditController::MoveCaretTo(int32_t line, int32_t col, bool allow_beyond_end) {
  line = std::clamp(line, 0, model_->GetLastLine());
  const int32_t len = model_->GetLineLength(line);
  if (col < 0) col = 0;
  if (!allow_beyond_end && col > len) col = len;
  if (col <= len) col = model_->AlignColumn(line, col);
  cursor_ = {line, col};
  const bool saved = virtualRequest_;
  virtualRequest_ = allow_beyond_end;
  caretPoint_ = LineColToPoint(cursor_);
  PlaceCaret();
  virtualRequest_ = saved;
}

void SECEditController::PlaceCaret() {
  beyondEnd_ = cursor_.col > model_->GetLineLength(cursor_.line);
  if (!caretCreated_) return;   // not the view with the focus
  viewport_->set_status_text(StatusText());
  EditPoint c = LogicalToClient(caretPoint_);
  if (c.x != kGutterWidth) c.x -= 1;   // just before the character boundary
  caretHidden_ = c.x < kGutterWidth;   // scrolled into the gutter
  viewport_->move_caret(c);
  sync_caret_visibility();
  if (cursor_.line != trackedLine_ && !handlingLineChange_ && !lineChangePosted_) {
    lineChangePosted_ = true;
    viewport_->post_command(kCmdLineChanged);
  }
}

void SECEditController::handle_line_changed() {
  lineChangePosted_ = false;
  handlingLineChange_ = true;
  if (!HasSelection()) {
    const int32_t left = trackedLine_;
    if (left <= model_->GetLastLine() && model_->TestLineAttribute(left, kAttrChanged) && CanClearLineMark(left)) {
      model_->SetLineAttribute(left, kAttrChanged, false);
      repaint_lines(left, left);
    }
    trackedLine_ = cursor_.line;
  }
  handlingLineChange_ = false;
}

void SECEditController::SuspendCaretUpdates(bool resume) {
  if (!resume)
    ++suspendCount_;
  else if (suspendCount_ > 0)
    --suspendCount_;
  const bool was = updatesEnabled_;
  updatesEnabled_ = suspendCount_ == 0;
  if (updatesEnabled_ && !was) EnsureCaretVisible();
}

void SECEditController::EnsureCaretVisible() {
  if (suspendCount_ > 0) return;
  const int32_t lh = viewport_->line_height();
  const int32_t cw = viewport_->char_width();
  const EditPoint c = LogicalToClient(caretPoint_);
  const int32_t bottom = viewport_->client_height() - lh;
  const int32_t right = viewport_->client_width();
  int32_t dy = 0;
  int32_t dx = 0;
  if (c.y < 0)
    dy = floor_div(c.y, lh);
  else if (c.y > bottom)
    dy = (c.y - bottom + lh - 1) / lh;
  if (c.x < kGutterWidth)
    dx = -((kGutterWidth - c.x + cw - 1) / cw) - 8;
  else if (c.x >= right)
    dx = (c.x - right) / cw + 1 + 8;
  if (dy != 0 || dx != 0) {
    viewport_->scroll_to(std::max(0, viewport_->first_line() + dy), std::max(0, viewport_->first_column() + dx));
    PlaceCaret();
    viewport_->update_now();
  }
  // A column block keeps its corner beyond short lines; otherwise the
  // cursor returns to the line's end.
  const SECEditLangConfig* cfg = GetSettings();
  const bool keep = selection_.mode() == kSelColumnDrag || selection_.mode() == kSelColumn ||
                    (cfg && cfg->GetVirtualWhitespace());
  MoveCaretTo(cursor_.line, cursor_.col, keep);
}

void SECEditController::shift_position(SECEditLineCol* p, const EditCommand& change) const {
  const SECEditLineCol s = change.range().start;
  const SECEditLineCol e = change.range().end;
  if (change.last_step() == EditCommand::kInsert) {
    if (*p < s) return;
    if (p->line == s.line)
      *p = {e.line, e.col + (p->col - s.col)};
    else
      p->line += e.line - s.line;
    return;
  }
  if (*p <= s) return;
  if (*p < e)
    *p = s;
  else if (p->line == e.line)
    *p = {s.line, s.col + (p->col - e.col)};
  else
    p->line -= e.line - s.line;
}

bool SECEditController::AdjustForModelChange(const EditCommand& change) {
  const SECEditLineCol before = cursor_;
  if (caretCreated_)
    cursor_ = change.last_step() == EditCommand::kInsert ? change.range().end : change.range().start;
  else
    shift_position(&cursor_, change);
  cursor_.line = std::clamp(cursor_.line, 0, model_->GetLastLine());
  if (cursor_ == before) return false;
  caretPoint_ = LineColToPoint(cursor_);
  goalX_ = caretPoint_.x;
  return true;
}

// ---- model messages --------------------------------------------------------

void SECEditController::OnUpdate(SECEdit* subject, const IMessage* message) {
  if (subject != model_) return;
  if (!message) {
    viewport_->invalidate_all();
    return;
  }
  switch (message->GetTypeID()) {
    case kFontUpdate:
    case kInvalidateColoring: {
      // The view keeps its top line and returns to the left edge.
      viewport_->scroll_to(viewport_->first_line(), 0);
      viewport_->invalidate_all();
      if (caretCreated_) MoveCaretTo(cursor_.line, cursor_.col, false);
      break;
    }
    case kInitController:
      Reset();
      viewport_->on_line_count(model_->GetLineCount());
      viewport_->invalidate_all();
      break;
    case kInvalidateGutter:
      viewport_->invalidate_all();
      break;
    case kInvalidateLines: {
      const auto* m = static_cast<const SECEditPaintMsg*>(message);
      repaint_lines(m->first(), m->last());
      break;
    }
    case kEditCommand: {
      const auto& change = static_cast<const EditCommand&>(*message);
      const SECEditLineCol s = change.range().start;
      const SECEditLineCol e = change.range().end;
      // Invariant (3): one line repainted for a change inside a line; from
      // the change down when lines came or went.
      if (s.line == e.line) {
        repaint_lines(s.line, s.line);
      } else {
        repaint_lines(s.line, INT32_MAX);
        viewport_->on_line_count(model_->GetLineCount());
      }
      (void)AdjustForModelChange(change);
      shift_position(&selection_.start, change);
      shift_position(&selection_.end, change);
      const int32_t last = model_->GetLastLine();
      selection_.start.line = std::clamp(selection_.start.line, 0, last);
      selection_.end.line = std::clamp(selection_.end.line, 0, last);
      if (trackedLine_ > last) trackedLine_ = last;
      if (caretCreated_) {
        ClearSelection(true);
        EnsureCaretVisible();
      }
      break;
    }
    default:
      break;
  }
}

// ---- selection -------------------------------------------------------------

bool SECEditController::IsColumnSelection() const {
  return (selection_.mode() == kSelColumn || selection_.mode() == kSelColumnDrag) && HasSelection();
}

bool SECEditController::HasSelection() const {
  if (selection_.mode() == kSelLine) {
    if (selection_.start == selection_.end && selection_.end.line == model_->GetLastLine())
      return model_->GetLineLength(selection_.end.line) > 0;
    return true;
  }
  return selection_.start != selection_.end;
}

bool SECEditController::GetSelectionBounds(int32_t* sl, int32_t* sc, int32_t* el, int32_t* ec, bool raw) const {
  if (!HasSelection()) return false;
  SECEditLineCol a = std::min(selection_.start, selection_.end);
  SECEditLineCol b = std::max(selection_.start, selection_.end);
  const int32_t last = model_->GetLastLine();
  if (selection_.mode() == kSelLine) {
    a.col = 0;
    if (b.line < last)
      b = {b.line + 1, 0};
    else
      b = {last, model_->GetLineLength(last)};
  } else if (selection_.mode() == kSelColumn || selection_.mode() == kSelColumnDrag) {
    a = selection_.start;
    b = selection_.end;
    if (b.line < a.line || (b.line == a.line && b.col < a.col)) std::swap(a, b);
  } else if (!raw) {
    a.col = std::min(a.col, model_->GetLineLength(a.line));
    b.col = std::min(b.col, model_->GetLineLength(b.line));
  }
  *sl = a.line;
  *sc = a.col;
  *el = b.line;
  *ec = b.col;
  return true;
}

bool SECEditController::GetSelectionPair(SECEditLineColPair* pair, bool raw) const {
  pair->word = selection_.mode();
  return GetSelectionBounds(&pair->start.line, &pair->start.col, &pair->end.line, &pair->end.col, raw);
}

bool SECEditController::GetColumnDragRect(EditRect* rect) const {
  if (selection_.mode() != kSelColumnDrag) return false;
  rect->left = std::min(dragAnchor_.x, dragCorner_.x);
  rect->right = std::max(dragAnchor_.x, dragCorner_.x);
  rect->top = std::min(dragAnchor_.y, dragCorner_.y);
  rect->bottom = std::max(dragAnchor_.y, dragCorner_.y) + viewport_->line_height();
  return true;
}

bool SECEditController::GetColumnRange(int32_t line, int32_t* start_col, int32_t* end_col) const {
  if (selection_.mode() != kSelColumn || !HasSelection()) return false;
  const int32_t first = std::min(selection_.start.line, selection_.end.line);
  const int32_t last = std::max(selection_.start.line, selection_.end.line);
  if (line < first || line > last) return false;
  const int32_t x1 = LineColToPoint(selection_.start).x;
  const int32_t x2 = LineColToPoint(selection_.end).x;
  const int32_t y = line * viewport_->line_height();
  rawMapping_ = true;
  *start_col = PointToLineCol({std::min(x1, x2), y}, true).col;
  *end_col = PointToLineCol({std::max(x1, x2), y}, false).col;
  rawMapping_ = false;
  return true;
}

void SECEditController::repaint_lines(int32_t a, int32_t b) {
  if (a > b) std::swap(a, b);
  viewport_->invalidate_lines(std::max(a, 0), b);
}

void SECEditController::repaint_selection() {
  const int32_t a = std::min(selection_.start.line, selection_.end.line);
  const int32_t b = std::max(selection_.start.line, selection_.end.line);
  repaint_lines(a, selection_.mode() == kSelLine ? b + 1 : b);
}

bool SECEditController::ClearSelection(bool repaint) {
  const bool had = HasSelection();
  if (had && repaint) repaint_selection();
  selection_.Clear();
  return had;
}

void SECEditController::start_selection(SECEditLineCol at, uint32_t mode) {
  selection_.start = selection_.end = at;
  selection_.word = mode;
}

void SECEditController::extend_selection_to(SECEditLineCol to) {
  const SECEditLineCol old = selection_.end;
  selection_.end = to;
  if (old == to) return;
  if (selection_.mode() == kSelStream) {
    repaint_lines(std::min(old.line, to.line), std::max(old.line, to.line));
  } else {
    const int32_t a = std::min({old.line, to.line, selection_.start.line});
    const int32_t b = std::max({old.line, to.line, selection_.start.line});
    repaint_lines(a, b + 1);
  }
}

void SECEditController::SelectRange(SECEditLineCol start, SECEditLineCol end, uint32_t mode) {
  ClearSelection(true);
  if (start.line > model_->GetLastLine()) return;
  const SECEditLineCol doc_end{model_->GetLastLine(), model_->GetLineLength(model_->GetLastLine())};
  if (end > doc_end) end = doc_end;
  const bool column = mode == kSelColumn || mode == kSelColumnDrag;
  MoveCaretTo(start.line, start.col, column);
  start_selection(cursor_, kSelStream);
  MoveCaretTo(end.line, end.col, column);
  if (!column) EnsureCaretVisible();
  selection_.end = cursor_;
  selection_.word = mode == kSelColumnDrag ? kSelColumn : mode;
  if (column) selection_.start = start;
  repaint_selection();
}

std::string SECEditController::GetSelectedText() const {
  std::string out;
  if (selection_.mode() == kSelColumn) {
    const int32_t first = std::min(selection_.start.line, selection_.end.line);
    const int32_t last = std::max(selection_.start.line, selection_.end.line);
    const std::string brk = model_->line_break();
    for (int32_t l = first; l <= last; ++l) {
      int32_t s = 0;
      int32_t e = 0;
      if (!GetColumnRange(l, &s, &e)) continue;
      const std::string_view t = model_->line_text(l);
      const size_t a = std::min(static_cast<size_t>(std::max(s, 0)), t.size());
      const size_t b = std::min(static_cast<size_t>(std::max(e, 0)), t.size());
      if (b > a) out.append(t.substr(a, b - a));
      out.append(brk);
    }
    return out;
  }
  int32_t sl, sc, el, ec;
  if (!GetSelectionBounds(&sl, &sc, &el, &ec)) return out;
  (void)model_->GetText(&out, sl, sc, el, ec);
  return out;
}

std::string SECEditController::StatusText() const {
  // The column counts characters (a UTF-8 sequence is one), as shown.
  const std::string_view t = model_->line_text(cursor_.line);
  int32_t chars = 0;
  size_t b = 0;
  const size_t stop = std::min(static_cast<size_t>(cursor_.col), t.size());
  while (b < stop) {
    b += utf8_sequence_length(t, b);
    ++chars;
  }
  if (static_cast<size_t>(cursor_.col) > t.size()) chars += cursor_.col - static_cast<int32_t>(t.size());
  char text[64];
  std::snprintf(text, sizeof text, kStatusPositionFormat, cursor_.line + kDisplayBase, chars + kDisplayBase);
  return text;
}

std::string SECEditController::ClipboardTextFromBytes(std::string_view bytes) {
  bool valid = true;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t n = utf8_sequence_length(bytes, i);
    if (n == 1) {
      valid = false;
      break;
    }
    i += n;
  }
  if (valid) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// ---- focus and window ------------------------------------------------------

void SECEditController::OnSetFocus() {
  CreateEditCaret(true);
  MoveCaretTo(cursor_.line, cursor_.col, false);
  focusToSplitter_ = false;
  if (HasSelection()) repaint_selection();
}

void SECEditController::OnKillFocus(bool to_splitter) {
  if (mouseSelecting_ || viewport_->has_capture()) end_mouse_selection();
  DestroyEditCaret();
  if (to_splitter) focusToSplitter_ = true;
  if (!IsSelectionFrozen() && HasSelection()) repaint_selection();
}

void SECEditController::OnSize() { PlaceCaret(); }

void SECEditController::OnViewScrolled() { PlaceCaret(); }

void SECEditController::ScrollByLines(int32_t lines, int32_t columns) {
  const int32_t line = std::clamp(viewport_->first_line() + lines, 0, model_->GetLastLine());
  viewport_->scroll_to(line, std::max(0, viewport_->first_column() + columns));
  PlaceCaret();
}

void SECEditController::OnMouseWheel(int32_t lines) { ScrollByLines(lines, 0); }

// ---- context menu ----------------------------------------------------------

std::vector<EditMenuItem> SECEditController::LoadContextMenu() const { return edit_context_menu_items(); }

void SECEditController::UpdateContextMenu(std::vector<EditMenuItem>* items) const {
  for (EditMenuItem& item : *items)
    if (item.command != 0) item.enabled = IsCommandEnabled(item.command);
}

EditPoint SECEditController::context_menu_point(EditPoint client) {
  if (client.x == -1 && client.y == -1) return {5, 5};
  const EditPoint logical = ClientToLogical(client);
  if (!point_in_selection(PointToLineCol(logical))) {
    ClearSelection(true);
    MoveCaretToPoint(logical, false);
    EnsureCaretVisible();
  }
  return client;
}

void SECEditController::OnContextMenu(EditPoint client) {
  client = context_menu_point(client);
  std::vector<EditMenuItem> items = LoadContextMenu();
  UpdateContextMenu(&items);
  if (items.empty()) return;
  hide_caret();
  viewport_->show_context_menu(client, items);
  show_caret();
}

// ---- find (the find dialog comes later) ------------------------------------

bool SECEditController::FindNextMatch(bool /*forward*/) { return false; }

bool SECEditController::ShowFindDialog(bool /*replace*/) { return false; }

}  // namespace tv::ide
