// OPEN #n, OPEN FILE var, OPEN STRUCTURE and CLOSE TABLE name.
#include "interp/open_handlers.h"

#include <cstring>
#include <string>

#include "compiler/compiler_host.h"
#include "compiler/open_operands.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "interp/assign.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/program_control.h"
#include "numeric/real.h"
#include "runtime/channel_block.h"
#include "runtime/safe_mode.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {

OpenHooks g_hooks;
StructureOpenHooks g_structure_hooks;

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != b[i]) return false;
  }
  return true;
}

std::string_view text_of(int32_t ref) { return ref < 0 ? std::string_view() : string$value(ref); }

int32_t integer_of(int32_t ref) { return *static_cast<const int32_t*>(symbol_value(ref)); }

}  // namespace

OpenHooks& open_hooks() { return g_hooks; }
StructureOpenHooks& structure_open_hooks() { return g_structure_hooks; }

int openstr$access(int code, bool has_text, std::string_view text) {
  if (!has_text) return code;
  if (equal_nocase(text, "input")) return 3;
  if (equal_nocase(text, "outin")) return 4;
  return -1;
}

int open$access(int code, bool has_text, std::string_view text) {
  if (!has_text) return code;
  if (equal_nocase(text, "input")) return 0;
  if (equal_nocase(text, "output")) return 2;
  if (equal_nocase(text, "outin")) return 1;
  return -1;
}

bool open$refused_in_safe_mode(int access, bool lock) { return access != 0 || lock; }

void pcode$open() {
  compiler::PCODE_INSTR* instr = pcode$current;
  compiler::OpenOperands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  const int access = open$access(ops.access, ops.access_text >= 0, text_of(ops.access_text));
  if (access < 0) runtime::signal_error(status::BADFILEATTRIB);
  const bool lock = (ops.bits_a & compiler::kOpenALock) != 0;
  if (runtime::safe_mode$on() && open$refused_in_safe_mode(access, lock))
    runtime::signal_error_text(status::NOTALLOWED, "Only read or input access is allowed in SAFE mode");
  OpenArgs args;
  args.access = access;
  args.lock = lock ? 1 : 0;
  args.timeout = ops.timeout > 0 ? integer_of(ops.timeout) : 0;
  if (args.timeout < 0) args.timeout = 0;
  args.flags = ((ops.bits_a & compiler::kOpenAUnformatted) ? 1 : 0) | ((ops.bits_a & compiler::kOpenAOptimize) ? 2 : 0) |
               ((ops.bits_b & compiler::kOpenBDefaultRead) ? 4 : 0) | ((ops.bits_b & compiler::kOpenBShare) ? 16 : 0);
  int channel;
  if (ops.bits_b & compiler::kOpenBFileVar) {
    channel = g_hooks.next_free_channel ? g_hooks.next_free_channel() : -1;
    // The variable keeps the number even when the open then fails.
    if (ops.target_type == 2) {
      numeric::REAL r{channel, 0};
      assign$value(instr->operands + sizeof ops, &r);
    } else {
      int32_t n = channel;
      assign$value(instr->operands + sizeof ops, &n);
    }
  } else {
    channel = integer_of(ops.channel);
  }
  const std::string name(text_of(ops.name));
  if (const int st = runtime::safe_mode$check_path(name); st != 0)
    runtime::signal_error_text(st, "Accessing this file is not allowed in SAFE mode");
  if (ops.bits_b & compiler::kOpenBUnique) {
    if (!g_hooks.open_temporary) runtime::signal_error(status::NOTYETSUP);
    const int st = g_hooks.open_temporary(channel, name, args);
    if (st != 0) runtime::signal_error_text(st, name);
  } else if (channel != -1) {
    args.data = text_of(ops.data);
    args.header = text_of(ops.header);
    args.verb = text_of(ops.verb);
    args.password = text_of(ops.password);
    args.reference = text_of(ops.reference);
    if (!g_hooks.open_user) runtime::signal_error(status::NOTYETSUP);
    const int st = g_hooks.open_user(channel, name, args);
    if (st != 0) runtime::signal_error_text(st, name);
  }
  pcode$current = next_instruction(instr);
}

void pcode$open_structure() {
  compiler::PCODE_INSTR* instr = pcode$current;
  compiler::OpenOperands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  const int access = openstr$access(ops.access, ops.access_text >= 0, text_of(ops.access_text));
  if (access < 0) runtime::signal_error(status::BADFILEATTRIB);
  const bool input_only = access == 3 && ops.data_file < 0;
  const std::string name(text_of(ops.name));
  if (const int st = runtime::safe_mode$check_path(name); st != 0)
    runtime::signal_error_text(st, "Accessing this table is not allowed in SAFE mode");
  if (runtime::safe_mode$on() && !input_only)
    runtime::signal_error_text(status::NOTALLOWED, "Only INPUT access is allowed in SAFE mode");
  compiler::SYMBOL_REC* sym = compiler::symbol$record(ops.channel);
  if (sym == nullptr) runtime::signal_error(status::BUGCHECK);
  if (sym->value == compiler::kNoStorage) compiler::alloc$variable(sym);
  if (!g_structure_hooks.open) runtime::signal_error(status::NOTYETSUP);
  StructureOpenArgs args;
  args.name = name;
  const std::string data_file(text_of(ops.data_file));
  args.data_file = data_file;
  args.access = access;
  args.lock = (ops.bits_a & compiler::kOpenALock) != 0;
  args.optimize = (ops.bits_a & compiler::kOpenAOptimize) != 0;
  const std::string structure_name(sym->view());
  args.structure_name = structure_name;
  int slot = 0;
  std::string error_text;
  const int st = g_structure_hooks.open(&slot, args, &error_text);
  if (st != 0) runtime::signal_error_text(st, error_text);
  sym->dimensions = static_cast<uint16_t>(slot);
  pcode$current = next_instruction(instr);
}

void pcode$close_structure() {
  compiler::PCODE_INSTR* instr = pcode$current;
  int32_t table = -1;
  std::memcpy(&table, instr->operands, sizeof table);
  compiler::SYMBOL_REC* sym = compiler::symbol$record(table);
  if (sym == nullptr) runtime::signal_error(status::BUGCHECK);
  const int slot = sym->dimensions;
  sym->dimensions = 0;
  if (slot != 0) {
    if (!g_structure_hooks.close) runtime::signal_error(status::NOTYETSUP);
    std::string error_text;
    const int st = g_structure_hooks.close(slot, &error_text);
    if (st != 0) runtime::signal_error_text(st, error_text);
  }
  pcode$current = next_instruction(instr);
}

}  // namespace tv::interp
