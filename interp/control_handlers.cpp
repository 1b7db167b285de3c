// Jumps, conditions, FOR starts, NEXT ends, WHILE / UNTIL / GUARD, ASSERT and
// the SELECT CASE walk.
#include "interp/control_handlers.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "compiler/pcode_operands.h"
#include "compiler/post_compile.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_reports.h"
#include "interp/run_state.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/startup_steps.h"
#include "runtime/compare.h"
#include "numeric/real.h"
#include "numeric/real_add.h"
#include "numeric/real_parse.h"
#include "platform/std_stream.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::interp {

using compiler::PCODE_INSTR;
using numeric::REAL;

namespace {

template <class Operands>
Operands operands(const PCODE_INSTR* instr) {
  Operands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  return ops;
}

PCODE_INSTR* at(compiler::JumpTarget target) {
  return reinterpret_cast<PCODE_INSTR*>(static_cast<intptr_t>(target));
}

int32_t integer_at(int32_t ref) {
  int32_t v;
  std::memcpy(&v, symbol_value(ref), sizeof v);
  return v;
}

REAL real_at(int32_t ref) {
  REAL v;
  std::memcpy(&v, symbol_value(ref), sizeof v);
  return v;
}

std::string_view text_at(int32_t ref) {
  int32_t n = 0;
  char* p = nullptr;
  runtime::str$text(static_cast<runtime::DESC_S*>(symbol_value(ref)), &n, &p);
  return {p != nullptr ? p : "", static_cast<size_t>(n)};
}

// Adds without signed overflow: the test compares the wrapped value.
int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// ---- the CASE walk -------------------------------------------------------------

// Runs a CASE value's expression instructions (from `code` up to, not
// including, `stop`).
void run_case_code(compiler::JumpTarget code, const PCODE_INSTR* stop) {
  for (PCODE_INSTR* x = at(code); x && x != stop && x->opcode == 37; x = next_instruction(x)) eval$expr_code(x);
}

[[noreturn]] void not_numeric(std::string_view text) {
  runtime::signal_error_text(status::DYNDTPMISMATCH, "Numeric expected, got string \"" + std::string(text) + "\"");
}

// A CASE value converted to the selector's type.
int32_t case_integer(int type, int32_t ref) {
  if (type == compiler::kInteger) return integer_at(ref);
  if (type == compiler::kReal) {
    const REAL v = real_at(ref);
    int32_t n = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.whole)));
    if (!numeric::real_round_int_adjust(v, n)) runtime::signal_error(status::INTERR);
    return n;
  }
  const std::string_view t = text_at(ref);
  int32_t n = 0;
  if (!runtime::parse_int32(&n, static_cast<int32_t>(t.size()), t.data())) not_numeric(t);
  return n;
}

REAL case_real(int type, int32_t ref) {
  if (type == compiler::kInteger) return numeric::real_from_integer(integer_at(ref));
  if (type == compiler::kReal) return real_at(ref);
  const std::string_view t = text_at(ref);
  REAL v{0, 0};
  if (!numeric::val_to_real(v, static_cast<int>(t.size()), t.data())) not_numeric(t);
  return v;
}

// The selector, copied before any CASE value is computed (a CASE value may
// reuse the selector's temporary).
struct Selector {
  int type = 0;  // 0 none (conditions), 1, 2, 3
  int32_t i = 0;
  REAL r{0, 0};
  std::string s;

  // -1, 0, 1: selector against the CASE value `ref` of type `value_type`.
  int compare(int value_type, int32_t ref) const {
    if (type == compiler::kInteger) {
      const int32_t v = case_integer(value_type, ref);
      return i < v ? -1 : i > v ? 1 : 0;
    }
    if (type == compiler::kReal) return numeric::real_compare(r, case_real(value_type, ref));
    const std::string_view t = text_at(ref);
    const int c = runtime::compare$bytes(static_cast<int32_t>(s.size()), s.data(), static_cast<int32_t>(t.size()), t.data());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  bool equals_text(int32_t ref) const { return text_at(ref) == s; }
};

bool relation_holds(int relation, int c) {
  switch (relation) {
    case 12: return c == 0;
    case 13: return c < 0;
    case 14: return c <= 0;
    case 15: return c != 0;
    case 16: return c > 0;
    case 17: return c >= 0;
    default: return false;
  }
}

bool record_fits(const Selector& sel, PCODE_INSTR* rec) {
  const auto c = operands<compiler::CaseOperands>(rec);
  const unsigned char* fields = rec->operands + sizeof(compiler::CaseOperands);
  switch (c.flags & 0x0F) {
    case compiler::kCaseElse:
      return true;
    case compiler::kCaseCondition: {
      compiler::CaseValueFields f;
      std::memcpy(&f, fields, sizeof f);
      run_case_code(f.low_code, rec);
      // A REAL condition (a CASE line under a SELECT without selector) is
      // taken as the INTEGER it converts to, as an IF condition is.
      return case_integer(c.value_type, f.low) != 0;
    }
    case compiler::kCaseValue: {
      compiler::CaseValueFields f;
      std::memcpy(&f, fields, sizeof f);
      run_case_code(f.low_code, f.high_code ? at(f.high_code) : rec);
      if (sel.type == compiler::kString && f.high_code == 0) return sel.equals_text(f.low);
      if (sel.compare(c.value_type, f.low) < 0) return false;
      if (f.high_code == 0) return sel.compare(c.value_type, f.low) <= 0;
      run_case_code(f.high_code, rec);
      return sel.compare(c.value_type, f.high) <= 0;
    }
    case compiler::kCaseRelation: {
      compiler::CaseRelationFields f;
      std::memcpy(&f, fields, sizeof f);
      run_case_code(f.code, rec);
      return relation_holds(f.relation, sel.compare(c.value_type, f.value));
    }
    default:
      return false;
  }
}

void select_walk(const Selector& sel) {
  PCODE_INSTR* self = pcode$current;
  const auto s = operands<compiler::SelectOperands>(self);
  for (PCODE_INSTR* rec = at(s.first_case); rec != nullptr;
       rec = at(operands<compiler::CaseOperands>(rec).next_case)) {
    pcode$current = self;  // an error in a CASE value is reported at the SELECT
    if (record_fits(sel, rec)) {
      pcode$current = next_instruction(rec);
      return;
    }
  }
  pcode$current = self;
  runtime::signal_error(status::SELNOMATCH);
}

}  // namespace

bool logical_value(int32_t reference, const char* extra) {
  const int32_t v = integer_at(reference);
  if (v < -2 || v > 1) {
    if (extra) runtime::signal_error_text(status::NOT0OR1, extra);
    runtime::signal_error(status::NOT0OR1);
  }
  return v != 0;
}

void pcode$jump() { pcode$current = at(operands<compiler::JumpOperands>(pcode$current).target); }

void pcode$goto() { pcode$current = at(operands<compiler::GotoOperands>(pcode$current).target); }

void pcode$if() {
  const auto f = operands<compiler::IfOperands>(pcode$current);
  pcode$current = logical_value(f.condition) ? next_instruction(pcode$current) : at(f.otherwise);
}

void pcode$case() {
  const auto c = operands<compiler::CaseOperands>(pcode$current);
  pcode$current = (c.flags & compiler::kCaseFollows) ? next_instruction(pcode$current) : at(c.otherwise);
}

void pcode$for_integer() {
  const auto f = operands<compiler::ForOperands>(pcode$current);
  const int32_t start = integer_at(f.start);
  compiler::IntegerLoopArea area{f.limit < 0 ? INT32_MAX : integer_at(f.limit), f.step < 0 ? 1 : integer_at(f.step)};
  std::memcpy(symbol_value(f.index), &start, sizeof start);
  std::memcpy(reinterpret_cast<void*>(f.loop_area), &area, sizeof area);
  const bool skip = area.step < 0 ? start < area.limit : start > area.limit;
  pcode$current = skip ? at(f.exit) : next_instruction(pcode$current);
}

void pcode$for_real() {
  const auto f = operands<compiler::ForOperands>(pcode$current);
  const REAL start = real_at(f.start);
  const REAL limit = f.limit < 0 ? REAL{int64_t{1} << 62, 0} : real_at(f.limit);
  const REAL step = f.step < 0 ? REAL{1, 0} : real_at(f.step);
  compiler::RealLoopArea area{limit.whole, limit.fraction, step.whole, step.fraction,
                              static_cast<uint8_t>(numeric::real_is_negative(step) ? 0 : 1)};
  std::memcpy(symbol_value(f.index), &start, sizeof start);
  std::memcpy(reinterpret_cast<void*>(f.loop_area), &area, sizeof area);
  const int c = numeric::real_compare(start, limit);
  const bool skip = area.upward ? c > 0 : c < 0;
  pcode$current = skip ? at(f.exit) : next_instruction(pcode$current);
}

// A NEXT whose loop record was never linked (a program that did not pass
// the post-compile checks) ends the run as END does.
bool unlinked(const compiler::NextOperands& n) {
  if (n.loop_record != 0) return false;
  pcode$end_statement();
  return true;
}

void nexti_fast() {
  PCODE_INSTR* instr = pcode$current;
  compiler::JumpTarget loop_record;
  std::memcpy(&loop_record, instr->operands + offsetof(compiler::NextOperands, loop_record), sizeof loop_record);
  if (loop_record == 0) {
    pcode$end_statement();
    return;
  }
  (void)next$unit_step(instr, loop_record);
}

void nexti() {
  int32_t unit_step;
  std::memcpy(&unit_step, pcode$current->operands + offsetof(compiler::NextOperands, unit_step), sizeof unit_step);
  if (unit_step != 0) return nexti_fast();
  const auto n = operands<compiler::NextOperands>(pcode$current);
  if (unlinked(n)) return;
  compiler::IntegerLoopArea area;
  std::memcpy(&area, reinterpret_cast<const void*>(n.loop_record), sizeof area);
  void* storage = symbol_value(n.variable);
  int32_t v;
  std::memcpy(&v, storage, sizeof v);
  v = wrapping_add(v, area.step);
  std::memcpy(storage, &v, sizeof v);
  const bool ends = area.step < 0 ? v < area.limit : v > area.limit;
  pcode$current = ends ? next_instruction(pcode$current) : at(n.target);
}

void nextf() {
  const auto n = operands<compiler::NextOperands>(pcode$current);
  if (unlinked(n)) return;
  // The limit and the step (the direction byte after them is not needed).
  REAL area[2];
  std::memcpy(area, reinterpret_cast<const void*>(n.loop_record), sizeof area);
  const REAL limit = area[0];
  void* storage = symbol_value(n.variable);
  REAL v;
  std::memcpy(&v, storage, sizeof v);
  bool again;
  if (n.unit_step != 0) {
    // Adding 1 to the whole part alone keeps the normal form only while the
    // fraction is not negative (-0.5 + 1 is 0.5): other values take the full sum.
    if (v.fraction >= 0 && v.whole < INT64_MAX) v.whole += 1;
    else v = numeric::real_plus(v, REAL{1, 0});
    again = numeric::real_compare(v, limit) <= 0;
  } else {
    const REAL step = area[1];
    v = numeric::real_plus(v, step);
    const int c = numeric::real_compare(v, limit);
    again = numeric::real_is_negative(step) ? c >= 0 : c <= 0;
  }
  std::memcpy(storage, &v, sizeof v);
  pcode$current = again ? at(n.target) : next_instruction(pcode$current);
}

void nextstr() { pcode$current = at(operands<compiler::ForEachOperands>(pcode$current).target); }

void pcode$while() {
  const auto w = operands<compiler::ConditionJumpOperands>(pcode$current);
  pcode$current = logical_value(w.condition) ? next_instruction(pcode$current) : at(w.target);
}

void pcode$until() {
  const auto w = operands<compiler::ConditionJumpOperands>(pcode$current);
  pcode$current = logical_value(w.condition) ? at(w.target) : next_instruction(pcode$current);
}

void pcode$guard() {
  const auto w = operands<compiler::ConditionJumpOperands>(pcode$current);
  pcode$current = logical_value(w.condition, "Invalid GUARD statement") ? next_instruction(pcode$current)
                                                                         : at(w.target);
}

void pcode$assert() {
  const auto a = operands<compiler::AssertOperands>(pcode$current);
  if (logical_value(a.condition)) {
    pcode$current = next_instruction(pcode$current);
    return;
  }
  runtime::signal_error_text(status::ASSERTION_FAILED, a.message < 0 ? std::string_view{} : text_at(a.message));
}

void pcode$select() { select_walk(Selector{}); }

void selectcasei() {
  Selector s;
  s.type = compiler::kInteger;
  s.i = integer_at(operands<compiler::SelectOperands>(pcode$current).selector);
  select_walk(s);
}

void selectcasef() {
  Selector s;
  s.type = compiler::kReal;
  s.r = real_at(operands<compiler::SelectOperands>(pcode$current).selector);
  select_walk(s);
}

void selectcases() {
  Selector s;
  s.type = compiler::kString;
  s.s = std::string(text_at(operands<compiler::SelectOperands>(pcode$current).selector));
  select_walk(s);
}

void install_post_compile_output() {
  compiler::PostCompileOutput& out = compiler::post_compile_output();
  out.show = [](std::string_view text) { (void)platform::std_write(platform::kStdErr, text.data(), text.size()); };
  out.message_line = [](std::string_view text) {
    const std::string line = std::string(text) + "\n";
    (void)platform::std_write(platform::kStdErr, line.data(), line.size());
  };
  out.count_build_error = [] { ++build_counters().reported_errors; };
  // The unused-variable report also runs in debug mode.
  compiler::variable_report_options().debug_mode = [] { return debug$mode != 0; };
}

}  // namespace tv::interp
