// The EVAL cache: texts found by their SID, compiled once, 100 entries reused
// from entry 1; texts that are not one expression give 283.
#include "compiler/eval_cache.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "compiler/expr_parser.h"
#include "compiler/statement_dispatch.h"
#include "runtime/descriptor.h"
#include "runtime/string_ops.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

class EvalCacheTest : public testing::CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    install_expression_compiler();
    set_fold_evaluator(nullptr);
    eval$cache_clear();
  }
  void TearDown() override {
    eval$cache_clear();
    for (runtime::DESC_S& d : texts_) runtime::str$free(&d);
    set_expression_compiler(nullptr);
    CompilerTest::TearDown();
  }
  // A string value with its own SID.
  runtime::DESC_S* text(const std::string& s) {
    texts_.emplace_back();
    runtime::DESC_S* d = &texts_.back();
    runtime::descriptor_init(d);
    char* out = nullptr;
    EXPECT_EQ(runtime::str$store(d, &out, int32_t(s.size()), s.data(), int32_t(s.size())), 0);
    return d;
  }
  std::deque<runtime::DESC_S> texts_;
};

TEST_F(EvalCacheTest, StatusOfTexts) {
  struct Case {
    const char* text;
    int status;
  };
  const Case cases[] = {
      {"1 + 2", 0}, {"A% * 3%", 0}, {"'ab' + \"cd\"", 0},
      {"1 +", 283},   // an operator left open: no further line is read
      {"1 2", 283},   // a token left behind the expression
      {"(1", 283},    {"", 283},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EvalEntry* e = nullptr;
    EXPECT_EQ(eval$cache_find(e, text(c.text)), c.status);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code != nullptr, c.status == 0);
  }
  EXPECT_TRUE(testing::captured().empty()) << "EVAL's compile errors are never shown";
  EXPECT_EQ(compile$error_count(), 0) << "nor counted against a build";
}

TEST_F(EvalCacheTest, SameTextCompilesOnceNewTextAgain) {
  runtime::DESC_S* t = text("1 + 2");
  EvalEntry* first = nullptr;
  for (int i = 0; i < 50; ++i) {
    EvalEntry* e = nullptr;
    EXPECT_EQ(eval$cache_find(e, t), 0);
    if (i == 0) first = e;
    EXPECT_EQ(e, first);
  }
  EXPECT_EQ(eval$counters().lookups, 50);
  EXPECT_EQ(eval$counters().misses, 1);
  EvalEntry* other = nullptr;
  EXPECT_EQ(eval$cache_find(other, text("1 + 2")), 0);  // equal text, new SID
  EXPECT_NE(other, first);
  EXPECT_EQ(eval$counters().misses, 2);
}

TEST_F(EvalCacheTest, The101stTextReplacesEntryOne) {
  std::vector<runtime::DESC_S*> ts;
  for (int i = 0; i < 101; ++i) ts.push_back(text(std::to_string(i) + " + 1"));
  EvalEntry* entry1 = nullptr;
  for (int i = 0; i < 101; ++i) {
    EvalEntry* e = nullptr;
    EXPECT_EQ(eval$cache_find(e, ts[static_cast<size_t>(i)]), 0);
    if (i == 0) entry1 = e;
    if (i == 100) {
      EXPECT_EQ(e, entry1) << "the 101st text takes entry 1";
    }
  }
  EXPECT_EQ(eval$entries_in_use(), 1);
  EXPECT_EQ(eval$counters().compiled, 100);
  // Only the new entries are searched: the second text compiles again.
  const int64_t misses = eval$counters().misses;
  EvalEntry* e = nullptr;
  EXPECT_EQ(eval$cache_find(e, ts[1]), 0);
  EXPECT_EQ(eval$counters().misses, misses + 1);
}

}  // namespace
}  // namespace tv::compiler
