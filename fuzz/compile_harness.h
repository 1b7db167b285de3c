// What the fuzz targets that compile whole source texts share: the input's
// lines fed to the build drivers one by one, a compiler host that turns a
// program exit into an exception and an internal failure into an abort (the
// finding), a fresh compiler state per input, and the compile of every line.
// Each target installs its own parsers first.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "compiler/compile_driver.h"
#include "compiler/compiler.h"
#include "compiler/script_page.h"
#include "runtime/signal_error.h"

namespace tv::fuzz {

namespace tc = tv::compiler;

inline std::deque<std::string>& input_lines() {
  static std::deque<std::string> q;
  return q;
}

inline int feed_input_line(std::string& line) {
  if (input_lines().empty()) return 0;
  line = std::move(input_lines().front());
  input_lines().pop_front();
  return 1;
}

struct ProgramExit {};

// A fresh program context and compiler state for each input; the text is
// always read as a program, never as a web page.
inline void reset_compiler() {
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
  input_lines().clear();
  tc::source_input_reset();
  tc::page_state$reset();
  tc::page_state().first_line_seen = true;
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
  tc::set$input$routine(feed_input_line);
}

inline void release_compiler() {
  tc::compile$discard_line();
  tc::include$close_all();
  tc::program$ctx_table_free();
}

// Compiles the text line by line as a build does; compile errors and a
// program exit are normal outcomes.
inline void compile_text(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    input_lines().emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const size_t budget = input_lines().size() + 4;
  try {
    int event = tc::compile$source_line();
    for (size_t i = 0; i < budget && event != tc::kEventEnd; ++i) event = tc::compile$routine_line();
  } catch (const tv::runtime::RunError&) {
  } catch (const ProgramExit&) {
  }
}

}  // namespace tv::fuzz
