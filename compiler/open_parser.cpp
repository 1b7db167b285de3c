// OPEN #n, OPEN FILE var and OPEN TABLE/STRUCTURE with their option list, and
// the INPUT option list.
#include "compiler/open_parser.h"

#include <cstring>

#include "compiler/codegen.h"
#include "compiler/coding_insights.h"
#include "compiler/compile_error.h"
#include "compiler/expr_check.h"
#include "compiler/expr_parser.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/token.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kWordOpen = 289, kWordTable = 174, kWordFile = 71;
// Option words.
constexpr int kWordName = 107, kWordAccess = 0, kWordDataFile = 45, kWordLock = 275, kWordUnformatted = 191,
              kWordWindow = 202, kWordMailbox = 100, kWordOptimize = 119, kWordPassword = 132, kWordUnique = 192,
              kWordSimulate = 169, kWordDefault = 49, kWordTimeout = 182, kWordData = 228, kWordRef = 150,
              kWordCacheSize = 25, kWordShare = 321, kWordHeader = 78, kWordVerb = 198;
constexpr int kWordInput = 265, kWordOutput = 124, kWordOutIn = 123, kWordOn = 288, kWordOff = 117,
              kWordRead = 298, kWordWrite = 339;
// INPUT option words.
constexpr int kWordPrompt = 145, kWordScreen = 161, kWordMenu = 104, kWordLength = 97, kWordValid = 543,
              kWordArea = 5, kWordId = 82, kWordAttributes = 11, kWordDialogBox = 54, kWordAt = 10,
              kWordElapsed = 58, kWordEof = 60, kWordErase = 61;
constexpr int kOpOpen = 142, kOpOpenStructure = 121;
constexpr int kStringInputMode = 82;
constexpr uint8_t kNameAssigned = 0x80;

// One instruction: the header, then `n` operand bytes from `p` and `m` more from `q`.
void emit_with(int opcode, const void* p, size_t n, const void* q = nullptr, size_t m = 0) {
  unsigned char* t = instruction_template();
  template_begin(t, static_cast<int16_t>(opcode));
  unsigned char* at = t + sizeof(PCODE_INSTR);
  std::memcpy(at, p, n);
  at += n;
  if (m) std::memcpy(at, q, m);
  emit$instruction(t, at + m);
}

// A numeric variable as an assignment target: its type (1 INTEGER, 2 REAL; a
// dynamic variable, where allowed, counts as INTEGER) and target code. 1, or 0
// after an error.
int numeric_target(uint8_t& type, uint8_t* code, int& length, bool dynamic_ok) {
  TOKEN_REC& token = current_token();
  const int column = token.column;
  expr$error_count() = 0;
  EXPR_NODE* target = expr$parse(token, kParseTarget);
  if (!target) return 0;
  verify$expression(target);
  if (expr$error_count() != 0) {
    expr$free_tree(target);
    return 0;
  }
  const int gives = target->gives;
  if (gives != kInteger && gives != kReal && !(dynamic_ok && gives == kDynamic)) {
    expr$free_tree(target);
    return compile$error_text(status::DTPMISMATCH, column, "Expected a numeric variable");
  }
  if (target->optype == kExprSymbol || target->optype == kExprArray) {
    if (SYMBOL_REC* sym = symbol$record(target->symref)) {
      sym->name_flags |= kNameAssigned;
      sym->report_marks |= kReportAssigned;
    }
  }
  length = kTargetCodeMax;
  int out_type = 0;
  if (gen_lvalue(target, 0, length, code, out_type, kInteger) != 0) return 0;
  type = gives == kReal ? kReal : kInteger;
  return 1;
}

int open_value(int type, int32_t& slot) { return compile$expression(type, slot); }

}  // namespace

int open$options(OpenOperands& ops) {
  ops.name = ops.data = ops.header = ops.verb = -1;
  ops.access = 0;
  ops.bits_a = kOpenAOptimize;
  ops.bits_b = 0;
  ops.access_text = ops.data_file = ops.password = ops.reference = ops.cache_size = -1;
  ops.timeout = 0;
  static const int kWords[] = {kWordName,     kWordAccess,  kWordDataFile,  kWordLock,    kWordUnformatted,
                               kWordWindow,   kWordMailbox, kWordOptimize,  kWordPassword, kWordUnique,
                               kWordSimulate, kWordDefault, kWordTimeout,   kWordData,     kWordRef,
                               kWordCacheSize, kWordShare,  kWordHeader,    kWordVerb,     -1};
  for (;;) {
    int32_t v = -1;
    switch (const int k = keyword$choose(kWords); k < 0 ? -1 : kWords[k]) {
      case kWordName:
        if (!open_value(kString, v)) return 0;
        ops.name = v;
        break;
      case kWordAccess:
        if (keyword$accept(kWordInput)) ops.access = 0;
        else if (keyword$accept(kWordOutput)) ops.access = 2;
        else if (keyword$accept(kWordOutIn)) ops.access = 1;
        else if (!open_value(kString, v)) return 0;
        else ops.access_text = v;
        break;
      case kWordDataFile:
        if (!open_value(kString, v)) return 0;
        ops.data_file = v;
        break;
      case kWordLock: ops.bits_a |= kOpenALock; break;
      case kWordUnformatted: ops.bits_a |= kOpenAUnformatted; break;
      case kWordWindow: ops.bits_a |= kOpenAWindow; break;
      case kWordMailbox: ops.bits_a |= kOpenAMailbox; break;
      case kWordOptimize:
        if (keyword$accept(kWordOn)) ops.bits_a |= kOpenAOptimize;
        else if (keyword$accept(kWordOff)) ops.bits_a &= static_cast<uint8_t>(~kOpenAOptimize);
        else return compile_error_here(status::NOONOFF);
        break;
      case kWordPassword:
        if (!open_value(kString, v)) return 0;
        ops.password = v;
        break;
      case kWordUnique: ops.bits_b |= kOpenBUnique; break;
      case kWordSimulate:
        ops.bits_b |= kOpenBSimulate;
        ops.access = 1;
        break;
      case kWordDefault:
        if (keyword$accept(kWordRead)) ops.bits_b |= kOpenBDefaultRead;
        else if (!keyword$accept(kWordWrite)) return compile_error_here(status::EXPSIMTYPE, "Expected READ or WRITE");
        break;
      case kWordTimeout:
        if (!open_value(kInteger, v)) return 0;
        ops.timeout = v;
        break;
      case kWordData:
        if (!open_value(kString, v)) return 0;
        ops.data = v;
        break;
      case kWordRef:
        if (!open_value(kString, v)) return 0;
        ops.reference = v;
        break;
      case kWordCacheSize:
        if (!open_value(kInteger, v)) return 0;
        ops.cache_size = v;
        break;
      case kWordShare: ops.bits_b |= kOpenBShare; break;
      case kWordHeader:
        if (!open_value(kString, v)) return 0;
        ops.header = v;
        break;
      case kWordVerb:
        if (!open_value(kString, v)) return 0;
        ops.verb = v;
        break;
      default: return compile_error_here(status::UNRECMOD);
    }
    if (!comma$accept()) break;
  }
  if (ops.bits_b & kOpenBUnique) ops.access = 11;
  return 1;
}

int open$statement() {
  OpenOperands ops{};
  if (keyword$accept(kWordTable)) {
    int32_t table = -1;
    if (!token$is_name(current_token()) || table$declare_name(table) != 0) return compile_error_here(status::NEEDTABLE);
    if (const SYMBOL_REC* sym = symbol$record(table)) insights$item(kInsightTable, sym->view());
    if (!colon$accept()) return compile_error_here(status::EXPCOLON);
    if (!open$options(ops)) return 0;
    if (ops.name < 0) return compile_error_here(status::OPNNONAME);
    ops.channel = table;
    ops.access = ops.access != 0 ? 4 : 3;
    emit_with(kOpOpenStructure, &ops, sizeof ops);
    return 1;
  }
  TOKEN_REC& t = current_token();
  uint8_t code[kTargetCodeMax];
  int length = 0;
  uint8_t type = 0;
  int32_t channel = -1;
  if (t.cls == TK_HASH) {
    next_token();
    if (!open_value(kInteger, channel)) return 0;
  } else if (keyword$accept(kWordFile)) {
    if (!numeric_target(type, code, length, true)) return 0;
  } else {
    return compile_error_here(status::EXPTABLE);
  }
  if (!colon$accept()) return compile_error_here(status::EXPCOLON);
  if (!open$options(ops)) return 0;
  // A UNIQUE open makes its own temporary file: it needs no NAME.
  if (ops.name < 0 && !(ops.bits_b & kOpenBUnique))
    return compile_error_here(status::OPNNONAME);
  ops.channel = channel;
  if (length > 0) {
    ops.bits_b |= kOpenBFileVar;
    ops.target_type = type;
  }
  emit_with(kOpOpen, &ops, sizeof ops, code, size_t(length));
  return 1;
}

int input$row_column() {
  int32_t rc[2] = {-1, -1};
  if (!open_value(kInteger, rc[0])) return 0;
  if (current_token().cls == TK_COMMA) next_token();
  else compile$error(status::EXPCOMMA, current_token().column);
  if (!open_value(kInteger, rc[1])) return 0;
  emit_with(kOpInputAt, rc, sizeof rc);
  return 1;
}

int input$options(InputOptions& o, int& mode) {
  static const int kWords[] = {kWordPrompt, kWordTimeout,   kWordScreen,    kWordDefault, kWordMenu,
                               kWordLength, kWordValid,     kWordArea,      kWordId,      kWordAttributes,
                               kWordDialogBox, kWordAt,     kWordElapsed,   kWordEof,     kWordErase, -1};
  for (bool first = true;; first = false) {
    const int k = keyword$choose(kWords);
    if (k < 0) return compile_error_here(first ? status::UNRECSTAT : status::UNRECMOD);
    const int word = kWords[k];
    int ok = 1;
    switch (word) {
      case kWordPrompt: ok = open_value(kString, o.prompt); break;
      case kWordTimeout: ok = open_value(kInteger, o.timeout); break;
      case kWordScreen: ok = open_value(kString, o.screen); break;
      case kWordDefault: ok = open_value(kString, o.defaults); break;
      case kWordMenu: ok = open_value(kString, o.menu); break;
      case kWordLength: ok = open_value(kInteger, o.length); break;
      case kWordValid: ok = open_value(kString, o.valid); break;
      case kWordArea:
        for (int i = 0; i < 4 && ok; ++i) {
          if (i > 0 && !comma$expect()) return 0;
          ok = open_value(kInteger, o.area[i]);
        }
        break;
      case kWordId: ok = open_value(kString, o.id); break;
      case kWordAttributes: ok = open_value(kString, o.attributes); break;
      case kWordDialogBox:
        ok = open_value(kString, o.dialogbox);
        mode = kStringInputMode;
        break;
      case kWordAt: ok = input$row_column(); break;
      case kWordElapsed: ok = numeric_target(o.elapsed_type, o.elapsed_code, o.elapsed_length, false); break;
      case kWordEof:
        ok = numeric_target(o.eof_type, o.eof_code, o.eof_length, false);
        o.flags |= kInputEof;
        break;
      case kWordErase: o.flags |= kInputErase; break;
      default: break;
    }
    if (!ok) return 0;
    if (!comma$accept()) break;
  }
  const int cls = current_token().cls;
  if (cls != TK_COLON && cls != TK_SEMICOLON) return compile_error_here(status::EXPCOMMACOLON);
  next_token();
  return 1;
}

void install_open_parser() { register_statement_parser(kWordOpen, &open$statement); }

}  // namespace tv::compiler
