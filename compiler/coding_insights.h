// What the compiler gathers for the coding-insights report under OPTION
// INSIGHTS: a routine record per ROUTINE header (the list's head stands for
// the main program) with its statements and literals, and the notable items
// (unused variables and routines, PASS statements, external calls, LIBRARY
// statements, include files, DIM arrays) with their source places. The
// lists themselves are runtime/report_list.h's; the page is written at the
// end of the build (builtins/insights_report.h). Interpreter thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::compiler {

// Item kinds of the report (stored in the unused list's kind).
inline constexpr int kInsightUnusedVariable = 1;
inline constexpr int kInsightUnusedRoutine = 2;
inline constexpr int kInsightPass = 3;
inline constexpr int kInsightExternalCall = 4;
inline constexpr int kInsightLibrary = 5;
inline constexpr int kInsightInclude = 6;
inline constexpr int kInsightCluster = 7;
inline constexpr int kInsightTable = 8;
inline constexpr int kInsightArray = 9;

// True while the program being compiled has OPTION INSIGHTS.
bool insights$on();

// A ROUTINE header named `name` at the current source place: a new routine
// record, current from here on (its decisions, statements and literals).
void insights$routine(std::string_view name);
// END ROUTINE: the main program's record is current again.
void insights$end_routine();
// One statement compiled (the adjusted lines of code of the current routine).
void insights$statement();
// One literal compiled into an expression.
void insights$literal();
// A notable item at the current source place (or at file/line when given).
void insights$item(int kind, std::string_view name);
void insights$item_at(int kind, std::string_view name, const char* file, int32_t line);

// Fills the post-compile checks' insights step (unused routines) and clears
// the lists whenever a new program is begun.
void install_coding_insights();

}  // namespace tv::compiler
