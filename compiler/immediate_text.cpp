// Immediate-text compile: a statement text compiled into a list of its own.
#include "compiler/immediate_text.h"

#include "compiler/compile_error.h"
#include "compiler/next_token.h"
#include "compiler/post_compile.h"
#include "compiler/program_lines.h"
#include "compiler/source_input.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int16_t kOpReturn = 22;
constexpr int16_t kOpRoutine = 179;

// The compiler position while the text compiles; put back afterwards.
struct SavedPosition {
  CompilePosition position;
  explicit SavedPosition(const CompilePosition& p) : position(p) {}
};

// Clears the routine prefixes on every way out of the compile.
struct PrefixGuard {
  PrefixGuard() { symbol$clear_routine_prefixes(); }
  ~PrefixGuard() { symbol$clear_routine_prefixes(); }
};

}  // namespace

int compile$immediate_text(QueueLinks& list, PCODE_INSTR*& first, bool& declares_routine, std::string_view text) {
  first = nullptr;
  declares_routine = false;
  CompilePosition& pos = compile_position();
  const SavedPosition saved_position(pos);
  pos.line_ref = -2;
  pos.line_count = -1;
  pos.group_line_count = -1;
  pos.source_line = nullptr;
  size_t start = 0;
  while (start < text.size() && (text[start] == '\0' || text[start] == '\t' || text[start] == ' ')) ++start;
  if (start == text.size()) {
    pos = saved_position.position;
    return kImmediateTextEmpty;
  }
  compile$set_source_text(text.substr(start));
  const SavedPending saved = pending$save();
  token_buffers_clear();
  script_page$reset();
  next_token();
  int result = -1;
  const int errors_before = compile$error_count();
  {
    const PrefixGuard prefixes;
    bool compiled = true;
    for (;;) {
      if (!compile$statement()) {
        compiled = false;
        break;
      }
      if (!stmt$is_end() && !token$is_else(current_token())) break;  // a leftover token: reported below
      if (stmt$at_end()) break;
    }
    if (compiled && !stmt$is_end()) {
      compile_error_here(tv::status::UNRECSTAT);
      compiled = false;
    }
    // An error the scanner reported without stopping the statement (a block
    // comment left open at the text's end) fails the text too.
    if (compile$error_count() != errors_before) compiled = false;
    if (compiled) {
      pending_line().flags |= 1;
      emit$opcode(kOpReturn, 0);
      if (post_compile_checks(false, nullptr, nullptr)) result = 0;
    }
  }
  if (result == 0) {
    // The new code leaves the pending queue for the caller's list.
    QueueLinks* pending = &pending_line().instructions;
    while (void* e = queue_first(pending)) {
      queue_remove(e);
      queue_append(&list, e);
      if (static_cast<PCODE_INSTR*>(e)->opcode == kOpRoutine) declares_routine = true;
    }
    first = static_cast<PCODE_INSTR*>(queue_first(&list));
  }
  pending$restore(saved);
  pos = saved_position.position;
  // The compiler's current line is the text no longer.
  compile$set_source_text("");
  return result;
}

void immediate_code$free(QueueLinks& list) {
  while (void* e = queue_first(&list)) {
    auto* instr = static_cast<PCODE_INSTR*>(e);
    queue_remove(e);
    stmt$drop_references(instr);
    pcode_free(instr);
  }
}

}  // namespace tv::compiler
