// The chart statement handlers (211 START CHART, 212 a chart-wide setting,
// 213 ADD CHART, 214 a data-point setting, 215 END CHART). The chart model
// and the page writer belong to the built-in library (a later folder), which
// fills chart_hooks() at start-up; a null hook raises 270. Interpreter
// thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::interp {

// One setting's value as the model takes it: `kind` 1 INTEGER (`integer`),
// 2 REAL (`real`), 3 STRING (`text`).
struct ChartValue {
  int kind = 0;
  int32_t integer = 0;
  double real = 0;
  std::string_view text;
};

struct ChartHooks {
  void (*start)() = nullptr;                                   // empty settings, no points
  void (*chart_setting)(int setting, const ChartValue& value) = nullptr;
  void (*new_point)() = nullptr;                               // a new current point
  void (*point_setting)(int setting, const ChartValue& value) = nullptr;
  void (*write)() = nullptr;                                   // the page to the output path
};
ChartHooks& chart_hooks();

void pcode$start_chart();     // 211
void pcode$chart_setting();   // 212
void pcode$add_chart();       // 213
void pcode$point_setting();   // 214
void pcode$end_chart();       // 215

}  // namespace tv::interp
