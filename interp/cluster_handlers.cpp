// The cluster statement handlers: operands in, row checks, the table layer's
// cluster operations through cluster_hooks().
#include "interp/cluster_handlers.h"

#include <cstring>

#include "compiler/cluster_operands.h"
#include "compiler/pcode.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/program_control.h"
#include "runtime/safe_mode.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {

ClusterHooks g_hooks;

void next() { pcode$current = next_instruction(pcode$current); }

void raise_if(int st) {
  if (st != 0) runtime::signal_error(st);
}

int32_t integer_of(int32_t ref) {
  int32_t v;
  std::memcpy(&v, symbol_value(ref), sizeof v);
  return v;
}

std::optional<std::string_view> text_of(int32_t ref) {
  if (ref < 0) return std::nullopt;
  return string$value(ref);
}

// The channel and NAME checks every transfer makes, then the table layer's
// work; a failure is raised with the text the work left.
void transfer(ClusterTransfer& t, int32_t channel_ref) {
  auto* hook = need_hook(g_hooks.transfer);
  if (channel_ref >= 0) {
    t.channel = integer_of(channel_ref);
    if (t.channel < 1) runtime::signal_error(status::BADCHANNEL);
  }
  if (t.name) {
    if (const int st = runtime::safe_mode$check_path(*t.name); st != 0)
      runtime::signal_error_text(st, "Accessing this file is not allowed in SAFE mode");
    // SAFE mode allows no file to be written (as OPEN allows input only).
    if (t.opcode != 204 && runtime::safe_mode$on())
      runtime::signal_error_text(status::NOTALLOWED, "Only read or input access is allowed in SAFE mode");
  }
  std::string text;
  const int st = hook(t, &text);
  if (st != 0) runtime::signal_error_text(st, text);
}

void input_or_write(int opcode) {
  (void)need_hook(g_hooks.transfer);  // before any operand is read
  const auto ops = operands_here<compiler::ClusterInputOperands>();
  ClusterTransfer t;
  t.opcode = opcode;
  t.cluster = ops.cluster;
  t.name = text_of(ops.name);
  t.data = text_of(ops.data);
  t.include = text_of(ops.include);
  t.exclude = text_of(ops.exclude);
  t.match = text_of(ops.match);
  t.field = text_of(ops.field);
  t.record = text_of(ops.record);
  if (ops.headers >= 0) t.headers = integer_of(ops.headers);
  t.tab = (ops.flags & compiler::kClusterTab) != 0;
  t.json = (ops.flags & compiler::kClusterJson) != 0;
  transfer(t, ops.channel);
  next();
}

}  // namespace

ClusterHooks& cluster_hooks() { return g_hooks; }

void pcode$reset_cluster() {
  raise_if(need_hook(g_hooks.clear_values)(operands_here<compiler::ClusterOperands>().cluster));
  next();
}

void pcode$reset_cluster_all() {
  raise_if(need_hook(g_hooks.reset_all)(operands_here<compiler::ClusterOperands>().cluster));
  next();
}

void pcode$delete_from_cluster() {
  const auto ops = operands_here<compiler::DeleteClusterOperands>();
  raise_if(need_hook(g_hooks.delete_rows)(ops.cluster, ops.all != 0));
  next();
}

void pcode$new_cluster_row() {
  raise_if(need_hook(g_hooks.set_row)(operands_here<compiler::NewRowOperands>().cluster, 0));
  next();
}

void pcode$set_cluster_row() {
  const auto ops = operands_here<compiler::ClusterRowOperands>();
  const int32_t row = integer_of(ops.row);
  if (row < 1) runtime::signal_error(status::LBOUNDERR);
  raise_if(need_hook(g_hooks.set_row)(ops.cluster, row));
  next();
}

void pcode$preallocate_cluster() {
  const auto ops = operands_here<compiler::ClusterRowOperands>();
  const int32_t rows = integer_of(ops.row);
  if (rows < 1) runtime::signal_error(status::LBOUNDERR);
  raise_if(need_hook(g_hooks.preallocate)(ops.cluster, rows));
  next();
}

void pcode$copy_cluster() {
  const auto ops = operands_here<compiler::CopyClusterOperands>();
  raise_if(need_hook(g_hooks.copy)(ops.from, ops.to, ops.all != 0, ops.append != 0));
  next();
}

void pcode$cluster_input() { input_or_write(204); }
void pcode$write_cluster() { input_or_write(205); }

void pcode$print_cluster() {
  (void)need_hook(g_hooks.transfer);  // before any operand is read
  const auto ops = operands_here<compiler::PrintClusterOperands>();
  ClusterTransfer t;
  t.opcode = 206;
  t.cluster = ops.cluster;
  t.name = text_of(ops.name);
  t.include = text_of(ops.include);
  t.exclude = text_of(ops.exclude);
  t.field = text_of(ops.field);
  t.record = text_of(ops.record);
  t.header = text_of(ops.headers);
  if (ops.row >= 0) t.row = integer_of(ops.row);
  t.all = ops.all != 0;
  t.tab = ops.tab != 0;
  t.list = ops.list != 0;
  t.unquoted = ops.unquoted != 0;
  transfer(t, ops.channel);
  next();
}

int cluster$extract_begin(int32_t cluster, bool reverse, int32_t unique_column) {
  const int st = need_hook(g_hooks.extract_begin)(cluster, reverse, unique_column);
  if (st != 0 && st != status::NORECORD) runtime::signal_error(st);
  return st;
}

int cluster$reextract_begin(int32_t cluster, bool reverse) {
  const int st = need_hook(g_hooks.reextract_begin)(cluster, reverse);
  if (st != 0 && st != status::NORECORD) runtime::signal_error(st);
  return st;
}

void cluster$extract_sort_by(int32_t cluster, bool ascending, int type, std::string_view bytes) {
  raise_if(need_hook(g_hooks.extract_sort_by)(cluster, ascending, type, bytes));
}

void cluster$extract_cancel(int32_t cluster) { raise_if(need_hook(g_hooks.extract_cancel)(cluster)); }

void cluster$pass(int32_t formal, int32_t caller) { raise_if(need_hook(g_hooks.pass)(formal, caller)); }
void cluster$take_back(int32_t caller) { raise_if(need_hook(g_hooks.take_back)(caller)); }

int cluster$extract_next(int32_t cluster, bool backwards) {
  const int st = need_hook(g_hooks.extract_next)(cluster, backwards);
  if (st != 0 && st != status::EOFINP) runtime::signal_error(st);
  return st;
}

void cluster$extract_collect(int32_t cluster) { raise_if(need_hook(g_hooks.extract_collect)(cluster)); }
void cluster$extract_end(int32_t cluster) { raise_if(need_hook(g_hooks.extract_end)(cluster)); }
void cluster$for_each_begin(int32_t cluster) { raise_if(need_hook(g_hooks.for_each_begin)(cluster)); }

int cluster$for_each_next(int32_t cluster) {
  const int st = need_hook(g_hooks.for_each_next)(cluster);
  if (st != 0 && st != status::EOFINP) runtime::signal_error(st);
  return st;
}

}  // namespace tv::interp
