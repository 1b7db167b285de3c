// TRACE, STATISTICS, STEP, DEBUG SHOW and WATCH over hand-built
// instructions; the dump's value lines, variable list and file name; the
// profile line's columns.
#include "interp/debug_statements.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/ask_set_operands.h"
#include "compiler/debug_statements.h"
#include "exec_fixture.h"
#include "interp/assign.h"
#include "interp/debug_dump.h"
#include "interp/dispatch.h"
#include "interp/program_control.h"
#include "interp/program_listing.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "runtime/secret_texts.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

using testing::ExecTest;
using testing::InstructionList;

template <class Ops>
std::vector<uint8_t> bytes_of(const Ops& ops) {
  std::vector<uint8_t> b(sizeof ops);
  std::memcpy(b.data(), &ops, sizeof ops);
  return b;
}

class DebugStatements : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    debug$mode = 0;
    stats$mode = false;
    step$controls() = StepControls{};
    lines.clear();
    debug_status_hooks() = DebugStatusHooks{};
    debug_status_hooks().watch_write = [](std::string_view l) { lines.emplace_back(l); };
  }
  void TearDown() override {
    debug$mode = 0;
    stats$mode = false;
    step$controls() = StepControls{};
    run$continue_point() = nullptr;
    assign_hooks().watch_report = nullptr;
    debug_status_hooks() = DebugStatusHooks{};
    runtime::secret$forget_all();
    pcode$current = nullptr;
    ExecTest::TearDown();
  }
  // Runs the instruction once; its status (0 when none was raised).
  static int run(compiler::PCODE_INSTR* instr) {
    pcode$current = instr;
    try {
      pcode$dispatch();
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
  static inline std::vector<std::string> lines;
};

TEST_F(DebugStatements, TraceAndStatisticsOnSwitchDebugModeOnlyAtThePrompt) {
  struct Case {
    int16_t opcode;
    int32_t line_ref;  // -1 typed at the prompt
    int32_t debug_before;
    int32_t debug_after;
    bool on_after;     // tracing or statistics on afterwards
  } cases[] = {
      {compiler::kOpTrace, -1, 0, 1, true},
      {compiler::kOpTrace, 5, 0, 0, false},  // inside a program: debug mode stays off, so tracing too
      {compiler::kOpTrace, 5, 1, 1, true},
      {compiler::kOpStat, -1, 0, 1, true},
      {compiler::kOpStat, 5, 0, 0, false},  // STATISTICS ON in a program without debug mode
      {compiler::kOpStat, 5, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.opcode) + " at line " + std::to_string(c.line_ref));
    debug$mode = c.debug_before;
    stats$mode = false;
    step$controls().trace = 0;
    InstructionList list;
    compiler::PCODE_INSTR* on = list.add(c.opcode, bytes_of(compiler::SwitchOperands{1, {}}));
    on->line_ref = c.line_ref;
    list.add(0, {});
    list.link();
    EXPECT_EQ(run(on), 0);
    EXPECT_EQ(debug$mode, c.debug_after);
    const bool now_on = c.opcode == compiler::kOpTrace ? step$controls().trace != 0 : stats$mode;
    EXPECT_EQ(now_on, c.on_after);
    EXPECT_EQ(pcode$current, list.at(1));
  }
}

TEST_F(DebugStatements, DebugOffSwitchesTraceAndStatisticsOffAndLeavesTheLoop) {
  debug$mode = 1;
  step$controls().trace = 1;
  stats$mode = true;
  InstructionList list;
  compiler::PCODE_INSTR* off = list.add(compiler::kOpDebug, bytes_of(compiler::DebugOperands{0, 0, 0}));
  list.add(0, {});
  list.link();
  EXPECT_EQ(run(off), 0);
  EXPECT_EQ(debug$mode, 0);
  EXPECT_EQ(step$controls().trace, 0);
  EXPECT_FALSE(stats$mode);
  EXPECT_EQ(run$stop.load(), 2);  // the go step picks the loop for the new mode
  EXPECT_EQ(run$result_event, 3);
  EXPECT_EQ(pcode$current, list.at(1));
}

TEST_F(DebugStatements, DebugStackTakesANumberOrAStringOfDigits) {
  const int32_t text = str_var("N$", "12");
  const int32_t bad = str_var("B$", "twelve");
  InstructionList list;
  compiler::PCODE_INSTR* good = list.add(compiler::kOpDebug, bytes_of(compiler::DebugOperands{text, 0, 1}));
  compiler::PCODE_INSTR* wrong = list.add(compiler::kOpDebug, bytes_of(compiler::DebugOperands{bad, 0, 1}));
  list.add(0, {});
  list.link();
  EXPECT_EQ(run(good), 0);
  EXPECT_EQ(debug$stack_entries(), 12);
  EXPECT_EQ(run(wrong), status::DYNDTPMISMATCH);
}

TEST_F(DebugStatements, StepCountsOneMoreLineAndNeedsAStoppedProgram) {
  const int32_t n = int_var("N%", 3);
  InstructionList list;
  compiler::PCODE_INSTR* step = list.add(52, bytes_of(compiler::SwitchOperands{n, {}}));
  compiler::PCODE_INSTR* stopped = list.add(12, {});
  list.add(0, {});
  list.link();
  step->line_ref = -1;
  // No stopped program: 208 "GO statement not valid in current context".
  EXPECT_EQ(run(step), status::CANTGO);
  run$continue_point() = stopped;
  EXPECT_EQ(run(step), 0);
  EXPECT_EQ(step$controls().count, 4);  // STEP 3
  EXPECT_EQ(debug$mode, 1);
  EXPECT_EQ(pcode$current, stopped);
}

TEST_F(DebugStatements, DebugShowRefusesAChannelBelowOne) {
  const int32_t a = int_var("A%", 7);
  for (int32_t channel : {0, -3}) {
    SCOPED_TRACE(channel);
    const int32_t c = int_var("C%", channel);
    InstructionList list;
    compiler::PCODE_INSTR* show = list.add(compiler::kOpDebugShow, bytes_of(compiler::DebugShowOperands{1, a, -1, c}));
    list.add(0, {});
    list.link();
    EXPECT_EQ(run(show), status::BADCHANNEL);
  }
}

TEST_F(DebugStatements, DumpLinesCutTextsAndNeverShowNodumpOrSecretValues) {
  runtime::secret$remember("hunter22");
  runtime::secret$remember("sk-abcdef");
  struct Case {
    const char* name;
    std::string value;
    bool nodump;
    std::string line;
  } cases[] = {
      {"S$", "hello", false, "S$ = \"hello\" (5)"},
      {"L$", std::string(300, 'x'), false, "L$ = \"" + std::string(255, 'x') + "\"... (300)"},
      {"M$", std::string(256, 'm'), false, "M$ = \"" + std::string(255, 'm') + "\"... (256)"},
      {"N$", std::string(255, 'n'), false, "N$ = \"" + std::string(255, 'n') + "\" (255)"},
      {"E$", "", false, "E$ = \"\" (0)"},
      {"P$", "open sesame", true, "P$ = (NODUMP)"},
      {"W$", "hunter22", false, "W$ = (hidden)"},
      {"K$", "%key sk-abcdef", false, "K$ = (hidden)"},  // an AICHAT$ key inside a longer text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t r = str_var(c.name, c.value);
    if (c.nodump) compiler::symbol$record(r)->debug_marks |= compiler::kDebugNoDump;
    EXPECT_EQ(dump$variable_line(r), c.line);
  }
  const int32_t i = int_var("I%", -42);
  EXPECT_EQ(dump$variable_line(i), "I% = -42");
  // The variable list leaves the NODUMP variable out altogether.
  std::string all;
  dump$variables(all);
  EXPECT_EQ(all.find("P$"), std::string::npos);
  EXPECT_NE(all.find("I% = -42\n"), std::string::npos);
  EXPECT_EQ(all.find("hunter22"), std::string::npos);
}

TEST_F(DebugStatements, DumpFileNamesFollowTheProgramAndTheOccasion) {
  struct tm when {};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 18;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  when.tm_isdst = -1;
  const int64_t t = static_cast<int64_t>(mktime(&when));
  struct Case {
    const char* program;
    const char* kind;
    const char* name;
  } cases[] = {
      {"pay.tvsrc", "error", "pay_error_20261218_090507.txt"},
      {"/apps/pay.v2.tvsrc", "show_all", "pay.v2_show_all_20261218_090507.txt"},
      {"noext", "memlimit", "noext_memlimit_20261218_090507.txt"},
      {"", "debug", "tv4gl_debug_20261218_090507.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(dump$file_name(c.program, c.kind, t), c.name);
  }
  EXPECT_EQ(profile$file_name("/s", "/apps/payroll.tvsrc"), "/s/payroll_stats.txt");
}

TEST_F(DebugStatements, TheDumpFileIsPrivateAndNeverWrittenThroughALink) {
  char dir_template[] = "/tmp/tv_dump_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
  int_var("A%", 5);
  ASSERT_EQ(dump$all("show_all", ""), 0);
  const std::string folder = dir + "/tarvex/dumps";
  std::string made;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) made = entry.path().filename().string();
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.find("tv4gl_show_all_"), 0u) << made;
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/" + made).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(folder + "/" + made);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("--- Dump of variables ---\n\nA% = 5\n"), std::string::npos);
  EXPECT_NE(text.str().find("--- End of output ---\n"), std::string::npos);
  // A second dump in the same second never overwrites the first.
  ASSERT_EQ(dump$all("show_all", ""), 0);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2);
  // A named dump refuses a link planted under its name and leaves the target alone.
  const std::string target = dir + "/target.txt", link = dir + "/dump.txt";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(dump$all("show_all", link), status::NOACCESS_OS);
  std::ifstream kept(target);
  std::string word;
  kept >> word;
  EXPECT_EQ(word, "keep");
  ::unsetenv("XDG_STATE_HOME");
  std::filesystem::remove_all(dir);
}

TEST_F(DebugStatements, WatchShowsTheOldAndNewValueAndBreaksWhenAsked) {
  const int32_t a = int_var("A%", 1);
  const int32_t v = int_var("V%", 5);
  InstructionList list;
  compiler::WatchOperands on{};
  on.variable = a;
  on.on = 1;
  compiler::PCODE_INSTR* watch = list.add(172, bytes_of(on));
  compiler::WatchOperands off = on;
  off.on = 0;
  compiler::PCODE_INSTR* cancel = list.add(172, bytes_of(off));
  list.add(0, {});
  list.link();
  EXPECT_EQ(run(watch), 0);
  EXPECT_NE(assign_hooks().watch_report, nullptr);
  assign_hooks().watch_report(a, v);
  EXPECT_EQ(lines, (std::vector<std::string>{"Watching symbol A%", "", "Old: A% = 1", "", "Old: A% = 1",
                                              "New: A% = 5"}));
  // An assignment typed at the prompt has no routine whose variables to list.
  lines.clear();
  watch->line_ref = -1;
  pcode$current = watch;
  assign_hooks().watch_report(a, v);
  EXPECT_EQ(lines, (std::vector<std::string>{"", "Immediate", "Old: A% = 1", "New: A% = 5"}));
  EXPECT_EQ(run(cancel), 0);
  EXPECT_EQ(assign_hooks().watch_report, nullptr);  // nothing watched: the fast store path again
  // SET WATCH BREAK: an assignment breaks the run as the break key does.
  on.break_flag = 1;
  InstructionList list2;
  compiler::PCODE_INSTR* watch_break = list2.add(172, bytes_of(on));
  list2.add(0, {});
  list2.link();
  break$pending.store(0);
  EXPECT_EQ(run(watch_break), 0);
  EXPECT_EQ(break$pending.load(), 1);
  break$pending.store(0);
  run$stop.store(0);
  run$state.store(0);
}

// A program of two program lines, MAIN (its second line failed to compile)
// and the routine SUB_A, put together by hand in front of the sentinel line.
class ProgramListing : public DebugStatements {
 protected:
  void SetUp() override {
    DebugStatements::SetUp();
    compiler::PROGRAM_CTX& ctx = compiler::current_program();
    const int32_t main = label("000001"), sub = label("SUB_A");
    compiler::SOURCE_LINE* sentinel = ctx.labels.label(ctx.sentinel_ref)->source;
    auto* end = ctx.labels.label(ctx.sentinel_ref)->code;
    const struct {
      const char* text;
      int32_t line_ref;
      int16_t group_line;
      bool failed;
      int32_t time, count;  // of the line's one instruction
    } lines[] = {
        {"PRINT 1", main, 1, false, 4, 1},
        {"PRINT (", main, 2, true, 6, 0},
        {"ROUTINE sub_a", sub, 1, false, 3, 3},
        {"  X% = 1", sub, 2, false, 7, 3},
    };
    for (const auto& l : lines) {
      compiler::SOURCE_LINE* s = compiler::source_line_new(l.text, int32_t(std::strlen(l.text)), l.group_line, "p.tvsrc");
      s->line_ref = l.line_ref;
      s->group_line_count = l.group_line;
      if (l.failed) s->flags |= compiler::kLineFailed;
      compiler::queue_insert_before(sentinel, s);
      compiler::PCODE_INSTR* i = code_.add(12, {});
      i->line_ref = l.line_ref;
      i->source_line = s;
      i->profile_time = l.time;
      i->profile_count = l.count;
      compiler::queue_insert_before(end, i);
      compiler::LABEL_REC* rec = ctx.labels.label(l.line_ref);
      if (rec->source == nullptr) {
        rec->source = s;
        rec->code = i;
      }
    }
  }
  void TearDown() override {
    // The instructions belong to code_, not to the program's pool.
    for (size_t n = 0; n < 4; ++n) compiler::queue_remove(code_.at(n));
    DebugStatements::TearDown();
  }
  static int32_t label(const char* name) {
    int32_t ref = 0, index = 0;
    compiler::symtab$insert(compiler::current_program().labels, name, ref, index);
    compiler::current_program().labels.label(ref)->kind = compiler::kLabelLine;
    return ref;
  }
  static std::string listed(int form) {
    int32_t from = 0, to = 0;
    list$index_range("000000", "999999", from, to);
    std::string out;
    list$range(from, to, form, out);
    return out;
  }
  InstructionList code_;
};

TEST_F(ProgramListing, TextFailedLinesAndProfile) {
  run$from_command_line = 0;
  EXPECT_EQ(listed(kListText), "PRINT 1\n?PRINT (\nROUTINE sub_a\n  X% = 1\n");
  EXPECT_EQ(listed(kListErrors), "MAIN.2                  PRINT (\n");
  // Outside statistics mode the profile is refused.
  try {
    listed(kListProfile);
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), status::STATS$NOT$ENAB);
  }
  stats$mode = true;
  // Each routine once, at its first line, with the sum of its times and its
  // largest count; equal times (10): the one accounted later is kept above.
  EXPECT_EQ(listed(kListProfile),
            "This analysis includes three items for each routine:\n"
            "  o  elapsed time in the routine\n"
            "  o  number of times the routine was called\n"
            "  o  and the name of the routine\n"
            "\n"
            "0.10           1     MAIN\n"
            "0.10           3     SUB_A\n"
            "\n***** Longest Executing Routines *****\n"
            "0.10           3     SUB_A\n"
            "0.10           1     MAIN\n"
            "************************\n");
  // A program named at start-up and run without "run" lists nothing.
  run$from_command_line = 1;
  EXPECT_EQ(listed(kListText), "");
  run$from_command_line = 0;
}

TEST(ProfileLine, ColumnsOfTimeCountAndName) {
  struct Case {
    int32_t hundredths, count;
    bool failed;
    const char* name;
    const char* line;
  } cases[] = {
      {5, 3, false, "MAIN", "0.05           3     MAIN\n"},
      {12345, 1000000, false, "SUB_A", "123.45     1000000   SUB_A\n"},
      {0, 1, true, "SUB_A", "0.00           1   ? SUB_A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(list$line_profile(c.hundredths, c.count, c.failed, c.name), c.line);
  }
}

}  // namespace
}  // namespace tv::interp
