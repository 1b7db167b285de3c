// START TIMER.
#include "compiler/timer_statement.h"

#include "compiler/pcode.h"
#include "compiler/statement_dispatch.h"

namespace tv::compiler {

namespace {

constexpr int kWordStart = 324, kWordTimer = 183;
constexpr int16_t kOpStartTimer = 51;

int start_timer() { return emit$opcode(kOpStartTimer, 12) != nullptr ? 1 : 0; }

}  // namespace

void install_timer_statement() { register_statement_form(kWordStart, kWordTimer, &start_timer); }

}  // namespace tv::compiler
