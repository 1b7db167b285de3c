// TVDevController: find, replace, Mark All, the clipboard commands, deletion
// and the common replace step. The search is FindText (find_text.h) with the
// options of the shared find state (find_replace.h); the frame's side goes
// through FindHost. Every delete of these commands goes through DeleteRange,
// so the bookmarks and search marks stay with their lines.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "ide/editor/key_map.h"
#include "ide/editor/text_units.h"
#include "ide/editor/tvdev_controller.h"

namespace tv::ide {

namespace {

// `text` with the first `key` replaced by `value`.
std::string put_value(std::string text, std::string_view key, std::string_view value) {
  const size_t at = text.find(key);
  if (at != std::string::npos) text.replace(at, key.size(), value);
  return text;
}

std::string fill_number(const char* format, int32_t n) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, n);
  return buffer;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string TrimPastedText(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    size_t from = at;
    while (from < end && is_blank(text[from])) ++from;
    size_t to = end;
    if (last)
      while (to > from && is_blank(text[to - 1])) --to;
    size_t next = end;
    if (!last) next += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    // A line that held only blanks goes with its line end.
    if (to > from) out.append(text.substr(from, next - from - (end - to)));
    at = next;
  }
  return out;
}

std::string RepairLineEnds(std::string_view text) {
  bool bare = false;
  for (size_t i = 0; i < text.size() && !bare; ++i) bare = text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
  if (!bare) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // A line feed with its carriage return already keeps it: no CR CR LF.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

namespace {

}  // namespace

// ---- the common replace step ----------------------------------------------------

void TVDevController::InsertText(std::optional<std::string_view> text, bool column) {
  if (!editable()) return;
  const bool inserting = text.has_value() && !text->empty();
  if (!inserting && !HasSelection()) return;
  const bool opened = !model_->grouping();
  if (opened) model_->GroupCommands(true);
  SuspendCaretUpdates(false);
  hide_caret();
  SECEditLineCol at = cursor_;
  (void)DeleteSelection(&at);
  if (inserting) {
    if (column)
      insert_column_block(*text);
    else
      (void)InsertTextAtLine(cursor_.line, cursor_.col, *text);
  }
  SuspendCaretUpdates(true);
  show_caret();
  if (opened) model_->GroupCommands(false);
}

bool TVDevController::DeleteSelection(SECEditLineCol* out) {
  *out = cursor_;
  if (!HasSelection()) return false;
  const bool opened = !model_->grouping();
  if (opened) model_->GroupCommands(true);
  if (selection_.mode() == kSelColumn || selection_.mode() == kSelColumnDrag) {
    // Each line's part inside the rectangle's columns, the columns taken
    // from the rectangle before anything is deleted.
    const int32_t first = std::min(selection_.start.line, selection_.end.line);
    const int32_t last = std::max(selection_.start.line, selection_.end.line);
    const std::vector<std::pair<int32_t, int32_t>> ranges = take_column_ranges(first, last);
    repaint_lines(first, last);
    for (int32_t l = first; l <= last; ++l) {
      const auto [s, e] = ranges[static_cast<size_t>(l - first)];
      const int32_t len = model_->GetLineLength(l);
      if (s >= len) continue;   // a line that ends before the left column
      if (std::min(e, len) > s) (void)DeleteRange(l, s, l, std::min(e, len));
    }
    *out = {first, ranges.front().first};
    if (caretCreated_) MoveCaretTo(out->line, out->col, true);
    else MoveCaretTo(cursor_.line, cursor_.col, false);
  } else {
    int32_t sl = 0, sc = 0, el = 0, ec = 0;
    (void)GetSelectionBounds(&sl, &sc, &el, &ec);
    selection_.Clear();
    repaint_lines(sl, el);
    (void)DeleteRange(sl, sc, el, ec);
    *out = {sl, sc};
    if (caretCreated_) MoveCaretTo(sl, sc, false);
    else MoveCaretTo(cursor_.line, cursor_.col, false);
  }
  if (opened) model_->GroupCommands(false);
  return true;
}

// ---- clipboard and deletion ------------------------------------------------------

void TVDevController::end_select_mode() {
  if (!selectMode_) return;
  selectMode_ = false;
  host_->indicators_changed();
}

void TVDevController::OnCopy() {
  end_select_mode();
  (void)copy();
  ClearSelection(true);
}

void TVDevController::OnCut() {
  if (!editable()) return;
  end_select_mode();
  // Without a clipboard nothing is copied, so nothing is deleted either.
  if (!copy()) return;
  lastTypingSerial_ = 0;
  InsertText(std::nullopt, false);
}

void TVDevController::OnDelete() { delete_at_cursor(false); }
void TVDevController::OnBackspace() { delete_at_cursor(true); }

void TVDevController::delete_at_cursor(bool backspace) {
  if (!editable()) return;
  reset_highlight();
  lastTypingSerial_ = 0;
  if (!selectMode_ && HasStableSelection()) {
    InsertText(std::nullopt, false);
    return;
  }
  if (backspace) {
    if (cursor_.line == 0 && cursor_.col == 0) return;
    const int32_t len = model_->GetLineLength(cursor_.line);
    if (cursor_.col > len) {
      MoveCaretTo(cursor_.line, len, false);
      (void)ExtendSelectMode();
      return;
    }
    const SECEditLineCol left = move_target(kCmdCharLeft);
    MoveCaretTo(left.line, left.col, false);
  }
  if (selectMode_ && HasSelection()) {
    repaint_selection();
    selection_.Clear();
  }
  hide_caret();
  if (cursor_.col > model_->GetLineLength(cursor_.line)) fill_virtual_space();
  const int32_t len = model_->GetLineLength(cursor_.line);
  if (cursor_.line < model_->GetLastLine() || cursor_.col < len) {
    const SECEditLineCol c = cursor_;
    if (c.col >= len) {
      (void)DeleteRange(c.line, c.col, c.line + 1, 0);   // the line break: the next line is joined
    } else {
      const std::string_view t = model_->line_text(c.line);
      (void)DeleteRange(c.line, c.col, c.line, c.col + static_cast<int32_t>(utf8_sequence_length(t, static_cast<size_t>(c.col))));
    }
    MoveCaretTo(c.line, c.col, false);
  }
  show_caret();
  (void)ExtendSelectMode();
}

// The accelerator table's Ctrl+Delete, Ctrl+L and Ctrl+Shift+L: the base
// selects what goes (and Ctrl+L copies it), the delete keeps the marks.
void TVDevController::delete_base_command(int32_t id) {
  if (!editable()) return;
  if (id == kCmdDeleteWordRight) {
    extend_command(kCmdExtendWordRight);
  } else {
    select_whole_lines();
    if (id == kCmdCutLine) (void)copy();
  }
  lastTypingSerial_ = 0;
  InsertText(std::nullopt, false);
}

bool TVDevController::CreateClipboardData(EditClipData* out) const { return CreateClipboardData(out, false); }

bool TVDevController::CreateClipboardData(EditClipData* out, bool repair_line_ends) const {
  if (!SECEditController::CreateClipboardData(out)) return false;
  if (repair_line_ends) out->text = RepairLineEnds(out->text);
  return true;
}

void TVDevController::OnPaste() { paste_clipboard(false); }
void TVDevController::OnTrimPaste() { paste_clipboard(true); }

void TVDevController::paste_clipboard(bool trim) {
  if (!editable() || clipboard_ == nullptr) return;
  EditClipData data;
  if (!clipboard_->get(&data) || data.text.empty()) return;
  std::string text = trim ? TrimPastedText(data.text) : std::move(data.text);
  if (text.empty()) return;
  // Other programs' text comes with LF (or CR LF): it goes in with the
  // document's own line break.
  text = with_line_breaks(text, model_->line_break());
  const bool opened = !model_->grouping();
  if (opened) model_->GroupCommands(true);
  if ((text[0] == ' ' || text[0] == '\t') && !HasStableSelection() && cursor_.col > 0) {
    // An indented text pasted into a line's indentation: the pasted
    // indentation replaces the blanks before the cursor.
    const std::string_view line = model_->line_text(cursor_.line);
    const size_t before = std::min(static_cast<size_t>(cursor_.col), line.size());
    if (line.substr(0, before).find_first_not_of(" \t") == std::string_view::npos) {
      hide_caret();
      if (before > 0) (void)DeleteRange(cursor_.line, 0, cursor_.line, static_cast<int32_t>(before));
      MoveCaretTo(cursor_.line, 0, false);
      show_caret();
    }
  }
  lastTypingSerial_ = 0;
  InsertText(std::string_view(text), data.column);
  if (opened) model_->GroupCommands(false);
}

// ---- helpers -------------------------------------------------------------------

std::string TVDevController::find_text_at_cursor() const {
  if (HasStableSelection()) {
    SECEditLineColPair p;
    (void)GetSelectionPair(&p);
    const std::string_view line = model_->line_text(p.start.line);
    const size_t from = std::min(static_cast<size_t>(p.start.col), line.size());
    const size_t to = p.end.line == p.start.line ? std::min(static_cast<size_t>(p.end.col), line.size()) : line.size();
    return std::string(line.substr(from, to > from ? to - from : 0));
  }
  int32_t s = 0, e = 0;
  if (!word_around(cursor_, &s, &e)) return {};
  return std::string(model_->line_text(cursor_.line).substr(static_cast<size_t>(s), static_cast<size_t>(e - s)));
}

FindDialogSeed TVDevController::dialog_seed() const {
  FindDialogSeed seed;
  seed.has_selection = HasStableSelection();
  if (seed.has_selection) {
    SECEditLineColPair p;
    (void)GetSelectionPair(&p);
    seed.selection_multi_line = p.end.line > p.start.line;
    seed.selection_first_line = find_text_at_cursor();
  }
  int32_t s = 0, e = 0;
  if (word_around(cursor_, &s, &e))
    seed.word_at_caret =
        std::string(model_->line_text(cursor_.line).substr(static_cast<size_t>(s), static_cast<size_t>(e - s)));
  return seed;
}

bool TVDevController::selection_is(const TextMatch& match) const {
  if (!HasSelection()) return false;
  SECEditLineColPair p;
  (void)GetSelectionPair(&p);
  return p.start == match.start && p.end == match.end;
}

void TVDevController::toggle_search_mark(int32_t line) {
  model_->ToggleLineAttribute(line, kAttrSearchMark);
  repaint_lines(line, line);
}

void TVDevController::take_match(const TextMatch& m, int32_t start_line, bool mark_start) {
  FindHost* f = find_host();
  if (mark_start && f && f->can_record_location(model_, start_line)) toggle_search_mark(start_line);
  ClearSelection(true);
  MoveCaretTo(m.start.line, m.start.col, false);
  EnsureCaretVisible();
  MoveCaretTo(m.end.line, m.end.col, false);
  EnsureCaretVisible();
  repaint_lines(m.start.line, m.end.line);
  if (!selectMode_) SelectRange(m.start, m.end, kSelStream);
  else (void)ExtendSelectMode();
  lastFindText_ = shared_find_state().find_text;
  lastMatch_ = true;
  if (f && f->can_record_location(model_, m.start.line)) {
    f->debug_log(fill_number(kMsgAddingBookmark, m.start.line + kDisplayBase));
    toggle_search_mark(m.start.line);
  }
}

// ---- Find next -----------------------------------------------------------------

bool TVDevController::FindNextMatch(bool forward) {
  FindReplaceState& st = shared_find_state();
  FindHost* f = find_host();
  // The frame's direction; the base's "previous" keys reverse it.
  bool down = f ? f->search_down() : st.search_down;
  if (!forward) down = !down;
  if (st.find_text != lastFindText_) {
    lastMatch_ = false;
    lastFindText_.clear();
  }
  TextPattern pattern(st.find_text, st.options());
  if (!pattern.valid()) return false;
  const bool mark_start = !suppressStartMark_;
  suppressStartMark_ = false;

  SECEditLineCol start = cursor_;
  if (HasStableSelection()) {
    SECEditLineColPair p;
    (void)GetSelectionPair(&p);
    start = down ? p.end : p.start;
  }
  if (replaceStarted_) {
    replaceStarted_ = false;
    if (!st.find_only && st.scope == ReplaceScope::kWholeFile) start = {0, 0};
  }
  const int32_t start_line = cursor_.line;
  std::optional<JoinedText> joined;
  if (pattern.options().regular_expression) joined.emplace(*model_);
  const JoinedText* j = joined ? &*joined : nullptr;

  // Forward, an empty match right at the start is the one just found (or
  // the caret's own place): the search steps past it.
  std::optional<TextMatch> m = FindText(*model_, start, pattern, down, false, {-1, -1}, down, j);
  if (m && lastMatch_ && selection_is(*m)) m.reset();
  if (m) {
    take_match(*m, start_line, mark_start);
    return true;
  }

  lastFindText_.clear();
  lastMatch_ = false;
  ClearSelection(true);
  if (!st.find_only) return false;
  // The rest of the document, once, and a question before going there.
  std::optional<TextMatch> other;
  if (down) {
    if (!(start == SECEditLineCol{0, 0})) other = FindText(*model_, {0, 0}, pattern, true, false, {-1, -1}, false, j);
  } else {
    other = FindText(*model_, model_->GetEndPos(), pattern, false, false, {-1, -1}, false, j);
  }
  if (other && other->end == cursor_ && other->start != cursor_) other.reset();   // the match the caret ends
  if (other && f) {
    std::string q = put_value(kMsgGoThere, "%1", st.find_text);
    q = put_value(q, "%2", down ? kMsgAbove : kMsgBelow);
    if (!f->ask_yes_no(q)) return false;
    take_match(*other, start_line, mark_start);
    return true;
  }
  if (f) {
    f->beep();
    f->show_message(put_value(kMsgNotFound, "%s", st.find_text));
  }
  return false;
}

void TVDevController::OnFindNext() {
  stop_ = false;
  FindReplaceState& st = shared_find_state();
  if (st.dialog) {
    st.dialog->activate();
    return;
  }
  if (st.find_text.empty()) st.find_text = find_text_at_cursor();
  if (!st.find_text.empty()) {
    lastFindText_.clear();
    lastMatch_ = false;
    if (!FindNextMatch(true)) stop_ = true;
  } else {
    stop_ = true;
  }
  if (FindHost* f = find_host()) f->focus_editor();
}

bool TVDevController::FindFromBox(std::string_view text, bool reverse) {
  FindReplaceState& st = shared_find_state();
  if (text.empty()) return false;
  st.find_text = std::string(text);
  update_find_history(&st.find_history, text);
  const bool match_case = st.match_case, whole_word = st.whole_word, regex = st.regular_expression;
  const bool find_only = st.find_only;
  st.match_case = st.whole_word = st.regular_expression = false;
  st.find_only = true;
  lastFindText_.clear();
  lastMatch_ = false;
  const bool found = FindNextMatch(!reverse);
  st.match_case = match_case;
  st.whole_word = whole_word;
  st.regular_expression = regex;
  st.find_only = find_only;
  return found;
}

// ---- Mark All --------------------------------------------------------------------

void TVDevController::MarkAllMatches() {
  FindReplaceState& st = shared_find_state();
  FindHost* f = find_host();
  TextPattern pattern(st.find_text, st.options());
  const bool down = st.search_down;
  SECEditLineCol from = cursor_;
  if (HasStableSelection()) {
    SECEditLineColPair p;
    (void)GetSelectionPair(&p);
    from = down ? p.start : p.end;
  }
  std::optional<JoinedText> joined;
  if (pattern.options().regular_expression) joined.emplace(*model_);
  const JoinedText* j = joined ? &*joined : nullptr;
  std::optional<TextMatch> m =
      pattern.valid() ? FindText(*model_, from, pattern, down, true, {-1, -1}, false, j) : std::nullopt;
  if (!m) {
    if (f) f->show_warning(put_value(kMsgCannotFind, "%1", st.find_text));
    return;
  }
  const int32_t first = m->start.line;
  const int32_t last_line = model_->GetLastLine();
  for (int32_t guard = 0; m && guard <= last_line; ++guard) {
    toggle_search_mark(m->start.line);
    // On from the next line (down) or the end of the previous one (up),
    // wrapping at the ends, until the first marked line comes round.
    const int32_t l = m->start.line;
    SECEditLineCol next;
    if (down) next = l < last_line ? SECEditLineCol{l + 1, 0} : SECEditLineCol{0, 0};
    else next = l > 0 ? SECEditLineCol{l - 1, model_->GetLineLength(l - 1)} : model_->GetEndPos();
    m = FindText(*model_, next, pattern, down, true, {-1, -1}, false, j);
    if (m && m->start.line == first) break;
  }
  ClearSelection(true);
  MoveCaretTo(first, 0, false);
  EnsureCaretVisible();
}

// ---- Replace ---------------------------------------------------------------------

void TVDevController::OnReplace() {
  replaceStarted_ = true;
  (void)ShowFindDialog(true);
}

void TVDevController::OnFind() { (void)ShowFindDialog(false); }

void TVDevController::ReplaceMatch() {
  FindReplaceState& st = shared_find_state();
  FindHost* f = find_host();
  if (IsEditReadOnly()) {
    if (f) f->show_warning(kMsgReadOnlyReplace);
    return;
  }
  TextPattern pattern(st.find_text, st.options());
  if (!pattern.valid()) return;
  SECEditLineCol from = cursor_;
  if (HasStableSelection()) {
    SECEditLineColPair p;
    (void)GetSelectionPair(&p);
    from = p.start;
  }
  // The match replaced is the selected one (the whole file's start applies
  // to the first search after "Replace", FindNextMatch), and the search for
  // the next goes on after it.
  replaceStarted_ = false;
  std::optional<JoinedText> joined;
  if (pattern.options().regular_expression) joined.emplace(*model_);
  const JoinedText* j = joined ? &*joined : nullptr;
  const std::optional<TextMatch> m = FindText(*model_, from, pattern, true, false, {-1, -1}, false, j);
  if (!m) {
    if (f) f->show_warning(put_value(kMsgFinishedSearching, "%1", st.find_text));
    return;
  }
  SelectRange(m->start, m->end, kSelStream);
  const std::string text = replacement_for(*model_, pattern, j, *m, st.replace_text, st.preserve_case);
  const std::string_view before = model_->line_text(m->start.line).substr(0, static_cast<size_t>(m->start.col));
  const std::string_view after = model_->line_text(m->end.line).substr(static_cast<size_t>(m->end.col));
  if (!replacement_fits(before, text, after, model_->tab_size(), model_->GetMaxLineLength())) {
    if (f) f->show_warning(fill_number(kMsgLineTooLong, model_->GetMaxLineLength()));
    return;
  }
  const bool opened = !model_->grouping();
  if (opened) model_->GroupCommands(true);
  if (m->empty()) ClearSelection(true);
  if (text.empty()) InsertText(std::nullopt, false);
  else InsertText(text.find('\n') == std::string::npos ? text : with_line_breaks(text, model_->line_break()), false);
  if (opened) model_->GroupCommands(false);
  ClearSelection(true);
  // The next match is found and selected, as the dialog's request again.
  lastMatch_ = false;
  (void)FindNextMatch(true);
}

void TVDevController::ReplaceAllMatches() {
  FindReplaceState& st = shared_find_state();
  FindHost* f = find_host();
  if (IsEditReadOnly()) {
    if (f) f->show_warning(kMsgReadOnlyReplace);
    return;
  }
  TextPattern pattern(st.find_text, st.options());
  if (!pattern.valid()) return;
  ReplaceAllRequest request;
  request.pattern = &pattern;
  request.replacement = st.replace_text;
  request.preserve_case = st.preserve_case;
  SECEditLineColPair sel;
  const bool has_selection = HasStableSelection() && GetSelectionPair(&sel);
  request.from = has_selection ? sel.start : cursor_;
  switch (st.scope) {
    case ReplaceScope::kWholeFile: request.from = {0, 0}; break;
    case ReplaceScope::kFromCursor: request.from = cursor_; break;
    case ReplaceScope::kNone:
      if (st.selection_only && has_selection) request.to = sel.end;
      else request.wrap = true;
      break;
  }
  replaceStarted_ = false;
  SuspendCaretUpdates(false);
  ClearSelection(true);
  const ReplaceAllResult r = replace_all(*model_, request);
  SuspendCaretUpdates(true);
  EnsureCaretVisible();
  lastMatch_ = false;
  if (!f) return;
  if (r.too_long) f->show_warning(fill_number(kMsgLineTooLong, model_->GetMaxLineLength()));
  if (r.count == 0) {
    if (!r.too_long) f->show_warning(put_value(kMsgFinishedSearching, "%1", st.find_text));
    return;
  }
  f->show_message(fill_number(st.selection_only ? kMsgSelectionReplaced : kMsgDocumentReplaced, r.count));
}

// ---- the dialog --------------------------------------------------------------------

bool TVDevController::ShowFindDialog(bool replace) {
  FindReplaceState& st = shared_find_state();
  if (st.dialog) {
    st.dialog->activate();
    return true;
  }
  FindHost* f = find_host();
  FindDialogFactory* factory = f ? f->dialogs() : nullptr;
  if (!factory) return false;
  FindDialogWindow* dialog = factory->create_find_dialog(!replace, this, dialog_seed(), false);
  if (!dialog) return false;   // its window was not made: nothing to remember
  st.dialog = dialog;
  st.owner = this;
  dialog->activate();
  return true;
}

void TVDevController::OnFindReplace(FindRequest request, const FindDialogValues& values) {
  FindReplaceState& st = shared_find_state();
  FindHost* f = find_host();
  if (request == FindRequest::kClose) {
    st.dialog = nullptr;
    st.owner = nullptr;
    if (f) f->focus_editor();
    return;
  }
  apply_dialog_values(&st, values);
  switch (request) {
    case FindRequest::kFindNext: (void)FindNextMatch(true); break;
    case FindRequest::kMarkAll: MarkAllMatches(); break;
    case FindRequest::kReplace: {
      // The selection is the current match: replace it; else find one.
      TextPattern pattern(st.find_text, st.options());
      bool current = false;
      if (HasStableSelection() && pattern.valid()) {
        SECEditLineColPair p;
        (void)GetSelectionPair(&p);
        const std::optional<TextMatch> m = pattern.first(*model_, p.start, p.end, true, false);
        current = m && m->start == p.start && m->end == p.end;
      }
      if (current) ReplaceMatch();
      else (void)FindNextMatch(true);
      break;
    }
    case FindRequest::kReplaceAll: ReplaceAllMatches(); break;
    case FindRequest::kClose: break;
  }
}

// ---- Define find ---------------------------------------------------------------------

void TVDevController::OnDefineFind() {
  comboText_.clear();
  defineFindMode_ = true;
  // Held modifiers are let go (and the release recorded), so the keys typed
  // into the box arrive plain.
  const std::pair<bool*, int32_t> held[] = {{&shiftDown_, vk::kShift}, {&controlDown_, vk::kControl},
                                            {&altDown_, vk::kMenu}};
  for (const auto& [down, key] : held) {
    if (!*down) continue;
    *down = false;
    if (recording_) RecordKeystroke(key, 2);
  }
  host_->indicators_changed();
  if (FindHost* f = find_host()) {
    f->set_status_text(kMsgDefineFind);
    f->focus_find_box();
  }
}

int TVDevController::TypeIntoFindCombo(std::string* typed) {
  typed->clear();
  comboText_.clear();
  (void)PlayMacroKeystroke(&playbackState_, true);
  if (comboText_ == "\r") return 0;
  *typed = comboText_;
  return 1;
}

std::string TVDevController::CommitComboEntry(std::string_view box_text) {
  defineFindMode_ = false;
  if (recording_) {
    // The box's keys never reached this controller: the text is recorded
    // as the keys that type it, each with the modifiers it needs pressed
    // around it, then the Enter that ended it.
    size_t at = 0;
    while (at < box_text.size()) {
      const size_t n = utf8_sequence_length(box_text, at);
      int32_t key = 0;
      KeyModifiers mods;
      if (host_->key_of_character(box_text.substr(at, n), &key, &mods) && key > 0 && key < 256) {
        const std::pair<bool, int32_t> held[] = {{mods.shift, vk::kShift}, {mods.control, vk::kControl},
                                                 {mods.alt, vk::kMenu}};
        for (const auto& [down, modifier] : held)
          if (down) AppendMacroKeystroke(&recordBuffer_, kMacroPress, modifier);
        AppendMacroKeystroke(&recordBuffer_, kMacroPress, key);
        for (const auto& [down, modifier] : held)
          if (down) AppendMacroKeystroke(&recordBuffer_, kMacroRelease, modifier);
      }
      at += n;
    }
    AppendMacroKeystroke(&recordBuffer_, kMacroPress, vk::kReturn);
  }
  std::string text = UnescapeKeyText(box_text);
  FindReplaceState& st = shared_find_state();
  update_find_history(&st.find_history, text);
  st.find_text = text;
  host_->indicators_changed();
  if (FindHost* f = find_host()) {
    f->set_status_text(kMsgReady);
    f->focus_editor();
  }
  return text;
}

}  // namespace tv::ide
