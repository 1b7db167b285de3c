// Shared only inside builtins/: the handler side of the call convention. A
// handler opens an IntrinsicFrame at expr$cursor (count byte, then operand
// references), reads its arguments in place, stores its result and finishes
// the frame, which leaves expr$cursor on the next operation.
#pragma once

#include <cstdint>

#include "interp/intrinsic_call.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"

namespace tv::builtins {

// The text of a descriptor (a view resolved); never a null pointer.
struct ArgText {
  int32_t n = 0;
  const char* p = "";
};
inline ArgText arg_text(runtime::DESC_S* d) {
  ArgText t;
  char* p = nullptr;
  runtime::str$text(d, &t.n, &p);
  if (p == nullptr) t.n = 0;
  else t.p = p;
  return t;
}

// Stores a counted text into a result descriptor; raises 217 STROVF above
// the string limit and the store's own status otherwise.
inline void store_text(runtime::DESC_S* result, const char* p, size_t n) {
  if (n > size_t(runtime::kMaxStringLength)) runtime::signal_error(217);
  if (int st = runtime::str$copy_text(result, static_cast<int32_t>(n), p); st != 0) runtime::signal_error(st);
}

class IntrinsicFrame {
 public:
  // Reads the count byte and steps past it. REQUIRES: expr$cursor on a count byte.
  IntrinsicFrame() : entry_(interp::expr$cursor) {
    count_ = static_cast<int8_t>(*interp::expr$cursor);
    refs_ = interp::expr$cursor + 1;
  }

  uint8_t* entry() const { return entry_; }
  int count() const { return count_; }
  bool has(int i) const { return i <= count_; }

  // Symbol reference of operand i (1-based, i <= count).
  int32_t reference(int i) const { return interp::operand_reference(refs_ + 4 * (i - 1)); }
  // Value pointer of operand i (1-based, i <= count).
  void* value(int i) const { return interp::operand_value(interp::operand_reference(refs_ + 4 * (i - 1))); }
  runtime::DESC_S* string(int i) const { return static_cast<runtime::DESC_S*>(value(i)); }
  int32_t integer(int i) const {
    int32_t v;
    __builtin_memcpy(&v, value(i), sizeof v);
    return v;
  }
  void* result() const { return value(count_ + 1); }

  void store_integer(int32_t v) const { __builtin_memcpy(result(), &v, sizeof v); }
  // A REAL result: whole part, fraction in 1e-16 units with the sign of the value.
  void store_real(int64_t whole, int64_t fraction) const {
    const int64_t r[2] = {whole, fraction};
    __builtin_memcpy(result(), r, sizeof r);
  }
  runtime::DESC_S* result_string() const { return static_cast<runtime::DESC_S*>(result()); }
  // Raises a non-zero status of a string store.
  static void check(int status) {
    if (status != 0) runtime::signal_error(status);
  }

  // Moves expr$cursor past the result reference; returns the entry position.
  uint8_t* finish() const {
    interp::expr$cursor = refs_ + 4 * (count_ + 1);
    return entry_;
  }

 private:
  uint8_t* entry_;
  uint8_t* refs_;
  int count_;
};

}  // namespace tv::builtins
