// The main frame's message balloons: the one balloon window, whether it
// shows and is sticky (an error or a timed message), the messages waiting
// behind it, the error beep's interval and the anchor beside the console.
// The request functions of components.h (balloon$...) are the interface; this
// header adds what tests and the interpreter's side need. Window thread only,
// except balloon$post_error (interpreter thread).
#pragma once

#include <cstddef>
#include <string_view>

#include <wx/gdicmn.h>

namespace tv::gui {

class BalloonHelp;
class CTRVMainFrame;

// Sends an error balloon (7042) for `seconds` from the interpreter thread;
// the runtime's error messages reach it through its window-request hooks.
void balloon$post_error(int seconds, std::string_view text);

// CTRVMainFrame::BalloonAnchor (screen coordinates): the client area's right
// edge, at its top less the caption for errors and at its bottom otherwise;
// when the frame is minimised, the work area's right edge.
wxPoint balloon$anchor(const CTRVMainFrame& frame, int kind);

// For tests: the balloon (null before the first), the messages queued, and
// whether the shown balloon is an error.
BalloonHelp* balloon$current();
size_t balloon$queued();
bool balloon$shown();
// For tests: the error beep's clock (tenths) and its count of beeps, and
// the frame's minimised state (an X server without a window manager never
// iconifies a window); null restores the real ones.
void balloon$set_clock(long long (*tenths)());
void balloon$set_minimised_query(bool (*minimised)(const CTRVMainFrame&));
int balloon$beeps();

}  // namespace tv::gui
