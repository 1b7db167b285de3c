// Handlers of the system variables (_STATUS, _ERROR, _ROUTINE$ ...) and of the
// program-state functions that read where the last error happened (EXLINE,
// EXLABEL$), the operating system's message texts (SYSTEXT$), the type of an
// expression text (ETYPE) and a variable's description (TYPEOF$). Each reads a
// word kept by another part of the system; none keeps state of its own.
#include <string>
#include <string_view>

#include "builtins/console_services.h"
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/program_state.h"
#include "builtins/side_result.h"
#include "compiler/codegen.h"
#include "compiler/eval_cache.h"
#include "compiler/program_lines.h"
#include "compiler/symbol_table.h"
#include "interp/command_line.h"
#include "interp/dispatch.h"
#include "interp/error_signal.h"
#include "interp/routine_calls.h"
#include "interp/run_prepare.h"
#include "interp/run_state.h"
#include "interp/run_timer.h"
#include "runtime/clock_dates.h"
#include "runtime/external_routines.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"
#include "runtime/system_items.h"
#include "runtime/system_results.h"

namespace tv::builtins {
namespace {

void store_text(const IntrinsicFrame& f, std::string_view text) {
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), int32_t(text.size()), text.data()));
}

uint8_t* integer_variable(int32_t value) {
  IntrinsicFrame f;
  f.store_integer(value);
  return f.finish();
}

uint8_t* string_variable(std::string_view value) {
  IntrinsicFrame f;
  store_text(f, value);
  return f.finish();
}

// The type code DTYPE gives: 1 STRING (dynamic without a type too), 2 INTEGER, 3 REAL.
int32_t type_code(int dtype) {
  return dtype == runtime::kDtypeInteger ? 2 : dtype == runtime::kDtypeReal ? 3 : 1;
}

}  // namespace

InputFlags& input_flags() {
  static InputFlags flags;
  return flags;
}

ExtractCounters& extract_counters() {
  static ExtractCounters counters;
  return counters;
}

ProgramStateServices& program_state_services() {
  static ProgramStateServices services;
  return services;
}

// _INTEGER: the low 32 bits of the side-result word.
uint8_t* fn$_integer() {
  return integer_variable(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(side_result()))));
}

uint8_t* fn$_back() { return integer_variable(input_flags().back); }
uint8_t* fn$_exit() { return integer_variable(input_flags().exit); }
uint8_t* fn$_help() { return integer_variable(input_flags().help); }
uint8_t* fn$_reply() { return string_variable(input_flags().reply); }

// _TERMINATOR$: the name of the key that ended the last input.
uint8_t* fn$_terminator() {
  const auto name = program_state_services().key_name;
  return string_variable(name != nullptr ? name(input_flags().terminator) : std::string());
}

// _CHANNEL: the lowest free user channel 0..238, -1 when all are open.
uint8_t* fn$_channel() {
  const auto free_channel = program_state_services().free_user_channel;
  if (free_channel == nullptr) runtime::signal_error(status::NOTYETSUP);
  return integer_variable(free_channel());
}

uint8_t* fn$_debug() { return integer_variable(interp::debug$mode != 0 || interp::run_modes().debug != 0 ? 1 : 0); }
uint8_t* fn$_test() { return integer_variable(interp::run_modes().test != 0 ? 1 : 0); }
uint8_t* fn$_error() { return integer_variable(interp::call_stack().error_flag); }
uint8_t* fn$_yield() { return integer_variable(interp::call_stack().yielding); }
uint8_t* fn$_collected() { return integer_variable(extract_counters().collected); }
uint8_t* fn$_pointer() { return integer_variable(extract_counters().pointer); }
uint8_t* fn$_status() { return integer_variable(runtime::last_system_error.load()); }
// _STRING: the side-result string (a "char* " external routine's text, the
// working value the last validation left).
uint8_t* fn$_string() { return string_variable(runtime::string_result()); }

// _REAL: the last external routine's result read as a REAL.
uint8_t* fn$_real() {
  IntrinsicFrame f;
  const runtime::ExternalResult& r = runtime::last_external_result();
  f.store_real(r.value, r.zero);
  return f.finish();
}

// _ELAPSED: seconds since the run started or the last START TIMER, to the
// millisecond.
uint8_t* fn$_elapsed() {
  IntrinsicFrame f;
  numeric::REAL seconds;
  interp::elapsed$seconds(&seconds, 0);
  f.store_real(seconds.whole, seconds.fraction);
  return f.finish();
}

// _ROUTINE$: the routine being run without its trailing "$", "MAIN" in the main
// program. Folded at compile time, where it names the routine being compiled.
uint8_t* fn$_routine() {
  std::string name;
  if (compiler::cg$folding()) {
    name = compiler::label$current_routine();
  } else if (interp::pcode$current != nullptr && interp::pcode$current->line_ref > 0 &&
             compiler::program$exists()) {
    name = compiler::routine$name_of(interp::pcode$current);
  }
  if (name.empty()) name = "MAIN";
  if (name.size() > 1 && name.back() == '$') name.pop_back();
  return string_variable(name);
}

// EXLINE: the source line number of the last error.
uint8_t* fn$exline() { return integer_variable(interp::last$error_place().line); }

// EXLABEL$: where the last error happened, or the current statement when no
// error is recorded.
uint8_t* fn$exlabel$() {
  const interp::ErrorPlace& place = interp::last$error_place();
  if (!place.place.empty()) return string_variable(place.place);
  std::string here = "Immediate";
  if (interp::pcode$current != nullptr && compiler::program$exists())
    here = compiler::routine$line_text(compiler::current_program(), interp::pcode$current);
  return string_variable(here);
}

// SYSTEXT$([n = the system status word]): the system's text for error n.
uint8_t* fn$systext$() {
  IntrinsicFrame f;
  const int32_t code = f.has(1) ? f.integer(1) : runtime::last_system_error.load();
  std::string text;
  (void)runtime::system_message_text(code, 511, &text);
  store_text(f, text);
  return f.finish();
}

// ETYPE(text$): the type code of the expression's result, compiled, not run.
uint8_t* fn$etype() {
  IntrinsicFrame f;
  compiler::EvalEntry* entry = nullptr;
  const int st = compiler::eval$cache_find(entry, f.string(1));
  if (st != 0) {
    const ArgText t = arg_text(f.string(1));
    runtime::signal_error_text(st, std::string_view(t.p, static_cast<size_t>(t.n)));
  }
  const compiler::SYMBOL_REC* rec = compiler::symbol$record(entry->result);
  f.store_integer(type_code(rec != nullptr ? rec->dtype : 0));
  return f.finish();
}

// TYPEOF$(x): "Name:" and the name, then ", Dtype:" and the current type word.
uint8_t* fn$typeof() {
  IntrinsicFrame f;
  const compiler::SYMBOL_REC* rec = compiler::symbol$record(f.reference(1));
  std::string text = "Name:";
  text += (rec->sym_flags & compiler::kSymTemporary) != 0 ? std::string("*Literal* ") : std::string(rec->view());
  text += ", Dtype:";
  int dtype = rec->dtype;
  if (dtype == compiler::kDynamic) dtype = static_cast<const runtime::DESC_S*>(f.value(1))->dynamic_type;
  text += dtype == runtime::kDtypeInteger ? "Integer " : dtype == runtime::kDtypeReal ? "Real " : "String ";
  if (text.size() > 511) text.resize(511);
  store_text(f, text);
  return f.finish();
}

}  // namespace tv::builtins
