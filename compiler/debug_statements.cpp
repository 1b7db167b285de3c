// TRACE, STATISTICS (STATS) and DEBUG: ON or OFF after TRACE and STATISTICS;
// after DEBUG one of ON, OFF, SPECIAL expr, STACK expr, ALL [name] and
// SHOW [#channel:] variable, variable ...
#include "compiler/debug_statements.h"

#include <cstring>

#include "compiler/compile_error.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/token.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kWordTrace = 330, kWordStatistics = 326, kWordStats = 326, kWordDebug = 229, kWordShow = 322,
              kWordOn = 288, kWordOff = 117, kWordAll = 1, kWordSpecial = 170, kWordStack = 172;

// ON or OFF: 1 or 0; -1 after compile error 77.
int on_or_off() {
  if (keyword$accept(kWordOn)) return 1;
  if (keyword$accept(kWordOff)) return 0;
  compile_error_here(status::NOONOFF);
  return -1;
}

int switch_statement(int opcode) {
  SwitchOperands ops{};
  ops.on = on_or_off();
  if (ops.on < 0) return 0;
  emit$operands(opcode, ops);
  return 1;
}

int trace_statement() { return switch_statement(kOpTrace); }
int statistics_statement() { return switch_statement(kOpStat); }

// DEBUG SHOW [# channel :] name {, name}: one instruction per variable; a
// name not yet declared becomes a plain scalar, marked assigned and used.
int debug_show() {
  int32_t channel = -1;
  if (current_token().cls == TK_HASH) {
    next_token();
    if (!compile$expression(1, channel)) return 0;
    if (!colon$accept()) return compile_error_here(status::EXPCOLON);
  }
  for (;;) {
    TOKEN_REC& t = current_token();
    if (!token$is_name(t) && t.cls != TK_STRING_NAME && t.cls != TK_INT_NAME && t.cls != TK_QUERY_NAME)
      return compile_error_here(status::EXPECTEDSIMPLEVAR);
    int32_t ref = -1;
    int dtype = 0;
    if (!symbol$declare_from_token(ref, dtype)) return compile_error_here(status::EXPECTEDSIMPLEVAR);
    SYMBOL_REC* sym = symbol$record(ref);
    if (sym == nullptr || sym->storage_kind != kStorageScalar) return compile_error_here(status::EXPECTEDSIMPLEVAR);
    sym->report_marks |= kReportUsed | kReportAssigned;
    DebugShowOperands ops{1, ref, -1, channel};
    emit$operands(kOpDebugShow, ops);
    if (!comma$accept()) return 1;
  }
}

int debug_statement() {
  if (keyword$accept(kWordAll)) {
    DebugAllOperands ops{0, -1, {}};
    int32_t name = -1;
    if (!stmt$is_end() && !compile$expression(3, name)) return 0;
    ops.name = name;
    emit$operands(kOpDebugAll, ops);
    return 1;
  }
  if (keyword$accept(kWordShow)) return debug_show();
  DebugOperands ops{0, 0, 0};
  const bool special = keyword$accept(kWordSpecial) != 0;
  const bool stack = !special && keyword$accept(kWordStack) != 0;
  if (special || stack) {
    // Verified and generated without coercion: the handler converts.
    int32_t ref = -1;
    if (!compile$expression(0, ref)) return 0;
    ops.value = ref;
    ops.special = special ? 1 : 0;
    ops.stack = stack ? 1 : 0;
  } else {
    ops.value = on_or_off();
    if (ops.value < 0) return 0;
  }
  emit$operands(kOpDebug, ops);
  return 1;
}

}  // namespace

void install_debug_statements() {
  static_assert(kWordStatistics == kWordStats);  // STATS is the same word
  register_statement_parser(kWordTrace, &trace_statement);
  register_statement_parser(kWordStatistics, &statistics_statement);
  register_statement_parser(kWordDebug, &debug_statement);
}

}  // namespace tv::compiler
