// Statistics printouts: the pool summary's and sizes' layout, a damaged chain,
// a break, and the string statistics with their reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/descriptor.h"
#include "runtime/fda.h"
#include "runtime/message_output.h"
#include "runtime/pool.h"
#include "runtime/services.h"
#include "runtime/statistics.h"

namespace tv::runtime {
namespace {

std::string debug_text;
std::string lun_text;
std::vector<int> luns;
bool break_set = false;

// Pools 1 ("zero") and 17 ("array") are never used by the system itself.
constexpr int kSmallPool = 1;
constexpr int kBigPool = 17;

class Statistics : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_text.clear();
    lun_text.clear();
    luns.clear();
    break_set = false;
    set_debug_window_sink([](std::string_view t) { debug_text.append(t); });
    set_channel_output_hooks({[](int lun, const DESC_S* text, int) {
                                luns.push_back(lun);
                                lun_text.append(text->text, size_t(text->length));
                                return 0;
                              },
                              nullptr, nullptr});
    set_break_flag_reader([] { return break_set; });
  }
  void TearDown() override {
    set_debug_window_sink(nullptr);
    set_channel_output_hooks({});
    set_break_flag_reader(nullptr);
  }
};

TEST_F(Statistics, SummaryCountsBlocksAndMegabytes) {
  ASSERT_EQ(pool$init(kSmallPool, 5'000), 0);
  // Blocks are cut from the end of the free block: [free][a4][a3][a2][a1].
  void* a[4] = {};
  for (void*& p : a) ASSERT_EQ(pool$get(&p, kSmallPool, 100), 0);
  pool$free(&a[2]);  // a3 is not next to the free block: two free blocks
  pool$print_summary(kSmallPool);
  EXPECT_EQ(debug_text,
            "------\r\n"
            "zero         1   Allocated/Total: blocks 3/5  MBYTES 0/0\r\n");
  for (void*& p : a) pool$free(&p);
}

TEST_F(Statistics, SummaryOfAPoolNeverSetUpShowsZeros) {
  pool$print_summary(8);  // "collectsmtp": only set up when the SMTP server starts
  EXPECT_EQ(debug_text,
            "------\r\n"
            "collectsmtp  8   Allocated/Total: blocks 0/0  MBYTES 0/0\r\n");
}

TEST_F(Statistics, DamagedChainPrintsBlockIsBadAndNoSummary) {
  ASSERT_EQ(pool$init(kSmallPool, 5'000), 0);
  void* p = nullptr;
  ASSERT_EQ(pool$get(&p, kSmallPool, 64), 0);
  auto* tag = reinterpret_cast<BoundaryTag*>(static_cast<char*>(p) - sizeof(BoundaryTag));
  auto* next = reinterpret_cast<BoundaryTag*>(reinterpret_cast<char*>(tag) + tag->own_size);
  int64_t saved = next->prev_size;
  next->prev_size = saved + 8;
  pool$print_summary(kSmallPool);
  next->prev_size = saved;
  EXPECT_EQ(debug_text, "BLOCK IS BAD\r\n");
  pool$free(&p);
}

TEST_F(Statistics, BreakStopsTheWalk) {
  ASSERT_EQ(pool$init(kSmallPool, 5'000), 0);
  break_set = true;
  pool$print_summary(kSmallPool);
  pool$print_sizes(3);
  EXPECT_EQ(debug_text, "");
  EXPECT_EQ(lun_text, "");
}

TEST_F(Statistics, SizesListPoolsOfAMegabyteOrMoreOnTheGivenLun) {
  ASSERT_EQ(pool$init(kBigPool, 2'500'000), 0);   // extent of 2,529,280 bytes
  ASSERT_EQ(pool$init(kSmallPool, 900'000), 0);   // under a megabyte
  set_current_output_lun(0);
  pool$print_sizes(5);
  EXPECT_EQ(current_output_lun(), 0);  // restored
  EXPECT_NE(lun_text.find("array          MB: 2        \r\n"), std::string::npos) << lun_text;
  EXPECT_EQ(lun_text.find("zero"), std::string::npos) << lun_text;
  for (int lun : luns) EXPECT_EQ(lun, 5);
  ASSERT_EQ(pool$init(kBigPool, 5'000), 0);
}

TEST_F(Statistics, StringStatisticsLayoutAndReset) {
  string_counters_clear();
  string_count(StringCounter::kShortStrings);
  string_count(StringCounter::kShortStrings);
  string_count(StringCounter::kNocaseSlow);
  fda$statistics();
  const std::string expected_tail =
      "  FDA Allocate calls               :!\r\n"
      "  FDA Deallocate calls             :!\r\n"
      "  FDA Direct OS memory allocations :!\r\n"
      "  FDA Free List Reuse Count        :!\r\n"
      "  Newly allocated strings          :!\r\n"
      "  Short strings                    :!\r\n"
      "  Reused strings                   :!\r\n"
      "  Quick append                     :!\r\n"
      "  Pre-expanded buffer count        :!\r\n"
      "  No copy -- referenced instead    :!\r\n"
      "  No copy -- SIDs matched          :!\r\n"
      "  No copy -- dups detected         :!\r\n"
      "  Compare SIDs equal               :!\r\n"
      "  Compare SIDs hint found          :!\r\n"
      "  Compare SIDs hint failed         :!\r\n"
      "  Hash value miss                  :!\r\n"
      "  Nocase quick                     :!\r\n"
      "  Nocase slow                      :!\r\n"
      "\r\n**** end of statistics ****\r\n"
      "\r\n";
  // Replace each 8-character value field by "!" to compare the layout.
  auto layout = [](const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t colon = text.find(":", pos);
      size_t eol = text.find("\r\n", pos);
      if (colon != std::string::npos && eol != std::string::npos && colon < eol) {
        EXPECT_EQ(eol - colon - 1, 8u) << text.substr(pos, eol - pos);
        out += text.substr(pos, colon + 1 - pos) + "!\r\n";
      } else if (eol != std::string::npos) {
        out += text.substr(pos, eol + 2 - pos);
      } else {
        out += text.substr(pos);
        break;
      }
      pos = eol + 2;
    }
    return out;
  };
  const std::string head =
      "\r\n\r\nFixed Data Area (FDA) and string statistics\r\n"
      "  Total MB Virtual memory used     :!\r\n";
  EXPECT_EQ(layout(debug_text), head + expected_tail);
  EXPECT_NE(debug_text.find("  Short strings                    :2       \r\n"), std::string::npos);
  EXPECT_NE(debug_text.find("  Nocase slow                      :1       \r\n"), std::string::npos);

  // The second printout shows every counter at 0 (the memory line aside).
  debug_text.clear();
  fda$statistics();
  size_t counters = debug_text.find("  FDA Allocate calls");
  ASSERT_NE(counters, std::string::npos);
  std::string rest = debug_text.substr(counters);
  size_t zeros = 0;
  for (size_t at = rest.find(":0       \r\n"); at != std::string::npos; at = rest.find(":0       \r\n", at + 1)) zeros++;
  EXPECT_EQ(zeros, 18u);
}

}  // namespace
}  // namespace tv::runtime
