// The two lists the compiler fills while it compiles, for the coding-insights
// report: the routine list (one record per routine, headed by "main$") and the
// unused-declaration list (headed by "unused_head$"); the report's sort orders
// over the routine list and the escaping of texts for the report.
// Thread safety: the lists are process-wide and used by the compiling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::runtime {

inline constexpr size_t kEscapeTargetSize = 1024;  // text_escape_backslash's target

// The metrics the compiler gathers for a routine and the report shows. The
// report ranks routines by complexity; the other words are the compiler's.
struct RoutineMetrics {
  int32_t complexity;   // the value the report ranks routines by
  int32_t values[15];   // further counters, defined by the compiler and the report
};
// The further counters by index.
inline constexpr int kMetricLines = 0;      // adjusted lines of code: statements compiled
inline constexpr int kMetricLiterals = 1;   // literals in the routine's expressions
inline constexpr int kMetricAdvice1 = 2;    // the advice rule's first counter (limit 10)
inline constexpr int kMetricAdvice2 = 3;    // the advice rule's second counter (limit 4)

// One routine the compiler met. Fields in the design's order.
struct RoutineRecord {
  char* name;                // lower-cased NUL-terminated copy (C heap)
  RoutineMetrics metrics;    // filled by the compiler
  void* items;               // item list, empty (null) when made
  RoutineRecord* next;       // null at the end of the list
  RoutineRecord* previous;   // the head record before the first
  char* file_name;           // source file of the header (C heap), or null
  int32_t line_number;       // line of the header in it; 0 unknown
};

// One unused declaration. Fields in the design's order.
struct UnusedNode {
  char* name;            // lower-cased copy, '"' and '\'' turned into '`' (C heap)
  int32_t kind;          // the compiler's kind code
  UnusedNode* next;      // null at the end
  UnusedNode* previous;  // the head node before the first
  char* file_name;       // source file (C heap), or null when there is none
  int32_t line_number;   // line in it; 0 unknown
};

// The program totals, in the order the summary shows them.
enum InsightsTotal {
  kTotalLines, kTotalAdjustedLines, kTotalIncludeFiles, kTotalRoutines, kTotalVariables,
  kTotalUnusedRoutines, kTotalUnusedVariables, kTotalClusters, kTotalArrays, kTotalTables,
  kTotalLiterals, kTotalConstants, kTotalPass, kTotalLibraries, kTotalExternalCalls,
  kTotalCount
};

// What the page needs beyond the compiler's lists.
struct InsightsSummary {
  std::string program;               // the program's name; empty: "unknown"
  std::string compiled_on;           // local time as "%Y-%m-%d at %H:%M:%S"
  int64_t totals[kTotalCount] = {};  // by InsightsTotal
};

// The heads: "main$" (next = first record, previous = last) and "unused_head$".
RoutineRecord* routine_list_head();
UnusedNode* unused_list_head();
// The record added last (the current routine), or null.
RoutineRecord* current_routine();

// Appends a routine record for name (lower-cased copy) and makes it current.
// Null (reported on the debugger output) when memory cannot be had.
RoutineRecord* routine_list$add(const char* name);
// The same with the header's source file (copied) and line.
RoutineRecord* routine_list$add(const char* name, const char* file_name, int32_t line_number);

// No routine is current any more: the figures go to the main program's record.
void routine_list$leave();

// Appends a node for the length bytes at text (lower-cased, quotes turned into
// grave accents) with the compiler's kind code.
void unused_list$add(const char* text, int32_t length, int32_t kind);
// The same with the item's source file (copied; null for none) and line.
void unused_list$add(const char* text, int32_t length, int32_t kind, const char* file_name, int32_t line_number);

// Frees both lists and leaves them empty, the main program's figures zero (a
// new compile session).
void report_lists_clear();

// The length of a routine name's last part: after the first "." (when any); then
// what follows "->" when the rest has one, else what follows the first '$' when
// that is not the last character, else the whole rest.
[[nodiscard]] int32_t routine$short_name_length(const char* name);

// qsort comparators over arrays of RoutineRecord pointers (a and b point at the
// pointers). By name: longer short name first, ties by the full names byte by
// byte ascending. By complexity: highest first.
int routine$compare_by_name(const void* a, const void* b);
int routine$compare_by_complexity(const void* a, const void* b);

// Copies a NUL-terminated text into target (kEscapeTargetSize bytes) escaped for
// the report: '"', '\'' and '\\' get a backslash before them, CR and LF become a
// blank. Stops before passing 1,023 bytes (an escaped pair is never split), then
// a NUL. Returns the bytes written before the NUL; a null source gives an empty
// target and 0, a null target 0.
int32_t text_escape_backslash(const char* source, char* target);

}  // namespace tv::runtime
