// External routines in users' shared libraries: loading a library and finding
// a routine in it (with the optional TarvexInit export called after every
// load), the string callback handed to TarvexInit, the two window hooks of the
// library "quilmex.dll", and the last external result. The CALL handler
// (interp/system_handlers.cpp) marshals the arguments and makes the call.
// Interpreter thread; the hook pointers are read by the window thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::runtime {

struct DESC_S;

// xroutine$load_library: loads prefix + library_name (each part and the
// joined name at most 511 characters; longer or an empty library name: 0)
// and looks routine_name up. A library that cannot be loaded writes
// "error loading library '<name>'" to the console. Calls TarvexInit when the
// library exports it. 1 with *entry_out set, or 0.
int xroutine$load_library(std::string_view library_name, std::string_view routine_name, void** entry_out,
                          std::string_view directory_prefix);

// xroutine$callback_set_string: the routine TarvexInit receives. Sets the
// descriptor's text to the first length bytes of text (at most its C length).
void xroutine$callback_set_string(DESC_S* target, const char* text, int32_t length);

// The last external result: the routine's 64-bit value and a zero word (read
// as a REAL it is the value as a whole number). Cleared by every call.
struct ExternalResult {
  int64_t value = 0;
  int64_t zero = 0;
};
ExternalResult& last_external_result();

// The message filter and idle routine of "quilmex.dll" (null until loaded).
using DllMessageFilter = int (*)(void* message);
using DllIdleRoutine = void (*)();
DllMessageFilter dll_message_filter();
DllIdleRoutine dll_idle_routine();

}  // namespace tv::runtime
