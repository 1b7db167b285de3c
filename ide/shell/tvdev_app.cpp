// The application: start-up and exit.
#include "ide/shell/tvdev_app.h"

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/debug_log.h"
#include "gui/display_probe.h"
#include "ide/editor/font_choice.h"
#include "ide/shell/child_frame.h"
#include "ide/shell/dialogs.h"
#include "ide/shell/frame_dialogs.h"
#include "ide/shell/frame_documents.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/source_tools_shell.h"
#include "ide/shell/startup_dialog.h"
#include "ide/workbench/desktop.h"
#include "ide/workbench/startup.h"
#include "platform/environment.h"

namespace tv::ide::shell {

namespace {

class CTVDevApp : public wxApp {
 public:
  CTVDevApp(std::vector<std::string> args, bool unset_gl) : args_(std::move(args)), unsetGl_(unset_gl) {}
  ~CTVDevApp() override { join_fonts(); }

  bool OnInit() override {
    // fontconfig's configuration loads on a thread of its own while the
    // settings are read; the frame is built after it. Not before the
    // toolkit is up: its start changes the environment, which fontconfig
    // reads on that thread (a getenv beside a setenv or unsetenv may read
    // freed memory).
    fonts_ = std::thread(prepare_font_configuration);
    app_.folders = process_settings_folders();
    app_.command_line = parse_command_line(args_, dialogs_);
    if (!load_settings(&app_, dialogs_)) return false;
    LoadStartupSourceTools(app_);
    install_logical_names();
    join_fonts();
    const std::string file = app_.command_line.file;
    if (!file.empty() && !confirm_command_line_file(file, dialogs_)) return false;
    frame_ = new CMainFrame(app_, dialogs_, dialogs_);
    frame_->set_file_dialogs(&dialogs_);
    dialogs_.set_parent(frame_);
    frame_->Show();
    if (!file.empty()) (void)frame_->OpenDocument(file, true);
    // The last step of the start: the welcome, outside edit mode.
    ShowStartupDialogIfWanted(frame_, app_, [this] { OpenHelpPage(app_, dialogs_); });
    return true;
  }

  int OnExit() override {
    // The language files, and the edit mode's "CANCEL" when no status was
    // written (tv4gl then keeps its program).
    save_at_exit(&app_);
    // The restart the Settings dialog agreed on (nobody is left to be told
    // of a failure but the debug log).
    if (app_.restart_at_exit) {
      if (const int error = launch_tvdev(app_.source_folder); error != 0)
        common::debug_log_printf(kRunTVDevFailedText, error);
    }
    return wxApp::OnExit();
  }

 private:
  void join_fonts() {
    if (!fonts_.joinable()) return;
    fonts_.join();
    if (unsetGl_) (void)platform::environment_set("GDK_GL", "");
  }

  std::vector<std::string> args_;
  bool unsetGl_;
  std::thread fonts_;
  AppState app_;
  WindowDialogs dialogs_;
  CMainFrame* frame_ = nullptr;
};

}  // namespace

int tvdev_main(int argc, char** argv) {
  // The toolkit sees none of the arguments: they are TVDEV's own.
  static char arg0[] = "tvdev";
  static char* args[] = {arg0, nullptr};
  int wx_argc = 1;
  // No window of TVDEV draws with OpenGL: the toolkit is asked not to load
  // and probe the GL driver at start (about 80 ms with the software
  // renderer), unless the user set GDK_GL. Set before any other thread runs;
  // the programs TVDEV starts get the environment as it was.
  const bool gl_set = std::getenv("GDK_GL") != nullptr;
  if (!gl_set) (void)platform::environment_set("GDK_GL", "disable");
  wxApp::SetInstance(new CTVDevApp(std::vector<std::string>(argv + 1, argv + argc), !gl_set));
  {
    gui::DisplayHold hold;   // keeps a fresh X server from resetting while the toolkit connects
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (((wayland == nullptr || *wayland == '\0') && !hold.open()) || !wxEntryStart(wx_argc, args)) {
      std::fprintf(stderr, "tvdev: cannot open the display\n");
      return 1;
    }
  }
  int status = 1;
  if (wxTheApp->CallOnInit()) status = wxTheApp->OnRun();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}

}  // namespace tv::ide::shell
