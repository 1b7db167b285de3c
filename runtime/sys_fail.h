// SYS$FAIL: the end of every internal consistency check. Tells the user, an
// attached debugger and the debug window that an internal failure happened,
// pauses so the messages can be seen, and ends the process abnormally. Any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::runtime {

// Never returns. A failure during the failure ends the process at once.
[[noreturn]] void SYS$FAIL();

// Writes text to the debug window, then SYS$FAIL.
[[noreturn]] void fail_with_message(std::string_view text);

// The pause before the abnormal end, 5000 ms by default. Headless runs and tests
// set 0 (nobody is there to read a window).
void set_fail_pause_ms(uint32_t ms);

}  // namespace tv::runtime
