// Handlers of the system statements: PASS, "$" lines, FILES, KILL, MEDIA,
// CREATE, the help request, the call of a routine in a shared library and LIBRARY
// (interp/system_handlers.cpp).
// Interpreter thread; each reads the current instruction and moves on.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::interp {

void pcode$pass();            // 44
void pcode$dollar_command();  // 6
void pcode$files();           // 149
void pcode$kill();            // 148
void pcode$media();           // 46
void pcode$help();            // 7
void pcode$create();          // 199
void pcode$call_external();   // 170
void pcode$library();         // 171
void nat_perform$edit();      // 81, EDIT at the prompt

// pass$sync_settings: how this process starts child tv4gl processes (a
// headless run starts them headless); PASS calls it before each command, and
// so should every other caller of exit_and_run.
void pass$sync_settings();

// pass$flush_and_run: the waited PASS: flushes console output, then runs
// the command and waits (timeout in seconds, 0 or less: none).
void pass$flush_and_run(std::string_view command, bool show, int32_t timeout);

}  // namespace tv::interp
