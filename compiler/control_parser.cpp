// The control-statement parsers: conditions, loops, SELECT and CASE, ON,
// GOTO, GUARD, ASSERT, YIELD and the block ends that close them.
#include "compiler/cluster_parser.h"
#include "compiler/control_parser.h"

#include <cstring>
#include <vector>

#include "compiler/block_link.h"
#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "compiler/program_lines.h"
#include "compiler/record_parser.h"
#include "compiler/reserved_words.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

// Reserved-word ids the parsers test.
constexpr int kWordCase = 216, kWordDo = 235, kWordElse = 238, kWordElseIf = 239, kWordEnd = 240,
              kWordEndIf = 241, kWordExit = 245, kWordFor = 251, kWordGo = 253, kWordGosub = 255,
              kWordGoto = 256, kWordGuard = 258, kWordIf = 263, kWordIterate = 266, kWordLoop = 276,
              kWordNext = 285, kWordOn = 288, kWordRepeat = 305, kWordResume = 309, kWordSelect = 319,
              kWordStep = 327, kWordSwitch = 329, kWordUntil = 334, kWordWhile = 338, kWordYield = 340,
              kWordAssert = 210;
constexpr int kWordEach = 57, kWordIs = 88, kWordOf = 116, kWordSub = 178, kWordThen = 181, kWordTo = 185;

constexpr uint8_t kInstrAfterLoop = 0x02;  // WHILE / UNTIL: the clause follows LOOP

// The instruction under construction: header in the template, operands
// appended by put().
class Builder {
 public:
  explicit Builder(int opcode) : t_(instruction_template()), end_(t_ + sizeof(PCODE_INSTR)) {
    template_begin(t_, static_cast<int16_t>(opcode));
  }
  template <class T>
  T* put(const T& value) {
    std::memcpy(end_, &value, sizeof value);
    T* at = reinterpret_cast<T*>(end_);
    end_ += sizeof value;
    return at;
  }
  void zeros(size_t n) {
    std::memset(end_, 0, n);
    end_ += n;
  }
  unsigned char* operands() { return t_ + sizeof(PCODE_INSTR); }
  void emit() { emit$instruction(t_, end_); }

 private:
  unsigned char* t_;
  unsigned char* end_;
};

template <class Operands>
void emit_operands(int opcode, const Operands& ops) {
  Builder b(opcode);
  b.put(ops);
  b.emit();
}

void emit_jump(int opcode) { emit_operands(opcode, JumpOperands{0}); }

// The next instruction emitted starts a statement.
void start_statement() { pending_line().flags |= 1; }

bool at_end() { return stmt$is_end(current_token()); }

// An expression whose code the caller keeps: its value reference, type and
// the first expression instruction it generated (null when none).
struct KeptExpression {
  int32_t ref = -1;
  int type = 0;
  PCODE_INSTR* code = nullptr;
};

int compile_kept(int type, KeptExpression& out) {
  PCODE_INSTR* before = pending_last_instruction();
  if (!compile_expression_typed(type, out.ref, out.type)) return 0;
  PCODE_INSTR* after = pending_last_instruction();
  if (after == before) {
    out.code = nullptr;
  } else {
    QueueLinks* head = &pending_line().instructions;
    out.code = static_cast<PCODE_INSTR*>(before ? queue_next(head, before) : queue_first(head));
  }
  return 1;
}

// ---- IF ------------------------------------------------------------------------

int else_jump_and_end_if() {
  emit_jump(OP_ELSE);
  emit$opcode(OP_END_IF, 0);
  return 1;
}

// ---- FOR and NEXT --------------------------------------------------------------

int next_opcode(int dtype, bool step_given) {
  if (dtype == kInteger) return step_given ? OP_NEXT_INTEGER : OP_NEXT_INTEGER_UNIT;
  return step_given ? OP_NEXT_REAL : OP_NEXT_REAL_UNIT;
}

int next_statement() {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::BADNEXTVAR);
  const int column = t.column;
  if (cluster$at_cluster_name()) {
    int n = 0;
    if (const int st = cluster$define_name(t.view(), n); st != 0) return compile_error_here(st);
    next_token();
    emit_operands(OP_NEXT_EACH, ForEachOperands{0, n, 0});
    return 1;
  }
  int32_t ref = 0;
  int dtype = 0;
  if (symbol$declare_from_token(ref, dtype)) {
    if (dtype != kInteger && dtype != kReal) return compile$error(status::BADNEXTVAR, column);
    emit_operands(dtype == kInteger ? OP_NEXT_INTEGER : OP_NEXT_REAL, NextOperands{0, ref, 0, 0});
    return 1;
  }
  int table = 0;
  if (table$declare_name(table) == 0) {
    emit_operands(OP_NEXT_EACH, ForEachOperands{table, 0, 0});
    return 1;
  }
  return compile$error(status::BADNEXTVAR, column);
}

// ---- DO and the loop words -----------------------------------------------------

int do_statement() {
  emit_jump(OP_DO);
  if (at_end()) return 1;
  return compile$statement();
}

int loop_statement() {
  if (keyword$accept(kWordWhile)) {
    if (!compile$while_until(OP_WHILE, true)) return 0;
  } else if (keyword$accept(kWordUntil)) {
    if (!compile$while_until(OP_UNTIL, true)) return 0;
  }
  emit_jump(OP_LOOP);
  return 1;
}

int while_statement() { return compile$while_until(OP_WHILE, false); }
int until_statement() { return compile$while_until(OP_UNTIL, false); }
int end_do() { emit_jump(OP_END_DO); return 1; }
int exit_do() { emit_jump(OP_EXIT_DO); return 1; }
int exit_for() { emit_jump(OP_EXIT_FOR); return 1; }
int iterate_do() { emit_jump(OP_ITERATE_DO); return 1; }
int iterate_for() { emit_jump(OP_ITERATE_FOR); return 1; }
int repeat_do() { emit_jump(OP_REPEAT_DO); return 1; }
int repeat_for() { emit_jump(OP_REPEAT_FOR); return 1; }

// ---- IF, ELSE, END IF ----------------------------------------------------------

int if_statement() { return compile$if(OP_IF); }
int elseif_statement() { return compile$if(OP_ELSEIF); }

int else_statement() {
  emit_jump(OP_ELSE);
  if (at_end()) return 1;
  return compile$statement();
}

int end_if() {
  emit$opcode(OP_END_IF, 0);
  return 1;
}

// ---- SELECT --------------------------------------------------------------------

int select_statement() { return compile$select(false); }
int switch_statement() { return compile$select(true); }

int case_statement() {
  if (keyword$accept(kWordOf)) return compile$case_of();
  return compile$case();
}

int end_select() {
  Builder b(OP_END_SELECT);
  b.zeros(20);
  b.emit();
  return 1;
}

// A CASE item's separator: the case-test marker.
void case_marker() {
  emit_jump(OP_CASE_MARKER);
  start_statement();
}

int case_relation(uint8_t flags) {
  TOKEN_REC& t = current_token();
  if (t.cls < TK_EQ || t.cls > TK_GE) return compile_error_here(status::CASEBADREL);
  const auto relation = static_cast<uint8_t>(t.cls);
  next_token();
  KeptExpression value;
  if (!compile_kept(0, value)) return 0;
  if (value.type == kDynamic) return compile_error_here(status::NOUNDEFS);
  Builder b(OP_CASE);
  b.put(CaseOperands{static_cast<uint8_t>(kCaseRelation | flags), 0, 0, static_cast<uint8_t>(value.type)});
  JumpTarget code = 0;
  code = link_address(value.code);
  b.put(CaseRelationFields{relation, code, value.ref});
  b.emit();
  return 1;
}

int case_value(uint8_t flags) {
  KeptExpression low, high;
  if (!compile_kept(0, low)) return 0;
  if (low.type == kDynamic) return compile_error_here(status::NOUNDEFS);
  const bool range = keyword$accept(kWordTo) != 0;
  if (range) {
    if (!compile_kept(low.type, high)) return 0;
    if (high.type == kDynamic) return compile_error_here(status::NOUNDEFS);
  } else {
    high.ref = low.ref;
  }
  Builder b(OP_CASE);
  b.put(CaseOperands{static_cast<uint8_t>(kCaseValue | flags), 0, 0, static_cast<uint8_t>(low.type)});
  CaseValueFields f{0, low.ref, 0, high.ref};
  f.low_code = link_address(low.code);
  if (range) f.high_code = link_address(high.code);
  b.put(f);
  b.emit();
  return 1;
}

// ---- ON ------------------------------------------------------------------------

int on_statement() { return compile$on(); }
int goto_statement() { return compile$goto(OP_GOTO); }
int resume_statement() { return compile$goto(OP_RESUME); }
int guard_statement() { return compile$guard(); }
int assert_statement() { return compile$assert(); }
int yield_statement() { return compile$yield(); }
int for_statement() { return compile$for(); }

}  // namespace

int compile$if(int opcode) {
  if (opcode == OP_ELSEIF) {
    emit_jump(OP_ELSE);
    start_statement();
  }
  int32_t condition = -1;
  if (!compile$expression(kInteger, condition)) return 0;
  emit_operands(opcode, IfOperands{0, condition, 0});
  keyword$accept(kWordThen);
  if (at_end()) return 1;  // a block IF: ELSE and END IF follow on later lines
  if (opcode == OP_ELSEIF) return compile_error_here(status::ELSEIFNOCR);
  if (!compile$statement()) return 0;
  if (at_end()) return else_jump_and_end_if();
  if (!token$is_else(current_token())) return compile_error_here(status::EXPELSE);
  next_token();
  emit_jump(OP_ELSE);
  if (!compile$statement()) return 0;
  emit$opcode(OP_END_IF, 0);
  return 1;
}

int compile$for() {
  if (keyword$accept(kWordEach)) return compile$for_each();
  TOKEN_REC& t = current_token();
  const int column = t.column;
  int32_t var = 0;
  int dtype = 0;
  if (!symbol$declare_from_token(var, dtype) || (dtype != kInteger && dtype != kReal))
    return compile$error(status::BADFORVAR, column);
  const size_t area_size = dtype == kInteger ? 2 * 4 : 2 * 16 + 4;
  void* area = symbol$new_for_block(area_size);
  if (current_token().cls != TK_EQ) return compile_error_here(status::EXPEQUAL);
  next_token();
  ForOperands f{0, var, 1, 0, -1, -1, -1};
  f.loop_area = link_address(static_cast<PCODE_INSTR*>(area));
  int32_t start = -1, limit = -1, step = -1;
  if (!compile$expression(dtype, start)) return 0;
  if (keyword$accept(kWordTo) && !compile$expression(dtype, limit)) return 0;
  if (keyword$accept(kWordStep)) {
    if (!compile$expression(dtype, step)) return 0;
    f.no_step = 0;
  }
  f.start = start;
  f.limit = limit;
  f.step = step;
  const int opcode = dtype == kInteger ? OP_FOR_INTEGER : (f.no_step ? OP_FOR_REAL_UNIT : OP_FOR_REAL);
  emit_operands(opcode, f);
  if (current_token().cls != TK_COLON) return 1;
  next_token();
  if (!compile$statement()) return 0;
  start_statement();
  emit_operands(next_opcode(dtype, f.no_step == 0), NextOperands{0, var, 0, 0});
  return 1;
}

int compile$while_until(int opcode, bool after_loop) {
  int32_t condition = -1;
  if (!compile$expression(kInteger, condition)) return 0;
  emit_operands(opcode, ConditionJumpOperands{0, condition});
  if (after_loop) pending_last_instruction()->flags |= kInstrAfterLoop;
  return 1;
}

int compile$select(bool switch_flag) {
  if (at_end()) {
    emit_operands(OP_SELECT, SelectOperands{0, 0, 0, 0, -1});
    return 1;
  }
  if (!keyword$accept(kWordCase) && !switch_flag) return compile_error_here(status::UNRECMOD);
  int32_t selector = -1;
  int type = 0;
  if (!compile_expression_typed(0, selector, type)) return 0;
  static constexpr int kByType[4] = {0, OP_SELECT_INTEGER, OP_SELECT_REAL, OP_SELECT_STRING};
  if (type < 1 || type > 3) return compile_error_here(status::NOUNDEFS);
  emit_operands(kByType[type], SelectOperands{0, 0, 0, static_cast<uint8_t>(type), selector});
  return 1;
}

int compile$case() {
  for (int item = 0;; ++item) {
    const uint8_t flags = item > 0 ? kCaseFollows : 0;
    case_marker();
    if (token$is_else(current_token())) {
      next_token();
      Builder b(OP_CASE);
      b.put(CaseOperands{static_cast<uint8_t>(kCaseElse | flags), 0, 0, 0});
      b.emit();
    } else if (keyword$accept(kWordIs)) {
      if (!case_relation(flags)) return 0;
    } else {
      if (!case_value(flags)) return 0;
    }
    if (comma$accept()) continue;
    // CASE 1: PRINT "one" -- the rest of the line is the CASE's first statement.
    if (current_token().cls != TK_COLON) return 1;
    next_token();
    start_statement();
    return compile$statement();
  }
}

int compile$case_of() {
  for (int item = 0;; ++item) {
    case_marker();
    KeptExpression value;
    if (!compile_kept(kInteger, value)) return 0;
    Builder b(OP_CASE_OF);
    b.put(CaseOperands{static_cast<uint8_t>(kCaseCondition | (item > 0 ? kCaseFollows : 0)), 0, 0, kInteger});
    CaseValueFields f{0, value.ref, 0, value.ref};
    f.low_code = link_address(value.code);
    b.put(f);
    b.emit();
    if (!comma$accept()) return 1;
  }
}

int compile$on() {
  int32_t selector = -1;
  if (!compile$expression(kInteger, selector)) return 0;
  int opcode = 0;
  if (keyword$accept(kWordGoto)) opcode = OP_ON_GOTO;
  else if (keyword$accept(kWordGosub)) opcode = OP_ON_GOSUB;
  else if (keyword$accept(kWordGo)) {
    if (keyword$accept(kWordTo)) opcode = OP_ON_GOTO;
    else if (keyword$accept(kWordSub)) opcode = OP_ON_GOSUB;
  }
  if (opcode == 0) return compile_error_here(status::NEEDGOTOSUB);
  std::vector<int32_t> labels;
  for (;;) {
    if (labels.size() == 255) return compile_error_here(status::LVALTOOCOMPLX);
    int32_t ref = 0;
    if (!label$reference(ref, false)) return 0;
    labels.push_back(ref);
    if (!comma$accept()) break;
  }
  const bool has_else = token$is_else(current_token());
  Builder b(opcode);
  b.put(OnOperands{selector, static_cast<int32_t>(labels.size()), 0});
  for (int32_t ref : labels) b.put(OnEntry{ref, 0});
  b.put(OnTail{has_else ? 1 : 0, 0});
  b.emit();
  if (has_else) {
    next_token();
    if (!compile$statement()) return 0;
  }
  emit$opcode(OP_ON_END, 0);
  return 1;
}

int compile$goto(int opcode) {
  int32_t ref = 0;
  if (!label$reference(ref, false)) return 0;
  Builder b(opcode);
  b.put(GotoOperands{ref, 0});
  b.zeros(4);  // the label reference and 16 bytes in all
  b.emit();
  return 1;
}

int compile$guard() {
  int32_t condition = -1;
  if (!compile$expression(kInteger, condition)) return 0;
  emit_operands(OP_GUARD, ConditionJumpOperands{0, condition});
  return 1;
}

int compile$assert() {
  int32_t condition = -1, message = -1;
  if (!compile$expression(kInteger, condition)) return 0;
  if (current_token().cls == TK_COMMA) {
    next_token();
    if (!compile$expression(kString, message)) return 0;
  }
  emit_operands(OP_ASSERT, AssertOperands{condition, message});
  return 1;
}

int compile$yield() {
  Builder b(OP_YIELD);
  b.zeros(20);
  b.emit();
  emit$opcode(OP_NOP, 0);
  return 1;
}

void install_control_parsers() {
  register_statement_parser(kWordIf, if_statement);
  register_statement_parser(kWordElseIf, elseif_statement);
  register_statement_parser(kWordElse, else_statement);
  register_statement_parser(kWordEndIf, end_if);
  register_statement_parser(kWordFor, for_statement);
  register_statement_parser(kWordNext, next_statement);
  register_statement_parser(kWordDo, do_statement);
  register_statement_parser(kWordLoop, loop_statement);
  register_statement_parser(kWordWhile, while_statement);
  register_statement_parser(kWordUntil, until_statement);
  register_statement_parser(kWordSelect, select_statement);
  register_statement_parser(kWordSwitch, switch_statement);
  register_statement_parser(kWordCase, case_statement);
  register_statement_parser(kWordOn, on_statement);
  register_statement_parser(kWordGoto, goto_statement);
  register_statement_parser(kWordResume, resume_statement);
  register_statement_parser(kWordGuard, guard_statement);
  register_statement_parser(kWordAssert, assert_statement);
  register_statement_parser(kWordYield, yield_statement);
  register_statement_form(kWordEnd, kWordIf, end_if);
  register_statement_form(kWordEnd, kWordSelect, end_select);
  register_statement_form(kWordEnd, kWordSwitch, end_select);
  register_statement_form(kWordEnd, kWordDo, end_do);
  register_statement_form(kWordExit, kWordDo, exit_do);
  register_statement_form(kWordExit, kWordFor, exit_for);
  register_statement_form(kWordIterate, kWordDo, iterate_do);
  register_statement_form(kWordIterate, kWordFor, iterate_for);
  register_statement_form(kWordRepeat, kWordDo, repeat_do);
  register_statement_form(kWordRepeat, kWordFor, repeat_for);
}

}  // namespace tv::compiler
