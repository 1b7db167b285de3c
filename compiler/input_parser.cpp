// INPUT, LINE INPUT and KEY INPUT: the statement head, the set-up instruction
// (72), one instruction per target, the end (76) and the ELAPSED and EOF
// stores (77 to 80). The option list itself is input$options (open_parser).
#include "compiler/input_parser.h"

#include <cstring>

#include "compiler/assign_parser.h"
#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/expr_check.h"
#include "compiler/expr_parser.h"
#include "compiler/input_operands.h"
#include "compiler/next_token.h"
#include "compiler/open_parser.h"
#include "compiler/pcode.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/token.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kWordInput = 265, kWordLine = 271, kWordKey = 267, kWordCluster = 221;
// The words that open an INPUT option list.
constexpr int kOptionWords[] = {145 /*PROMPT*/, 182 /*TIMEOUT*/, 161 /*SCREEN*/,   49 /*DEFAULT*/,
                                104 /*MENU*/,   97 /*LENGTH*/,   543 /*VALID*/,    5 /*AREA*/,
                                82 /*ID*/,      11 /*ATTRIBUTES*/, 54 /*DIALOGBOX*/, 10 /*AT*/,
                                58 /*ELAPSED*/, 60 /*EOF*/,      61 /*ERASE*/};
constexpr int kOpSetup = 72, kOpEnd = 76, kOpElapsedReal = 77, kOpElapsedInteger = 78, kOpEofReal = 79,
              kOpEofInteger = 80;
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
  void zeros(size_t n) {
    std::memset(at_, 0, n);
    at_ += n;
  }
  void emit() { emit$instruction(t_, at_); }

 private:
  unsigned char* t_;
  unsigned char* at_;
};

bool is_option_word(TOKEN_REC& token) {
  for (int id : kOptionWords)
    if (keyword$is(id, token)) return true;
  return false;
}

bool at_statement_end() { return stmt$is_end(current_token()) || token$is_else(current_token()); }

// One target: its item instruction. In mode 0 the target's type picks the
// opcode; LINE and KEY INPUT need a STRING or dynamic target.
int input_target(int mode) {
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
  const uint32_t kind = target->optype;
  const int gives = target->gives;
  if (mode != kInputModeItems && kind != kExprStructure && gives != kString && gives != kDynamic) {
    expr$free_tree(target);
    return compile$error_text(status::DTPMISMATCH, column, "Expected a string variable");
  }
  int32_t symbol = 0, field = 0;
  if (kind == kExprSymbol || kind == kExprArray || kind == kExprStructure) {
    if (SYMBOL_REC* sym = symbol$record(target->symref)) {
      sym->name_flags |= kNameAssigned;
      sym->report_marks |= kReportAssigned;
      sym->usage &= static_cast<uint8_t>(~kUsageMentioned);
      if (kind != kExprStructure && gives == kDynamic) symbol = target->symref;
    }
  }
  if (kind == kExprStructure) field = verify$last_reference();
  uint8_t code[kTargetCodeMax];
  int length = kTargetCodeMax;
  int out_type = 0;
  if (gen_lvalue(target, 0, length, code, out_type, mode != kInputModeItems ? kString : 0) != 0) return 0;
  int opcode = mode;
  if (kind == kExprStructure) opcode = 132;
  else if (mode != kInputModeItems) opcode = mode;
  else if (gives == kInteger) opcode = 73;
  else if (gives == kReal) opcode = 74;
  else if (gives == kString) opcode = 75;
  else opcode = 92;
  Builder b(opcode);
  b.bytes(&symbol, 4);
  b.bytes(&field, 4);
  b.zeros(20);
  b.bytes(code, size_t(length));
  b.zeros(4);
  b.emit();
  return 1;
}

// ELAPSED or EOF: the store of its variable by type.
void emit_store(uint8_t type, int integer_opcode, int real_opcode, const uint8_t* code, int length) {
  if (type == 0) return;
  Builder b(type == kReal ? real_opcode : integer_opcode);
  b.bytes(code, size_t(length));
  b.emit();
}

int input_statement() { return input$statement(kInputModeItems); }
int line_input_statement() { return input$statement(kInputModeLine); }
int key_input_statement() { return input$statement(kInputModeKey); }

}  // namespace

int input$statement(int mode) {
  if (keyword$is(kWordCluster, current_token())) return compile_error_here(status::NOTYETSUP);
  InputOptions o;
  int32_t channel = -1;
  uint8_t extra_flags = 0;
  if (current_token().cls == TK_HASH) {
    next_token();
    if (!compile$expression(kInteger, channel)) return 0;
    if (current_token().cls != TK_COMMA && current_token().cls != TK_COLON)
      return compile_error_here(status::EXPCOMMACOLON);
    next_token();
  }
  if (current_token().cls == TK_STRING) {
    // A quoted prompt: shown with "? " after it. Options may follow a ",".
    if (!compile$expression(kString, o.prompt)) return 0;
    extra_flags |= kInputSetupAskPrompt;
    const int cls = current_token().cls;
    if (cls == TK_COMMA) {
      comma$accept();
      if (!input$options(o, mode)) return 0;
    } else if (cls == TK_COLON || cls == TK_SEMICOLON) {
      next_token();
    } else {
      return compile_error_here(status::EXPCOMMACOLON);
    }
  } else if (is_option_word(current_token())) {
    if (!input$options(o, mode)) return 0;
  }
  InputSetupOperands setup{};
  setup.prompt = o.prompt;
  setup.timeout = o.timeout;
  setup.screen = o.screen;
  setup.channel = channel;
  setup.defaults = o.defaults;
  setup.menu = o.menu;
  setup.length = o.length;
  setup.valid = o.valid;
  for (int i = 0; i < 4; ++i) setup.area[i] = o.area[i];
  setup.id = o.id;
  setup.attributes = o.attributes;
  setup.dialogbox = o.dialogbox;
  setup.flags = static_cast<uint8_t>(((o.flags & kInputEof) ? kInputSetupHandlesEnd : 0) |
                                     ((o.flags & kInputErase) ? kInputSetupErase : 0) | extra_flags);
  Builder start(kOpSetup);
  start.bytes(&setup, sizeof setup);
  start.emit();
  for (;;) {
    if (!input_target(mode)) return 0;
    if (at_statement_end()) break;
    if (current_token().cls != TK_COMMA) return compile_error_here(status::ILLINPDELIM);
    comma$accept();
  }
  const InputEndOperands end{0, static_cast<uint8_t>((o.flags & kInputErase) ? 1 : 0)};
  Builder finish(kOpEnd);
  finish.bytes(&end, sizeof end);
  finish.emit();
  emit_store(o.elapsed_type, kOpElapsedInteger, kOpElapsedReal, o.elapsed_code, o.elapsed_length);
  emit_store(o.eof_type, kOpEofInteger, kOpEofReal, o.eof_code, o.eof_length);
  return 1;
}

void install_input_parser() {
  register_statement_parser(kWordInput, &input_statement);
  register_statement_form(kWordLine, kWordInput, &line_input_statement);
  register_statement_form(kWordKey, kWordInput, &key_input_statement);
}

}  // namespace tv::compiler
