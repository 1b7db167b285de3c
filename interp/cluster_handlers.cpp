// The cluster statement handlers: operands in, row checks, the table layer's
// cluster operations through cluster_hooks().
#include "interp/cluster_handlers.h"

#include <cstring>

#include "compiler/cluster_operands.h"
#include "compiler/pcode.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {

ClusterHooks g_hooks;

template <class Operands>
Operands operands_here() {
  Operands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  return ops;
}

void next() { pcode$current = next_instruction(pcode$current); }

template <class F>
F need(F hook) {
  if (hook == nullptr) runtime::signal_error(status::NOTYETSUP);
  return hook;
}

void raise_if(int st) {
  if (st != 0) runtime::signal_error(st);
}

int32_t integer_of(int32_t ref) {
  int32_t v;
  std::memcpy(&v, symbol_value(ref), sizeof v);
  return v;
}

}  // namespace

ClusterHooks& cluster_hooks() { return g_hooks; }

void pcode$reset_cluster() {
  raise_if(need(g_hooks.clear_values)(operands_here<compiler::ClusterOperands>().cluster));
  next();
}

void pcode$reset_cluster_all() {
  raise_if(need(g_hooks.reset_all)(operands_here<compiler::ClusterOperands>().cluster));
  next();
}

void pcode$delete_from_cluster() {
  const auto ops = operands_here<compiler::DeleteClusterOperands>();
  raise_if(need(g_hooks.delete_rows)(ops.cluster, ops.all != 0));
  next();
}

void pcode$new_cluster_row() {
  raise_if(need(g_hooks.set_row)(operands_here<compiler::NewRowOperands>().cluster, 0));
  next();
}

void pcode$set_cluster_row() {
  const auto ops = operands_here<compiler::ClusterRowOperands>();
  const int32_t row = integer_of(ops.row);
  if (row < 1) runtime::signal_error(status::LBOUNDERR);
  raise_if(need(g_hooks.set_row)(ops.cluster, row));
  next();
}

void pcode$preallocate_cluster() {
  const auto ops = operands_here<compiler::ClusterRowOperands>();
  const int32_t rows = integer_of(ops.row);
  if (rows < 1) runtime::signal_error(status::LBOUNDERR);
  raise_if(need(g_hooks.preallocate)(ops.cluster, rows));
  next();
}

void pcode$copy_cluster() {
  const auto ops = operands_here<compiler::CopyClusterOperands>();
  raise_if(need(g_hooks.copy)(ops.from, ops.to, ops.all != 0, ops.append != 0));
  next();
}

int cluster$extract_begin(int32_t cluster, bool reverse, int32_t unique_column) {
  const int st = need(g_hooks.extract_begin)(cluster, reverse, unique_column);
  if (st != 0 && st != status::NORECORD) runtime::signal_error(st);
  return st;
}

int cluster$reextract_begin(int32_t cluster, bool reverse) {
  const int st = need(g_hooks.reextract_begin)(cluster, reverse);
  if (st != 0 && st != status::NORECORD) runtime::signal_error(st);
  return st;
}

void cluster$extract_sort_by(int32_t cluster, bool ascending, int type, std::string_view bytes) {
  raise_if(need(g_hooks.extract_sort_by)(cluster, ascending, type, bytes));
}

void cluster$extract_cancel(int32_t cluster) { raise_if(need(g_hooks.extract_cancel)(cluster)); }

void cluster$pass(int32_t formal, int32_t caller) { raise_if(need(g_hooks.pass)(formal, caller)); }
void cluster$take_back(int32_t caller) { raise_if(need(g_hooks.take_back)(caller)); }

int cluster$extract_next(int32_t cluster, bool backwards) {
  const int st = need(g_hooks.extract_next)(cluster, backwards);
  if (st != 0 && st != status::EOFINP) runtime::signal_error(st);
  return st;
}

void cluster$extract_collect(int32_t cluster) { raise_if(need(g_hooks.extract_collect)(cluster)); }
void cluster$extract_end(int32_t cluster) { raise_if(need(g_hooks.extract_end)(cluster)); }
void cluster$for_each_begin(int32_t cluster) { raise_if(need(g_hooks.for_each_begin)(cluster)); }

int cluster$for_each_next(int32_t cluster) {
  const int st = need(g_hooks.for_each_next)(cluster);
  if (st != 0 && st != status::EOFINP) runtime::signal_error(st);
  return st;
}

}  // namespace tv::interp
