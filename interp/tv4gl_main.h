// The start-up of the tv4gl process that needs no window: pool sizes, the
// command line, the program file beside the executable, the missing-file
// message, the mode words, the hooks of the compiler and the runtime, and the
// bridge that runs the interpreter thread. Called once by apps/tv4gl.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace tv::interp {

class WindowBridge;

// What start-up needs of the shared-memory layer, which run control cannot
// link: the program's main fills it.
struct StartupHooks {
  // Opens or creates the cross-process key/value store; false when it cannot.
  bool (*open_key_value_store)() = nullptr;
  // Sets a key of the open store ("$" commands to other instances through
  // their command keys); false when the store refuses.
  bool (*store_set)(const char* key, const char* value) = nullptr;
  // The windowed bridge of the window shell, used when the run has a desktop
  // (a display, and not a headless, script, handler, validate, build or merge
  // run, except the development environment's "/TVDEV /BUILD /RUN"); its run() answers -1 when the display cannot be opened, and the run
  // goes on headless, as it does when this answers null (the window shell
  // could not be loaded).
  WindowBridge* (*window_bridge)() = nullptr;
};

// Runs tv4gl; returns the process's exit status when the process does not end
// on the interpreter thread.
int tv4gl_main(int argc, const char* const* argv, const StartupHooks& hooks = {});

// Installs the compiler's and the runtime's hooks of run control (also used by
// tests that drive the state machine in-process).
void install_run_control_hooks();

}  // namespace tv::interp
