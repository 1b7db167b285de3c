// A connection to the X display named by DISPLAY, opened before the toolkit
// starts and held until it has connected. An X server with no clients left
// resets itself, and connections made during the reset fail: a display that
// was just started (a test's, a session's) and that another short-lived
// client has just left would refuse the toolkit's one attempt, and the run
// would quietly go on without its window. Holding a connection keeps the
// server from resetting while the toolkit connects; a refused attempt is
// tried again for a little while.
#pragma once

namespace tv::gui {

class DisplayHold {
 public:
  DisplayHold() = default;
  DisplayHold(const DisplayHold&) = delete;
  DisplayHold& operator=(const DisplayHold&) = delete;
  ~DisplayHold();

  // True when DISPLAY is unset (nothing to hold: the toolkit decides, e.g.
  // on Wayland) or a connection was opened within about 1.5 seconds.
  bool open();

 private:
  void* display_ = nullptr;  // the Xlib Display
};

}  // namespace tv::gui
