// The chart statements: START CHART, ADD CHART, SET CHART and END CHART, and
// the setting names they accept.
#include "compiler/chart_parser.h"

#include <cstring>
#include <string>

#include "compiler/chart_operands.h"
#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kWordChart = 31, kWordAdd = 208, kWordEnd = 240, kWordSet = 320, kWordStart = 324;
constexpr int16_t kOpStartChart = 211, kOpChartSetting = 212, kOpAddChart = 213, kOpPointSetting = 214,
                  kOpEndChart = 215;

// Setting names by number: chart-wide 1..21, data point 22..36. The data
// point's width, height and text colour (30..32) are names without a field:
// the run time refuses to set them.
constexpr const char* kSettingNames[] = {
    "",                   "title",          "canvas_style",     "title_style",  "output",
    "type",               "size",           "background_Color", "font",         "legend_Position",
    "default_Colors",     "animation_Type", "animation_Duration", "x_Axis_Label", "y_Axis_Label",
    "x_style",            "y_style",        "x_tick_style",     "y_tick_style", "embed",
    "stacked",            "indexaxis",      "label",            "dataset",      "x_axis",
    "y_axis",             "value",          "percentage",       "background_Color", "border_Color",
    "width",              "height",         "text_Color",       "tooltip",      "highlight",
    "point_radius",       "link"};
constexpr int kLastChartSetting = 21, kLastPointSetting = 36;

int lookup(std::string_view name, int first, int last) {
  for (int i = first; i <= last; ++i)
    if (equal_nocase(name, kSettingNames[i])) return i;
  return 0;
}

std::string message(const char* words, const char* text) { return std::string(words) + " " + text; }

// ": name value, name value ..." for the statement `words`; `point` selects
// the data-point names.
int settings(const char* words, bool point) {
  if (!token$accept_class(TK_COLON))
    return compile_error_here(status::SYNERR,
                              std::string(words) + " expects a colon followed by a comma separated list of named options.");
  for (;;) {
    TOKEN_REC& t = current_token();
    if (!token$is_name(t)) return compile_error_here(status::SYNERR, message(words, "An empty parameter name was given."));
    const std::string name(t.view());
    const int setting = point ? lookup(name, kLastChartSetting + 1, kLastPointSetting)
                              : lookup(name, 1, kLastChartSetting);
    if (setting == 0)
      return compile_error_here(status::SYNERR, message(words, "was given an unknown parameter name: ") + name + ".");
    next_token();
    if (current_token().cls == TK_EQ)
      return compile_error_here(status::SYNERR, message(words, "omit equal signs between parameter names and values"));
    const int dtype = chart_setting_dtype(setting);
    int32_t value = -1;
    if (!compile$expression(dtype, value))
      return compile_error_here(status::SYNERR, message(words, "parameter name was: ") + name + ".");
    ChartSettingOperands ops{point ? kChartContextPoint : kChartContextChart, setting, value,
                             dtype == kInteger ? kChartValueInteger
                                               : (dtype == kReal ? kChartValueReal : kChartValueString)};
    unsigned char* tmpl = instruction_template();
    template_begin(tmpl, point ? kOpPointSetting : kOpChartSetting);
    std::memcpy(tmpl + sizeof(PCODE_INSTR), &ops, sizeof ops);
    if (!emit$instruction(tmpl, tmpl + sizeof(PCODE_INSTR) + sizeof ops)) return 0;
    if (!comma$accept()) break;
  }
  if (!stmt$is_end()) return compile_error_here(status::ILLDELIM, message(words, "Expected the end of the line."));
  return 1;
}

int start_chart() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  if (emit$opcode(kOpStartChart, 0) == nullptr) return 0;
  return settings("START CHART", false);
}

int add_chart() {
  if (emit$opcode(kOpAddChart, 0) == nullptr) return 0;
  return settings("ADD CHART", true);
}

int set_chart() { return settings("SET CHART", true); }

int end_chart() { return emit$opcode(kOpEndChart, 0) != nullptr ? 1 : 0; }

}  // namespace

int chart_setting_number(std::string_view name) { return lookup(name, 1, kLastChartSetting); }
int chart_point_setting_number(std::string_view name) {
  return lookup(name, kLastChartSetting + 1, kLastPointSetting);
}

int chart_setting_dtype(int setting) {
  switch (setting) {
    case 12: case 19: case 20: case 21: case 35: return kInteger;
    case 27: return kReal;
    default: return kString;
  }
}

void install_chart_parsers() {
  register_statement_form(kWordStart, kWordChart, &start_chart);
  register_statement_form(kWordAdd, kWordChart, &add_chart);
  register_statement_form(kWordSet, kWordChart, &set_chart);
  register_statement_form(kWordEnd, kWordChart, &end_chart);
}

}  // namespace tv::compiler
