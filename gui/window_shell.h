// The window shell's entry for tv4gl's main: the windowed bridge, which opens
// the main frame on the display and serves the interpreter thread's requests
// on the window thread (the process's main thread). Nothing here names the
// toolkit, so apps/tv4gl.cpp and the start-up code stay toolkit-free.
#pragma once

namespace tv::interp {
class WindowBridge;
}

namespace tv::gui {

// The windowed bridge (one per process). Its run() returns the recorded exit
// status, or -1 at once when the display cannot be opened (the caller then
// runs headless).
interp::WindowBridge* window_bridge();

}  // namespace tv::gui
