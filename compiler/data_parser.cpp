// DATA (151), RESTORE (160), READ (166, 161..165, 167), VIEW (45) and
// UNLOCK (119).
#include "compiler/data_parser.h"

#include <cstring>
#include <string>

#include "compiler/array_operands.h"
#include "compiler/assign_parser.h"
#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/expr_check.h"
#include "compiler/expr_parser.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "compiler/program_lines.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/token.h"
#include "compiler/variable_storage.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kWordData = 228, kWordRestore = 308, kWordRead = 298, kWordView = 336, kWordUnlock = 332;
constexpr int kWordInto = 87, kWordMid = 459, kWordBetween = 17, kWordPiece = 135, kWordMatch = 423,
              kWordPosition = 138, kWordNoTrim = 110, kWordBalanced = 15, kWordCaseSensitive = 27;
constexpr int kWordTable = 174, kWordAll = 1, kWordCommit = 38, kWordRollback = 158;
constexpr int kOpData = 151, kOpRestore = 160, kOpStartRead = 166, kOpEndRead = 167, kOpView = 45,
              kOpUnlock = 119;
constexpr uint8_t kNameAssigned = 0x80;

// The instruction under construction.
class Builder {
 public:
  explicit Builder(int opcode) : t_(instruction_template()), at_(t_ + sizeof(PCODE_INSTR)) {
    template_begin(t_, static_cast<int16_t>(opcode));
  }
  void bytes(const void* p, size_t n) {
    std::memcpy(at_, p, n);
    at_ += n;
  }
  void i32(int32_t v) { bytes(&v, 4); }
  void zeros(size_t n) {
    std::memset(at_, 0, n);
    at_ += n;
  }
  int emit() { return emit$instruction(t_, at_); }

 private:
  unsigned char* t_;
  unsigned char* at_;
};

bool at_statement_end() { return stmt$is_end(current_token()) || token$is_else(current_token()); }

// One READ target: its read instruction by type.
int read_target() {
  TOKEN_REC& token = current_token();
  expr$error_count() = 0;
  EXPR_NODE* target = expr$parse(token, kParseTarget);
  if (!target) return 0;
  verify$expression(target);
  if (expr$error_count() != 0) {
    expr$free_tree(target);
    return 0;
  }
  const uint32_t kind = target->optype;
  const int gives = target->gives;
  int32_t symbol = 0;
  if (kind == kExprSymbol || kind == kExprArray || kind == kExprStructure) {
    if (SYMBOL_REC* sym = symbol$record(target->symref)) {
      sym->name_flags |= kNameAssigned;
      sym->report_marks |= kReportAssigned;
      sym->usage &= static_cast<uint8_t>(~kUsageMentioned);
      if (kind != kExprStructure && gives == kDynamic) symbol = target->symref;
    }
  }
  if (kind == kExprStructure) symbol = verify$last_reference();
  uint8_t code[kTargetCodeMax];
  int length = kTargetCodeMax;
  int out_type = 0;
  const int rc = gen_lvalue(target, 0, length, code, out_type, 0);
  if (rc != 0) return 0;
  int opcode;
  if (kind == kExprStructure) opcode = 165;
  else if (gives == kInteger) opcode = 161;
  else if (gives == kReal) opcode = 162;
  else if (gives == kString) opcode = 163;
  else opcode = 164;
  Builder b(opcode);
  b.i32(symbol);
  b.bytes(code, size_t(length));
  b.zeros(4);
  b.emit();
  return 1;
}

// An INTEGER, STRING or REAL value of the VIEW definition into `slot`.
int view_value(int type, int32_t& slot) { return compile$expression(type, slot); }

int view_variable(int32_t& ref, bool view_side) {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::BADFORVAR);
  if (view_side) {
    std::string name(t.view());
    SYMBOL_REC* sym = symbol$find_or_add(name, token$data_type(t.cls), ref, false, false, kModeSource);
    if ((sym->usage & kUsageNotVariable) ||
        (sym->storage_kind != kStorageNone && sym->storage_kind != kStorageDeclared &&
         sym->storage_kind != kStorageScalar))
      return compile_error_here(status::BADFORVAR);
    if (sym->storage_kind != kStorageScalar) {
      sym->storage_kind = kStorageScalar;
      alloc$variable(sym);
      sym = symbol$record(ref);
    }
    if (sym->dtype != kString) return compile_error_here(status::NEEDSTRING, "Need a string variable");
    sym->report_marks |= kReportUsed | kReportAssigned;
    sym->name_flags |= kNameAssigned;
    next_token();
    return 1;
  }
  int dtype = 0;
  if (!symbol$declare_from_token(ref, dtype)) return compile_error_here(status::BADFORVAR);
  if (dtype != kString) return compile_error_here(status::NEEDSTRING, "Need a string variable");
  return 1;
}

}  // namespace

int compile$data() {
  std::string text;
  int count = 0;
  scan$take_raw_text(current_token().column, kDataTextMax, text, count);
  // The token's column is where its scan began: the text starts at the token.
  text.erase(0, text.find_first_not_of(" \t") == std::string::npos ? text.size() : text.find_first_not_of(" \t"));
  Builder b(kOpData);
  const JumpTarget next = 0;
  b.bytes(&next, sizeof next);
  b.bytes(text.data(), text.size());
  const char cr = 13;
  b.bytes(&cr, 1);
  b.emit();
  next_token();
  return 1;
}

int compile$restore() {
  int32_t label = -1;
  if (!stmt$is_end(current_token()) && !label$reference(label, false)) return 0;
  Builder b(kOpRestore);
  const GotoOperands g{label, 0};
  b.bytes(&g, sizeof g);
  return b.emit() >= 0 ? 1 : 0;
}

int compile$read() {
  Builder start(kOpStartRead);
  start.i32(-1);
  start.i32(-1);
  start.emit();
  for (;;) {
    if (!read_target()) return 0;
    if (at_statement_end()) break;
    if (current_token().cls != TK_COMMA) return compile_error_here(status::ILLREADDELIM, "Expected ','");
    comma$accept();
  }
  Builder end(kOpEndRead);
  end.emit();
  return 1;
}

int compile$view() {
  // Plain fields while parsing (the operand struct is packed).
  struct {
    int32_t view = 0, base = 0, start = -1, length = -1, left = -1, right = -1, match = -1;
    uint8_t between = 0, piece = 0, trim = 1, balanced = 0, case_sensitive = 0;
  } v;
  if (!view_variable(v.view, true)) return 0;
  if (!keyword$accept(kWordInto)) return compile_error_here(status::SYNERR, "Expected the INTO keyword");
  if (!view_variable(v.base, false)) return 0;
  token$accept_class(TK_COLON);
  while (current_token().cls == TK_COMMA) next_token();
  auto options = [&](bool position, bool balanced, bool case_sensitive) {
    for (;;) {
      if (keyword$accept(kWordMatch)) {
        if (!view_value(kInteger, v.match)) return 0;
      } else if (position && keyword$accept(kWordPosition)) {
        if (!view_value(kReal, v.start)) return 0;
      } else if (keyword$accept(kWordNoTrim)) {
        v.trim = 0;
      } else if (balanced && keyword$accept(kWordBalanced)) {
        v.balanced = 1;
      } else if (case_sensitive && keyword$accept(kWordCaseSensitive)) {
        v.case_sensitive = 1;
      } else {
        return 1;
      }
    }
  };
  if (keyword$accept(kWordMid)) {
    if (!view_value(kInteger, v.start)) return 0;
    if (current_token().cls != TK_COMMA) return compile_error_here(status::BADATTR, "Expected a comma");
    next_token();
    if (!view_value(kInteger, v.length)) return 0;
    if (!options(false, false, false)) return 0;
  } else if (keyword$accept(kWordBetween)) {
    v.between = 1;
    if (!view_value(kString, v.left)) return 0;
    if (current_token().cls != TK_COMMA) return compile_error_here(status::BADATTR, "Expected a comma");
    next_token();
    if (!view_value(kString, v.right)) return 0;
    if (!options(true, true, true)) return 0;
  } else if (keyword$accept(kWordPiece)) {
    v.piece = 1;
    if (!view_value(kString, v.left)) return 0;
    if (!options(true, false, true)) return 0;
  }
  // Without MID, BETWEEN or PIECE the view keeps its defaults (-1 values,
  // trimming on): a view of the whole base.
  const ViewOperands ops{v.view,    v.base,  v.start, v.length, v.left,     v.right,
                         v.match,   v.between, v.piece, v.trim, v.balanced, v.case_sensitive};
  Builder b(kOpView);
  b.bytes(&ops, sizeof ops);
  b.emit();
  return 1;
}

int compile$unlock() {
  struct {
    int32_t table = -1;
    uint8_t flags = 0;
  } u;
  if (keyword$accept(kWordAll)) {
    if (token$accept_class(TK_COLON)) {
      if (!keyword$accept(kWordCommit)) return compile_error_here(status::UNRECMOD);
      u.flags = 1;
    }
  } else if (keyword$accept(kWordTable)) {
    if (table$declare_name(u.table) != 0) return compile_error_here(status::NEEDTABLE);
    if (token$accept_class(TK_COLON)) {
      for (;;) {
        if (keyword$accept(kWordCommit)) u.flags |= 1;
        else if (keyword$accept(kWordRollback)) u.flags |= 2;
        else return compile_error_here(status::UNRECMOD);
        if (current_token().cls != TK_COMMA) break;
        next_token();
      }
    }
  } else {
    return compile_error_here(status::EXPTABLE);
  }
  const UnlockOperands ops{u.table, u.flags};
  Builder b(kOpUnlock);
  b.bytes(&ops, sizeof ops);
  b.emit();
  return 1;
}

void install_data_parsers() {
  register_statement_parser(kWordData, &compile$data);
  register_statement_parser(kWordRestore, &compile$restore);
  register_statement_parser(kWordRead, &compile$read);
  register_statement_parser(kWordView, &compile$view);
  register_statement_parser(kWordUnlock, &compile$unlock);
}

}  // namespace tv::compiler
