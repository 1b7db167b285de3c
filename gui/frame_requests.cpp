// The main frame's console requests: title, view refreshes, scrolling, caret,
// fonts, message line, status line, debug window, console width and reset.
#include "gui/frame_requests.h"

#include <wx/display.h>
#include <wx/settings.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstring>
#include <ctime>
#include <string>

#include "channels/console_channel.h"
#include "console/sarray.h"
#include "gui/components.h"
#include "gui/console_view.h"
#include "gui/main_frame.h"
#include "gui/shell_requests.h"
#include "interp/command_line.h"
#include "runtime/channel_block.h"
#include "runtime/debugger_link.h"

namespace tv::gui {

namespace {

// The console font's face and sizes (the settings' "output font", "default pointsize").
struct FontState {
  wxString face = "DejaVu Sans Mono";
  int defaultPointSize = 10;
  int pointSize = 10;
  int savedPointSize = 10;
  int consoleRows = 30;
  int consoleCols = 80;
} g_font;

wxTextCtrl* g_debug_edit = nullptr;
wxFrame* g_debug_window = nullptr;

// The face the console is drawn in: a fixed-pitch face from fontconfig; a
// settings name the system does not have falls back to the monospace family.
wxFont make_console_font(int points) {
  wxFont f(wxFontInfo(points).Family(wxFONTFAMILY_TELETYPE).FaceName(g_font.face));
  if (!f.IsOk() || !f.IsFixedWidth()) f = wxFont(wxFontInfo(points).Family(wxFONTFAMILY_TELETYPE));
  return f;
}

void apply_font(CTRVMainFrame& frame) {
  CTRVView* view = frame.view();
  if (view == nullptr) return;
  view->SetConsoleFont(make_console_font(g_font.pointSize));
  frame.SetClientSize(view->ConsoleAreaSize(g_font.consoleRows, g_font.consoleCols));
  // The font pane: "<face>, <size> pt".
  if (wxStatusBar* bar = frame.GetStatusBar(); bar != nullptr && bar->GetFieldsCount() > 1)
    bar->SetStatusText(wxString::Format("%s, %d pt", view->ConsoleFont().GetFaceName(), g_font.pointSize), 1);
  view->RefreshConsole(true);
}


}  // namespace

int frame$console_rows() { return g_font.consoleRows; }
int frame$console_cols() { return g_font.consoleCols; }
int frame$point_size() { return g_font.pointSize; }

void frame$load_settings(CTRVMainFrame& frame) {
  // The fonts' settings: a Linux desktop has none of the names the settings
  // file defaults to, so the console keeps fontconfig's fixed-pitch face
  // unless the file names one that exists.
  frame.statusFontName = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName();
  frame.statusFont = wxFont(wxFontInfo(frame.statusPointSize).FaceName(frame.statusFontName));
}

void frame$initial_font(CTRVMainFrame& frame) { apply_font(frame); }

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

uint32_t frame$input_screen(CTRVMainFrame&, uint64_t, uint64_t) {
  CTRVMainFrame::reply();
  return 0;
}

uint32_t frame$font_set_name(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  if (lparam != 0 && wparam > 0) {
    g_font.face = wxString::From8BitData(reinterpret_cast<const char*>(lparam), wparam);
    apply_font(frame);
  }
  return 0;
}

uint32_t frame$font_get_name(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  if (lparam != 0 && frame.view() != nullptr)
    *reinterpret_cast<std::string*>(lparam) = frame.view()->ConsoleFont().GetFaceName().ToStdString();
  return 0;
}

uint32_t frame$font_step_size(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  const int step = static_cast<int>(static_cast<int64_t>(lparam));
  int size = g_font.pointSize + step;
  if (size < frame.minPointSize) size = frame.minPointSize;
  if (size > 72) size = 72;
  g_font.pointSize = size;
  apply_font(frame);
  return 0;
}

uint32_t frame$font_point_size(CTRVMainFrame&, uint64_t, uint64_t lparam) {
  if (lparam != 0) *reinterpret_cast<int32_t*>(lparam) = g_font.pointSize;
  return 0;
}

uint32_t frame$font_select(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  if (lparam != 0 && frame.view() != nullptr) *reinterpret_cast<void**>(lparam) = frame.view()->FontEntry();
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
  apply_font(frame);
  return 0;
}

uint32_t frame$view_refresh(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  if (CTRVView* v = frame.view()) v->RefreshConsole(lparam != 0);
  return 0;
}

uint32_t frame$console_updated(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  if (wparam != 0) frame.ShowForRequest();
  CTRVView* v = frame.view();
  if (v != nullptr && !v->ScrolledBack()) frame.RepaintConsole(lparam != 0);
  return 0;
}

uint32_t frame$console_width(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  const int cols = static_cast<int>(lparam);
  if (cols == 80) {
    g_font.pointSize = g_font.savedPointSize;
  } else {
    g_font.savedPointSize = g_font.pointSize;
  }
  if (cols > 0) g_font.consoleCols = cols;
  apply_font(frame);
  if (wparam != 0) *reinterpret_cast<uint32_t*>(wparam) = 1;
  return 1;
}

uint32_t frame$caret_to_cell(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  if (CTRVView* v = frame.view()) v->SetCaretToCell(static_cast<int>(wparam), static_cast<int>(lparam));
  return 0;
}

uint32_t frame$page_geometry(CTRVMainFrame&, uint64_t, uint64_t lparam) {
  if (auto* b = reinterpret_cast<runtime::ChannelBlock*>(lparam)) {
    b->screen_rows = g_font.consoleRows;
    b->margin = g_font.consoleCols;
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
  console::color_table()[wparam == 1 ? 5 : 10] = static_cast<uint32_t>(lparam);
  if (CTRVView* v = frame.view()) v->RefreshConsole(true);
  return 0;
}

uint32_t frame$wait_cursor(CTRVMainFrame& frame, uint64_t wparam, uint64_t) {
  if (wparam != 0) {
    wxBeginBusyCursor();
  } else if (wxIsBusy()) {
    wxEndBusyCursor();
  }
  (void)frame;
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
