// The chart model and page writer behind START CHART, ADD CHART, SET CHART
// and END CHART: one chart under construction per process (chart-wide
// settings and a list of data points), written as a self-contained HTML page
// that draws the chart with the Chart.js script in a browser.
//
// Every text a program gives is escaped for the place it lands in: HTML text
// and attributes get entities, script strings get backslash and \u escapes
// (so "<", ">" and "&" never appear raw inside the script), CSS values keep
// only the characters a length or colour needs, and data values written as
// numbers must be numbers (anything else is written as null).
//
// The page loads Chart.js from the address in the environment variable
// TV_CHART_SCRIPT, or from kChartScriptDefault when it is unset or empty.
// Interpreter thread only.
#pragma once

namespace tv::builtins {

inline constexpr const char* kChartScriptDefault = "https://cdn.jsdelivr.net/npm/chart.js";

// Fills the interpreter's chart hooks (interp::chart_hooks).
void install_chart_generator();

}  // namespace tv::builtins
