// CTVDevApp: TVDEV's application object: the window side of start-up (the
// display, the command line, the settings and language files through
// ide/workbench/startup.h, the main frame, the file of the command line) and
// of the end (the language files and, in edit mode, the status file through
// save_at_exit). Called from apps/tvdev.cpp. Window thread only.
#pragma once

namespace tv::ide::shell {

// Runs TVDEV: returns the process's exit status (1 when there is no display
// or start-up was refused).
int tvdev_main(int argc, char** argv);

}  // namespace tv::ide::shell
