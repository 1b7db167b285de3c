// Operand layout of the chart setting instructions (212 one chart-wide
// setting, 214 one data-point setting), shared by the chart statement parser
// (compiler/chart_parser) and its handlers (interp/chart_handlers). 211 START
// CHART, 213 ADD CHART and 215 END CHART have no operands. Packed, operands
// only (after the PCODE_INSTR header).
#pragma once

#include <cstdint>

namespace tv::compiler {

inline constexpr int32_t kChartContextChart = 1;  // a chart-wide setting
inline constexpr int32_t kChartContextPoint = 2;  // a data-point setting

inline constexpr int32_t kChartValueInteger = 1;
inline constexpr int32_t kChartValueReal = 2;
inline constexpr int32_t kChartValueString = 3;

struct __attribute__((packed)) ChartSettingOperands {
  int32_t context;  // kChartContextChart or kChartContextPoint
  int32_t setting;  // the setting number (chart_setting_number, chart_point_setting_number)
  int32_t value;    // value reference
  int32_t type;     // kChartValueInteger, kChartValueReal or kChartValueString
};
static_assert(sizeof(ChartSettingOperands) == 16);

}  // namespace tv::compiler
