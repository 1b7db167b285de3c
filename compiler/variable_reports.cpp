// Variable reports: unused, unassigned and undeclared variables.
#include "compiler/variable_reports.h"

#include <cstdio>
#include <string>

#include "compiler/coding_insights.h"
#include "compiler/compiler_host.h"
#include "compiler/pcode.h"
#include "compiler/post_compile.h"
#include "compiler/symbol_table.h"

namespace tv::compiler {

namespace {

VariableReportOptions g_options;

bool debug_on() { return g_options.debug || (g_options.debug_mode != nullptr && g_options.debug_mode()); }

void show(std::string_view text) {
  if (post_compile_output().show) post_compile_output().show(text);
  else std::fwrite(text.data(), 1, text.size(), stderr);
}

void message_line(std::string_view text) {
  if (post_compile_output().message_line) post_compile_output().message_line(text);
}

// The text of the bad-assignment report's current run (its lines repeat it).
std::string g_bad_text;

void count_build_error() {
  if (post_compile_output().count_build_error) post_compile_output().count_build_error();
}

void result_line(const std::string& text) {
  if (compiler_host().result_line_write) (void)compiler_host().result_line_write(text);
  else std::fputs(text.c_str(), stderr);
}

// A plain program variable the reports look at: a scalar (or a name that
// never got storage) the program itself named, not a temporary.
bool plain_variable(const SYMBOL_REC* s) {
  if (s->sym_flags & kSymTemporary) return false;
  if (s->usage & kUsageNotVariable) return false;
  if (s->name_length == 0 || s->name[0] == '_') return false;
  return s->storage_kind == kStorageScalar || s->storage_kind == kStorageNone ||
         s->storage_kind == kStorageDeclared;
}

template <typename F>
void for_each_symbol(F f) {
  if (!program$exists()) return;
  PROGRAM_CTX& ctx = current_program();
  // The reports may add symbols (none do today); walk a copy of the index.
  const std::vector<int32_t> index = ctx.symbols.index;
  for (int32_t offset : index) {
    SYMBOL_REC* s = symbol$record(offset);
    if (s) f(s);
  }
}

std::string place_file(const SYMBOL_REC* s) {
  const SOURCE_LINE* line = s->first_appearance;
  return line && line->file_name ? line->file_name : "";
}
int place_line(const SYMBOL_REC* s) { return s->first_appearance ? s->first_appearance->line_number : 0; }

}  // namespace

VariableReportOptions& variable_report_options() { return g_options; }

std::string spell$best_match(std::string_view name) {
  if (!g_options.suggest_score) return {};
  int best = 75;
  std::string match;
  for_each_symbol([&](SYMBOL_REC* s) {
    if (!plain_variable(s)) return;
    const int score = g_options.suggest_score(name, s->view());
    if (score > best && score < 100) {
      best = score;
      match.assign(s->view());
    }
  });
  return match;
}

void report$unused() {
  if (!(debug_on() || g_options.assist || g_options.insights)) return;
  const bool build = compile_modes().build;
  bool first = true;
  for_each_symbol([&](SYMBOL_REC* s) {
    if (!plain_variable(s) || s->name_length <= 2) return;
    if (!(s->report_marks & kReportAssigned) || (s->report_marks & (kReportUsed | kReported))) return;
    s->report_marks |= kReportUsed;  // reported once
    if (g_options.insights) {  // the coding-insights list takes it instead
      insights$item_at(kInsightUnusedVariable, s->view(), s->first_appearance ? s->first_appearance->file_name : nullptr,
                       place_line(s));
      return;
    }
    if (first) {
      show("Variables assigned a value, but not used:\n");
      first = false;
    }
    if (build) {
      result_line("$error |" + place_file(s) + " |" + std::to_string(place_line(s)) + " |1 | Unused variable: " +
                  std::string(s->view()) + "\n");
      count_build_error();
    }
    show("    " + std::string(s->view()) + "\n");
  });
}

void report$unassigned() {
  if (g_options.allow_unassigned) return;
  const bool build = compile_modes().build;
  bool first = true;
  for_each_symbol([&](SYMBOL_REC* s) {
    if (!plain_variable(s)) return;
    const uint8_t m = s->report_marks;
    if (!(m & kReportUsed) || (m & (kReportAssigned | kReportExempt | kReportedUnassigned | kReported))) return;
    if ((m & kReportWithParameter) && !debug_on()) return;
    s->report_marks |= kReportedUnassigned;
    if (first && !build) show("?? Variables used, but never assigned a value:\n");
    first = false;
    const std::string name(s->view());
    const std::string match = spell$best_match(name);
    const std::string hint = match.empty() ? std::string() : " -- try " + match;
    if (build) {
      result_line("$error |" + place_file(s) + " |" + std::to_string(place_line(s)) + " |1 | Unassigned variable: " +
                  name + hint + "\n");
      count_build_error();
    } else if (s->first_appearance != nullptr && s->first_appearance->line_number > 0) {
      const SOURCE_LINE* line = s->first_appearance;
      show("?? " + std::string(line->text, static_cast<size_t>(line->text_length)) + "  (" + name + ")" + hint +
           " at line " + std::to_string(line->line_number) + "\n");
    } else {
      show("?? Immediate  (" + name + ")" + hint + "\n");
    }
    s->report_marks |= kReported;
  });
}

void report$undeclared() {
  if (!g_options.require_declare) return;
  const bool build = compile_modes().build;
  bool first = true;
  for_each_symbol([&](SYMBOL_REC* s) {
    if (s->storage_kind != kStorageScalar || (s->sym_flags & kSymTemporary)) return;
    if (s->name_length == 0 || static_cast<unsigned char>(s->name[0]) > 'Z') return;
    // Usage bit 1 is set by every mention of a name; only a declaration
    // sets the declared mark.
    if (s->declared) return;
    if (first) {
      if (build) {
        result_line("$project_error | Coding error - undeclared variables:\n");
      } else {
        message_line("Coding error");
        show("Variables not declared:\n");
      }
      first = false;
    }
    if (build) {
      result_line("$project_error |    " + std::string(s->view()) + "\n");
      count_build_error();
    } else {
      show("    " + std::string(s->view()) + "\n");
    }
    s->declared = 1;  // reported once
  });
}

void report$bad_assignment() {
  const bool build = compile_modes().build;
  bool first = true;
  for_each_symbol([&](SYMBOL_REC* s) {
    if (!(s->report_marks & kReportViolation)) return;
    const std::string name(s->view());
    if (first) {
      first = false;
      const std::string text = (s->sym_flags & kSymInputOnly) ? "Routine WITH parameters cannot be modified"
                                                                        : "Constants cannot be assigned more than one value";
      g_bad_text = text;  // each symbol's result line repeats it
      if (build) {
        result_line("$project_error | " + text + ":\n");
      } else {
        message_line("Coding error");
        show(text + ":\n");
        ++post_compile_state().error_count;  // the program does not run
        count_build_error();
      }
    }
    const SOURCE_LINE* line = s->first_appearance;
    if (build) {
      result_line("$error |" + place_file(s) + " |" + std::to_string(place_line(s)) + " |1 | " + g_bad_text +
                  ".  Constant name: " + name + "\n");
      count_build_error();
    } else if (line != nullptr && line->line_number > 0) {
      show("?? " + std::string(line->text, static_cast<size_t>(line->text_length)) + "  (" + name + ") at line " +
           std::to_string(line->line_number) + "\n");
    } else {
      show("?? Immediate  (" + name + ")\n");
    }
    s->report_marks = static_cast<uint8_t>((s->report_marks & ~kReportViolation) | kReported);
  });
}

// The passing marks of a parameter disagree: a call passes it in a way its
// routine's header does not declare it (WITH for a RETURNING parameter, or
// RETURNING for a WITH one).
bool passing_disagrees(const SYMBOL_REC* s) {
  const uint8_t m = s->passing_marks;
  if ((m & (kPassHeaderWith | kPassHeaderReturning)) == 0) return false;  // no header declares it
  return ((m & kPassCallWith) && !(m & kPassHeaderWith)) || ((m & kPassCallReturning) && !(m & kPassHeaderReturning));
}

void report$routine_params() {
  const bool build = compile_modes().build;
  bool first = true;
  for_each_symbol([&](SYMBOL_REC* s) {
    const char* text = nullptr;
    if (passing_disagrees(s)) {
      text = "Inconsistent ROUTINE parameter passing.";
    } else if (g_options.assist && (s->sym_flags & kSymResultParameter) &&
               !(s->report_marks & (kReportAssigned | kReported))) {
      // A RETURNING parameter that no statement of its routine gives a value.
      text = "RETURNING parameter was never given a value";
    }
    if (text == nullptr) return;
    if (first) {
      first = false;
      if (build) {
        result_line("$project_error | Inconsistent ROUTINE parameter passing:\n");
      } else {
        message_line(text);
        show(std::string(text) + "\n");
      }
    }
    const std::string name(s->view());
    const size_t dollar = name.find('$');
    const std::string routine = dollar == std::string::npos ? std::string() : name.substr(0, dollar);
    const std::string parameter = dollar == std::string::npos ? name : name.substr(dollar + 1);
    if (build) {
      result_line("$error    | " + place_file(s) + " | " + std::to_string(place_line(s)) + " | 1 | Routine " + routine +
                  ", Parameter " + parameter + " -- " + text + " \n");
      count_build_error();
    } else {
      show(": Routine " + routine + ", Parameter " + parameter + "\n");
    }
    // Reported once: the marks agree from now on.
    s->passing_marks = static_cast<uint8_t>(s->passing_marks & (kPassHeaderWith | kPassHeaderReturning));
    s->passing_marks |= static_cast<uint8_t>((s->passing_marks & kPassHeaderWith ? kPassCallWith : 0) |
                                             (s->passing_marks & kPassHeaderReturning ? kPassCallReturning : 0));
    s->report_marks |= kReported;
  });
}

void install_variable_reports() {
  PostCompileReports& r = post_compile_reports();
  r.unused = report$unused;
  r.unassigned = report$unassigned;
  r.undeclared = report$undeclared;
  r.bad_assignment = report$bad_assignment;
  r.routine_params = report$routine_params;
  r.require_declare = [] { return g_options.require_declare; };
}

}  // namespace tv::compiler
