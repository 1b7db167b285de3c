// The PRINT, MESSAGE and CONTINUE parsers: options, items and separators.
#include "compiler/cluster_operands.h"
#include "compiler/declarations.h"
#include "compiler/symbol_table.h"
#include "compiler/print_parser.h"

#include <cstring>

#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/expr_tree.h"
#include "compiler/next_token.h"
#include "compiler/open_parser.h"
#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "compiler/program_lines.h"
#include "compiler/reserved_words.h"
#include "compiler/statement_dispatch.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kOpContinueYielded = 50;
constexpr int kPrintWord = 292, kMessageWord = 281, kContinueWord = 224;
constexpr int kUsingWord = 196, kAtWord = 10, kAttributesWord = 11, kEraseWord = 61, kScriptWord = 163;
constexpr int kErrorWord = 62, kDelayWord = 231;
constexpr int kEnumWord = 242, kGroupWord = 257;
constexpr int kOpPrintGroup = 153;

bool implicit_print = false;  // the statement is an expression typed alone

bool is_option_start(TOKEN_REC& t) {
  if (t.cls == TK_HASH) return true;
  if (t.cls != TK_NAME) return false;
  switch (token_keyword_id(t)) {
    case kUsingWord: case kAtWord: case kAttributesWord: case kEraseWord: case kScriptWord:
      return true;
    default:
      break;
  }
  // Attribute words (BOLD, RED ...), looked at without consuming.
  switch (token_keyword_id(t)) {
    case KW_BLINK: case KW_BOLD: case KW_REVERSE: case KW_UNDERLINE: case KW_WIDE: case KW_NORMAL:
    case KW_BLACK: case KW_RED: case KW_GREEN: case KW_YELLOW: case KW_BLUE: case KW_MAGENTA:
    case KW_CYAN: case KW_WHITE:
      return true;
    default:
      return false;
  }
}

// Reads one separator after an item: 0 ";", 1 ",", 2 the statement ends;
// -1 for anything else (reported as 72).
int read_separator() {
  TOKEN_REC& t = current_token();
  if (t.cls == TK_SEMICOLON) { next_token(); return kSepSemicolon; }
  if (t.cls == TK_COMMA) { next_token(); return kSepComma; }
  if (print$at_statement_end()) return kSepEnd;
  compile_error_here(status::EXPCOMMASEMI);
  return -1;
}

}  // namespace

bool print$at_statement_end() {
  // Not stmt$is_end: a ";" here is a separator of the item list.
  TOKEN_REC& t = current_token();
  return t.cls == TK_EOL || t.cls == TK_EOF || t.cls == TK_COMMENT || t.cls == TK_SEPARATOR ||
         t.cls == TK_BAR || token$is_else(t);
}

int print$options(PrintOptions& o) {
  TOKEN_REC& t = current_token();
  if (!is_option_start(t)) return 1;
  int channels = 0;
  for (;;) {
    if (t.cls == TK_HASH) {
      if (channels == 3) return compile_error_here(status::SYNERR);
      next_token();
      if (!compile$expression(1, o.channel[channels])) return 0;
      ++channels;
    } else if (t.cls == TK_NAME) {
      const int id = token_keyword_id(t);
      if (id == kUsingWord) {
        next_token();
        if (!compile$expression(3, o.using_mask)) return 0;
      } else if (id == kAttributesWord) {
        next_token();
        if (!compile$expression(3, o.attributes_text)) return 0;
      } else if (id == kEraseWord) {
        next_token();
        o.flags |= kPrintErase;
      } else if (id == kScriptWord) {
        next_token();
        o.flags |= kPrintScript;
      } else if (id == kAtWord) {
        // The position is its own cursor instruction, run before the set-up.
        next_token();
        if (!input$row_column()) return 0;
        o.flags |= kPrintAt;
      } else {
        int mask = o.attribute_bits;
        if (attributes$parse(mask) < 0) return compile_error_here(status::UNRECMOD);
        o.attribute_bits = mask;
        // attributes$parse took the commas between attribute words; a ":"
        // or another option may follow.
        if (t.cls == TK_COLON) { next_token(); return 1; }
        if (is_option_start(t)) continue;
        return compile_error_here(status::EXPCOLON);
      }
    } else {
      return compile_error_here(status::EXPCOLON);
    }
    if (t.cls == TK_COLON) {
      next_token();
      return 1;
    }
    if (t.cls == TK_COMMA) {
      (void)comma$accept();
      if (t.cls == TK_NAME && !is_option_start(t)) return compile_error_here(status::UNRECMOD);
      if (!is_option_start(t)) return compile_error_here(status::EXPCOLON);
      continue;
    }
    return compile_error_here(status::EXPCOLON);
  }
}

int compile$print(bool short_form, bool implicit) {
  implicit_print = implicit;
  PrintOptions o;
  if (short_form) o.flags |= kPrintScript;
  if (!print$options(o)) return 0;
  StartPrintOperands start{};
  for (int i = 0; i < 3; ++i) start.channel[i] = o.channel[i];
  start.attribute_bits = o.attribute_bits;
  start.using_mask = o.using_mask;
  start.attributes_text = o.attributes_text;
  start.options = o.flags;
  emit$operands(kOpStartPrint, start);

  auto item = [&](int opcode, uint8_t separator, int32_t value, uint8_t dtype) {
    PrintItemOperands ops{};
    ops.end_mode = short_form ? 0 : separator;
    ops.value = value;
    ops.dtype = dtype;
    for (int i = 0; i < 3; ++i) ops.channel[i] = o.channel[i];
    emit$operands(opcode, ops);
  };

  if (print$at_statement_end()) {
    item(kOpPrintItem, kSepEnd, -1, kPrintNoItem);
    return 1;
  }
  for (;;) {
    TOKEN_REC& t = current_token();
    if (t.cls == TK_COMMA || t.cls == TK_SEMICOLON) {
      const uint8_t sep = t.cls == TK_COMMA ? kSepComma : kSepSemicolon;
      next_token();
      item(kOpPrintItem, sep, -1, kPrintNoItem);
    } else {
      int32_t ref = -1;
      int type = 0;
      RvalueInfo info;
      if (!compile_expression_typed(0, ref, type, &info)) return 0;
      const int sep = read_separator();
      if (sep < 0) return 0;
      const bool untyped = info.source_kind == kExprStructure && type == 0;
      item(untyped ? kOpPrintUntyped : kOpPrintItem, static_cast<uint8_t>(sep), ref, static_cast<uint8_t>(type));
      if (sep == kSepEnd) return 1;
    }
    if (print$at_statement_end()) return 1;
  }
}

int message$statement() {
  MessageStartOperands start{0, 0};
  TOKEN_REC& t = current_token();
  bool option = false;
  for (;;) {
    const int id = t.cls == TK_NAME ? token_keyword_id(t) : -1;
    if (id == kErrorWord) start.flags |= kMessageError;
    else if (id == kDelayWord) start.flags |= kMessageDelay;
    else break;
    option = true;
    next_token();
  }
  if (option) {
    if (t.cls != TK_COLON) return compile_error_here(status::EXPCOLON);
    next_token();
  } else if (t.cls == TK_COLON) {
    next_token();
  }
  emit$operands(kOpMessageStart, start);
  while (!print$at_statement_end()) {
    if (t.cls == TK_COMMA || t.cls == TK_SEMICOLON) {
      const uint8_t sep = t.cls == TK_COMMA ? kSepComma : kSepSemicolon;
      next_token();
      emit$operands(kOpMessageItem, MessageItemOperands{-1, kPrintNoItem, 0, sep});
      continue;
    }
    int32_t ref = -1;
    int type = 0;
    if (!compile_expression_typed(0, ref, type)) return 0;
    const int sep = read_separator();
    if (sep < 0) return 0;
    emit$operands(kOpMessageItem, MessageItemOperands{ref, static_cast<uint8_t>(type), 0, static_cast<uint8_t>(sep)});
  }
  emit$operands(kOpMessageEnd, MessageEndOperands{0});
  return 1;
}

int continue$statement() {
  if (print$at_statement_end()) {
    emit$opcode(kOpContinue, 0);
    return 1;
  }
  // CONTINUE routine: resumes a routine that yielded.
  int32_t label = 0;
  if (!label$reference(label, false)) return 0;
  emit$operands(kOpContinueYielded, GotoOperands{label, 0});
  emit$opcode(OP_NOP, 0);
  return 1;
}

namespace {
// PRINT GROUP name [[,] #channel]
int print_group() {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::EXPGROUPNAME);
  const int n = declare$group_name(t.view(), t.column);
  if (n == 0) return 0;
  next_token();
  PrintGroupOperands ops{n, -1};
  token$accept_class(TK_COMMA);
  if (token$accept_class(TK_HASH)) {
    int32_t channel = -1;
    if (!compile$expression(kInteger, channel)) return 0;
    ops.channel = channel;
  }
  if (!stmt$is_end()) return compile_error_here(status::SYNERR);
  emit$operands(kOpPrintGroup, ops);
  return 1;
}

int print_statement() {
  TOKEN_REC& t = current_token();
  const int id = t.cls == TK_NAME ? token_keyword_id(t) : -1;
  if (id == kGroupWord) {
    next_token();
    return print_group();
  }
  // PRINT CLUSTER is a statement form of its own; an ENUM's name is no cluster.
  if (id == kEnumWord) return compile_error_here(status::NOTYETSUP);
  return compile$print(false, false);
}
}  // namespace

void install_print_parsers() {
  register_statement_parser(kPrintWord, &print_statement);
  register_statement_parser(kMessageWord, &message$statement);
  register_statement_parser(kContinueWord, &continue$statement);
  name_path_parsers().print = &compile$print;
}

}  // namespace tv::compiler
