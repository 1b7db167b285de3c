// The debugger session: the interpreter's side of the link. It waits for a
// debugger at start-up ("debugwait"), serves every request the link has queued
// (breakpoints, run control, stack, scopes, variables, set value, evaluate,
// goto), reports stops as STOPPED events and program output as OUTPUT events.
// Run control is steered as a user at the console would: a command line ("go",
// "step", "step over", "step out", "RUN") goes into the type-ahead buffer and
// the prompt's wait returns it. Interpreter thread only, except the link's
// request callback (any thread: it only asks the run loop to pause).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::debugger {

// Installs the session's hooks into run control and the runtime; the link
// itself starts only when tv4gl runs with "debug" or "debugwait".
void install_debugger_session();

// dbg$process_requests: serves the queued requests; false when there was
// nothing to serve (link not started, not connected, nothing pending).
bool dbg$process_requests();
// dbg$await_initialize: the start-up wait; 0 after LAUNCH or ATTACH (or the
// link gone after a served request), 1 when the wait failed.
int dbg$await_initialize();

// Names of types (VARIABLES, SETVARIABLE) and array bounds ("[10]", "[0 TO 9]").
std::string dbg$type_name(int32_t type, int32_t element_type);
std::string dbg$bounds_text(int dimensions, const int32_t* lower, const int32_t* upper);

// The OUTPUT event's text: at most 16384 characters (then " ... (truncated)"),
// a line break when asked, and every byte below 32 but TAB, LF and CR, and
// every byte from 128, replaced by a space.
std::string dbg$output_event_text(std::string_view text, bool line_end);

}  // namespace tv::debugger
