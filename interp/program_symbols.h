// ProgramSymbols: the current program's symbol records for a statement
// handler's quick path, with the table's area and size read once instead of
// at every operand. Used by simple_let, NEXT and the parameter copies of
// routine calls. Interpreter thread only.
//
// A snapshot is valid until the next name insertion (symbol_table.h,
// invariant (2)); the quick paths that use one insert no names and only copy
// values (which live in their own blocks, never in the area), and they take
// a fresh snapshot after anything that might insert.
#pragma once

#include <cstdint>
#include <cstring>

#include "compiler/symbol_table.h"

namespace tv::interp {

class ProgramSymbols {
 public:
  ProgramSymbols() {
    const compiler::NameTable* t = compiler::symbol_current_table;
    if (t != nullptr) {
      base_ = const_cast<unsigned char*>(t->area.data());
      size_ = static_cast<uint32_t>(t->area.size());
    }
  }
  // The record of a program reference, or null for any other reference
  // (predefined, negative, out of range) or when there is no program.
  compiler::SYMBOL_REC* find(int32_t ref) const {
    return static_cast<uint32_t>(ref) < size_ ? reinterpret_cast<compiler::SYMBOL_REC*>(base_ + ref) : nullptr;
  }

 private:
  unsigned char* base_ = nullptr;  // the record area
  uint32_t size_ = 0;              // bytes in use (0: no program)
};

// A copy between two program variables of the same type, INTEGER or REAL.
struct NumericCopy {
  void* to = nullptr;          // the target's storage
  const void* from = nullptr;  // the source's storage
  uint8_t type = 0;            // compiler::kInteger or kReal
};

// Fills `copy` when `target` and `source` are program variables of the same
// type, INTEGER or REAL, and the target has storage; false otherwise.
inline bool find_same_numeric(const ProgramSymbols& symbols, int32_t target, int32_t source, NumericCopy& copy) {
  const compiler::SYMBOL_REC* t = symbols.find(target);
  const compiler::SYMBOL_REC* s = symbols.find(source);
  if (t == nullptr || s == nullptr) return false;
  const uint8_t type = t->dtype;
  void* to = t->value;
  if (s->dtype != type || (type != compiler::kInteger && type != compiler::kReal) || to == nullptr ||
      to == compiler::kNoStorage)
    return false;
  copy = NumericCopy{to, s->value, type};
  return true;
}

// Makes the copy (the general handlers' copy of the same values). A REAL is
// read as two 8-byte words, both before either is written (source and target
// may be one), and each kept in a register: a 16-byte read of a value just
// stored as two 8-byte words, as REAL results are, would stall until the
// stores complete instead of taking their values at once.
inline void run_copy(const NumericCopy& c) {
  if (c.type == compiler::kInteger) {
    std::memcpy(c.to, c.from, 4);
    return;
  }
  int64_t whole;
  int64_t fraction;
  std::memcpy(&whole, c.from, 8);
  std::memcpy(&fraction, static_cast<const char*>(c.from) + 8, 8);
  asm("" : "+r"(whole), "+r"(fraction));
  std::memcpy(c.to, &whole, 8);
  std::memcpy(static_cast<char*>(c.to) + 8, &fraction, 8);
}

// Copies the value of `source` into `target` when both are program variables
// of the same type, INTEGER or REAL, with storage; false (nothing done)
// otherwise.
inline bool copy_same_numeric(const ProgramSymbols& symbols, int32_t target, int32_t source) {
  NumericCopy c;
  if (!find_same_numeric(symbols, target, source, c)) return false;
  run_copy(c);
  return true;
}

}  // namespace tv::interp
