// libtv4gl_window.so: the window shell as tv4gl loads it when a run gets a
// window (interp/window_shell_loader.h). Its one entry gives the windowed
// bridge; everything else it calls outside the toolkit is tv4gl's own code,
// which the executable exports to it.
#include "gui/window_shell.h"
#include "interp/window_shell_loader.h"

extern "C" __attribute__((visibility("default"))) tv::interp::WindowBridge* tv4gl_window_bridge() {
  return tv::gui::window_bridge();
}
