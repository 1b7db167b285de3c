// Development statements at run time: IDE, SHOW (one command of the internal
// debug facility), DUMP of a string and CALL SETUP.
#include "interp/development_handlers.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "compiler/symbol_table.h"
#include "compiler/system_operands.h"
#include "interp/ask_set_hooks.h"
#include "interp/debugger_hooks.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/run_loop.h"
#include "interp/system_handlers.h"
#include "runtime/pass_process.h"
#include "runtime/signal_error.h"
#include "runtime/secret_texts.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"
#include "runtime/system_items.h"

namespace tv::interp {

namespace {

// The site's SETUP program: "setup" under the "kmx_run" logical name, run by
// this tv4gl (pass$command starts tv4gl for a ".tvrun" first word).
constexpr const char kSetupProgram[] = "kmx_run:setup.tvrun";

}  // namespace

// IDE hands the program to the development environment's window, which this
// system does not have: the statement answers 270 NOTYETSUP.
void pcode$ide() { runtime::signal_error(status::NOTYETSUP); }

void pcode$show() {
  int32_t length = 0;
  std::memcpy(&length, pcode$current->operands, sizeof length);
  const std::string text(reinterpret_cast<const char*>(pcode$current->operands) + 12,
                         length > 0 ? size_t(length) : 0);
  // Without the debugger layer there is no debug facility to run it.
  if (debugger_hooks().facility == nullptr) runtime::signal_error(status::NOTYETSUP);
  debugger_hooks().facility(text);
  pcode$current = next_instruction(pcode$current);
}

void pcode$dump() {
  compiler::DumpOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  int32_t channel = -1;
  if (ops.channel >= 0) std::memcpy(&channel, symbol_value(ops.channel), sizeof channel);
  const compiler::SYMBOL_REC* sym = compiler::symbol_record_fast(ops.variable);
  // A computed string has no name of its own: its temporary's is not shown.
  const std::string_view name = (sym->sym_flags & compiler::kSymTemporary) ? std::string_view() : sym->view();
  const auto* d = static_cast<const runtime::DESC_S*>(sym->value);
  // A NODUMP variable, or a text holding a password or key, is never dumped.
  if ((sym->debug_marks & compiler::kDebugNoDump) != 0)
    runtime::signal_error_text(status::NOTALLOWED, "DUMP of a NODUMP variable");
  {
    char* text = nullptr;
    int32_t length = 0;
    runtime::str$text(const_cast<runtime::DESC_S*>(d), &length, &text);
    if (length > 0 && runtime::secret$appears_in(std::string_view(text, size_t(length))))
      runtime::signal_error_text(status::NOTALLOWED, "DUMP of a password or key");
  }
  if (debugger_hooks().string_dump == nullptr) runtime::signal_error(status::NOTYETSUP);
  if (const int st = debugger_hooks().string_dump(channel, name, d); st != 0) runtime::signal_error(st);
  pcode$current = next_instruction(pcode$current);
}

void run$setup_procedure() {
  if (structure_ask_hooks().unlock_all_structures) structure_ask_hooks().unlock_all_structures();
  pass$sync_settings();
  if (auto refresh = run_loop_hooks().screen_refresh) refresh();
  runtime::pass$command(kSetupProgram, 1, true, 0);
  runtime::user_name$refresh(0);
}

void pcode$call_setup() {
  compiler::CallSetupOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  if (ops.one != 1) runtime::fail_with_message("pcode$call_setup: operand is not 1");
  run$setup_procedure();
  pcode$current = next_instruction(pcode$current);
}

}  // namespace tv::interp
