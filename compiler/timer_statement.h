// START TIMER: the statement that sets the reference of the elapsed-time
// clock (_ELAPSED) to now. Registered with the statement dispatcher at
// start-up; compiler thread.
#pragma once

namespace tv::compiler {

// Registers START TIMER (opcode 51 with 12 reserved operand bytes).
void install_timer_statement();

}  // namespace tv::compiler
