// Kept apart from the toolkit's headers: Xlib defines names (Status, None,
// Bool) that clash with theirs and ours.
#include "gui/display_probe.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tv::gui {

bool DisplayHold::open() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return true;
  auto pause = std::chrono::milliseconds(100);
  for (int attempt = 1;; ++attempt) {
    if (Display* d = XOpenDisplay(name)) {
      display_ = d;
      return true;
    }
    if (attempt == 5) return false;
    std::this_thread::sleep_for(pause);  // 0.1 + 0.2 + 0.4 + 0.8 s in all
    pause *= 2;
  }
}

DisplayHold::~DisplayHold() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace tv::gui
