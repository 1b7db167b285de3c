// The bottom-up heapsort family, the sorted index and the array size.
//
// Every sort runs `bottom_up_heapsort` over entries that carry the key: the
// INTEGER and REAL forms over the values themselves (in place) or over
// (value, position) pairs (index form); the string forms over (prefix,
// position) proxies whose prefix is the first 8 bytes of the text mapped so
// that unsigned order equals the language's signed byte order (NUL padded,
// a..z folded when case-blind). Equal prefixes fall back to the full
// comparison, so a proxy compares exactly as its string does and the steps,
// hence the order of ties, are those of a sort over the strings.
#include "builtins/array_sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interp/array_runtime.h"
#include "runtime/compare.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::builtins {

using compiler::ARRAY_HEADER;
using runtime::DESC_S;

namespace {

// The steps of the bottom-up heapsort over e[1..n] (e[0] unused): build a
// max-heap, then move the largest to the end one by one. Each descent follows
// the larger child (the right one only when strictly larger) to a leaf, climbs
// back while the entry there sorts before v, and shifts the path up one level.
template <class T, class Less>
void bottom_up_heapsort(T* e, int64_t n, Less less) {
  if (n < 2) return;
  auto place = [&](int64_t a, int64_t size, const T& v) {
    int64_t b = a;
    int d = 0;
    while (b <= size / 2) {
      b *= 2;
      if (b < size && less(e[b], e[b + 1])) ++b;
      ++d;
    }
    while (b != a && less(e[b], v)) {
      b /= 2;
      --d;
    }
    for (int j = d; j >= 1; --j) e[b >> j] = e[b >> (j - 1)];
    e[b] = v;
  };
  for (int64_t a = n / 2; a >= 1; --a) {
    const T v = e[a];
    place(a, n, v);
  }
  for (int64_t m = n - 1; m >= 1; --m) {
    const T v = e[m + 1];
    e[m + 1] = e[1];
    if (m >= 2) place(1, m, v);
    else e[1] = v;
  }
}

struct Real {
  int64_t whole;
  int64_t fraction;
};
inline bool real_less(const Real& a, const Real& b) {
  return a.whole < b.whole || (a.whole == b.whole && a.fraction < b.fraction);
}

struct IntEntry {
  int32_t v;
  uint32_t pos;
};
struct RealEntry {
  Real v;
  uint32_t pos;
};

// A string element's text (a view resolved) and its key prefix.
struct Text {
  const char* p;
  int32_t n;
};
struct StrEntry {
  uint64_t prefix;
  uint32_t pos;
};

template <bool kNoCase>
uint64_t key_prefix(const Text& t) {
  uint64_t k = 0;
  for (int i = 0; i < 8; ++i) {
    unsigned char c = i < t.n ? static_cast<unsigned char>(t.p[i]) : 0;
    if (kNoCase && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c & ~0x20);
    k = k << 8 | static_cast<uint8_t>(c ^ 0x80);
  }
  return k;
}

template <bool kNoCase>
std::vector<Text> texts_of(DESC_S* elements, int64_t n) {
  std::vector<Text> texts(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    char* p = nullptr;
    int32_t len = 0;
    runtime::str$text(&elements[i], &len, &p);
    texts[size_t(i)] = {p ? p : "", p ? len : 0};
  }
  return texts;
}

// Sorts string proxies; on return proxies[1..n] name the elements in order.
template <bool kNoCase>
std::vector<StrEntry> sort_strings(DESC_S* elements, int64_t n) {
  const std::vector<Text> texts = texts_of<kNoCase>(elements, n);
  std::vector<StrEntry> e(static_cast<size_t>(n) + 1);
  for (int64_t i = 0; i < n; ++i) e[size_t(i) + 1] = {key_prefix<kNoCase>(texts[size_t(i)]), uint32_t(i)};
  auto less = [&](const StrEntry& a, const StrEntry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const Text& ta = texts[a.pos];
    const Text& tb = texts[b.pos];
    if (ta.n <= 8 && tb.n <= 8) return false;  // equal once NUL padded
    return (kNoCase ? runtime::compare$bytes_nocase(ta.n, ta.p, tb.n, tb.p)
                    : runtime::compare$bytes(ta.n, ta.p, tb.n, tb.p)) < 0;
  };
  bottom_up_heapsort(e.data(), n, less);
  return e;
}

// Moves whole descriptors into the order the proxies give.
void permute_descriptors(DESC_S* elements, int64_t n, const std::vector<StrEntry>& order) {
  std::vector<unsigned char> copy(static_cast<size_t>(n) * sizeof(DESC_S));
  std::memcpy(copy.data(), elements, copy.size());
  for (int64_t i = 0; i < n; ++i) {
    DESC_S* to = &elements[i];
    std::memcpy(to, copy.data() + size_t(order[size_t(i) + 1].pos) * sizeof(DESC_S), sizeof(DESC_S));
    if (to->state == runtime::kStateInline) to->text = to->inline_text;
  }
}

template <bool kNoCase>
void heapsort_strings(DESC_S* elements, int64_t n) {
  if (n < 2) return;
  permute_descriptors(elements, n, sort_strings<kNoCase>(elements, n));
}

template <bool kNoCase>
void indexsort_strings(DESC_S* elements, int64_t n, uint32_t* index) {
  if (n < 2) {
    if (n == 1) index[0] = 0;
    return;
  }
  const std::vector<StrEntry> e = sort_strings<kNoCase>(elements, n);
  for (int64_t i = 0; i < n; ++i) index[i] = e[size_t(i) + 1].pos;
}

int64_t element_total(const ARRAY_HEADER* h) {
  return h->element_size ? static_cast<int64_t>(h->element_bytes / h->element_size) : 0;
}

bool has_storage(const ARRAY_HEADER* h) { return h->elements != nullptr && h->elements != compiler::kNoStorage; }

// The in-place sort of the interpreter's hook: the first n elements by type.
int sort_in_place(ARRAY_HEADER* h, int64_t n, bool case_blind) {
  switch (h->element_type) {
    case compiler::kInteger:
      heapsort_int(static_cast<int32_t*>(h->elements), n);
      break;
    case compiler::kReal:
      heapsort_real(h->elements, n);
      break;
    case compiler::kString:
      if (case_blind) heapsort_str_nocase(static_cast<DESC_S*>(h->elements), n);
      else heapsort_str(static_cast<DESC_S*>(h->elements), n);
      break;
    default:
      return status::NOTYETSUP;
  }
  compiler::array$drop_index(h);
  return 0;
}

}  // namespace

void heapsort_int(int32_t* elements, int64_t n) {
  if (n < 2) return;
  bottom_up_heapsort(elements - 1, n, [](int32_t a, int32_t b) { return a < b; });
}

void heapsort_real(void* elements, int64_t n) {
  if (n < 2) return;
  bottom_up_heapsort(static_cast<Real*>(elements) - 1, n, real_less);
}

void heapsort_str(DESC_S* elements, int64_t n) { heapsort_strings<false>(elements, n); }
void heapsort_str_nocase(DESC_S* elements, int64_t n) { heapsort_strings<true>(elements, n); }

void indexsort_int(const int32_t* elements, int64_t n, uint32_t* index) {
  std::vector<IntEntry> e(static_cast<size_t>(n) + 1);
  for (int64_t i = 0; i < n; ++i) e[size_t(i) + 1] = {elements[i], uint32_t(i)};
  bottom_up_heapsort(e.data(), n, [](const IntEntry& a, const IntEntry& b) { return a.v < b.v; });
  for (int64_t i = 0; i < n; ++i) index[i] = e[size_t(i) + 1].pos;
}

void indexsort_real(const void* elements, int64_t n, uint32_t* index) {
  std::vector<RealEntry> e(static_cast<size_t>(n) + 1);
  const auto* r = static_cast<const unsigned char*>(elements);
  for (int64_t i = 0; i < n; ++i) {
    std::memcpy(&e[size_t(i) + 1].v, r + 16 * i, 16);
    e[size_t(i) + 1].pos = uint32_t(i);
  }
  bottom_up_heapsort(e.data(), n, [](const RealEntry& a, const RealEntry& b) { return real_less(a.v, b.v); });
  for (int64_t i = 0; i < n; ++i) index[i] = e[size_t(i) + 1].pos;
}

void indexsort_str(DESC_S* elements, int64_t n, uint32_t* index) { indexsort_strings<false>(elements, n, index); }
void indexsort_str_nocase(DESC_S* elements, int64_t n, uint32_t* index) {
  indexsort_strings<true>(elements, n, index);
}

int array$sorted_position(int32_t& result, ARRAY_HEADER* h, int32_t k, int case_flag) {
  if (h->dimensions > 1) return status::TOOMANYDIMS;
  const int64_t count = has_storage(h) ? std::min<int64_t>(h->element_count, element_total(h)) : 0;
  if (k == 0) k = 1;
  if (k < 1 || k > count) return status::SUBOUTBND;
  const bool sensitive = case_flag != 0;
  if ((h->flags & compiler::kArraySorted) && !sensitive) {
    result = k;
    return 0;
  }
  const bool index_case = (h->flags & compiler::kArrayIndexCase) != 0;
  if (h->sorted_index == nullptr || index_case != sensitive || h->index_count != count) {
    compiler::array$drop_index(h);
    auto* index = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * size_t(count)));
    if (index == nullptr) return status::NOMEMORY;
    switch (h->element_type) {
      case compiler::kInteger:
        indexsort_int(static_cast<const int32_t*>(h->elements), count, index);
        break;
      case compiler::kReal:
        indexsort_real(h->elements, count, index);
        break;
      case compiler::kString:
      case compiler::kDynamic:
        if (sensitive) indexsort_str(static_cast<DESC_S*>(h->elements), count, index);
        else indexsort_str_nocase(static_cast<DESC_S*>(h->elements), count, index);
        break;
      default:
        std::free(index);
        runtime::fail_with_message("unexpected data type");
    }
    h->sorted_index = index;
    h->index_count = static_cast<uint32_t>(count);
    if (sensitive) h->flags |= compiler::kArrayIndexCase;
    else h->flags &= static_cast<uint8_t>(~compiler::kArrayIndexCase);
  }
  result = static_cast<int32_t>(h->sorted_index[k - 1]) + 1;
  return 0;
}

int array$size(int32_t& result, ARRAY_HEADER* h, int32_t dimension) {
  if (dimension == 0) {
    result = static_cast<int32_t>(element_total(h));
    return 0;
  }
  if (dimension < 1 || dimension > h->dimensions) return status::ILLARGSIZ;
  result = compiler::array$dim(h, dimension - 1)->extent;
  return 0;
}

int array$resort_if_changed(ARRAY_HEADER* h) {
  if (!(h->flags & compiler::kArraySorted) || !(h->flags & compiler::kArrayChanged) || !has_storage(h)) return 0;
  const int64_t n = std::min<int64_t>(h->element_count, element_total(h));
  const int st = sort_in_place(h, n, true);
  if (st != 0) return st;
  h->flags &= static_cast<uint8_t>(~compiler::kArrayChanged);
  return 0;
}

void install_array_sorts() { interp::array_sort_hooks().sort_in_place = &sort_in_place; }

}  // namespace tv::builtins
