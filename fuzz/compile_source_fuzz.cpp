// Fuzz target: the scanner and the compiler on source text. The input is a
// program's source; its lines go through the build drivers (first line, then
// every further line) with the real statement and expression parsers, the
// checks, the code generator and constant folding (which runs the built-ins
// and the evaluator at compile time). Compile errors are normal outcomes; an
// internal failure (SYS$FAIL), a crash or a sanitizer report is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "builtins/builtins.h"
#include "compiler/compile_driver.h"
#include "compiler/compiler.h"
#include "fuzz/fuzz_target.h"
#include "interp/evaluator.h"
#include "interp/run_loop.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"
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

void install_once() {
  static const bool done = [] {
    tv::runtime::set_fail_pause_ms(0);
    tv::builtins::install_intrinsics();
    tc::install_expression_compiler();
    tc::install_assignment_parsers();
    tc::install_print_parsers();
    tc::set_fold_evaluator(tv::interp::eval$expr_code);
    tv::interp::install_run_loops();
    return true;
  }();
  (void)done;
}

// A fresh program context and compiler state for each input.
void reset() {
  auto& host = tc::compiler_host();
  host = tc::CompilerHost{};
  host.program_name = [] { return std::string("fuzz.tvsrc"); };
  host.echo_error_line = [](const tc::CompileErrorReport&) {};
  host.display_message = [](int, std::string_view) {};
  host.result_line_write = [](std::string_view) { return true; };
  host.program_exit = [](int) -> void { throw ProgramExit{}; };
  host.sys_fail = [](std::string_view text) -> void {
    std::fprintf(stderr, "internal failure: %.*s\n", int(text.size()), text.data());
    std::abort();
  };
  tc::compile_modes() = tc::CompileModes{};
  lines().clear();
  tc::source_input_reset();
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

// A number a correct program may use as a size that takes gigabytes (from
// 2^24 up to the string limit): such inputs are work, not faults, and are
// skipped. Numbers past the limit stay: they must be refused at once.
bool has_legal_huge_size(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] == '0') ++j;
    const size_t first = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j - first >= 8 && j - first <= 10) {
      const int64_t v = std::stoll(std::string(text.substr(first, j - first)));
      if (v >= (int64_t(1) << 24) && v <= tv::runtime::kMaxStringLength) return true;
    }
    i = j;
  }
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (has_legal_huge_size(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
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
  // Each driver call takes at least one line; a few more calls than lines
  // covers the end-of-input events.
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
