// The application: start-up, the command line and the edit-mode answer.
#include "ide/shell/tvdev_app.h"

#include <strings.h>
#include <time.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>

#include "gui/display_probe.h"
#include "ide/shell/child_frame.h"
#include "ide/shell/dialogs.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/source_language.h"
#include "platform/private_file.h"

namespace tv::ide::shell {

namespace {

struct AppState {
  CommandLine command_line;
  bool status_written = false;
  CMainFrame* frame = nullptr;
};
AppState& state() {
  static AppState s;
  return s;
}

class CTVDevApp : public wxApp {
 public:
  bool OnInit() override {
    const CommandLine& cl = state().command_line;
    for (const std::string& bad : cl.bad_switches) {
      char text[512];
      std::snprintf(text, sizeof text, "Bad command line switch detected! - %s", bad.c_str());
      wxMessageBox(wxString::FromUTF8(text), "TVDEV", wxOK | wxICON_WARNING);
    }
    register_shipped_languages(true);
    auto* frame = new CMainFrame;
    state().frame = frame;
    static WindowPrompts prompts(frame);
    prompts_ = &prompts;
    frame->Show();
    if (!cl.file.empty()) {
      CChildFrame* child = frame->OpenDocument(cl.file, true);
      if (cl.edit_mode) child->model()->set_edit_mode(true);
    }
    return true;
  }
  EditPrompts* prompts_ = nullptr;
};

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) {
      const std::string sw = arg.substr(1);
      if (strcasecmp(sw.c_str(), "edit") == 0) cl.edit_mode = true;
      else if (sw != "?" && strcasecmp(sw.c_str(), "help") != 0) cl.bad_switches.push_back(sw);
      continue;
    }
    if (cl.file.empty()) cl.file = arg;
    else cl.status_file = arg;
  }
  return cl;
}

int write_edit_status(const std::string& answer_path, const std::string& program, const std::string& status) {
  int fd = -1;
  int rc = platform::private_file_open(answer_path.c_str(), true, &fd);
  if (rc != 0) return rc;
  char when[128];
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  ::strftime(when, sizeof when, "!file status as of %H:%M, %B %d, %Y", &local);
  const std::string text = std::string(when) + "\r\n!\r\n$file =  " + program + "\r\n$status = " + status + "\r\n";
  rc = platform::private_file_write(fd, text.data(), text.size());
  platform::private_file_close(fd);
  return rc;
}

EditPrompts& tvdev_prompts() {
  auto* app = static_cast<CTVDevApp*>(wxTheApp);
  return app != nullptr && app->prompts_ != nullptr ? *app->prompts_ : silent_prompts();
}

void tvdev_app_closing(CMainFrame*) {
  const CommandLine& cl = state().command_line;
  if (cl.edit_mode && !cl.status_file.empty() && !state().status_written)
    state().status_written = write_edit_status(cl.status_file, cl.file, "CANCEL") == 0;
}

int tvdev_main(int argc, char** argv) {
  state().command_line = parse_command_line(argc, argv);
  static char arg0[] = "tvdev";
  static char* args[] = {arg0, nullptr};
  int wx_argc = 1;
  wxApp::SetInstance(new CTVDevApp);
  {
    gui::DisplayHold hold;   // keeps a fresh X server from resetting while the toolkit connects
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((wayland == nullptr || *wayland == '\0') && !hold.open()) {
      std::fprintf(stderr, "tvdev: cannot open the display\n");
      return 1;
    }
    if (!wxEntryStart(wx_argc, args)) {
      std::fprintf(stderr, "tvdev: cannot open the display\n");
      return 1;
    }
  }
  int status = 0;
  if (wxTheApp->CallOnInit()) status = wxTheApp->OnRun();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}

}  // namespace tv::ide::shell
