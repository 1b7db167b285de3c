// The frame's dialog, Help and launch commands.
#include "ide/shell/frame_dialogs.h"

#include "common/debug_log.h"
#include "ide/shell/about_dialog.h"
#include "ide/shell/deployment_dialogs.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/settings_dialog.h"
#include "ide/shell/structure_dialogs.h"
#include "ide/shell/update_dialogs.h"
#include "ide/workbench/desktop.h"
#include "ide/workbench/frame_commands.h"
#include "ide/workbench/tv4gl_run.h"

namespace tv::ide::shell {

namespace {

void report(MessageBoxes& boxes, const char* format, std::string_view text, int error) {
  (void)boxes.message_box(fill_message(format, text, error), MessageButtons::kOk, MessageIcon::kError);
}

}  // namespace

void OpenHelpPage(AppState& app, MessageBoxes& boxes) {
  const std::string page = help_page_path(app.source_folder);
  if (const int error = open_document(page); error != 0) report(boxes, kHelpFailedText, page, error);
}

void BindDialogCommands(CMainFrame* frame) {
  AppState& app = frame->app();
  MessageBoxes& boxes = frame->boxes();
  auto on = [frame](int32_t id, auto handler) {
    frame->Bind(wxEVT_MENU, [handler](wxCommandEvent&) { handler(); }, id);
  };
  on(cmd::kSystemSettings, [frame, &app, &boxes] {
    if (!RunSettingsDialog(frame, app, boxes)) return;
    // The new colouring takes a new start: this one closes (with its save
    // questions) and a new tvdev starts once it has ended.
    app.restart_at_exit = true;
    frame->Close();
  });
  on(cmd::kDeploymentProperties, [frame, &app] { (void)RunDeploymentProperties(frame, app.profile); });
  on(cmd::kAbout, [frame] { ShowAboutBox(frame); });
  on(cmd::kSetupDataStructures, [frame, &app, &boxes] { SetupDataStructures(frame, app, boxes); });
  on(cmd::kCheckForUpdates,
     [frame, &app, &boxes] { CheckForUpdates(frame, app, boxes, frame->state().main_source_path); });
  on(cmd::kHelp, [&app, &boxes] { OpenHelpPage(app, boxes); });
  on(cmd::kLaunchTVDev, [&app, &boxes] {
    if (const int error = launch_tvdev(app.source_folder); error != 0)
      report(boxes, kRunTVDevFailedText, "", error);
  });
  on(cmd::kLaunchTV4GL, [&app, &boxes] {
    if (const int error = launch_tv4gl(app.source_folder); error != 0) {
      common::debug_log_printf("Unable to run %s", tv4gl_path().c_str());
      report(boxes, kRunTV4GLFailedText, "", error);
    }
  });
  on(cmd::kCommandPrompt, [&app, &boxes] {
    if (const int error = launch_terminal(app.source_folder); error != 0) {
      const std::string message = fill_message(kLaunchFailedText, terminal_program(), error);
      common::debug_log_printf("%s", message.c_str());
      (void)boxes.message_box(message, MessageButtons::kOk, MessageIcon::kError);
    }
  });
  on(cmd::kOrderingInformation, [&boxes] {
    if (const int error = open_address(ordering_page_address()); error != 0)
      report(boxes, kOrderingFailedText, "", error);
  });
  on(cmd::kHomePage, [&boxes] {
    if (const int error = open_address(home_page_address()); error != 0)
      report(boxes, kHomePageFailedText, "", error);
  });
}

}  // namespace tv::ide::shell
