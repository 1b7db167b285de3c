// expr$parse: the operator-precedence machine, the reduce table, the
// argument-list machine, and the making of literal, name and operator nodes.
#include "compiler/expr_parser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "compiler/codegen.h"
#include "compiler/coding_insights.h"
#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/expr_check.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/reserved_words.h"
#include "compiler/source_input.h"
#include "compiler/symbol_table.h"
#include "numeric/real_parse.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::compiler {
namespace {

// ---- tables -------------------------------------------------------------------

// Operator levels by code; 0 for codes that never stand on the operator stack.
constexpr int kLevel[kExprOperatorCount] = {
    4,  // 0 +
    4,  // 1 &
    1,  // 2 prefix +
    1,  // 3 prefix -
    4,  // 4 -
    3,  // 5 *
    3,  // 6 /
    3,  // 7 division giving 0
    2,  // 8 ^
    5, 5, 5, 5, 5, 5,  // 9..14 comparisons
    7,  // 15 AND
    8,  // 16 OR
    6,  // 17 NOT
    8,  // 18 XOR
    10, // 19 EQV
    9,  // 20 IMP
    0, 0,
};

// The reduce table: [arriving][stacked] = 1 when the stacked operator is
// applied first (its level at or above the arriving one's). Left association
// follows from "at": equal levels apply the stacked one.
constexpr std::array<std::array<uint8_t, 21>, 21> make_reduce() {
  std::array<std::array<uint8_t, 21>, 21> t{};
  for (int a = 0; a < 21; ++a)
    for (int s = 0; s < 21; ++s) t[a][s] = kLevel[s] != 0 && kLevel[s] <= kLevel[a] ? 1 : 0;
  return t;
}
constexpr auto kReduce = make_reduce();

// Binary and prefix operator codes of token classes 5..17.
constexpr int kBinaryMap[13] = {0, 4, 5, 8, 6, 7, 1, 9, 10, 12, 14, 11, 13};
constexpr int kPrefixMap[13] = {2, 3, 5, 8, 6, 0, 1, 9, 10, 12, 14, 11, 13};

// Actions of the main machine.
enum : uint8_t {
  kActNone = 0,
  kActParen = 1,
  kActOperand = 2,
  kActPrefix = 3,
  kActBinary = 4,
  kActSubstring = 5,
  kActArguments = 6,
  kActEnd = 7,
  kActMissing = 8,
  kActFail = 9,
};
struct Step {
  uint8_t action;
  uint8_t next;  // state value (row * 6)
};
// [state row][input class]
constexpr Step kMachine[4][6] = {
    {{8, 18}, {2, 12}, {1, 12}, {2, 6}, {3, 0}, {8, 18}},   // 0 operand expected
    {{0, 12}, {0, 12}, {6, 12}, {0, 12}, {0, 12}, {0, 12}},  // 6 after a name
    {{7, 18}, {7, 18}, {5, 12}, {7, 18}, {7, 18}, {4, 0}},   // 12 after an operand
    {{9, 18}, {9, 18}, {9, 18}, {9, 18}, {9, 18}, {9, 18}},  // 18 never entered
};

// Argument-list machine: [state row][class - 18], action and value.
enum : uint8_t {
  kArgMove = 0,
  kArgPart = 1,
  kArgFail = 2,
  kArgSubstring = 3,
  kArgError = 4,
  kArgClose = 5,
  kArgOpen = 6,
};
struct ArgStep {
  uint8_t action;
  uint8_t value;  // next state value (row * 5), or the error code
};
constexpr ArgStep kArgMachine[12][5] = {
    {{6, 5}, {4, 28}, {4, 28}, {4, 28}, {4, 28}},    // 0 start
    {{0, 10}, {0, 35}, {0, 35}, {0, 35}, {0, 40}},   // 5
    {{4, 27}, {5, 35}, {0, 25}, {0, 15}, {1, 50}},   // 10 after the first argument
    {{0, 35}, {0, 35}, {0, 35}, {1, 20}, {0, 35}},   // 15 comma
    {{4, 29}, {5, 35}, {4, 29}, {0, 15}, {4, 29}},   // 20 after a later argument
    {{0, 35}, {0, 35}, {1, 30}, {0, 35}, {0, 35}},   // 25 colon
    {{4, 29}, {3, 35}, {4, 29}, {4, 29}, {4, 29}},   // 30 after the last position
    {{2, 35}, {2, 35}, {2, 35}, {2, 35}, {2, 35}},   // 35 unreachable
    {{0, 35}, {0, 35}, {0, 35}, {0, 35}, {1, 45}},   // 40 after "(#"
    {{4, 27}, {5, 35}, {0, 25}, {4, 27}, {1, 50}},   // 45 after the first "#" part
    {{4, 27}, {5, 35}, {4, 27}, {4, 27}, {1, 55}},   // 50 after a second part
    {{4, 27}, {5, 35}, {4, 27}, {4, 27}, {4, 29}},   // 55 after a third part
};

// ---- tokens ---------------------------------------------------------------------

void advance(TOKEN_REC& token) {
  if (&token == &current_token()) next_token();
  else expand_macros(token);
}

bool is_end_of_line(int cls) {
  return cls == TK_EOL || cls == TK_EOF || cls == TK_COMMENT || cls == TK_SEPARATOR || cls == TK_SEMICOLON;
}

// Consumes a "," and, when the line ends behind it, continues on the next line.
void accept_comma(TOKEN_REC& token) {
  if (&token == &current_token()) {
    (void)comma$accept();
    return;
  }
  expand_macros(token);
  if (token.cls == TK_EOL || token.cls == TK_COMMENT) {
    source$next_line(0);
    expand_macros(token);
  }
}

// Every parser error: reported at the column, the code generator's
// half-built stream dropped, counted.
void parse_error(int code, int column) {
  (void)compile$error(code, column);
  codegen$reset();
  ++expr$error_count();
}

bool is_name_class(int cls) {
  return cls == TK_UNDERSCORE_NAME || cls == TK_NAME || cls == TK_STRING_NAME || cls == TK_INT_NAME ||
         cls == TK_QUERY_NAME;
}

EXPR_NODE* make_literal(TOKEN_REC& token) {
  insights$literal();
  const int type = token$data_type(token.cls);
  const bool is_string = type == kString;
  EXPR_NODE* node = expr$new_node(is_string ? size_t(token.length) + 1 : 0);
  node->optype = kExprLiteral;
  node->gives = type;
  node->column = uint32_t(token.column);
  node->flags = kExprConstant;
  if (is_string) {
    node->set_od_int(token.length);
    std::memcpy(node->text(), token.text, size_t(token.length));
    node->text()[token.length] = 0;
  } else if (type == kInteger) {
    int32_t value = 0;
    if (!runtime::parse_int32(&value, token.length, token.text)) {
      expr$free_tree(node);
      parse_error(status::ILLINT, token.column);
      return nullptr;
    }
    node->set_od_int(value);
  } else {
    numeric::REAL value{};
    if (numeric::text_to_real(value, token.length, token.text) != 0) {
      expr$free_tree(node);
      parse_error(status::ILLNUM, token.column);
      return nullptr;
    }
    node->set_od_real(value);
  }
  return node;
}

EXPR_NODE* make_name(TOKEN_REC& token) {
  int cls = token.cls;
  if (cls == TK_UNDERSCORE_NAME) {
    if (token.length <= 2) {
      // "_" and "_X" are ordinary names; the second character gives the type.
      const char second = token.length == 2 ? token.text[1] : 0;
      cls = second == '$' ? TK_STRING_NAME : second == '%' ? TK_INT_NAME : second == '?' ? TK_QUERY_NAME : TK_NAME;
    } else {
      if (!token$reserved_word(token) || token.reserved->word_class != kSystemVariable) {
        parse_error(status::BADSPCNAM, token.column);
        return nullptr;
      }
      EXPR_NODE* node = expr$new_node(0);
      node->optype = kExprSpecialVar;
      node->column = uint32_t(token.column);
      node->set_od_pointer(token.reserved);
      return node;
    }
  }
  int32_t ref = 0;
  SYMBOL_REC* rec = symbol$find_or_add(token.view(), token$data_type(cls), ref, false, false, kModeSource);
  if (rec->first_appearance == nullptr) rec->first_appearance = compile_position().source_line;
  if (cls == TK_QUERY_NAME) rec->name_flags |= kNameQuery;
  EXPR_NODE* node = expr$new_node(0);
  node->optype = kExprSymbol;
  node->column = uint32_t(token.column);
  node->symref = ref;
  node->symbol = rec;
  node->set_od_int(ref);
  return node;
}

// Raises parent's height to stand above child; saturates one past the limit.
void raise_height(EXPR_NODE* parent, const EXPR_NODE* child) {
  const int h = std::min<int>(int(child->height) + 1, kExprHeightLimit + 1);
  if (h > int(parent->height)) parent->height = uint16_t(h);
}

// A tree past the height limit: error 111 at the node's column; true then.
bool too_high(const EXPR_NODE* node) {
  if (node == nullptr || int(node->height) <= kExprHeightLimit) return false;
  parse_error(status::LVALTOOCOMPLX, int(node->column));
  return true;
}

// Open parentheses and argument lists of the expressions being parsed; one
// per active expr$parse call.
int g_nesting = 0;
struct NestingLevel {
  NestingLevel() { ++g_nesting; }
  ~NestingLevel() { --g_nesting; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
};

// Appends one parsed expression (mode 0) to parent; false after an error.
bool parse_part(TOKEN_REC& token, EXPR_NODE* parent) {
  EXPR_NODE* part = expr$parse(token, kParseNormal);
  if (part == nullptr) return false;
  expr_list_append(&parent->children, part);
  raise_height(parent, part);
  return !too_high(parent);
}

EXPR_NODE* top(EXPR_NODE* stack) { return expr_list_first(&stack->children); }

}  // namespace

int& expr$error_count() {
  static int count = 0;
  return count;
}

int expr_operator_level(int code) { return code >= 0 && code < kExprOperatorCount ? kLevel[code] : 0; }

int token$reserved_word(TOKEN_REC& token) {
  if (token.length == 0) {
    token.reserved = nullptr;
    token.looked_up = true;
    return 0;
  }
  return token_keyword_id(token) >= 0 ? 1 : 0;
}

int token$binary_op(TOKEN_REC& token) {
  if (token.cls >= TK_PLUS && token.cls <= TK_GE) return kBinaryMap[token.cls - TK_PLUS];
  if (is_name_class(token.cls) && token$reserved_word(token) &&
      (token.reserved->word_class == kLogical || token.reserved->word_class == kNot))
    return token.reserved->expr_code;
  return -1;
}

int token$prefix_op(TOKEN_REC& token) {
  if (token.cls >= TK_PLUS && token.cls <= TK_GE) return kPrefixMap[token.cls - TK_PLUS];
  return token$binary_op(token);
}

int expr_input_class(TOKEN_REC& token, int state, int mode) {
  const int cls = token.cls;
  switch (cls) {
    case TK_STRING: case TK_INT_LITERAL: case TK_REAL_LITERAL: case TK_NUMBER:
      return kInputLiteral;
    case TK_LPAREN:
      return kInputOpen;
    case TK_UNDERSCORE_NAME: case TK_NAME: case TK_STRING_NAME: case TK_INT_NAME: case TK_QUERY_NAME:
      if (token$reserved_word(token)) {
        if (token.reserved->word_class == kNot) return kInputPrefix;
        if (token.reserved->word_class == kLogical) return kInputBinary;
      }
      return kInputName;
    case TK_PLUS: case TK_MINUS:
      return state == 0 ? kInputPrefix : kInputBinary;
    case TK_EQ:
      return mode == kParseTarget ? kInputEnd : kInputBinary;
    default:
      if (cls >= TK_STAR && cls <= TK_GE) return kInputBinary;  // 7..11, 13..17
      return kInputEnd;
  }
}

EXPR_NODE* expr$make_node(TOKEN_REC& token, int input_class) {
  switch (input_class) {
    case kInputLiteral:
      return make_literal(token);
    case kInputName:
      return make_name(token);
    case kInputPrefix:
    case kInputBinary: {
      EXPR_NODE* node = expr$new_node(0);
      node->optype = input_class == kInputPrefix ? kExprUnary : kExprInfix;
      node->column = uint32_t(token.column);
      node->set_od_int(input_class == kInputPrefix ? token$prefix_op(token) : token$binary_op(token));
      return node;
    }
    default:
      compiler_sys_fail("expr$make_node: no node for this input class");
  }
}

void expr$reduce(EXPR_NODE* operators, EXPR_NODE* operands) {
  EXPR_NODE* op = expr_list_remove_first(&operators->children);
  EXPR_NODE* right = expr_list_remove_first(&operands->children);
  if (op == nullptr || right == nullptr) compiler_sys_fail("expr$reduce: empty parser stack");
  expr_list_insert_head(&op->children, right);
  raise_height(op, right);
  if (op->optype == kExprInfix) {
    EXPR_NODE* left = expr_list_remove_first(&operands->children);
    if (left == nullptr) compiler_sys_fail("expr$reduce: infix operator without a left operand");
    expr_list_insert_head(&op->children, left);
    raise_height(op, left);
  }
  expr_list_insert_head(&operands->children, op);
}

void expr$make_substring(EXPR_NODE* operands) {
  EXPR_NODE* x = expr_list_remove_first(&operands->children);
  EXPR_NODE* sub = expr$new_node(0);
  sub->optype = kExprSubstring;
  sub->gives = kString;
  EXPR_NODE* last = expr_list_remove_last(&x->children);
  EXPR_NODE* first = expr_list_remove_last(&x->children);
  expr_list_insert_head(&sub->children, last);
  expr_list_insert_head(&sub->children, first);
  expr_list_insert_head(&sub->children, x);
  raise_height(sub, x);
  raise_height(sub, first);
  raise_height(sub, last);
  sub->column = first->column;
  expr_list_insert_head(&operands->children, sub);
}

int expr$argument_list(TOKEN_REC& token, EXPR_NODE* operands) {
  EXPR_NODE* x = top(operands);
  int state = 0;
  while (true) {
    if (token.cls < TK_LPAREN || token.cls > TK_HASH) {
      parse_error(status::ILLDELIM, token.column);
      return -1;
    }
    const ArgStep step = kArgMachine[state / 5][token.cls - TK_LPAREN];
    switch (step.action) {
      case kArgMove:
        state = step.value;
        break;
      case kArgPart:
        if (token.cls == TK_COMMA) accept_comma(token);
        else advance(token);
        if (!parse_part(token, x)) return -1;
        state = step.value;
        break;
      case kArgSubstring:
        advance(token);
        expr$make_substring(operands);
        return too_high(top(operands)) ? -1 : 0;
      case kArgError:
        parse_error(step.value, token.column);
        return -1;
      case kArgClose:
        advance(token);
        return 0;
      case kArgOpen:
        advance(token);
        if (token.cls == TK_HASH) {
          x->flags |= kExprFieldExpr;
          state = 40;  // the "#" is taken by the next step
        } else {
          if (!parse_part(token, x)) return -1;
          state = 10;
        }
        break;
      default:
        compiler_sys_fail("expr$argument_list: unreachable state");
    }
  }
}

EXPR_NODE* expr$parse(TOKEN_REC& token, int mode) {
  const NestingLevel level;
  if (g_nesting > kExprNestingLimit + 1) {  // the outermost expression is not a nesting
    parse_error(status::LVALTOOCOMPLX, token.column);
    return nullptr;
  }
  EXPR_NODE* operands = expr$new_node(0);
  EXPR_NODE* operators = expr$new_node(0);
  // Frees both stacks and all they hold; the error was reported and counted.
  auto fail = [&]() -> EXPR_NODE* {
    expr$free_tree(operands);
    expr$free_tree(operators);
    return nullptr;
  };
  auto error = [&](int code) -> EXPR_NODE* {
    parse_error(code, token.column);
    return fail();
  };

  int state = 0;
  while (true) {
    const int input = expr_input_class(token, state, mode);
    const Step step = kMachine[state / 6][input];
    switch (step.action) {
      case kActNone:
        break;
      case kActParen: {
        advance(token);
        EXPR_NODE* inner = expr$parse(token, kParseNormal);
        if (inner == nullptr) return fail();
        expr_list_insert_head(&operands->children, inner);
        if (token.cls != TK_RPAREN) return error(status::NORPAREN);
        advance(token);
        break;
      }
      case kActOperand: {
        EXPR_NODE* node = expr$make_node(token, input);
        if (node == nullptr) return fail();
        expr_list_insert_head(&operands->children, node);
        advance(token);
        break;
      }
      case kActPrefix:
        expr_list_insert_head(&operators->children, expr$make_node(token, kInputPrefix));
        advance(token);
        break;
      case kActBinary: {
        EXPR_NODE* node = expr$make_node(token, kInputBinary);
        const int code = node->od_int();
        while (EXPR_NODE* stacked = top(operators)) {
          const int s = stacked->od_int();
          if (s < 0 || s > 20 || code < 0 || code > 20 || !kReduce[code][s]) break;
          expr$reduce(operators, operands);
          if (too_high(top(operands))) {
            expr$free_tree(node);
            return fail();
          }
        }
        expr_list_insert_head(&operators->children, node);
        advance(token);
        // An operator at the end of a line continues the expression on the next.
        if (is_end_of_line(token.cls)) {
          source$next_line(0);
          advance(token);
        }
        break;
      }
      case kActSubstring: {
        advance(token);
        EXPR_NODE* x = top(operands);
        if (!parse_part(token, x)) return fail();
        if (token.cls != TK_COLON) return error(status::NOCOLON);
        advance(token);
        if (!parse_part(token, x)) return fail();
        if (token.cls != TK_RPAREN) return error(status::NORPAREN);
        advance(token);
        expr$make_substring(operands);
        if (too_high(top(operands))) return fail();
        break;
      }
      case kActArguments:
        if (expr$argument_list(token, operands) != 0) return fail();
        break;
      case kActEnd: {
        while (!expr_list_empty(&operators->children)) {
          // A prefix operator needs one operand, an infix two.
          EXPR_NODE* op = top(operators);
          const int need = op->optype == kExprInfix ? 2 : 1;
          int have = 0;
          for (EXPR_NODE* n = top(operands); n != nullptr && have < need; n = expr_list_next(&operands->children, n))
            ++have;
          if (have < need) return error(status::BADEXPR);
          expr$reduce(operators, operands);
          if (too_high(top(operands))) return fail();
        }
        EXPR_NODE* root = expr_list_remove_first(&operands->children);
        if (root == nullptr || !expr_list_empty(&operands->children)) {
          if (root != nullptr) expr_list_insert_head(&operands->children, root);
          return error(status::BADEXPR);
        }
        expr$free_tree(operands);
        expr$free_tree(operators);
        return root;
      }
      case kActMissing:
        if (token.cls == TK_PERCENT) {
          advance(token);
          if (token.cls == TK_NAME && token.view() == "DEBUG") {
            if (compile_modes().start_mode == 4) return error(status::DEBUGCODE);
            advance(token);
            continue;  // %DEBUG in front of an operand is ignored: still state 0
          }
        }
        return error(status::NEEDOPND);
      default:
        compiler_sys_fail("expr$parse: state 18 entered");
    }
    state = step.next;
  }
}

int compile$expression_with(TOKEN_REC& token, int type, PCODE_INSTR*& out, int32_t& result) {
  expr$error_count() = 0;
  EXPR_NODE* tree = expr$parse(token, kParseNormal);
  if (tree == nullptr) return 0;
  verify$expression(tree);
  if (type != 0 && expr$error_count() == 0) COERCE(type, tree);
  if (expr$error_count() != 0) {
    expr$free_tree(tree);
    codegen$reset();
    return 0;
  }
  int gives = 0;
  int32_t ref = -1;
  PCODE_INSTR* instr = gen_rvalue(tree, gives, ref);
  if (expr$error_count() != 0) return 0;
  out = instr;
  result = ref;
  return 1;
}

}  // namespace tv::compiler
