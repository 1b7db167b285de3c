// Program lines: numbered lines and their replacement, appended lines,
// labels, routine-header lines, references to removed code, statement ends.
#include "compiler/program_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::captured;
using testing::feed;
using testing::program_instructions;

constexpr int kPrint = 292;

class ProgramLinesTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    // PRINT n emits an instruction whose opcode is 100 + n.
    register_statement_parser(kPrint, [] {
      int n = std::stoi(std::string(current_token().view()));
      emit$opcode(100 + n, 0);
      next_token();
      return 1;
    });
  }

  // Compiles one source line as the drivers do for a numbered line.
  int numbered(const std::string& line) {
    compile$discard_line();
    feed({line});
    return compile$numbered_line();
  }
  int appended(const std::string& line) {
    compile$discard_line();
    feed({line});
    return compile$append_line();
  }
  static std::vector<int> opcodes() {
    std::vector<int> out;
    for (PCODE_INSTR* i : program_instructions()) out.push_back(i->opcode);
    return out;
  }
  static LABEL_REC* label(const std::string& name) {
    PROGRAM_CTX& ctx = current_program();
    int32_t index = 0;
    if (!symtab$search(ctx.labels, name, index)) return nullptr;
    return ctx.labels.label(ctx.labels.index[static_cast<size_t>(index)]);
  }
};

TEST_F(ProgramLinesTest, NumberedLinesGoInNumberOrder) {
  EXPECT_EQ(numbered("20 PRINT 2"), kEventNumberedLine);
  EXPECT_EQ(numbered("10 PRINT 1"), kEventNumberedLine);
  EXPECT_EQ(numbered("30 PRINT 3"), kEventNumberedLine);
  EXPECT_EQ(opcodes(), (std::vector<int>{101, 102, 103, OP_END}));
  LABEL_REC* l20 = label("000020");
  ASSERT_NE(l20, nullptr);
  EXPECT_EQ(l20->kind, kLabelLine);
  EXPECT_EQ(l20->code->opcode, 102);
  EXPECT_STREQ(l20->source->text, "20 PRINT 2");
}

TEST_F(ProgramLinesTest, ReplacingALineRemovesItsAppendedCodeToo) {
  numbered("10 PRINT 1");
  EXPECT_EQ(appended("PRINT 5"), kEventAppended);
  numbered("20 PRINT 2");
  EXPECT_EQ(opcodes(), (std::vector<int>{101, 105, 102, OP_END}));
  numbered("10 PRINT 7");
  EXPECT_EQ(opcodes(), (std::vector<int>{107, 102, OP_END}));
  int sources = 0;
  QueueLinks* head = &current_program().sources;
  for (void* e = queue_first(head); e; e = queue_next(head, e)) ++sources;
  EXPECT_EQ(sources, 3);  // 10, 20 and the sentinel
}

TEST_F(ProgramLinesTest, BareNumberDeletesTheLine) {
  numbered("10 PRINT 1");
  numbered("20 PRINT 2");
  EXPECT_EQ(numbered("10"), kEventDeleted);
  EXPECT_EQ(opcodes(), (std::vector<int>{102, OP_END}));
  EXPECT_EQ(label("000010")->code, nullptr);
}

TEST_F(ProgramLinesTest, EmptyLineGetsANop) {
  EXPECT_EQ(numbered("10 ! only a comment"), kEventNumberedLine);
  EXPECT_EQ(opcodes(), (std::vector<int>{OP_NOP, OP_END}));
}

TEST_F(ProgramLinesTest, SeveralStatementsOnALine) {
  EXPECT_EQ(numbered("10 PRINT 1 \\ PRINT 2 ; PRINT 3"), kEventNumberedLine);
  EXPECT_EQ(opcodes(), (std::vector<int>{101, 102, 103, OP_END}));
}

TEST_F(ProgramLinesTest, BackslashAtLineEndContinuesTheProgramLine) {
  compile$discard_line();
  feed({"10 PRINT 1 \\", "PRINT 4"});
  EXPECT_EQ(compile$numbered_line(), kEventNumberedLine);
  EXPECT_EQ(opcodes(), (std::vector<int>{101, 104, OP_END}));
}

TEST_F(ProgramLinesTest, FailedStatementDropsTheWholeLine) {
  EXPECT_EQ(numbered("10 PRINT 1 \\ FOR I = 1 TO 2"), kEventFailed);
  auto ops = opcodes();
  EXPECT_EQ(ops, (std::vector<int>{OP_CMPERR, OP_END}));
  SOURCE_LINE* src = label("000010")->source;
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->flags & kLineFailed, kLineFailed);
}

TEST_F(ProgramLinesTest, LeftoverTokenIsUnrecognizedStatement) {
  register_statement_parser(kPrint, [] {
    next_token();  // leaves ")" behind
    return 1;
  });
  compile$discard_line();
  feed({"10 PRINT 1 )"});
  EXPECT_EQ(compile$numbered_line(), kEventFailed);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::UNRECSTAT);
}

TEST_F(ProgramLinesTest, LabelsAndDuplicateLabels) {
  numbered("10 PRINT 1");
  EXPECT_EQ(appended("HERE: PRINT 2"), kEventAppended);
  LABEL_REC* here = label("HERE");
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(here->kind, kLabelName);
  ASSERT_NE(here->code, nullptr);
  EXPECT_EQ(here->code->opcode, OP_LABEL);
  EXPECT_EQ(opcodes(), (std::vector<int>{101, OP_LABEL, 102, OP_END}));
  captured().clear();
  EXPECT_EQ(appended("HERE: PRINT 3"), kEventFailed);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::MULDEFLABEL);
  EXPECT_EQ(captured()[0].column, 0);
}

TEST_F(ProgramLinesTest, HandlerNameCannotBeALabel) {
  PROGRAM_CTX& ctx = current_program();
  int32_t ref = 0, index = 0;
  symtab$insert(ctx.labels, "ON_ERR", ref, index);
  ctx.labels.label(ref)->kind = kLabelHandler;
  numbered("10 PRINT 1");
  EXPECT_EQ(appended("ON_ERR: PRINT 2"), kEventFailed);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::SYMNOTLAB);
}

TEST_F(ProgramLinesTest, ConsoleAppendFailureCommitsNothing) {
  set_console_input_routine(testing::feed_line);  // the input is the console
  numbered("10 PRINT 1");
  EXPECT_EQ(appended("FOR X"), kEventFailed);
  EXPECT_EQ(opcodes(), (std::vector<int>{101, OP_END}));
  set_console_input_routine(nullptr);
}

TEST_F(ProgramLinesTest, ReplacingTheStoppedLineTellsRunControl) {
  static std::vector<void*> dropped;
  dropped.clear();
  compiler_host().drop_run_references = [](void* instr) { dropped.push_back(instr); };
  numbered("10 PRINT 1");
  PCODE_INSTR* old = label("000010")->code;
  current_program().entry = old;
  numbered("10 PRINT 2");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], old);
  EXPECT_TRUE(current_program().needs_fresh_start);
  EXPECT_EQ(current_program().entry, nullptr);
}

TEST_F(ProgramLinesTest, RoutineHeaderLinesAreNumberedAutomatically) {
  compile$discard_line();
  feed({"PRINT 1"});
  line$insert_number(1);
  EXPECT_EQ(current_token().view(), "000001");
  EXPECT_EQ(compile$numbered_line(), kEventNumberedLine);
  auto_numbering$next_routine();
  compile$discard_line();
  feed({"PRINT 2"});
  EXPECT_EQ(compile$routine_header_line(), kEventNumberedLine);
  auto_numbering$next_routine();
  compile$discard_line();
  feed({"PRINT 3"});
  EXPECT_EQ(compile$routine_header_line(), kEventNumberedLine);
  ASSERT_NE(label("100010"), nullptr);
  ASSERT_NE(label("100020"), nullptr);
  EXPECT_EQ(opcodes(), (std::vector<int>{101, 102, 103, OP_END}));
}

TEST_F(ProgramLinesTest, PendingNumberOverridesTheInsertedOne) {
  auto_numbering$set_pending(100500);
  EXPECT_TRUE(auto_numbering().on);
  feed({"PRINT 1"});
  line$insert_number(1);
  EXPECT_EQ(current_token().view(), "100500");
  EXPECT_EQ(auto_numbering().next, 100500);
  EXPECT_EQ(auto_numbering().pending, 0);
}

TEST_F(ProgramLinesTest, LabelReferencesCountAndCheckLocalCalls) {
  int32_t ref = 0;
  testing::start_line("DO_IT");
  ASSERT_EQ(label$reference(ref, false), 1);
  EXPECT_EQ(current_program().labels.label(ref)->use_count, 1);
  testing::start_line("DO_IT");
  EXPECT_EQ(label$reference(ref, true), 0);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::INCONSISTENT_LOCAL_ROUTINE_CALLING);

  captured().clear();
  label$current_routine() = "FIRST_R";
  testing::start_line("HELPER");
  ASSERT_EQ(label$reference(ref, true), 1);
  label$current_routine() = "SECOND_R";
  testing::start_line("HELPER");
  EXPECT_EQ(label$reference(ref, true), 0);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::LOCAL_CALL_BY_MULTIPLE_ROUTINES);
  EXPECT_EQ(captured()[0].extra, "Expected to be called only from within FIRST_R");
  label$current_routine().clear();
}

TEST_F(ProgramLinesTest, SentinelLineIsNeverReplaced) {
  line$replace("9999999");  // no source line can name it; replacing would lose END
  EXPECT_EQ(opcodes(), (std::vector<int>{OP_END}));
}

}  // namespace
}  // namespace tv::compiler
