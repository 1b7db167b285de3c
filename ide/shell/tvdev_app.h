// CTVDevApp: TVDEV's application object and start-up on the window side:
// the display, the command line ("/edit PROGRAM ANSWER", the file to open),
// the shipped language configurations, the main frame, and at the end the
// edit mode's answer file. Called from apps/tvdev.cpp. Window thread only.
#pragma once

#include <string>
#include <vector>

#include "ide/editor/edit_messages.h"

namespace tv::ide::shell {

class CMainFrame;

// What the command line asks for.
struct CommandLine {
  bool edit_mode = false;
  std::string file;                    // the first plain argument
  std::string status_file;             // the last further plain argument
  std::vector<std::string> bad_switches;
};
[[nodiscard]] CommandLine parse_command_line(int argc, char** argv);

// The edit mode's answer: four lines, each ending CR LF, in a file opened
// without following a link, mode 0600. 0 or the errno of the failed step.
[[nodiscard]] int write_edit_status(const std::string& answer_path, const std::string& program,
                                    const std::string& status);

// Runs TVDEV: returns the process's exit status (1 when no display).
int tvdev_main(int argc, char** argv);

// The prompts every document's model uses (message boxes over the frame).
EditPrompts& tvdev_prompts();
// The main frame is closing: the edit mode's answer is written.
void tvdev_app_closing(CMainFrame* frame);

}  // namespace tv::ide::shell
