// The key data types' table (names and fixed sizes from one list) and the
// comparisons over values, packed key values, key buffers and records.
#include "kdx/key_compare.h"

#include <bit>
#include <cstring>

namespace tv::kdx {

namespace {

// code, name, fixed size. Stored names (the tools print and parse them).
#define TV_KDX_DATATYPE_LIST(X)   \
  X(1, "char", 0)                 \
  X(2, "char_desc", 0)            \
  X(3, "charnocase", 0)           \
  X(4, "charnocase_desc", 0)      \
  X(5, "unicode", 0)              \
  X(6, "unicode_desc", 0)         \
  X(7, "revchar", 0)              \
  X(8, "revchar_desc", 0)         \
  X(9, "customvar1", 0)           \
  X(10, "customvar2", 0)          \
  X(11, "byte", 1)                \
  X(12, "byte_desc", 1)           \
  X(13, "ubyte", 1)               \
  X(14, "ubyte_desc", 1)          \
  X(15, "word", 2)                \
  X(16, "word_desc", 2)           \
  X(17, "uword", 2)               \
  X(18, "uword_desc", 2)          \
  X(19, "longword", 4)            \
  X(20, "longword_desc", 4)       \
  X(21, "ulongword", 4)           \
  X(22, "ulongword_desc", 4)      \
  X(23, "quadword", 8)            \
  X(24, "quadword_desc", 8)       \
  X(25, "uquadword", 8)           \
  X(26, "uquadword_desc", 8)      \
  X(27, "octaword", 16)           \
  X(28, "octaword_desc", 16)      \
  X(29, "uoctaword", 16)          \
  X(30, "uoctaword_desc", 16)     \
  X(31, "float", 4)               \
  X(32, "float_desc", 4)          \
  X(33, "double", 8)              \
  X(34, "double_desc", 8)         \
  X(35, "r128", 16)               \
  X(36, "r128_desc", 16)          \
  X(37, "autoseqnum", 4)          \
  X(38, "autoseqnum_desc", 4)     \
  X(39, "customfix1", 0)          \
  X(40, "customfix2", 0)          \
  X(41, "rfa", 8)

struct TypeInfo {
  const char* name;
  uint16_t fixed;
};
#define TV_KDX_DATATYPE_ROW(code, name, fixed) {name, fixed},
constexpr TypeInfo kTypes[kMaxDataType + 1] = {{"", 0}, TV_KDX_DATATYPE_LIST(TV_KDX_DATATYPE_ROW)};
#undef TV_KDX_DATATYPE_ROW

template <typename T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
int order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Byte order, eight bytes at a time as big-endian words: the keys compared
// most are a few words long, where a call of memcmp costs more than the work.
int bytes_compare(const uint8_t* a, const uint8_t* b, uint32_t n) {
  static_assert(std::endian::native == std::endian::little);
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    const uint64_t x = load<uint64_t>(a);
    const uint64_t y = load<uint64_t>(b);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

uint8_t fold(uint8_t c) { return key_fold_byte(c); }

int nocase_compare(const uint8_t* a, const uint8_t* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t x = fold(a[i]);
    const uint8_t y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// 16-bit little-endian units; an odd last byte compares as one unsigned byte,
// never reading past the segment.
int unicode_compare(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint32_t i = 0;
  for (; i + 1 < n; i += 2) {
    const int c = order(load<uint16_t>(a + i), load<uint16_t>(b + i));
    if (c != 0) return c;
  }
  return i < n ? order(a[i], b[i]) : 0;
}

// Trailing NUL and blank bytes are filler; what remains compares from the right.
uint32_t revchar_length(const uint8_t* p, uint32_t n) {
  while (n > 0 && (p[n - 1] & ~0x20u) == 0) --n;
  return n;
}
int revchar_compare(const uint8_t* a, const uint8_t* b, uint32_t n) {
  const uint32_t la = revchar_length(a, n);
  const uint32_t lb = revchar_length(b, n);
  const uint32_t m = la < lb ? la : lb;
  for (uint32_t i = 1; i <= m; ++i) {
    const uint8_t x = a[la - i];
    const uint8_t y = b[lb - i];
    if (x != y) return x < y ? -1 : 1;
  }
  return order(la, lb);
}

// A total order for the floating types: NaN after every number, equal to NaN.
template <typename F>
int float_compare(F a, F b) {
  const bool na = a != a;
  const bool nb = b != b;
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return order(a, b);
}

// Signed 128-bit as four 32-bit words: the highest signed, the rest unsigned.
int octa_compare(const uint8_t* a, const uint8_t* b, bool is_signed) {
  int c = is_signed ? order(load<int32_t>(a + 12), load<int32_t>(b + 12))
                    : order(load<uint32_t>(a + 12), load<uint32_t>(b + 12));
  for (int w = 8; c == 0 && w >= 0; w -= 4) c = order(load<uint32_t>(a + w), load<uint32_t>(b + w));
  return c;
}

// The ascending comparison of one value of an ascending code (odd, or 41).
int ascending_compare(uint16_t base, uint32_t size, const uint8_t* a, const uint8_t* b) {
  const uint16_t fixed = kTypes[base].fixed;
  // A number segment narrower than its type (only a damaged definition makes
  // one) compares as bytes over the segment rather than reading past it.
  if (fixed != 0 && size < fixed && base != KDX_DT_RFA) return bytes_compare(a, b, size);
  switch (base) {
    case KDX_DT_CHAR: return bytes_compare(a, b, size);
    case KDX_DT_CHARNOCASE: return nocase_compare(a, b, size);
    case KDX_DT_UNICODE: return unicode_compare(a, b, size);
    case KDX_DT_REVCHAR: return revchar_compare(a, b, size);
    case KDX_DT_BYTE: return order(load<int8_t>(a), load<int8_t>(b));
    case KDX_DT_UBYTE: return order(a[0], b[0]);
    case KDX_DT_WORD: return order(load<int16_t>(a), load<int16_t>(b));
    case KDX_DT_UWORD: return order(load<uint16_t>(a), load<uint16_t>(b));
    case KDX_DT_LONGWORD: return order(load<int32_t>(a), load<int32_t>(b));
    case KDX_DT_ULONGWORD:
    case KDX_DT_AUTOSEQNUM: return order(load<uint32_t>(a), load<uint32_t>(b));
    case KDX_DT_QUADWORD: return order(load<int64_t>(a), load<int64_t>(b));
    case KDX_DT_UQUADWORD: return order(load<uint64_t>(a), load<uint64_t>(b));
    case KDX_DT_OCTAWORD: return octa_compare(a, b, true);
    case KDX_DT_UOCTAWORD: return octa_compare(a, b, false);
    case KDX_DT_FLOAT: return float_compare(load<float>(a), load<float>(b));
    case KDX_DT_DOUBLE: return float_compare(load<double>(a), load<double>(b));
    case KDX_DT_R128: {
      const int c = order(load<int64_t>(a), load<int64_t>(b));
      return c != 0 ? c : order(load<int64_t>(a + 8), load<int64_t>(b + 8));
    }
    default: return 0;   // customvar, customfix, rfa: never compared
  }
}

bool is_float_type(uint16_t code) { return code >= KDX_DT_FLOAT && code <= KDX_DT_DOUBLE_DESC; }

}  // namespace

int kdx_value_compare(uint16_t type, uint32_t size, const void* a, const void* b) {
  if (type < 1 || type > kMaxDataType) return 0;
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  if (kdx_keytype_is_desc(type)) return -ascending_compare(static_cast<uint16_t>(type - 1), size, pa, pb);
  return ascending_compare(type, size, pa, pb);
}

int kdx_key_compare(const kdxkeydef_def* kd, const void* a, const void* b) {
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  // One text segment, the usual key: its bytes compare as they stand.
  if (kd->numsegs == 1 && kd->keysegs[0].segdatatype == KDX_DT_CHAR) {
    return bytes_compare(pa, pb, kd->keysegs[0].segsize);
  }
  const uint32_t n = kd->numsegs <= kMaxKeySegs ? kd->numsegs : kMaxKeySegs;
  for (uint32_t i = 0; i < n; ++i) {
    const kdxkeyseg_def& s = kd->keysegs[i];
    const int c = kdx_value_compare(s.segdatatype, s.segsize, pa, pb);
    if (c != 0) return c;
    pa += s.segsize;
    pb += s.segsize;
  }
  return 0;
}

int kdx_key_compare_record(const kdxkeydef_def* kd, const void* keyval, const void* record) {
  const auto* pk = static_cast<const uint8_t*>(keyval);
  const auto* rec = static_cast<const uint8_t*>(record);
  const uint32_t n = kd->numsegs <= kMaxKeySegs ? kd->numsegs : kMaxKeySegs;
  for (uint32_t i = 0; i < n; ++i) {
    const kdxkeyseg_def& s = kd->keysegs[i];
    const int c = kdx_value_compare(s.segdatatype, s.segsize, pk, rec + s.segoff);
    if (c != 0) return c;
    pk += s.segsize;
  }
  return 0;
}

int kdx_key_compare_partial(const kdxkeydef_def* kd, const void* keyval, const void* record, uint32_t n) {
  const auto* pk = static_cast<const uint8_t*>(keyval);
  const auto* rec = static_cast<const uint8_t*>(record);
  const uint32_t segs = kd->numsegs <= kMaxKeySegs ? kd->numsegs : kMaxKeySegs;
  for (uint32_t i = 0; i < segs && n > 0; ++i) {
    const kdxkeyseg_def& s = kd->keysegs[i];
    const uint32_t len = s.segsize < n ? s.segsize : n;
    const int c = kdx_value_compare(s.segdatatype, len, pk, rec + s.segoff);
    if (c != 0) return c;
    pk += len;
    n -= len;
  }
  return 0;
}

int kdx_key_compare_dup(const kdxkeydef_def* kd, const void* a, const void* b) {
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  const int c = kdx_key_compare(kd, pa + kRecPtrSize, pb + kRecPtrSize);
  if (c != 0) return c;
  const kdxrecptr_def ra = load<kdxrecptr_def>(pa);
  const kdxrecptr_def rb = load<kdxrecptr_def>(pb);
  if (ra.blkptr != rb.blkptr) return ra.blkptr < rb.blkptr ? -1 : 1;
  return order(ra.recnum, rb.recnum);
}

KDX_STATUS kdx_rec_keys_equal(const kdxkeydef_def* kd, const void* rec_a, const void* rec_b) {
  const auto* a = static_cast<const uint8_t*>(rec_a);
  const auto* b = static_cast<const uint8_t*>(rec_b);
  const uint32_t n = kd->numsegs <= kMaxKeySegs ? kd->numsegs : kMaxKeySegs;
  for (uint32_t i = 0; i < n; ++i) {
    const kdxkeyseg_def& s = kd->keysegs[i];
    if (s.segdatatype < 1 || s.segdatatype > KDX_DT_AUTOSEQNUM_DESC) continue;
    bool same;
    if (is_float_type(s.segdatatype) && s.segsize >= kTypes[s.segdatatype].fixed) {
      same = s.segdatatype <= KDX_DT_FLOAT_DESC ? load<float>(a + s.segoff) == load<float>(b + s.segoff)
                                                : load<double>(a + s.segoff) == load<double>(b + s.segoff);
    } else {
      same = kdx_value_compare(s.segdatatype, s.segsize, a + s.segoff, b + s.segoff) == 0;
    }
    if (!same) return ks::KEYCHANGE;
  }
  return ks::SUCCESS;
}

int kdx_rec_key_order(const kdxkeydef_def* kd, const void* rec_a, const void* rec_b) {
  const auto* a = static_cast<const uint8_t*>(rec_a);
  const auto* b = static_cast<const uint8_t*>(rec_b);
  const uint32_t n = kd->numsegs <= kMaxKeySegs ? kd->numsegs : kMaxKeySegs;
  for (uint32_t i = 0; i < n; ++i) {
    const kdxkeyseg_def& s = kd->keysegs[i];
    if (s.segdatatype < 1 || s.segdatatype > KDX_DT_AUTOSEQNUM_DESC) continue;
    const int c = kdx_value_compare(s.segdatatype, s.segsize, a + s.segoff, b + s.segoff);
    if (c != 0) return c;
  }
  return 0;
}

void kdx_keyval_from_record(const kdxkeydef_def* kd, void* keyval, const void* record) {
  auto* out = static_cast<uint8_t*>(keyval);
  const auto* rec = static_cast<const uint8_t*>(record);
  const uint32_t n = kd->numsegs <= kMaxKeySegs ? kd->numsegs : kMaxKeySegs;
  for (uint32_t i = 0; i < n; ++i) {
    const kdxkeyseg_def& s = kd->keysegs[i];
    std::memcpy(out, rec + s.segoff, s.segsize);
    out += s.segsize;
  }
}

void kdx_key_from_record(const kdxkeydef_def* kd, void* keybuf, const kdxrecptr_def* rp, const void* record) {
  auto* out = static_cast<uint8_t*>(keybuf);
  std::memcpy(out, rp, kRecPtrSize);
  kdx_keyval_from_record(kd, out + kRecPtrSize, record);
}

int kdx_keytype_is_desc(uint16_t code) {
  return (code >= 2 && code <= KDX_DT_AUTOSEQNUM_DESC && code % 2 == 0 && code != KDX_DT_CUSTOMVAR2) ? 1 : 0;
}

uint16_t kdx_keytype_entry(uint16_t code) { return (code >= 1 && code <= kMaxDataType) ? kTypes[code].fixed : 0; }

uint16_t kdx_keytype_code(const char* name) {
  if (name == nullptr) return 0;
  for (uint16_t code = 1; code <= kMaxDataType; ++code) {
    const char* t = kTypes[code].name;
    size_t i = 0;
    while (t[i] != '\0' && fold(static_cast<uint8_t>(name[i])) == fold(static_cast<uint8_t>(t[i]))) ++i;
    if (t[i] == '\0' && name[i] == '\0') return code;
  }
  return 0;
}

KDX_STATUS kdx_keytype_name(uint16_t code, char* text) {
  if (code < 1 || code > kMaxDataType) {
    text[0] = '\0';
    return ks::GENERIC;
  }
  std::strcpy(text, kTypes[code].name);
  return ks::SUCCESS;
}

}  // namespace tv::kdx
