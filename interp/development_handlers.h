// Handlers of the development statements: IDE (2), SHOW (5), DUMP (168) and
// CALL SETUP (169), with run$setup_procedure, the worker of CALL SETUP
// (interp/development_handlers.cpp). Interpreter thread; each reads the
// current instruction and moves on.
#pragma once

namespace tv::interp {

void pcode$ide();         // 2
void pcode$show();        // 5
void pcode$dump();        // 168
void pcode$call_setup();  // 169

// run$setup_procedure: writes back and unlocks every structure record,
// flushes console output, runs the site's SETUP program (kSetupProgram, a
// run file under the "kmx_run" folder) through pass$command and waits for
// it, then reads the user's name again. A SETUP program that cannot be found
// runs nothing (pass$command's rule for file specifications).
void run$setup_procedure();

}  // namespace tv::interp
