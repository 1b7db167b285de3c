// Key data types and comparators: the order of every type, the case fold of
// "charnocase", the reversed text order, partial (generic) matches, duplicate
// order and the key-change test of updates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kdx/key_compare.h"

namespace tv::kdx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
template <typename T>
Bytes num(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
Bytes two64(int64_t hi_first, int64_t second) {
  Bytes b = num(hi_first);
  Bytes c = num(second);
  b.insert(b.end(), c.begin(), c.end());
  return b;
}
// A 128-bit value from four 32-bit words given from the highest down.
Bytes octa(uint32_t w3, uint32_t w2, uint32_t w1, uint32_t w0) {
  Bytes b;
  for (uint32_t w : {w0, w1, w2, w3}) {
    Bytes x = num(w);
    b.insert(b.end(), x.begin(), x.end());
  }
  return b;
}

TEST(KdxKeyCompare, EachTypeOrdersItsValues) {
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    uint16_t type;
    Bytes a, b;
    int expect;
  } cases[] = {
      {"char: bytes unsigned, first most significant", KDX_DT_CHAR, text("ABC"), text("abc"), -1},
      {"char: high byte unsigned", KDX_DT_CHAR, Bytes{0x7F}, Bytes{0x80}, -1},
      {"char_desc turns the sign", KDX_DT_CHAR_DESC, text("ABC"), text("abc"), 1},
      {"charnocase: a-z fold", KDX_DT_CHARNOCASE, text("abc"), text("ABC"), 0},
      {"charnocase: mixed", KDX_DT_CHARNOCASE, text("sMiTh"), text("SmItH"), 0},
      {"charnocase: @ and ` stay apart", KDX_DT_CHARNOCASE, text("@"), text("`"), -1},
      {"charnocase: [ and { stay apart", KDX_DT_CHARNOCASE, text("["), text("{"), -1},
      {"charnocase: NUL and blank stay apart", KDX_DT_CHARNOCASE, Bytes{0}, Bytes{' '}, -1},
      {"charnocase: ~ and ^ stay apart", KDX_DT_CHARNOCASE, text("~"), text("^"), 1},
      {"charnocase: 0xE1 and 0xC1 stay apart", KDX_DT_CHARNOCASE, Bytes{0xE1}, Bytes{0xC1}, 1},
      {"charnocase_desc", KDX_DT_CHARNOCASE_DESC, text("a"), text("B"), 1},
      {"unicode: units little-endian", KDX_DT_UNICODE, Bytes{0x00, 0x01}, Bytes{0xFF, 0x00}, 1},
      {"unicode: odd size, last byte", KDX_DT_UNICODE, Bytes{1, 0, 5}, Bytes{1, 0, 6}, -1},
      {"unicode_desc", KDX_DT_UNICODE_DESC, Bytes{0x00, 0x01}, Bytes{0xFF, 0x00}, -1},
      {"revchar: trailing blank is filler", KDX_DT_REVCHAR, text("ab "), Bytes{'a', 'b', 0}, 0},
      {"revchar: from the right", KDX_DT_REVCHAR, text("xb"), text("ya"), 1},
      {"revchar: shorter remainder first", KDX_DT_REVCHAR, text("b "), text("ab"), -1},
      {"revchar: smith before jsmith", KDX_DT_REVCHAR, text("smith "), text("jsmith"), -1},
      {"revchar_desc", KDX_DT_REVCHAR_DESC, text("b "), text("ab"), 1},
      {"customvar1 never compared", KDX_DT_CUSTOMVAR1, text("a"), text("b"), 0},
      {"customvar2 never compared", KDX_DT_CUSTOMVAR2, text("a"), text("b"), 0},
      {"byte signed", KDX_DT_BYTE, num<int8_t>(-1), num<int8_t>(1), -1},
      {"ubyte", KDX_DT_UBYTE, num<uint8_t>(255), num<uint8_t>(1), 1},
      {"byte_desc", KDX_DT_BYTE_DESC, num<int8_t>(-1), num<int8_t>(1), 1},
      {"word signed", KDX_DT_WORD, num<int16_t>(-300), num<int16_t>(2), -1},
      {"uword", KDX_DT_UWORD, num<uint16_t>(0xFFFF), num<uint16_t>(2), 1},
      {"longword signed", KDX_DT_LONGWORD, num<int32_t>(-70000), num<int32_t>(5), -1},
      {"ulongword", KDX_DT_ULONGWORD, num<uint32_t>(0x80000000u), num<uint32_t>(5), 1},
      {"ulongword_desc", KDX_DT_ULONGWORD_DESC, num<uint32_t>(0x80000000u), num<uint32_t>(5), -1},
      {"quadword: -1 before 0", KDX_DT_QUADWORD, num<int64_t>(-1), num<int64_t>(0), -1},
      {"quadword: low half unsigned", KDX_DT_QUADWORD, num<int64_t>(0x80000000LL), num<int64_t>(1), 1},
      {"uquadword: the same bytes after", KDX_DT_UQUADWORD, num<int64_t>(-1), num<int64_t>(0), 1},
      {"quadword_desc", KDX_DT_QUADWORD_DESC, num<int64_t>(-1), num<int64_t>(0), 1},
      {"octaword: top word signed", KDX_DT_OCTAWORD, octa(0xFFFFFFFF, 0, 0, 0), octa(0, 0, 0, 1), -1},
      {"octaword: lower words unsigned", KDX_DT_OCTAWORD, octa(0, 0, 0x80000000, 0), octa(0, 0, 1, 0), 1},
      {"octaword: equal", KDX_DT_OCTAWORD, octa(1, 2, 3, 4), octa(1, 2, 3, 4), 0},
      {"uoctaword: top word unsigned", KDX_DT_UOCTAWORD, octa(0xFFFFFFFF, 0, 0, 0), octa(0, 0, 0, 1), 1},
      {"uoctaword_desc", KDX_DT_UOCTAWORD_DESC, octa(0, 0, 0, 2), octa(0, 0, 0, 1), -1},
      {"float", KDX_DT_FLOAT, num<float>(-1.5f), num<float>(0.25f), -1},
      {"float: -0 equals +0", KDX_DT_FLOAT, num<float>(-0.0f), num<float>(0.0f), 0},
      {"float: NaN after every number", KDX_DT_FLOAT, num<float>(nanf), num<float>(INFINITY), 1},
      {"float: NaN equals NaN", KDX_DT_FLOAT, num<float>(nanf), num<float>(nanf), 0},
      {"float_desc", KDX_DT_FLOAT_DESC, num<float>(-1.5f), num<float>(0.25f), 1},
      {"double", KDX_DT_DOUBLE, num<double>(1e300), num<double>(-1e300), 1},
      {"double_desc", KDX_DT_DOUBLE_DESC, num<double>(1e300), num<double>(-1e300), -1},
      {"r128: fraction decides", KDX_DT_R128, two64(1, 5), two64(1, 4), 1},
      {"r128: integer part first", KDX_DT_R128, two64(1, 5), two64(2, 0), -1},
      {"r128: signed parts", KDX_DT_R128, two64(-1, 0), two64(0, -5), -1},
      {"r128_desc", KDX_DT_R128_DESC, two64(1, 5), two64(1, 4), -1},
      {"autoseqnum unsigned", KDX_DT_AUTOSEQNUM, num<uint32_t>(0xFFFFFFFFu), num<uint32_t>(1), 1},
      {"autoseqnum_desc", KDX_DT_AUTOSEQNUM_DESC, num<uint32_t>(2), num<uint32_t>(1), -1},
      {"customfix1 never compared", KDX_DT_CUSTOMFIX1, text("a"), text("b"), 0},
      {"rfa never compared", KDX_DT_RFA, num<uint64_t>(1), num<uint64_t>(2), 0},
      {"code 0 gives 0", 0, text("a"), text("b"), 0},
      {"code 42 gives 0", 42, text("a"), text("b"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.a.size(), c.b.size());
    const auto size = static_cast<uint32_t>(c.a.size());
    EXPECT_EQ(kdx_value_compare(c.type, size, c.a.data(), c.b.data()), c.expect);
    EXPECT_EQ(kdx_value_compare(c.type, size, c.b.data(), c.a.data()), -c.expect);
  }
}

TEST(KdxKeyCompare, TypeTables) {
  struct Case {
    uint16_t code;
    const char* name;
    uint16_t fixed;
    int desc;
  } cases[] = {
      {1, "char", 0, 0},          {2, "char_desc", 0, 1},        {4, "charnocase_desc", 0, 1},
      {9, "customvar1", 0, 0},    {10, "customvar2", 0, 0},      {11, "byte", 1, 0},
      {16, "word_desc", 2, 1},    {21, "ulongword", 4, 0},       {24, "quadword_desc", 8, 1},
      {27, "octaword", 16, 0},    {32, "float_desc", 4, 1},      {33, "double", 8, 0},
      {36, "r128_desc", 16, 1},   {37, "autoseqnum", 4, 0},      {38, "autoseqnum_desc", 4, 1},
      {39, "customfix1", 0, 0},   {41, "rfa", 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char name[kKeyTypeNameMax + 1];
    EXPECT_EQ(kdx_keytype_name(c.code, name), 1u);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(kdx_keytype_code(c.name), c.code);
    EXPECT_EQ(kdx_keytype_entry(c.code), c.fixed);
    EXPECT_EQ(kdx_keytype_is_desc(c.code), c.desc);
  }
  EXPECT_EQ(kdx_keytype_code("CharNoCase_DESC"), 4);
  EXPECT_EQ(kdx_keytype_code("cha"), 0);      // whole names only
  EXPECT_EQ(kdx_keytype_code("chars"), 0);
  EXPECT_EQ(kdx_keytype_code("ch\xC1r"), 0);
  char name[kKeyTypeNameMax + 1] = "x";
  EXPECT_EQ(kdx_keytype_name(42, name), 0u);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(kdx_keytype_entry(0), 0);
  EXPECT_EQ(kdx_keytype_entry(42), 0);
}

// A key definition over a 64-byte record.
kdxkeydef_def keydef(std::vector<kdxkeyseg_def> segs) {
  kdxkeydef_def kd{};
  kd.numsegs = static_cast<uint8_t>(segs.size());
  uint32_t size = 8;
  for (size_t i = 0; i < segs.size(); ++i) {
    kd.keysegs[i] = segs[i];
    size += segs[i].segsize;
  }
  kd.keysize = size;
  return kd;
}

Bytes record(std::initializer_list<std::pair<uint32_t, Bytes>> fields) {
  Bytes r(64, ' ');
  for (const auto& [off, b] : fields) std::memcpy(r.data() + off, b.data(), b.size());
  return r;
}

TEST(KdxKeyCompare, PackedValuesAgainstRecords) {
  // Segment 1: 6 chars at 10; segment 2: a longword at 30.
  const kdxkeydef_def kd = keydef({{10, 6, KDX_DT_CHAR}, {30, 4, KDX_DT_LONGWORD}});
  const Bytes rec = record({{10, text("SMITH ")}, {30, num<int32_t>(7)}});
  Bytes key(kd.keysize);
  const kdxrecptr_def rp{5, 2, 7};
  kdx_key_from_record(&kd, key.data(), &rp, rec.data());
  EXPECT_EQ(std::memcmp(key.data(), &rp, 8), 0);
  EXPECT_EQ(std::memcmp(key.data() + 8, "SMITH ", 6), 0);
  EXPECT_EQ(kdx_key_compare_record(&kd, key.data() + 8, rec.data()), 0);

  Bytes other = key;
  std::memcpy(other.data() + 14, num<int32_t>(-1).data(), 4);
  EXPECT_EQ(kdx_key_compare(&kd, other.data() + 8, key.data() + 8), -1);   // second segment decides
  EXPECT_EQ(kdx_key_compare_record(&kd, other.data() + 8, rec.data()), -1);

  // Generic matches: "SMI" matches SMITH and SMILE, not SNOW or SMALL.
  struct Case {
    const char* field;
    int expect;
  } cases[] = {{"SMITH ", 0}, {"SMILE ", 0}, {"SNOW  ", -1}, {"SMALL ", 1}, {"SM    ", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const Bytes r = record({{10, text(c.field)}});
    EXPECT_EQ(kdx_key_compare_partial(&kd, "SMI", r.data(), 3), c.expect);
  }
  EXPECT_EQ(kdx_key_compare_partial(&kd, "ZZZ", rec.data(), 0), 0);
  // A partial length reaching a number segment compares it whole.
  Bytes probe(10);
  std::memcpy(probe.data(), "SMITH ", 6);
  std::memcpy(probe.data() + 6, num<int32_t>(8).data(), 4);
  EXPECT_EQ(kdx_key_compare_partial(&kd, probe.data(), rec.data(), 7), 1);
}

TEST(KdxKeyCompare, DuplicatesOrderByRecordPointer) {
  const kdxkeydef_def kd = keydef({{0, 4, KDX_DT_CHAR}});
  auto entry = [&](uint32_t blk, uint16_t rec, uint16_t seq, const char* v) {
    Bytes b(12);
    const kdxrecptr_def rp{blk, rec, seq};
    std::memcpy(b.data(), &rp, 8);
    std::memcpy(b.data() + 8, v, 4);
    return b;
  };
  EXPECT_EQ(kdx_key_compare_dup(&kd, entry(5, 2, 7, "AAAA").data(), entry(5, 2, 9, "AAAA").data()), 0);
  EXPECT_EQ(kdx_key_compare_dup(&kd, entry(4, 9, 0, "AAAA").data(), entry(5, 0, 0, "AAAA").data()), -1);
  EXPECT_EQ(kdx_key_compare_dup(&kd, entry(5, 1, 0, "AAAA").data(), entry(5, 0, 0, "AAAA").data()), 1);
  EXPECT_EQ(kdx_key_compare_dup(&kd, entry(0x80000000u, 0, 0, "AAAA").data(), entry(1, 0, 0, "AAAA").data()), 1);
  EXPECT_EQ(kdx_key_compare_dup(&kd, entry(9, 9, 0, "AAAA").data(), entry(1, 0, 0, "AAAB").data()), -1);
}

TEST(KdxKeyCompare, KeyChangeTestOfUpdates) {
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    uint16_t type;
    Bytes a, b;
    KDX_STATUS equal;
    int order;
  } cases[] = {
      {"same chars", KDX_DT_CHAR, text("ab"), text("ab"), 1, 0},
      {"changed chars", KDX_DT_CHAR, text("ab"), text("ac"), 74, -1},
      {"case only, nocase key", KDX_DT_CHARNOCASE, text("ab"), text("AB"), 1, 0},
      {"customvar1 is never a change", KDX_DT_CUSTOMVAR1, text("ab"), text("zz"), 1, 0},
      {"customfix1 is skipped", KDX_DT_CUSTOMFIX1, text("ab"), text("zz"), 1, 0},
      {"rfa is skipped", KDX_DT_RFA, num<uint64_t>(1), num<uint64_t>(2), 1, 0},
      {"float NaN counts as changed", KDX_DT_FLOAT, num<float>(nanf), num<float>(nanf), 74, 0},
      {"float -0 and +0 are the same", KDX_DT_FLOAT, num<float>(-0.0f), num<float>(0.0f), 1, 0},
      {"descending order turned", KDX_DT_LONGWORD_DESC, num<int32_t>(1), num<int32_t>(2), 74, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kdxkeydef_def kd = keydef({{0, 2, KDX_DT_CHAR}, {20, static_cast<uint16_t>(c.a.size()), c.type}});
    const Bytes ra = record({{0, text("kk")}, {20, c.a}});
    const Bytes rb = record({{0, text("kk")}, {20, c.b}});
    EXPECT_EQ(kdx_rec_keys_equal(&kd, ra.data(), rb.data()), c.equal);
    EXPECT_EQ(kdx_rec_key_order(&kd, ra.data(), rb.data()), c.order);
  }
}

}  // namespace
}  // namespace tv::kdx
