// The attached debugger and the abnormal end of the process: whether a tracer is
// attached, text for it, breaking into it, and ending with a crash status that
// the system records. Thread-safe.
#pragma once

#include <string_view>

namespace tv::platform {

// True while a tracer (debugger) is attached (/proc/self/status TracerPid).
[[nodiscard]] bool debugger_attached();

// Text for an attached debugger: written to the standard error stream only while
// one is attached (there is no separate debugger channel on Linux).
void debugger_output(std::string_view text);

// Stops in an attached debugger (SIGTRAP); nothing without one.
void debugger_break();

// Ends the process abnormally at once (SIGABRT: exit handlers do not run, the
// system records a crash and may write a core file).
[[noreturn]] void abort_process();

}  // namespace tv::platform
