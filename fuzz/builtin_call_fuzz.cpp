// Fuzz target: the built-in call surface. The bytes choose a built-in row of
// the list (every BUILT row whose arguments are INTEGER, REAL or STRING), an
// argument count within its bounds and each argument: an edge value of its
// type (the ends of the INTEGER and REAL ranges, one past the string limit,
// zero, one, minus one) or bytes of the input. The call runs through the
// evaluator's handler table as a program's would; a run-time error is a
// normal outcome, anything else a sanitizer or the abort reports.
// Values a correct program may ask for but that take gigabytes (a string of
// exactly the limit) are left out: they are work, not faults. So integers
// from the input's bytes stay below 2^24 in size; the edge values do not.
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/builtins.h"
#include "fuzz/fuzz_target.h"
#include "interp/intrinsic_call.h"
#include "numeric/real.h"
#include "runtime/descriptor.h"
#include "runtime/shared_routines.h"
#include "runtime/signal_error.h"
#include "runtime/string_ops.h"
#include "runtime/sys_fail.h"

namespace {

struct Row {
  int op;
  const char* names;
  bool built;
  const char* result;
  const char* arguments;
  int min;
  int max;
};

constexpr bool kBUILT = true;
constexpr bool kLATER = false;
constexpr Row kRows[] = {
#define TV_INTRINSIC(op, names, handler, state, result, args, min, max, flag) {op, names, k##state, result, args, min, max},
#include "compiler/intrinsic_list.inc"
#undef TV_INTRINSIC
};

// Built-ins left out: TAB moves the column of a PRINT in progress (there is
// none); SPEC binds a program's VIEW variable to another of its variables, so
// its arguments must be symbols of a program, which the target has none of.
bool callable(const Row& r) {
  const std::string_view name(r.names);
  if (!r.built || name == "TAB" || name == "SPEC") return false;
  const std::string_view result(r.result);
  if (result != "I" && result != "R" && result != "S") return false;
  for (const char* p = r.arguments; *p; ++p)
    if (*p != ' ' && *p != 'I' && *p != 'R' && *p != 'S') return false;
  return true;
}

const std::vector<const Row*>& rows() {
  static const std::vector<const Row*> list = [] {
    std::vector<const Row*> v;
    for (const Row& r : kRows)
      if (callable(r)) v.push_back(&r);
    return v;
  }();
  return list;
}

char argument_type(const Row& r, int index) {
  int at = 0;
  for (const char* p = r.arguments; *p; ++p) {
    if (*p == ' ') continue;
    if (at++ == index) return *p;
  }
  return 'S';
}

constexpr int32_t kEdgeIntegers[] = {0, 1, -1, 2, -2, 3, 7, 8, 16, 17, 31, 32, 100, 255, 256, 1000,
                                     65535, 65536, -65536, 2147483647, -2147483647 - 1, 2147483646,
                                     -2147483647, int32_t(tv::runtime::kMaxStringLength + 1)};
constexpr tv::numeric::REAL kEdgeReals[] = {
    {0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0, 5'000'000'000'000'000}, {0, -5'000'000'000'000'000},
    {INT64_MAX, 0}, {INT64_MIN, 0}, {INT64_MAX, 9'999'999'999'999'999}, {INT64_MIN, -9'999'999'999'999'999},
    {INT64_MAX - 1, 5'000'000'000'000'000}, {INT64_MIN + 1, -5'000'000'000'000'000},
    {2147483647, 0}, {-2147483648LL, 0}, {2147483647, 5'000'000'000'000'000}, {-2147483648LL, -5'000'000'000'000'000},
    {1'000'000'000'000'000'000, 0}, {-1'000'000'000'000'000'000, 0}, {0, 9'999'999'999'999'999}, {3, 1415926535897932}};

// Reads the input front to back; past its end every read gives zeros.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint64_t word(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(byte()) << (8 * i);
    return v;
  }
};

// The symbol area of the calls: records of 16 bytes whose first field points
// at the value (reference 0 stays unused).
std::vector<char>& area() {
  static std::vector<char> a;
  return a;
}
char* area_base() { return area().data(); }

int32_t add_record(void* value) {
  const int32_t ref = int32_t(area().size());
  area().resize(area().size() + 16, 0);
  std::memcpy(area().data() + ref, &value, sizeof value);
  return ref;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    tv::runtime::set_fail_pause_ms(0);
    tv::builtins::install_intrinsics();
    tv::runtime::SymbolAreaHooks hooks;
    hooks.program_symbol_area = area_base;
    tv::runtime::set_symbol_area_hooks(hooks);
    return true;
  }();
  (void)installed;
  Reader in{data, size};
  const Row& row = *rows()[in.byte() % rows().size()];
  const int count = row.min + in.byte() % (row.max - row.min + 1);

  area().assign(16, 0);
  area().reserve(16 * 20);
  std::deque<int32_t> ints;
  std::deque<tv::numeric::REAL> reals;
  std::deque<std::unique_ptr<tv::runtime::DESC_S>> strings;
  auto new_string = [&](std::string_view text) {
    strings.push_back(std::make_unique<tv::runtime::DESC_S>());
    tv::runtime::DESC_S* d = strings.back().get();
    tv::runtime::descriptor_init(d);
    if (tv::runtime::str$copy_text(d, int32_t(text.size()), text.data()) != 0) __builtin_trap();
    return d;
  };

  std::vector<uint8_t> code;
  auto put = [&code](int32_t r) {
    for (int i = 0; i < 4; ++i) code.push_back(uint8_t(uint32_t(r) >> (8 * i)));
  };
  code.push_back(uint8_t(count));
  std::vector<int32_t> refs;
  for (int i = 0; i < count; ++i) {
    const uint8_t pick = in.byte();
    switch (argument_type(row, i)) {
      case 'I':
        ints.push_back(pick < 192 ? kEdgeIntegers[pick % std::size(kEdgeIntegers)] : int32_t(in.word(4)) % (1 << 24));
        refs.push_back(add_record(&ints.back()));
        break;
      case 'R': {
        tv::numeric::REAL r = kEdgeReals[pick % std::size(kEdgeReals)];
        if (pick >= 192) {
          // Any REAL in normal form.
          r.whole = int64_t(in.word(8));
          r.fraction = int64_t(in.word(8) % tv::numeric::kFractionUnitU);
          if (r.whole < 0 || (r.whole == 0 && (pick & 1))) r.fraction = -r.fraction;
        }
        reals.push_back(r);
        refs.push_back(add_record(&reals.back()));
        break;
      }
      default: {
        std::string text;
        const size_t length = pick;
        for (size_t k = 0; k < length && in.n > 0; ++k) text.push_back(char(in.byte()));
        refs.push_back(add_record(new_string(text)));
        break;
      }
    }
  }
  for (int32_t r : refs) put(r);
  const std::string_view result(row.result);
  int32_t int_result = 0;
  tv::numeric::REAL real_result{};
  if (result == "I") put(add_record(&int_result));
  else if (result == "R") put(add_record(&real_result));
  else put(add_record(new_string("old")));
  try {
    tv::interp::intrinsic_call(row.op, code.data());
  } catch (const tv::runtime::RunError&) {
  }
  if (result == "R") {
    // A REAL result stays in normal form.
    const auto& r = real_result;
    const bool ok = r.fraction > -tv::numeric::kFractionUnit && r.fraction < tv::numeric::kFractionUnit &&
                    ((r.whole > 0 && r.fraction >= 0) || (r.whole < 0 && r.fraction <= 0) || r.whole == 0);
    if (!ok) __builtin_trap();
  }
  for (auto& d : strings) tv::runtime::str$free(d.get());
  tv::builtins::list_caches_reset();
  return 0;
}
