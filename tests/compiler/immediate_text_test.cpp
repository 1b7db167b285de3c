// compile$immediate_text: a statement text compiled into a list of its own
// that ends in a RETURN, leaving the line under compilation untouched.
#include "compiler/immediate_text.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "compiler/statement_dispatch.h"
#include "test_support.h"

namespace tv::compiler::testing {
namespace {

constexpr int kRandomizeWord = 297;

// RANDOMIZE as the dispatcher compiles it: one instruction, nothing consumed.
int randomize_parser() {
  emit$opcode(103, 0);
  return 1;
}

std::vector<int> opcodes(QueueLinks& list) {
  std::vector<int> out;
  for (void* e = queue_first(&list); e; e = queue_next(&list, e)) out.push_back(static_cast<PCODE_INSTR*>(e)->opcode);
  return out;
}

class ImmediateTextTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    register_statement_parser(kRandomizeWord, randomize_parser);
  }
  void TearDown() override {
    immediate_code$free(list_);
    CompilerTest::TearDown();
  }
  QueueLinks list_;
  PCODE_INSTR* first_ = nullptr;
  bool declares_ = false;
};

TEST_F(ImmediateTextTest, CompilesTextsIntoAListEndingInReturn) {
  struct Case {
    std::string_view text;
    int status;
    std::vector<int> ops;
    bool declares;
  };
  const Case cases[] = {
      {"RANDOMIZE", 0, {103, 22}, false},
      {"  \tRANDOMIZE \\ RANDOMIZE", 0, {103, 103, 22}, false},
      {std::string_view("\0\t  ", 4), 284, {}, false},  // nothing but NUL, tab and blanks
      {"   ", 284, {}, false},
      {"RANDOMIZE X", -1, {}, false},  // a token left behind the statement
      {"FOO BAR", -1, {}, false},      // an unknown statement
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    immediate_code$free(list_);
    EXPECT_EQ(compile$immediate_text(list_, first_, declares_, c.text), c.status);
    EXPECT_EQ(opcodes(list_), c.ops);
    EXPECT_EQ(declares_, c.declares);
    if (c.status == 0 && first_ != nullptr) {
      EXPECT_EQ(first_, queue_first(&list_));
      EXPECT_TRUE(first_->flags & kInstrFirstOfStatement);
      for (void* e = queue_first(&list_); e; e = queue_next(&list_, e))
        EXPECT_EQ(static_cast<PCODE_INSTR*>(e)->line_ref, -2);  // the EXECUTE mark
    } else {
      EXPECT_EQ(first_, nullptr);
    }
  }
}

TEST_F(ImmediateTextTest, TheLineUnderCompilationKeepsItsPendingCode) {
  compile_position().line_ref = 7;
  emit$opcode(OP_NOP, 0);
  PCODE_INSTR* kept = pending_last_instruction();
  for (const char* text : {"RANDOMIZE", "RANDOMIZE X", "   "}) {
    SCOPED_TRACE(text);
    immediate_code$free(list_);
    (void)compile$immediate_text(list_, first_, declares_, text);
    std::vector<PCODE_INSTR*> pending = pending_instructions();
    ASSERT_EQ(pending.size(), 1u);  // a failing text leaves no cmperr behind
    EXPECT_EQ(pending[0], kept);
    EXPECT_EQ(compile_position().line_ref, 7);
  }
}

}  // namespace
}  // namespace tv::compiler::testing
