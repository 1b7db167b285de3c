// The main frame: construction, title, keys, timers, close, and the table of
// its requests. The console requests' handlers are in frame_requests.cpp.
#include "gui/main_frame.h"

#include <unistd.h>

#include <wx/statusbr.h>

#include <cstdio>

#include "channels/console_channel.h"
#include "channels/fingerprint_device.h"
#include "channels/sarray.h"
#include "gui/components.h"
#include "gui/console_view.h"
#include "gui/fonts.h"
#include "gui/form_dialog.h"
#include "gui/frame_commands.h"
#include "gui/frame_requests.h"
#include "gui/input_screen.h"
#include "gui/menu_windows.h"
#include "gui/own_controls.h"
#include "gui/request_button.h"
#include "interp/command_line.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"

namespace tv::gui {

namespace {

CTRVMainFrame* g_frame = nullptr;

// Requests of the windows that a later part of the shell adds (input screens,
// the input area, menus, form and file dialogs) and the DDE requests, which
// have no Linux form: a waited one is released at once, so the interpreter
// thread never waits for a window that does not exist.
uint32_t release_at_once(CTRVMainFrame&, uint64_t, uint64_t) {
  CTRVMainFrame::reply();
  return 0;
}
uint32_t no_effect(CTRVMainFrame&, uint64_t, uint64_t) { return 0; }

struct Entry {
  uint32_t message;
  RequestHandler handler;
};

// Every request number the program uses, with its handler.
constexpr Entry kRequests[] = {
    {7024, frame$foreground},
    {7025, no_effect},
    {7026, request_button$answered},
    {7027, request_button$request},
    {7030, frame$set_title},
    {7031, frame$refresh_title},
    {7032, no_effect},              // the input screen and area end themselves
    {7033, frame$input_cancel},     // cancel the input screen or area
    {7034, frame$input_screen},     // input screen (waited)
    {7035, frame$font_set_name},
    {7036, frame$font_get_name},
    {7037, frame$font_step_size},
    {7038, frame$font_point_size},
    {7039, frame$font_select},
    {7040, frame$message_line},
    {7041, frame$message_line},
    {7042, balloon$error_request},
    {7043, frame$status_message},
    {7044, frame$debug_window},
    {7045, balloon$closed_request},
    {7046, frame$console_reset},
    {7047, frame$erase_to_eol},
    {7048, frame$restore_size},
    {7049, frame$view_refresh},
    {7050, frame$console_updated},
    {7051, frame$console_width},
    {7052, frame$caret_to_cell},
    {7053, frame$page_geometry},
    {7054, frame$mark_console},
    {7055, frame$scroll_to_end},
    {7056, frame$scroll_region},
    {7057, frame$line_feed},
    {7058, frame$caret_query},
    {7059, frame$caret_show},
    {7060, frame$set_colour},
    {7061, menu$show_request},  // menu (waited)
    {7062, menu$close_request},
    {7063, menu$closed_request},
    {7065, menu$replace_request},
    {7066, menu$multi_done},
    {7083, frame$input_area},  // input area (waited)
    {7084, no_effect},        // PASS begins
    {7085, no_effect},        // PASS ends
    {7087, frame$form_dialog},       // form or file dialog (waited)
    {7089, frame$form_dialog_done},  // form dialog ended
    {7090, frame$wait_cursor},
    {7091, balloon$dismiss_request},
    {7092, balloon$dismiss_request},
    {7095, no_effect},  // e-mail: the mail layer sends on its own threads
    {7096, no_effect},
    {7097, release_at_once},  // DDE: no Linux form
    {7098, release_at_once},
    {7100, release_at_once},
    {7101, balloon$state_request},
    {7103, frame$set_icon},
    {7107, textwindow$open_request},
    {7108, textwindow$write_request},
    {7109, textwindow$close_request},
    {7110, textwindow$refresh_request},
    {7112, no_effect},  // SMTP server start and stop: the mail layer's own threads
    {7113, no_effect},
    {7114, no_effect},  // DNS replies: resolver threads (platform::host_lookup_within)
    {7115, frame$cancel_requests},
    {7116, frame$debugger_pane},
};

struct Table {
  RequestHandler at[kLastRequest - kFirstRequest + 1] = {};
  constexpr Table() {
    for (const Entry& e : kRequests) at[e.message - kFirstRequest] = e.handler;
  }
};
constexpr Table kTable;

}  // namespace

RequestHandler request_handler(uint32_t message) {
  if (message < kFirstRequest || message > kLastRequest) return nullptr;
  return kTable.at[message - kFirstRequest];
}

CTRVMainFrame* main_frame() { return g_frame; }

CTRVMainFrame::CTRVMainFrame()
    : wxFrame(nullptr, wxID_ANY, "Tarvex 4GL"), blinkTimer_(this, 7), modeTimer_(this, 8) {
  g_frame = this;
  frame$load_settings(*this);
  wxStatusBar* bar = status_bar$create(*this);
  if (bar != nullptr) {
    SetStatusBar(bar);
  } else {
    bar = CreateStatusBar(3);
    static const int kWidths[3] = {-2, -1, 60};
    bar->SetStatusWidths(3, kWidths);
  }
  // The menu bar and the toolbar only when the frame is shown with its menu (show_frame):
  // not for a program run from the command line, a script, a handler, a
  // validation or a test run.
  const interp::RunModes& modes = interp::run_modes();
  if (!modes.batch && !modes.script && !modes.scripthandler && !modes.validate && !modes.test) {
    frame$install_menu_bar(*this);
    frame$install_toolbar(*this);
  }
  view_ = new CTRVView(this);
  frame$initial_font(*this);
  Bind(wxEVT_CLOSE_WINDOW, &CTRVMainFrame::OnClose, this);
  // The user's resize scales the console fonts to the new size.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    if (view_ != nullptr && !IsIconized()) font$rescale(*this, GetClientSize());
    menu$frame_resized(*this);  // 7070 to the menu that is up
  });
  // A request button that is up follows the frame (7028).
  Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
    e.Skip();
    request_button$follow_frame(*this);
  });
  Bind(wxEVT_TIMER, &CTRVMainFrame::OnBlink, this, 7);
  blinkTimer_.Start(1000);
  Bind(wxEVT_TIMER, &CTRVMainFrame::OnModeTimer, this, 8);
  modeTimer_.Start(200);
  UpdateTitle();
  // A "run" or "tvdev" start keeps the frame hidden until a request needs it.
  // A program named on the command line is shown at once: the window is
  // why it was started on a desktop.
  if (!modes.run && !modes.tvdev) {
    Show(true);
    shown = 1;
    view_->SetFocus();
  }
}

CTRVMainFrame::~CTRVMainFrame() {
  blinkTimer_.Stop();
  textwindow$close_all(*this);
  balloon$cancel_all(*this);
  history$free(*this);
  channels::fingerprint$shutdown();
  if (g_frame == this) g_frame = nullptr;
}

uint32_t CTRVMainFrame::dispatch(uint32_t message, uint64_t wparam, uint64_t lparam) {
  RequestHandler h = request_handler(message);
  return h != nullptr ? h(*this, wparam, lparam) : 0;
}

void CTRVMainFrame::UpdateTitle() {
  char pid[32];
  std::snprintf(pid, sizeof pid, ", PID %d", static_cast<int>(getpid()));
  std::string name = interp::program$name();
  if (name.size() > 127) name.resize(127);
  std::string title = titleText + " " + name + pid;
  if (!messageLineText.empty()) title += " - " + messageLineText;
  SetTitle(wxString::From8BitData(title.data(), title.size()));
}

wxPoint run_mode_origin(const wxSize& window, const wxSize& screen) {
  const int y = screen.GetHeight() / 2 - (window.GetHeight() + 1) / 2 - 20;
  return wxPoint(screen.GetWidth() - window.GetWidth(), y > 0 ? y : 0);
}

void CTRVMainFrame::ShowForRequest() {
  if (shown) return;
  shown = 1;
  if (interp::run_modes().run) {
    Move(run_mode_origin(GetSize(), wxGetDisplaySize()));
    Show(true);
  } else {
    Show(true);
    Iconize(true);
    Iconize(false);
  }
  Raise();
  if (view_ != nullptr) {
    view_->SetFocus();
    view_->RefreshConsole(true);
  }
}

void CTRVMainFrame::RepaintConsole(bool full) {
  if (view_ != nullptr) view_->RefreshConsole(full);
}

void CTRVMainFrame::CancelAndMinimise() {
  balloon$cancel_all(*this);
  menu$cancel(*this);
  request_button$cancel(*this);
  form_dialog$cancel();
  reply();
  Iconize(true);
  interp::request$break();
}

void CTRVMainFrame::OnKeyCommand(int code) {
  if (request_button$up(*this)) return;
  if (view_ != nullptr) view_->ScrollToEnd();
  const char c = static_cast<char>(code == 8 ? 127 : code);
  channels::typeahead$append(std::string_view(&c, 1));
  menu$keys_typed();  // a menu that is up takes them
}

void CTRVMainFrame::OnClose(wxCloseEvent& event) {
  // Closing the window ends the program: the running program is broken off
  // with its exit-on-stop word set, and the interpreter thread ends the
  // process through program$exit, which destroys this frame. A second close
  // while that is under way is ignored.
  if (event.CanVeto()) event.Veto();
  balloon$cancel_all(*this);
  menu$cancel(*this);
  request_button$cancel(*this);
  form_dialog$cancel();
  (void)frame$input_cancel(*this, 0, 0);
  reply();
  interp::request$break();
}

const char* CTRVMainFrame::ModeWord(int state, uint32_t* colour) {
  *colour = 0;
  switch (state) {
    case interp::kStateImmediate:
    case interp::kStateProgramEntry:
      return "Immediate";
    case interp::kStateGo:
    case interp::kStateRun:
    case interp::kStateStep:
      *colour = 0x2D9E14;
      return "Run";
    case interp::kStateBreak:
      *colour = 255;
      return "Break";
    default:
      return "OLD";
  }
}

void CTRVMainFrame::OnModeTimer(wxTimerEvent&) {
  // The status line's mode word follows the run state.
  const int state = interp::run$state.load(std::memory_order_relaxed);
  if (state == shownState_) return;
  shownState_ = state;
  uint32_t colour = 0;
  const char* word = ModeWord(state, &colour);
  status_bar$set_message(*this, word, colour);
}

void CTRVMainFrame::DoGiveHelp(const wxString& text, bool show) {
  auto* bar = dynamic_cast<ColorStatusBar*>(GetStatusBar());
  if (bar == nullptr) return;
  if (show) {
    if (!flyBy_) {
      flyBy_ = true;
      flyBySaved_ = bar->GetStatusText(0);
      flyBySavedColour_ = bar->pane(0).text;
    }
    bar->pane(0).text = *wxBLACK;  // a text set by id resets the pane's colour
    bar->SetStatusText(text, 0);
  } else if (flyBy_) {
    flyBy_ = false;
    bar->pane(0).text = flyBySavedColour_;
    bar->SetStatusText(flyBySaved_, 0);
  }
  bar->Refresh();
}

void CTRVMainFrame::OnBlink(wxTimerEvent&) {
  if (view_ != nullptr) view_->BlinkTick();
  input$blink();
}

}  // namespace tv::gui
