// The edit controller's command ids, its accelerator table (22502: key and
// modifiers to command), the context menu's items (menu 22565) and the find
// messages' texts. One list each; the controller (ide/editor/
// edit_controller.h) and the window side's menus read them. Pure data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ide/editor/edit_viewport.h"

namespace tv::ide {

// The controller's command ids.
enum EditCommandId : int32_t {
  kCmdSelectWord = 45003,
  kCmdDeleteWordLeft = 45004,
  kCmdExtendWordLeft = 45006,
  kCmdWordLeft = 45007,
  kCmdWordRight = 45008,
  kCmdTab = 45009,
  kCmdBackspace = 45010,
  kCmdNewLine = 45011,
  kCmdDeleteWordRight = 45012,
  kCmdDelete = 45013,
  kCmdExtendWordRight = 45014,
  kCmdExtendDocEnd = 45015,
  kCmdExtendDocStart = 45016,
  kCmdDocEnd = 45017,
  kCmdDocStart = 45018,
  kCmdEditFontAndColors = 45022,
  kCmdToggleOverstrike = 45023,
  kCmdLineUp = 45024,
  kCmdLineDown = 45025,
  kCmdCharLeft = 45026,
  kCmdCharRight = 45027,
  kCmdExtendLineUp = 45028,
  kCmdExtendLineDown = 45029,
  kCmdExtendCharLeft = 45030,
  kCmdExtendCharRight = 45031,
  kCmdPageUp = 45032,
  kCmdPageDown = 45033,
  kCmdExtendPageUp = 45034,
  kCmdExtendPageDown = 45035,
  kCmdHome = 45036,
  kCmdEnd = 45037,
  kCmdExtendHome = 45038,
  kCmdToggleWhitespace = 45039,
  kCmdExtendEnd = 45040,
  kCmdFindNext = 45041,
  kCmdFindNextSelected = 45042,
  kCmdFindPrevious = 45043,
  kCmdFindPreviousSelected = 45044,
  kCmdCutLine = 45045,
  kCmdDeleteLine = 45046,
  kCmdLowerCase = 45047,
  kCmdUpperCase = 45048,
  kCmdBackTab = 45049,
  kCmdLineChanged = 45050,
  kCmdClearSelection = 45051,
  kCmdScrollDown = 45052,
  kCmdScrollUp = 45053,
  // Line attributes k = 0..32: toggle, next, previous, clear all.
  kCmdToggleAttribute = 45250,
  kCmdNextAttribute = 45283,
  kCmdPreviousAttribute = 45316,
  kCmdClearAttribute = 45349,
  kCmdStatusPosition = 22579,   // the status pane "Ln %d, Col %d"
  kCmdCopy = 57634,
  kCmdCut = 57635,
  kCmdFind = 57636,
  kCmdPaste = 57637,
  kCmdReplace = 57641,
  kCmdSelectAll = 57642,
  kCmdUndo = 57643,
  kCmdRedo = 57644,
  kCmdNextPane = 57680,       // handled by the frame
  kCmdPreviousPane = 57681,   // handled by the frame
};

inline constexpr int32_t kAttributeCommandCount = 33;

// One accelerator: key code (edit_viewport.h), modifiers, command.
struct EditAccelerator {
  int32_t key;
  uint32_t modifiers;
  int32_t command;
};

// The accelerator table 22502, in its order.
[[nodiscard]] std::span<const EditAccelerator> edit_accelerators();
// The command of (key, modifiers), or 0.
[[nodiscard]] int32_t lookup_accelerator(int32_t key, uint32_t modifiers);

// The context menu's items ("&Undo" ... "Select &All", separators as id 0).
[[nodiscard]] std::vector<EditMenuItem> edit_context_menu_items();

// The find and replace messages (shown by the find operations).
inline constexpr const char* kMsgCannotFind = "Cannot find the string '%1'.";                           // 22601
inline constexpr const char* kMsgFinishedSearching = "Finished searching for '%1'.";                     // 22602
inline constexpr const char* kMsgReadOnlyReplace = "Text is read-only. Cannot perform replace.";         // 22603
inline constexpr const char* kMsgLineTooLong = "Cannot replace text. Line would exceed %d characters.";  // 22604
inline constexpr const char* kMsgSelectionReplaced =
    "The selection has been searched and %d replacements were made.";   // 22605
inline constexpr const char* kMsgDocumentReplaced =
    "The document has been searched and %d replacements were made.";    // 22606

// The status pane's text for a 0-based line and column.
inline constexpr const char* kStatusPositionFormat = "Ln %d, Col %d";
// The clipboard target that marks a column block.
inline constexpr const char* kColumnSelectFormat = "MSDEVColumnSelect";

}  // namespace tv::ide
