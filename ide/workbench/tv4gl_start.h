// How a run command starts tv4gl: the argument vector, the folder it runs
// in, its standard input, its environment and the console a program run
// gets. No toolkit: the frame spawns what this plans and waits for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace tv::ide {

// The console of a run.
enum class RunConsole {
  kNone,       // VALIDATE and BUILD: nothing to type into; standard input is /dev/null
  kOwnWindow,  // RUN with a display: tv4gl's own window, shown when the program first writes or reads
  kTerminal,   // RUN that would get no window: tv4gl inside a terminal emulator
};

// The window shell tv4gl loads for its window, looked for beside tv4gl.
inline constexpr std::string_view kTv4glWindowShell = "libtv4gl_window.so";

// The console of a run with `verb` by the tv4gl at `tv4gl_path` in
// `environment` ("NAME=value" entries): for RUN, tv4gl's own window when the
// environment names a display (DISPLAY or WAYLAND_DISPLAY, not empty) and
// tv4gl's window shell lies beside it; else a terminal. kNone for the other
// verbs.
[[nodiscard]] RunConsole run_console(std::string_view verb, const std::string& tv4gl_path,
                                     const std::vector<std::string>& environment);

// The terminal emulator of a run: $TERMINAL of the environment when it is
// not empty, else "x-terminal-emulator" (searched in PATH).
[[nodiscard]] std::string run_terminal(const std::vector<std::string>& environment);

// This process's environment, "NAME=value" entries.
[[nodiscard]] std::vector<std::string> process_environment();

// The start of tv4gl for a run: tv4gl_arguments() (inside the terminal as
// "TERMINAL -e tv4gl ..." when run_console() says so), the main source's
// folder as the working folder (the program's relative files go there),
// standard input from /dev/null, and `environment` as the child's whole
// environment.
[[nodiscard]] platform::ChildStart tv4gl_start(std::string_view verb, const std::string& tv4gl_path,
                                               const std::string& main_source, const std::string& result_file,
                                               std::vector<std::string> environment);

}  // namespace tv::ide
