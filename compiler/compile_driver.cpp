// The compiling steps of the run state machine.
#include "compiler/compile_driver.h"

#include <cstring>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/program_lines.h"
#include "compiler/source_input.h"
#include "compiler/statement_dispatch.h"
#include "compiler/token.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

CompileDriverHooks g_hooks;

constexpr int kOpImmEnd = 0;  // imm$end: the end of an immediate statement

// Every step begins the same way: pending code dropped, the next line read,
// its first token scanned.
void begin_step() {
  compile$discard_line();
  token_buffers_clear();
  script_page$reset();
  expand_macros(current_token());
}

TOKEN_REC& tok() { return current_token(); }

// "tvdev", "run" or "build": the console may not change the program.
bool development_mode() {
  const CompileModes& m = compile_modes();
  return m.tvdev || m.run_switch || m.build;
}

int refuse_program_change() {
  compile$error_line(tv::status::TVDEVACTIVE, tok().column, "");
  return kEventFailed;
}

bool is_name_class(int cls) {
  return cls == TK_NAME || cls == TK_STRING_NAME || cls == TK_INT_NAME || cls == TK_QUERY_NAME;
}

bool token_is(const TOKEN_REC& t, const char* word) {
  return is_name_class(t.cls) && t.view().size() == std::strlen(word) &&
         std::memcmp(t.text, word, t.view().size()) == 0;
}

int insert_line_one_and_compile() {
  line$insert_number(1);  // the current token becomes the number
  return compile$numbered_line();
}

// The line, after leading blanks, tabs and NULs, is exactly RUN or RNH.
bool line_is_run_word() {
  const CurrentLine& line = current_line();
  const char* p = line.data();
  int i = 0;
  while (i < line.length && (p[i] == ' ' || p[i] == '\t' || p[i] == '\0')) ++i;
  int end = line.length;
  while (end > i && (p[end - 1] == ' ' || p[end - 1] == '\t')) --end;
  const std::string_view rest(p + i, static_cast<size_t>(end - i));
  auto eq = [&](const char* w) {
    if (rest.size() != 3) return false;
    for (size_t k = 0; k < 3; ++k)
      if ((rest[k] & ~0x20) != w[k]) return false;
    return true;
  };
  return eq("RUN") || eq("RNH");
}

// The routine-line check of unnumbered sources (states 72 and 80).
int routine_line_check() {
  AutoNumbering& an = auto_numbering();
  if (!an.on) {
    if (token_is(tok(), "END")) {
      TOKEN_REC& next = preview();
      if (token_is(next, "ROUTINE")) label$current_routine() = {};
    } else if (token_is(tok(), "ROUTINE")) {
      (void)auto_numbering$next_routine();  // routines get 100010, 100020 ...
      return compile$routine_header_line();
    }
    return compile$append_line();
  }
  if (an.apply_pending && an.pending != 0) {
    line$insert_number(an.pending);
    return compile$numbered_line();
  }
  return compile$append_line();
}

}  // namespace

CompileDriverHooks& compile_driver_hooks() { return g_hooks; }

int compile$immediate_statement() {
  CompilePosition& pos = compile_position();
  pos.line_ref = -1;
  pos.line_count = -1;
  pos.group_line_count = 0;
  for (;;) {
    if (!compile$statement()) return kEventEnd;
    if (!stmt$is_end() && !token$is_else(tok())) {
      compile_error_here(tv::status::UNRECSTAT);
      return kEventEnd;
    }
    if (stmt$at_end()) break;
  }
  // The line ended: it must end on an end-of-statement token.
  if (!stmt$is_end()) {
    compile_error_here(tv::status::UNRECSTAT);
    return kEventEnd;
  }
  pending_line().flags |= 1;
  emit$opcode(kOpImmEnd, 0);
  const bool ok = g_hooks.compile_finish ? g_hooks.compile_finish() : true;
  if (!ok) return kEventEnd;
  if (g_hooks.set_run_position)
    g_hooks.set_run_position(static_cast<PCODE_INSTR*>(queue_first(&pending_line().instructions)));
  return kEventGo;
}

int compile$immediate_line() {
  begin_step();
  switch (tok().cls) {
    case TK_EOL:
      return kEventEmptyLine;
    case TK_EOF:
      return kEventEnd;
    case TK_LINE_BLANK:
      next_token();
      if (tok().cls == TK_EOL) return kEventEmptyLine;
      return insert_line_one_and_compile();
    case TK_COMMENT:
      if (development_mode()) return refuse_program_change();
      if (g_hooks.set_edited) g_hooks.set_edited();
      return insert_line_one_and_compile();
    case TK_NUMBER:
      if (development_mode()) return refuse_program_change();
      auto_numbering().no_line_yet = false;
      return compile$immediate_statement();
    default:
      return compile$immediate_statement();
  }
}

int compile$program_entry_line() {
  begin_step();
  switch (tok().cls) {
    case TK_EOL:
    case TK_LINE_BLANK:
    case TK_COMMENT:
      if (line_is_run_word()) {
        next_token();
        return compile$immediate_statement();
      }
      next_token();
      return compile$append_line();
    case TK_EOF:
      return kEventEnd;
    case TK_NUMBER:
      if (development_mode()) return refuse_program_change();
      auto_numbering().no_line_yet = false;
      if (include$depth() > 0) {
        next_token();
        return compile$append_line();
      }
      if (g_hooks.set_edited) g_hooks.set_edited();
      return compile$numbered_line();
    default:
      return compile$immediate_statement();
  }
}

int compile$source_line() {
  begin_step();
  for (;;) {
    const int cls = tok().cls;
    switch (cls) {
      case TK_EOL:
        next_token();
        return kEventEmptyLine;
      case TK_EOF:
        return kEventEnd;
      case TK_LINE_BLANK:
        next_token();
        if (tok().cls == TK_EOL) return kEventEmptyLine;
        continue;  // examine the class again
      case TK_COMMENT:
        return insert_line_one_and_compile();
      case TK_NUMBER:
        auto_numbering().no_line_yet = false;
        return compile$numbered_line();
      case TK_NAME:
      case TK_STRING_NAME:
      case TK_INT_NAME:
      case TK_QUERY_NAME: {
        AutoNumbering& an = auto_numbering();
        if (!an.on) {
          CompilePosition& pos = compile_position();
          const int16_t kept = pos.group_line_count;
          const int event = insert_line_one_and_compile();
          pos.group_line_count = kept;
          return event;
        }
        if (token_is(tok(), "ROUTINE")) return routine_line_check();
        if (an.no_line_yet) return insert_line_one_and_compile();
        return compile$append_line();
      }
      default:
        if (cls >= kTokenClassCount) compiler_sys_fail("compile$source_line: token class out of range");
        if (auto_numbering().no_line_yet) {
          auto_numbering().no_line_yet = false;
          return insert_line_one_and_compile();
        }
        return compile$append_line();
    }
  }
}

int compile$routine_line() {
  begin_step();
  for (;;) {
    switch (tok().cls) {
      case TK_EOL:
      case TK_COMMENT:
        return compile$append_line();
      case TK_EOF:
        return kEventEnd;
      case TK_LINE_BLANK:
        next_token();
        continue;
      case TK_NUMBER:
        // Inside a build, numbers after the first line start no lines of their
        // own; each still names its line (a label), unless it comes from an
        // include file.
        auto_numbering().no_line_yet = false;
        if (include$depth() > 0) {
          next_token();
          return compile$append_line();
        }
        return compile$numbered_append_line();
      case TK_NAME:
      case TK_STRING_NAME:
      case TK_INT_NAME:
      case TK_QUERY_NAME:
        if (auto_numbering().no_line_yet) return routine_line_check();
        return compile$append_line();
      default:
        return compile$append_line();
    }
  }
}

}  // namespace tv::compiler
