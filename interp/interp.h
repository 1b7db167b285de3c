// The interpreter and run control's public face: the run state machine and its
// steps, the status table, error signalling, the command line and the bridge
// to the window side; the run loops and opcode table, the expression-code
// evaluator, value conversion, assignment and the PRINT handlers.
#pragma once

#include "interp/command_line.h"
#include "interp/error_signal.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "interp/status_table.h"
#include "interp/tv4gl_main.h"
#include "interp/window_bridge.h"
#include "interp/assign.h"
#include "interp/convert.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/intrinsic_call.h"
#include "interp/opcodes.h"
#include "interp/print_handlers.h"
#include "interp/run_loop.h"
