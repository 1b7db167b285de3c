// Shared fixture of the compiler tests: a fresh program context, lines fed
// through an input routine, and compile errors captured instead of printed.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/script_page.h"
#include "runtime/status_codes.h"

namespace tv::compiler::testing {

struct CapturedError {
  int status;
  int column;
  std::string extra;
  std::string file;
  int line;
};

// Thrown by the exit hook so a test can see a process exit.
struct ExitCalled : std::runtime_error {
  explicit ExitCalled(int s) : std::runtime_error("exit"), status(s) {}
  int status;
};

inline std::deque<std::string>& input_lines() {
  static std::deque<std::string> lines;
  return lines;
}

inline std::vector<std::string>& results() {
  static std::vector<std::string> r;
  return r;
}

inline std::vector<CapturedError>& captured() {
  static std::vector<CapturedError> errors;
  return errors;
}

inline int feed_line(std::string& line) {
  auto& q = input_lines();
  if (q.empty()) return 0;
  line = q.front();
  q.pop_front();
  return 1;
}

inline std::string test_data(const std::string& name) {
  const char* dir = std::getenv("TV_TEST_DATA");
  return std::string(dir ? dir : "tests/compiler/data") + "/" + name;
}

// Makes `text` the current line and reads its first token.
inline TOKEN_REC& start_line(const std::string& text) {
  compile$set_source_text(text);
  current_line().pending_text = false;  // the line is already in place
  token_buffers_clear();
  scan$set_state(state_value(0));
  current_line().position = 0;
  next_token();
  return current_token();
}

// Feeds lines and reads the first token of the first one.
inline TOKEN_REC& feed(std::initializer_list<std::string> lines) {
  for (const auto& l : lines) input_lines().push_back(l);
  token_buffers_clear();
  script_page$reset();
  next_token();
  return current_token();
}

inline std::vector<PCODE_INSTR*> program_instructions() {
  std::vector<PCODE_INSTR*> out;
  QueueLinks* head = &current_program().instructions;
  for (void* e = queue_first(head); e; e = queue_next(head, e)) out.push_back(static_cast<PCODE_INSTR*>(e));
  return out;
}

inline std::vector<PCODE_INSTR*> pending_instructions() {
  std::vector<PCODE_INSTR*> out;
  QueueLinks* head = &pending_line().instructions;
  for (void* e = queue_first(head); e; e = queue_next(head, e)) out.push_back(static_cast<PCODE_INSTR*>(e));
  return out;
}

class CompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& host = compiler_host();
    host = CompilerHost{};
    host.program_name = [] { return std::string("main.tvsrc"); };
    host.echo_error_line = [](const CompileErrorReport& r) {
      captured().push_back({r.status, r.column, std::string(r.extra_text), std::string(r.file), r.line});
    };
    host.display_message = [](int, std::string_view) {};
    host.result_line_write = [](std::string_view text) {
      results().emplace_back(text);
      return true;
    };
    host.program_exit = [](int status) -> void { throw ExitCalled(status); };
    host.sys_fail = [](std::string_view text) -> void { throw std::logic_error(std::string(text)); };
    compile_modes() = CompileModes{};
    page_state$reset();
    captured().clear();
    results().clear();
    input_lines().clear();
    source_input_reset();
    token_buffers_clear();
    compile$error_count() = 0;
    compile$quiet() = false;
    compile$detail_text().clear();
    auto_numbering$reset();
    temp_reset_names();
    symbol$clear_routine_prefixes();
    symbol$set_module_prefix_text("");
    symbol$set_structure_prefix("");
    symbol$set_cluster_prefix("");
    program$ctx_table_new();
    compile$discard_line();
    insertion_points() = InsertionPoints{};
    compile_position() = CompilePosition{};
    set$input$routine(feed_line);
  }

  void TearDown() override {
    compile$discard_line();
    include$close_all();
    program$ctx_table_free();
    for (int id = 0; id <= kKeywordMaxId; ++id) register_statement_parser(id, nullptr);
    name_path_parsers() = NamePathParsers{};
    set_macro_expander(nullptr);
  }


};

// A stand-in statement parser: emits one instruction with the given opcode and
// reads to the end of the statement.
template <int Opcode>
int fake_parser() {
  emit$opcode(Opcode, 0);
  while (!stmt$is_end()) next_token();
  return 1;
}

}  // namespace tv::compiler::testing
