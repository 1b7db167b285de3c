// Resuming a stopped run: the STEP statement (opcode 52) continues the
// program from the instruction where a step, a breakpoint, HALT or BREAK
// stopped it.
// Interpreter thread only.
#pragma once

#include <cstdint>

namespace tv::interp {

// run$resume_from_break: takes the step count into the stepping controls and
// makes the break position current (else the continue point a HALT or BREAK
// left); the run loop of the line that asked leaves with event 3, so the
// state machine goes on in the go state and runs the stopped program in step
// mode. 208 CANTGO when no run is stopped.
void run$resume_from_break(int32_t step_count);

// 52 STEP [n] / STEP OUT / STEP OVER: count reference, or -1 plain, -2 OUT,
// -3 OVER.
void step();

}  // namespace tv::interp
