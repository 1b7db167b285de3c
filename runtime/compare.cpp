// Exact, case-blind and prefix comparisons of two descriptors.
#include "runtime/compare.h"

#include <algorithm>
#include <cstring>

namespace tv::runtime {

namespace {

unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

// Compares la bytes at a with lb bytes at b, the shorter padded with NULs.
int compare_padded(int32_t la, const char* a, int32_t lb, const char* b, bool nocase) {
  int32_t common = std::min(la, lb);
  for (int32_t i = 0; i < common; i++) {
    unsigned char x = uint8_t(a[i]), y = uint8_t(b[i]);
    if (nocase) {
      x = fold(x);
      y = fold(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  for (int32_t i = common; i < la; i++) {
    if (a[i] != 0) return 1;
  }
  for (int32_t i = common; i < lb; i++) {
    if (b[i] != 0) return -1;
  }
  return 0;
}

int compare(DESC_S* a, DESC_S* b, bool nocase, bool prefix) {
  if (descriptor_serial(a) == descriptor_serial(b)) return 0;  // invariant: equal SIDs, equal text
  int32_t la = 0, lb = 0;
  char* pa = nullptr;
  char* pb = nullptr;
  str$text(a, &la, &pa);
  str$text(b, &lb, &pb);
  if (prefix) lb = std::min(lb, la);
  return compare_padded(la, pa, lb, pb, nocase);
}

}  // namespace

int compare$strings(DESC_S* a, DESC_S* b) { return compare(a, b, false, false); }
int compare$strings_nocase(DESC_S* a, DESC_S* b) { return compare(a, b, true, false); }
int compare$prefix(DESC_S* a, DESC_S* b) { return compare(a, b, false, true); }
int compare$prefix_nocase(DESC_S* a, DESC_S* b) { return compare(a, b, true, true); }

}  // namespace tv::runtime
