// Reusable temporaries: reuse after a release, separation by type and set,
// and the names made.
#include "compiler/temporaries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;

class TemporariesTest : public CompilerTest {};

TEST_F(TemporariesTest, ReuseAfterForcedRelease) {
  int32_t a = GET$TEMP(kReal);
  int32_t b = GET$TEMP(kReal);
  EXPECT_NE(a, b);
  std::memset(symbol$record(a)->value, 0x22, 16);
  temp$start_statement(true);
  EXPECT_EQ(GET$TEMP(kReal), a);
  EXPECT_EQ(GET$TEMP(kReal), b);
  unsigned char zero[16] = {};
  EXPECT_EQ(std::memcmp(symbol$record(a)->value, zero, 16), 0);  // a fresh value
}

TEST_F(TemporariesTest, UnforcedReleaseOnlyAfter512New) {
  int32_t first = GET$TEMP(kInteger);
  temp$start_statement(false);
  EXPECT_NE(GET$TEMP(kInteger), first);  // not released: only 2 made
  for (int i = 0; i < 511; ++i) GET$TEMP(kInteger);
  EXPECT_GT(temp$made_since_release(), 512);
  temp$start_statement(false);
  EXPECT_EQ(temp$made_since_release(), 0);
  EXPECT_EQ(GET$TEMP(kInteger), first);
}

TEST_F(TemporariesTest, TypesNeverShare) {
  std::set<int32_t> refs;
  for (int t = 0; t < 4; ++t) {
    int32_t r = GET$TEMP(t);
    EXPECT_TRUE(refs.insert(r).second);
    EXPECT_EQ(symbol$record(r)->dtype, t);
  }
  temp$start_statement(true);
  std::set<int32_t> again;
  for (int t = 3; t >= 0; --t) again.insert(GET$TEMP(t));
  EXPECT_EQ(again, refs);
}

TEST_F(TemporariesTest, EvalSetIsSeparate) {
  int32_t normal = GET$TEMP(kString);
  EXPECT_EQ(temp$use_eval(true), 4);
  temp$start_statement(true);
  int32_t eval = GET$TEMP(kString);
  EXPECT_NE(eval, normal);
  EXPECT_THROW(temp$use_eval(true), std::logic_error);
  temp$use_eval(false);
  EXPECT_EQ(temp$current_set(), 0);
  // The normal set was not released by EVAL's forced release.
  EXPECT_NE(GET$TEMP(kString), normal);
}

TEST_F(TemporariesTest, NamesAndFlags) {
  int32_t r = 0;
  for (int i = 0; i < 11; ++i) r = GET$TEMP(kReal);
  SYMBOL_REC* s = symbol$record(r);
  EXPECT_EQ(s->view(), "t@00000010");
  EXPECT_EQ(s->storage_kind, kStorageScalar);
  EXPECT_TRUE(s->sym_flags & kSymTemporary);
  EXPECT_EQ(s->temp_mark, -1);
  EXPECT_EQ(s->usage & kUsageMentioned, 0);
  std::string name;
  int dtype = 0;
  int32_t index = 0;
  ASSERT_EQ(symtab$search(current_program().symbols, "t@00000010", index), 1);
  EXPECT_EQ(symbol$entry_by_index(name, 1, dtype, index), 0);  // never listed
}

}  // namespace
}  // namespace tv::compiler
