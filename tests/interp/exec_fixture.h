// Shared fixture of the execution tests: a fresh program context with typed
// variables, a builder for expression code and target codes, and instruction
// lists built by hand (48-byte header, operands, self-relative links).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compiler_host.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "interp/evaluator.h"
#include "numeric/real.h"
#include "runtime/descriptor.h"
#include "runtime/dynamic_value.h"
#include "runtime/signal_error.h"
#include "runtime/string_ops.h"

namespace tv::interp::testing {

using numeric::REAL;
using runtime::DESC_S;

// Little-endian byte program builder (nothing aligned).
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& i16(int16_t v) {
    u8(uint8_t(v & 0xFF));
    return u8(uint8_t((uint16_t(v) >> 8) & 0xFF));
  }
  Bytes& i32(int32_t v) {
    for (int i = 0; i < 4; ++i) u8(uint8_t((uint32_t(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& i64(int64_t v) {
    for (int i = 0; i < 8; ++i) u8(uint8_t((uint64_t(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& real(REAL r) { return i64(r.whole).i64(r.fraction); }
  Bytes& text(const std::string& s) {
    i32(int32_t(s.size()));
    for (char c : s) u8(uint8_t(c));
    return *this;
  }
  // An operation with its operand references.
  Bytes& op(int16_t n, std::initializer_list<int32_t> refs = {}) {
    i16(n);
    for (int32_t r : refs) i32(r);
    return *this;
  }
  Bytes& done() { return i16(59); }
};

// A run of instructions in one block, linked in order, the last one's next
// link pointing back at the first (as a queue head would be reached).
class InstructionList {
 public:
  compiler::PCODE_INSTR* add(int16_t opcode, const std::vector<uint8_t>& operands) {
    auto block = std::make_unique<std::vector<uint8_t>>(48 + operands.size(), 0);
    if (!operands.empty()) std::memcpy(block->data() + 48, operands.data(), operands.size());
    auto* instr = reinterpret_cast<compiler::PCODE_INSTR*>(block->data());
    instr->opcode = opcode;
    blocks_.push_back(std::move(block));
    return instr;
  }
  // Links the instructions in the order added; returns the first.
  compiler::PCODE_INSTR* link() {
    for (size_t i = 0; i < blocks_.size(); ++i) {
      auto* cur = at(i);
      auto* next = at((i + 1) % blocks_.size());
      cur->next = reinterpret_cast<char*>(next) - reinterpret_cast<char*>(cur);
      next->prev = -cur->next;
    }
    return at(0);
  }
  compiler::PCODE_INSTR* at(size_t i) { return reinterpret_cast<compiler::PCODE_INSTR*>(blocks_[i]->data()); }

 private:
  std::vector<std::unique_ptr<std::vector<uint8_t>>> blocks_;
};

class ExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& host = compiler::compiler_host();
    host = compiler::CompilerHost{};
    host.sys_fail = [](std::string_view text) -> void { throw std::logic_error(std::string(text)); };
    runtime::set_signal_hook(nullptr);
    compiler::program$ctx_table_new();
    eval$dynamic_type = 0;
  }
  void TearDown() override { compiler::program$ctx_table_free(); }

  // A scalar variable of the type; its reference.
  int32_t var(const std::string& name, int dtype) {
    int32_t ref = 0;
    compiler::SYMBOL_REC* s =
        compiler::symbol$find_or_add(name, dtype, ref, false, false, compiler::kModeInternal);
    s->storage_kind = compiler::kStorageScalar;
    compiler::alloc$variable(s);
    return ref;
  }
  int32_t int_var(const std::string& name, int32_t v) {
    const int32_t r = var(name, 1);
    set_int(r, v);
    return r;
  }
  int32_t real_var(const std::string& name, REAL v) {
    const int32_t r = var(name, 2);
    set_real(r, v);
    return r;
  }
  int32_t str_var(const std::string& name, const std::string& v) {
    const int32_t r = var(name, 3);
    set_str(r, v);
    return r;
  }
  // A dynamic variable holding a value of type t (1, 2 or 3) given as text.
  int32_t dyn_int(const std::string& name, int32_t v) {
    const int32_t r = var(name, 0);
    runtime::CVTDYN(desc(r), 1);
    std::memcpy(symbol_value(r), &v, 4);
    return r;
  }
  int32_t dyn_real(const std::string& name, REAL v) {
    const int32_t r = var(name, 0);
    runtime::CVTDYN(desc(r), 2);
    std::memcpy(symbol_value(r), &v, 16);
    return r;
  }
  int32_t dyn_str(const std::string& name, const std::string& v) {
    const int32_t r = var(name, 0);
    runtime::CVTDYN(desc(r), 3);
    set_str(r, v);
    return r;
  }

  static DESC_S* desc(int32_t r) { return static_cast<DESC_S*>(symbol_value(r)); }
  static int32_t get_int(int32_t r) {
    int32_t v;
    std::memcpy(&v, symbol_value(r), 4);
    return v;
  }
  static void set_int(int32_t r, int32_t v) { std::memcpy(symbol_value(r), &v, 4); }
  static REAL get_real(int32_t r) {
    REAL v;
    std::memcpy(&v, symbol_value(r), 16);
    return v;
  }
  static void set_real(int32_t r, REAL v) { std::memcpy(symbol_value(r), &v, 16); }
  static std::string get_str(int32_t r) {
    int32_t n = 0;
    char* p = nullptr;
    runtime::str$text(desc(r), &n, &p);
    return std::string(p != nullptr ? p : "", size_t(n));
  }
  static void set_str(int32_t r, const std::string& v) {
    ASSERT_EQ(runtime::str$copy_text(desc(r), int32_t(v.size()), v.data()), 0);
  }
  static int dyn_type(int32_t r) { return desc(r)->dynamic_type; }

  // Runs code; the status it raised, or 0.
  static int run(const Bytes& code) {
    try {
      (void)eval$run_code(code.b.data());
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
};

}  // namespace tv::interp::testing
