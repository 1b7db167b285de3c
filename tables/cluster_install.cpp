// The cluster layer's start-up: the interpreter's cluster hooks, the lookup
// and column-statistics built-ins' hooks, the row key of the shared routines
// and the release of every cluster at a run's reset.
#include "builtins/cluster_columns.h"
#include "builtins/cluster_lookup.h"
#include "builtins/program_state.h"
#include "interp/cluster_handlers.h"
#include "interp/run_prepare.h"
#include "runtime/shared_routines.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "builtins/json_functions.h"
#include "tables/cluster_io.h"
#include "tables/cluster_store.h"

namespace tv::tables {

namespace {

// The cluster that keeps the rows of a statement's cluster (every compiled
// number names one), with that cluster's variables bound.
Cluster& at(int32_t n) {
  Cluster* c = cluster_use(n);
  if (c == nullptr) runtime::signal_error(status::NEEDSTRUCT);
  return *c;
}

void publish_extracted(const Cluster& c) { builtins::extract_counters().collected = c.extracted; }

int ask(int32_t n, int item, int64_t* number, std::string* text) {
  Cluster& c = at(n);
  cluster_sync(c);
  const bool rows = c.rows_used > 0;
  switch (item) {
    case 0: *number = static_cast<int64_t>(c.columns.size()); break;
    case 1: *number = rows ? c.current_row : 0; break;
    case 2: *text = cluster_column_names(n); break;
    case 3: *number = rows ? c.extracted : 0; break;
    case 5: *number = c.rows_used; break;
    default: *number = 0; break;
  }
  return 0;
}

}  // namespace

void install_clusters() {
  interp::ClusterHooks& h = interp::cluster_hooks();
  h.clear_values = [](int32_t n) { return cluster_clear_values(at(n)), 0; };
  h.reset_all = [](int32_t n) { return cluster_reset(at(n)), 0; };
  h.delete_rows = [](int32_t n, bool all) {
    if (all) cluster_reset(at(n));
    else cluster_delete_row(at(n));
    return 0;
  };
  h.set_row = [](int32_t n, int32_t row) { return cluster_set_row(at(n), row); };
  h.preallocate = [](int32_t n, int32_t rows) {
    Cluster& c = at(n);
    (void)cluster_set_row(c, rows);
    cluster_reset(c);
    return 0;
  };
  h.ask = ask;
  h.copy = [](int32_t from, int32_t to, bool all, bool append) { return cluster_copy(at(from), at(to), all, append); };
  h.extract_begin = [](int32_t n, bool reverse, int32_t unique_column) {
    Cluster& c = at(n);
    const int st = cluster_extract_begin(c, reverse, unique_column);
    publish_extracted(c);
    return st;
  };
  h.extract_next = [](int32_t n, bool backwards) {
    Cluster& c = at(n);
    const int st = cluster_extract_next(c, backwards);
    if (c.unique_column > 0) publish_extracted(c);
    return st;
  };
  h.reextract_begin = [](int32_t n, bool reverse) {
    Cluster& c = at(n);
    const int st = cluster_reextract_begin(c, reverse);
    publish_extracted(c);
    return st;
  };
  h.extract_sort_by = [](int32_t n, bool ascending, int type, std::string_view bytes) {
    return cluster_extract_sort_by(at(n), ascending, type, bytes);
  };
  h.extract_collect = [](int32_t n) { return cluster_extract_collect(at(n)); };
  h.extract_end = [](int32_t n) {
    Cluster& c = at(n);
    const int st = cluster_extract_end(c);
    publish_extracted(c);
    return st;
  };
  h.extract_cancel = [](int32_t n) {
    Cluster& c = at(n);
    cluster_extract_cancel(c);
    publish_extracted(c);
    return 0;
  };
  h.pass = cluster_pass;
  h.take_back = [](int32_t caller) { return at(caller), 0; };
  h.for_each_begin = [](int32_t n) { return cluster_for_each_begin(at(n)), 0; };
  h.for_each_next = [](int32_t n) { return cluster_for_each_next(at(n)); };
  h.transfer = cluster_transfer;
  builtins::cluster_json_hook() = [](int32_t n, int32_t row, std::string* out) { return cluster$to_json(n, row, *out); };

  builtins::ClusterLookupHooks& l = builtins::cluster_lookup_hooks();
  l.find_row = [](int32_t n, int32_t column, std::string_view key, int32_t occurrence, int sensitivity,
                  int32_t* count) { return cluster_find_row(n, column, key, occurrence, sensitivity, *count); };
  l.current_row = [](int32_t n) {
    Cluster* c = cluster_use(n);
    return c != nullptr && c->rows_used > 0 ? c->current_row : 0;
  };
  l.set_row = [](int32_t n, int32_t row) { (void)cluster_set_row(at(n), row); };
  l.row_count = [](int32_t n) {
    Cluster* c = cluster_use(n);
    return c != nullptr ? c->rows_used : 0;
  };

  builtins::cluster_column_hooks().cells = [](int32_t n, int32_t column, builtins::ColumnCells& out) {
    Cluster* c = cluster_use(n);  // a routine's cluster parameter reads its caller's rows
    if (c == nullptr || column < 1 || column > static_cast<int32_t>(c->columns.size())) return false;
    cluster_sync(*c);
    const ClusterColumn& col = c->columns[static_cast<size_t>(column - 1)];
    out.rows = c->initialised ? c->rows_used : 0;
    out.dtype = col.dtype;
    out.ints = col.ints.data();
    out.reals = col.reals.data();
    return true;
  };

  runtime::ClusterRowHooks rows;
  rows.alias = [](int32_t n) {
    const Cluster* c = cluster_at(n);
    return c != nullptr ? c->alias : int32_t{0};
  };
  rows.rows = [](int32_t n, int32_t* row_count, int32_t* current_row) {
    Cluster* c = cluster_use(n);
    if (c == nullptr) return false;
    *row_count = c->rows_used;
    *current_row = c->current_row;
    return true;
  };
  runtime::set_cluster_row_hooks(rows);

  interp::run_reset_hooks().free_clusters = clusters_free_all;
}

}  // namespace tv::tables
