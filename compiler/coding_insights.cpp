// Gathering the coding-insights figures while compiling.
#include "compiler/coding_insights.h"

#include <string>

#include "compiler/compile_options.h"
#include "compiler/post_compile.h"
#include "compiler/source_input.h"
#include "compiler/symbol_table.h"
#include "runtime/report_list.h"

namespace tv::compiler {

namespace {

// The record the figures go to: the current routine, else the main program's.
runtime::RoutineRecord* current_record() {
  runtime::RoutineRecord* rec = runtime::current_routine();
  return rec != nullptr ? rec : runtime::routine_list_head();
}

// The post-compile step: the routines never referenced, once per check.
void collect_unused_routines() {
  if (!insights$on()) return;
  // A second check of the same build must not list them twice.
  for (runtime::UnusedNode* n = runtime::unused_list_head()->next; n != nullptr; n = n->next)
    if (n->kind == kInsightUnusedRoutine) return;
  unused$list().clear();
  routine$collect_unused();
}

}  // namespace

bool insights$on() { return compile_options().insights; }

void insights$routine(std::string_view name) {
  if (!insights$on()) return;
  const std::string text(name);
  (void)runtime::routine_list$add(text.c_str(), source$current_file(), source$current_line_number());
}

void insights$end_routine() { runtime::routine_list$leave(); }

void insights$statement() {
  if (insights$on()) ++current_record()->metrics.values[runtime::kMetricLines];
}

void insights$literal() {
  if (insights$on()) ++current_record()->metrics.values[runtime::kMetricLiterals];
}

void insights$item(int kind, std::string_view name) {
  insights$item_at(kind, name, source$current_file(), source$current_line_number());
}

void insights$item_at(int kind, std::string_view name, const char* file, int32_t line) {
  if (!insights$on()) return;
  runtime::unused_list$add(name.data(), static_cast<int32_t>(name.size()), kind, file, line);
}

void install_coding_insights() {
  post_compile_reports().collect_insights = collect_unused_routines;
  program$add_new_hook([] { runtime::report_lists_clear(); });
}

}  // namespace tv::compiler
