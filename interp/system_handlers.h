// Handlers of the system statements: PASS, "$" lines, FILES, KILL, the call
// of a routine in a shared library and LIBRARY (interp/system_handlers.cpp).
// Interpreter thread; each reads the current instruction and moves on.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::interp {

void pcode$pass();            // 44
void pcode$dollar_command();  // 6
void pcode$files();           // 149
void pcode$kill();            // 148
void pcode$call_external();   // 170
void pcode$library();         // 171

// pass$flush_and_run: the waited PASS: flushes console output, then runs
// the command and waits (timeout in seconds, 0 or less: none).
void pass$flush_and_run(std::string_view command, bool show, int32_t timeout);

}  // namespace tv::interp
