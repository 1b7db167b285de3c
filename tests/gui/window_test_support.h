// Helpers of the window tests: running the toolkit's events until a
// condition holds (bounded, so a fault fails instead of hanging), and the
// console font the windows measure with. The tests run under an X server
// (Xvfb) with the toolkit started by the test binary's main.
#pragma once

#include <chrono>
#include <functional>

#include <wx/app.h>
#include <wx/font.h>
#include <wx/utils.h>

namespace tv::gui {

// Processes events until `done` is true or `limit_ms` passed; the result of
// `done` at the end. The limit only bounds a failing test: no test relies on
// how fast anything happens.
inline bool pump_until(const std::function<bool()>& done, int limit_ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
  return true;
}

// Processes the events already queued (paints, sizes, calls after).
inline void pump_events() {
  for (int i = 0; i < 20; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(1);
  }
}

// A fixed-pitch console font of a known size.
inline wxFont test_console_font() { return wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE).FaceName("DejaVu Sans Mono")); }

}  // namespace tv::gui
