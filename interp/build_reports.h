// The end-of-build reports: under OPTION INSIGHTS the coding-insights page,
// written beside the program's source ("<source without .tvsrc>_insights.html",
// mode 0600, never through a symbolic link) after the post-compile checks and
// before the run file. The page itself is the built-in library's, reached
// through build_report_hooks(). Interpreter thread only.
#pragma once

#include <string>
#include <string_view>

#include "runtime/report_list.h"

namespace tv::interp {

struct BuildReportHooks {
  // write_insights_report: writes the page to the open descriptor and closes
  // it; true when the write succeeded.
  bool (*write_insights)(int fd, const runtime::InsightsSummary& summary) = nullptr;
};
BuildReportHooks& build_report_hooks();

// The page's file name for a program source file: the name without its
// ".tvsrc" (any case), then "_insights.html".
std::string insights$file_name(std::string_view source);

// The program totals for the page from the compiler's lists and symbols.
runtime::InsightsSummary insights$summary();

// The end-of-build step: when the program asked for insights, writes the page
// (a file that cannot be made is skipped), prints "Insights <file>" on the
// console and, when result lines are wanted, "$info | Insights written to
// <file>". Nothing otherwise.
void insights$end_of_build(bool result_lines);

}  // namespace tv::interp
