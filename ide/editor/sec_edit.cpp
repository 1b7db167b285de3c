// The edit model: text operations, the update handler that keeps the per-line
// slots in step (invariant (1) of sec_edit.h), undo and redo, line
// attributes, files. The colouring is in coloring.cpp.
#include "ide/editor/sec_edit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "ide/editor/font_choice.h"
#include "ide/editor/text_units.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/file_replace.h"

namespace tv::ide {

namespace {

constexpr size_t kReadBlock = 512000;   // bytes per read

// Inserts n empty slots at `at`.
template <class T>
void insert_slots(std::vector<T>& v, size_t at, size_t n) {
  if (n == 0) return;
  std::vector<T> fresh(n);
  v.insert(v.begin() + static_cast<ptrdiff_t>(std::min(at, v.size())), std::make_move_iterator(fresh.begin()),
           std::make_move_iterator(fresh.end()));
}

}  // namespace

// ---- commands --------------------------------------------------------------

namespace {
uint64_t g_next_serial = kMarkerNever + 1;
}  // namespace

Command::Command() : serial_(g_next_serial++) {}

std::string EditCommand::description() const {
  char text[128];
  if (kind_ == kInsert)
    std::snprintf(text, sizeof text, "Insert text having length %d at line %d, column %d",
                  static_cast<int>(text_.size()), range_.start.line, range_.start.col);
  else
    std::snprintf(text, sizeof text, "Delete text from line %d, column %d to line %d, column %d", range_.start.line,
                  range_.start.col, range_.end.line, range_.end.col);
  return text;
}

bool EditCommand::insert_step(SECEdit& model) {
  Command* const outer = model.currentCommand_;
  model.currentCommand_ = this;
  SECEditLineColPair r{range_.start, range_.start, range_.word};
  const bool ok = model.InsertText(r, text_) == 1;
  model.currentCommand_ = outer;
  success_ = ok;
  return ok;
}

bool EditCommand::delete_step(SECEdit& model) {
  Command* const outer = model.currentCommand_;
  model.currentCommand_ = this;
  if (text_.empty())
    (void)model.GetText(&text_, range_.start.line, range_.start.col, range_.end.line, range_.end.col);
  const bool ok = model.DeleteText(range_.start.line, range_.start.col, range_.end.line, range_.end.col) == 1;
  model.currentCommand_ = outer;
  success_ = ok;
  return ok;
}

bool SECEditCompositeCommand::Do(SECEdit& model) {
  bool ok = true;
  for (auto& m : members_) ok = m->Do(model) && ok;
  model.NotifyObservers(this);
  return ok;
}

bool SECEditCompositeCommand::Undo(SECEdit& model) {
  bool ok = true;
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) ok = (*it)->Undo(model) && ok;
  model.NotifyObservers(this);
  return ok;
}

std::unique_ptr<Command> CommandRing::push(std::unique_ptr<Command> command) {
  top_ = (top_ + 1) % kSlots;
  std::unique_ptr<Command> evicted = std::move(slots_[top_]);
  slots_[top_] = std::move(command);
  if (count_ < kSlots) ++count_;
  return evicted;
}

std::unique_ptr<Command> CommandRing::pop() {
  if (count_ == 0) return nullptr;
  std::unique_ptr<Command> c = std::move(slots_[top_]);
  top_ = (top_ + kSlots - 1) % kSlots;
  --count_;
  return c;
}

void CommandRing::clear() {
  while (count_) (void)pop();
  for (auto& s : slots_) s.reset();
}

// ---- lifecycle, language, presentation -------------------------------------

SECEdit::SECEdit() : prompts_(&silent_prompts()) {
  lineColors_.resize(1);
  lineAttributes_.resize(1);
}

SECEdit::~SECEdit() {
  if (langConfig_) langConfig_->RemoveObserver(this);
}

void SECEdit::AddObserver(IObserver* observer) { observers_.push_back(observer); }

void SECEdit::RemoveObserver(IObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void SECEdit::NotifyObservers(const IMessage* message, IObserver* sender) {
  const std::vector<IObserver*> observers = observers_;
  for (IObserver* o : observers)
    if (o != sender) o->OnUpdate(this, message);
}

int SECEdit::InitModel(std::string_view language) {
  if (!SetLanguage(language)) return 0;
  ResetModel();
  return 1;
}

void SECEdit::ResetModel() {
  if (!langConfig_) (void)SetLanguage("Default");
  modified_ = false;
  savedMarker_ = kMarkerEmpty;
  readOnly_ = false;
  openGroup_.reset();
  grouping_ = false;
  ClearHistory();
  lineAttributes_.assign(1, LineAttributes{});
  OnLineSlotsChanged({LineSlotChange::kReset, 0, 0, 0});
  store_.reset();
  SetupFont();
  mlComments_.clear();
  lineColors_.clear();
  lineColors_.resize(1);
  firstStaleColorLine_ = 0;
  endScanTag_ = nullptr;
  endScanFrom_ = INT32_MAX;
  const SECEditMsg msg(kInitController);
  NotifyObservers(&msg);
}

void SECEdit::SetLangConfig(std::shared_ptr<SECEditLangConfig> config) {
  if (config == langConfig_) return;
  if (langConfig_) langConfig_->RemoveObserver(this);
  langConfig_ = std::move(config);
  if (langConfig_) langConfig_->AddObserver(this);
}

int SECEdit::SetLanguage(std::string_view name) {
  std::shared_ptr<SECEditLangConfig> config = LanguageRegistry::instance().Find(name);
  if (!config) return 0;
  SetLangConfig(std::move(config));
  OnLangConfigChanged(langConfig_.get(), kInvalidateColoring);
  return 1;
}

void SECEdit::OnLangConfigChanged(SECEditLangConfig*, uint32_t code) {
  if (code == kInvalidateColoring) empty_color_cache();
  SetupFont();
  const SECEditMsg msg(code);
  NotifyObservers(&msg);
}

void SECEdit::SetPresentationState(SECEditPresentation p) {
  presentation_ = std::move(p);
  const SECEditMsg msg(kFontUpdate);
  NotifyObservers(&msg);
}

void SECEdit::SetupFont() {
  SECEditPresentation p;
  if (langConfig_) {
    // A fixed-pitch face, whatever fontconfig makes of the configured name.
    p.face_name = choose_monospace_face(langConfig_->GetFaceName().substr(0, 32)).family;
    p.point_size = langConfig_->GetPointSize();
  }
  if (measurer_) measurer_->measure(&p);
  presentation_ = std::move(p);
}

int32_t SECEdit::GetTabExtent(const SECEditPresentation& p) const {
  const int32_t tab = tab_size();
  if (langConfig_ && langConfig_->GetShowWhitespace()) return (tab - 1) * p.cell_width + p.tab_glyph_width;
  return tab * p.cell_width;
}

void SECEdit::SetReadOnly(bool on) {
  if (readOnly_ == on) return;
  readOnly_ = on;
  NotifyObservers(nullptr);
}

void SECEdit::SetColoringEnabled(bool on) {
  const int32_t value = on ? 1 : 0;
  if (coloringEnabled_ == value) return;
  coloringEnabled_ = value;
  OnLangConfigChanged(langConfig_.get(), kInvalidateColoring);
}

int32_t SECEdit::tab_size() const {
  const int32_t t = langConfig_ ? langConfig_->GetTabSize() : 4;
  return t < 1 ? 1 : t;
}

// ---- undo and redo ---------------------------------------------------------

uint64_t SECEdit::top_serial() const {
  const Command* top = undo_.top();
  return top ? top->serial() : kMarkerEmpty;
}

void SECEdit::UpdateModifiedFlag() { modified_ = top_serial() != savedMarker_; }

void SECEdit::ClearHistory() {
  undo_.clear();
  redo_.clear();
}

void SECEdit::ForgetHistory() {
  // Invariant (4): an unmodified text stays unmodified with an empty history.
  savedMarker_ = modified_ ? kMarkerNever : kMarkerEmpty;
  ClearHistory();
}

void SECEdit::push_undo(std::unique_ptr<Command> command) {
  std::unique_ptr<Command> evicted = undo_.push(std::move(command));
  if (!evicted) return;
  // Invariant (4): the state before the evicted command can no longer be
  // reached; the state after it is now the bottom of the history.
  if (savedMarker_ == kMarkerEmpty)
    savedMarker_ = kMarkerNever;
  else if (savedMarker_ == evicted->serial())
    savedMarker_ = kMarkerEmpty;
}

void SECEdit::LogCommand(std::unique_ptr<Command> command) {
  if (grouping_ && openGroup_) {
    openGroup_->add(std::move(command));
    return;
  }
  push_undo(std::move(command));
  redo_.clear();
  UpdateModifiedFlag();
}

bool SECEdit::DoAndLog(std::unique_ptr<Command> command) {
  if (!command->Do(*this)) return false;
  LogCommand(std::move(command));
  return true;
}

void SECEdit::close_group() {
  grouping_ = false;
  if (!openGroup_) return;
  std::unique_ptr<SECEditCompositeCommand> group = std::move(openGroup_);
  if (!group->empty()) LogCommand(std::move(group));
}

void SECEdit::GroupCommands(bool begin) {
  if (!begin) {
    close_group();
    return;
  }
  close_group();
  openGroup_ = std::make_unique<SECEditCompositeCommand>();
  grouping_ = true;
}

const Command* SECEdit::Undo() {
  close_group();
  const Command* done = nullptr;
  while (std::unique_ptr<Command> c = undo_.pop()) {
    if (c->Undo(*this)) {
      done = c.get();
      (void)redo_.push(std::move(c));
      break;
    }
  }
  UpdateModifiedFlag();
  return done;
}

const Command* SECEdit::Redo() {
  close_group();
  const Command* done = nullptr;
  while (std::unique_ptr<Command> c = redo_.pop()) {
    if (c->Do(*this)) {
      done = c.get();
      push_undo(std::move(c));
      break;
    }
  }
  UpdateModifiedFlag();
  return done;
}

void SECEdit::LogMergedCommand(std::unique_ptr<Command> command, bool newFirst) {
  close_group();
  std::unique_ptr<Command> top = undo_.pop();
  if (!top) {
    LogCommand(std::move(command));
    return;
  }
  auto both = std::make_unique<SECEditCompositeCommand>();
  if (newFirst) {
    both->add(std::move(command));
    both->add(std::move(top));
  } else {
    both->add(std::move(top));
    both->add(std::move(command));
  }
  LogCommand(std::move(both));
}

// ---- text ------------------------------------------------------------------

bool SECEdit::at_indent(int32_t line, int32_t col) const {
  if (GetLineLength(line) > 0 && !IsLineBlank(line)) return col <= GetIndentLength(line);
  return col == 0;
}

bool SECEdit::line_too_long(int32_t line) const {
  const std::string_view text = store_.line_text(line);
  const int32_t tab = tab_size();
  if (static_cast<int64_t>(text.size()) * tab <= maxLineLength_) return false;
  return display_width(text, text.size(), tab) > maxLineLength_;
}

int32_t SECEdit::cut_column(int32_t line) const {
  const std::string_view text = store_.line_text(line);
  size_t cut = display_to_byte(text, maxLineLength_, tab_size());
  if (cut == 0 && !text.empty()) cut = utf8_sequence_length(text, 0);
  return static_cast<int32_t>(cut);
}

int SECEdit::InsertText(SECEditLineColPair& range, std::string_view text) {
  const SECEditLineCol start = range.start;
  EditCommand* const replay = static_cast<EditCommand*>(currentCommand_);
  if (!replay && !store_.valid(start)) return 0;
  drop_ml_comments_from(start);
  atIndent_ = at_indent(start.line, start.col);
  SECEditLineCol end;
  if (!store_.insert(start, text, &end)) return 0;

  bool cut = false;
  if (!splitting_ && !replay) {
    // Invariant (2): lines the insertion made too wide are cut; the cuts
    // belong to this insertion, its range grows by them.
    for (int32_t l = start.line; l <= end.line;) {
      if (!line_too_long(l)) {
        ++l;
        continue;
      }
      int32_t at = cut_column(l);
      if (l == end.line && ConvertColumn(end.col, false, l) <= maxLineLength_) at = end.col;
      if (l == start.line && at < start.col) at = start.col;
      SECEditLineCol after;
      (void)store_.insert({l, at}, store_.line_break(), &after);
      if (l == end.line)
        end = {l + 1, end.col - at};
      else
        ++end.line;
      cut = true;
      ++l;
    }
  }
  range.end = end;

  if (replay) {
    replay->set_last_step(EditCommand::kInsert);
    replay->set_range_end(end);
    deliver(*replay);
    return 1;
  }
  std::string stored;
  if (cut)
    store_.copy(start, end, &stored);
  else
    stored.assign(text);
  auto command = std::make_unique<EditCommand>(EditCommand::kInsert, SECEditLineColPair{start, end, range.word},
                                               std::move(stored));
  EditCommand* const c = command.get();
  LogCommand(std::move(command));
  deliver(*c);
  return 1;
}

int SECEdit::InsertTextAt(int32_t line, int32_t col, std::string_view text, SECEditLineColPair* range) {
  SECEditLineColPair r{{line, col}, {line, col}, 0};
  const int rc = InsertText(r, text);
  if (range) *range = r;
  return rc;
}

int SECEdit::DeleteText(int32_t line1, int32_t col1, int32_t line2, int32_t col2) {
  EditCommand* const replay = static_cast<EditCommand*>(currentCommand_);
  const SECEditLineCol a{line1, col1};
  SECEditLineCol b{line2, col2};
  if (!replay) {
    if (!store_.valid(a)) return 0;
    const bool to_end = line2 == -1 || col2 == -1;
    if (!to_end && (!store_.valid(b) || b < a)) return 0;
  }
  if (!store_.resolve(a, &b)) return 0;
  if (a == b && !replay) return 1;   // nothing to delete
  drop_ml_comments_from(a);
  const bool keep_last = b.line > a.line && at_indent(a.line, a.col);
  std::string text;
  if (!replay) store_.copy(a, b, &text);
  if (!store_.erase(a, b)) return 0;

  if (replay) {
    replay->set_last_step(EditCommand::kDelete);
    replay->keep_last_record = keep_last;
    deliver(*replay);
    return 1;
  }
  auto command = std::make_unique<EditCommand>(EditCommand::kDelete, SECEditLineColPair{a, b, 0}, std::move(text));
  command->keep_last_record = keep_last;
  EditCommand* const c = command.get();
  if (line_too_long(a.line)) {
    // Invariant (2): a join too wide is split back at the deletion point, in
    // one group with the deletion, so one Undo takes back both.
    const bool opened = !grouping_;
    if (opened) GroupCommands(true);
    LogCommand(std::move(command));
    deliver(*c);
    SECEditLineColPair r{a, a, 0};
    (void)InsertText(r, store_.line_break());
    if (opened) GroupCommands(false);
    return 1;
  }
  LogCommand(std::move(command));
  deliver(*c);
  return 1;
}

void SECEdit::deliver(EditCommand& command) {
  apply_update(command);
  NotifyObservers(&command);
}

void SECEdit::apply_update(EditCommand& command) {
  const SECEditLineColPair& r = command.range();
  if (r.start == r.end) return;
  const int32_t s = r.start.line;
  const int32_t e = r.end.line;
  const size_t n = static_cast<size_t>(e - s);
  if (command.last_step() == EditCommand::kInsert) {
    insert_slots(lineColors_, static_cast<size_t>(s) + 1, n);
    insert_slots(lineAttributes_, static_cast<size_t>(atIndent_ ? s : s + 1), n);
    for (int32_t l = s; l <= e; ++l) lineAttributes_[static_cast<size_t>(l)].bits |= 1u << kAttrChanged;
    if (n > 0) OnLineSlotsChanged({LineSlotChange::kInserted, atIndent_ ? s : s + 1, static_cast<int32_t>(n), 0});
  } else if (n > 0) {
    lineColors_.erase(lineColors_.begin() + s + 1, lineColors_.begin() + e + 1);
    // The joined line keeps one record, the two ends' bits merged; the
    // records of the lines in between go with their lines (invariant (1)).
    const size_t keep = command.keep_last_record ? static_cast<size_t>(e) : static_cast<size_t>(s);
    const size_t other = command.keep_last_record ? static_cast<size_t>(s) : static_cast<size_t>(e);
    lineAttributes_[keep].bits |= lineAttributes_[other].bits;
    for (int32_t l = s + 1; l < e; ++l)
      if (!lineAttributes_[static_cast<size_t>(l)].empty())
        OnLineAttributesRemoved(l, lineAttributes_[static_cast<size_t>(l)]);
    const size_t first = command.keep_last_record ? static_cast<size_t>(s) : static_cast<size_t>(s) + 1;
    lineAttributes_.erase(lineAttributes_.begin() + static_cast<ptrdiff_t>(first),
                          lineAttributes_.begin() + static_cast<ptrdiff_t>(first + n));
    lineAttributes_[static_cast<size_t>(s)].bits |= 1u << kAttrChanged;
    OnLineSlotsChanged({LineSlotChange::kJoined, s, static_cast<int32_t>(n), 0});
  } else {
    lineAttributes_[static_cast<size_t>(s)].bits |= 1u << kAttrChanged;
  }
  // The lines an edit touched may now hold an end tag; the unchanged lines
  // after them still do not.
  if (endScanTag_) {
    if (command.last_step() == EditCommand::kInsert)
      endScanFrom_ = s >= endScanFrom_ ? e + 1 : endScanFrom_ + (e - s);
    else
      endScanFrom_ = s + 1 >= endScanFrom_ ? s + 1 : (e < endScanFrom_ ? endScanFrom_ - (e - s) : s + 1);
  }
  discard_line_color(s);
  firstStaleColorLine_ = std::min(firstStaleColorLine_, s);
}

int SECEdit::GetText(std::string* out, int32_t line1, int32_t col1, int32_t line2, int32_t col2) const {
  return store_.copy({line1, col1}, {line2, col2}, out) ? 1 : 0;
}

int32_t SECEdit::GetTextPointer(const char** p, int32_t line1, int32_t col1, int32_t line2, int32_t col2) const {
  SECEditLineCol b{line2, col2};
  if (!store_.resolve({line1, col1}, &b)) return -1;
  const std::string_view raw = store_.raw_line(line1);
  if (b.line != line1) {
    // The end of the line, its line end included, is still one run.
    if (!(b.line == line1 + 1 && b.col == 0)) return -1;
    b.col = static_cast<int32_t>(raw.size());
  }
  *p = raw.data() + col1;
  return b.col - col1;
}

int32_t SECEdit::GetLineText(int32_t line, std::string_view* text) const {
  if (line < 0 || line >= GetLineCount()) return -1;
  *text = store_.line_text(line);
  return static_cast<int32_t>(text->size());
}

void SECEdit::SetText(std::string_view text) {
  ResetModel();
  SECEditLineColPair r{{0, 0}, {0, 0}, 0};
  (void)InsertText(r, text);
  modified_ = true;   // before ForgetHistory: the text can never be undone to its saved state
  ForgetHistory();
}

bool SECEdit::IsValidPosition(int32_t line, int32_t col, bool anywhere) const {
  return anywhere || store_.valid({line, col});
}

int32_t SECEdit::GetIndentLength(int32_t line) const {
  const std::string_view t = store_.line_text(line);
  int32_t n = 0;
  while (static_cast<size_t>(n) < t.size() && (t[static_cast<size_t>(n)] == ' ' || t[static_cast<size_t>(n)] == '\t'))
    ++n;
  return n;
}

bool SECEdit::IsLineBlank(int32_t line) const {
  if (line < 0 || line >= GetLineCount()) return false;
  return GetIndentLength(line) == GetLineLength(line);
}

void SECEdit::OffsetToPosition(int64_t offset, int32_t* line, int32_t* col) const {
  const SECEditLineCol p = store_.position_of(offset);
  *line = p.line;
  *col = p.col;
}

int SECEdit::GetCharClass(unsigned char c, bool separateBlanks) const {
  if (c == ' ' || c == '\t') return separateBlanks ? 0 : 1;
  if (c > 127) return 1;
  if (langConfig_ && langConfig_->IsCharInClass(c, kDelimiters)) return 1;
  return 2;
}

size_t SECEdit::FindTokenEnd(std::string_view text) const {
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  const SECEditLangConfig* cfg = langConfig_.get();
  if (GetCharClass(c, true) == 2 || (cfg && cfg->IsCharInClass(c, kKWStartChars))) {
    size_t i = 1;
    while (i < text.size()) {
      const unsigned char d = static_cast<unsigned char>(text[i]);
      if (GetCharClass(d, true) != 2 && !(cfg && cfg->IsCharInClass(d, kKWMiddleChars))) break;
      ++i;
    }
    if (i < text.size() && cfg && cfg->IsCharInClass(static_cast<unsigned char>(text[i]), kKWEndChars)) ++i;
    return i;
  }
  if (c == ' ' || c == '\t') {
    size_t i = 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i;
  }
  return 0;
}

int32_t SECEdit::AlignColumn(int32_t line, int32_t col) const {
  if (col <= 0) return col;
  return static_cast<int32_t>(utf8_char_start(store_.line_text(line), static_cast<size_t>(col)));
}

// ---- columns and tabs ------------------------------------------------------

int32_t SECEdit::ConvertColumnInString(std::string_view text, int32_t col, bool toCharacters,
                                       int32_t* tabStart) const {
  const int32_t tab = tab_size();
  if (!toCharacters) {
    if (col < 0) return col;
    const size_t c = utf8_char_start(text, static_cast<size_t>(col));
    if (c <= text.size()) return static_cast<int32_t>(display_width(text, c, tab));
    return static_cast<int32_t>(display_width(text, text.size(), tab) + static_cast<int64_t>(c - text.size()));
  }
  if (col <= 0) return 0;
  int64_t start = -1;
  const size_t b = display_to_byte(text, col, tab, &start);
  if (start >= 0 && tabStart) *tabStart = static_cast<int32_t>(start);
  return static_cast<int32_t>(b);
}

int32_t SECEdit::ConvertColumn(int32_t col, bool toCharacters, int32_t line, int32_t* tabStart) const {
  return ConvertColumnInString(store_.line_text(line), col, toCharacters, tabStart);
}

std::string SECEdit::BuildIndent(int32_t count, SECEditLineCol position, bool respectReplaceTabs) const {
  if (count <= 0) return {};
  if (respectReplaceTabs && langConfig_ && langConfig_->GetReplaceTabs()) return std::string(static_cast<size_t>(count), ' ');
  const int32_t tab = tab_size();
  const int32_t d = ConvertColumn(position.col, false, position.line);
  const int32_t distance = tab - (d < 0 ? 0 : d % tab);
  if (count < distance) return std::string(static_cast<size_t>(count), ' ');
  const int32_t rest = count - distance;
  std::string s(1 + static_cast<size_t>(rest / tab), '\t');
  s.append(static_cast<size_t>(rest % tab), ' ');
  return s;
}

int32_t SECEdit::GetTabWidthAt(SECEditLineCol position) const {
  const int32_t tab = tab_size();
  const int32_t d = ConvertColumn(position.col, false, position.line);
  return tab - ((d < 0 ? 0 : d) % tab);
}

int SECEdit::InsertTab(int32_t line, int32_t col) {
  if (langConfig_ && langConfig_->GetReplaceTabs())
    return InsertTextAt(line, col, std::string(static_cast<size_t>(GetTabWidthAt({line, col})), ' '));
  return InsertTextAt(line, col, "\t");
}

bool SECEdit::SplitLongLines(bool doSplit, int32_t firstLine, int32_t lastLine) {
  if (lastLine < 0 || lastLine > GetLastLine()) lastLine = GetLastLine();
  bool split = false;
  splitting_ = true;
  for (int32_t l = std::max(firstLine, 0); l <= lastLine; ++l) {
    if (!line_too_long(l)) continue;
    if (!doSplit) {
      splitting_ = false;
      return true;
    }
    SECEditLineCol after;
    (void)store_.insert({l, cut_column(l)}, store_.line_break(), &after);
    insert_slots(lineColors_, static_cast<size_t>(l) + 1, 1);
    insert_slots(lineAttributes_, static_cast<size_t>(l) + 1, 1);
    ++lastLine;
    split = true;
  }
  splitting_ = false;
  if (split) {
    modified_ = true;   // before ForgetHistory, so the marker becomes unreachable
    ForgetHistory();
    empty_color_cache();
    NotifyObservers(nullptr);
  }
  return split;
}

// ---- files -----------------------------------------------------------------

int SECEdit::read_whole_file(const std::string& path, std::string* out) {
  int fd = -1;
  int rc = platform::file_open(path.c_str(), platform::kFileRead, &fd);
  if (rc != 0) return rc;
  uint64_t size = 0;
  rc = platform::file_size(fd, &size);
  out->clear();
  if (rc == 0) out->resize(static_cast<size_t>(size));
  size_t have = 0;
  while (rc == 0) {
    if (out->size() - have < kReadBlock) out->resize(have + kReadBlock);   // a file that grows meanwhile
    size_t done = 0;
    rc = platform::file_pread(fd, out->data() + have, kReadBlock, have, &done);
    if (rc != 0 || done == 0) break;
    have += done;
  }
  platform::file_close(fd);
  out->resize(have);
  return rc;
}

bool SECEdit::load_text(std::string_view bytes) {
  ResetModel();
  switch (detect_line_ends(bytes)) {
    case LineEnds::kLf: set_line_ends('\n', 0); break;
    case LineEnds::kCr: set_line_ends('\r', 0); break;
    case LineEnds::kCrLf:
    case LineEnds::kNone: break;   // CR LF, the model's own
  }
  (void)store_.append(bytes);
  lineColors_.clear();
  lineColors_.resize(static_cast<size_t>(GetLineCount()));
  lineAttributes_.assign(static_cast<size_t>(GetLineCount()), LineAttributes{});
  OnLineSlotsChanged({LineSlotChange::kReset, 0, 0, 0});
  firstStaleColorLine_ = 0;
  const SECEditMsg msg(kInitController);
  NotifyObservers(&msg);
  return SplitLongLines(true, 0, -1);
}

int SECEdit::ReadFile(const std::string& path) {
  prompts_->begin_wait();
  std::string bytes;
  const int rc = read_whole_file(path, &bytes);
  if (rc != 0) {
    prompts_->end_wait();
    prompts_->report_file_error("open", path, rc);
    return 0;
  }
  (void)load_text(bytes);
  prompts_->end_wait();
  return 1;
}

int SECEdit::WriteFile(const std::string& path) {
  // A symbolic link is written through: the rename replaces its target.
  std::string target;
  if (platform::path_canonical(path.c_str(), &target) != 0) target = path;
  platform::PathInfo info;
  if (platform::path_stat(target.c_str(), &info) == 0) {
    if (info.is_dir) {
      prompts_->report_file_error("write", path, EISDIR);
      return 0;
    }
    if (!info.writable_by_owner) {
      prompts_->show_message("The file '" + path + "' exists and is read-only. Please save to a different filename.");
      return 0;
    }
    int fd = -1;
    const int rc = platform::file_open(target.c_str(), platform::kFileWrite, &fd);
    if (rc != 0) {
      prompts_->report_file_error("write", path, rc);
      return 0;
    }
    platform::file_close(fd);
  }
  prompts_->begin_wait();
  const std::string bytes = store_.all_bytes();
  const int rc = platform::file_replace_contents(target.c_str(), bytes.data(), bytes.size());
  prompts_->end_wait();
  if (rc != 0) {
    prompts_->report_file_error("write", path, rc);
    return 0;
  }
  savedMarker_ = top_serial();
  modified_ = false;
  return 1;
}

// ---- line attributes -------------------------------------------------------

bool SECEdit::TestLineAttribute(int32_t line, int bit) const {
  if (line < 0 || line >= GetLineCount() || bit < 0 || bit > 31) return false;
  return (lineAttributes_[static_cast<size_t>(line)].bits >> bit) & 1;
}

void SECEdit::SetLineAttribute(int32_t line, int bit, bool on) {
  if (line < 0 || line >= GetLineCount() || bit < 0 || bit > 31) return;
  LineAttributes& a = lineAttributes_[static_cast<size_t>(line)];
  const uint32_t before = a.bits;
  if (on)
    a.bits |= 1u << bit;
  else
    a.bits &= ~(1u << bit);
  if (a.bits == before) return;
  // The whole-line colours of these bits live in the line's cached runs.
  if (bit >= kAttrHighlight && bit <= kAttrSuccess) discard_line_color(line);
  const SECEditMsg msg(kInvalidateGutter);
  NotifyObservers(&msg);
}

void SECEdit::ToggleLineAttribute(int32_t line, int bit) { SetLineAttribute(line, bit, !TestLineAttribute(line, bit)); }

void SECEdit::ClearLineAttribute(int bit) {
  if (bit < 0 || bit > 31) return;
  bool changed = false;
  for (size_t l = 0; l < lineAttributes_.size(); ++l) {
    LineAttributes& a = lineAttributes_[l];
    if (!((a.bits >> bit) & 1)) continue;
    a.bits &= ~(1u << bit);
    if (bit >= kAttrHighlight && bit <= kAttrSuccess) discard_line_color(static_cast<int32_t>(l));
    changed = true;
  }
  if (changed) OnLineSlotsChanged({LineSlotChange::kBitCleared, 0, 0, bit});
  if (changed) {
    const SECEditMsg msg(kInvalidateGutter);
    NotifyObservers(&msg);
  }
}

int32_t SECEdit::FindLineWithAttribute(int32_t fromLine, int bit, bool forward) const {
  const int32_t n = GetLineCount();
  if (fromLine < 0 || fromLine >= n) return -1;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t l = forward ? (fromLine + i) % n : ((fromLine - i) % n + n) % n;
    if (TestLineAttribute(l, bit)) return l;
  }
  return -1;
}

int32_t SECEdit::CountLinesWithAttribute(int bit) const {
  if (bit < 0 || bit > 31) return 0;
  int32_t n = 0;
  for (const LineAttributes& a : lineAttributes_) n += (a.bits >> bit) & 1;
  return n;
}

uint32_t SECEdit::GetLineData(int32_t line) const {
  if (line < 0 || line >= GetLineCount()) return 0;
  return lineAttributes_[static_cast<size_t>(line)].data;
}

uint32_t SECEdit::SetLineData(int32_t line, uint32_t word) {
  if (line < 0 || line >= GetLineCount()) return 0;
  return std::exchange(lineAttributes_[static_cast<size_t>(line)].data, word);
}

LineAttributes* SECEdit::GetLineAttributes(int32_t line) {
  if (line < 0 || line >= GetLineCount()) return nullptr;
  return &lineAttributes_[static_cast<size_t>(line)];
}

void SECEdit::RemoveLineAttributes(int32_t line) {
  if (line < 0 || line >= GetLineCount()) return;
  LineAttributes& a = lineAttributes_[static_cast<size_t>(line)];
  if (!a.empty()) OnLineAttributesRemoved(line, a);
  a = LineAttributes{};
}

void SECEdit::InsertLineAttributeSlots(int32_t at, int32_t count) {
  if (at < 0 || count <= 0) return;
  insert_slots(lineAttributes_, static_cast<size_t>(at), static_cast<size_t>(count));
}

void SECEdit::RemoveLineAttributeSlots(int32_t first, int32_t last) {
  const int32_t size = static_cast<int32_t>(lineAttributes_.size());
  if (first < 0 || first >= size || last < first) return;
  last = std::min(last, size - 1);
  for (int32_t l = first; l <= last; ++l)
    if (!lineAttributes_[static_cast<size_t>(l)].empty()) OnLineAttributesRemoved(l, lineAttributes_[static_cast<size_t>(l)]);
  lineAttributes_.erase(lineAttributes_.begin() + first, lineAttributes_.begin() + last + 1);
}

void SECEdit::OnLineAttributesRemoved(int32_t, const LineAttributes&) {}

void SECEdit::OnLineSlotsChanged(const LineSlotChange&) {}

}  // namespace tv::ide
