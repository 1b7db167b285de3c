// RESET GROUP and PRINT GROUP.
#include "interp/group_handlers.h"

#include <cstring>
#include <string>

#include "compiler/cluster_operands.h"
#include "compiler/declarations.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "interp/debug_dump.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/print_handlers.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::interp {

namespace {

// The variable groups a group stands for: itself, or a group of groups'
// members that are groups of variables.
template <class F>
void for_each_variable_group(int32_t n, F f) {
  const compiler::DeclaredGroup* g = compiler::declare$group(n);
  if (g == nullptr) return;
  if (!g->meta) return f(*g);
  for (int32_t member : g->members) {
    const compiler::DeclaredGroup* m = compiler::declare$group(member);
    if (m != nullptr && !m->meta) f(*m);
  }
}

// A scalar variable back to its initial value (0, or the empty text).
void reinitialise(int32_t ref) {
  compiler::SYMBOL_REC* sym = compiler::symbol_record_fast(ref);
  if (sym->storage_kind != compiler::kStorageScalar || sym->value == compiler::kNoStorage) return;
  switch (sym->dtype) {
    case compiler::kInteger: std::memset(sym->value, 0, 4); break;
    case compiler::kReal: std::memset(sym->value, 0, 16); break;
    default: {
      auto* d = static_cast<runtime::DESC_S*>(sym->value);
      if (const int st = runtime::str$copy_text(d, 0, ""); st != 0) runtime::signal_error(st);
      if (sym->dtype == compiler::kDynamic) d->dynamic_type = compiler::kString;
    }
  }
}

void print_line(int32_t channel, const std::string& text) {
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  runtime::str$set_text(&d, static_cast<int32_t>(text.size()), text.data());
  if (const int st = print$to_channels(channel, -1, -1, &d, 2); st != 0) runtime::signal_error(st);
}

}  // namespace

// "name = value": the dump's value text (a text quoted, cut to 255 characters
// with "...", then its length in parentheses; a number as its text).
std::string dump_line(int32_t ref) {
  compiler::SYMBOL_REC* sym = compiler::symbol_record_fast(ref);
  return std::string(sym->view()) + " = " + dump$value_text(ref, false);
}

int dump_variable_value(int32_t channel, int32_t symbol) {
  const std::string line = dump_line(symbol);
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  runtime::str$set_text(&d, static_cast<int32_t>(line.size()), line.data());
  return print$to_channels(channel, -1, -1, &d, 2);
}

void pcode$reset_group() {
  int32_t n;
  std::memcpy(&n, pcode$current->operands, sizeof n);
  for_each_variable_group(n, [](const compiler::DeclaredGroup& g) {
    for (int32_t ref : g.members) reinitialise(ref);
  });
  pcode$current = next_instruction(pcode$current);
}

void pcode$print_group() {
  compiler::PrintGroupOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  int32_t channel = 0;
  if (ops.channel != -1) {
    std::memcpy(&channel, symbol_value(ops.channel), sizeof channel);
    if (channel < 1) runtime::signal_error(status::BADCHANNEL);
  }
  for_each_variable_group(ops.group, [&](const compiler::DeclaredGroup& g) {
    print_line(channel, "--- Group " + g.name + " ---");
    for (int32_t ref : g.members)
      if (const int st = dump_variable_value(channel, ref); st != 0) runtime::signal_error(st);
    print_line(channel, "");
  });
  pcode$current = next_instruction(pcode$current);
}

}  // namespace tv::interp
