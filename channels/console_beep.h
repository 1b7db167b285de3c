// The console beep's once-a-second rule, shared by everything that beeps at
// the console: the console channel when type-ahead keys are lost, the key
// menu, and the line editor (console$beep in console/line_editor.h).
// Interpreter thread only (the time of the previous request is unlocked).
#pragma once

#include <cstdint>

namespace tv::channels {

// console$beep_due: the console beep with its once-a-second rule: sounds only
// when at least one second of the elapsed clock passed since the previous
// request; every request, sounded or not, restarts that second. True when
// the bell is to sound. `now_centiseconds` < 0 reads the elapsed clock.
bool console$beep_due(int64_t now_centiseconds = -1);
// Forgets the previous request, so the next beep is due (tests).
void console$beep_reset();
// The beep at the terminal (standard error's bell), for callers without a
// line editor's io.
void console$beep_terminal();

}  // namespace tv::channels
