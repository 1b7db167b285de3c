// The VIEW statement's handler (opcode 45): makes a string variable a view of
// another (a window, a separated piece, or a stretch between two texts). The
// view itself is the runtime's (runtime/view.h). Interpreter thread only.
#pragma once

namespace tv::interp {

// pcode$view: reads the VIEW operands (compiler/array_operands.h) and defines
// the view; raises the conversion statuses of its numeric values (204, 255).
void pcode$view();  // 45

}  // namespace tv::interp
