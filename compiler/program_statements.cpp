// The program-control statements compiled inside the statement dispatcher and
// the console's program commands (LIST, LISTNH, EDIT, RUN, RNH). Each parser
// is called with its statement word consumed and emits its instruction into
// the pending line; the layouts are compiler/program_operands.h's.
#include "compiler/program_statements.h"

#include <cstring>
#include <string>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/program_operands.h"
#include "compiler/reserved_words.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "runtime/console_output.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kAbort = 207, kBreak = 213, kChain = 218, kEdit = 237, kExecute = 244, kExit = 245,
              kGo = 253, kHalt = 259, kIterate = 266, kList = 272, kListNh = 273, kMerge = 280,
              kRandomize = 297, kRepeat = 305, kStop = 328;
constexpr int kMacroWord = 278, kBlueprint = 212;
// Second words that name forms of END, EXIT, REPEAT and ITERATE; the layers
// that build those statements register them (register_statement_form).
constexpr int kEndForms[] = {263 /*IF*/, 319 /*SELECT*/, 329 /*SWITCH*/, 235 /*DO*/, 337 /*WHEN*/,
                             260 /*HANDLER*/, 208 /*ADD*/, 31 /*CHART*/, 249 /*EXTRACT*/, 314 /*ROUTINE*/};
constexpr int kExitForms[] = {235 /*DO*/, 251 /*FOR*/, 260 /*HANDLER*/, 314 /*ROUTINE*/, 208 /*ADD*/,
                              249 /*EXTRACT*/};
constexpr int kRepeatForms[] = {235 /*DO*/, 251 /*FOR*/, 314 /*ROUTINE*/};
constexpr int kIterateForms[] = {235 /*DO*/, 251 /*FOR*/};
constexpr int kStatistics = 326, kErrorWord = 62, kFirst = 73, kLast = 96, kTo = 185;

constexpr int16_t kOpStop = 3, kOpBreak = 4, kOpExit = 8, kOpGo = 15, kOpExecute = 25, kOpList = 26,
                  kOpListNh = 27, kOpEdit = 81, kOpRandomize = 103, kOpChain = 106, kOpHalt = 145,
                  kOpAbort = 183, kOpMerge = 193, kOpRnh = 13, kOpRun = 14;

bool g_halt_noted = false;

bool at_prompt() { return compile_position().line_ref == -1; }

bool statement_ends() { return stmt$is_end(); }

// An instruction with the given operand bytes.
int emit_with(int16_t opcode, const void* ops, size_t n, uint8_t extra_flags = 0) {
  unsigned char* t = instruction_template();
  PCODE_INSTR* h = template_begin(t, opcode);
  h->flags |= extra_flags;
  std::memcpy(t + sizeof(PCODE_INSTR), ops, n);
  return emit$instruction(t, t + sizeof(PCODE_INSTR) + n);
}

// A second word that names a form no layer has registered yet: the statement
// is known but not built (270); any other word is the statement's own error.
template <size_t N>
bool names_form(const int (&forms)[N]) {
  TOKEN_REC& t = current_token();
  for (int f : forms)
    if (keyword$is(f, t)) return true;
  return false;
}

// END without a registered form: the program's END, END MODULE, or an error.
int end_statement() {
  TOKEN_REC& t = current_token();
  if (t.cls == TK_EOL || t.cls == TK_EOF) {
    emit$opcode(OP_END, 0);
    return 1;
  }
  if (keyword$is(KW_MODULE, t)) {
    if (symbol$module_prefix().empty()) return compile_error_here(status::ENDMODULENOMODULE);
    symbol$set_module_prefix_text("");
    next_token();
    return 1;
  }
  if (keyword$is(kMacroWord, t)) return compile_error_here(status::NO_MACRO);
  if (keyword$is(kBlueprint, t)) return compile_error_here(status::NO_BLUEPRINT);
  if (names_form(kEndForms)) return compile_error_here(status::NOTYETSUP);
  return compile_error_here(status::SYNERR);
}

// EXIT without a registered form: the console's EXIT (prompt only).
int exit_statement() {
  if (statement_ends()) {
    if (!at_prompt()) return compile_error_here(status::ONLYIMMED);
    emit$opcode(kOpExit, 0);
    return 1;
  }
  if (names_form(kExitForms)) return compile_error_here(status::NOTYETSUP);
  return compile_error_here(status::SYNERR);
}

int repeat_statement() {
  if (names_form(kRepeatForms)) return compile_error_here(status::NOTYETSUP);
  return compile_error_here(status::SYNERR, "REPEAT expects DO, FOR or ROUTINE");
}

int iterate_statement() {
  if (names_form(kIterateForms)) return compile_error_here(status::NOTYETSUP);
  return compile_error_here(status::SYNERR, "ITERATE expects DO or FOR");
}

// HALT and BREAK are followed by an instruction that does nothing, so that the
// point where GO continues is always an instruction.
int halt_statement() {
  const CompileModes& m = compile_modes();
  if (m.build && !g_halt_noted) {
    g_halt_noted = true;
    const std::string_view note = "$info | *** Note: This code contains HALT statements.\n";
    if (compiler_host().result_line_write) compiler_host().result_line_write(note);
    else runtime::result_line_write(note);
  }
  emit$opcode(kOpHalt, 0);
  emit$opcode(OP_NOP, 0);
  return 1;
}

int break_statement() {
  TOKEN_REC& t = current_token();
  if (!statement_ends() && !token$is_else(t)) return compile_error_here(status::UNRECSTAT);
  emit$opcode(kOpBreak, 0);
  emit$opcode(OP_NOP, 0);
  return 1;
}

int stop_statement() {
  emit$opcode(kOpStop, 0);
  return 1;
}

int go_statement() {
  emit$opcode(kOpGo, 0);
  return 1;
}

int randomize_statement() {
  emit$opcode(kOpRandomize, 0);
  return 1;
}

// ABORT [status]: without a status -1 in a program, -2 at the prompt.
int abort_statement() {
  int32_t ref = at_prompt() ? -2 : -1;
  if (!statement_ends() && !compile$expression(kInteger, ref)) return 0;
  return emit_with(kOpAbort, &ref, sizeof ref);
}

int chain_statement() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  int32_t name = -1;
  if (!compile$expression(kString, name)) return 0;
  const ProgramNameOperands ops{name};
  return emit_with(kOpChain, &ops, sizeof ops);
}

int merge_statement() {
  int32_t name = -1;
  if (!statement_ends() && !compile$expression(kString, name)) return 0;
  const ProgramNameOperands ops{name};
  return emit_with(kOpMerge, &ops, sizeof ops);
}

int execute_statement() {
  int32_t text = -1;
  if (!compile$expression(kString, text)) return 0;
  const ExecuteOperands ops{text, 0};
  return emit_with(kOpExecute, &ops, sizeof ops);
}

// ---- LIST, EDIT, RUN -----------------------------------------------------------

// list$options: STATISTICS (STATS) and ERROR separated by ","; a ":" ends them.
bool list$options(bool& errors, bool& statistics) {
  bool any = false;
  for (;;) {
    TOKEN_REC& t = current_token();
    if (keyword$is(kStatistics, t)) {
      statistics = true;
    } else if (keyword$is(kErrorWord, t)) {
      errors = true;
    } else {
      // A "," must be followed by an option word.
      return !any;
    }
    next_token();
    any = true;
    if (comma$accept()) {
      any = true;
      TOKEN_REC& n = current_token();
      if (!keyword$is(kStatistics, n) && !keyword$is(kErrorWord, n)) return false;
      any = false;  // the loop reads the option word
      continue;
    }
    if (colon$accept()) return true;
    return stmt$is_end();
  }
}

// routine$label_operand: the current token names a routine (or a program line
// or label) of the program; its record's offset, or LABELNOTFOUND.
int routine$label_operand(int32_t& out) {
  TOKEN_REC& t = current_token();
  std::string name = symbol$module_prefix() + std::string(t.view());
  if (!program$exists()) return compile_error_here(status::LABELNOTFOUND);
  PROGRAM_CTX& ctx = current_program();
  int32_t index = 0;
  if (!symtab$search(ctx.labels, name, index) && !symtab$search(ctx.labels, t.view(), index))
    return compile_error_here(status::LABELNOTFOUND);
  const int32_t offset = ctx.labels.index[static_cast<size_t>(index)];
  const LABEL_REC* rec = ctx.labels.label(offset);
  if (rec->kind != kLabelLine && rec->kind != kLabelName && rec->kind != kLabelRoutine)
    return compile_error_here(status::LABELNOTFOUND);
  out = offset;
  next_token();
  return 1;
}

int compile$list(int16_t opcode) {
  bool errors = false, statistics = false;
  if (!list$options(errors, statistics)) return compile_error_here(status::SYNERR);
  const uint8_t flags = static_cast<uint8_t>((statistics ? kListStatistics : 0) | (errors ? kListErrors : 0));
  TOKEN_REC& t = current_token();
  if (statement_ends() || t.cls == TK_NUMBER || keyword$is(kFirst, t) || keyword$is(kLast, t)) {
    ListOperands ops{};
    ops.routine = -1;
    std::string first, last;
    if (!line_range$read(first, last)) return 0;
    std::memcpy(ops.first, first.data(), 6);
    std::memcpy(ops.last, last.data(), 6);
    return emit_with(opcode, &ops, sizeof ops, flags);
  }
  int16_t op = opcode;
  for (;;) {
    TOKEN_REC& n = current_token();
    if (!token$is_name(n)) return 1;
    ListOperands ops{};
    int32_t routine = -1;
    if (!routine$label_operand(routine)) return 0;
    ops.routine = routine;
    emit_with(op, &ops, sizeof ops, flags);
    op = kOpListNh;
    if (!comma$accept()) return 1;
  }
}

int list_statement() { return compile$list(kOpList); }
int listnh_statement() { return compile$list(kOpListNh); }

int compile$edit() {
  EditOperands ops{};
  ops.routine = -1;
  ops.marker = 1;
  TOKEN_REC& t = current_token();
  if (statement_ends() || t.cls == TK_NUMBER || keyword$is(kFirst, t) || keyword$is(kLast, t)) {
    std::string first, last;
    if (!line_range$read(first, last)) return 0;
    std::memcpy(ops.first, first.data(), 6);
    std::memcpy(ops.last, last.data(), 6);
    return emit_with(kOpEdit, &ops, sizeof ops, kListStatistics);
  }
  if (!token$is_name(t)) return 1;
  int32_t routine = -1;
  if (!routine$label_operand(routine)) return 0;
  ops.routine = routine;
  return emit_with(kOpEdit, &ops, sizeof ops);
}

int compile$run(int16_t opcode) {
  int32_t name = -1;
  TOKEN_REC& t = current_token();
  if (!statement_ends() && !token$is_else(t)) {
    if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
    if (!compile$expression(kString, name)) return 0;
  }
  const RunOperands ops{name};
  return emit_with(opcode, &ops, sizeof ops);
}

int run_statement() { return compile$run(kOpRun); }
int rnh_statement() { return compile$run(kOpRnh); }

// A line number of a range: an optional sign before or after the digits,
// blanks ignored; 1..999,999 (a negative value counts, and is refused).
bool read_line_number(int32_t& value) {
  TOKEN_REC& t = current_token();
  if (t.cls != TK_NUMBER) return false;
  int64_t v = 0;
  bool negative = false, digits = false;
  for (int i = 0; i < t.length; ++i) {
    const char c = t.text[i];
    if (c == ' ') continue;
    if (c == '+' || c == '-') {
      negative = negative || c == '-';
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    v = v * 10 + (c - '0');
    if (v > 9999999) return false;
  }
  if (!digits || negative || v < 1 || v > 999999) return false;
  value = static_cast<int32_t>(v);
  next_token();
  return true;
}

std::string six_digits(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", v);
  return buf;
}

}  // namespace

bool& halt$noted() { return g_halt_noted; }

int line_number$valid(std::string_view text) {
  if (text.empty()) return 0;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    if (v > 999999) return 0;
  }
  return v >= 1 ? 1 : 0;
}

int line_range$read(std::string& start, std::string& end) {
  TOKEN_REC& t = current_token();
  int32_t first = 0, last = 999999;
  if (t.cls == TK_NUMBER) {
    if (!read_line_number(first)) return compile_error_here(status::INVLINENUM);
    last = first;
  } else if (keyword$is(kFirst, t)) {
    next_token();
    first = 0;
    last = 0;
  }
  TOKEN_REC& sep = current_token();
  if (sep.cls == TK_MINUS || keyword$is(kTo, sep)) {
    next_token();
    TOKEN_REC& e = current_token();
    if (e.cls == TK_NUMBER) {
      if (!read_line_number(last)) return compile_error_here(status::INVLINENUM);
    } else {
      if (keyword$is(kLast, e)) next_token();
      last = 999999;
    }
  } else if (keyword$is(kLast, sep)) {
    next_token();
    last = 999999;
  }
  start = six_digits(first);
  end = six_digits(last);
  return 1;
}

void install_program_statements() {
  register_statement_parser(KW_END, end_statement);
  register_statement_parser(kExit, exit_statement);
  register_statement_parser(kRepeat, repeat_statement);
  register_statement_parser(kIterate, iterate_statement);
  register_statement_parser(kHalt, halt_statement);
  register_statement_parser(kBreak, break_statement);
  register_statement_parser(kStop, stop_statement);
  register_statement_parser(kGo, go_statement);
  register_statement_parser(kRandomize, randomize_statement);
  register_statement_parser(kAbort, abort_statement);
  register_statement_parser(kChain, chain_statement);
  register_statement_parser(kMerge, merge_statement);
  register_statement_parser(kExecute, execute_statement);
  register_statement_parser(kList, list_statement);
  register_statement_parser(kListNh, listnh_statement);
  register_statement_parser(kEdit, compile$edit);
  register_statement_parser(KW_RUN, run_statement);
  register_statement_parser(KW_RNH, rnh_statement);
}

}  // namespace tv::compiler
