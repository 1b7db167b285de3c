// The chart setting names: the numbers the page writer knows them by, the
// statement that accepts each, and the type its value is compiled to.
#include "compiler/chart_parser.h"

#include <gtest/gtest.h>

#include "compiler/symbol_table.h"

namespace tv::compiler {
namespace {

TEST(ChartSettings, NamesNumbersAndTypes) {
  struct Case {
    const char* name;
    int chart;  // number among the chart-wide names (START CHART), 0 none
    int point;  // number among the data-point names (ADD and SET CHART), 0 none
    int dtype;
  } cases[] = {
      {"title", 1, 0, kString},              {"TITLE", 1, 0, kString},
      {"output", 4, 0, kString},             {"type", 5, 0, kString},
      {"size", 6, 0, kString},               {"Background_Color", 7, 28, kString},
      {"animation_duration", 12, 0, kInteger}, {"x_Axis_Label", 13, 0, kString},
      {"y_tick_style", 18, 0, kString},      {"embed", 19, 0, kInteger},
      {"stacked", 20, 0, kInteger},          {"indexaxis", 21, 0, kInteger},
      {"label", 0, 22, kString},             {"dataset", 0, 23, kString},
      {"x_axis", 0, 24, kString},            {"value", 0, 26, kString},
      {"percentage", 0, 27, kReal},          {"border_color", 0, 29, kString},
      {"width", 0, 30, kString},             {"text_Color", 0, 32, kString},
      {"tooltip", 0, 33, kString},           {"point_radius", 0, 35, kInteger},
      {"link", 0, 36, kString},              {"colour", 0, 0, kString},
      {"", 0, 0, kString},                   {"title_styles", 0, 0, kString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chart_setting_number(c.name), c.chart);
    EXPECT_EQ(chart_point_setting_number(c.name), c.point);
    const int number = c.chart != 0 ? c.chart : c.point;
    if (number != 0) {
      EXPECT_EQ(chart_setting_dtype(number), c.dtype);
    }
  }
}

}  // namespace
}  // namespace tv::compiler
