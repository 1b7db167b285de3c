// The chart statements START CHART, ADD CHART, SET CHART and END CHART, and
// the setting names they accept. Each of the first three is the statement
// words, ":", then settings "name value" separated by commas (a line may end
// after a comma); the compiler emits the statement's instruction (211 START,
// 213 ADD, none for SET) and one setting instruction per setting (212
// chart-wide, 214 data point). END CHART is 215. Interpreter thread only.
#pragma once

#include <string_view>

namespace tv::compiler {

// Setting numbers by name, matched without regard to case; 0 for an unknown
// name. Chart-wide settings are 1..21, data-point settings 22..36.
int chart_setting_number(std::string_view name);
int chart_point_setting_number(std::string_view name);
// The value type a setting's expression is compiled to (kInteger, kReal or
// kString).
int chart_setting_dtype(int setting);

// Registers the four statements with the statement dispatcher.
void install_chart_parsers();

}  // namespace tv::compiler
