// The loading of the window shell: tv4gl links no window library, and a run
// that gets a window loads the shell (libtv4gl_window.so, built beside tv4gl)
// at that moment and takes its windowed bridge. Called once, by the main
// thread at start-up, before any other thread runs.
#pragma once

namespace tv::interp {

class WindowBridge;

// The shared object's file name and its one entry, an extern "C" function
// taking nothing and giving the shell's WindowBridge* (apps/tv4gl_window.cpp).
inline constexpr const char* kWindowShellFile = "libtv4gl_window.so";
inline constexpr const char* kWindowShellEntry = "tv4gl_window_bridge";

// Loads the shell (once; a second call gives the first answer): first beside
// the running executable, then where the build tree made it. Null when it
// cannot be loaded or lacks its entry; the loader's reason is then written to
// standard error, and the run goes on without a window.
WindowBridge* load_window_shell();

}  // namespace tv::interp
