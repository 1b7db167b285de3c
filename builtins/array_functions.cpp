// The array built-ins: UBOUND, LBOUND, MAXSIZE, SIZE, SORTED and FINDITEM.
// Each takes a whole array by its bare name; operand 1's value is the
// array header (compiler/variable_storage.h).
#include <algorithm>

#include "builtins/array_sort.h"
#include "builtins/cluster_lookup.h"
#include "builtins/internal.h"
#include "builtins/side_result.h"
#include "compiler/cluster_parser.h"
#include "compiler/variable_storage.h"
#include "runtime/compare.h"
#include "runtime/status_codes.h"

namespace tv::builtins {

namespace {

using compiler::ARRAY_HEADER;
using runtime::DESC_S;

ARRAY_HEADER* array_of(const IntrinsicFrame& f) { return static_cast<ARRAY_HEADER*>(f.value(1)); }

bool has_storage(const ARRAY_HEADER* h) { return h->elements != nullptr && h->elements != compiler::kNoStorage; }

int64_t used_count(const ARRAY_HEADER* h) {
  if (!has_storage(h) || h->element_size == 0) return 0;
  return std::min<int64_t>(h->element_count, static_cast<int64_t>(h->element_bytes / h->element_size));
}

// UBOUND and LBOUND: dimension d (1 when absent and the array has one).
uint8_t* bound(bool upper, int error) {
  IntrinsicFrame f;
  ARRAY_HEADER* h = array_of(f);
  int32_t d = 1;
  if (f.count() >= 2) {
    d = f.integer(2);
    if (d < 1 || d > h->dimensions) runtime::signal_error(error);
  } else if (h->dimensions != 1) {
    runtime::signal_error(error);
  }
  const compiler::ArrayDim* dim = compiler::array$dim(h, d - 1);
  f.store_integer(upper ? dim->upper : dim->lower);
  return f.finish();
}

// FINDITEM's comparison of the value with an element by mode.
int compare_by_mode(DESC_S* value, DESC_S* element, int mode) {
  switch (mode) {
    case 0: return runtime::compare$strings_nocase(value, element);
    case 1: return runtime::compare$strings(value, element);
    case 2: return runtime::compare$prefix_nocase(value, element);
    default: return runtime::compare$prefix(value, element);
  }
}

}  // namespace

uint8_t* fn$ubound() { return bound(true, status::UBOUNDERR); }
uint8_t* fn$lbound() { return bound(false, status::LBOUNDERR); }

uint8_t* fn$maxsize() {
  IntrinsicFrame f;
  ARRAY_HEADER* h = array_of(f);
  f.store_integer(h->element_size ? static_cast<int32_t>(h->element_bytes / h->element_size) : 0);
  return f.finish();
}

uint8_t* fn$size() {
  IntrinsicFrame f;
  int cluster = 0, column = 0;
  if (compiler::cluster$column_of(f.reference(1), cluster, column)) {
    // A cluster column counts the cluster's rows.
    const ClusterLookupHooks& hooks = cluster_lookup_hooks();
    if (hooks.row_count == nullptr) runtime::signal_error(status::NOTYETSUP);
    f.store_integer(hooks.row_count(cluster));
    return f.finish();
  }
  ARRAY_HEADER* h = array_of(f);
  const int32_t d = f.count() >= 2 ? f.integer(2) : 0;
  int32_t result = 0;
  if (h->flags & compiler::kArrayAutoExtend) {
    result = static_cast<int32_t>(h->element_count);
  } else if (int st = array$size(result, h, d); st != 0) {
    runtime::signal_error(st);
  }
  f.store_integer(result);
  return f.finish();
}

uint8_t* fn$sorted() {
  IntrinsicFrame f;
  ARRAY_HEADER* h = array_of(f);
  int32_t result = 0;
  if (f.count() < 2) {
    result = static_cast<int32_t>(h->element_count);
  } else if (int st = array$sorted_position(result, h, f.integer(2), f.count() >= 3 ? f.integer(3) : 0); st != 0) {
    runtime::signal_error(st);
  }
  f.store_integer(result);
  return f.finish();
}

// FINDITEM(array, value [, occurrence [, mode]]): the storage position of the
// occurrence-th element equal to (modes 0, 1) or beginning with (modes 2, 3)
// the value in sorted order; _INTEGER gets its sorted position. Case-blind in
// modes 0 and 2. Defined for STRING arrays: other arrays find nothing.
uint8_t* fn$finditem() {
  IntrinsicFrame f;
  ARRAY_HEADER* h = array_of(f);
  DESC_S* value = f.string(2);
  if (int st = array$resort_if_changed(h); st != 0) runtime::signal_error(st);
  int32_t k = f.count() >= 3 ? f.integer(3) : 1;
  if (k < 1) k = 1;
  const uint32_t mode = f.count() >= 4 ? static_cast<uint32_t>(f.integer(4)) : 0;
  if (mode > 3) runtime::signal_error(status::BADFORMAT);
  auto not_found = [&] {
    side_result() = 0;
    f.store_integer(0);
    return f.finish();
  };
  const int64_t count = used_count(h);
  if (count == 0 || h->element_type != compiler::kString) return not_found();
  const bool sorted = (h->flags & compiler::kArraySorted) != 0;
  if (!sorted) {
    int32_t ignored = 0;
    if (int st = array$sorted_position(ignored, h, 0, static_cast<int>(mode & 1)); st != 0) runtime::signal_error(st);
  }
  auto* elements = static_cast<DESC_S*>(h->elements);
  auto storage_of = [&](int64_t p) -> int64_t { return sorted ? p : h->sorted_index[p]; };
  int64_t lo = 0, hi = count - 1, first = -1;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const int c = compare_by_mode(value, &elements[storage_of(mid)], static_cast<int>(mode));
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else if (mid > 0 && compare_by_mode(value, &elements[storage_of(mid - 1)], static_cast<int>(mode)) == 0) {
      hi = mid - 1;
    } else {
      first = mid;
      break;
    }
  }
  if (first < 0) return not_found();
  const int64_t candidate = first + k - 1;
  if (candidate >= count ||
      compare_by_mode(value, &elements[storage_of(candidate)], static_cast<int>(mode)) != 0)
    return not_found();
  side_result() = candidate + 1;
  f.store_integer(static_cast<int32_t>(storage_of(candidate) + 1));
  return f.finish();
}

}  // namespace tv::builtins
