// TVDevController: the controller of every source window. It takes each key
// message of the window before the base controller (SECEditController) sees
// it and decides, with the shared GOLD state and the application's key map
// (key_map.h), whether the key runs an editor command of EditorCommandTable
// (command_table.h), inserts a text, plays a macro, starts a repeat or goes
// on to the base controller. It records and plays keystroke macros
// (macro_keys.h), holds the line, word and character cut buffers and select
// mode, and replaces the base's find, replace and clipboard operations.
//
// Keys are the virtual-key codes the key map is written in (the window side
// translates the toolkit's keys, with the extended bit for the gray
// navigation keys and the keypad Enter); everything the controller asks of
// the application (the key map, the GOLD state, the stored macros, the
// settings, the number dialogs, the sounds, the frame's commands and the
// translation of keys into characters) goes through TVDevHost, so every rule
// is tested headless. Window thread only.
//
// The method bodies are spread over files named for what they hold:
// tvdev_controller.cpp (dispatch, GOLD, repeat, macros), _edit.cpp (the
// editing commands and typing), _find.cpp (find, replace, clipboard and
// deletion), _marks.cpp (bookmarks, jumps, definitions and the mark-keeping
// delete), _lines.cpp, _smartcopy.cpp and _sourcetools.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/command_table.h"
#include "ide/editor/edit_controller.h"
#include "ide/editor/find_replace.h"
#include "ide/editor/key_map.h"
#include "ide/editor/macro_keys.h"
#include "ide/editor/sort_text.h"
#include "ide/editor/source_tools_hooks.h"

namespace tv::ide {

class TVDevEdit;

// The virtual-key codes the controller names itself.
namespace vk {
inline constexpr int32_t kBack = 8, kTab = 9, kClear = 12, kReturn = 13, kShift = 16, kControl = 17, kMenu = 18,
                         kEscape = 27, kSpace = 32, kPrior = 33, kNext = 34, kEnd = 35, kHome = 36, kLeft = 37,
                         kUp = 38, kRight = 39, kDown = 40, kInsert = 45, kDelete = 46, kDigit0 = 48, kDigit9 = 57,
                         kL = 76, kNumpad0 = 96, kNumpad9 = 105, kDecimal = 110, kDivide = 111, kF1 = 112,
                         kF12 = 123, kNumLock = 144;
}  // namespace vk

// The keyboard state a replayed key is translated with: one byte per
// virtual key, bit 0x80 "down" (bit 1 of the lock keys "toggled").
using KeyboardState = std::array<uint8_t, 256>;
inline constexpr uint8_t kKeyStateDown = 0x80;

// The command of the main frame's Break button.
inline constexpr int32_t kCommandInterruptMacro = 32866;
// The source window's context-menu items after the edit commands.
inline constexpr int32_t kCmdMenuGoToDefinition = 32769;
inline constexpr int32_t kCmdMenuShowDefinition = 32770;
inline constexpr int32_t kCmdMenuDescribeInclude = 32799;
inline constexpr int32_t kCmdMenuResetToolbars = 32934;
inline constexpr const char* kMenuShowDefinition = "Show Definition";
inline constexpr const char* kMenuGoToDefinition = "Go to Definition";
inline constexpr const char* kMenuDescribeInclude = "Describe Include File";
inline constexpr const char* kMenuResetToolbars = "Reset toolbar contents and positions";
// The wheel turns of one event added to `*rest` (a turn the other way
// drops what was left): the whole notches of 120 taken out and answered, the
// fraction kept, so a touchpad's small turns scroll once they make a notch.
[[nodiscard]] inline int32_t take_wheel_notches(int32_t* rest, int32_t turn) {
  if ((turn < 0) != (*rest < 0)) *rest = 0;
  *rest += turn;
  const int32_t notches = *rest / 120 * 120;
  *rest -= notches;
  return notches;
}

// The editor window's timer that replays a repeated key.
inline constexpr int32_t kRepeatTimer = 3;

// The settings of the profile the controller reads.
struct TVDevControllerSettings {
  bool shift_insert = false;            // "shift insert": Shift+gray Insert toggles overstrike
  bool disable_keypad_editing = false;  // "disable keypad editing": keypad keys act as plain keys
};

class TVDevController;

// What the application gives its language controllers. One object serves
// every editor window (the GOLD state and the stored macros are shared).
class TVDevHost {
 public:
  virtual ~TVDevHost() = default;

  // ---- the application's shared state -------------------------------------
  virtual const KeyMap& key_map() const = 0;
  virtual bool gold() const = 0;
  virtual void set_gold(bool on) = 0;
  virtual TVDevControllerSettings settings() const = 0;
  // False while the application is not the active one (keys then pass).
  virtual bool app_active() const { return true; }
  // The stored macro of `name` (memory form), or null.
  virtual const std::string* find_macro(std::string_view name) const = 0;
  // Stores `keys` under `name` (replacing one of that name) and saves every
  // stored macro to the profile.
  virtual void store_macro(const std::string& name, const std::string& keys) = 0;
  // One more use of a command run through the key map (CommandUsage).
  virtual void count_command_use(int32_t /*id*/) {}
  // The source tools' commands, Tab completion and automatic wrap (null:
  // none).
  virtual SourceToolsHooks* source_tools() { return nullptr; }

  // ---- the person in front of it -------------------------------------------
  // The named sound ("BADGOLDSOUND"), played without waiting.
  virtual void play_sound(std::string_view name) = 0;
  // A dialog titled `title` with the prompt `prompt` and one number field
  // (initially `initial`) accepting `low`..`high`; nullopt on Cancel.
  virtual std::optional<int32_t> ask_number(const std::string& title, const std::string& prompt, int32_t initial,
                                            int32_t low, int32_t high) = 0;

  // Sort Text's dialog ("Sort Text") started with `start_column`; nullopt on
  // Cancel.
  virtual std::optional<SortTextChoice> ask_sort_text(int32_t /*start_column*/) { return std::nullopt; }

  // ---- the main frame --------------------------------------------------------
  // A repeat starts (true) or ends (false): the Break button follows.
  virtual void repeat_running(bool /*running*/) {}
  // A macro stopped on an error: the frame reports "Macro aborted because of
  // errors." once the key is handled.
  virtual void macro_aborted() {}
  // Runs a GOLD+Alt file command (1016, 1034, 1161, 1162, 32845, 32850,
  // 32868, 57600, 57601); false for any other id.
  virtual bool run_gold_alt_command(int32_t /*id*/) { return false; }
  // The Shift, Control and Alt keys held now (the window got the focus).
  virtual KeyModifiers modifiers_held() const { return {}; }
  // A key press was noted (the idle save's clock), and the idle save's test.
  virtual void note_key_press() {}
  virtual void check_autosave() {}
  // The indicators of the status bar changed (GOLD, REC, SEL, DEF).
  virtual void indicators_changed() {}

  // ---- find and replace (find_replace.h); null: the find commands that
  // need the frame do nothing ----------------------------------------------
  virtual FindHost* find_host() { return nullptr; }
  // ---- marks, jumps and definitions (tvdev_controller_marks.cpp) -----------
  // A walk of the main window's mark lists from `from`'s window: 1083 Next
  // bookmark, 1084 Previous bookmark, 1117 "Where was I?".
  virtual void run_jump_command(TVDevController* /*from*/, int32_t /*id*/) {}
  // The routine index refreshed from the modified documents; then whether
  // `word` is a routine of the open documents or, ignoring case, a built-in
  // name (then *builtin is set).
  virtual bool definition_known(const std::string& /*word*/, bool* /*builtin*/) { return false; }
  // The main frame's messages 7034 (show the definition of `word`), 7035
  // (go to its routine) and 7038 (show `text` in the definition window's
  // not-found mode).
  virtual void show_definition(const std::string& /*word*/) {}
  virtual void go_to_routine(const std::string& /*word*/) {}
  virtual void show_definition_text(const std::string& /*text*/) {}
  // The full path of the file the include statement `line` names, when it
  // is one and the file is found (on disk or open); "" otherwise.
  virtual std::string found_include_file(const std::string& /*line*/) { return {}; }
  // A command of the main frame (32934 Reset toolbar contents and
  // positions); false when it is not run.
  virtual bool run_frame_command(int32_t /*id*/) { return false; }
  // Message 7037: the leading comment of include file `path` in the
  // definition window.
  virtual void show_file_comment(const std::string& /*path*/) {}

  // ---- keys into characters ------------------------------------------------
  // The characters (UTF-8) virtual key `key` types under the display's
  // keyboard layout with `state` (the key itself marked down); "" when none.
  virtual std::string translate_key(int32_t /*key*/, bool /*extended*/, const KeyboardState& /*state*/) {
    return {};
  }
  // The virtual key that types the one character `utf8` under the display's
  // keyboard layout and the Shift, Control and Alt it needs; false when no
  // key of the layout types it.
  virtual bool key_of_character(std::string_view /*utf8*/, int32_t* /*key*/, KeyModifiers* /*mods*/) {
    return false;
  }
};

// One key message of the window.
struct KeyMessage {
  enum Kind : uint8_t { kKeyDown, kKeyUp } kind = kKeyDown;
  int32_t key = 0;          // the virtual key
  uint32_t key_data = 0;    // kExtendedKeyBit when the key came with the extended bit
  bool system = false;      // a system key (Alt held)
};

// Trim paste's text: every line without its leading blanks and tabs (a line
// of blanks only goes with its line end), the last line, which has no line
// end, also without its trailing ones.
[[nodiscard]] std::string TrimPastedText(std::string_view text);
// `text` with every line feed that has no carriage return before it made
// CR LF (nothing changes when there is none).
[[nodiscard]] std::string RepairLineEnds(std::string_view text);

class TVDevController : public SECEditController, public FindReplaceNotify {
 public:
  // The deepest macro playback may nest (a macro whose keys start another).
  static constexpr size_t kMaxPlaybackDepth = 16;
  // A repeat's slice of replayed keys per timer tick ends after this much.
  static constexpr int32_t kRepeatSliceMs = 8;

  TVDevController(SECEdit* model, EditServices services, TVDevHost* host);
  ~TVDevController() override;

  // ===== the window's key path ===============================================
  // PreTranslateMessage: true when the key was consumed (the window drops it
  // and no character follows).
  bool PreTranslateMessage(const KeyMessage& message);
  // The window's entry: PreTranslateMessage, then for a key-down it did not
  // consume the base controller's key handling. True when consumed.
  bool OnKeyMessage(const KeyMessage& message, uint32_t modifiers);
  // Re-reads the three modifier flags (the view got the focus).
  void SyncModifierState();

  bool HandleKeyDown(int32_t key, uint32_t key_data);
  // 1 when the key was handled, 0 when it is left to the base controller.
  int DispatchKey(int32_t key, uint32_t key_data);
  bool FindKeyMapEntry(int32_t key, uint32_t key_data, KeyMapEntry* out) const;
  int RunKeyMapEntry(int32_t key, uint32_t key_data);
  [[nodiscard]] static bool IsKeypadEditingKey(int32_t key, uint32_t key_data);
  // Runs the key as typed (a repeat's replay, a played keystroke).
  int ReplayKey(int32_t key, bool extended, const KeyboardState& state);
  void PlayBadGoldSound();

  // The editor table's ids run their handlers here; the base controller's
  // own ids (its accelerators and context menu) go to it.
  bool ExecuteCommand(int32_t id) override;
  void OnTimer(int32_t id) override;
  void OnSetFocus() override;
  // Menu command 32866 "Interrupt Macro Execution": stops a repeat and a
  // macro at their next step.
  void OnInterruptMacro();

  // ===== macros =================================================================
  void OnStartRecording();          // 1126
  bool FilterRecordedKey(const KeyMessage& message);
  void RecordKeystroke(int32_t key, uint8_t flags);
  // Plays `keys` (memory form) from its start.
  void StartMacroPlayback(const std::string& keys);
  bool MacroPlaybackActive();
  // Goes on with a paused playback (not while define-find mode waits for
  // the find box).
  void ResumePlayback();
  int PlayMacroKeystroke(KeyboardState* state, bool into_find_box);

  // ===== state the frame and the tests read ==================================
  bool recording() const { return recording_; }
  bool playing() const { return playing_; }
  bool select_mode() const { return selectMode_; }
  bool define_find_mode() const { return defineFindMode_; }
  int32_t repeat_count() const { return repeatCount_; }
  bool stop_flag() const { return stop_; }
  const std::string& recorded_keys() const { return recordBuffer_; }
  TVDevHost* host() const { return host_; }

  // ===== editor commands (one method per EditorCommandTable id) ===============
  // Dispatch and macros (tvdev_controller.cpp).
  void OnRepeat();                      // 1127
  // Motions, selection, buffers, case, comment, modes (tvdev_controller_edit.cpp).
  void OnMoveBeginThisOrPreviousLine(); // 1134
  void OnMoveBottomOfFile();            // 1137
  void OnMoveBeginLine();               // 1147
  void OnMoveBeginNextLine();           // 1133
  void OnMoveCharLeft();                // 1139
  void OnMoveCharRight();               // 1138
  void OnComment();                     // 1128
  void OnCopySelectedLine();            // 1159
  void OnCopyParagraph();               // 1160
  void OnDeleteToBeginLine();           // 1109
  void OnDeleteCurrentChar();           // 1115
  void OnDeleteToEndOfWord();           // 1114
  void OnDeleteCurrentLine();           // 1111
  void OnDeleteCurrentWord();           // 1112
  void OnDeleteToEndOfLine();           // 1105
  void OnSelectAll();                   // 57642
  void OnUndo();                        // 57643
  void OnRedo();                        // 57644
  void OnMoveEndLine();                 // 1146
  void OnMoveEndOrBeginLine();          // 1135
  void OnHighlightLine();               // 1148
  void OnHighlightParagraph();          // 1118
  void OnInsertBlankLinePrior();        // 1130
  void OnMoveLineDown();                // 1140
  void OnMoveLineUp();                  // 1141
  void OnPageDown();                    // 1142
  void OnPageUp();                      // 1143
  void OnPasteCurrentChar();            // 1116
  void OnPasteCurrentLine();            // 1110
  void OnPasteCurrentWord();            // 1113
  void OnReverseCase();                 // 1108
  void OnRestoreSelection();            // 1119
  void OnSelectEnclosedText();          // 1251
  void OnToggleSelectMode();            // 1014
  void OnMoveTopOfFile();               // 1136
  void OnLowerCase();                   // 1106
  void OnUpperCase();                   // 1107
  void OnMoveWordLeft();                // 1144
  void OnMoveWordRight();               // 1145
  void OnDeleteToNextWord();            // 1164
  void OnTab();                         // 1017
  void OnBackTab();                     // 1018
  void OnSetOverstrike();               // 1042
  void OnSetInsert();                   // 1047
  void OnToggleInsertOverstrike();      // 1052
  // Typing (tvdev_controller_edit.cpp): Enter.
  void OnEnter();
  // Find, replace, clipboard, deletion (tvdev_controller_find.cpp).
  void OnCut();                         // 1104
  void OnDelete();                      // 1099 and the Delete key
  void OnBackspace();                   // the Backspace key
  void OnCopy();                        // 57634
  void OnFind();                        // 57636
  void OnReplace();                     // 57641
  void OnFindNext();                    // 1131
  void OnPaste();                       // 1103
  void OnTrimPaste();                   // 1166
  void OnDefineFind();                  // 1019
  // InsertText: the common replace step: in one undo group the selection is
  // deleted (DeleteSelection) and `text` (when given and not empty) inserted
  // in its place, as a column block when `column`.
  void InsertText(std::optional<std::string_view> text, bool column);
  // DeleteSelection: deletes the selection through DeleteRange (a column
  // selection line by line, lines that end before its left column passed
  // over) and puts in *out where the cursor goes; false when there was none.
  bool DeleteSelection(SECEditLineCol* out);
  // The source tools (tvdev_controller_sourcetools.cpp): each runs through
  // TVDevHost::source_tools.
  // CompleteTabAtCursor: the Tab completion with nothing selected; true when
  // it changed the text (no tab is inserted then).
  bool CompleteTabAtCursor();
  // AutoWrapLine: the automatic wrap after each typed text.
  void AutoWrapLine();
  // The source tools' state for this controller (null until they keep some).
  std::unique_ptr<SourceToolsControllerState>& source_tools_state() { return sourceToolsState_; }
  // Commands of later subsystems (tvdev_controller_stubs.cpp until built).
  void OnAlignEqualSigns();             // 1123
  void OnGenerateDebugTrace();          // 1124
  void OnDocumentRoutine();             // 1122
  void OnFixupLine();                   // 1015
  void OnFixupParagraph();              // 1028
  void OnFixupLineNoFill();             // 1023
  void OnFixupParagraphNoFill();        // 1022
  void OnGoDown();                      // 1125
  void OnGoUp();                        // 1149
  void OnNextBookmark();                // 1083
  void OnOrganizeCode();                // 1013
  void OnPreviousBookmark();            // 1084
  void OnProgramTemplate();             // 1120
  void OnRoutineTemplate();             // 1121
  void OnSmartCopy();                   // 1249
  void OnSortText();                    // 1150
  void OnSubstituteExpansion();         // 1129
  void OnToggleBookmark();              // 1082
  void OnWhereWasI();                   // 1117
  void OnShowDefinition();              // 1020
  void OnGoToDefinition();              // 1021
  // Bookmarks, jumps and definitions (tvdev_controller_marks.cpp).
  // DeleteRange: deletes (a, b) to (c, d) through the model; over several
  // lines the bookmarks and search marks of lines a to c go first (bit and
  // list entry), and the ones below follow their lines. Line a when the
  // range starts at its end, and line c when the range ends at its start,
  // keep their text whole and so their marks (moved onto the joined line).
  int DeleteRange(int32_t a, int32_t b, int32_t c, int32_t d);
  // GetFindWordAtCursor: the word at the cursor when it is a routine of the
  // open documents or a built-in name (then *builtin), else "".
  std::string GetFindWordAtCursor(bool* builtin);
  // Menu command 32799: the include file of the cursor line described.
  void OnDescribeIncludeFile();
  // The context menu: the cursor goes to a click outside the selection; the
  // edit commands, then "Show Definition" and (unless the word is a
  // built-in name) "Go to Definition" for a known word at the cursor, else
  // "Describe Include File" on an include line of a file that is found;
  // "Reset toolbar contents and positions" always last.
  void OnContextMenu(EditPoint client) override;
  // Scrolling. GetVisibleLines: the first visible line, first plus the
  // client height over the line height, and the line height.
  void GetVisibleLines(int32_t* first, int32_t* last, int32_t* line_height) const;
  // ScrollToTopLine: `line` becomes the top line.
  void ScrollToTopLine(int32_t line, int32_t line_height);
  // ScrollLineToCenter: `line` (the cursor line for -1) in the middle row.
  void ScrollLineToCenter(int32_t line);
  // GoToLineCol: for a line of the document, the cursor to (line, column)
  // and, when `last_line` is not wholly in view, `last_line` made the top line.
  void GoToLineCol(int32_t line, int32_t column, int32_t last_line);
  // The wheel turned by `delta` (120 a notch, positive away from the user):
  // two lines a notch, positive deltas towards the top; less than a notch
  // scrolls nothing.
  virtual void OnMouseWheelLines(int32_t delta);
  // An output pane's controller (false) is the plain editor's: its keys go
  // to the base controller's handling (no GOLD, key map, macros or typing
  // rules; the frame's own key handling gives GOLD and the GOLD+Alt file
  // commands there), and it has the edit commands' context menu only.
  void set_source_window(bool on) { sourceWindow_ = on; }
  bool source_window() const { return sourceWindow_; }

  // ===== overrides of the base (tvdev_controller_edit.cpp, _find.cpp) ========
  void TypeText(std::string_view text) override;
  bool FindNextMatch(bool forward) override;
  bool ShowFindDialog(bool replace) override;
  // Find and replace (tvdev_controller_find.cpp): Mark All, Replace, Replace
  // All, the dialog's requests, and the toolbar's find box.
  void MarkAllMatches();
  void ReplaceMatch();
  void ReplaceAllMatches();
  void OnFindReplace(FindRequest request, const FindDialogValues& values) override;
  bool owner_has_selection() const override { return HasStableSelection(); }
  // Enter in the find box during define-find mode: the mode ends, and the
  // box's text unescaped (what the box then holds) is answered and put in
  // the find history. While a macro is recorded, the typed text goes into
  // it as the keys that type it (the layout's key and the modifiers each
  // character needs) and an Enter.
  std::string CommitComboEntry(std::string_view box_text);
  // A macro playing into the find box (define-find mode paused its
  // playback): plays its next keystroke, what it types (maybe nothing) in
  // *typed; 0 at an Enter, which ends the typing, else 1. The frame calls it
  // while the playback is active and, at the 0, commits the box as on
  // Enter.
  int TypeIntoFindCombo(std::string* typed);
  // Enter (or F3; Shift+F3 `reverse`) in the find box outside define-find
  // mode: a search for `text` with match case, whole word and regular
  // expressions off; false when nothing was found.
  bool FindFromBox(std::string_view text, bool reverse);
  bool ClearSelection(bool repaint) override;
  // The clipboard data of the selection (the base's); with
  // `repair_line_ends`, a text holding a line feed without its carriage
  // return has every such line feed made CR LF.
  bool CreateClipboardData(EditClipData* out) const override;
  bool CreateClipboardData(EditClipData* out, bool repair_line_ends) const;

  // ExtendSelectMode: with select mode on, selects from the anchor to the
  // cursor; answers whether select mode is on.
  bool ExtendSelectMode();
  // GetBlockBounds: the block of kind `kind` around the cursor line
  // (language_edits.h).
  void GetBlockBounds(int kind, int32_t* first, int32_t* last) const;
  // GetExpandedIndent: the leading white space of `line` as blanks.
  void GetExpandedIndent(int32_t line, std::string* text) const;
  // BlankOutText: `*text` (lying at line, col) as blanks of its display width.
  void BlankOutText(std::string* text, int32_t line, int32_t col) const;

  // A Tab completion in place of the source tools' (CompleteTabAtCursor
  // runs it instead of theirs; tests give one); true when it did something
  // (then no tab is inserted).
  using TabCompletion = std::function<bool(TVDevController&)>;
  void set_tab_completion(TabCompletion hook) { tabCompletion_ = std::move(hook); }
  // The line, word and character buffers (the tests read them).
  const std::string& line_buffer() const { return lineBuffer_; }
  const std::string& word_buffer() const { return wordBuffer_; }
  const std::string& char_buffer() const { return charBuffer_; }

 protected:
  // One macro of the playback stack: its keystrokes, the next one's offset,
  // and the modifier flags to restore when it ends (a key-map macro plays
  // with them cleared).
  struct PlaybackFrame {
    std::string keys;
    size_t position = 0;
    bool restore_modifiers = false;
    bool shift = false, control = false, alt = false;
  };

  TVDevHost* host_;

  // ---- dispatch ------------------------------------------------------------
  bool shiftDown_ = false;
  bool controlDown_ = false;
  bool altDown_ = false;
  bool consumed_ = false;         // the key must not arm the repeat (GOLD, "Repeat")
  int32_t repeatCount_ = 0;       // more replays of the repeat key; 0 = none
  int32_t repeatKey_ = 0;
  uint32_t repeatExtended_ = 0;   // kExtendedKeyBit or 0
  KeyboardState repeatState_{};   // the keyboard when the repeat was armed
  bool repeatTimerRunning_ = false;
  bool inRepeatTick_ = false;     // a tick's replays are on the call stack
  bool stop_ = false;             // a motion, delete or find failed: a playing macro stops
  bool interrupt_ = false;        // command 32866
  bool defineFindMode_ = false;   // keys go to the frame's find box
  bool enterDuringWrap_ = false;  // Enter pressed while an automatic wrap is pending

  // ---- macros --------------------------------------------------------------
  bool recording_ = false;
  std::string recordBuffer_;
  bool goldSeen_ = false;           // GOLD pressed, its Escape not recorded yet
  bool playing_ = false;
  bool inPlaybackLoop_ = false;     // the playback loop is on the call stack
  KeyboardState playbackState_{};
  bool goldFromPlayback_ = false;
  std::string comboText_;           // what the last key played into the find box typed
  // The macros playing now, outermost first; the last is the one whose
  // keystrokes are played. A macro already on the stack is refused, and
  // nesting stops at kMaxPlaybackDepth.
  std::vector<PlaybackFrame> playbackStack_;

  // ---- editing commands ----------------------------------------------------
  std::string lineBuffer_;
  std::string wordBuffer_;
  std::string charBuffer_;
  bool selectMode_ = false;
  SECEditLineCol anchor_;
  struct SavedSelection {
    bool valid = false;
    SECEditLineColPair bounds;
    std::string text;
  } savedSelection_;
  TabCompletion tabCompletion_;
  std::unique_ptr<SourceToolsControllerState> sourceToolsState_;

  // ---- find ----------------------------------------------------------------
  bool lastMatch_ = false;
  std::string lastFindText_;
  bool replaceStarted_ = false;
  bool suppressStartMark_ = false;
  FindDialogOwner findDialogOwner_{this};   // closes the dialog this controller opened when it goes

  // ---- context menu ----------------------------------------------------------
  bool sourceWindow_ = true;

 private:
  void start_playback(const std::string& keys, bool clear_modifiers);
  void run_playback_loop();
  KeyboardState modifier_snapshot() const;
  void run_motion(void (TVDevController::*motion)());
  void arm_repeat(int32_t key, uint32_t key_data);
  void end_repeat();
  // Find helpers (tvdev_controller_find.cpp).
  FindHost* find_host() const { return host_->find_host(); }
  void take_match(const TextMatch& match, int32_t start_line, bool mark_start);
  void toggle_search_mark(int32_t line);
  bool selection_is(const TextMatch& match) const;
  // Clipboard and deletion helpers (tvdev_controller_find.cpp).
  void end_select_mode();
  void delete_at_cursor(bool backspace);
  void delete_base_command(int32_t id);
  void paste_clipboard(bool trim);
  std::string find_text_at_cursor() const;
  FindDialogSeed dialog_seed() const;

  // Editing helpers (tvdev_controller_edit.cpp).
  TVDevEdit* tvdev_model() const;
  bool in_source_file() const;
  SECEditLineCol clamped_cursor() const;
  void place_cursor(SECEditLineCol p, bool horizontal);
  void motion(int32_t base);
  void word_motion(bool right);
  void line_motion(SECEditLineCol to);
  void delete_keeping_marks(SECEditLineCol a, SECEditLineCol b);
  void insert_at_cursor(std::string_view text);
  void cut_into(std::string* buffer, SECEditLineCol a, SECEditLineCol b, bool keep_marks);
  void select_keeping_cursor(SECEditLineCol a, SECEditLineCol b);
  void copy_lines(int32_t first, int32_t last);
  void convert_case(int how);
  void reset_highlight();
  bool whole_line_range(int32_t* first, int32_t* last);
  void rewrite_indent(int32_t line, int32_t width);
};

}  // namespace tv::ide
