// The descriptor and handler tables built from the one list, their start-up
// comparison, and calls through the evaluator's convention.
#include "builtins/intrinsic_frame.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "call_support.h"
#include "compiler/compiler.h"
#include "compiler/intrinsic_descrip.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

using compiler::ifunc$descrip;
using compiler::IFUNC_DESCRIP;
using compiler::kIntrinsicCount;

TEST(IntrinsicTables, DescriptorRowsRunFrom134To360WithoutGap) {
  std::set<int> ops;
  int no_fold = 0;
  for (int i = 0; i < kIntrinsicCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ifunc$descrip[i].op, 134 + i);
    EXPECT_GE(ifunc$descrip[i].op, 134);
    EXPECT_LE(ifunc$descrip[i].op, 360);
    ops.insert(ifunc$descrip[i].op);
    no_fold += ifunc$descrip[i].flag & compiler::kIntrinsicNoFold;
  }
  EXPECT_EQ(kIntrinsicCount, 227);
  EXPECT_EQ(ops.size(), 227u);
  EXPECT_EQ(no_fold, 113);  // PHASH$ (keyed by the installation), REGEXSEARCH (sets _INTEGER) and ETYPE (compiles its text) included
  EXPECT_EQ(compiler::intrinsic_first_gap(ifunc$descrip, kIntrinsicCount), -1);
}

TEST(IntrinsicTables, SampleRowsCarryTheirTypesAndCounts) {
  struct Case {
    int op;
    const char* name;
    int8_t result;
    int min, max;
    std::vector<int8_t> args;
    int flag;
  };
  const Case cases[] = {
      {134, "COS", 2, 1, 1, {2}, 0},
      {186, "FINDITEM", -1, 2, 4, {-2, 3, 1, 1}, 1},
      {204, "JSON$", -3, 1, 2, {-2, 1}, 0},
      {222, "MID", 3, 2, 3, {3, 1, 1}, 0},
      {264, "SPRINTF", 3, 1, 16, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
      {174, "EVAL", 0, 1, 1, {3}, 1},
      {349, "_INTEGER", 1, 0, 0, {}, 1},
      {353, "_ROUTINE", 3, 0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IFUNC_DESCRIP& row = ifunc$descrip[c.op - 134];
    EXPECT_EQ(compiler::intrinsic_name(c.op - 134), c.name);
    EXPECT_EQ(row.result, c.result);
    EXPECT_EQ(row.min_args, c.min);
    EXPECT_EQ(row.max_args, c.max);
    EXPECT_EQ(row.flag, c.flag);
    for (int a = 0; a < 16; ++a)
      EXPECT_EQ(row.arg_types[a], a < int(c.args.size()) ? c.args[a] : compiler::kArgNone) << "position " << a;
  }
}

// Every function and system-variable word of the reserved-word table names
// a row that lists it, and every listed name is such a word of that row.
TEST(IntrinsicTables, ReservedWordsAgreeWithTheRowNames) {
  const compiler::KeywordTable& table = compiler::keyword_table();
  std::set<std::string> bound;
  for (int i = 0; i < table.count; ++i) {
    std::string name;
    int code = 0;
    const int cls = compiler::keyword$name(name, i, code);
    if (cls != compiler::kFunction && cls != compiler::kSystemVariable) continue;
    SCOPED_TRACE(name);
    ASSERT_GE(code, 0);
    ASSERT_LT(code, kIntrinsicCount);
    const std::string names = "," + std::string(compiler::intrinsic_names(code)) + ",";
    EXPECT_NE(names.find("," + name + ","), std::string::npos) << "row " << code << " lists " << names;
    bound.insert(name);
  }
  for (int fn = 0; fn < kIntrinsicCount; ++fn) {
    std::string names(compiler::intrinsic_names(fn));
    size_t at = 0;
    while (at <= names.size()) {
      const size_t comma = names.find(',', at);
      const std::string one = names.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      EXPECT_TRUE(bound.count(one)) << one << " of row " << fn << " is no reserved function word";
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
}

TEST(IntrinsicTables, HandlerTableAgreesWithDescriptors) {
  for (int op = 0; op < 134; ++op) EXPECT_EQ(ifunc$handlers[op], nullptr) << op;
  for (int op = 134; op <= 360; ++op) EXPECT_NE(ifunc$handlers[op], nullptr) << op;
  EXPECT_EQ(ifunc$handlers[154], ifunc$handlers[155]);  // CPAD$ and CRC share one handler
  EXPECT_EQ(intrinsic_tables_mismatch(ifunc$handlers.data(), ifunc$descrip, kIntrinsicCount), 0);
}

TEST(IntrinsicTables, ComparisonCatchesEveryKindOfMismatch) {
  struct Case {
    const char* what;
    int expected;
    void (*spoil)(std::vector<IFUNC_DESCRIP>&, std::array<IntrinsicHandler, kIntrinsicSlots>&);
  };
  const Case cases[] = {
      {"row out of order", 140, [](auto& rows, auto&) { std::swap(rows[6], rows[7]); }},
      {"missing handler", 300, [](auto&, auto& h) { h[300] = nullptr; }},
      {"handler below 134", 17, [](auto&, auto& h) { h[17] = &intrinsic_not_yet; }},
      {"min above max", 222, [](auto& rows, auto&) { rows[88].min_args = 4; }},
      {"max above 16", 264, [](auto& rows, auto&) { rows[130].max_args = 17; }},
      {"no type at a used position", 137, [](auto& rows, auto&) { rows[3].arg_types[1] = compiler::kArgNone; }},
      {"unknown result", 135, [](auto& rows, auto&) { rows[1].result = 9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<IFUNC_DESCRIP> rows(ifunc$descrip, ifunc$descrip + kIntrinsicCount);
    std::array<IntrinsicHandler, kIntrinsicSlots> handlers = ifunc$handlers;
    c.spoil(rows, handlers);
    EXPECT_EQ(intrinsic_tables_mismatch(handlers.data(), rows.data(), kIntrinsicCount), c.expected);
  }
  std::vector<IFUNC_DESCRIP> short_rows(ifunc$descrip, ifunc$descrip + kIntrinsicCount - 1);
  EXPECT_EQ(intrinsic_tables_mismatch(ifunc$handlers.data(), short_rows.data(), kIntrinsicCount - 1), 360);
}

TEST(IntrinsicTables, StartUpCheckStopsOnARowOutOfOrder) {
  compiler::compiler_host() = compiler::CompilerHost{};
  compiler::compiler_host().sys_fail = [](std::string_view text) -> void { throw std::logic_error(std::string(text)); };
  std::vector<IFUNC_DESCRIP> rows(ifunc$descrip, ifunc$descrip + kIntrinsicCount);
  EXPECT_NO_THROW(compiler::ifunc$check_descrip_rows(rows.data(), kIntrinsicCount));
  rows.erase(rows.begin() + 50);  // a function missing: every later row is off by one
  try {
    compiler::ifunc$check_descrip_rows(rows.data(), kIntrinsicCount - 1);
    ADD_FAILURE() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "ifunc$descrip is missing some functions, look at got vs opnum");
  }
  compiler::compiler_host() = compiler::CompilerHost{};
}

class IntrinsicCallTest : public testing::CallFixture {};

TEST_F(IntrinsicCallTest, NotYetBuiltFunctionRaises270) {
  install_intrinsics();
  const int32_t x = string_operand("hello");
  const int32_t r = string_operand("");
  std::vector<uint8_t> code = call_code({x}, r);
  // A function whose handler belongs to later work.
  int later = 0;
  for (int op = 134; op < interp::kIntrinsicSlots && later == 0; ++op)
    if (ifunc$handlers[static_cast<size_t>(op)] == &intrinsic_not_yet) later = op;
  if (later == 0) GTEST_SKIP() << "every built-in is built";
  try {
    interp::intrinsic_call(later, code.data());
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), status::NOTYETSUP);
    EXPECT_EQ(e.status(), 270);
  }
}

TEST_F(IntrinsicCallTest, HandlerMovesTheCursorPastItsOperandsAndTheCallerKeepsItsOwn) {
  install_intrinsics();
  const int32_t list = string_operand("PRINT,PROMPT");
  const int32_t text = string_operand("PRI");
  const int32_t r = integer_operand(99);
  std::vector<uint8_t> code = call_code({list, text}, r);
  code.push_back(0xEE);  // the next operation's first byte
  uint8_t outer = 0;
  interp::expr$cursor = &outer;
  uint8_t* next = interp::intrinsic_call(202, code.data());  // ITEM
  EXPECT_EQ(next, code.data() + 1 + 4 * 3);
  EXPECT_EQ(*next, 0xEE);
  EXPECT_EQ(interp::expr$cursor, &outer);
  EXPECT_EQ(integer_at(r), 1);
}

// With fewer arguments than the maximum, the result reference follows the
// last one given and the call takes 1 + 4(n + 1) bytes.
TEST_F(IntrinsicCallTest, OptionalArgumentsLeftOutShortenTheCall) {
  install_intrinsics();
  struct Case {
    int n;
    int expected;
  };
  const Case cases[] = {{2, 2}, {3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const int32_t s = string_operand("abcabc");
    const int32_t t = string_operand("bc");
    const int32_t start = integer_operand(3);
    const int32_t r = integer_operand(-1);
    std::vector<uint8_t> code = c.n == 2 ? call_code({s, t}, r) : call_code({s, t, start}, r);
    code.push_back(0x7A);
    uint8_t* next = interp::intrinsic_call(233, code.data());  // POS(s, t [, start])
    EXPECT_EQ(next - code.data(), 1 + 4 * (c.n + 1));
    EXPECT_EQ(integer_at(r), c.expected);
  }
}

TEST_F(IntrinsicCallTest, EmptySlotRaises270AndAnOpBeyond360FailsInternally) {
  interp::set_intrinsic_handlers(nullptr);
  std::vector<uint8_t> code = call_code({}, integer_operand(0));
  try {
    interp::intrinsic_call(202, code.data());
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), 270);
  }
  install_intrinsics();
  EXPECT_DEATH(interp::intrinsic_call(361, code.data()), "");
  EXPECT_DEATH(interp::intrinsic_call(133, code.data()), "");
}

}  // namespace
}  // namespace tv::builtins
