// The variable reports that the post-compile checks run over the program's
// symbol table: variables assigned but never used, used but never assigned,
// (under OPTION REQUIRE DECLARE) never declared, constants assigned twice and
// WITH parameters modified, and RETURNING parameters never given a value. Outside build mode they
// are console warnings; in build mode result lines that count as compile
// errors. Each symbol is reported once per session. Interpreter thread only.
#pragma once

#include <string_view>

namespace tv::compiler {

// What decides which reports run, set by the option and console layers.
struct VariableReportOptions {
  bool debug = false;             // debug mode, as set directly (tests)
  // The console's debug mode as run control keeps it (DEBUG ON, STEP); null:
  // only `debug` counts.
  bool (*debug_mode)() = nullptr;
  bool assist = false;            // OPTION ASSIST
  bool insights = false;          // OPTION INSIGHTS
  bool allow_unassigned = false;  // OPTION ALLOW UNASSIGNED
  bool require_declare = false;   // OPTION REQUIRE DECLARE
  // spell$suggest_score: 100 for equal names, higher is more alike; null:
  // no spelling hints.
  int (*suggest_score)(std::string_view a, std::string_view b) = nullptr;
};
VariableReportOptions& variable_report_options();

void report$unused();
void report$unassigned();
void report$undeclared();
// Constants given a second value and routine WITH parameters modified; outside
// build mode each run that finds one counts one post-compile error.
void report$bad_assignment();
// Routine parameters that a call passes otherwise than the routine's header
// declares them (WITH against RETURNING, the passing marks), and under OPTION
// ASSIST RETURNING parameters never given a value. A warning outside build
// mode; a compile error per parameter in build mode.
void report$routine_params();

// spell$best_match: the name scoring best against `name` above 75 and below
// 100 (the first of equal scores); empty when none.
std::string spell$best_match(std::string_view name);

// Fills the post-compile checks' report hooks with these reports.
void install_variable_reports();

}  // namespace tv::compiler
