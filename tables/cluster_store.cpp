// The row store of clusters: binding, rows, copy, reset, delete, collections.
#include "tables/cluster_store.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <sys/mman.h>

#include "compiler/cluster_parser.h"
#include "compiler/compiler_host.h"
#include "compiler/symbol_table.h"
#include "kdx/key_compare.h"
#include "kdx/utlsort.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::tables {

namespace {

std::vector<std::unique_ptr<Cluster>>& all_clusters() {
  static std::vector<std::unique_ptr<Cluster>> clusters;
  return clusters;
}

void* storage_of(int32_t symbol) { return compiler::symbol_record_fast(symbol)->value; }

ColumnValues values_of(const ClusterColumn& col) {
  ColumnValues v;
  v.dtype = col.dtype;
  v.ints = col.ints.data();
  v.reals = col.reals.data();
  v.texts = col.texts.data();
  return v;
}

void mark_all_stale(Cluster& c) {
  for (ClusterColumn& col : c.columns) col.stale = true;
}

// Row `row`'s values become empty.
void clear_row(Cluster& c, int32_t row) {
  const size_t r = static_cast<size_t>(row);
  for (ClusterColumn& col : c.columns) {
    switch (col.dtype) {
      case compiler::kInteger: col.ints[r] = 0; break;
      case compiler::kReal: col.reals[r] = RealBits{}; break;
      default: col.texts[r].clear(); break;
    }
  }
}

// Prepares rows up to `count` (invariant (2)); new rows are free and empty.
void grow(Cluster& c, int32_t count) {
  if (count <= c.rows_allocated) return;
  const size_t n = static_cast<size_t>(count) + 1;
  for (ClusterColumn& col : c.columns) {
    switch (col.dtype) {
      case compiler::kInteger: col.ints.resize(n); break;
      case compiler::kReal: col.reals.resize(n); break;
      default: col.texts.resize(n); break;
    }
  }
  c.state.resize(n, -1);
  c.rows_allocated = count;
  mark_all_stale(c);
}

// Rows up to `row` prepared. Growth by half again keeps appends amortised;
// at least 100 rows ahead.
void make_room(Cluster& c, int32_t row) {
  if (c.rows_allocated >= row) return;
  const int64_t want = std::max<int64_t>(int64_t{row} + 100, int64_t{c.rows_allocated} * 3 / 2);
  grow(c, static_cast<int32_t>(std::min<int64_t>(want, int64_t{kClusterRowsMax} + 1)));
}

void create_rows(Cluster& c) {
  if (c.initialised) return;
  c.initialised = true;
  c.rows_used = c.current_row = c.extracted = 0;
  c.unique_column = -1;
  grow(c, kClusterRowsFirst);
}

// The column variables show row `row` (invariant (1)).
void bind(Cluster& c, int32_t row) {
  c.bound_row = row;
  const size_t r = static_cast<size_t>(row);
  for (size_t i = 0; i < c.columns.size(); ++i) {
    ClusterColumn& col = c.columns[i];
    void* v = storage_of(c.view_symbols[i]);
    if (v == compiler::kNoStorage) continue;
    switch (col.dtype) {
      case compiler::kInteger: std::memcpy(v, &col.ints[r], 4); break;
      case compiler::kReal: std::memcpy(v, &col.reals[r], 16); break;
      default: {
        const std::string& t = col.texts[r];
        if (const int st = runtime::str$copy_text(static_cast<runtime::DESC_S*>(v), static_cast<int32_t>(t.size()),
                                                  t.data());
            st != 0)
          runtime::signal_error(st);
      }
    }
  }
}

// The column variables' values become empty; the rows keep theirs.
void empty_variables(Cluster& c) {
  for (size_t i = 0; i < c.columns.size(); ++i) {
    const ClusterColumn& col = c.columns[i];
    void* v = storage_of(c.view_symbols[i]);
    if (v == compiler::kNoStorage) continue;
    switch (col.dtype) {
      case compiler::kInteger: std::memset(v, 0, 4); break;
      case compiler::kReal: std::memset(v, 0, 16); break;
      default: (void)runtime::str$copy_text(static_cast<runtime::DESC_S*>(v), 0, ""); break;
    }
  }
}

// Makes `row` the current row. REQUIRES: 1 <= row <= rows_allocated.
void make_current(Cluster& c, int32_t row) {
  if (c.state[static_cast<size_t>(row)] != 0) clear_row(c, row);
  c.state[static_cast<size_t>(row)] = 0;
  c.current_row = row;
  bind(c, row);
}

}  // namespace

Cluster* cluster_at(int32_t n) {
  const compiler::ClusterInfo* info = compiler::cluster$info(n);
  if (info == nullptr) return nullptr;
  auto& all = all_clusters();
  if (all.size() < static_cast<size_t>(n)) all.resize(static_cast<size_t>(n));
  auto& slot = all[static_cast<size_t>(n - 1)];
  if (!slot) {
    slot = std::make_unique<Cluster>();
    slot->number = n;
    slot->view = n;
    for (int32_t ref : info->fields) {
      ClusterColumn col;
      col.symbol = ref;
      col.dtype = compiler::symbol$record(ref)->dtype;
      slot->columns.push_back(std::move(col));
      slot->view_symbols.push_back(ref);
    }
  }
  return slot.get();
}

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeBlockFrom = size_t{4} << 20;

size_t huge_block_size(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* column_block_allocate(size_t bytes) {
  if (bytes < kHugeBlockFrom) return ::operator new(bytes);
  const size_t size = huge_block_size(bytes);
  void* p = ::operator new(size, std::align_val_t{kHugePage});
  (void)madvise(p, size, MADV_HUGEPAGE);  // advice only: without it the block has ordinary pages
  return p;
}

void column_block_free(void* p, size_t bytes) {
  if (bytes < kHugeBlockFrom) return ::operator delete(p);
  ::operator delete(p, std::align_val_t{kHugePage});
}

namespace {

// The end of n's alias links. Links never form a cycle (a link is only ever
// made to a root), the bound is a guard.
Cluster* root_of(int32_t n) {
  Cluster* c = cluster_at(n);
  for (int hops = 0; c != nullptr && c->alias != 0 && hops < compiler::kClusterMax; ++hops) c = cluster_at(c->alias);
  return c;
}

// Copies one variable's value into another of the same type.
void copy_variable(int32_t from, int32_t to, uint8_t dtype) {
  void* s = storage_of(from);
  void* t = storage_of(to);
  if (s == compiler::kNoStorage || t == compiler::kNoStorage || s == t) return;
  switch (dtype) {
    case compiler::kInteger: std::memcpy(t, s, 4); break;
    case compiler::kReal: std::memcpy(t, s, 16); break;
    default:
      if (const int st = runtime::str$copy(static_cast<runtime::DESC_S*>(t), static_cast<runtime::DESC_S*>(s), 0);
          st != 0)
        runtime::signal_error(st);
  }
}

// Invariant (5): cluster n's variables become root's view, showing what the
// old view's variables showed (which the bound row receives first).
void switch_view(Cluster& root, int32_t n) {
  if (root.view == n) return;
  Cluster* next = cluster_at(n);
  // Clusters of another shape never share rows (cluster_pass refuses them).
  if (next == nullptr || next->columns.size() != root.columns.size()) return;
  cluster_sync(root);
  for (size_t i = 0; i < root.columns.size(); ++i)
    copy_variable(root.view_symbols[i], next->columns[i].symbol, root.columns[i].dtype);
  root.view = n;
  for (size_t i = 0; i < root.columns.size(); ++i) root.view_symbols[i] = next->columns[i].symbol;
}

}  // namespace

Cluster* cluster_use(int32_t n) {
  Cluster* root = root_of(n);
  if (root != nullptr && root->view != n) switch_view(*root, n);
  return root;
}

int cluster_pass(int32_t formal, int32_t caller) {
  Cluster* f = cluster_at(formal);
  Cluster* from = cluster_at(caller);
  if (f == nullptr || from == nullptr) return status::NEEDSTRUCT;
  if (f->columns.size() != from->columns.size()) return status::INTERR;
  // What the parameter reached before shows its rows through its own
  // variables again.
  if (Cluster* old = root_of(formal); old != nullptr && old->view != old->number) switch_view(*old, old->number);
  Cluster* root = root_of(caller);
  f->alias = root == f ? 0 : root->number;
  (void)cluster_use(formal);
  return 0;
}

void cluster_sync(Cluster& c) {
  const int32_t row = c.bound_row;
  if (row <= 0 || row > c.rows_allocated) return;
  const size_t r = static_cast<size_t>(row);
  for (size_t i = 0; i < c.columns.size(); ++i) {
    ClusterColumn& col = c.columns[i];
    const void* v = storage_of(c.view_symbols[i]);
    if (v == compiler::kNoStorage) continue;
    bool changed = false;
    switch (col.dtype) {
      case compiler::kInteger: {
        int32_t x;
        std::memcpy(&x, v, 4);
        changed = x != col.ints[r];
        col.ints[r] = x;
        break;
      }
      case compiler::kReal: {
        RealBits x;
        std::memcpy(&x, v, 16);
        changed = x.whole != col.reals[r].whole || x.fraction != col.reals[r].fraction;
        col.reals[r] = x;
        break;
      }
      default: {
        int32_t n = 0;
        char* p = nullptr;
        runtime::str$text(const_cast<runtime::DESC_S*>(static_cast<const runtime::DESC_S*>(v)), &n, &p);
        std::string& t = col.texts[r];
        if (t.size() != static_cast<size_t>(n) || (n > 0 && std::memcmp(t.data(), p, static_cast<size_t>(n)) != 0)) {
          changed = true;
          t.assign(p == nullptr ? "" : p, static_cast<size_t>(n));
        }
      }
    }
    if (changed) col.stale = true;  // invariant (3)
  }
}

int cluster_set_row(Cluster& c, int32_t row) {
  cluster_sync(c);
  create_rows(c);
  if (row == 0) row = c.rows_used + 1;
  if (compiler::compile_modes().safe && row > kClusterRowsSafe)
    runtime::signal_error_text(status::NOTALLOWED, "Only a million cluster rows are allowed in SAFE mode");
  if (row > kClusterRowsMax || row < 1) return status::CLUSTER_ARRAY_TOO_BIG;
  make_room(c, row);
  if (c.rows_used < row) {
    c.rows_used = row;
    mark_all_stale(c);
  }
  make_current(c, row);
  return 0;
}

void cluster_unbind(Cluster& c) {
  cluster_sync(c);
  c.bound_row = 0;
}

int cluster_append_unbound(Cluster& c, int32_t& row) {
  create_rows(c);
  row = c.rows_used + 1;
  if (compiler::compile_modes().safe && row > kClusterRowsSafe) return status::NOTALLOWED;
  if (row > kClusterRowsMax) return status::CLUSTER_ARRAY_TOO_BIG;
  make_room(c, row);
  const size_t r = static_cast<size_t>(row);
  if (c.state[r] != 0) clear_row(c, row);
  c.state[r] = 0;
  c.rows_used = row;
  mark_all_stale(c);
  return 0;
}

int cluster_step_row(Cluster& c, bool backwards) {
  cluster_sync(c);
  if (c.rows_used == 0) return status::EOFINP;
  int32_t candidate;
  if (!backwards) {
    if (c.current_row >= c.rows_used) return status::EOFINP;
    candidate = c.current_row + 1;
  } else {
    if (c.current_row < 2) return status::EOFINP;
    candidate = std::min(c.current_row, c.rows_used + 1) - 1;
  }
  const int32_t u = c.unique_column;
  if (u > 0 && u <= static_cast<int32_t>(c.columns.size())) {
    ClusterColumn& col = c.columns[static_cast<size_t>(u - 1)];
    const ColumnIndex& ix = col.index;
    // Only rows the index covers take part; a row is visited when it is the
    // first row of its value, in the stepping direction's order of rows.
    int32_t count = 0;
    if (!backwards) {
      while (candidate <= ix.rows() && !ix.first_of_value(candidate, count)) ++candidate;
      if (candidate > ix.rows()) return status::EOFINP;
    } else {
      if (candidate > ix.rows()) candidate = ix.rows();
      while (candidate >= 1 && !ix.first_of_value(candidate, count)) --candidate;
      if (candidate < 1) return status::EOFINP;
    }
    c.extracted = count;
  }
  make_current(c, candidate);
  return 0;
}

void cluster_clear_values(Cluster& c) {
  cluster_sync(c);
  empty_variables(c);
}

void cluster_reset(Cluster& c) {
  cluster_sync(c);
  empty_variables(c);
  c.bound_row = 0;
  if (!c.initialised) return;
  std::fill(c.state.begin(), c.state.end(), int8_t{-1});
  c.rows_used = c.current_row = c.extracted = 0;
  c.collected.clear();
  c.has_collection = false;
  c.position = 0;
  mark_all_stale(c);
  for (ClusterColumn& col : c.columns) col.index.clear();
}

void cluster_delete_row(Cluster& c) {
  cluster_sync(c);
  if (c.rows_used == 0 || c.current_row == 0 || c.current_row > c.rows_used) return;
  mark_all_stale(c);
  const int32_t cur = c.current_row;
  const int32_t last = c.rows_used;
  if (cur == last) {
    // The row is not freed: the variables keep showing it, and a new row
    // made next is this row again with these values.
    c.rows_used = last - 1;
    return;
  }
  const size_t a = static_cast<size_t>(cur), b = static_cast<size_t>(last);
  for (ClusterColumn& col : c.columns) {
    switch (col.dtype) {
      case compiler::kInteger: col.ints[a] = col.ints[b]; break;
      case compiler::kReal: col.reals[a] = col.reals[b]; break;
      default: std::swap(col.texts[a], col.texts[b]); break;
    }
  }
  // The vacated last row is free and empty; the variables show it.
  c.state[b] = -1;
  clear_row(c, last);
  c.rows_used = last - 1;
  bind(c, last);
}

int cluster_copy(Cluster& from, Cluster& to, bool all, bool append) {
  cluster_sync(from);
  cluster_sync(to);
  const size_t n = std::min(from.columns.size(), to.columns.size());
  mark_all_stale(to);
  if (!all && !append) {
    // The current values of one row.
    for (size_t i = 0; i < n; ++i) {
      void* s = storage_of(from.view_symbols[i]);
      void* t = storage_of(to.view_symbols[i]);
      if (s == compiler::kNoStorage || t == compiler::kNoStorage) continue;
      switch (from.columns[i].dtype) {
        case compiler::kInteger: std::memcpy(t, s, 4); break;
        case compiler::kReal: std::memcpy(t, s, 16); break;
        default:
          if (const int st = runtime::str$copy(static_cast<runtime::DESC_S*>(t), static_cast<runtime::DESC_S*>(s), 0);
              st != 0)
            return st;
      }
    }
    return 0;
  }
  const int32_t rows = from.rows_used;
  const int32_t base = append ? to.rows_used : 0;
  if (rows > 0) {
    const int32_t last = base + rows;
    if (to.rows_allocated < last || !to.initialised) {
      if (const int st = cluster_set_row(to, last); st != 0) return st;
      cluster_sync(to);
    }
    for (int32_t k = 1; k <= rows; ++k) {
      const size_t s = static_cast<size_t>(k), t = static_cast<size_t>(base + k);
      for (size_t i = 0; i < n; ++i) {
        ClusterColumn& a = from.columns[i];
        ClusterColumn& b = to.columns[i];
        switch (a.dtype) {
          case compiler::kInteger: b.ints[t] = a.ints[s]; break;
          case compiler::kReal: b.reals[t] = a.reals[s]; break;
          default: b.texts[t] = a.texts[s]; break;
        }
      }
      to.state[t] = 0;
    }
    if (append) to.rows_used = std::max(to.rows_used, last);
    else to.rows_used = rows;
    make_current(from, rows);
    make_current(to, last);
  } else if (!append) {
    to.rows_used = 0;
  }
  return 0;
}

std::string cluster_column_label(int32_t symbol) {
  std::string_view name = compiler::symbol$record(symbol)->view();
  if (const size_t at = name.rfind('>'); at != std::string_view::npos) name.remove_prefix(at + 1);
  if (!name.empty() && (name.back() == '$' || name.back() == '%' || name.back() == '?')) name.remove_suffix(1);
  std::string piece(name);
  std::replace(piece.begin(), piece.end(), '_', ' ');
  // Names are kept in upper case; the names text gives them as written
  // in lower case.
  for (char& ch : piece) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  return piece;
}

std::string cluster_column_names(int32_t n) {
  const compiler::ClusterInfo* info = compiler::cluster$info(n);
  std::string out;
  if (info == nullptr) return out;
  for (size_t i = 0; i < info->fields.size(); ++i) {
    if (i > 0) out += ',';
    out += cluster_column_label(info->fields[i]);
  }
  return out;
}

void cluster_refresh_index(Cluster& c, int32_t column) {
  cluster_sync(c);
  if (column < 1 || column > static_cast<int32_t>(c.columns.size())) return;
  ClusterColumn& col = c.columns[static_cast<size_t>(column - 1)];
  if (col.stale || !col.index.built() || col.index.rows() != c.rows_used) {
    col.index.build(values_of(col), c.rows_used, col.case_mode == 1);
    col.stale = false;
  }
}

int32_t cluster_find_row(int32_t n, int32_t column, std::string_view key, int32_t occurrence, int sensitivity,
                         int32_t& found_count) {
  found_count = 0;
  Cluster* c = cluster_use(n);
  if (c == nullptr) return 0;
  cluster_sync(*c);
  if (c->rows_used == 0 || column < 1 || column > static_cast<int32_t>(c->columns.size())) return 0;
  ClusterColumn& col = c->columns[static_cast<size_t>(column - 1)];
  col.indexed = true;
  const uint8_t mode = sensitivity == -1 ? col.case_mode : (sensitivity == 1 ? 1 : 0);
  if (mode != col.case_mode) {
    col.case_mode = mode;
    col.stale = true;
  }
  cluster_refresh_index(*c, column);
  int32_t count = 0;
  const int32_t row = col.index.find(values_of(col), key, occurrence, count);
  if (row == 0) return 0;
  found_count = occurrence <= 1 ? count : 1;
  make_current(*c, row);
  return row;
}

namespace {

// A fresh SORT specification (a COLLECT without keys yet).
void fresh_sort(Cluster& c) {
  c.sort_keys.clear();
  c.sort_fixed = false;
  c.keys_given = 0;
  c.entry_length = 4;
  c.entry.clear();
  c.sorted_keys.clear();
}

// Puts `collected` in the order of the SORT keys; rows with equal keys keep
// their collecting order. The keys compare as a sorted table extract's do.
void sort_collection(Cluster& c) {
  if (c.sort_keys.empty() || c.collected.size() < 2) return;
  const size_t length = static_cast<size_t>(c.entry_length);
  if (c.sorted_keys.size() != c.collected.size() * length) return;
  std::vector<kdx::utlsort_segment_def> segments;
  for (const ClusterSortKey& k : c.sort_keys) {
    kdx::utlsort_segment_def d{};
    d.data_type = static_cast<uint32_t>(k.type) + (k.descending ? 1u : 0u);
    d.offset = k.offset;
    d.size = k.length;
    segments.push_back(d);
  }
  std::vector<const uint8_t*> rows(c.collected.size());
  const auto* base = reinterpret_cast<const uint8_t*>(c.sorted_keys.data());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = base + i * length;
  if (kdx::utlsort_order_rows(static_cast<uint32_t>(length), static_cast<uint32_t>(segments.size()), segments.data(),
                              rows.data(), rows.size()) != kdx::kSortSuccess)
    runtime::signal_error(status::INCONSORT);
  for (size_t i = 0; i < rows.size(); ++i) std::memcpy(&c.collected[i], rows[i], 4);
  c.sorted_keys.clear();
}

}  // namespace

int cluster_extract_begin(Cluster& c, bool reverse, int32_t unique_column) {
  cluster_sync(c);
  c.collected.clear();
  c.has_collection = false;
  c.collecting = false;
  c.reextracting = false;
  c.active.clear();
  c.position = 0;
  c.extracted = 0;
  fresh_sort(c);
  c.unique_column = unique_column;
  if (unique_column > 0) cluster_refresh_index(c, unique_column);
  if (c.rows_used == 0) return status::NORECORD;
  c.current_row = reverse ? c.rows_used + 1 : 0;
  c.collecting = true;
  return 0;
}

int cluster_reextract_begin(Cluster& c, bool reverse) {
  cluster_sync(c);
  if (!c.has_collection) return status::NOEXTRACT;
  // The last collection (in its sorted order) is the list this pass walks.
  c.active.swap(c.collected);
  c.collected.clear();
  c.has_collection = false;
  c.collecting = false;
  c.position = 0;
  c.extracted = 0;
  c.unique_column = -1;
  fresh_sort(c);
  c.reextracting = true;
  if (reverse) std::reverse(c.active.begin(), c.active.end());
  c.active_position = 0;
  if (c.active.empty() || c.rows_used == 0) return status::NORECORD;
  c.collecting = true;
  return 0;
}

int cluster_extract_next(Cluster& c, bool backwards) {
  // Each row gives its own keys (a row left by INCLUDE or EXCLUDE after a
  // SORT gave some is not collected).
  c.keys_given = 0;
  if (!c.reextracting) return cluster_step_row(c, backwards);
  cluster_sync(c);
  while (c.active_position < c.active.size()) {
    const int32_t row = c.active[c.active_position++];
    if (row >= 1 && row <= c.rows_used) {  // invariant (4): rows deleted since are passed over
      make_current(c, row);
      return 0;
    }
  }
  return status::EOFINP;
}

int cluster_extract_sort_by(Cluster& c, bool ascending, int type, std::string_view bytes) {
  if (!c.collecting || c.current_row < 1 || c.current_row > c.rows_used) return status::NOCURREC;
  uint16_t key_type = kdx::KDX_DT_CHAR;
  if (type == compiler::kInteger) key_type = kdx::KDX_DT_LONGWORD;
  else if (type == compiler::kReal) key_type = kdx::KDX_DT_R128;
  if (bytes.size() > 0x7fff || c.entry_length + static_cast<int64_t>(bytes.size()) > 0xffff) return status::INCONSORT;
  const auto length = static_cast<uint16_t>(bytes.size());
  const uint16_t descending = ascending ? 0 : 1;
  if (c.keys_given == 0) {
    c.entry.assign(static_cast<size_t>(c.entry_length), '\0');
    std::memcpy(c.entry.data(), &c.current_row, 4);
  }
  const size_t k = static_cast<size_t>(c.keys_given);
  if (k < c.sort_keys.size()) {
    // The key list of the first collected row holds for every row.
    const ClusterSortKey& key = c.sort_keys[k];
    if (key.type != key_type || key.descending != descending || key.length != length) return status::INCONSORT;
  } else if (c.sort_fixed) {
    return status::INCONSORT;
  } else {
    c.sort_keys.push_back({key_type, descending, static_cast<uint16_t>(c.entry_length), length});
    c.entry_length += length;
  }
  const ClusterSortKey& key = c.sort_keys[k];
  if (c.entry.size() < static_cast<size_t>(c.entry_length)) c.entry.resize(static_cast<size_t>(c.entry_length), '\0');
  if (length > 0) std::memcpy(c.entry.data() + key.offset, bytes.data(), length);
  ++c.keys_given;
  return 0;
}

int cluster_extract_collect(Cluster& c) {
  if (c.keys_given != static_cast<int32_t>(c.sort_keys.size())) return status::BADSORT;
  const bool keyed = !c.sort_keys.empty();
  if (keyed) c.sort_fixed = true;
  c.keys_given = 0;
  if (!c.collecting || c.current_row < 1 || c.current_row > c.rows_used) return 0;
  c.collected.push_back(c.current_row);
  if (keyed) c.sorted_keys.append(c.entry, 0, static_cast<size_t>(c.entry_length));
  return 0;
}

int cluster_extract_end(Cluster& c) {
  c.collecting = false;
  c.reextracting = false;
  c.active.clear();
  c.has_collection = true;
  c.position = 0;
  c.unique_column = -1;
  sort_collection(c);
  c.extracted = static_cast<int32_t>(c.collected.size());
  return 0;
}

void cluster_extract_cancel(Cluster& c) {
  // As a cancelled table extract: nothing collected, nothing for FOR EACH.
  c.collecting = false;
  c.reextracting = false;
  c.active.clear();
  c.collected.clear();
  c.has_collection = true;
  c.position = 0;
  c.unique_column = -1;
  c.extracted = 0;
  fresh_sort(c);
}

void cluster_for_each_begin(Cluster& c) {
  cluster_sync(c);
  c.position = 0;
  if (!c.has_collection) {
    // Without a COLLECT, FOR EACH visits every row in order.
    c.collected.resize(static_cast<size_t>(c.rows_used));
    for (int32_t r = 1; r <= c.rows_used; ++r) c.collected[static_cast<size_t>(r - 1)] = r;
  }
}

int cluster_for_each_next(Cluster& c) {
  cluster_sync(c);
  while (c.position < c.collected.size()) {
    const int32_t row = c.collected[c.position++];
    if (row >= 1 && row <= c.rows_used) {  // invariant (4): rows deleted since are passed over
      make_current(c, row);
      return 0;
    }
  }
  if (!c.has_collection) c.collected.clear();
  return status::EOFINP;
}

void clusters_free_all() { all_clusters().clear(); }

}  // namespace tv::tables
