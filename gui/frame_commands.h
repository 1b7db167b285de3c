// The main frame's commands: the menu bar, the accelerator table that turns
// keys of the console view into commands (first match wins, modifiers
// compared exactly), and the routing of every command to its handler (the
// view's copy, paste and history, the dialogs, break, the program trace
// toggle, messages to the clipboard, printing, the about box and the help
// page).
// Thread safety: window thread only, except trace$apply_pending (interpreter
// thread, from the run loop's pause work).
#pragma once

#include <string>

namespace tv::gui {

class CTRVMainFrame;

namespace command {
inline constexpr int kStatusBar = 32772;
inline constexpr int kColors = 32775, kFonts = 32778, kTab = 32781, kBreak = 32785;
inline constexpr int kHome = 32786, kEnd = 32787, kPageUp = 32788, kPageDown = 32789;
inline constexpr int kRight = 32790, kLeft = 32791, kUp = 32792, kDown = 32793;
inline constexpr int kF1 = 32795, kF12 = 32806;  // F1 to F12 in order
inline constexpr int kKeypad0 = 32807, kKeypad9 = 32816;
inline constexpr int kNumLock = 32817, kKeypadDivide = 32818, kKeypadMultiply = 32819, kKeypadMinus = 32820;
inline constexpr int kCtrlH = 32823, kBackspace = 32824, kResetWindows = 32825, kShiftTab = 32828;
inline constexpr int kHelp = 32838, kMessagesToClipboard = 32842, kHistory = 32843, kCopyAll = 32844;
inline constexpr int kTrace = 32851;
inline constexpr int kPrintSetup = 57606, kPrint = 57607, kPrintDirect = 57608, kPrintPreview = 57609;
inline constexpr int kCopy = 57634, kCut = 57635, kPaste = 57637, kSelectAll = 57642, kUndo = 57643;
inline constexpr int kAbout = 57664, kExit = 57665, kNextPane = 57680, kPreviousPane = 57681;
}  // namespace command

// Menu item ids are the command numbers less kMenuIdBase (the toolkit takes
// ids below 32767 only).
inline constexpr int kMenuIdBase = 30000;
constexpr int menu$id(int command) { return command - kMenuIdBase; }

// The accelerator table's command for a key (a wxWidgets key code) with its
// modifiers (wxMOD_CONTROL, wxMOD_ALT, wxMOD_SHIFT); -1 when no entry matches.
int accelerator$command(int key, int modifiers);

// The type-ahead code a key command appends; -1 for a command that is no key.
int command$key_code(int id);

// The frame's menu bar (File, Edit, View, Run, Help); every item has its
// fly-by help text.
void frame$install_menu_bar(CTRVMainFrame& frame);

// The frame's toolbar: copy, paste, copy all text, messages to the
// clipboard, the message history, fonts, colours, print, break and the
// about box.
void frame$install_toolbar(CTRVMainFrame& frame);

// Runs a command; false when nothing handles it (the key then does nothing).
bool frame$command(CTRVMainFrame& frame, int id);

// The message history's texts in order, joined with LF (Ctrl+M).
std::string messages$clipboard_text();

// The Trace command's switch, applied on the interpreter thread at the run
// loop's next pause: debug mode and the trace follow the frame's toggle.
void trace$apply_pending();

}  // namespace tv::gui
