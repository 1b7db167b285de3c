// The signed byte comparison kernels and the descriptor comparisons over them.
#include "runtime/compare.h"

#include <algorithm>

namespace tv::runtime {

namespace {

int sbyte(char c) { return static_cast<signed char>(c); }
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c & ~0x20) : c; }

template <bool kNocase>
int compare_kernel(int32_t la, const char* a, int32_t lb, const char* b) {
  const int32_t common = std::min(la, lb);
  for (int32_t i = 0; i < common; ++i) {
    char x = a[i], y = b[i];
    if (kNocase) {
      x = fold(x);
      y = fold(y);
    }
    if (x != y) return sbyte(x) - sbyte(y);
  }
  // The longer text's remaining bytes against NUL: the first non-zero decides.
  for (int32_t i = common; i < la; ++i)
    if (a[i] != 0) return sbyte(kNocase ? fold(a[i]) : a[i]);
  for (int32_t i = common; i < lb; ++i)
    if (b[i] != 0) return -sbyte(kNocase ? fold(b[i]) : b[i]);
  return 0;
}

template <bool kNocase, bool kPrefix>
int compare_descriptors(DESC_S* a, DESC_S* b) {
  if (descriptor_serial(a) == descriptor_serial(b)) return 0;  // invariant: equal SIDs, equal text
  int32_t la = 0, lb = 0;
  char* pa = nullptr;
  char* pb = nullptr;
  str$text(a, &la, &pa);
  str$text(b, &lb, &pb);
  if (kPrefix) lb = std::min(lb, la);
  return compare_kernel<kNocase>(la, pa, lb, pb);
}

}  // namespace

int compare$bytes(int32_t la, const char* a, int32_t lb, const char* b) { return compare_kernel<false>(la, a, lb, b); }
int compare$bytes_nocase(int32_t la, const char* a, int32_t lb, const char* b) {
  return compare_kernel<true>(la, a, lb, b);
}

int compare$strings(DESC_S* a, DESC_S* b) { return compare_descriptors<false, false>(a, b); }
int compare$strings_nocase(DESC_S* a, DESC_S* b) { return compare_descriptors<true, false>(a, b); }
int compare$prefix(DESC_S* a, DESC_S* b) { return compare_descriptors<false, true>(a, b); }
int compare$prefix_nocase(DESC_S* a, DESC_S* b) { return compare_descriptors<true, true>(a, b); }

}  // namespace tv::runtime
