// The start-up of the tv4gl process that needs no window: pool sizes, the
// command line, the program file beside the executable, the missing-file
// message, the mode words, the hooks of the compiler and the runtime, and the
// bridge that runs the interpreter thread. Called once by apps/tv4gl.cpp.
#pragma once

#include <string>

namespace tv::interp {

// Runs tv4gl; returns the process's exit status when the process does not end
// on the interpreter thread.
int tv4gl_main(int argc, const char* const* argv);

// Installs the compiler's and the runtime's hooks of run control (also used by
// tests that drive the state machine in-process).
void install_run_control_hooks();

}  // namespace tv::interp
