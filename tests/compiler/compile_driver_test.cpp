// The compile drivers: which event each compiling state returns for the kinds
// of lines a console or a source file gives, and what lands in the program.
#include "compiler/compile_driver.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::captured;
using testing::CompilerTest;
using testing::input_lines;
using testing::pending_instructions;
using testing::program_instructions;

constexpr int kPrint = 292;

class CompileDriverTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    // PRINT n emits an instruction whose opcode is 100 + n; PRINT without a
    // number is a compile error.
    register_statement_parser(kPrint, [] {
      if (current_token().cls != TK_NUMBER) return compile_error_here(tv::status::SYNERR);
      emit$opcode(100 + std::stoi(std::string(current_token().view())), 0);
      next_token();
      return 1;
    });
    for (int id : {int(KW_RUN), int(KW_RNH)}) {
      register_statement_parser(id, [] {
        emit$opcode(150, 0);
        return 1;
      });
    }
    compile_driver_hooks() = CompileDriverHooks{};
  }
  void TearDown() override {
    compile_driver_hooks() = CompileDriverHooks{};
    CompilerTest::TearDown();
  }
  int step(int (*driver)(), const std::string& line) {
    input_lines().push_back(line);
    return driver();
  }
};

TEST_F(CompileDriverTest, ImmediateLines) {
  struct Case {
    const char* line;
    int event;
    size_t program_instructions;  // in the program afterwards
  };
  const Case cases[] = {
      {"", kEventEmptyLine, 0},
      {"   ", kEventEmptyLine, 0},
      {"PRINT 1", kEventGo, 0},     // runs at once, never committed
      {"PRINT", kEventEnd, 0},      // failed: nothing to run
      {"PRINT 1 2", kEventEnd, 0},  // a leftover token
      {" PRINT 1", 0, 1},           // a leading blank: program line 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(step(compile$immediate_line, c.line), c.event);
    EXPECT_GE(program_instructions().size(), c.program_instructions);
  }
  // The immediate statement ends in imm$end, the run position is its first instruction.
  static PCODE_INSTR* run_at = nullptr;
  compile_driver_hooks().set_run_position = [](PCODE_INSTR* first) { run_at = first; };
  EXPECT_EQ(step(compile$immediate_line, "PRINT 7"), kEventGo);
  const auto pending = pending_instructions();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0]->opcode, 107);
  EXPECT_EQ(pending[1]->opcode, 0);
  EXPECT_EQ(run_at, pending[0]);
  // Failed post-compile checks: nothing runs.
  compile_driver_hooks().compile_finish = [] { return false; };
  EXPECT_EQ(step(compile$immediate_line, "PRINT 7"), kEventEnd);
  // End of input.
  EXPECT_EQ(compile$immediate_line(), kEventEnd);
}

TEST_F(CompileDriverTest, DevelopmentModesRefuseProgramChanges) {
  struct Case {
    const char* name;
    bool CompileModes::*mode;
  };
  const Case cases[] = {{"tvdev", &CompileModes::tvdev}, {"run", &CompileModes::run_switch},
                        {"build", &CompileModes::build}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compile_modes() = CompileModes{};
    compile_modes().*c.mode = true;
    // (In build mode the scanner drops line numbers, so only the comment is refused there.)
    for (const char* line : {"! a comment", "100 PRINT 1"}) {
      if (c.mode == &CompileModes::build && line[0] != '!') continue;
      SCOPED_TRACE(line);
      captured().clear();
      testing::results().clear();
      EXPECT_EQ(step(compile$immediate_line, line), kEventFailed);
      const bool reported = (!captured().empty() && captured()[0].status == tv::status::TVDEVACTIVE) ||
                            (!testing::results().empty());
      EXPECT_TRUE(reported);
    }
  }
  compile_modes() = CompileModes{};
}

TEST_F(CompileDriverTest, ProgramEntry) {
  EXPECT_EQ(step(compile$program_entry_line, "RUN"), kEventGo);       // runs the program
  EXPECT_EQ(step(compile$program_entry_line, "  rnh  "), kEventGo);   // any case, blanks around
  EXPECT_EQ(step(compile$program_entry_line, "10 PRINT 1"), 0);       // a numbered line
  EXPECT_EQ(step(compile$program_entry_line, " PRINT 2"), 1);         // appended to line 10
  EXPECT_EQ(step(compile$program_entry_line, "PRINT 3"), kEventGo);   // an immediate statement
  EXPECT_EQ(compile$program_entry_line(), kEventEnd);
}

TEST_F(CompileDriverTest, SourceLinesOfABuild) {
  EXPECT_EQ(step(compile$source_line, ""), kEventEmptyLine);
  EXPECT_EQ(step(compile$source_line, "PRINT 1"), 0);    // the main line, line 1
  EXPECT_EQ(step(compile$routine_line, "PRINT 2"), 1);   // appended
  EXPECT_EQ(step(compile$routine_line, "20 PRINT 3"), 1);  // its number is ignored
  EXPECT_EQ(step(compile$routine_line, "! note"), 1);
  EXPECT_EQ(step(compile$routine_line, "PRINT"), kEventFailed);  // a failed line
  EXPECT_EQ(compile$routine_line(), kEventEnd);
  std::vector<int> opcodes;
  for (PCODE_INSTR* i : program_instructions()) opcodes.push_back(i->opcode);
  for (int op : {101, 102, 103}) {
    SCOPED_TRACE(op);
    EXPECT_NE(std::find(opcodes.begin(), opcodes.end(), op), opcodes.end());
  }
}

TEST_F(CompileDriverTest, FirstSourceLineKinds) {
  struct Case {
    const char* line;
    int event;
  };
  const Case cases[] = {{"! a comment first", 0}, {"100 PRINT 1", 0}, {"   ", kEventEmptyLine}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(step(compile$source_line, c.line), c.event);
  }
}

}  // namespace
}  // namespace tv::compiler
