// Fixture of the handler tests: a small symbol area whose records point at
// values the test owns, and expression code for one call (count byte, operand
// references, result reference) in the evaluator's layout.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/builtins.h"
#include "interp/intrinsic_call.h"
#include "runtime/descriptor.h"
#include "runtime/shared_routines.h"
#include "runtime/sys_fail.h"

namespace tv::builtins::testing {

// The bytes of s as upper-case hexadecimal digits, two per byte.
inline std::string hex(const std::string& s) {
  static const char d[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

class CallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    area().assign(8, 0);  // reference 0 stays unused
    runtime::SymbolAreaHooks hooks;
    hooks.program_symbol_area = [] { return area().data(); };
    runtime::set_symbol_area_hooks(hooks);
    runtime::set_fail_pause_ms(0);
    list_caches_reset();
  }
  void TearDown() override {
    for (auto& d : strings_) runtime::str$free(d.get());
    runtime::set_symbol_area_hooks(runtime::SymbolAreaHooks{});
    interp::set_intrinsic_handlers(nullptr);
  }

  // A symbol record of 16 bytes whose first field points at value.
  int32_t add_record(void* value) {
    const int32_t ref = static_cast<int32_t>(area().size());
    area().resize(area().size() + 16, 0);
    std::memcpy(area().data() + ref, &value, sizeof value);
    return ref;
  }
  int32_t integer_operand(int32_t v) {
    ints_.push_back(v);
    return add_record(&ints_.back());
  }
  int32_t real_operand(int64_t whole, int64_t fraction = 0) {
    reals_.push_back({whole, fraction});
    return add_record(reals_.back().data());
  }
  int32_t string_operand(std::string_view text) {
    strings_.push_back(std::make_unique<runtime::DESC_S>());
    runtime::DESC_S* d = strings_.back().get();
    runtime::descriptor_init(d);
    EXPECT_EQ(runtime::str$copy_text(d, int32_t(text.size()), text.data()), 0);
    return add_record(d);
  }

  int32_t integer_at(int32_t ref) const {
    int32_t v;
    std::memcpy(&v, interp::operand_value(ref), sizeof v);
    return v;
  }
  std::array<int64_t, 2> real_at(int32_t ref) const {
    std::array<int64_t, 2> v;
    std::memcpy(v.data(), interp::operand_value(ref), sizeof v);
    return v;
  }
  std::string string_at(int32_t ref) const {
    auto* d = static_cast<runtime::DESC_S*>(interp::operand_value(ref));
    int32_t n = 0;
    char* p = nullptr;
    runtime::str$text(d, &n, &p);
    return std::string(p ? p : "", size_t(n));
  }

  // Count byte, argument references, result reference.
  static std::vector<uint8_t> call_code(std::initializer_list<int32_t> args, int32_t result) {
    std::vector<uint8_t> code;
    code.push_back(static_cast<uint8_t>(args.size()));
    auto put = [&code](int32_t r) {
      for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(uint32_t(r) >> (8 * i)));
    };
    for (int32_t a : args) put(a);
    put(result);
    return code;
  }

  // Runs op with these operands through the handler table.
  void call(int op, std::initializer_list<int32_t> args, int32_t result) {
    std::vector<uint8_t> code = call_code(args, result);
    interp::intrinsic_call(op, code.data());
  }

 private:
  static std::vector<char>& area() {
    static std::vector<char> a;
    return a;
  }
  std::deque<int32_t> ints_;
  std::deque<std::array<int64_t, 2>> reals_;
  std::deque<std::unique_ptr<runtime::DESC_S>> strings_;
};

// A CallFixture with the built-in handler table installed, and a call whose
// result is a string.
class InstalledCallFixture : public CallFixture {
 protected:
  void SetUp() override {
    CallFixture::SetUp();
    install_intrinsics();
  }
  std::string text_call(int op, std::initializer_list<int32_t> args) {
    const int32_t r = string_operand("old");
    call(op, args, r);
    return string_at(r);
  }
};

}  // namespace tv::builtins::testing
