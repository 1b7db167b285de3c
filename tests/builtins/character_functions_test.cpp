// Case, trimming, translation, reduction, character sets and piece sorting
// through the call convention.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_support.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

constexpr int kLcase = 208, kUcase = 322, kTrim = 316, kLtrim = 215, kRtrim = 249, kChange = 143, kXlate = 338,
              kReduce = 238, kUnique = 323, kCharset = 144, kSort = 261;

class CharacterFunctionTest : public testing::InstalledCallFixture {
 protected:
  std::string run(int op, const std::vector<std::string>& args) {
    std::vector<int32_t> refs;
    for (const std::string& a : args) refs.push_back(string_operand(a));
    const int32_t r = string_operand("old");
    std::vector<uint8_t> code;
    code.push_back(uint8_t(refs.size()));
    auto put = [&code](int32_t v) {
      for (int i = 0; i < 4; ++i) code.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    for (int32_t a : refs) put(a);
    put(r);
    interp::intrinsic_call(op, code.data());
    return string_at(r);
  }
  int error_of(int op, const std::vector<std::string>& args) {
    try {
      run(op, args);
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
};

TEST_F(CharacterFunctionTest, Results) {
  using S = std::string;
  struct Case {
    int op;
    std::vector<S> args;
    S expected;
  };
  std::string table98(97, '-');
  table98 += 'Z';
  const Case cases[] = {
      {kLcase, {"AbC\xc9"}, "abc\xc9"},
      {kUcase, {"aBc\xe9"}, "ABC\xe9"},
      {kLtrim, {"\t x"}, "x"},
      {kLtrim, {S("\0x", 2)}, S("\0x", 2)},
      {kRtrim, {"x\n"}, "x\n"},
      {kRtrim, {S("x \t\0", 4)}, "x"},
      {kTrim, {"x\n"}, "x"},
      {kTrim, {S(" \0x \t\n", 6)}, "x"},
      {kChange, {"banana", "an", "xy"}, "bxyxyx"},
      {kChange, {"banana", "abc", "x"}, "xxnxnx"},
      {kChange, {"banana", "a"}, "bnn"},
      {kChange, {"banana", "a", ""}, "bnn"},
      {kChange, {"banana", "aa", "xy"}, "bynyny"},
      {kXlate, {"abc", table98}, S("Z\0\0", 3)},
      {kReduce, {"aabbbca"}, "abca"},
      {kReduce, {""}, ""},
      {kReduce, {S("\0\0a", 3)}, "a"},
      {kUnique, {"banana"}, "ban"},
      {kCharset, {"digits"}, "0123456789"},
      {kCharset, {"LCASE"}, "abcdefghijklmnopqrstuvwxyz"},
      {kSort, {"pear,apple,fig"}, "apple,fig,pear"},
      {kSort, {"b;a", ";"}, "a;b"},
      {kSort, {"b,\"z,a\",a"}, "\"z,a\",a,b"},
      {kSort, {"b,a,"}, ",a,b"},
      {kSort, {""}, ""},
      // Bytes 128..255 sort after "a" (unsigned order), not before it.
      // Signed bytes, as every string comparison: 128..255 before ASCII.
      {kSort, {"\xe9t\xe9,zoo,apple"}, "\xe9t\xe9,apple,zoo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + c.args[0]);
    EXPECT_EQ(run(c.op, c.args), c.expected);
  }
}

TEST_F(CharacterFunctionTest, CharacterSets) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += char(c);
  EXPECT_EQ(run(kCharset, {}), all);
  EXPECT_EQ(run(kCharset, {"byte"}), all);
  const std::string control = run(kCharset, {"CONTROL"});
  EXPECT_EQ(control.size(), 33u);
  EXPECT_EQ(control.back(), char(127));
  EXPECT_EQ(run(kCharset, {"printable"}).size(), 95u);
  EXPECT_EQ(run(kCharset, {"ascii7"}).size(), 128u);
}

TEST_F(CharacterFunctionTest, Errors) {
  EXPECT_EQ(error_of(kCharset, {"letters"}), 228);
  EXPECT_EQ(error_of(kSort, {"a,b", ""}), status::ILLSORTSEP);
  EXPECT_EQ(error_of(kReduce, {std::string(1638401, 'a')}), status::STROVF);
}

// The translation table is rebuilt when either set changes.
TEST_F(CharacterFunctionTest, ChangeTableFollowsItsSets) {
  EXPECT_EQ(run(kChange, {"abc", "a", "x"}), "xbc");
  EXPECT_EQ(run(kChange, {"abc", "a", "y"}), "ybc");
  EXPECT_EQ(run(kChange, {"abc", "b", "y"}), "ayc");
}

}  // namespace
}  // namespace tv::builtins
