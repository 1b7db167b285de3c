// Refusing oversize requests beside their peers, in one run:
//   PAD$ / RNDBYTES$   a width or count past the string limit, refused through
//                      the evaluator's call path before anything is built
//   SPACE$             the built-in that always refused at once (our own peer)
//   StdString          std::string::reserve past max_size() (length_error)
// And the price of a legal request of the same call path for scale: CPAD$ of
// a 10-character text to 40 characters.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "interp/intrinsic_call.h"
#include "runtime/descriptor.h"
#include "runtime/shared_routines.h"
#include "runtime/signal_error.h"
#include "runtime/string_ops.h"

namespace {

constexpr int kCpad = 154, kLpad = 214, kRndbytes = 246, kSpace = 263;

// A symbol area of 16-byte records whose first field points at a value,
// and the expression code of one call.
class Call {
 public:
  Call() {
    static const bool installed = [] {
      tv::builtins::install_intrinsics();
      tv::runtime::SymbolAreaHooks hooks;
      hooks.program_symbol_area = [] { return area().data(); };
      tv::runtime::set_symbol_area_hooks(hooks);
      return true;
    }();
    (void)installed;
    area().assign(16, 0);
    area().reserve(256);
  }
  ~Call() {
    for (auto& d : strings_) tv::runtime::str$free(d.get());
  }
  Call& integer(int32_t v) {
    ints_.push_back(v);
    refs_.push_back(add(&ints_.back()));
    return *this;
  }
  Call& text(const char* t) {
    refs_.push_back(add(string(t)));
    return *this;
  }
  // Finishes the code with a string result.
  std::vector<uint8_t> code() {
    std::vector<uint8_t> c{uint8_t(refs_.size())};
    refs_.push_back(add(string("")));
    for (int32_t r : refs_)
      for (int i = 0; i < 4; ++i) c.push_back(uint8_t(uint32_t(r) >> (8 * i)));
    return c;
  }

 private:
  static std::vector<char>& area() {
    static std::vector<char> a;
    return a;
  }
  int32_t add(void* value) {
    const int32_t ref = int32_t(area().size());
    area().resize(area().size() + 16, 0);
    std::memcpy(area().data() + ref, &value, sizeof value);
    return ref;
  }
  tv::runtime::DESC_S* string(const char* t) {
    strings_.push_back(std::make_unique<tv::runtime::DESC_S>());
    tv::runtime::descriptor_init(strings_.back().get());
    (void)tv::runtime::str$copy_text(strings_.back().get(), int32_t(std::strlen(t)), t);
    return strings_.back().get();
  }
  std::deque<int32_t> ints_;
  std::deque<std::unique_ptr<tv::runtime::DESC_S>> strings_;
  std::vector<int32_t> refs_;
};

void refused(benchmark::State& s, int op, Call& call) {
  std::vector<uint8_t> code = call.code();
  int64_t errors = 0;
  for (auto _ : s) {
    try {
      tv::interp::intrinsic_call(op, code.data());
    } catch (const tv::runtime::RunError&) {
      ++errors;
    }
  }
  if (errors != int64_t(s.iterations())) s.SkipWithError("a call was not refused");
}

void BM_Cpad_WidthPastLimit(benchmark::State& s) {
  Call c;
  c.text("").integer(2147483647);
  refused(s, kCpad, c);
}
void BM_Lpad_WidthPastLimit(benchmark::State& s) {
  Call c;
  c.text("x").integer(int32_t(tv::runtime::kMaxStringLength + 1)).text("ab");
  refused(s, kLpad, c);
}
void BM_Rndbytes_CountPastLimit(benchmark::State& s) {
  Call c;
  c.integer(2147483647);
  refused(s, kRndbytes, c);
}
void BM_Space_CountPastLimit(benchmark::State& s) {
  Call c;
  c.integer(2147483647);
  refused(s, kSpace, c);
}
void BM_StdString_ReservePastMax(benchmark::State& s) {
  std::string t;
  int64_t errors = 0;
  for (auto _ : s) {
    try {
      t.reserve(t.max_size() + 1);
    } catch (const std::length_error&) {
      ++errors;
    }
  }
  benchmark::DoNotOptimize(errors);
}
void BM_Cpad_Legal40(benchmark::State& s) {
  Call c;
  c.text("0123456789").integer(40);
  std::vector<uint8_t> code = c.code();
  for (auto _ : s) tv::interp::intrinsic_call(kCpad, code.data());
}

}  // namespace

BENCHMARK(BM_Cpad_WidthPastLimit);
BENCHMARK(BM_Lpad_WidthPastLimit);
BENCHMARK(BM_Rndbytes_CountPastLimit);
BENCHMARK(BM_Space_CountPastLimit);
BENCHMARK(BM_StdString_ReservePastMax);
BENCHMARK(BM_Cpad_Legal40);
BENCHMARK_MAIN();
