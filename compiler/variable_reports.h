// The variable reports that the post-compile checks run over the program's
// symbol table: variables assigned but never used, used but never assigned,
// and (under OPTION REQUIRE DECLARE) never declared. Outside build mode they
// are console warnings; in build mode result lines that count as compile
// errors. Each symbol is reported once per session. Interpreter thread only.
#pragma once

#include <string_view>

namespace tv::compiler {

// What decides which reports run, set by the option and console layers.
struct VariableReportOptions {
  bool debug = false;             // the console's debug mode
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

// spell$best_match: the name scoring best against `name` above 75 and below
// 100 (the first of equal scores); empty when none.
std::string spell$best_match(std::string_view name);

// Fills the post-compile checks' report hooks with these reports.
void install_variable_reports();

}  // namespace tv::compiler
