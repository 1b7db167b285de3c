// The chart statement handlers: each setting's value read by its type and
// handed to the chart model through chart_hooks().
#include "interp/chart_handlers.h"

#include <cstring>
#include <string>

#include "compiler/chart_operands.h"
#include "compiler/pcode.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "numeric/real.h"
#include "runtime/descriptor.h"
#include "runtime/filespec.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {

ChartHooks g_hooks;

constexpr int kOutputSetting = 4;

void next() { pcode$current = next_instruction(pcode$current); }


// The setting's value; `text` keeps a STRING's text alive for the call.
ChartValue value_of(const compiler::ChartSettingOperands& ops, std::string& text) {
  ChartValue v;
  v.kind = ops.type;
  const void* p = symbol_value(ops.value);
  switch (ops.type) {
    case compiler::kChartValueInteger: std::memcpy(&v.integer, p, 4); break;
    case compiler::kChartValueReal: {
      numeric::REAL r;
      std::memcpy(&r, p, 16);
      v.real = numeric::real_to_double(r);
      break;
    }
    case compiler::kChartValueString: {
      int32_t n = 0;
      char* s = nullptr;
      runtime::str$text(static_cast<runtime::DESC_S*>(const_cast<void*>(p)), &n, &s);
      text.assign(s != nullptr ? s : "", s != nullptr ? static_cast<size_t>(n) : 0);
      v.text = text;
      break;
    }
    default: runtime::signal_error_text(status::BUGCHECK, "Unknown setchart datatype");
  }
  return v;
}

}  // namespace

ChartHooks& chart_hooks() { return g_hooks; }

void pcode$start_chart() {
  need_hook(g_hooks.start)();
  next();
}

void pcode$chart_setting() {
  const auto ops = operands_here<compiler::ChartSettingOperands>();
  std::string text;
  ChartValue v = value_of(ops, text);
  // The output path's leading logical name is expanded before the model sees it.
  if (ops.setting == kOutputSetting && v.kind == compiler::kChartValueString) {
    (void)runtime::logical$expand_path(&text);
    v.text = text;
  }
  need_hook(g_hooks.chart_setting)(ops.setting, v);
  next();
}

void pcode$add_chart() {
  need_hook(g_hooks.new_point)();
  next();
}

void pcode$point_setting() {
  const auto ops = operands_here<compiler::ChartSettingOperands>();
  std::string text;
  const ChartValue v = value_of(ops, text);
  // An INTEGER 0 or an empty text leaves the point's setting as it was.
  const bool skip = (v.kind == compiler::kChartValueInteger && v.integer == 0) ||
                    (v.kind == compiler::kChartValueString && v.text.empty());
  if (!skip) need_hook(g_hooks.point_setting)(ops.setting, v);
  next();
}

void pcode$end_chart() {
  need_hook(g_hooks.write)();
  next();
}

}  // namespace tv::interp
