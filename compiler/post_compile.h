// The post-compile checks: compile$finish decides how much to check after a
// compile (a whole program, a typed line, an EXECUTE text), post_compile_checks
// runs the block linker (compiler/block_link.h) and the variable reports, and
// compile$post_error is the one writer of the errors they find. A program runs
// only when the checks counted no error. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "compiler/pcode.h"

namespace tv::compiler {

// The checks' state (process-wide, carried across compiles of a session).
struct PostCompileState {
  bool quiet = false;               // errors are only counted (RUN/LIST/EDIT with an argument)
  bool full_check_needed = true;    // the last full check found errors (or none ran yet)
  int32_t error_count = 0;          // errors of the current run of the checks
  bool data_reset = false;          // the program's DATA pointer must be found again
};
PostCompileState& post_compile_state();

// The current DATA position of the program (READ starts here).
struct DataPosition {
  PCODE_INSTR* current = nullptr;   // the DATA statement READ takes from
  const char* text = nullptr;       // position in its text
  bool has_data = false;
};
DataPosition& data_position();

// compile$post_error: reports status `code` at instruction `instr` (null: no
// place) with the status text formatted with `argument` (an !AC/!AS text, may
// be empty). Quiet checks or an instruction with the quiet mark only count.
// Every call adds one to the post-compile error count. Returns the count
// before the call when quiet, else 0.
int compile$post_error(int code, const PCODE_INSTR* instr, std::string_view argument = {});

// Where the checks' messages go, filled by run control; null members use
// standard error and the compiler's own error count.
struct PostCompileOutput {
  void (*show)(std::string_view text) = nullptr;          // console text (outside build mode)
  void (*message_line)(std::string_view text) = nullptr;  // the 368 summary
  void (*count_build_error)() = nullptr;                  // the build's compile-error count
};
PostCompileOutput& post_compile_output();

// The variable reports the checks run, filled by the reports module; a null
// member is skipped.
struct PostCompileReports {
  void (*unused)() = nullptr;
  void (*undeclared)() = nullptr;          // under OPTION REQUIRE DECLARE only
  void (*unassigned)() = nullptr;
  void (*bad_assignment)() = nullptr;
  void (*undefined_clusters)() = nullptr;
  void (*routine_params)() = nullptr;
  bool (*require_declare)() = nullptr;     // OPTION REQUIRE DECLARE in force
  void (*collect_insights)() = nullptr;    // OPTION INSIGHTS: unreferenced symbols
};
PostCompileReports& post_compile_reports();

// post_compile_checks: 1 when no error was counted. `full` also walks the
// whole program (first .. end of `head`) and runs the full-check reports; the
// current compile list (the pending line) is always walked.
int post_compile_checks(bool full, PCODE_INSTR* first, QueueLinks* head);

// compile$finish: the checks after a compile; 1 when they found no error.
int compile$finish();

// Installs compile$finish as the compile drivers' check.
void install_post_compile_checks();

}  // namespace tv::compiler
