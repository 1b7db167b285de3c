// The coding-insights report's rules: ratings at every boundary, the advice,
// and the significance order of items in a section.
#include "builtins/insights_report.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/report_list.h"

namespace tv::builtins {
namespace {

TEST(InsightsReport, RatingsAtTheirBoundaries) {
  struct Case {
    const char* metric;
    int64_t value;
    const char* rating;
  };
  const Case cases[] = {
      {"complexity", 30, "good"},      {"complexity", 31, "moderate"},   {"complexity", 90, "moderate"},
      {"complexity", 91, "critical"},  {"lines_of_code", 30, "good"},    {"lines_of_code", 91, "critical"},
      {"literals", 15, "good"},        {"literals", 16, "moderate"},     {"literals", 30, "moderate"},
      {"literals", 31, "critical"},    {"nesting_depth", 2, "good"},     {"nesting_depth", 3, "moderate"},
      {"nesting_depth", 4, "moderate"}, {"nesting_depth", 5, "critical"}, {"cohesion", 90, "good"},
      {"cohesion", 89, "moderate"},    {"cohesion", 70, "moderate"},     {"cohesion", 69, "critical"},
      {"anything_else", 0, "moderate"}, {"anything_else", 1000, "moderate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.metric) + " " + std::to_string(c.value));
    EXPECT_STREQ(insights$rating(c.metric, c.value), c.rating);
  }
}

TEST(InsightsReport, AdviceByComplexityCountersAndLiterals) {
  struct Case {
    int32_t complexity, literals, counter1, counter2;
    const char* starts;
  };
  const Case cases[] = {
      {21, 0, 0, 0, "Simplify logic and decompose into smaller <a href="},
      {20, 21, 0, 0, "Where possible, replace literals with named constants."},
      {20, 20, 0, 0, "Routine is well-optimized. No changes needed."},
      {0, 0, 11, 0, "Simplify logic"},
      {0, 0, 10, 4, "Routine is well-optimized."},
      {0, 0, 0, 5, "Simplify logic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.starts);
    runtime::RoutineMetrics m{};
    m.complexity = c.complexity;
    m.values[runtime::kMetricLiterals] = c.literals;
    m.values[runtime::kMetricAdvice1] = c.counter1;
    m.values[runtime::kMetricAdvice2] = c.counter2;
    const std::string advice = insights$advice(m);
    EXPECT_EQ(advice.rfind(c.starts, 0), 0u) << advice;
    EXPECT_LE(advice.size(), 255u);
  }
  runtime::RoutineMetrics m{};
  m.complexity = 21;
  EXPECT_NE(insights$advice(m).find("target=\"_blank\">local routines.</a>"), std::string::npos);
}

class InsightsPage : public ::testing::Test {
 protected:
  void SetUp() override { runtime::report_lists_clear(); }
  void TearDown() override { runtime::report_lists_clear(); }
};

// Items a.bc, xyz and qq are listed xyz, a.bc, qq: significant lengths 3, 2
// and 2, equal lengths in byte order; each keeps its details index.
TEST_F(InsightsPage, ItemsBySignificanceKeepTheirDetailsIndex) {
  runtime::unused_list$add("a.bc", 4, 1, "p.tvsrc", 1);
  runtime::unused_list$add("xyz", 3, 1, "p.tvsrc", 2);
  runtime::unused_list$add("qq", 2, 1, "p.tvsrc", 3);
  const std::string page = insights$page(runtime::InsightsSummary{});
  const size_t xyz = page.find("&quot;xyz&quot;, &quot;variable&quot;, 1)\">xyz<");
  const size_t abc = page.find("&quot;a.bc&quot;, &quot;variable&quot;, 0)\">a.bc<");
  const size_t qq = page.find("&quot;qq&quot;, &quot;variable&quot;, 2)\">qq<");
  ASSERT_NE(xyz, std::string::npos) << page;
  ASSERT_NE(abc, std::string::npos);
  ASSERT_NE(qq, std::string::npos);
  EXPECT_LT(xyz, abc);
  EXPECT_LT(abc, qq);
}

// Without routines: no table of contents, "none" with complexity 0, and the
// program's name "unknown" when there is none.
TEST_F(InsightsPage, ProgramWithoutRoutines) {
  const std::string page = insights$page(runtime::InsightsSummary{});
  EXPECT_EQ(page.find("Top Routines by Complexity"), std::string::npos);
  EXPECT_NE(page.find("Most complex routine: none (complexity 0)"), std::string::npos);
  EXPECT_NE(page.find("Program Summary of unknown"), std::string::npos);
}

// Names and file names never reach the page raw: a file name with markup and
// quotes is escaped in the text, in the details script and in attributes.
TEST_F(InsightsPage, ProgramTextsAreEscaped) {
  runtime::RoutineRecord* r = runtime::routine_list$add("do_it", "</script><b>'x\".tvsrc", 4);
  ASSERT_NE(r, nullptr);
  runtime::unused_list$add("v", 1, 1, "</script><b>'x\".tvsrc", 5);
  runtime::InsightsSummary s;
  s.program = "<i>prog</i>";
  const std::string page = insights$page(s);
  EXPECT_EQ(page.find("</script><b>"), std::string::npos);
  EXPECT_EQ(page.find("<i>prog"), std::string::npos);
  EXPECT_NE(page.find("Filename: &lt;/script&gt;&lt;b&gt;&#39;x&quot;.tvsrc"), std::string::npos);
  EXPECT_NE(page.find("filename: \"\\u003C/script\\u003E\\u003Cb\\u003E\\u0027x\\\".tvsrc\""), std::string::npos);
}

}  // namespace
}  // namespace tv::builtins
