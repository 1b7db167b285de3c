// The assignment statement parsers: target parsing and checks, the simple_let
// fast form, the general form with target code and the FILL prefix, and name++.
#include "compiler/assign_parser.h"

#include <cstdint>
#include <cstring>

#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/expr_check.h"
#include "compiler/expr_code.h"
#include "compiler/expr_parser.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "compiler/reserved_words.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kFillWord = 72;           // FILL
constexpr uint8_t kNameAssigned = 0x80; // name-flag bit 7: assigned by a statement

// The report marks of an assignment's target (compiler/variable_reports.h):
// stored to; a constant's second value, or a store into an input-only routine
// parameter, is a violation that report$bad_assignment lists.
void note_assignment(SYMBOL_REC* sym, bool constant) {
  if ((sym->report_marks & kReportConstant) || (sym->sym_flags & kSymInputOnly))
    sym->report_marks |= kReportViolation;
  sym->report_marks |= kReportAssigned;
  if (constant) sym->report_marks |= kReportConstant;
}

struct Emitter {
  unsigned char* start;
  unsigned char* at;
  explicit Emitter(int opcode) : start(instruction_template()) {
    template_begin(start, static_cast<int16_t>(opcode));
    at = start + sizeof(PCODE_INSTR);
  }
  void bytes(const void* p, size_t n) {
    std::memcpy(at, p, n);
    at += n;
  }
  void i32(int32_t v) { bytes(&v, 4); }
  void u8(int v) { uint8_t b = static_cast<uint8_t>(v); bytes(&b, 1); }
  int emit() { return emit$instruction(start, at); }
};

}  // namespace

int compile$assignment(int opcode, int kind, int constant) {
  TOKEN_REC& token = current_token();
  const int start_column = token.column;
  expr$error_count() = 0;

  // LSET, CSET and RSET may name a fill text first: FILL expr ":".
  int32_t fill = -1;
  if (kind != 0 && keyword$accept(kFillWord)) {
    int fill_type = 0;
    if (!compile_expression_typed(kString, fill, fill_type)) {
      if (expr$error_count() == 0) compile$error(status::BADEXPR, start_column);
      return status::BADEXPR;
    }
    if (!token$accept_class(TK_COLON)) {
      compile$error(status::EXPCOLON, start_column);
      return status::EXPCOLON;
    }
  }

  EXPR_NODE* target = expr$parse(token, kParseTarget);
  if (!target) return status::SYNERR;
  verify$expression(target);
  if (expr$error_count() != 0) {
    expr$free_tree(target);
    return status::SYNERR;
  }
  if (token.cls != TK_EQ) {
    expr$free_tree(target);
    compile_error_here(status::UNRECSTAT);
    return status::UNRECSTAT;
  }
  SYMBOL_REC* sym = target->optype == kExprSymbol || target->optype == kExprArray ||
                            target->optype == kExprStructure
                        ? symbol$record(target->symref)
                        : nullptr;
  if (sym && !constant) sym->name_flags |= kNameAssigned;
  if (sym) note_assignment(sym, constant != 0);
  next_token();  // "="

  // Simple form: a plain typed variable, plain LET.
  if (target->optype == kExprSymbol && expr_list_empty(&target->children) && kind == 0 &&
      target->gives >= kInteger && target->gives <= kString && sym &&
      !(sym->usage & kUsageNotVariable)) {
    const int32_t target_ref = target->symref;
    const int type = target->gives;
    sym->usage &= static_cast<uint8_t>(~kUsageMentioned);
    expr$free_tree(target);
    int32_t value = -1;
    int value_type = 0;
    if (!compile_expression_typed(type, value, value_type)) return status::SYNERR;
    if (SYMBOL_REC* s = symbol$record(target_ref)) {
      s->usage |= kUsageDeclaredScalar;
      s->name_flags &= static_cast<uint8_t>(~kNameNew);
    }
    SimpleLetOperands ops{};
    ops.value = value;
    ops.target = target_ref;
    Emitter e(kOpSimpleLet);
    e.bytes(&ops, sizeof ops);
    e.emit();
    return 0;
  }

  // General form: value, then the target code.
  int32_t value = -1;
  int value_type = 0;
  const int target_type = target->gives;
  if (!compile_expression_typed(target_type, value, value_type)) {
    expr$free_tree(target);
    return status::SYNERR;
  }
  uint8_t code[kTargetCodeMax];
  int length = kTargetCodeMax;
  int out_type = 0;
  const int rc = gen_lvalue(target, kind, length, code, out_type, value_type);
  if (rc != 0) return rc < 0 ? status::SYNERR : rc;
  if (target_type != kDynamic && value_type != kDynamic && value_type != target_type) {
    compile$error(status::DTPMISMATCH, start_column);
    return status::DTPMISMATCH;
  }
  Emitter e(opcode);
  e.i32(value);
  if (fill != -1) {
    e.u8(TC_FILL);
    e.i32(fill);
  }
  e.bytes(code, static_cast<size_t>(length));
  e.emit();
  return 0;
}

int compile$increment() {
  TOKEN_REC& token = current_token();
  if (!token$is_name(token)) return compile_error_here(status::DTPMISMATCH);
  int32_t ref = 0;
  SYMBOL_REC* s = symbol$find_or_add(token.view(), token$data_type(token.cls), ref, false, false, kModeSource);
  if (s->storage_kind == kStorageNone || s->storage_kind == kStorageDeclared) {
    s->storage_kind = kStorageScalar;
    alloc$variable(s);
    s = symbol$record(ref);
  } else if (s->storage_kind != kStorageScalar || (s->usage & kUsageNotVariable)) {
    return compile_error_here(status::DTPMISMATCH);
  }
  s->usage |= kUsageDeclaredScalar | kUsageDeclared;
  s->usage &= static_cast<uint8_t>(~kUsageMentioned);
  s->name_flags = static_cast<uint8_t>((s->name_flags & ~kNameNew) | kNameAssigned);
  note_assignment(s, false);
  s->report_marks |= kReportUsed;
  if (token.cls == TK_QUERY_NAME) s->name_flags |= kNameQuery;
  const int type = s->dtype;
  if (type != kInteger && type != kReal) return compile_error_here(status::DTPMISMATCH, "Expected a numeric variable");
  next_token();  // the name
  next_token();  // the first "+"
  if (token.cls != TK_PLUS) return compile_error_here(status::SYNERR, "variable++ is missing the second '+'");
  next_token();
  if (!stmt$is_end(token) && !token$is_else(token))
    return compile_error_here(status::SYNERR, "Variable++ badly formed");
  IncrementOperands ops{};
  ops.dtype = static_cast<uint8_t>(type);
  ops.variable = ref;
  Emitter e(kOpIncrement);
  e.bytes(&ops, sizeof ops);
  e.emit();
  return 1;
}

namespace {
int assignment_hook(int opcode, int kind, int flag) { return compile$assignment(opcode, kind, flag) == 0 ? 1 : 0; }
}  // namespace

void install_assignment_parsers() {
  name_path_parsers().assignment = &assignment_hook;
  name_path_parsers().increment = &compile$increment;
}

}  // namespace tv::compiler
