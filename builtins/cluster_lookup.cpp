// FINDROW, FINDVALUE and FINDVALUE$: a value looked up in one column of a
// cluster through the column's index.
#include "builtins/cluster_lookup.h"

#include <cstring>
#include <string>

#include "builtins/internal.h"
#include "builtins/intrinsic_frame.h"
#include "builtins/program_state.h"
#include "builtins/side_result.h"
#include "compiler/cluster_parser.h"
#include "compiler/symbol_table.h"
#include "numeric/real_format.h"
#include "numeric/real_parse.h"
#include "runtime/status_codes.h"

namespace tv::builtins {

namespace {

ClusterLookupHooks g_hooks;

const ClusterLookupHooks& hooks() {
  if (g_hooks.find_row == nullptr) runtime::signal_error(status::NOTYETSUP);
  return g_hooks;
}

// The key column of operand 1 and the search key of operand 2.
struct Lookup {
  int cluster = 0;
  int column = 0;
  int dtype = 0;
  std::string key;
};

// The data type of an operand's value: a dynamic variable's current type.
int value_type(int32_t ref, const void* value) {
  const int declared = compiler::symbol_record_fast(ref)->dtype;
  if (declared != compiler::kDynamic) return declared;
  const int t = static_cast<const runtime::DESC_S*>(value)->dynamic_type;
  return t == 0 ? compiler::kString : t;
}

Lookup read_lookup(const IntrinsicFrame& f, const char* not_column, int mismatch, const char* mismatch_text) {
  Lookup l;
  if (!compiler::cluster$column_of(f.reference(1), l.cluster, l.column))
    runtime::signal_error_text(status::NEEDSTRUCT, not_column);
  l.dtype = compiler::symbol_record_fast(f.reference(1))->dtype;
  const void* v = f.value(2);
  if (value_type(f.reference(2), v) != l.dtype) runtime::signal_error_text(mismatch, mismatch_text);
  switch (l.dtype) {
    case compiler::kInteger: l.key.assign(static_cast<const char*>(v), 4); break;
    case compiler::kReal: l.key.assign(static_cast<const char*>(v), 16); break;
    default: {
      const ArgText t = arg_text(f.string(2));
      l.key.assign(t.p, static_cast<size_t>(t.n));
    }
  }
  return l;
}

int sensitivity_of(const IntrinsicFrame& f, int position, int dtype) {
  int s = f.count() >= position ? f.integer(position) : -1;
  if (s < -1 || s > 1) runtime::signal_error_text(status::BADFORMAT, "Sensitivity must be TRUE or FALSE");
  if (dtype != compiler::kString) s = 1;  // numbers compare as their bytes
  return s;
}

int32_t occurrence_of(const IntrinsicFrame& f, int position) {
  const int32_t k = f.count() >= position ? f.integer(position) : 1;
  return k < 1 ? 1 : k;
}

// FINDVALUE and FINDVALUE$: the result operand's value while the found row
// is current (the default when none); the cluster's current row stays where
// it was. The result operand is passed as it is (not converted before the
// call), so a column variable of any type shows the found row's value and is
// converted here.
template <class Copy>
uint8_t* find_value(Copy copy) {
  IntrinsicFrame f;
  const Lookup l = read_lookup(f, "ARG1 must be a cluster->var", status::DTPMISMATCH,
                               "The KEY field and lookup VALUE data types must match");
  const int32_t occurrence = occurrence_of(f, 5);
  const int sensitivity = sensitivity_of(f, 6, l.dtype);
  const ClusterLookupHooks& h = hooks();
  const int32_t before = h.current_row(l.cluster);
  int32_t count = 0;
  const int32_t row = h.find_row(l.cluster, l.column, l.key, occurrence, sensitivity, &count);
  side_result() = row;
  extract_counters().collected = count;
  if (row > 0) copy(f, 3);
  if (before > 0) h.set_row(l.cluster, before);
  if (row == 0) copy(f, 4);
  return f.finish();
}

// Operand i as a REAL: an INTEGER widened, a text read as a number (255
// when it is none).
numeric::REAL real_operand(const IntrinsicFrame& f, int i) {
  const void* v = f.value(i);
  numeric::REAL r{0, 0};
  switch (value_type(f.reference(i), v)) {
    case compiler::kInteger: {
      int32_t n;
      std::memcpy(&n, v, sizeof n);
      r.whole = n;
      break;
    }
    case compiler::kReal: std::memcpy(&r, v, sizeof r); break;
    default: {
      const ArgText t = arg_text(f.string(i));
      if (!numeric::val_to_real(r, t.n, t.p))
        runtime::signal_error_text(status::DYNDTPMISMATCH,
                                   "Numeric expected, got string \"" + std::string(t.p, static_cast<size_t>(t.n)) + "\"");
    }
  }
  return r;
}

// Operand i as a text: a number in its standard form.
void store_operand_text(const IntrinsicFrame& f, int i) {
  const void* v = f.value(i);
  const int type = value_type(f.reference(i), v);
  if (type == compiler::kString) {
    const ArgText t = arg_text(f.string(i));
    store_text(f.result_string(), t.p, static_cast<size_t>(t.n));
    return;
  }
  const numeric::REAL x = real_operand(f, i);
  char text[numeric::kRealDigitsMax + 2] = {};
  int width = numeric::kRealDigitsMax;
  if (numeric::real_to_text(width, text, x, 16, 0) == 0) width = 0;
  store_text(f.result_string(), text, static_cast<size_t>(width));
}

}  // namespace

ClusterLookupHooks& cluster_lookup_hooks() { return g_hooks; }

uint8_t* fn$findrow() {
  IntrinsicFrame f;
  const Lookup l = read_lookup(f, "Must be a cluster->var", status::CVTERROR,
                               "The data types of ARG1 and ARG2 must match");
  const int32_t occurrence = occurrence_of(f, 3);
  const int sensitivity = sensitivity_of(f, 4, l.dtype);
  int32_t count = 0;
  const int32_t row = hooks().find_row(l.cluster, l.column, l.key, occurrence, sensitivity, &count);
  extract_counters().collected = count;
  f.store_integer(row);
  return f.finish();
}

uint8_t* fn$findvalue() {
  return find_value([](const IntrinsicFrame& f, int i) {
    const numeric::REAL r = real_operand(f, i);
    std::memcpy(f.result(), &r, sizeof r);
  });
}

uint8_t* fn$findvalue$() {
  return find_value([](const IntrinsicFrame& f, int i) { store_operand_text(f, i); });
}

}  // namespace tv::builtins
