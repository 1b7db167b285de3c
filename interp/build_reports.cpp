// The coding-insights step at the end of a build.
#include "interp/build_reports.h"

#include <cstdio>

#include "compiler/compile_options.h"
#include "compiler/source_input.h"
#include "compiler/symbol_table.h"
#include "interp/startup_steps.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/local_time.h"
#include "runtime/console_output.h"

namespace tv::interp {

namespace {

BuildReportHooks g_hooks;

constexpr std::string_view kSourceType = ".tvsrc";

bool ends_with_nocase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = s[s.size() - tail.size() + i], b = tail[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != b) return false;
  }
  return true;
}

std::string compiled_on() {
  const platform::CalendarTime t = platform::local_calendar_time(platform::wall_time().seconds);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d at %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

// A variable the program named itself (not a temporary, not the compiler's "_" names).
bool program_symbol(const compiler::SYMBOL_REC* s) {
  return !(s->sym_flags & compiler::kSymTemporary) && !(s->usage & compiler::kUsageNotVariable) &&
         s->name_length > 0 && s->name[0] != '_';
}

}  // namespace

BuildReportHooks& build_report_hooks() { return g_hooks; }

std::string insights$file_name(std::string_view source) {
  if (ends_with_nocase(source, kSourceType)) source.remove_suffix(kSourceType.size());
  return std::string(source) + "_insights.html";
}

runtime::InsightsSummary insights$summary() {
  runtime::InsightsSummary s;
  s.program = program$name();
  s.compiled_on = compiled_on();
  int64_t* t = s.totals;
  t[runtime::kTotalLines] = compiler::source$lines_compiled();
  const runtime::RoutineRecord* head = runtime::routine_list_head();
  t[runtime::kTotalAdjustedLines] = head->metrics.values[runtime::kMetricLines];
  t[runtime::kTotalLiterals] = head->metrics.values[runtime::kMetricLiterals];
  for (const runtime::RoutineRecord* r = head->next; r != nullptr; r = r->next) {
    ++t[runtime::kTotalRoutines];
    t[runtime::kTotalAdjustedLines] += r->metrics.values[runtime::kMetricLines];
    t[runtime::kTotalLiterals] += r->metrics.values[runtime::kMetricLiterals];
  }
  for (const runtime::UnusedNode* n = runtime::unused_list_head()->next; n != nullptr; n = n->next) {
    switch (n->kind) {
      case 1: ++t[runtime::kTotalUnusedVariables]; break;
      case 2: ++t[runtime::kTotalUnusedRoutines]; break;
      case 3: ++t[runtime::kTotalPass]; break;
      case 4: ++t[runtime::kTotalExternalCalls]; break;
      case 5: ++t[runtime::kTotalLibraries]; break;
      case 6: ++t[runtime::kTotalIncludeFiles]; break;
      default: break;
    }
  }
  if (compiler::program$exists()) {
    for (int32_t offset : compiler::current_program().symbols.index) {
      const compiler::SYMBOL_REC* sym = compiler::symbol$record(offset);
      if (sym == nullptr || !program_symbol(sym)) continue;
      switch (sym->storage_kind) {
        case compiler::kStorageScalar: ++t[runtime::kTotalVariables]; break;
        case compiler::kStorageArray: ++t[runtime::kTotalArrays]; break;
        case compiler::kStorageTable: ++t[runtime::kTotalTables]; break;
        case compiler::kStorageCluster: ++t[runtime::kTotalClusters]; break;
        default: break;
      }
      if (sym->report_marks & compiler::kReportConstant) ++t[runtime::kTotalConstants];
    }
  }
  return s;
}

void insights$end_of_build(bool result_lines) {
  if (!compiler::compile_options().insights) return;
  const std::string file = insights$file_name(program$name());
  int fd = -1;
  // Beside the program, private to its user; a symbolic link in its place
  // is refused, not followed. A file that cannot be made is skipped.
  if (g_hooks.write_insights != nullptr &&
      platform::file_open(file.c_str(),
                          platform::kFileWrite | platform::kFileCreate | platform::kFileTruncate |
                              platform::kFilePrivate,
                          &fd) == 0)
    (void)g_hooks.write_insights(fd, insights$summary());
  (void)runtime::console_write("Insights " + file + "\r\n");
  if (result_lines) (void)runtime::result_line$write(("$info | Insights written to " + file + "\n").c_str());
}

}  // namespace tv::interp
