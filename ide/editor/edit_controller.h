// SECEditController: everything that belongs to one view of an edit model:
// the cursor, the selection (stream, line, column), the caret, the mapping
// between pixels and text positions, the keyboard commands, typing with undo
// merging, the clipboard with column blocks, drag and drop, the mouse and
// scrolling. The window side (ide/shell) adapts its events to the On...
// entry points and implements the interfaces of ide/editor/edit_viewport.h;
// the controller never includes a toolkit header, so every rule is tested
// headless. Window thread only.
//
// Invariants (checked by the edit-script fuzz target):
//  (1) the cursor's line is a line of the model; its column is on a
//      character boundary of the line, or beyond the line's end only in
//      virtual space;
//  (2) the selection's ends are lines of the model;
//  (3) no keystroke does work that grows with the text's size: the
//      controller repaints only the lines an edit touched and never scans
//      the whole text for a key (Select All and the attribute commands
//      excepted).
//
// Positions are byte columns (SECEditLineCol); the pixel mapping counts
// display columns (every character one cell, tabs to their stops: the
// model's ConvertColumn), so a UTF-8 sequence is always moved over whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/editor/edit_commands.h"
#include "ide/editor/edit_viewport.h"
#include "ide/editor/sec_edit.h"

namespace tv::ide {

// The selection modes.
enum SECEditSelectionMode : uint32_t {
  kSelStream = 1,
  kSelLine = 2,
  kSelColumn = 3,
  kSelColumnDrag = 4,   // a column selection the mouse is still dragging
};

// A selection: start is the anchor, end the active end, word the mode.
struct SECEditSelection : SECEditLineColPair {
  SECEditSelection() { word = kSelStream; }
  uint32_t mode() const { return word; }
  void Clear() {
    start = end = {};
    word = kSelStream;
  }
};

// The services a controller is given by its window.
struct EditServices {
  EditViewport* viewport = nullptr;      // required
  EditClipboard* clipboard = nullptr;    // null: copy and paste do nothing
  EditDragSource* drag = nullptr;        // null: no drag from the selection
};

class SECEditController : public IObserver {
 public:
  static constexpr int32_t kGutterWidth = 20;        // pixels
  static constexpr int32_t kAutoScrollTimer = 45000;
  static constexpr int32_t kAutoScrollPeriod = 100;  // ms
  static constexpr int32_t kDisplayBase = 1;         // added to line and column in the status text

  // Attaches to `model` as an observer; `services.viewport` must outlive
  // the controller (Detach first otherwise).
  SECEditController(SECEdit* model, EditServices services);
  ~SECEditController() override;
  SECEditController(const SECEditController&) = delete;
  SECEditController& operator=(const SECEditController&) = delete;

  // ===== window events (the window side calls these) =========================
  // A key press: true when the accelerator table had it and it ran (the
  // window then drops the key; characters still come through OnChar).
  virtual bool OnKeyDown(int32_t key, uint32_t modifiers);
  // Typed characters as UTF-8 (one or more characters; controls < 32 are
  // ignored).
  virtual void OnChar(std::string_view utf8);
  // Mouse events: client pixels and modifiers.
  virtual void OnLButtonDown(EditPoint client, uint32_t modifiers);
  virtual void OnLButtonUp(EditPoint client, uint32_t modifiers);
  virtual void OnLButtonDblClk(EditPoint client, uint32_t modifiers);
  virtual void OnMouseMove(EditPoint client, uint32_t modifiers);
  // The mouse capture was taken away (a dialog, a focus change): the
  // button-up handling runs, so no drag is left half-done.
  void OnCaptureLost();
  // The wheel turned by `lines` (positive: towards the end of the text).
  virtual void OnMouseWheel(int32_t lines);
  // The set-cursor message over client point `client`.
  void OnSetCursor(EditPoint client);
  // Timer `id` ticked (the auto-scroll timer; others are not ours).
  virtual void OnTimer(int32_t id);
  virtual void OnSetFocus();
  // `to_splitter`: the focus goes to a splitter that holds this window.
  virtual void OnKillFocus(bool to_splitter = false);
  // The client area changed size, or the view scrolled by its scroll bars:
  // the caret is placed again.
  void OnSize();
  void OnViewScrolled();
  // The context menu at a client point; (-1, -1) from the keyboard.
  virtual void OnContextMenu(EditPoint client);

  // ===== commands =============================================================
  // Runs a command of edit_commands.h; false when it is not one of ours or is
  // disabled.
  virtual bool ExecuteCommand(int32_t id);
  virtual bool IsCommandEnabled(int32_t id) const;
  virtual bool IsCommandChecked(int32_t id) const;

  // ===== drop target (drops from our own drags and from other programs) ======
  DropEffect OnDragEnter(EditPoint client, bool offers_text, uint32_t modifiers);
  DropEffect OnDragOver(EditPoint client, uint32_t modifiers);
  void OnDragLeave();
  // `effect` is what OnDragOver answered last; true when the drop was taken.
  bool OnDrop(EditPoint client, const EditClipData& data, DropEffect effect);

  // ===== state and lifecycle ==================================================
  virtual void Reset();
  virtual void CreateEditCaret(bool solid);
  virtual void DestroyEditCaret();
  virtual void MoveCaretToPoint(EditPoint logical, bool allow_beyond_end);
  virtual void MoveCaretTo(int32_t line, int32_t col, bool allow_beyond_end);
  // false suspends (counted), true resumes; resuming to 0 makes the caret
  // visible.
  virtual void SuspendCaretUpdates(bool resume);
  virtual void EnsureCaretVisible();
  virtual bool AdjustForModelChange(const EditCommand& change);
  virtual void StartDrag();
  virtual bool IsDragEnabled() const { return true; }
  SECEdit* GetEdit() const { return model_; }
  EditViewport* GetViewport() const { return viewport_; }
  const SECEditLangConfig* GetSettings() const { return model_->GetLangConfig(); }
  bool IsMouseSelecting() const { return mouseSelecting_; }
  bool IsEditReadOnly() const { return model_->IsReadOnly(); }
  virtual int InsertTextAtLine(int32_t line, int32_t col, std::string_view text);
  virtual int InsertTextAtPos(SECEditLineCol pos, std::string_view text);
  virtual std::vector<EditMenuItem> LoadContextMenu() const;
  virtual void UpdateContextMenu(std::vector<EditMenuItem>* items) const;
  virtual bool CanClearLineMark(int32_t /*line*/) const { return true; }
  // Empties the selection (repainting its lines when `repaint`); answers
  // whether there was one.
  virtual bool ClearSelection(bool repaint);
  virtual void PlaceCaret();
  // The clipboard text of the selection, or of the cursor line without one;
  // false when there is nothing to offer.
  virtual bool CreateClipboardData(EditClipData* out) const;
  virtual bool DoModelCommand(std::unique_ptr<Command> command);
  virtual void TypeText(std::string_view text);

  // Find and replace belong to the find dialog, which is not built yet:
  // these answer false and change nothing.
  virtual bool FindNextMatch(bool forward);
  virtual bool ShowFindDialog(bool replace);

  // ===== presentation state (the view's painter asks) =========================
  bool IsColumnSelection() const;
  // The selection normalised; false when there is none (see HasSelection).
  bool GetSelectionBounds(int32_t* start_line, int32_t* start_col, int32_t* end_line, int32_t* end_col,
                          bool raw = false) const;
  bool GetSelectionPair(SECEditLineColPair* pair, bool raw = false) const;
  uint32_t GetSelectionMode() const { return selection_.mode(); }
  const SECEditSelection& selection() const { return selection_; }
  bool HasSelection() const;
  bool HasStableSelection() const { return !mouseSelecting_ && HasSelection(); }
  // Mode 4 only: the rubber band's rectangle in logical pixels.
  bool GetColumnDragRect(EditRect* rect) const;
  bool IsSelectionFrozen() const { return focusToSplitter_; }
  // Mode 3: the byte columns of `line` inside the rectangle.
  bool GetColumnRange(int32_t line, int32_t* start_col, int32_t* end_col) const;
  int32_t GetGutterWidth() const { return kGutterWidth; }
  // Logical pixel point to position (the gutter maps to column 0 unless raw
  // mapping is on; a point below the text maps to the last line).
  SECEditLineCol PointToLineCol(EditPoint logical, bool snap = true) const;
  EditPoint LineColToPoint(SECEditLineCol pos) const;
  void OnUpdate(SECEdit* subject, const IMessage* message) override;

  // ===== cursor, selection, clipboard ========================================
  SECEditLineCol GetCaretPos() const { return cursor_; }
  EditPoint caret_point() const { return caretPoint_; }   // logical pixels
  bool caret_created() const { return caretCreated_; }
  bool beyond_end() const { return beyondEnd_; }
  // The selected text (column blocks line by line, each with a line break).
  std::string GetSelectedText() const;
  // Selects start..end (mode 4 is stored as 3); the cursor goes to the end.
  void SelectRange(SECEditLineCol start, SECEditLineCol end, uint32_t mode);
  void ScrollByLines(int32_t lines, int32_t columns);
  // "Ln %d, Col %d": 1-based line and character column.
  std::string StatusText() const;
  // Logical <-> client pixels under the current scroll position.
  EditPoint ClientToLogical(EditPoint client) const;
  EditPoint LogicalToClient(EditPoint logical) const;

  // The bytes of a text as UTF-8 for the clipboard: the text itself when it
  // is valid UTF-8, else every byte as the Latin-1 character of its value.
  [[nodiscard]] static std::string ClipboardTextFromBytes(std::string_view bytes);

 protected:
  // Helpers of the commands (edit_controller.cpp, edit_keyboard.cpp,
  // edit_mouse.cpp).
  bool virtual_space_on() const;
  void start_selection(SECEditLineCol at, uint32_t mode);
  // Moves the active end and repaints the lines whose look changed.
  void extend_selection_to(SECEditLineCol to);
  void repaint_lines(int32_t a, int32_t b);
  void repaint_selection();
  void hide_caret();
  void show_caret();
  void sync_caret_visibility();
  void handle_line_changed();
  void shift_position(SECEditLineCol* p, const EditCommand& change) const;
  bool editable() const { return !IsEditReadOnly() && !IsMouseSelecting(); }
  void move_command(int32_t id);
  void extend_command(int32_t id);
  SECEditLineCol move_target(int32_t id);
  SECEditLineCol word_left(SECEditLineCol from) const;
  SECEditLineCol word_right(SECEditLineCol from) const;
  SECEditLineCol vertical_target(int32_t lines);
  void page(int32_t direction, bool extend);
  void fill_virtual_space();
  void replace_selection(std::string_view text, bool column);
  void delete_selection();
  void insert_column_block(std::string_view text);
  void new_line();
  void edit_selected_lines(int32_t first, int32_t last, const std::function<void(int32_t)>& edit);
  void tab();
  void back_tab();
  void backspace();
  void delete_right();
  void delete_word(bool right);
  void line_command(bool copy);
  void case_command(bool upper);
  void select_word_at_cursor();
  bool word_around(SECEditLineCol at, int32_t* start, int32_t* end) const;
  bool copy();
  void cut();
  void paste();
  void select_all();
  bool point_in_selection(SECEditLineCol p) const;
  // The columns [start, end) of each line first..last inside the column
  // selection, taken as a rectangle; then the selection is cleared.
  std::vector<std::pair<int32_t, int32_t>> take_column_ranges(int32_t first, int32_t last);
  // A context menu's client point (the menu key's -1, -1 becomes 5, 5); a
  // click outside the selection clears it and moves the caret there.
  EditPoint context_menu_point(EditPoint client);
  // The whole lines of the selection (or the cursor line) as a line selection.
  void select_whole_lines();
  void language_select();
  void end_mouse_selection();
  void attribute_command(int32_t id);
  int32_t fill_gap(int32_t line, int32_t col);
  SECEditLineCol run_before(SECEditLineCol p) const;
  SECEditLineCol run_after(SECEditLineCol p) const;
  bool strictly_inside_selection(SECEditLineCol p) const;

  SECEdit* model_;
  EditViewport* viewport_;
  EditClipboard* clipboard_;
  EditDragSource* drag_;

  SECEditLineCol cursor_;
  EditPoint caretPoint_;          // logical pixels
  int32_t goalX_ = 0;
  bool useGoalX_ = true;
  bool beyondEnd_ = false;
  bool virtualRequest_ = false;
  mutable bool rawMapping_ = false;
  SECEditSelection selection_;
  bool caretCreated_ = false;
  bool caretHidden_ = true;
  int32_t suspendCount_ = 0;
  bool updatesEnabled_ = true;
  bool mouseSelecting_ = false;
  bool skipNextMove_ = false;
  int32_t timerId_ = 0;
  EditPoint dragAnchor_;          // logical pixels
  EditPoint dragCorner_;          // logical pixels
  uint64_t lastTypingSerial_ = 0;   // the undo record typing merges into (0: none)
  bool caretShown_ = false;
  int32_t hideDepth_ = 0;
  SECEditController* dropSourceSeen_ = nullptr;
  int32_t trackedLine_ = 0;
  bool handlingLineChange_ = false;
  bool lineChangePosted_ = false;
  bool focusToSplitter_ = false;
  bool dragOver_ = false;
  bool dropIntoSource_ = false;   // a drop of our own drag landed in this model
  bool inGutterDrag_ = false;
};

}  // namespace tv::ide
