// The main frame's bars as data, without the toolkit: the menu bar (menu 128)
// with every item's text as the resource holds it, the frame's accelerator
// table 128, the four default toolbars with their buttons and rows, the ten
// status panes and the rule that gives an indicator pane its text and
// colours, the find combo's history rule and the toolbar docking rule. The
// window side (ide/shell/frame_bars.h) builds its menus, toolbars and status
// bar from these lists; the tests check them headless. Pure data and pure
// functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

// ===== keys =================================================================
// Modifier bits of a key chord.
inline constexpr uint32_t kKeyAlt = 1;
inline constexpr uint32_t kKeyShift = 2;
inline constexpr uint32_t kKeyCtrl = 4;

// A key with its modifiers: the key's name is one of "A".."Z", "Backspace",
// "CapsLock", "Esc", "F1".."F12", "NumLock" (as key_chord_text writes them).
struct KeyChord {
  std::string key;      // empty: no key
  uint32_t modifiers = 0;
  bool operator==(const KeyChord&) const = default;
};

// The key of a menu text's shortcut (the part after "\t"): modifiers and the
// key joined by "+" or "/" ("alt+backspace", "alt/R", "Alt+I"), names in any
// case. No "\t", or a shortcut that names no known key: an empty key.
[[nodiscard]] KeyChord menu_text_key(std::string_view menu_text);
// The part of a menu text before "\t" (the whole text without one).
[[nodiscard]] std::string_view menu_text_label(std::string_view menu_text);
// "Alt+Backspace", "Shift+F4": modifiers Ctrl, Alt, Shift in that order, then
// the key's name.
[[nodiscard]] std::string key_chord_text(const KeyChord& chord);

// ===== menu item ids ========================================================
// The toolkit takes menu item ids below 32767 only; a command at or above it
// (most of them) is given to a menu item as command - 32768 (clear of every
// command below 32767), and the frame turns a menu event of
// such an id back into the command before anything handles it. Toolbar
// buttons and accelerators carry the commands themselves.
inline constexpr int32_t kToolkitMenuIdLimit = 32767;
inline constexpr int32_t kToolkitMenuIdShift = 32768;
[[nodiscard]] constexpr int32_t toolkit_menu_id(int32_t command) {
  return command >= kToolkitMenuIdLimit ? command - kToolkitMenuIdShift : command;
}
// The command of a menu item id: ids 1-999, 12000-12999 and 24576-28671 are
// shifted commands (32769-33767, 44768-45767 and 57344-61439); any other id
// is itself.
[[nodiscard]] int32_t command_of_toolkit_menu_id(int32_t id);

// ===== menu 128 =============================================================
// One item: id 0 is a separator. check: a check item (its mark follows the
// command's state).
struct FrameMenuItem {
  int32_t id;
  const char* text;   // as the resource holds it, "\t" before the shortcut
  bool check;
};

struct FrameMenu {
  const char* title;
  std::span<const FrameMenuItem> items;
};

// The menus of the menu bar, left to right.
[[nodiscard]] std::span<const FrameMenu> frame_menus();
// The item of `id` in the menu bar, or null.
[[nodiscard]] const FrameMenuItem* find_frame_menu_item(int32_t id);

// ===== accelerator table 128 ================================================
struct FrameAccelerator {
  KeyChord key;
  int32_t command;
  // false: the row has no Linux form and the window side leaves it out (the
  // Caps Lock and NumLock rows: TVDEV leaves the keyboard's lock state to
  // the user, and a lock key is never taken from the rest of the desktop).
  bool installed;
};

// The table's rows in order.
[[nodiscard]] const std::vector<FrameAccelerator>& frame_accelerators();
// The accelerator of `command` (the first row), or null.
[[nodiscard]] const FrameAccelerator* find_frame_accelerator(int32_t command);

// ===== toolbars =============================================================
// The divider button: an image, no command, always disabled.
inline constexpr int32_t kToolbarDivider = 32933;
// The image the search-direction button shows while the direction is up.
inline constexpr int32_t kSearchDirectionUp = 32856;
// The image Find in Files shows while a search runs.
inline constexpr int32_t kStopFindInFiles = 32853;
// The toolbar id a reset closes when one exists.
inline constexpr int32_t kExtraToolbarId = 59400;

// A combo box on a toolbar: the button id, the control's own id and width.
struct ToolbarCombo {
  int32_t button;
  int32_t control;
  int32_t width;   // pixels
  bool sorted;
};
inline constexpr ToolbarCombo kFindComboSpec{32848, 61847, 150, false};
inline constexpr ToolbarCombo kRoutineComboSpec{32855, 61845, 300, true};
// The routine combo's first entry; choosing it does nothing.
inline constexpr const char* kGoToRoutineEntry = "--- Go to a routine ---";
// The find combo's history holds at most this many texts.
inline constexpr size_t kFindHistoryLimit = 30;

struct FrameToolbar {
  int32_t id;
  const char* title;
  int32_t row;        // the dock row below the menu bar (0: the first)
  int32_t position;   // the place within its row
  std::span<const int32_t> buttons;   // in order
};

// The four default toolbars, File, Find, Edit, Run.
[[nodiscard]] std::span<const FrameToolbar> frame_toolbars();
// A button's tooltip text (the command's short name), or "".
[[nodiscard]] const char* toolbar_button_tip(int32_t id);

// The reset's question and the bars' popup item.
inline constexpr const char* kResetToolbarsQuestion = "Are you sure you want to reset all toolbar contents and positions?";
inline constexpr const char* kResetToolbarsItem = "Reset toolbar contents and positions";
// The Customize property sheet's title.
inline constexpr const char* kCustomizeTitle = "Customize";

// The profile's bar state: the section whose presence says it was saved.
inline constexpr const char* kBarStateName = "TVDevBarState";
inline constexpr const char* kBarStateSummary = "TVDevBarState-Summary";

// Whether a saved bar layout (the window side's pane-layout text: "layout2",
// then "|"-separated panes of "key=value;" fields and "dock_size(d,l,r)=n"
// parts) holds only the fields the window side writes. A profile edited by
// hand or from another version is then dropped (the default layout stays)
// rather than handed to the toolkit's reader, which stops on a field it
// does not know.
[[nodiscard]] bool bar_layout_text_ok(std::string_view text);

// Toolbar docking: a docked toolbar starts a drag only with Ctrl held (a
// floating one always); a resize starts only with Ctrl held.
[[nodiscard]] constexpr bool toolbar_drag_allowed(bool docked, bool ctrl_down) { return !docked || ctrl_down; }
[[nodiscard]] constexpr bool toolbar_resize_allowed(bool ctrl_down) { return ctrl_down; }

// AddComboHistory: `text` on top of a combo's list. A text already in the
// list is only selected (the list unchanged); a new one goes in at the top
// and the list is cut back to `limit`. Answers the index to select.
size_t add_combo_history(std::vector<std::string>* list, const std::string& text, size_t limit = kFindHistoryLimit);

// ===== status panes =========================================================
inline constexpr int32_t kPaneMessage = 0;
inline constexpr int32_t kPaneLineColumn = 22579;
inline constexpr int32_t kPaneFind = 59401;      // "D/F"
inline constexpr int32_t kPaneSelect = 59399;    // "SEL"
inline constexpr int32_t kPaneMacro = 59397;     // "REC", "ERR"
inline constexpr int32_t kPaneGold = 59396;      // "Gold"
inline constexpr int32_t kPaneJournal = 59400;   // "J/R", "J/P"
inline constexpr int32_t kPaneCaps = 59137;
inline constexpr int32_t kPaneNum = 59138;
inline constexpr int32_t kPaneOverstrike = 59140;

struct StatusPane {
  int32_t id;
  const char* widest;   // the widest text the pane shows (its computed width); "" stretches
  int32_t width_factor;  // times the computed width
};

// The ten panes in order.
[[nodiscard]] std::span<const StatusPane> frame_status_panes();

// What the indicators are drawn from.
struct IndicatorState {
  bool gold = false;               // the application's gold flag
  bool editor_focused = false;     // an editor (not an output pane) has the focus
  bool recording_macro = false;    // its controller records a macro
  bool macro_error = false;        // the frame's macro-error flag
  bool defining_find = false;      // its controller is defining a find text
  bool select_mode = false;        // its controller is in select mode
  bool journal_recording = false;
  bool journal_playing = false;
  bool caps_lock = false, num_lock = false, overstrike = false;
};

// A pane's text and colours. coloured false: the menu's colours. Colours
// are 0x00BBGGRR (red in the low byte).
struct IndicatorLook {
  std::string_view text;
  bool coloured = false;
  uint32_t text_colour = 0;
  uint32_t background = 0;
  bool operator==(const IndicatorLook&) const = default;
};

// The look of indicator pane `pane` (the message and line-and-column panes
// are written by others: an empty, uncoloured look).
[[nodiscard]] IndicatorLook indicator_look(int32_t pane, const IndicatorState& state);

// The macro-error flag's life and the warning's delay, one-shot each.
inline constexpr int32_t kMacroErrorFlagMs = 5000;
inline constexpr int32_t kMacroErrorMessageMs = 50;
inline constexpr const char* kMacroAbortedText = "Macro aborted because of errors.";

}  // namespace tv::ide
