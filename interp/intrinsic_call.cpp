// One built-in call from expression code, and operand references to values.
#include "interp/intrinsic_call.h"

#include <cstring>

#include "compiler/symbol_table.h"
#include "runtime/shared_routines.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::interp {

uint8_t* expr$cursor = nullptr;

namespace {
const IntrinsicHandler* g_handlers = nullptr;
const IntrinsicValueFunctions* g_value_functions = nullptr;
}

void set_intrinsic_handlers(const IntrinsicHandler* table) { g_handlers = table; }
const IntrinsicHandler* intrinsic_handlers() { return g_handlers; }
void set_intrinsic_value_functions(const IntrinsicValueFunctions* table) { g_value_functions = table; }
const IntrinsicValueFunctions* intrinsic_value_functions() { return g_value_functions; }

uint8_t* intrinsic_call(int op, uint8_t* after_op) {
  if (op < kIntrinsicFirstSlot || op >= kIntrinsicSlots)
    runtime::fail_with_message("expression code holds an operation beyond the built-in table");
  const IntrinsicHandler handler = g_handlers != nullptr ? g_handlers[op] : nullptr;
  if (handler == nullptr) runtime::signal_error(status::NOTYETSUP);
  // The evaluator's own cursor survives a handler that runs expression code
  // itself (EVAL): save it around the call.
  uint8_t* const saved = expr$cursor;
  expr$cursor = after_op;
  struct Restore {
    uint8_t* saved;
    ~Restore() { expr$cursor = saved; }
  } restore{saved};
  handler();
  return expr$cursor;
}

int32_t operand_reference(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}

void* operand_value(int32_t reference) {
  // A reference into the current program's table is read there directly; any
  // other (predefined symbols, tools and tests without a program) goes through
  // the runtime's symbol-area hooks.
  compiler::NameTable* t = compiler::symbol_current_table;
  if (t != nullptr && reference >= 0 && reference < t->used()) return t->symbol(reference)->value;
  void* record = runtime::symbol$address(static_cast<uint32_t>(reference));
  if (record == nullptr) runtime::fail_with_message("operand reference names no symbol");
  void* value = nullptr;
  std::memcpy(&value, record, sizeof value);  // the value pointer opens every symbol record
  return value;
}

void* ifunc$arg_value(int i) { return operand_value(operand_reference(expr$cursor + 4 * (i - 1))); }

}  // namespace tv::interp
