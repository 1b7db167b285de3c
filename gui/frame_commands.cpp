// The main frame's menu bar, accelerator table and command routing (see
// frame_commands.h).
#include "gui/frame_commands.h"

#include <spawn.h>
#include <sys/wait.h>

#include <wx/clipbrd.h>
#include <wx/defs.h>
#include <wx/artprov.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "channels/console_channel.h"
#include "common/app_support.h"
#include "console/status_area.h"
#include "gui/components.h"
#include "gui/console_print.h"
#include "gui/console_view.h"
#include "gui/input_screen.h"
#include "gui/main_frame.h"
#include "gui/message_history.h"
#include "gui/native_dialogs.h"
#include "interp/debug_statements.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "runtime/filespec.h"
#include "runtime/pass_process.h"

extern char** environ;

namespace tv::gui {

namespace {

constexpr int kNone = 0, kCtrl = wxMOD_CONTROL, kAlt = wxMOD_ALT, kShift = wxMOD_SHIFT;

struct Accelerator {
  int modifiers;
  int key;
  int command;
};

// The accelerator table, in its order: the first entry that matches wins
// (F6 stands twice; its first entry has no handler, so F6 sends nothing).
constexpr Accelerator kAccelerators[] = {
    {kCtrl, 'A', command::kSelectAll},
    {kAlt, 'B', command::kBreak},
    {kCtrl, 'C', command::kCopy},
    {kCtrl, 'H', command::kCtrlH},
    {kCtrl, 'M', command::kMessagesToClipboard},
    {kCtrl, 'T', command::kCopyAll},
    {kCtrl, 'V', command::kPaste},
    {kNone, WXK_BACK, command::kBackspace},
    {kAlt, WXK_BACK, command::kUndo},
    {kShift, WXK_DELETE, command::kCut},
    {kNone, WXK_NUMPAD_DIVIDE, command::kKeypadDivide},
    {kNone, WXK_DOWN, command::kDown},
    {kNone, WXK_END, command::kEnd},
    {kNone, WXK_F1, command::kF1},
    {kNone, WXK_F10, command::kF1 + 9},
    {kNone, WXK_F11, command::kF1 + 10},
    {kNone, WXK_F12, command::kF1 + 11},
    {kNone, WXK_F2, command::kF1 + 1},
    {kNone, WXK_F3, command::kF1 + 2},
    {kNone, WXK_F4, command::kF1 + 3},
    {kNone, WXK_F5, command::kF1 + 4},
    {kNone, WXK_F6, command::kNextPane},
    {kNone, WXK_F6, command::kF1 + 5},
    {kShift, WXK_F6, command::kPreviousPane},
    {kNone, WXK_F7, command::kF1 + 6},
    {kNone, WXK_F8, command::kF1 + 7},
    {kNone, WXK_F9, command::kF1 + 8},
    {kNone, WXK_HOME, command::kHome},
    {kCtrl, WXK_INSERT, command::kCopy},
    {kShift, WXK_INSERT, command::kPaste},
    {kNone, WXK_LEFT, command::kLeft},
    {kNone, WXK_NUMPAD_MULTIPLY, command::kKeypadMultiply},
    {kNone, WXK_PAGEDOWN, command::kPageDown},
    {kNone, WXK_NUMLOCK, command::kNumLock},
    {kNone, WXK_NUMPAD0, command::kKeypad0},
    {kNone, WXK_NUMPAD1, command::kKeypad0 + 1},
    {kNone, WXK_NUMPAD2, command::kKeypad0 + 2},
    {kNone, WXK_NUMPAD3, command::kKeypad0 + 3},
    {kNone, WXK_NUMPAD4, command::kKeypad0 + 4},
    {kNone, WXK_NUMPAD5, command::kKeypad0 + 5},
    {kNone, WXK_NUMPAD6, command::kKeypad0 + 6},
    {kNone, WXK_NUMPAD7, command::kKeypad0 + 7},
    {kNone, WXK_NUMPAD8, command::kKeypad0 + 8},
    {kNone, WXK_NUMPAD9, command::kKeypad0 + 9},
    {kNone, WXK_PAGEUP, command::kPageUp},
    {kNone, WXK_RIGHT, command::kRight},
    {kNone, WXK_NUMPAD_SUBTRACT, command::kKeypadMinus},
    {kNone, WXK_TAB, command::kTab},
    {kShift, WXK_TAB, command::kShiftTab},
    {kNone, WXK_UP, command::kUp},
};

// The Trace command's pending switch: -1 none, else the new state.
std::atomic<int> g_trace_pending{-1};

void copy_to_clipboard(const std::string& text) {
  if (!wxTheClipboard->Open()) return;
  wxTheClipboard->SetData(new wxTextDataObject(wxString::From8BitData(text.data(), text.size())));
  wxTheClipboard->Flush();
  wxTheClipboard->Close();
}

}  // namespace

int command$key_code(int id) {
  if (id >= command::kF1 && id <= command::kF12) return 172 + (id - command::kF1);
  if (id >= command::kKeypad0 && id <= command::kKeypad9) return '0' + (id - command::kKeypad0);
  switch (id) {
    case command::kCtrlH: return 8;
    case command::kBackspace: return 127;
    case command::kTab: return 9;
    case command::kShiftTab: return 139;
    case command::kUp: return 168;
    case command::kDown: return 169;
    case command::kLeft: return 170;
    case command::kRight: return 171;
    // The keypad's operator keys type their characters.
    case command::kKeypadDivide: return '/';
    case command::kKeypadMultiply: return '*';
    case command::kKeypadMinus: return '-';
    default: return -1;
  }
}

namespace {

// The help page: "tvdoc:tarvex.html" against the default directory, opened
// with the desktop's opener. The opener's start failure or its exit status is
// the error code of the message box.
void open_help(CTRVMainFrame& frame) {
  std::string path;
  if (runtime::filespec$merge("tvdoc:tarvex.html", "", &path, nullptr) != 0 || path.empty())
    path = "tvdoc:tarvex.html";
  const std::string opener = runtime::pass_settings().opener;
  char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  int code = posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ);
  if (code == 0) {
    int status = 0;
    // The opener hands the page to the desktop and ends at once.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  if (code == 0) return;
  char text[9000];
  std::snprintf(text, sizeof text, "Unable to open help file %s - error code %d", path.c_str(), code);
  native_dialogs().message_box(&frame, text);
}

void show_about(CTRVMainFrame& frame) {
  const common::AppTexts& t = common::app_texts();
  AboutTexts about;
  about.product = t.product_name_text.empty() ? "Tarvex" : t.product_name_text;
  about.version = t.product_version_text.empty() ? "11.0 build 024.01" : t.product_version_text;
  about.build = t.special_build_text.empty() ? "1" : t.special_build_text;
  about.legal = t.copyright_text;
  about.support = "Support: see the README and docs/ of the Tarvex sources.";
  native_dialogs().about_box(&frame, about);
}

}  // namespace

int accelerator$command(int key, int modifiers) {
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  modifiers &= kCtrl | kAlt | kShift;
  for (const Accelerator& a : kAccelerators)
    if (a.key == key && a.modifiers == modifiers) return a.command;
  return -1;
}

std::string messages$clipboard_text() {
  std::string out;
  for (const MessageHistoryEntry& e : history$entries()) {
    if (!out.empty()) out += '\n';
    out += e.text;
  }
  return out;
}

void trace$apply_pending() {
  const int on = g_trace_pending.exchange(-1);
  if (on < 0) return;
  interp::debug$trace_command(on);
  // The status area follows (the interpreter's hooks show it too where installed).
  console::status$set_debug(on);
  console::status$set_trace(on);
}

void frame$install_menu_bar(CTRVMainFrame& frame) {
  auto* file = new wxMenu;
  file->Append(menu$id(command::kPrintSetup), "Print Set&up...", "Change the printer and the page");
  file->Append(menu$id(command::kPrint), "&Print...", "Print the console's screen");
  file->Append(menu$id(command::kPrintPreview), "Print Pre&view", "Show the console's screen as it would be printed");
  file->AppendSeparator();
  file->Append(menu$id(command::kExit), "E&xit", "End Tarvex");
  auto* edit = new wxMenu;
  edit->Append(menu$id(command::kCopy), "&Copy\tCtrl+C", "Copy the selection to the clipboard");
  edit->Append(menu$id(command::kPaste), "&Paste\tCtrl+V", "Type the clipboard's text");
  edit->Append(menu$id(command::kSelectAll), "Select &All\tCtrl+A", "Select the whole console");
  edit->AppendSeparator();
  edit->Append(menu$id(command::kCopyAll), "Copy All &Text\tCtrl+T", "Copy all the console's text to the clipboard");
  edit->Append(menu$id(command::kMessagesToClipboard), "&Messages to Clipboard\tCtrl+M",
               "Copy the message history to the clipboard");
  auto* view = new wxMenu;
  view->Append(menu$id(command::kHistory), "Message &History", "Show every message since start");
  view->Append(menu$id(command::kResetWindows), "&Reset Windows", "Put the console's windows back in place");
  view->AppendCheckItem(menu$id(command::kStatusBar), "&Status Bar", "Show or hide the status bar");
  view->AppendSeparator();
  view->Append(menu$id(command::kFonts), "&Fonts...", "Choose the console's typefaces and point sizes");
  view->Append(menu$id(command::kColors), "C&olors...", "Choose the console's colours");
  view->Check(menu$id(command::kStatusBar), true);
  auto* run = new wxMenu;
  run->Append(menu$id(command::kBreak), "&Break\tAlt+B", "Break the running program");
  run->AppendCheckItem(menu$id(command::kTrace), "&Trace", "Trace the program's statements in their own window");
  auto* help = new wxMenu;
  help->Append(menu$id(command::kHelp), "&Help Topics", "Open the Tarvex documentation");
  help->Append(menu$id(command::kAbout), "&About Tarvex...", "Show the version of Tarvex");
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(edit, "&Edit");
  bar->Append(view, "&View");
  bar->Append(run, "&Run");
  bar->Append(help, "&Help");
  frame.SetMenuBar(bar);
  frame.Bind(wxEVT_MENU, [&frame](wxCommandEvent& e) {
    if (!frame$command(frame, e.GetId() + kMenuIdBase)) e.Skip();
  });
}

void frame$install_toolbar(CTRVMainFrame& frame) {
  wxToolBar* bar = frame.CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
  if (bar == nullptr) return;
  const struct {
    int command;
    const char* art;
    const char* tip;
  } kTools[] = {
      {command::kCopy, wxART_COPY, "Copy"},
      {command::kPaste, wxART_PASTE, "Paste"},
      {command::kCopyAll, wxART_COPY, "Copy All Text"},
      {command::kMessagesToClipboard, wxART_REPORT_VIEW, "Messages to Clipboard"},
      {command::kHistory, wxART_LIST_VIEW, "Message History"},
      {command::kFonts, wxART_HELP_SETTINGS, "Fonts"},
      {command::kColors, wxART_TIP, "Colors"},
      {command::kPrint, wxART_PRINT, "Print"},
      {command::kBreak, wxART_CROSS_MARK, "Break"},
      {command::kAbout, wxART_INFORMATION, "About"},
  };
  for (const auto& t : kTools) {
    if (t.command == command::kFonts || t.command == command::kPrint) bar->AddSeparator();
    // The tool's long help is its menu item's fly-by text where it has one.
    wxString help = t.tip;
    if (wxMenuBar* menus = frame.GetMenuBar())
      if (wxMenuItem* item = menus->FindItem(menu$id(t.command))) help = item->GetHelp();
    bar->AddTool(menu$id(t.command), t.tip, wxArtProvider::GetBitmap(t.art, wxART_TOOLBAR), wxNullBitmap,
                 wxITEM_NORMAL, t.tip, help);
  }
  bar->Realize();
}

bool frame$command(CTRVMainFrame& frame, int id) {
  CTRVView* view = frame.view();
  const int code = command$key_code(id);
  if (code >= 0) {
    frame.OnKeyCommand(code);
    return true;
  }
  switch (id) {
    case command::kCopy:
      if (view != nullptr) view->CopySelection();
      return true;
    case command::kPaste:
      if (!input$paste() && view != nullptr) view->PasteClipboard();
      return true;
    case command::kSelectAll:
      if (view != nullptr) view->SelectAll();
      return true;
    case command::kCopyAll:
      if (view != nullptr) copy_to_clipboard(view->AllText());
      return true;
    case command::kMessagesToClipboard:
      copy_to_clipboard(messages$clipboard_text());
      return true;
    case command::kHistory: history$show(frame); return true;
    case command::kResetWindows: (void)frame.dispatch(7048, 0, 0); return true;
    case command::kFonts: options$run_dialog(frame); return true;
    case command::kColors:
      if (colors$run_dialog(frame) && view != nullptr) view->RefreshConsole(true);
      return true;
    case command::kHome:
    case command::kEnd:
    case command::kPageUp:
    case command::kPageDown:
      if (view != nullptr) view->ScrollCommand(id);
      return true;
    case command::kBreak:
      interp::break$callback();  // its push-return hook ends a waiting console read
      return true;
    case command::kTrace: {
      frame.debugToggle = frame.debugToggle != 0 ? 0 : 1;
      if (wxMenuBar* bar = frame.GetMenuBar()) bar->Check(menu$id(command::kTrace), frame.debugToggle != 0);
      g_trace_pending.store(frame.debugToggle);
      interp::run$request_pause();  // the run loop looks at its next pause
      return true;
    }
    case command::kHelp: open_help(frame); return true;
    case command::kAbout: show_about(frame); return true;
    case command::kExit: frame.Close(false); return true;
    case command::kStatusBar: {
      wxStatusBar* status = frame.GetStatusBar();
      if (status == nullptr) return true;
      status->Show(!status->IsShown());
      frame.SendSizeEvent();  // the console takes the room, or gives it back
      if (wxMenuBar* bar = frame.GetMenuBar()) bar->Check(menu$id(command::kStatusBar), status->IsShown());
      return true;
    }
    default: return print$command(frame, id);
  }
}

}  // namespace tv::gui
