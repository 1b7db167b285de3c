// The coding-insights report: one self-contained HTML page, written at the
// end of a build under OPTION INSIGHTS, that rates every routine the compiler
// recorded (runtime/report_list.h) by complexity, adjusted lines and literals,
// gives advice per routine, summarises the program and lists its notable
// items. Every text that comes from the program (names, file names) is
// escaped for the place it goes (builtins/page_text.h). Interpreter thread
// only; the lists are read, not changed.
#pragma once

#include <string>
#include <string_view>

#include "runtime/report_list.h"

namespace tv::builtins {

using runtime::InsightsSummary;

// Settings of the page.
struct InsightsSettings {
  // The article on decomposing programs behind the advice's link.
  std::string decompose_address = "https://en.wikipedia.org/wiki/Decomposition_(computer_science)";
};
InsightsSettings& insights_settings();

// insights$rating: "good", "moderate" or "critical" for a metric's value
// ("complexity", "lines_of_code", "nesting_depth", "cohesion", "literals");
// any other metric name is always "moderate".
const char* insights$rating(std::string_view metric, int64_t value);

// insights$advice: the advice for one routine (HTML; at most 255 characters).
std::string insights$advice(const runtime::RoutineMetrics& metrics);

// The whole page for the routine and item lists and the summary.
std::string insights$page(const InsightsSummary& summary);

// write_insights_report: writes the page to the open descriptor fd and closes
// it; true when the write succeeded.
bool write_insights_report(int fd, const InsightsSummary& summary);

}  // namespace tv::builtins
