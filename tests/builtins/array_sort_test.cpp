// The heapsort family: exact tie orders, agreement of the in-place and index
// forms, and the string proxies against a plain sort over whole texts.
#include "builtins/array_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/compare.h"
#include "runtime/descriptor.h"
#include "runtime/status_codes.h"
#include "runtime/fda.h"
#include "runtime/string_ops.h"

namespace tv::builtins {
namespace {

using runtime::DESC_S;

class Strings {
 public:
  explicit Strings(const std::vector<std::string>& texts) : d_(texts.size()) {
    for (size_t i = 0; i < texts.size(); ++i) {
      runtime::descriptor_init(&d_[i]);
      EXPECT_EQ(runtime::str$copy_text(&d_[i], int32_t(texts[i].size()), texts[i].data()), 0);
    }
  }
  ~Strings() {
    for (auto& d : d_) runtime::str$free(&d);
  }
  DESC_S* data() { return d_.data(); }
  int64_t size() const { return int64_t(d_.size()); }
  std::string text(size_t i) {
    char* p = nullptr;
    int32_t n = 0;
    runtime::str$text(&d_[i], &n, &p);
    return std::string(p ? p : "", p ? size_t(n) : 0);
  }

 private:
  std::vector<DESC_S> d_;
};

std::vector<uint32_t> one_based(const std::vector<uint32_t>& index) {
  std::vector<uint32_t> r;
  for (uint32_t i : index) r.push_back(i + 1);
  return r;
}

TEST(ArraySort, TieOrdersFollowTheProcedure) {
  struct Case {
    std::vector<int32_t> values;
    std::vector<uint32_t> order;  // 1-based positions in ascending order
  };
  const Case cases[] = {
      {{5, 5, 5}, {3, 1, 2}},
      {{2, 1, 2, 1}, {2, 4, 1, 3}},
      {{7, 3, 7, 3, 7}, {2, 4, 3, 1, 5}},
      {{3, 1, 2}, {2, 3, 1}},
      {{9}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    std::vector<uint32_t> index(c.values.size());
    indexsort_int(c.values.data(), int64_t(c.values.size()), index.data());
    EXPECT_EQ(one_based(index), c.order);
    // The in-place form moves the same elements the same way.
    std::vector<int32_t> inplace = c.values;
    heapsort_int(inplace.data(), int64_t(inplace.size()));
    for (size_t i = 0; i < inplace.size(); ++i) EXPECT_EQ(inplace[i], c.values[c.order[i] - 1]);
  }
}

TEST(ArraySort, StringsCaseBlindAndByBytes) {
  runtime::fda$init();
  Strings s({"b", "a", "B", "A"});
  std::vector<uint32_t> index(4);
  indexsort_str_nocase(s.data(), 4, index.data());
  EXPECT_EQ(one_based(index), (std::vector<uint32_t>{2, 4, 1, 3}));
  indexsort_str(s.data(), 4, index.data());
  EXPECT_EQ(one_based(index), (std::vector<uint32_t>{4, 3, 2, 1}));
  Strings t({"b", "B", "a"});
  heapsort_str(t.data(), 3);
  EXPECT_EQ(t.text(0) + t.text(1) + t.text(2), "Bab");
}

TEST(ArraySort, RealsCompareWholeThenFraction) {
  // 1.5, 1.2, 1.9, -1.5 as whole part and fraction (units of 1e-16).
  const int64_t reals[4][2] = {{1, 5000000000000000}, {1, 2000000000000000}, {1, 9000000000000000},
                               {-1, -5000000000000000}};
  std::vector<uint32_t> index(4);
  indexsort_real(reals, 4, index.data());
  EXPECT_EQ(one_based(index), (std::vector<uint32_t>{4, 2, 1, 3}));
}

// Prefix proxies must order exactly as whole texts do: equal eight-byte
// prefixes, NUL bytes (padding), bytes above 127 (signed order) and case.
TEST(ArraySort, ProxiesAgreeWithWholeTextOrder) {
  runtime::fda$init();
  const uint32_t seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  const char alphabet[] = {'a', 'A', 'b', 'B', '\0', char(200), char(127), 'z'};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> texts(300);
    for (auto& t : texts) {
      t = "prefix__";  // a shared first eight bytes half the time
      if (rng() % 2) t.clear();
      for (size_t n = rng() % 12; n > 0; --n) t.push_back(alphabet[rng() % sizeof alphabet]);
    }
    for (bool nocase : {false, true}) {
      Strings s(texts);
      std::vector<uint32_t> index(texts.size());
      if (nocase) indexsort_str_nocase(s.data(), s.size(), index.data());
      else indexsort_str(s.data(), s.size(), index.data());
      for (size_t i = 1; i < index.size(); ++i) {
        const std::string& a = texts[index[i - 1]];
        const std::string& b = texts[index[i]];
        const int c = nocase ? runtime::compare$bytes_nocase(int32_t(a.size()), a.data(), int32_t(b.size()), b.data())
                             : runtime::compare$bytes(int32_t(a.size()), a.data(), int32_t(b.size()), b.data());
        EXPECT_LE(c, 0);
      }
      // In place gives the same arrangement as the index.
      if (nocase) heapsort_str_nocase(s.data(), s.size());
      else heapsort_str(s.data(), s.size());
      for (size_t i = 0; i < index.size(); ++i) EXPECT_EQ(s.text(i), texts[index[i]]);
    }
  }
}

TEST(ArraySort, SizeAndSortedPosition) {
  // A header without storage: SIZE of dimension 0 is 0; others by extent.
  std::vector<unsigned char> block(sizeof(compiler::ARRAY_HEADER) + 24, 0);
  auto* h = reinterpret_cast<compiler::ARRAY_HEADER*>(block.data());
  h->element_size = 4;
  h->dimensions = 2;
  compiler::array$dim(h, 0)->extent = 3;
  compiler::array$dim(h, 1)->extent = 5;
  int32_t r = -1;
  EXPECT_EQ(array$size(r, h, 2), 0);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(array$size(r, h, 3), status::ILLARGSIZ);
  EXPECT_EQ(array$size(r, h, -1), status::ILLARGSIZ);
  EXPECT_EQ(array$sorted_position(r, h, 1, 0), status::TOOMANYDIMS);
}

}  // namespace
}  // namespace tv::builtins
