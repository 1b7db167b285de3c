// Reading an operand of any type (a dynamic argument position): its type is
// the symbol's declared type, or for a dynamic variable the type it holds
// (nothing held counts as STRING). INTEGER and REAL are read from the start
// of the value storage, which is where a dynamic value keeps them too.
// Interpreter thread only; shared only inside builtins/.
#pragma once

#include <cstdint>
#include <cstring>

#include "builtins/internal.h"
#include "compiler/symbol_table.h"
#include "numeric/real.h"

namespace tv::builtins {

struct AnyValue {
  int type = 3;           // 1 INTEGER, 2 REAL, 3 STRING (other codes: unknown)
  void* p = nullptr;      // value storage
  int32_t integer() const {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  numeric::REAL real() const {
    numeric::REAL r;
    std::memcpy(&r, p, sizeof r);
    return r;
  }
  ArgText text() const { return arg_text(static_cast<runtime::DESC_S*>(p)); }
};

inline AnyValue any_value(const IntrinsicFrame& f, int i) {
  AnyValue v;
  v.type = compiler::symbol$data_type(f.reference(i));
  v.p = f.value(i);
  return v;
}

}  // namespace tv::builtins
