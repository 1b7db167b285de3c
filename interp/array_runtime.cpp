// Arrays at run time: element addressing with auto-extension and the lazy
// re-sort of SORTED arrays, DIM/REDIM, and SORT ARRAY.
#include "interp/array_runtime.h"

#include <cstring>
#include <string>

#include "compiler/array_operands.h"
#include "compiler/compile_options.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/run_loop.h"
#include "runtime/fda.h"
#include "runtime/pool.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

using compiler::ARRAY_HEADER;
using compiler::ArrayDim;
using compiler::kArrayAutoExtend;
using compiler::kArrayChanged;
using compiler::kArraySorted;

namespace {

ArraySortHooks g_sort_hooks;

bool has_storage(const ARRAY_HEADER* h) { return h->elements != nullptr && h->elements != compiler::kNoStorage; }

int32_t int_value(int32_t ref) {
  int32_t v;
  std::memcpy(&v, symbol_value(ref), 4);
  return v;
}

ARRAY_HEADER* header_of(int32_t ref) { return static_cast<ARRAY_HEADER*>(symbol_value(ref)); }

int64_t element_total(const ARRAY_HEADER* h) {
  return h->element_size ? static_cast<int64_t>(h->element_bytes / h->element_size) : 0;
}

// An element write: the array changed since its last sort and its sorted
// index no longer answers (invariant (2) of the header).
inline void mark_changed(ARRAY_HEADER* h) {
  h->flags |= kArrayChanged;
  if (h->sorted_index != nullptr) compiler::array$drop_index(h);
}

// Raises 193 with the MEMLIMIT text when the memory limit was passed while
// the array grew.
void check_memory_limit(int32_t ref) {
  const std::string name(compiler::symbol$record(ref)->view());
  memlimit$check(
      [](int64_t mb, const void* context) {
        return "MEMLIMIT of " + std::to_string(mb) + " MB exceeded when expanding array " +
               *static_cast<const std::string*>(context) + "()";
      },
      &name);
}

// Grows an auto-extending one-dimensional array so that subscript s exists.
int grow(int32_t ref, ARRAY_HEADER* h, ArrayDim* dim, int32_t s) {
  const int64_t n = int64_t(s) - dim->lower + 1;
  const auto size = static_cast<int64_t>(h->element_size);
  if (size == 0 || n > runtime::kFdaMaxRequest / size) return status::NOMEMORY;
  if (element_total(h) < n) {
    const int64_t m = n < 32768 ? 2 * n : n + 65536;
    int64_t total = n + m;
    if (total > runtime::kFdaMaxRequest / size) total = n;  // the need alone when the margin does not fit
    if (int st = compiler::array$resize_strings(compiler::symbol$record(ref), total * size); st != 0) return st;
    check_memory_limit(ref);
  }
  dim->upper = s;
  dim->extent = static_cast<int32_t>(int64_t(s) - dim->lower + 1);  // growth moves the extent too
  h->element_count = static_cast<uint32_t>(s);
  mark_changed(h);
  return 0;
}

// The first `count` elements of a changed SORTED array back in order.
void resort(ARRAY_HEADER* h) {
  if (g_sort_hooks.sort_in_place == nullptr) runtime::signal_error(status::NOTYETSUP);
  const int64_t n = std::min<int64_t>(h->element_count, element_total(h));
  if (int st = g_sort_hooks.sort_in_place(h, n, true); st != 0) runtime::signal_error(st);
  h->flags &= static_cast<uint8_t>(~kArrayChanged);
}

// DIM and REDIM: the bounds of every dimension, then the element storage.
void dimension(bool redim) {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto* ops = reinterpret_cast<const compiler::DimOperands*>(instr->operands);
  const auto* bounds = reinterpret_cast<const compiler::DimBoundOperands*>(instr->operands + sizeof(*ops));
  const int32_t ref = ops->array;
  compiler::SYMBOL_REC* sym = compiler::symbol$record(ref);
  if (sym->value == nullptr || sym->value == compiler::kNoStorage) compiler::alloc$variable(sym);
  ARRAY_HEADER* h = header_of(ref);
  if (redim && !has_storage(h)) runtime::signal_error(status::NOTDIM);
  const bool sorted = !redim && ops->sorted != 0;
  h->flags = static_cast<uint8_t>((h->flags & ~(kArraySorted | kArrayAutoExtend)) | (sorted ? kArraySorted : 0) |
                                  ((sym->option_bits >> 5) & 1));
  const int dims = h->dimensions;
  int64_t count = 1;
  bool too_big = false;
  for (int d = 0; d < dims; ++d) {
    ArrayDim* dim = compiler::array$dim(h, d);
    // EXPANDABLE writes no bounds: the default lower bound, then as DIM A(0).
    const bool written = d < ops->dimensions;
    int32_t lower = !written || bounds[d].lower == -1 ? array$default_lower() : int_value(bounds[d].lower);
    int32_t upper = written ? int_value(bounds[d].upper) : 0;
    if (dims == 1 && h->element_count > static_cast<uint32_t>(std::max(upper, 0)))
      h->element_count = static_cast<uint32_t>(std::max(upper, 0));
    if ((h->flags & kArrayAutoExtend) || (dims == 1 && lower == 1 && upper == 0)) {
      h->flags |= kArrayAutoExtend;
      upper = std::max(1, lower);
    }
    if (upper < lower) runtime::signal_error(status::UPPERLESS);
    dim->lower = lower;
    dim->upper = upper;
    dim->extent = static_cast<int32_t>(int64_t(upper) - lower + 1);
    count *= dim->extent;
    if (count > runtime::kFdaMaxRequest) too_big = true;
  }
  if (too_big || count > runtime::kFdaMaxRequest / static_cast<int64_t>(h->element_size))
    runtime::signal_error(status::NOMEMORY);
  const int64_t bytes = count * static_cast<int64_t>(h->element_size);
  h->flags |= kArrayChanged;
  compiler::array$drop_index(h);
  if (has_storage(h) && static_cast<int64_t>(h->element_bytes) == bytes) return;  // same size: values kept
  if (!has_storage(h) || bytes < static_cast<int64_t>(h->element_bytes)) {
    compiler::variable$free_storage(compiler::symbol$record(ref));
    h->element_bytes = static_cast<uint64_t>(bytes);
    h->element_count = 0;
    if (int st = compiler::array$resize_strings(compiler::symbol$record(ref), -1); st != 0) runtime::signal_error(st);
  } else if (int st = compiler::array$resize_strings(compiler::symbol$record(ref), bytes); st != 0) {
    runtime::signal_error(st);
  }
  check_memory_limit(ref);
}

}  // namespace

ArraySortHooks& array_sort_hooks() { return g_sort_hooks; }

int32_t array$default_lower() {
  const int base = compiler::option$array_base();
  return base == 0 ? 0 : 1;
}

int array$element_address(int32_t array_ref, int n, const int32_t* subscripts, bool for_write, void** out) {
  ARRAY_HEADER* h = header_of(array_ref);
  if (!has_storage(h)) return status::NOTDIM;
  int64_t index = 0;
  if (n == 1 && h->dimensions == 1) {
    ArrayDim* dim = compiler::array$dim(h, 0);
    int32_t s = int_value(subscripts[0]);
    const bool extend = for_write && (h->flags & kArrayAutoExtend);
    if (extend && s == 0) {
      if (h->element_count >= 0x7fffffffu) return status::SUBOUTBND;
      s = static_cast<int32_t>(h->element_count + 1);
      h->element_count = static_cast<uint32_t>(s);
    }
    if (s < dim->lower)
      runtime::signal_error_text(status::SUBOUTBND,
                                 "Index " + std::to_string(s) + " is lower than " + std::to_string(dim->lower));
    if (s > dim->upper) {
      if (!extend) return status::SUBOUTBND;
      if (int st = grow(array_ref, h, dim, s); st != 0) return st;
    } else if (for_write) {
      mark_changed(h);
      if (s > 0 && static_cast<uint32_t>(s) > h->element_count) h->element_count = static_cast<uint32_t>(s);
    } else if ((h->flags & (kArraySorted | kArrayChanged)) == (kArraySorted | kArrayChanged)) {
      resort(h);
    }
    index = int64_t(s) - dim->lower;
  } else {
    if (n != h->dimensions) return status::SUBOUTBND;
    for (int d = 0; d < n; ++d) {
      const ArrayDim* dim = compiler::array$dim(h, d);
      const int32_t s = int_value(subscripts[d]);
      if (s < dim->lower || s > dim->upper) return status::SUBOUTBND;
      index = index * dim->extent + (int64_t(s) - dim->lower);
    }
    if (for_write) mark_changed(h);
  }
  *out = static_cast<char*>(h->elements) + index * static_cast<int64_t>(h->element_size);
  return 0;
}

void pcode$dim() {
  dimension(false);
  pcode$current = next_instruction(pcode$current);
}

void pcode$redim() {
  dimension(true);
  pcode$current = next_instruction(pcode$current);
}

void pcode$sort_array() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto* ops = reinterpret_cast<const compiler::DimOperands*>(instr->operands);
  const auto* b = reinterpret_cast<const compiler::DimBoundOperands*>(instr->operands + sizeof(*ops));
  ARRAY_HEADER* h = header_of(ops->array);
  if (!has_storage(h)) runtime::signal_error(status::NOTDIM);
  if (h->dimensions > 1) runtime::signal_error(status::INVALIDDIMS);
  const int32_t lo = b->lower == -1 ? array$default_lower() : int_value(b->lower);
  const int32_t n = int_value(b->upper);
  if (n >= lo) {
    const ArrayDim* dim = compiler::array$dim(h, 0);
    if (n > dim->extent || n > element_total(h)) runtime::signal_error(status::SUBOUTBND);
    if (g_sort_hooks.sort_in_place == nullptr) runtime::signal_error(status::NOTYETSUP);
    if (n > 0) {
      // Every in-place sort, whole or partial, drops the sorted index (the hook does).
      if (int st = g_sort_hooks.sort_in_place(h, n, false); st != 0) runtime::signal_error(st);
    }
    if (n == dim->extent) h->flags &= static_cast<uint8_t>(~kArrayChanged);
  }
  pcode$current = next_instruction(pcode$current);
}

void install_array_runtime() { evaluator_hooks().array_element_address = &array$element_address; }

}  // namespace tv::interp
