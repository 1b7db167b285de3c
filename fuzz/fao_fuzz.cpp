// Fuzz target: the FAO directive engine on any control string, into an output
// buffer of any capacity (heap-allocated to its exact size, so a write past
// it is a sanitizer report). Control strings come from the system itself and
// say what each argument slot holds; the target reads them the engine's way
// first so that every slot holds what its directive expects: a descriptor
// for !AS and !$, a length and an address for !AD and !AF, a counted or a
// NUL-ended text for !AC and !AZ, and numbers (edge values included) elsewhere.
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "runtime/descriptor.h"
#include "runtime/fao.h"

namespace {

using tv::runtime::FaoArg;

struct Texts {
  char plain[301];             // NUL-ended, and the bytes behind !AD
  unsigned char counted[256];  // count byte, then the text
  tv::runtime::DESC_S desc;
};

enum class Slot { kNumber, kLength, kAddress, kCounted, kDescriptor };

// The slots the control string will read, in order (a copy of the engine's
// scan: "!", a width, then the directive letters).
std::vector<Slot> slots_of(std::string_view s) {
  std::vector<Slot> slots;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '!') {
      ++i;
      continue;
    }
    const size_t bang = i;
    size_t j = i + 1;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    const char d = j < s.size() ? s[j] : '\0';
    const char d2 = j + 1 < s.size() ? s[j + 1] : '\0';
    size_t next = j + 1;
    bool known = j < s.size();
    if (d == '$') {
      slots.push_back(Slot::kDescriptor);
    } else if (d == 'A' && d2 == 'S') {
      slots.push_back(Slot::kDescriptor);
      next = j + 2;
    } else if (d == 'A' && (d2 == 'D' || d2 == 'F')) {
      slots.push_back(Slot::kLength);
      slots.push_back(Slot::kAddress);
      next = j + 2;
    } else if (d == 'A' && d2 == 'C') {
      slots.push_back(Slot::kCounted);
      next = j + 2;
    } else if (d == 'A' && d2 == 'Z') {
      slots.push_back(Slot::kAddress);
      next = j + 2;
    } else if ((d == 'X' && (d2 == 'L' || d2 == 'B')) || ((d == 'S' || d == 'U') && (d2 == 'L' || d2 == 'W' || d2 == 'B')) ||
               (d == 'Z' && d2 == 'L') || (d == '%' && d2 == 'D') || (d == '*' && j + 1 < s.size())) {
      if (d != '%' && d != '*') slots.push_back(Slot::kNumber);
      next = j + 2;
    } else if (d == '#') {
      size_t k = j + 1;
      if (k < s.size() && s[k] == '*' && k + 1 < s.size()) {
        slots.push_back(Slot::kNumber);
        next = k + 2;
      } else if (k < s.size() && s[k] >= '0' && s[k] <= '9') {
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
        next = k + 1;
        known = k < s.size();
      } else {
        known = false;
      }
    } else if (d == '/' || d == '_' || d == '<' || d == '>') {
    } else {
      known = false;
    }
    i = known ? next : bang + 1;
  }
  return slots;
}

constexpr int64_t kEdgeNumbers[] = {0, 1, -1, 127, -128, 255, 32767, -32768, 65535, 2147483647,
                                    -2147483647 - 1, 4294967295LL, INT64_MAX, INT64_MIN};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // byte 0: output capacity selector; bytes 1..8: number seeds; the rest: control.
  if (size < 9) return 0;
  const size_t capacity = data[0] == 255 ? 0 : size_t(data[0]) * 3;
  const uint8_t* seeds = data + 1;
  const std::string_view control(reinterpret_cast<const char*>(data + 9), size - 9);

  static Texts texts = [] {
    Texts t{};
    std::memset(t.plain, 'p', 300);
    t.plain[300] = 0;
    t.counted[0] = 255;
    std::memset(t.counted + 1, 'c', 255);
    tv::runtime::descriptor_init(&t.desc);
    t.desc.length = 300;
    t.desc.text = t.plain;
    return t;
  }();

  std::vector<FaoArg> args;
  size_t seed = 0;
  for (Slot slot : slots_of(control)) {
    const uint8_t b = seeds[seed++ % 8];
    switch (slot) {
      case Slot::kNumber:
        args.push_back(FaoArg(b < 128 ? kEdgeNumbers[b % std::size(kEdgeNumbers)] : int64_t(b) * 1000 - 128000));
        break;
      case Slot::kLength: args.push_back(FaoArg(b % 2 ? b : 300)); break;
      case Slot::kAddress: args.push_back(b % 5 == 0 ? 0 : FaoArg(reinterpret_cast<uintptr_t>(texts.plain))); break;
      case Slot::kCounted: args.push_back(b % 5 == 0 ? 0 : FaoArg(reinterpret_cast<uintptr_t>(texts.counted))); break;
      case Slot::kDescriptor: args.push_back(b % 5 == 0 ? 0 : FaoArg(reinterpret_cast<uintptr_t>(&texts.desc))); break;
    }
    if (args.size() >= 64) break;
  }
  std::vector<char> out(capacity);
  const size_t n = tv::runtime::fao_format_buffer(control, capacity ? out.data() : nullptr, capacity, args.data(),
                                                  args.size());
  if (capacity == 0 ? n != 0 : n >= capacity) __builtin_trap();
  tv::runtime::fao_set_pending_pad(0);
  return 0;
}
