// TVDevController: the key path (pre-translation, GOLD, the key-map lookup,
// the command dispatch), the repeat count and keystroke macros.
#include "ide/editor/tvdev_controller.h"

#include <chrono>
#include <string>
#include <vector>

namespace tv::ide {

namespace {

bool is_modifier(int32_t key) { return key == vk::kShift || key == vk::kControl || key == vk::kMenu; }

// The base controller's key code of a virtual key, or 0.
int32_t edit_key_of_virtual(int32_t key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return key;
  if (key >= vk::kF1 && key <= vk::kF12) return kKeyF1 + (key - vk::kF1);
  switch (key) {
    case vk::kBack: return kKeyBack;
    case vk::kTab: return kKeyTab;
    case vk::kReturn: return kKeyReturn;
    case vk::kEscape: return kKeyEscape;
    case vk::kSpace: return kKeySpace;
    case vk::kPrior: return kKeyPageUp;
    case vk::kNext: return kKeyPageDown;
    case vk::kEnd: return kKeyEnd;
    case vk::kHome: return kKeyHome;
    case vk::kLeft: return kKeyLeft;
    case vk::kUp: return kKeyUp;
    case vk::kRight: return kKeyRight;
    case vk::kDown: return kKeyDown;
    case vk::kInsert: return kKeyInsert;
    case vk::kDelete: return kKeyDelete;
    default: return 0;
  }
}

// The controllers whose playback loop is on the call stack now (one list
// for all windows: an on-open macro that opens a file plays in the new
// window while the first one's loop waits).
std::vector<TVDevController*>& playing_loops() {
  static std::vector<TVDevController*> loops;
  return loops;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TVDevController::TVDevController(SECEdit* model, EditServices services, TVDevHost* host)
    : SECEditController(model, services), host_(host) {}

TVDevController::~TVDevController() {
  if (repeatTimerRunning_) viewport_->stop_timer(kRepeatTimer);
  std::erase(playing_loops(), this);
}

void TVDevController::PlayBadGoldSound() { host_->play_sound("BADGOLDSOUND"); }

KeyboardState TVDevController::modifier_snapshot() const {
  KeyboardState state{};
  if (shiftDown_) state[vk::kShift] = kKeyStateDown;
  if (controlDown_) state[vk::kControl] = kKeyStateDown;
  if (altDown_) state[vk::kMenu] = kKeyStateDown;
  return state;
}

// ---- pre-translation ---------------------------------------------------------

bool TVDevController::PreTranslateMessage(const KeyMessage& message) {
  consumed_ = false;
  const int32_t key = message.key;
  if (message.kind == KeyMessage::kKeyDown) {
    if (!host_->app_active()) return false;
    if (key == vk::kNumLock) return false;
    if (key == vk::kSpace && altDown_) return true;   // no system menu from the editor
    if (recording_ && FilterRecordedKey(message)) return true;
    if (is_modifier(key)) {
      (key == vk::kShift ? shiftDown_ : key == vk::kControl ? controlDown_ : altDown_) = true;
      return false;
    }
    host_->note_key_press();
    if (key == vk::kReturn)
      if (SourceToolsHooks* tools = host_->source_tools()) tools->enter_key_down(*this);
    if (HandleKeyDown(key, message.key_data)) return true;
    host_->check_autosave();
    return false;
  }
  if (key == vk::kNumLock) return false;
  if (is_modifier(key)) {
    if (recording_) RecordKeystroke(key, kMacroRelease);
    (key == vk::kShift ? shiftDown_ : key == vk::kControl ? controlDown_ : altDown_) = false;
  }
  host_->check_autosave();
  return false;
}

bool TVDevController::OnKeyMessage(const KeyMessage& message, uint32_t modifiers) {
  if (!sourceWindow_) {
    if (message.kind != KeyMessage::kKeyDown) return false;
    const int32_t key = edit_key_of_virtual(message.key);
    return key != 0 && SECEditController::OnKeyDown(key, modifiers);
  }
  // A real key carries the modifiers held with it: the tracked flags follow
  // it, so a release that went to another window leaves nothing stuck.
  if (message.kind == KeyMessage::kKeyDown && !is_modifier(message.key)) {
    shiftDown_ = (modifiers & kModShift) != 0;
    controlDown_ = (modifiers & kModCtrl) != 0;
    altDown_ = (modifiers & kModAlt) != 0;
  }
  if (PreTranslateMessage(message)) return true;
  if (message.kind != KeyMessage::kKeyDown) return false;
  const int32_t key = edit_key_of_virtual(message.key);
  return key != 0 && SECEditController::OnKeyDown(key, modifiers);
}

void TVDevController::SyncModifierState() {
  const KeyModifiers held = host_->modifiers_held();
  shiftDown_ = held.shift;
  controlDown_ = held.control;
  altDown_ = held.alt;
}

// ---- dispatch ------------------------------------------------------------------

bool TVDevController::HandleKeyDown(int32_t key, uint32_t key_data) {
  bool handled = DispatchKey(key, key_data) != 0;
  if (handled && consumed_) return true;
  if (!handled && host_->gold()) {
    PlayBadGoldSound();
    repeatCount_ = 0;
    host_->set_gold(false);
    handled = true;
  }
  if (selectMode_) (void)ExtendSelectMode();
  if (repeatCount_ > 0) arm_repeat(key, key_data);
  else host_->set_gold(false);
  return handled;
}

bool TVDevController::IsKeypadEditingKey(int32_t key, uint32_t key_data) {
  if ((key_data & kExtendedKeyBit) != 0) return key == vk::kReturn;
  return (key >= vk::kPrior && key <= vk::kDown) || key == vk::kInsert || key == vk::kDelete ||
         key == vk::kClear || (key >= vk::kNumpad0 && key <= vk::kDivide);
}

int TVDevController::DispatchKey(int32_t key, uint32_t key_data) {
  const KeyMap& map = host_->key_map();
  const bool gold = host_->gold();
  if (IsGoldKey(map, key, key_data, gold)) {
    host_->set_gold(!gold);
    consumed_ = true;
    return 1;
  }
  const TVDevControllerSettings settings = host_->settings();
  if (key == vk::kInsert && (key_data & kExtendedKeyBit) != 0 && settings.shift_insert) {
    if (shiftDown_) model_->SetOverstrike(!model_->GetOverstrike());
    return 1;
  }
  // The keypad is read by its NumLock-off meaning whatever NumLock says (the
  // keypad digits match their keys' keypad codes), so nothing here tests
  // NumLock; with keypad editing disabled the keys act as plain keys.
  if (settings.disable_keypad_editing && IsKeypadEditingKey(key, key_data)) return 0;
  if (key >= vk::kDigit0 && key <= vk::kDigit9 && gold && !altDown_) {
    stop_ = false;
    host_->set_gold(false);
    if (const std::string* macro = host_->find_macro(std::string(1, static_cast<char>(key)))) {
      const std::string keys = *macro;   // the store may change while it plays
      start_playback(keys, false);
      if (repeatCount_ > 0) host_->set_gold(true);
    }
    return 1;
  }
  if (RunKeyMapEntry(key, key_data) != 0) return 1;
  if (gold && altDown_) {
    const int32_t id = tv::ide::FindGoldAltCommand(map, key, key_data, {true, true, controlDown_, shiftDown_});
    if (id != 0 && host_->run_gold_alt_command(id)) return 1;
  }
  return 0;
}

bool TVDevController::FindKeyMapEntry(int32_t key, uint32_t key_data, KeyMapEntry* out) const {
  const KeyMapEntry* entry =
      tv::ide::FindKeyMapEntry(host_->key_map(), key, key_data, {host_->gold(), altDown_, controlDown_, shiftDown_});
  if (entry == nullptr) return false;
  if (out != nullptr) *out = *entry;
  return true;
}

int TVDevController::RunKeyMapEntry(int32_t key, uint32_t key_data) {
  KeyMapEntry entry;
  if (!FindKeyMapEntry(key, key_data, &entry)) return 0;
  if (entry.command == kCommandText) {
    InsertText(std::string_view(entry.text), false);
    return 1;
  }
  if (entry.command == kCommandMacro) {
    host_->set_gold(false);
    start_playback(DecodeMacroKeys(entry.text), true);
    return 1;
  }
  if (!ExecuteCommand(entry.command)) return 0;
  host_->count_command_use(entry.command);
  return 1;
}

bool TVDevController::ExecuteCommand(int32_t id) {
  switch (id) {
    case kCmdMenuShowDefinition: OnShowDefinition(); return true;
    case kCmdMenuGoToDefinition: OnGoToDefinition(); return true;
    case kCmdMenuDescribeInclude: OnDescribeIncludeFile(); return true;
    case kCmdMenuResetToolbars: return host_->run_frame_command(kCmdMenuResetToolbars);
    case kCmdTab: OnTab(); return true;   // the Tab key: completions first
    case kCmdBackTab: OnBackTab(); return true;   // Shift+Tab
    case kCmdDeleteWordRight:
    case kCmdCutLine:
    case kCmdDeleteLine: delete_base_command(id); return true;
    case 1123: OnAlignEqualSigns(); return true;
    case 1134: OnMoveBeginThisOrPreviousLine(); return true;
    case 1137: OnMoveBottomOfFile(); return true;
    case 1147: OnMoveBeginLine(); return true;
    case 1133: OnMoveBeginNextLine(); return true;
    case 1139: run_motion(&TVDevController::OnMoveCharLeft); return true;
    case 1138: run_motion(&TVDevController::OnMoveCharRight); return true;
    case 1128: OnComment(); return true;
    case 1159: OnCopySelectedLine(); return true;
    case 1160: OnCopyParagraph(); return true;
    case 1104: OnCut(); return true;
    case 1109: OnDeleteToBeginLine(); return true;
    case 1124: OnGenerateDebugTrace(); return true;
    case 1099: OnDelete(); return true;
    case 1115: OnDeleteCurrentChar(); return true;
    case 1114: OnDeleteToEndOfWord(); return true;
    case 1111: OnDeleteCurrentLine(); return true;
    case 1112: OnDeleteCurrentWord(); return true;
    case 1105: OnDeleteToEndOfLine(); return true;
    case 1122: OnDocumentRoutine(); return true;
    case 57634: OnCopy(); return true;
    case 57636: OnFind(); return true;
    case 57644: OnRedo(); return true;
    case 57641: OnReplace(); return true;
    case 57642: OnSelectAll(); return true;
    case 57643: OnUndo(); return true;
    case 1146: OnMoveEndLine(); return true;
    case 1135: OnMoveEndOrBeginLine(); return true;
    case 1131: OnFindNext(); return true;
    case 1015: OnFixupLine(); return true;
    case 1028: OnFixupParagraph(); return true;
    case 1023: OnFixupLineNoFill(); return true;
    case 1022: OnFixupParagraphNoFill(); return true;
    case 1125: OnGoDown(); return true;
    case 1149: OnGoUp(); return true;
    case 1148: OnHighlightLine(); return true;
    case 1118: OnHighlightParagraph(); return true;
    case 1130: OnInsertBlankLinePrior(); return true;
    case 1140: run_motion(&TVDevController::OnMoveLineDown); return true;
    case 1141: run_motion(&TVDevController::OnMoveLineUp); return true;
    case 1083: OnNextBookmark(); return true;
    case 1013: OnOrganizeCode(); return true;
    case 1142: run_motion(&TVDevController::OnPageDown); return true;
    case 1143: run_motion(&TVDevController::OnPageUp); return true;
    case 1103: OnPaste(); return true;
    case 1116: OnPasteCurrentChar(); return true;
    case 1110: OnPasteCurrentLine(); return true;
    case 1113: OnPasteCurrentWord(); return true;
    case 1084: OnPreviousBookmark(); return true;
    case 1120: OnProgramTemplate(); return true;
    case 1108: OnReverseCase(); return true;
    case 1126: OnStartRecording(); return true;
    case 1127: OnRepeat(); return true;
    case 1119: OnRestoreSelection(); return true;
    case 1121: OnRoutineTemplate(); return true;
    case 1251: OnSelectEnclosedText(); return true;
    case 1249: OnSmartCopy(); return true;
    case 1150: OnSortText(); return true;
    case 1129: OnSubstituteExpansion(); return true;
    case 1082: OnToggleBookmark(); return true;
    case 1014: OnToggleSelectMode(); return true;
    case 1136: OnMoveTopOfFile(); return true;
    case 1106: OnLowerCase(); return true;
    case 1107: OnUpperCase(); return true;
    case 1166: OnTrimPaste(); return true;
    case 1117: OnWhereWasI(); return true;
    case 1144: run_motion(&TVDevController::OnMoveWordLeft); return true;
    case 1145: run_motion(&TVDevController::OnMoveWordRight); return true;
    case 1164: OnDeleteToNextWord(); return true;
    case 1017: OnTab(); return true;
    case 1018: OnBackTab(); return true;
    case 1019: OnDefineFind(); return true;
    case 1020: OnShowDefinition(); return true;
    case 1021: OnGoToDefinition(); return true;
    case 1042: OnSetOverstrike(); return true;
    case 1047: OnSetInsert(); return true;
    case 1052: OnToggleInsertOverstrike(); return true;
    case kCommandInterruptMacro: OnInterruptMacro(); return true;
    // The base's own commands that this controller handles its way: Enter,
    // Backspace, Delete and the clipboard's menu commands.
    case kCmdNewLine:
      if (!editable()) return false;
      OnEnter();
      return true;
    case kCmdBackspace: OnBackspace(); return true;
    case kCmdDelete: OnDelete(); return true;
    case kCmdCut: OnCut(); return true;
    case kCmdPaste: OnPaste(); return true;
    default:
      break;
  }
  // The GOLD key, "Text:", "Macro:" and the GOLD+Alt file commands run
  // elsewhere; every other id is the base controller's.
  if (GetCommandName(id) != nullptr) return false;
  return SECEditController::ExecuteCommand(id);
}

void TVDevController::run_motion(void (TVDevController::*motion)()) {
  // A motion that cannot move the cursor (the start or end of the text)
  // sets the stop flag, which ends a playing macro.
  const SECEditLineCol before = cursor_;
  (this->*motion)();
  if (cursor_ == before) stop_ = true;
}

// ---- repeat --------------------------------------------------------------------

void TVDevController::OnRepeat() {
  consumed_ = true;
  const std::optional<int32_t> n =
      host_->ask_number("Get Repeat Count", "Enter number of times to repeat next key:", 1, 1, 999999);
  repeatCount_ = n.has_value() ? *n - 1 : 0;
  host_->set_gold(false);
}

void TVDevController::arm_repeat(int32_t key, uint32_t key_data) {
  repeatKey_ = key;
  repeatExtended_ = key_data & kExtendedKeyBit;
  repeatState_ = modifier_snapshot();
  interrupt_ = false;
  host_->repeat_running(true);
  repeatTimerRunning_ = true;
  viewport_->start_timer(kRepeatTimer, 1);
}

void TVDevController::end_repeat() {
  repeatCount_ = 0;
  if (repeatTimerRunning_) viewport_->stop_timer(kRepeatTimer);
  repeatTimerRunning_ = false;
  host_->repeat_running(false);
  host_->set_gold(false);
}

void TVDevController::OnTimer(int32_t id) {
  if (id != kRepeatTimer) {
    SECEditController::OnTimer(id);
    return;
  }
  // A replayed key that opens a dialog runs the dialog's own event loop,
  // where this timer ticks again: such a tick waits for the key to return
  // (replaying from inside it would nest dialogs without end).
  if (!repeatTimerRunning_ || inRepeatTick_) return;
  inRepeatTick_ = true;
  // A tick replays keys for a slice of time and then lets the window's
  // queue run, so the Break command reaches OnInterruptMacro between
  // slices however large the count.
  const int64_t until = now_ms() + kRepeatSliceMs;
  while (repeatCount_ > 0 && !interrupt_) {
    (void)ReplayKey(repeatKey_, repeatExtended_ != 0, repeatState_);
    --repeatCount_;
    if (now_ms() >= until) break;
  }
  inRepeatTick_ = false;
  if (repeatCount_ <= 0 || interrupt_) end_repeat();
}

void TVDevController::OnInterruptMacro() { interrupt_ = true; }

int TVDevController::ReplayKey(int32_t key, bool extended, const KeyboardState& state) {
  if (DispatchKey(key, extended ? kExtendedKeyBit : 0) != 0) return defineFindMode_ ? 0 : 1;
  const bool control = (state[vk::kControl] & kKeyStateDown) != 0;
  switch (key) {
    case vk::kBack: OnBackspace(); return 1;
    case vk::kTab:
      if (control) OnBackTab();
      else OnTab();
      return 1;
    case vk::kReturn:
      if (editable()) OnEnter();
      return 1;
    case vk::kPrior: run_motion(&TVDevController::OnPageUp); return 1;
    case vk::kNext: run_motion(&TVDevController::OnPageDown); return 1;
    case vk::kLeft:
      run_motion(control ? &TVDevController::OnMoveWordLeft : &TVDevController::OnMoveCharLeft);
      return 1;
    case vk::kRight:
      run_motion(control ? &TVDevController::OnMoveWordRight : &TVDevController::OnMoveCharRight);
      return 1;
    case vk::kUp: run_motion(&TVDevController::OnMoveLineUp); return 1;
    case vk::kDown: run_motion(&TVDevController::OnMoveLineDown); return 1;
    default: break;
  }
  KeyboardState pressed = state;
  if (key > 0 && key < 256) pressed[static_cast<size_t>(key)] |= kKeyStateDown;
  const std::string text = host_->translate_key(key, extended, pressed);
  if (!text.empty()) SECEditController::OnChar(text);
  return 1;
}

// ---- focus ---------------------------------------------------------------------

void TVDevController::OnSetFocus() {
  SECEditController::OnSetFocus();
  SyncModifierState();
  ResumePlayback();
}

void TVDevController::ResumePlayback() {
  if (!inPlaybackLoop_ && !defineFindMode_ && MacroPlaybackActive()) run_playback_loop();
}

// ---- macros --------------------------------------------------------------------

void TVDevController::OnStartRecording() {
  goldSeen_ = false;
  recording_ = true;
  recordBuffer_.clear();
  repeatCount_ = 0;
  host_->indicators_changed();
}

bool TVDevController::FilterRecordedKey(const KeyMessage& message) {
  const int32_t key = message.key;
  const bool extended = (message.key_data & kExtendedKeyBit) != 0;
  if (IsGoldKey(host_->key_map(), key, message.key_data, host_->gold())) {
    goldSeen_ = !goldSeen_;
    return false;
  }
  if (key == vk::kL && goldSeen_) {
    host_->set_gold(false);
    recording_ = false;
    goldSeen_ = false;
    host_->indicators_changed();
    const std::string keys = recordBuffer_;
    recordBuffer_.clear();
    const std::optional<int32_t> n = host_->ask_number("Get Macro Key", "Enter number to use as macro key:", 1, 0, 9);
    if (n.has_value()) host_->store_macro(std::to_string(*n), keys);
    return true;
  }
  if (goldSeen_) {
    RecordKeystroke(vk::kEscape, kMacroPress);
    goldSeen_ = false;
  }
  RecordKeystroke(key, extended ? kMacroPressExtended : kMacroPress);
  return false;
}

void TVDevController::RecordKeystroke(int32_t key, uint8_t flags) {
  if (!recording_) return;
  if ((flags & kMacroPressBit) != 0 && !recordBuffer_.empty()) {
    // A held modifier repeats its press: only the first counts.
    if ((key == vk::kShift && shiftDown_) || (key == vk::kControl && controlDown_) || (key == vk::kMenu && altDown_))
      return;
  }
  AppendMacroKeystroke(&recordBuffer_, flags, key);
}

void TVDevController::StartMacroPlayback(const std::string& keys) { start_playback(keys, false); }

void TVDevController::start_playback(const std::string& keys, bool clear_modifiers) {
  // A macro that is playing already, in this window or in one whose
  // playback opened this one (macro 3 holding GOLD 3, two macros naming each
  // other, an on-open macro that opens a file), would never end: it is
  // refused, as is nesting deeper than the limit.
  size_t depth = 0;
  for (const TVDevController* loop : playing_loops()) {
    depth += loop->playbackStack_.size();
    for (const PlaybackFrame& frame : loop->playbackStack_)
      if (frame.keys == keys) {
        PlayBadGoldSound();
        return;
      }
  }
  if (depth >= kMaxPlaybackDepth) {
    PlayBadGoldSound();
    return;
  }
  // A played key that starts another macro plays it on top of the one that
  // named it, which goes on after it; a new start replaces what a paused
  // playback left.
  if (!inPlaybackLoop_) {
    playbackStack_.clear();
    stop_ = false;
  }
  PlaybackFrame frame;
  frame.keys = keys;
  if (clear_modifiers) {
    frame.restore_modifiers = true;
    frame.shift = shiftDown_;
    frame.control = controlDown_;
    frame.alt = altDown_;
    shiftDown_ = controlDown_ = altDown_ = false;
  }
  interrupt_ = false;
  goldFromPlayback_ = false;
  playing_ = true;
  playbackState_ = modifier_snapshot();
  playbackStack_.push_back(std::move(frame));
  if (!inPlaybackLoop_) run_playback_loop();
}

bool TVDevController::MacroPlaybackActive() {
  while (!playbackStack_.empty() && playbackStack_.back().position + 3 > playbackStack_.back().keys.size()) {
    const PlaybackFrame& done = playbackStack_.back();
    if (done.restore_modifiers) {
      shiftDown_ = done.shift;
      controlDown_ = done.control;
      altDown_ = done.alt;
    }
    playbackStack_.pop_back();
  }
  const bool active = playing_ && !playbackStack_.empty() && !interrupt_ && !stop_;
  if (!active) {
    playing_ = false;
    while (!playbackStack_.empty()) {
      const PlaybackFrame& frame = playbackStack_.back();
      if (frame.restore_modifiers) {
        shiftDown_ = frame.shift;
        controlDown_ = frame.control;
        altDown_ = frame.alt;
      }
      playbackStack_.pop_back();
    }
  }
  return active;
}

void TVDevController::run_playback_loop() {
  inPlaybackLoop_ = true;
  playing_loops().push_back(this);
  while (MacroPlaybackActive()) {
    if (PlayMacroKeystroke(&playbackState_, false) == 0) break;   // paused: define-find, a lost focus
    if (stop_) {
      host_->macro_aborted();
      host_->set_gold(true);
    }
  }
  inPlaybackLoop_ = false;
  std::erase(playing_loops(), this);
}

int TVDevController::PlayMacroKeystroke(KeyboardState* state, bool into_find_box) {
  if (playbackStack_.empty()) return 1;
  PlaybackFrame& frame = playbackStack_.back();
  const std::vector<MacroKeystroke> one = MacroKeystrokes(std::string_view(frame.keys).substr(frame.position, 3));
  frame.position += 3;
  if (one.empty()) return 1;
  const MacroKeystroke stroke = one.front();
  const int32_t key = stroke.key;
  if (is_modifier(key)) {
    (key == vk::kShift ? shiftDown_ : key == vk::kControl ? controlDown_ : altDown_) = stroke.press();
    (*state)[static_cast<size_t>(key)] = stroke.press() ? kKeyStateDown : 0;
    return 1;
  }
  const uint32_t key_data = stroke.extended() ? kExtendedKeyBit : 0;
  if (IsGoldKey(host_->key_map(), key, key_data, host_->gold())) {
    host_->set_gold(true);
    goldFromPlayback_ = true;
    return 1;
  }
  int result = 1;
  if (into_find_box) {
    KeyboardState pressed = *state;
    if (key > 0 && key < 256) pressed[static_cast<size_t>(key)] |= kKeyStateDown;
    comboText_ = key == vk::kReturn ? std::string("\r") : host_->translate_key(key, stroke.extended(), pressed);
  } else {
    result = ReplayKey(key, stroke.extended(), *state);
  }
  if (host_->gold() && goldFromPlayback_) {
    host_->set_gold(false);
    goldFromPlayback_ = false;
  }
  return result;
}

}  // namespace tv::ide
