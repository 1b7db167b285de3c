// The text coder: checked vectors, run splitting, stored form, round trips,
// cut and malformed streams.
#include "builtins/text_compress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "call_support.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

using testing::hex;

TEST(TextCompress, CheckedVectors) {
  struct Case {
    std::string in, coded;
  } cases[] = {
      {"", "013A"},
      {"abc", "0340128F06"},
      {std::string(10, 'a'), "0391E1201A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(hex(str$compress(c.in)), c.coded);
  }
}

TEST(TextCompress, TableChoiceSamplesEveryByteBelow64) {
  EXPECT_EQ(text$choose_code_table(0, nullptr), 1);
  const std::string zeros(40, '\xff'), letters = "the quick brown fox", digits = "0123456789\n0123\n";
  EXPECT_EQ(text$choose_code_table(int64_t(zeros.size()), reinterpret_cast<const uint8_t*>(zeros.data())), 1);
  EXPECT_EQ(text$choose_code_table(int64_t(letters.size()), reinterpret_cast<const uint8_t*>(letters.data())), 3);
  EXPECT_EQ(text$choose_code_table(int64_t(digits.size()), reinterpret_cast<const uint8_t*>(digits.data())), 2);
}

TEST(TextCompress, RunsSplitAt256AndShortTailsAreLiterals) {
  // A run of 300 is 256 + 44; 258 is 256 + two literals; 257 is 256 + one.
  for (int n : {2, 3, 255, 256, 257, 258, 300, 513, 1000}) {
    SCOPED_TRACE(n);
    const std::string in = "x" + std::string(size_t(n), 'q') + "y";
    std::string out;
    ASSERT_EQ(str$decompress(str$compress(in), out), 0);
    EXPECT_EQ(out, in);
  }
  // 258 'a' costs one run + two literal codes more than 256 'a'.
  const std::string c256 = str$compress(std::string(256, 'a')), c258 = str$compress(std::string(258, 'a'));
  EXPECT_GT(c258.size(), c256.size());
  EXPECT_LE(c258.size(), c256.size() + 2);
}

TEST(TextCompress, StoredFormAndRoundTrips) {
  std::mt19937 rng(17);
  std::string random(4000, '\0');
  for (char& c : random) c = char(rng());
  const std::string stored = str$compress(random);
  ASSERT_EQ(stored.size(), random.size() + 1);
  EXPECT_EQ(stored[0], '\0');
  std::string all;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 256; ++c) all += char(c);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + ", some text    and\n";
  for (const std::string& in : {random, all, text, std::string(1, '\0'), std::string("ab")}) {
    std::string out;
    ASSERT_EQ(str$decompress(str$compress(in), out), 0);
    EXPECT_EQ(out, in);
  }
  EXPECT_LT(str$compress(text).size(), text.size() * 3 / 4);
  std::string out = "junk";
  ASSERT_EQ(str$decompress(std::string(1, '\0'), out), 0);
  EXPECT_EQ(out, "");
}

// Every table: the expansion fills a buffer of exactly its length and refuses
// one byte less, at every length.
TEST(TextCompress, ExpandsIntoABufferOfExactlyItsLength) {
  std::mt19937 rng(29);
  for (int table = 1; table <= 3; ++table) {
    for (int len = 1; len < 300; len += 1 + len / 8) {
      SCOPED_TRACE("table " + std::to_string(table) + " length " + std::to_string(len));
      std::vector<uint8_t> in(static_cast<size_t>(len));
      for (uint8_t& c : in) c = uint8_t(rng() % 5 == 0 ? ' ' : 'a' + rng() % 26);
      std::vector<uint8_t> coded(in.size() * 3 + 16);
      int64_t cap = int64_t(coded.size()) - 1;
      ASSERT_EQ(text$compress(in.data(), len, &cap, coded.data(), table), 0);
      std::vector<uint8_t> out(in.size());
      int64_t produced = 0;
      ASSERT_EQ(text_expand_into(coded.data(), cap, out.data(), len, &produced), 0);
      EXPECT_EQ(produced, len);
      EXPECT_EQ(out, in);
      EXPECT_EQ(text_expand_into(coded.data(), cap, out.data(), len - 1, &produced), status::STROVF);
    }
  }
}

TEST(TextCompress, MalformedAndCutStreams) {
  std::string out;
  EXPECT_EQ(str$decompress("", out), status::BADFORMAT);
  EXPECT_EQ(str$decompress("\x04zz", out), 336);
  EXPECT_EQ(str$decompress("\x01", out), 336);  // no end code at all
  std::string text;
  for (int i = 0; i < 50; ++i) text += "cut me " + std::to_string(i);
  const std::string coded = str$compress(text);
  ASSERT_NE(coded[0], '\0');
  for (size_t keep = 1; keep < coded.size(); ++keep) {
    SCOPED_TRACE(keep);
    // The copy is exactly `keep` bytes so ASan sees any read past it.
    const std::string cut = coded.substr(0, keep);
    EXPECT_EQ(str$decompress(cut, out), 336);
  }
  // A run count past the limit is refused, not allocated.
  EXPECT_EQ(text$expand(reinterpret_cast<const uint8_t*>(coded.data()), int64_t(coded.size()), out, 10),
            status::STROVF);
}

}  // namespace
}  // namespace tv::builtins
