// The accelerator table 22502 and the context menu 22565 as data.
#include "ide/editor/edit_commands.h"

#include <array>

namespace tv::ide {

namespace {

constexpr uint32_t S = kModShift;
constexpr uint32_t C = kModCtrl;
constexpr uint32_t A = kModAlt;

constexpr std::array kAccelerators{
    EditAccelerator{kKeyLeft, 0, kCmdCharLeft},
    EditAccelerator{kKeyRight, 0, kCmdCharRight},
    EditAccelerator{kKeyLeft, S, kCmdExtendCharLeft},
    EditAccelerator{kKeyRight, S, kCmdExtendCharRight},
    EditAccelerator{kKeyLeft, C, kCmdWordLeft},
    EditAccelerator{kKeyRight, C, kCmdWordRight},
    EditAccelerator{kKeyLeft, C | S, kCmdExtendWordLeft},
    EditAccelerator{kKeyRight, C | S, kCmdExtendWordRight},
    EditAccelerator{kKeyUp, 0, kCmdLineUp},
    EditAccelerator{kKeyDown, 0, kCmdLineDown},
    EditAccelerator{kKeyUp, S, kCmdExtendLineUp},
    EditAccelerator{kKeyDown, S, kCmdExtendLineDown},
    EditAccelerator{kKeyUp, C, kCmdScrollUp},
    EditAccelerator{kKeyDown, C, kCmdScrollDown},
    EditAccelerator{kKeyPageUp, 0, kCmdPageUp},
    EditAccelerator{kKeyPageDown, 0, kCmdPageDown},
    EditAccelerator{kKeyPageUp, S, kCmdExtendPageUp},
    EditAccelerator{kKeyPageDown, S, kCmdExtendPageDown},
    EditAccelerator{kKeyHome, 0, kCmdHome},
    EditAccelerator{kKeyEnd, 0, kCmdEnd},
    EditAccelerator{kKeyHome, S, kCmdExtendHome},
    EditAccelerator{kKeyEnd, S, kCmdExtendEnd},
    EditAccelerator{kKeyHome, C, kCmdDocStart},
    EditAccelerator{kKeyEnd, C, kCmdDocEnd},
    EditAccelerator{kKeyHome, C | S, kCmdExtendDocStart},
    EditAccelerator{kKeyEnd, C | S, kCmdExtendDocEnd},
    EditAccelerator{kKeyEscape, 0, kCmdClearSelection},
    EditAccelerator{kKeyInsert, 0, kCmdToggleOverstrike},
    EditAccelerator{kKeyReturn, 0, kCmdNewLine},
    EditAccelerator{kKeyTab, 0, kCmdTab},
    EditAccelerator{kKeyTab, S, kCmdBackTab},
    EditAccelerator{kKeyBack, 0, kCmdBackspace},
    EditAccelerator{kKeyDelete, 0, kCmdDelete},
    EditAccelerator{kKeyBack, C, kCmdDeleteWordLeft},
    EditAccelerator{kKeyDelete, C, kCmdDeleteWordRight},
    EditAccelerator{'L', C, kCmdCutLine},
    EditAccelerator{'L', C | S, kCmdDeleteLine},
    EditAccelerator{'U', C, kCmdLowerCase},
    EditAccelerator{'U', C | S, kCmdUpperCase},
    EditAccelerator{'W', C | S, kCmdSelectWord},
    EditAccelerator{'8', C | S, kCmdToggleWhitespace},
    EditAccelerator{'C', C, kCmdCopy},
    EditAccelerator{kKeyInsert, C, kCmdCopy},
    EditAccelerator{'X', C, kCmdCut},
    EditAccelerator{kKeyDelete, S, kCmdCut},
    EditAccelerator{'V', C, kCmdPaste},
    EditAccelerator{kKeyInsert, S, kCmdPaste},
    EditAccelerator{'A', C, kCmdSelectAll},
    EditAccelerator{'Z', C, kCmdUndo},
    EditAccelerator{kKeyBack, A, kCmdUndo},
    EditAccelerator{'Y', C, kCmdRedo},
    EditAccelerator{'Z', C | S, kCmdRedo},
    EditAccelerator{kKeyBack, A | S, kCmdRedo},
    EditAccelerator{'F', C, kCmdFind},
    EditAccelerator{'H', C, kCmdReplace},
    EditAccelerator{kKeyF3, 0, kCmdFindNext},
    EditAccelerator{kKeyF3, S, kCmdFindPrevious},
    EditAccelerator{kKeyF3, C, kCmdFindNextSelected},
    EditAccelerator{kKeyF3, C | S, kCmdFindPreviousSelected},
    EditAccelerator{kKeyF2, C, kCmdToggleAttribute + 17},
    EditAccelerator{kKeyF2, 0, kCmdNextAttribute + 17},
    EditAccelerator{kKeyF2, S, kCmdPreviousAttribute + 17},
    EditAccelerator{kKeyF2, C | S, kCmdClearAttribute + 17},
    EditAccelerator{kKeyF9, 0, kCmdToggleAttribute + 16},
    EditAccelerator{kKeyF6, 0, kCmdNextPane},
    EditAccelerator{kKeyF6, S, kCmdPreviousPane},
};

}  // namespace

std::span<const EditAccelerator> edit_accelerators() { return kAccelerators; }

int32_t lookup_accelerator(int32_t key, uint32_t modifiers) {
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  for (const EditAccelerator& a : kAccelerators)
    if (a.key == key && a.modifiers == modifiers) return a.command;
  return 0;
}

std::vector<EditMenuItem> edit_context_menu_items() {
  return {
      {kCmdUndo, "&Undo", true}, {kCmdRedo, "&Redo", true},   {0, "", true},
      {kCmdCut, "Cu&t", true},   {kCmdCopy, "&Copy", true},   {kCmdPaste, "&Paste", true},
      {0, "", true},             {kCmdSelectAll, "Select &All", true},
  };
}

}  // namespace tv::ide
