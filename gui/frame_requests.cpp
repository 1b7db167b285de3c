// The main frame's console requests: title, view refreshes, scrolling, caret,
// fonts, message line, status line, debug window, console width and reset.
#include "gui/frame_requests.h"

#include <wx/display.h>
#include <wx/settings.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "channels/console_channel.h"
#include "channels/sarray.h"
#include "common/app_support.h"
#include "common/settings_file.h"
#include "gui/components.h"
#include "gui/console_view.h"
#include "gui/fonts.h"
#include "gui/main_frame.h"
#include "gui/shell_requests.h"
#include "interp/command_line.h"
#include "runtime/channel_block.h"
#include "runtime/debugger_link.h"

namespace tv::gui {

namespace {

wxTextCtrl* g_debug_edit = nullptr;
wxFrame* g_debug_window = nullptr;

}  // namespace

int frame$console_rows() { return font_state().consoleRows; }
int frame$console_cols() { return font_state().consoleCols; }
int frame$point_size() { return font_state().pointSize; }

void frame$load_settings(CTRVMainFrame& frame) {
  // The fonts' settings: a Linux desktop has none of the names the settings
  // file defaults to, so the console keeps fontconfig's fixed-pitch face
  // unless the file names one that exists.
  const std::string& ini = common::app_texts().user_settings_path;
  auto text = [&ini](const char* key, const char* fallback) {
    return ini.empty() ? std::string(fallback) : common::profile_read(ini, "fonts", key, fallback);
  };
  auto number = [&text](const char* key, const char* fallback, int low) {
    const int n = std::atoi(text(key, fallback).c_str());
    return n >= low ? n : std::atoi(fallback);
  };
  frame.minPointSize = number("minimum pointsize", "6", 1);
  FontState& fs = font_state();
  fs.defaultPointSize = fs.pointSize = fs.savedPointSize = number("default pointsize", "10", 1);
  frame.statusFontName = wxString::FromUTF8(text("Status Message Font", "Arial Black"));
  frame.statusPointSize = number("Status Message Pointsize", "12", 1);
  frame.errorBoxFontName = wxString::FromUTF8(text("Error Box Font", "Arial Black"));
  frame.requestButtonFontName = wxString::FromUTF8(text("Request Button Font", "Arial"));
  frame.dialogInputFontName = wxString::FromUTF8(text("Dialog Input Font", "courier new"));
  frame.dialogDisplayFontName = wxString::FromUTF8(text("Dialog Display Font", "Arial"));
  fs.face = wxString::FromUTF8(text("output font", "courier new"));
  fs.inputSetting = wxString::FromUTF8(text("input font", "courier new"));
  // A face the system does not have becomes fontconfig's nearest one.
  frame.statusFont = wxFont(wxFontInfo(frame.statusPointSize).FaceName(frame.statusFontName));
  if (!frame.statusFont.IsOk()) frame.statusFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

void frame$initial_font(CTRVMainFrame& frame) { (void)font$initial(frame, font_state().defaultPointSize); }

uint32_t frame$foreground(CTRVMainFrame& frame, uint64_t, uint64_t) {
  frame.Raise();
  return 0;
}

uint32_t frame$set_title(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  if (lparam != 0) {
    const char* text = reinterpret_cast<const char*>(lparam);
    frame.titleText.assign(text, strnlen(text, 255));
  }
  frame.UpdateTitle();
  return 0;
}

uint32_t frame$refresh_title(CTRVMainFrame& frame, uint64_t, uint64_t) {
  frame.UpdateTitle();
  return 0;
}

uint32_t frame$font_set_name(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  if (lparam == 0 || wparam == 0) return 0;
  return font$set_face(frame, wxString::From8BitData(reinterpret_cast<const char*>(lparam), wparam)) ? 1 : 0;
}

uint32_t frame$font_get_name(CTRVMainFrame&, uint64_t, uint64_t lparam) {
  if (lparam != 0) *reinterpret_cast<std::string*>(lparam) = font_state().face.ToStdString();
  return 0;
}

uint32_t frame$font_step_size(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  return font$set_size(frame, static_cast<int>(static_cast<int64_t>(lparam))) ? 1 : 0;
}

uint32_t frame$font_point_size(CTRVMainFrame&, uint64_t, uint64_t lparam) {
  if (lparam != 0) *reinterpret_cast<int32_t*>(lparam) = font_state().pointSize;
  return 0;
}

uint32_t frame$font_select(CTRVMainFrame&, uint64_t, uint64_t lparam) {
  if (lparam != 0) *reinterpret_cast<void**>(lparam) = font_state().current;
  return 0;
}

uint32_t frame$message_line(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  auto* request = reinterpret_cast<MessageLineRequest*>(lparam);
  if (request == nullptr) return 0;
  std::string text = request->text;
  const int kind = request->kind, hold = request->hold, timed = request->seconds;
  delete request;
  size_t start = text.find_first_not_of(' ');
  text = start == std::string::npos ? std::string() : text.substr(start);
  if (text.empty()) {
    balloon$message_line_cleared(frame);
    frame.messageLineText.clear();
    frame.UpdateTitle();
    return 0;
  }
  // The two characters backslash n break the text into lines; each line is
  // kept in the history and the last one stays in the title.
  std::string shown;
  size_t pos = 0;
  for (;;) {
    const size_t nl = text.find("\\n", pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    frame.messageLineText = line;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%2d:%02d:%02d  ", tm.tm_hour, tm.tm_min, tm.tm_sec);
    history$add(frame, kind, std::string(stamp) + line);
    if (!shown.empty()) shown += '\n';
    shown += line;
    if (nl == std::string::npos) break;
    pos = nl + 2;
  }
  frame.UpdateTitle();
  if (kind == 0) {
    const int seconds = timed ? static_cast<int>(text.size() / 15 + 1) : 0;
    balloon$show_message(frame, shown, 0, hold, seconds);
  }
  return 0;
}

uint32_t frame$status_message(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  auto* text = reinterpret_cast<std::string*>(lparam);
  if (text == nullptr) return 0;
  frame.statusMessageText = *text;
  delete text;
  status_bar$set_message(frame, frame.statusMessageText, static_cast<uint32_t>(wparam));
  return 0;
}

uint32_t frame$debug_window(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  const char* text = reinterpret_cast<const char*>(lparam);
  if (text == nullptr) return 0;
  if (g_debug_window == nullptr) {
    g_debug_window = new wxFrame(&frame, wxID_ANY, "  Tarvex Debug Window  ", wxDefaultPosition, wxSize(640, 450),
                                 wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT);
    g_debug_edit = new wxTextCtrl(g_debug_window, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                  wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL | wxTE_DONTWRAP);
    g_debug_edit->SetFont(wxFont(wxFontInfo(frame.statusPointSize).Family(wxFONTFAMILY_TELETYPE)));
    g_debug_window->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
      // The window is kept for the next text; closing only hides it.
      if (e.CanVeto()) {
        e.Veto();
        if (g_debug_window != nullptr) g_debug_window->Hide();
      } else {
        e.Skip();
        g_debug_window = nullptr;
        g_debug_edit = nullptr;
      }
    });
    g_debug_window->Show();
  }
  g_debug_edit->AppendText(wxString::From8BitData(text));
  g_debug_edit->ShowPosition(g_debug_edit->GetLastPosition());
  if (!g_debug_window->IsShown()) g_debug_window->Show();
  return 0;
}

uint32_t frame$console_reset(CTRVMainFrame& frame, uint64_t, uint64_t) {
  if (CTRVView* v = frame.view()) {
    v->ClearSelection();
    v->RefreshConsole(true);
  }
  return 0;
}

uint32_t frame$erase_to_eol(CTRVMainFrame& frame, uint64_t, uint64_t) {
  // The screen array's cells of the row are blank already; a full repaint of
  // the row's cells paints the background over the old glyphs.
  if (CTRVView* v = frame.view()) v->RefreshConsole(false);
  return 0;
}

uint32_t frame$restore_size(CTRVMainFrame& frame, uint64_t, uint64_t) {
  if (frame.IsMaximized()) frame.Maximize(false);
  (void)font$initial(frame, font_state().pointSize);
  return 0;
}

uint32_t frame$view_refresh(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  if (CTRVView* v = frame.view()) v->RefreshConsole(lparam != 0);
  return 0;
}

uint32_t frame$console_updated(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  // Console output: a frame left hidden is shown.
  frame.ShowForRequest();
  CTRVView* v = frame.view();
  if (v != nullptr && !v->ScrolledBack()) frame.RepaintConsole(lparam != 0);
  return 0;
}

uint32_t frame$console_width(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  const int cols = static_cast<int>(lparam);
  FontState& fs = font_state();
  if (cols == 80) {
    fs.pointSize = fs.savedPointSize;
  } else {
    fs.savedPointSize = fs.pointSize;
    fs.pointSize = fs.defaultPointSize;
  }
  if (cols > 0) font_state().consoleCols = cols;
  const bool ok = font$initial(frame, font_state().pointSize);
  if (wparam != 0) *reinterpret_cast<uint32_t*>(wparam) = ok ? 1 : 0;
  return ok ? 1 : 0;
}

uint32_t frame$caret_to_cell(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  if (CTRVView* v = frame.view()) v->SetCaretToCell(static_cast<int>(wparam), static_cast<int>(lparam));
  return 0;
}

uint32_t frame$page_geometry(CTRVMainFrame&, uint64_t, uint64_t lparam) {
  if (auto* b = reinterpret_cast<runtime::ChannelBlock*>(lparam)) {
    b->screen_rows = font_state().consoleRows;
    b->margin = font_state().consoleCols;
  }
  return 0;
}

uint32_t frame$mark_console(CTRVMainFrame&, uint64_t, uint64_t lparam) {
  runtime::ChannelBlock* b = lparam != 0 ? reinterpret_cast<runtime::ChannelBlock*>(lparam) : channels::console$current();
  if (b != nullptr) b->device_flags |= runtime::kDevScreenArray;
  return 0;
}

uint32_t frame$scroll_to_end(CTRVMainFrame& frame, uint64_t, uint64_t) {
  if (CTRVView* v = frame.view()) v->ScrollToEnd();
  return 0;
}

uint32_t frame$scroll_region(CTRVMainFrame& frame, uint64_t, uint64_t) {
  if (CTRVView* v = frame.view()) v->SyncScrollBar();
  return 0;
}

uint32_t frame$line_feed(CTRVMainFrame& frame, uint64_t, uint64_t) {
  if (CTRVView* v = frame.view()) v->SyncScrollBar();
  return 0;
}

uint32_t frame$caret_query(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  if (lparam != 0) *reinterpret_cast<int32_t*>(lparam) = frame.view() != nullptr && frame.view()->CaretShown() ? 1 : 0;
  return 0;
}

uint32_t frame$caret_show(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  if (CTRVView* v = frame.view()) v->ShowCaretCell(lparam != 0);
  return 0;
}

uint32_t frame$set_colour(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  channels::color_table()[wparam == 1 ? 5 : 10] = static_cast<uint32_t>(lparam);
  if (CTRVView* v = frame.view()) v->RefreshConsole(true);
  return 0;
}

uint32_t frame$wait_cursor(CTRVMainFrame& frame, uint64_t wparam, uint64_t) {
  if (wparam == 0) frame.ShowForRequest();  // the program waits for keys
  if (wparam != 0) {
    wxBeginBusyCursor();
  } else if (wxIsBusy()) {
    wxEndBusyCursor();
  }
  return 0;
}

uint32_t frame$set_icon(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  auto* request = reinterpret_cast<IconRequest*>(lparam);
  if (request == nullptr) return 0;
  if (request->error != nullptr) *request->error = 0;
  wxIcon icon;
  if (!icon.LoadFile(wxString::FromUTF8(request->path), wxBITMAP_TYPE_ANY)) {
    if (request->error != nullptr) *request->error = 2;  // ENOENT: the file did not load
    return 0;
  }
  if (request->mode == 0 || request->mode == -1 || request->mode == 1) frame.SetIcon(icon);
  return 0;
}

uint32_t frame$cancel_requests(CTRVMainFrame& frame, uint64_t, uint64_t) {
  frame.CancelAndMinimise();
  return 0;
}

uint32_t frame$debugger_pane(CTRVMainFrame& frame, uint64_t, uint64_t) {
  wxStatusBar* bar = frame.GetStatusBar();
  if (bar == nullptr || bar->GetFieldsCount() < 3) return 0;
  const interp::RunModes& m = interp::run_modes();
  wxString text;
  if (m.debug || m.debugwait) text = runtime::dbg$link_active() ? "DBGCN" : "DBGNS";
  bar->SetStatusText(text, 2);
  return 0;
}

}  // namespace tv::gui
