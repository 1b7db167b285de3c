// The console beep's once-a-second rule and the beep at the terminal.
#include "channels/console_beep.h"

#include "platform/std_stream.h"
#include "runtime/clock_dates.h"

namespace tv::channels {

namespace {
int64_t g_last_beep_request = INT64_MIN / 2;  // centiseconds of the previous beep request
}  // namespace

bool console$beep_due(int64_t now) {
  if (now < 0) now = runtime::elapsed_centiseconds();
  const bool due = now - g_last_beep_request >= 100;
  g_last_beep_request = now;
  return due;
}

void console$beep_reset() { g_last_beep_request = INT64_MIN / 2; }

void console$beep_terminal() {
  if (console$beep_due() && platform::std_is_terminal(2)) (void)platform::std_write(platform::kStdErr, "\a", 1);
}

}  // namespace tv::channels
