// The record and extract statements over structures: what each statement
// emits, the EXTRACT operands, the compile errors, and the targets and errors
// of the block linker for ADD and EXTRACT blocks.
#include "compiler/record_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/block_link.h"
#include "compiler/compile_driver.h"
#include "compiler/control_parser.h"
#include "compiler/pcode_operands.h"
#include "compiler/post_compile.h"
#include "compiler/record_operands.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::input_lines;
using testing::pending_instructions;
using testing::program_instructions;

constexpr int kPrint = 292;
constexpr int kPrintOpcode = 133; // the stand-in PRINT's instruction

std::vector<std::string>& shown() {
  static std::vector<std::string> texts;
  return texts;
}

class RecordParserTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    install_expression_compiler();
    install_control_parsers();
    install_record_parsers();
    register_statement_parser(kPrint, [] {
      emit$opcode(kPrintOpcode, 0);
      while (!stmt$is_end()) next_token();
      return 1;
    });
    compile_driver_hooks() = CompileDriverHooks{};
    post_compile_output() = PostCompileOutput{};
    post_compile_output().show = [](std::string_view t) { shown().emplace_back(t); };
    post_compile_output().message_line = [](std::string_view t) { shown().emplace_back(t); };
    post_compile_state() = PostCompileState{};
    shown().clear();
  }
  void TearDown() override {
    for (int word : {240, 245, 215, 266, 305})
      for (int next : {208, 249, 263, 319, 329, 235, 251}) register_statement_form(word, next, nullptr);
    post_compile_output() = PostCompileOutput{};
    CompilerTest::TearDown();
  }

  int32_t build(const std::vector<std::string>& lines) {
    bool first = true;
    for (const std::string& l : lines) {
      input_lines().push_back(l);
      EXPECT_NE(first ? compile$source_line() : compile$routine_line(), kEventFailed) << l;
      first = false;
    }
    PROGRAM_CTX& ctx = current_program();
    post_compile_state().error_count = 0;
    link$blocks(&ctx.instructions, block$program_first(&ctx.instructions), nullptr);
    return post_compile_state().error_count;
  }

  static PCODE_INSTR* first_with(int op) {
    for (PCODE_INSTR* i : program_instructions())
      if (i->opcode == op) return i;
    return nullptr;
  }
  static PCODE_INSTR* target(JumpTarget t) { return reinterpret_cast<PCODE_INSTR*>(static_cast<intptr_t>(t)); }
  static PCODE_INSTR* after(PCODE_INSTR* x) {
    return static_cast<PCODE_INSTR*>(queue_next(&current_program().instructions, x));
  }
  static bool shown_has(const std::string& text) {
    return std::any_of(shown().begin(), shown().end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  template <class T>
  static T read(PCODE_INSTR* x) {
    T v;
    std::memcpy(&v, x->operands, sizeof v);
    return v;
  }
};

TEST_F(RecordParserTest, StatementsEmitTheirInstructions) {
  struct Case {
    const char* text;
    std::vector<int> opcodes;
  } cases[] = {
      {"ADD TABLE T", {113}},
      {"ADD STRUCTURE T", {113}},
      {"END ADD", {116}},
      {"CANCEL ADD", {114}},
      {"EXIT ADD", {115}},
      {"DELETE TABLE T", {117}},
      {"DELETE FROM T", {117}},
      {"LOCK TABLE T", {118}},
      {"EXTRACT TABLE T", {122, 150}},
      {"COLLECT STRUCTURE T : APPEND, CACHESIZE 5%", {122, 150}},
      {"REEXTRACT TABLE T", {125, 150}},
      {"RECOLLECT CLUSTER C : REVERSE", {125, 150}},
      {"INCLUDE A% = 1%", {127}},
      {"EXCLUDE A% = 1%", {128}},
      {"SORT BY A$", {129}},
      {"SORT DESCENDING BY A%, LENGTH 4%", {129}},
      {"END EXTRACT", {131, 126, 194}},
      {"EXIT EXTRACT", {123}},
      {"CANCEL EXTRACT", {124}},
      {"FOR EACH T", {110, 111}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile$discard_line();
    testing::start_line(c.text);
    ASSERT_EQ(compile$statement(), 1);
    std::vector<int> ops;
    for (PCODE_INSTR* i : pending_instructions())
      if (i->opcode != 37) ops.push_back(i->opcode);
    EXPECT_EQ(ops, c.opcodes);
  }
}

TEST_F(RecordParserTest, ExtractOperandsCarryTheKeyClauses) {
  testing::start_line("EXTRACT TABLE CUST : KEY NAME = \"A\" TO \"M\"");
  ASSERT_EQ(compile$statement(), 1);
  PCODE_INSTR* x = pending_instructions().at(pending_instructions().size() - 2);
  ASSERT_EQ(x->opcode, 122);
  auto ops = read<ExtractOperands>(x);
  EXPECT_EQ(ops.key_kind, kKeyKindKey);
  EXPECT_EQ(ops.flags & (kExtractExactKey | kExtractKeyRange), kExtractKeyRange);
  EXPECT_NE(ops.key, ops.upper);
  EXPECT_EQ(ops.field, -1);
  ASSERT_EQ(ops.key_name_length, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(x->operands) + sizeof ops, 4), "NAME");

  compile$discard_line();
  testing::start_line("EXTRACT TABLE CUST, FIELD NAME : KEY = \"A\"");
  ASSERT_EQ(compile$statement(), 1);
  ops = read<ExtractOperands>(pending_instructions().at(pending_instructions().size() - 2));
  EXPECT_EQ(ops.key_kind, kKeyKindKey);
  EXPECT_EQ(ops.flags & (kExtractExactKey | kExtractKeyRange), kExtractExactKey);
  EXPECT_NE(ops.field, -1);
  EXPECT_EQ(ops.key, ops.upper);
  EXPECT_EQ(ops.key_name_length, 0);

  compile$discard_line();
  testing::start_line("EXTRACT TABLE CUST : PARTIAL KEY NAME$ TO \"Z\", APPEND");
  ASSERT_EQ(compile$statement(), 1);
  ops = read<ExtractOperands>(pending_instructions().at(pending_instructions().size() - 2));
  EXPECT_EQ(ops.key_kind, kKeyKindPartial);
  EXPECT_EQ(ops.key_type, 3);
  EXPECT_EQ(ops.upper_type, 3);
  EXPECT_EQ(ops.flags, kExtractKeyRange | kExtractAppend);
}

TEST_F(RecordParserTest, ExtractUsingMarksItsTableEvenAtReferenceZero) {
  // ORDERS is the program's first name: its reference is 0, the value the
  // operand holds when there is no USING clause, so the flag tells them apart.
  testing::start_line("EXTRACT TABLE ORDERS");
  ASSERT_EQ(compile$statement(), 1);
  auto ops = read<ExtractOperands>(pending_instructions().at(pending_instructions().size() - 2));
  ASSERT_EQ(ops.table, 0);
  EXPECT_EQ(ops.flags & kExtractUsing, 0);
  EXPECT_EQ(ops.using_table, 0);

  compile$discard_line();
  testing::start_line("EXTRACT TABLE CUST, USING ORDERS");
  ASSERT_EQ(compile$statement(), 1);
  ops = read<ExtractOperands>(pending_instructions().at(pending_instructions().size() - 2));
  EXPECT_NE(ops.table, 0);
  EXPECT_EQ(ops.using_table, 0);
  EXPECT_EQ(ops.flags & kExtractUsing, kExtractUsing);
}

TEST_F(RecordParserTest, CompileErrors) {
  struct Case {
    const char* text;
    int status;
  } cases[] = {
      {"EXTRACT TABLE CUST, FIELD NAME", status::EXPFIELD},
      {"EXTRACT CUST", status::EXPTABLE},
      {"EXTRACT TABLE CUST, BOGUS", status::EXPFIELD},
      {"EXTRACT TABLE CUST : BOGUS", status::UNRECMOD},
      {"EXTRACT TABLE CUST : KEY NAME \"A\"", status::EXPEQUAL},
      {"EXTRACT TABLE CUST : KEY NAME = 1, KEY NAME = 2", status::SYNERR},
      {"REEXTRACT TABLE CUST : KEY NAME = 1", status::SYNERR},
      {"REEXTRACT TABLE CUST, FIELD NAME : KEY = 1", status::SYNERR},
      {"EXTRACT CLUSTER C : UNIQUE 5", status::SYNERR},
      {"EXTRACT CLUSTER C : UNIQUE X", status::EXPSTRUCTVAR},
      {"EXTRACT CLUSTER C : REVERSE BOGUS", status::SYNERR},
      {"REEXTRACT CLUSTER C : UNIQUE X", status::SYNERR},
      {"SORT A$", status::UNRECMOD},
      {"SORT BY A$, WIDTH 3", status::UNRECMOD},
      {"ADD T", status::EXPTABLE},
      {"ADD TABLE 5", status::NEEDTABLE},
      {"LOCK T", status::EXPTABLE},
      {"DELETE T", status::EXPTABLE},
      {"FOR EACH 5", status::NEEDTABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile$discard_line();
    testing::captured().clear();
    testing::start_line(c.text);
    EXPECT_EQ(compile$statement(), 0);
    ASSERT_FALSE(testing::captured().empty());
    EXPECT_EQ(testing::captured().front().status, c.status);
  }
}

TEST_F(RecordParserTest, ExtractBlockLinksEveryTarget) {
  ASSERT_EQ(build({"EXTRACT TABLE T", "INCLUDE A% = 1%", "SORT BY A%", "IF B% THEN EXIT EXTRACT",
                   "CANCEL EXTRACT", "END EXTRACT", "PRINT 1"}),
            0);
  PCODE_INSTR* extract = first_with(122);
  PCODE_INSTR* loop = first_with(150);
  PCODE_INSTR* include = first_with(127);
  PCODE_INSTR* sort = first_with(129);
  PCODE_INSTR* exit = first_with(123);
  PCODE_INSTR* cancel = first_with(124);
  PCODE_INSTR* collect = first_with(131);
  PCODE_INSTR* back = first_with(126);
  PCODE_INSTR* finish = first_with(194);
  PCODE_INSTR* print = first_with(kPrintOpcode);
  ASSERT_TRUE(extract && loop && include && sort && exit && cancel && collect && back && finish && print);
  const int32_t table = read<ExtractOperands>(extract).table;
  EXPECT_EQ(after(extract), loop);
  EXPECT_EQ(target(read<ExtractOperands>(extract).end), print);
  EXPECT_EQ(target(read<RecordLoopOperands>(loop).end), finish);
  EXPECT_EQ(target(read<IncludeOperands>(include).target), back);
  EXPECT_EQ(read<SortOperands>(sort).table, table);
  EXPECT_EQ(target(read<BlockExitOperands>(exit).target), finish);
  EXPECT_EQ(target(read<BlockExitOperands>(cancel).target), print);
  EXPECT_EQ(read<BlockExitOperands>(cancel).table, table);
  EXPECT_EQ(read<ExtractEndOperands>(collect).table, table);
  EXPECT_EQ(target(read<ExtractEndOperands>(back).target), loop);
  EXPECT_EQ(read<ExtractEndOperands>(finish).table, table);
}

TEST_F(RecordParserTest, AddBlockLinksItsExits) {
  ASSERT_EQ(build({"ADD TABLE T", "IF A% THEN CANCEL ADD", "EXIT ADD", "END ADD", "PRINT 1"}), 0);
  PCODE_INSTR* add = first_with(113);
  PCODE_INSTR* cancel = first_with(114);
  PCODE_INSTR* exit = first_with(115);
  PCODE_INSTR* end = first_with(116);
  PCODE_INSTR* print = first_with(kPrintOpcode);
  ASSERT_TRUE(add && cancel && exit && end && print);
  const int32_t table = read<AddOperands>(add).table;
  EXPECT_EQ(target(read<AddOperands>(add).end), print);
  EXPECT_EQ(target(read<BlockExitOperands>(cancel).target), print);
  EXPECT_EQ(read<BlockExitOperands>(cancel).table, table);
  EXPECT_EQ(target(read<BlockExitOperands>(exit).target), end);
  EXPECT_EQ(read<TableOperands>(end).table, table);
}

TEST_F(RecordParserTest, ForEachLoopLinksToItsNext) {
  ASSERT_EQ(build({"FOR EACH T", "PRINT 1", "NEXT T", "PRINT 2"}), 0);
  PCODE_INSTR* test = first_with(111);
  PCODE_INSTR* next = first_with(112);
  ASSERT_TRUE(test && next);
  EXPECT_EQ(target(read<ForEachOperands>(next).target), test);
  EXPECT_EQ(target(read<ForEachOperands>(test).target), after(next));
}

TEST_F(RecordParserTest, StructuralErrors) {
  struct Case {
    std::vector<std::string> lines;
    std::string text;
  } cases[] = {
      {{"END ADD"}, "END ADD without matching ADD"},
      {{"ADD TABLE T"}, "ADD without matching END ADD"},
      {{"ADD TABLE T", "ADD TABLE T", "END ADD", "END ADD"}, "Illegal ADD TABLE nesting"},
      {{"CANCEL ADD"}, "CANCEL ADD without matching ADD"},
      {{"EXTRACT TABLE T"}, "COLLECT/EXTRACT without matching END COLLECT/EXTRACT"},
      {{"END EXTRACT"}, "END COLLECT/EXTRACT without matching COLLECT/EXTRACT"},
      {{"INCLUDE A% = 1%"}, "INCLUDE, EXCLUDE, or SORT outside COLLECT/EXTRACT block"},
      {{"SORT BY A%"}, "INCLUDE, EXCLUDE, or SORT outside COLLECT/EXTRACT block"},
      {{"EXIT EXTRACT"}, "EXIT COLLECT/EXTRACT without matching COLLECT/EXTRACT"},
      {{"EXTRACT TABLE T", "EXTRACT TABLE U", "END EXTRACT", "END EXTRACT"}, "Illegal COLLECT/EXTRACT nesting"},
      {{"EXTRACT TABLE T", "FOR EACH T", "NEXT T", "END EXTRACT"}, "FOR EACH not allowed within a COLLECT/EXTRACT"},
      // (Z takes the first symbol reference, 0, which names no table.)
      {{"LOCK TABLE Z", "FOR EACH T", "EXTRACT TABLE T", "END EXTRACT", "NEXT T"}, "Illegal COLLECT/EXTRACT nesting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front() + " / " + c.text);
    TearDown();
    SetUp();
    EXPECT_GE(build(c.lines), 1);
    EXPECT_TRUE(shown_has(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace tv::compiler
