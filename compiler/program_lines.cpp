// Program lines: numbered lines, appended lines, labels, routine-header lines,
// line replacement and the cutting of references to removed code; automatic
// line numbering.
#include "compiler/program_lines.h"

#include <cstring>
#include <string>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "compiler/source_input.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {
AutoNumbering g_auto;
std::string g_current_routine;
int32_t g_last_referenced = -1;
// Set by line$insert_number when the token it pushed back is a statement's
// first token: the line then has text behind its number even when nothing
// follows that token on the line (a first line that is just PRINT).
bool g_statement_behind_inserted_number = false;

PCODE_INSTR* first_pending_instruction() {
  return static_cast<PCODE_INSTR*>(queue_first(&pending_line().instructions));
}
SOURCE_LINE* first_pending_source() {
  return static_cast<SOURCE_LINE*>(queue_first(&pending_line().sources));
}

// The next record after index position `index` (in name order) that has code.
LABEL_REC* next_with_code(PROGRAM_CTX& ctx, int32_t index) {
  for (int32_t i = index + 1; i < ctx.labels.count(); ++i) {
    LABEL_REC* rec = ctx.labels.label(ctx.labels.index[static_cast<size_t>(i)]);
    if (rec->code) return rec;
  }
  return nullptr;
}

// Nothing but blanks behind the current token: the line ends there.
bool nothing_follows() {
  CurrentLine& line = current_line();
  const char* d = line.data();
  int p = line.position;
  while (d[p] == ' ' || d[p] == '\t') ++p;
  return d[p] == kCR || d[p] == '\0';
}

// Compiles the statements behind a line's number and commits them as the
// line `ref` (index position `index`).
int compile_line_body(int32_t ref, int32_t index) {
  int ok = compile$line_statements();
  if (queue_empty(&pending_line().instructions)) emit$opcode(OP_NOP, 0);
  line$set_insertion_points(index);
  PROGRAM_CTX& ctx = current_program();
  LABEL_REC* rec = ctx.labels.label(ref);
  rec->code = first_pending_instruction();
  rec->source = first_pending_source();
  rec->kind = kLabelLine;
  compile$commit_line(ok ? 0 : 6);
  return ok ? kEventNumberedLine : kEventFailed;
}

}  // namespace

std::string& label$current_routine() { return g_current_routine; }
AutoNumbering& auto_numbering() { return g_auto; }

void auto_numbering$reset() { g_auto = AutoNumbering{}; }

void auto_numbering$set_pending(int32_t number) {
  g_auto.pending = number;
  if (number > 100000) {
    g_auto.on = true;
    g_auto.apply_pending = true;
  }
}

int32_t auto_numbering$next_routine() {
  g_auto.next += 10;
  return g_auto.next;
}

void line$insert_number(int32_t n) {
  if (g_auto.pending) {
    n = g_auto.pending;
    if (n > 100000) g_auto.next = n;
    g_auto.pending = 0;
  }
  TOKEN_REC& t = current_token();
  g_statement_behind_inserted_number = t.cls != TK_COMMENT && t.cls != TK_EOL && t.cls != TK_EOF;
  token_insert(t);
  std::string digits = label$line_name(n);
  std::memcpy(t.text, digits.data(), digits.size());
  t.length = static_cast<int32_t>(digits.size());
  t.text[t.length] = '\0';
  t.cls = TK_NUMBER;
  t.looked_up = true;
  t.reserved = nullptr;
}

void line$set_insertion_points(int32_t index) {
  PROGRAM_CTX& ctx = current_program();
  LABEL_REC* next = next_with_code(ctx, index);
  insertion_points().instruction = next ? next->code : nullptr;
  insertion_points().source = next ? next->source : nullptr;
}

int compile$line_statements() {
  PROGRAM_CTX& ctx = current_program();
  ctx.changed = true;
  TOKEN_REC& t = current_token();
  if (t.cls == TK_NAME && t.terminator == ':') {
    // Label form.
    const int column = t.column;
    bool is_new = false;
    int32_t index = 0, ref = 0;
    if (!label$define(is_new, index, ref)) return 0;
    auto& pos = compile_position();
    pos.line_ref = ref;
    pos.group_line_count = 0;
    pos.line_count = 0;
    next_token();  // the name
    next_token();  // the ":"
    emit$opcode(OP_LABEL, 0);
    int rc = compile$line_statements();
    LABEL_REC* rec = ctx.labels.label(ref);
    if (rec->code || rec->source) return compile$error(status::MULDEFLABEL, column);
    if (rec->kind == kLabelUndefined) rec->kind = kLabelName;
    else return compile$error(status::SYMNOTLAB, column);
    rec->code = first_pending_instruction();
    rec->source = first_pending_source();
    return rc;
  }
  for (;;) {
    if (!compile$statement()) return 0;
    // A token left behind a complete statement is reported where its scan
    // began, as the scanner's own errors are.
    if (!stmt$is_end() && !token$is_else(current_token())) return compile_error_here(status::UNRECSTAT);
    if (stmt$at_end()) {
      if (stmt$is_end()) return 1;
      return compile_error_here(status::UNRECSTAT);
    }
  }
}

int compile$numbered_line() {
  bool is_new = false;
  int32_t index = 0, ref = 0;
  if (!label$define(is_new, index, ref)) return kEventFailed;
  auto& pos = compile_position();
  pos.line_ref = ref;
  pos.line_count = 0;
  PROGRAM_CTX& ctx = current_program();
  if (!is_new) line$replace(ctx.labels.label(ref)->view());
  const bool statement_behind = g_statement_behind_inserted_number;
  g_statement_behind_inserted_number = false;
  // A bare number deletes its line; a number the driver put in front of a
  // statement is never bare, whatever follows the statement's first token.
  if (!statement_behind && nothing_follows()) return kEventDeleted;
  next_token();
  return compile_line_body(ref, index);
}

int compile$routine_header_line() {
  PROGRAM_CTX& ctx = current_program();
  std::string name = label$line_name(g_auto.next);
  int32_t ref = 0, index = 0;
  bool is_new = symtab$insert(ctx.labels, name, ref, index) == 1;
  if (is_new) {
    LABEL_REC* rec = ctx.labels.label(ref);
    rec->kind = kLabelUndefined;
    rec->line_number = source$current_line_number();
    rec->file_name = source$current_file();
  }
  auto& pos = compile_position();
  pos.line_ref = ref;
  pos.group_line_count = 0;
  pos.line_count = 0;
  if (!is_new) line$replace(name);
  return compile_line_body(ref, index);
}

namespace {
// The six-digit label name of a line-number token's text; empty when the text
// is no whole number from 1 to 999,999.
std::string number_label_name(std::string_view text) {
  int64_t v = 0;
  bool digits = false;
  for (char c : text) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return {};
    digits = true;
    v = v * 10 + (c - '0');
    if (v > 999999) return {};
  }
  if (!digits || v < 1) return {};
  return label$line_name(static_cast<int32_t>(v));
}
}  // namespace

int compile$numbered_append_line() {
  TOKEN_REC& t = current_token();
  PROGRAM_CTX& ctx = current_program();
  int32_t index = 0, existing = 0;
  const std::string name = t.cls == TK_NUMBER ? number_label_name(t.view()) : std::string();
  // A number that is no valid line number, or one already in use, only
  // appends its line, as before.
  bool in_use = false;
  if (!name.empty() && symtab$search(ctx.labels, name, existing) == 1) {
    // A forward reference (GOTO 40 before line 40) left an undefined record.
    const LABEL_REC* found = ctx.labels.label(ctx.labels.index[static_cast<size_t>(existing)]);
    in_use = found->code != nullptr || found->source != nullptr || found->kind != kLabelUndefined;
  }
  if (name.empty() || in_use) {
    next_token();
    return compile$append_line();
  }
  bool is_new = false;
  int32_t ref = 0;
  if (!label$define(is_new, index, ref)) return kEventFailed;
  auto& pos = compile_position();
  pos.line_ref = ref;
  pos.group_line_count = 0;
  pos.line_count = 0;
  next_token();
  const int ok = compile$line_statements();
  if (queue_empty(&pending_line().instructions)) emit$opcode(OP_NOP, 0);
  LABEL_REC* rec = ctx.labels.label(ref);
  rec->code = first_pending_instruction();
  rec->source = first_pending_source();
  rec->kind = kLabelLine;
  compile$commit_line(ok ? 1 : 6);
  return ok ? kEventAppended : kEventFailed;
}

int compile$append_line() {
  if (compile$line_statements()) {
    compile$commit_line(1);
    return kEventAppended;
  }
  if (input$is_console()) {
    for (void* e = queue_first(&pending_line().instructions); e;
         e = queue_next(&pending_line().instructions, e))
      stmt$drop_references(static_cast<PCODE_INSTR*>(e));
    return kEventFailed;
  }
  compile$commit_line(6);
  return kEventFailed;
}

void line$replace(std::string_view name) {
  PROGRAM_CTX& ctx = current_program();
  int32_t index = 0;
  if (!symtab$search(ctx.labels, name, index)) return;
  const int32_t ref = ctx.labels.index[static_cast<size_t>(index)];
  if (ref == ctx.sentinel_ref) return;  // the END every program ends in stays
  LABEL_REC* rec = ctx.labels.label(ref);
  PCODE_INSTR* instr = rec->code;
  SOURCE_LINE* source = rec->source;
  LABEL_REC* next = next_with_code(ctx, index);
  PCODE_INSTR* stop_instr = next ? next->code : nullptr;
  SOURCE_LINE* stop_source = next ? next->source : nullptr;
  while (instr && instr != stop_instr) {
    auto* following = static_cast<PCODE_INSTR*>(queue_next(&ctx.instructions, instr));
    queue_remove(instr);
    stmt$drop_references(instr);
    pcode_free(instr);
    instr = following;
  }
  while (source && source != stop_source) {
    auto* following = static_cast<SOURCE_LINE*>(queue_next(&ctx.sources, source));
    queue_remove(source);
    pcode_free(source);
    source = following;
  }
}

void stmt$drop_references(PCODE_INSTR* instr) {
  PROGRAM_CTX& ctx = current_program();
  ctx.changed = true;
  auto& host = compiler_host();
  if (host.drop_run_references) host.drop_run_references(instr);
  if (instr == ctx.entry) {
    ctx.entry = nullptr;
    ctx.needs_fresh_start = true;
  }
  for (int32_t off : ctx.labels.index) {
    LABEL_REC* rec = ctx.labels.label(off);
    if (rec->code == instr) {
      rec->code = nullptr;
      rec->source = nullptr;
      rec->kind = kLabelUndefined;
    }
  }
}

int label$reference(int32_t& out_ref, bool called_as_local) {
  const int column = current_token().column;
  bool is_new = false;
  int32_t index = 0, ref = 0;
  if (!label$define(is_new, index, ref)) return 0;
  PROGRAM_CTX& ctx = current_program();
  LABEL_REC* rec = ctx.labels.label(ref);
  out_ref = ref;
  g_last_referenced = ref;
  ++rec->use_count;
  const uint8_t state = called_as_local ? 2 : 1;
  if (rec->local_state != 0 && rec->local_state != state)
    return compile$error(status::INCONSISTENT_LOCAL_ROUTINE_CALLING, column);
  if (called_as_local && !g_current_routine.empty()) {
    if (!rec->caller) {
      rec->caller = block_strdup(kPoolPcode, g_current_routine);
    } else if (!equal_nocase(rec->caller, g_current_routine)) {
      return compile$error_text(status::LOCAL_CALL_BY_MULTIPLE_ROUTINES, column,
                                std::string("Expected to be called only from within ") + rec->caller);
    }
  }
  if (!rec->private_prefix && !symbol$private_prefix().empty())
    rec->private_prefix = block_strdup(kPoolPcode, symbol$private_prefix());
  rec->local_state = state;
  next_token();
  return 1;
}

}  // namespace tv::compiler
