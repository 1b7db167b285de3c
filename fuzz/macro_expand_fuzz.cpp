// Fuzz target: macros, blueprints and the "%" directives on source text. The
// input is a program's source compiled through the build drivers with the
// MACRO, BLUEPRINT, DECLARE and OPTION parsers and the directive path
// installed, so definitions, placeholders, "@" calls, %GENERATE copies and
// %DEFINED conditions are scanned, expanded and compiled. Compile errors are
// normal outcomes; a crash, a sanitizer report or an internal failure is a
// finding. Includes are refused (a fuzz input names no files).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "builtins/builtins.h"
#include "compiler/compile_driver.h"
#include "compiler/compiler.h"
#include "compiler/declarations.h"
#include "compiler/directives.h"
#include "compiler/macros.h"
#include "compiler/script_page.h"
#include "fuzz/fuzz_target.h"
#include "interp/evaluator.h"
#include "interp/run_loop.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace {

namespace tc = tv::compiler;

std::deque<std::string>& lines() {
  static std::deque<std::string> q;
  return q;
}

int feed_line(std::string& line) {
  if (lines().empty()) return 0;
  line = std::move(lines().front());
  lines().pop_front();
  return 1;
}

struct ProgramExit {};

int no_includes(std::string_view, bool, std::unique_ptr<tc::IncludeFile>&, std::string&) {
  return tv::status::FILENOTFOUND;
}

void install_once() {
  static const bool done = [] {
    tv::runtime::set_fail_pause_ms(0);
    tv::builtins::install_intrinsics();
    tc::install_expression_compiler();
    tc::install_assignment_parsers();
    tc::install_print_parsers();
    tc::install_declaration_parsers();
    tc::install_directive_parsers();
    tc::install_macro_parsers();
    tc::set_include_opener(no_includes);
    tc::set_fold_evaluator(tv::interp::eval$expr_code);
    tv::interp::install_run_loops();
    return true;
  }();
  (void)done;
}

void reset() {
  auto& host = tc::compiler_host();
  host = tc::CompilerHost{};
  host.program_name = [] { return std::string("fuzz.tvsrc"); };
  host.echo_error_line = [](const tc::CompileErrorReport&) {};
  host.display_message = [](int, std::string_view) {};
  host.result_line_write = [](std::string_view) { return true; };
  host.console_echo = [](std::string_view) {};
  host.program_exit = [](int) -> void { throw ProgramExit{}; };
  host.sys_fail = [](std::string_view text) -> void {
    std::fprintf(stderr, "internal failure: %.*s\n", int(text.size()), text.data());
    std::abort();
  };
  tc::compile_modes() = tc::CompileModes{};
  tc::compile_modes().build = true;  // the expansion listing is written in builds
  lines().clear();
  tc::source_input_reset();
  tc::page_state$reset();
  tc::page_state().first_line_seen = true;  // a program, never a page
  tc::token_buffers_clear();
  tc::compile$error_count() = 0;
  tc::compile$quiet() = false;
  tc::compile$detail_text().clear();
  tc::auto_numbering$reset();
  tc::temp_reset_names();
  tc::symbol$clear_routine_prefixes();
  tc::symbol$set_module_prefix_text("");
  tc::symbol$set_structure_prefix("");
  tc::symbol$set_cluster_prefix("");
  tc::program$ctx_table_new();
  tc::compile$discard_line();
  tc::insertion_points() = tc::InsertionPoints{};
  tc::compile_position() = tc::CompilePosition{};
  tc::set$input$routine(feed_line);
}

void release() {
  tc::compile$discard_line();
  tc::include$close_all();
  tc::program$ctx_table_free();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  install_once();
  reset();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines().emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const size_t budget = lines().size() + 4;
  try {
    int event = tc::compile$source_line();
    for (size_t i = 0; i < budget && event != tc::kEventEnd; ++i) event = tc::compile$routine_line();
  } catch (const tv::runtime::RunError&) {
  } catch (const ProgramExit&) {
  }
  release();
  return 0;
}
