// The post-compile checks: compile$finish, post_compile_checks and the
// central writer of the errors they find, compile$post_error.
#include "compiler/post_compile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/block_link.h"
#include "compiler/compile_driver.h"
#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/pcode_operands.h"
#include "compiler/symbol_table.h"
#include "runtime/fao.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

PostCompileState g_state;
DataPosition g_data;
PostCompileReports g_reports;
PostCompileOutput g_output;

constexpr uint8_t kInstrQuiet = 0x02;  // flag bit 1: the quiet mark

// The status text with its one text argument put in place of !AC / !AS and a
// number in place of !SL; at most 511 characters.
std::string format_status(int code, std::string_view argument, int32_t number = 0) {
  std::string text = compiler_message_text(code);
  for (const char* directive : {"!AC", "!AS", "!AD", "!AZ"}) {
    const size_t at = text.find(directive);
    if (at != std::string::npos) {
      text.replace(at, 3, argument);
      break;
    }
  }
  const size_t sl = text.find("!SL");
  if (sl != std::string::npos) text.replace(sl, 3, std::to_string(number));
  text = runtime::fao_drop_directives(text);  // any the caller had no argument for
  if (text.size() > 511) text.resize(511);
  return text;
}

void write_result_line(const std::string& line) {
  auto& host = compiler_host();
  if (host.result_line_write) (void)host.result_line_write(line);
  else std::fputs(line.c_str(), stderr);
}

void show_console(std::string_view text) {
  if (g_output.show) g_output.show(text);
  else std::fwrite(text.data(), 1, text.size(), stderr);
}

void count_build_error() {
  if (g_output.count_build_error) g_output.count_build_error();
  else ++compile$error_count();
}

// The opcodes of step 2 of compile$finish that reuse the last verdict.
bool continues_program(int op) {
  switch (op) {
    case 15: case 16: case 17: case 18: case 22: case 23: case 51: case 52: case 100: case 101:
    case 170: case 182: case 198:
      return true;
    default:
      return false;
  }
}

}  // namespace

PostCompileState& post_compile_state() { return g_state; }
DataPosition& data_position() { return g_data; }
PostCompileReports& post_compile_reports() { return g_reports; }
PostCompileOutput& post_compile_output() { return g_output; }

int compile$post_error(int code, const PCODE_INSTR* instr, std::string_view argument) {
  const int32_t before = g_state.error_count;
  ++g_state.error_count;  // every post-compile error counts, quiet or not
  if (g_state.quiet || (instr && (instr->flags & kInstrQuiet) && instr->opcode != OP_WHILE &&
                        instr->opcode != OP_UNTIL))
    return before;
  count_build_error();
  const std::string text = format_status(code, argument);
  const bool build = compile_modes().build;
  if (!instr || instr->line_ref < 0 || code == 24 || !instr->source_line) {
    if (build) write_result_line("$project_error |Fatal build error:  " + text + "\n");
    else if (!instr || !instr->source_line) show_console(text + "\n");
    return 0;
  }
  std::string place = program$exists() ? routine$line_text(current_program(), instr) : "Immediate";
  std::string message = text + " at " + place;
  if (message.size() > 511) message.resize(511);
  const SOURCE_LINE* line = instr->source_line;
  const char* file = line->file_name ? line->file_name : "";
  if (build) {
    write_result_line("$error |" + std::string(file) + " |" + std::to_string(line->line_number) + " |1 | " +
                      message + "\n");
  } else {
    show_console(message + "\n    " + file + ", line " + std::to_string(line->line_number) + "\n");
  }
  return 0;
}

int post_compile_checks(bool full, PCODE_INSTR* first, QueueLinks* head) {
  g_state.error_count = 0;
  if (full) {
    link$blocks(head, first, nullptr);
    if (g_reports.unused) g_reports.unused();
    if (g_reports.undeclared && g_reports.require_declare && g_reports.require_declare()) g_reports.undeclared();
    if (!g_state.quiet && g_state.error_count == 0) g_state.full_check_needed = false;
    g_state.quiet = false;
  }
  if (g_reports.unassigned) g_reports.unassigned();
  if (g_reports.bad_assignment) g_reports.bad_assignment();
  if (g_reports.undefined_clusters) g_reports.undefined_clusters();
  if (g_reports.routine_params) g_reports.routine_params();
  QueueLinks* pending = &pending_line().instructions;
  if (!queue_empty(pending)) link$blocks(pending, block$program_first(pending), nullptr);
  if (g_state.error_count > 0) {
    g_state.full_check_needed = true;
    const std::string text = format_status(status::ERRORS_NEED_CORRECTION, {}, g_state.error_count);
    if (g_output.message_line) g_output.message_line(text);
    else if (!compile_modes().build) show_console(text + "\n");
    return 0;
  }
  return 1;
}

int compile$finish() {
  g_state.quiet = false;
  bool full = true, restart = false;
  QueueLinks* pending = &pending_line().instructions;
  for (void* e = queue_first(pending); e; e = queue_next(pending, e)) {
    const int op = static_cast<PCODE_INSTR*>(e)->opcode;
    if (op > OP_MAX) compiler_sys_fail("compile$finish: an instruction with an opcode above 216");
    if (op == 13 || op == 14) {
      int32_t program_operand;
      std::memcpy(&program_operand, static_cast<PCODE_INSTR*>(e)->operands, 4);
      if (program_operand != -1) {
        g_state.quiet = true;
        restart = true;
        full = g_state.full_check_needed;
      }
    } else if (op == OP_LIST || op == OP_LISTNH || op == OP_EDIT) {
      g_state.quiet = true;
      full = g_state.full_check_needed;
    } else if (continues_program(op)) {
      full = g_state.full_check_needed;
    } else if (op == OP_RESTORE) {
      restart = true;
    }
  }
  if (!program$exists()) return 1;
  PROGRAM_CTX& ctx = current_program();
  if (full) link_chains() = DataChains{};
  if (g_reports.collect_insights) g_reports.collect_insights();
  const int result = post_compile_checks(full, block$program_first(&ctx.instructions), &ctx.instructions);
  if (!g_state.data_reset && !restart) return result;
  if (!full) {
    link_chains().data_head = nullptr;
    for (void* e = queue_first(&ctx.instructions); e; e = queue_next(&ctx.instructions, e))
      if (static_cast<PCODE_INSTR*>(e)->opcode == OP_DATA) {
        link_chains().data_head = static_cast<PCODE_INSTR*>(e);
        break;
      }
  }
  g_data.current = link_chains().data_head;
  g_data.has_data = g_data.current != nullptr;
  g_data.text = g_data.has_data ? reinterpret_cast<const char*>(g_data.current->operands + 8) : nullptr;
  g_state.data_reset = false;
  return result;
}

namespace {
bool finish_hook() { return compile$finish() == 1; }
}  // namespace

void install_post_compile_checks() { compile_driver_hooks().compile_finish = finish_hook; }

}  // namespace tv::compiler
