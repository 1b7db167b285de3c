// Expression checks: typing by the operator table, names resolved to
// variables, arrays, table fields and functions, INTEGER/REAL conversions,
// the negation and NOT rewrites and the regrouping of commutative operators.
#include "compiler/expr_check.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "compiler/cluster_parser.h"
#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/expr_parser.h"
#include "compiler/intrinsic_descrip.h"
#include "compiler/reserved_words.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

int32_t g_last_reference = -1;

enum class Hook : uint8_t { NONE, UPLUS, UMINUS, MINUS, NOT, COMMOP };

struct CheckRow {
  uint8_t operand_class;  // 0 from the operands, 1 INTEGER, 2 REAL, 3 STRING
  Hook hook;
};

// op$table, the columns the checks read.
constexpr CheckRow kCheckRows[kExprOperatorCount] = {
    {0, Hook::NONE},   {3, Hook::NONE},   {0, Hook::UPLUS},  {0, Hook::UMINUS}, {0, Hook::MINUS},
    {0, Hook::COMMOP}, {0, Hook::NONE},   {0, Hook::NONE},   {0, Hook::NONE},   {0, Hook::NONE},
    {0, Hook::NONE},   {0, Hook::NONE},   {0, Hook::NONE},   {0, Hook::NONE},   {0, Hook::NONE},
    {1, Hook::COMMOP}, {1, Hook::COMMOP}, {1, Hook::NOT},    {1, Hook::COMMOP}, {1, Hook::COMMOP},
    {1, Hook::NONE},   {1, Hook::NONE},   {2, Hook::NONE},
};

bool is_comparison(int op) { return op >= kOpEqual && op <= kOpNotEqual; }

// op$result_types: the result of an operator for operand index 1..3; 0 marks
// a data type mismatch (no operator gives a dynamic result by index).
int result_type(int op, int index) {
  if (is_comparison(op)) return kInteger;
  if (op == kOpConcat) return index == kString ? kString : 0;
  if (op >= kOpAnd && op <= kOpImp) return index == kInteger ? kInteger : 0;
  if (op == kOpIntToReal) return kReal;
  if (op == kOpRealToInt) return kInteger;
  return index == kInteger ? kInteger : index == kReal ? kReal : 0;
}

void check_error(int code, const EXPR_NODE* node, std::string_view text = {}) {
  ++expr$error_count();
  codegen$reset();
  if (text.empty()) compile$error(code, static_cast<int>(node->column));
  else compile$error_text(code, static_cast<int>(node->column), text);
}

void note(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

std::vector<EXPR_NODE*> take_children(EXPR_NODE* n) {
  std::vector<EXPR_NODE*> kids;
  while (EXPR_NODE* c = expr_list_remove_first(&n->children)) kids.push_back(c);
  return kids;
}
void put_back(EXPR_NODE* n, const std::vector<EXPR_NODE*>& kids) {
  for (EXPR_NODE* c : kids) expr_list_append(&n->children, c);
}

// verify$constant_flag: CONSTANT exactly when every child is.
void constant_rule(EXPR_NODE* n) {
  bool constant = true;
  for (EXPR_NODE* c = expr_first_child(n); c; c = expr_next_child(n, c))
    if (!(c->flags & kExprConstant)) constant = false;
  if (constant) n->flags |= kExprConstant;
  else n->flags &= static_cast<uint8_t>(~kExprConstant);
}

// Applies COERCE to every child in place.
void coerce_children(EXPR_NODE* n, int type) {
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE*& c : kids) COERCE(type, c);
  put_back(n, kids);
}
void coerce_child(EXPR_NODE* n, size_t index, int type) {
  std::vector<EXPR_NODE*> kids = take_children(n);
  if (index < kids.size()) COERCE(type, kids[index]);
  put_back(n, kids);
}

// A name's reserved word of word class 0 (a built-in function), or null.
const KEYWORD_REC* function_word(SYMBOL_REC* s) {
  const KEYWORD_REC* kw = nullptr;
  if (!s || !keyword$find(s->view(), &kw) || !kw) return nullptr;
  return kw->word_class == kFunction ? kw : nullptr;
}

void mark_used(SYMBOL_REC* s) {
  s->usage |= kUsageDeclaredScalar | kUsageDeclared;
  s->usage &= static_cast<uint8_t>(~kUsageMentioned);
  s->name_flags &= static_cast<uint8_t>(~kNameNew);
}

void verify$intrinsic(EXPR_NODE* n, int fn, bool keep_kind) {
  if (fn < 0 || fn >= kIntrinsicCount) compiler_sys_fail("verify$intrinsic: function number out of range");
  const IFUNC_DESCRIP& d = ifunc$descrip[fn];
  if (!keep_kind) n->optype = kExprInternalFunction;
  const int count = expr_child_count(n);
  n->set_od_int(fn, 0);
  n->set_od_int(count, 1);
  n->gives = d.result < 0 ? -d.result : d.result;
  if (count < d.min_args || count > d.max_args) {
    char text[96];
    if (d.min_args == d.max_args && d.min_args == 1)
      std::snprintf(text, sizeof text, "Expected %d argument, but got %d", d.min_args, count);
    else if (d.min_args == d.max_args)
      std::snprintf(text, sizeof text, "Expected %d arguments, but got %d", d.min_args, count);
    else
      std::snprintf(text, sizeof text, "Expected %d to %d arguments, but got %d", d.min_args, d.max_args, count);
    check_error(status::WRONGNUMARGS, n, text);
  }
  std::vector<EXPR_NODE*> kids = take_children(n);
  const size_t limit = std::min<size_t>(kids.size(), d.max_args);
  for (size_t i = 0; i < limit; ++i) {
    const int t = d.arg_types[i];
    if (t >= kInteger && t <= kString) COERCE(t, kids[i]);
  }
  put_back(n, kids);
  if (!(d.flag & kIntrinsicNoFold)) constant_rule(n);
  else n->flags &= static_cast<uint8_t>(~kExprConstant);
}

constexpr int kOpSize = 259;  // SIZE

void verify$array_arg_function(EXPR_NODE* n, int fn) {
  const IFUNC_DESCRIP& d = ifunc$descrip[fn];
  n->optype = kExprInternalFunction;
  const int count = expr_child_count(n);
  n->set_od_int(fn, 0);
  n->set_od_int(count, 1);
  n->gives = d.result < 0 ? -d.result : d.result;
  if (count < d.min_args || count > d.max_args) {
    char text[96];
    std::snprintf(text, sizeof text, "Expected %d to %d arguments, but got %d", d.min_args, d.max_args, count);
    check_error(status::WRONGNUMARGS, n, text);
  }
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (size_t i = 0; i < kids.size() && i < d.max_args; ++i) {
    const int t = d.arg_types[i];
    if (t == kArgArray || t == static_cast<int8_t>(0xF4)) {
      EXPR_NODE* c = kids[i];
      SYMBOL_REC* s = c->optype == kExprSymbol ? symbol$record(c->symref) : nullptr;
      int cluster = 0, column = 0;
      // SIZE also counts the rows of a cluster through one of its columns.
      const bool column_size = fn == kOpSize - kIntrinsicFirstOp && s && s->storage_kind == kStorageScalar &&
                               cluster$column_of(c->symref, cluster, column);
      const bool named =
          s && (s->storage_kind == kStorageArray || s->storage_kind == kStorageCluster || column_size);
      if (named && !expr_list_empty(&c->children)) check_error(status::SUBNOTALLOW, c);
      else if (!named) check_error(status::NEEDARY, c);
      else c->gives = s->dtype;
    } else if (t >= 0 && t <= 127) {
      verify$tree(kids[i]);
      if (t >= kInteger && t <= kString) COERCE(t, kids[i]);
    } else {
      compiler_sys_fail("verify$array_arg_function: unknown argument type");
    }
  }
  put_back(n, kids);
  constant_rule(n);
}

void verify$structure_field(EXPR_NODE* n, SYMBOL_REC* s) {
  mark_used(s);
  const int32_t ref = n->symref;
  if (expr_list_empty(&n->children)) {
    check_error(status::ILLSTRFLD, n);
    return;
  }
  std::vector<EXPR_NODE*> kids = take_children(n);
  EXPR_NODE*& field = kids[0];
  if (field->optype == kExprSymbol && !(n->flags & kExprFieldExpr)) {
    if (!expr_list_empty(&field->children)) {
      check_error(status::NOSUBSCRIPTS, field);
    } else {
      SYMBOL_REC* fs = symbol$record(field->symref);
      std::string_view name = fs ? fs->view() : std::string_view{};
      if (fs) mark_used(fs);
      EXPR_NODE* lit = expr$new_node(name.size() + 1);
      lit->optype = kExprLiteral;
      lit->gives = kString;
      lit->flags = kExprConstant;
      lit->column = field->column;
      lit->set_od_int(static_cast<int32_t>(name.size()), 0);
      for (size_t i = 0; i < name.size(); ++i) lit->text()[i] = name[i];
      lit->text()[name.size()] = '\0';
      expr$free_tree(field);
      field = lit;
      n->flags |= kExprFieldExpr;
    }
  } else {
    verify$tree(field);
  }
  for (size_t i = 1; i < kids.size(); ++i) {
    if (i >= 3) {
      check_error(status::ILLSTRFLD, kids[i]);
      continue;
    }
    verify$tree(kids[i]);
    COERCE(kInteger, kids[i]);
  }
  put_back(n, kids);
  n->optype = kExprStructure;
  n->gives = kDynamic;
  g_last_reference = ref;
}

void verify$user_function(EXPR_NODE* n, SYMBOL_REC* s) {
  const int dtype = s->dtype;
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE*& c : kids) {
    SYMBOL_REC* cs = c->optype == kExprSymbol ? symbol$record(c->symref) : nullptr;
    if (cs && cs->storage_kind == kStorageArray && expr_list_empty(&c->children)) {
      c->optype = kExprArray;
      c->gives = cs->dtype;
    } else {
      verify$tree(c);
    }
  }
  put_back(n, kids);
  n->optype = kExprUserFunction;
  n->gives = dtype;
}

void verify$scalar(EXPR_NODE* n, SYMBOL_REC* s) {
  n->gives = s->dtype;
  if (s->usage & kUsageNotVariable) g_last_reference = n->symref;
  switch (s->storage_kind) {
    case kStorageNone:
    case kStorageDeclared: {
      const KEYWORD_REC* kw = function_word(s);
      if (kw && ifunc$descrip[kw->expr_code].min_args == 0) {
        s->storage_kind = kStorageDeclared;
        verify$intrinsic(n, kw->expr_code, false);
        return;
      }
      s->storage_kind = kStorageScalar;
      alloc$variable(s);
      break;
    }
    case kStorageScalar:
      if (s->value == kNoStorage || s->value == nullptr) alloc$variable(s);
      break;
    case kStorageArray:
    case kStorageTable:
      check_error(status::CANTBESCALAR, n);
      break;
    case kStorageCluster:
      break;
    default:
      compiler_sys_fail("verify$scalar: storage kind " + std::to_string(s->storage_kind));
  }
}

void verify$subscripted(EXPR_NODE* n, SYMBOL_REC* s) {
  if (n->flags & kExprFieldExpr) {
    if (s->storage_kind == kStorageTable) verify$structure_field(n, s);
    else check_error(status::NEEDTABLE, n);
    return;
  }
  if (s->storage_kind == kStorageArray) {
    if (expr_child_count(n) != s->dimensions) check_error(status::WRONGNUMDIMS, n);
    coerce_children(n, kInteger);
    n->optype = kExprArray;
    n->gives = s->dtype;
    return;
  }
  if (const KEYWORD_REC* kw = function_word(s)) {
    mark_used(s);
    if (s->storage_kind == kStorageNone) s->storage_kind = kStorageDeclared;
    verify$intrinsic(n, kw->expr_code, false);
    return;
  }
  std::string name(s->view());
  check_error(status::NODECLARE, n, name + "()");
}

// PROPOGATE$UMINUS: moves a node's negation into its operands; false when
// the operator cannot carry it.
bool propagate_uminus(EXPR_NODE* n) {
  const int op = n->od_int(0);
  if (op > kOpRealToInt || op < 0) compiler_sys_fail("PROPOGATE$UMINUS called w/ unknown operator");
  if (op == kOpAdd) {
    n->flags &= static_cast<uint8_t>(~kExprUminus);
    for (EXPR_NODE* c = expr_first_child(n); c; c = expr_next_child(n, c)) c->flags ^= kExprUminus;
    return true;
  }
  if (op == kOpMultiply || op == kOpIntToReal || op == kOpRealToInt) {
    n->flags &= static_cast<uint8_t>(~kExprUminus);
    if (EXPR_NODE* c = expr_first_child(n)) c->flags ^= kExprUminus;
    return true;
  }
  return false;
}

void operator_types(EXPR_NODE*& n);

// COMMOP: regroups a chain of one commutative operator so that its constant
// operands meet under one CONSTANT node.
void commop(EXPR_NODE* n) {
  if (n->flags & kExprConstant) return;
  if (n->optype != kExprInfix) {
    note("Verify$commop$hook got non-infix expr.");
    return;
  }
  const int op = n->od_int(0);
  // The chain's operand type as typed before regrouping: REAL when any operand
  // is REAL. A regrouped pair of INTEGER operands inside a REAL chain must still
  // be computed as REAL; typed as INTEGER it would wrap where the chain as
  // written does not (X * 2147483647% * 3% is X times 6442450941).
  const int chain_type = n->takes;
  auto keep_chain_type = [chain_type](EXPR_NODE* group) {
    if (chain_type == kReal && group->gives == kInteger) {
      coerce_children(group, kReal);
      group->takes = kReal;
      group->gives = kReal;
    }
  };
  std::vector<EXPR_NODE*> constants, variables, absorbed;
  std::deque<EXPR_NODE*> todo;
  for (EXPR_NODE* c : take_children(n)) todo.push_back(c);
  while (!todo.empty()) {
    EXPR_NODE* c = todo.front();
    todo.pop_front();
    if ((c->flags & kExprCoercion) && (c->optype == kExprUnary)) {
      // A converted chain of the same operator (an INTEGER product inside a
      // REAL product) stays one operand: INTEGER arithmetic wraps, so its
      // operands may not be mixed with the REAL chain's.
      const EXPR_NODE* inner = expr_first_child(c);
      if (inner && inner->optype == kExprInfix && inner->od_int(0) == op &&
          !(inner->flags & (kExprConstant | kExprVariable))) {
        c->flags |= kExprVariable;
        variables.push_back(c);
        continue;
      }
      if ((c->flags & kExprUminus) && !propagate_uminus(c))
        note("COMMOP: Don't know how to propogate uminus through coercion");
      EXPR_NODE* operand = expr_list_remove_first(&c->children);
      expr$free_tree(c);
      if (operand) todo.push_front(operand);
      continue;
    }
    if (c->flags & kExprConstant) {
      constants.push_back(c);
      continue;
    }
    if (c->optype == kExprInfix && c->od_int(0) == op && !(c->flags & kExprVariable)) {
      if (!(c->flags & kExprUminus) || propagate_uminus(c)) {
        std::vector<EXPR_NODE*> grand = take_children(c);
        for (size_t i = grand.size(); i-- > 0;) todo.push_front(grand[i]);
        absorbed.push_back(c);
        continue;
      }
    }
    c->flags |= kExprVariable;
    variables.push_back(c);
  }
  auto give = [](EXPR_NODE* parent, EXPR_NODE* a, EXPR_NODE* b) {
    expr_list_append(&parent->children, a);
    expr_list_append(&parent->children, b);
  };
  if (absorbed.empty() && constants.size() + variables.size() == 2) {
    if (!constants.empty()) {
      give(n, constants[0], variables[0]);
    } else {
      give(n, variables[1], variables[0]);
      n->flags |= kExprVariable;
    }
  } else if (absorbed.size() == 1 && constants.size() == 2 && variables.size() == 1) {
    EXPR_NODE* a = absorbed[0];
    a->flags = static_cast<uint8_t>((a->flags & ~(kExprVariable | kExprUminus)) | kExprConstant);
    give(a, constants[0], constants[1]);
    operator_types(a);
    keep_chain_type(a);
    give(n, a, variables[0]);
  } else if (absorbed.size() == 1 && constants.size() == 1 && variables.size() == 2) {
    EXPR_NODE* a = absorbed[0];
    a->flags = static_cast<uint8_t>((a->flags & ~(kExprConstant | kExprUminus)) | kExprVariable);
    give(a, variables[0], variables[1]);
    operator_types(a);
    keep_chain_type(a);
    give(n, constants[0], a);
  } else if (absorbed.size() == 2 && constants.size() == 2 && variables.size() == 2) {
    EXPR_NODE* a = absorbed[0];
    EXPR_NODE* b = absorbed[1];
    a->flags = static_cast<uint8_t>((a->flags & ~(kExprVariable | kExprUminus)) | kExprConstant);
    b->flags = static_cast<uint8_t>((b->flags & ~(kExprConstant | kExprUminus)) | kExprVariable);
    give(a, constants[0], constants[1]);
    give(b, variables[0], variables[1]);
    operator_types(a);
    operator_types(b);
    keep_chain_type(a);
    keep_chain_type(b);
    give(n, a, b);
  } else {
    // Only a tree that already failed its checks has other shapes (a child
    // chain left ungrouped by its own error). Rebuild it as a left-deep chain
    // so that every node stays in the tree and is freed with it.
    if (expr$error_count() == 0) note("COMMOP: Got <0 or >2 operators");
    std::vector<EXPR_NODE*> leaves = constants;
    leaves.insert(leaves.end(), variables.begin(), variables.end());
    if (leaves.size() != absorbed.size() + 2) compiler_sys_fail("COMMOP: Got <0 or >2 operators");
    EXPR_NODE* chain = leaves[0];
    for (size_t i = 1; i < leaves.size(); ++i) {
      EXPR_NODE* node = i + 1 < leaves.size() ? absorbed[i - 1] : n;
      give(node, chain, leaves[i]);
      if (node != n) {
        node->flags &= static_cast<uint8_t>(~(kExprConstant | kExprVariable | kExprUminus));
        constant_rule(node);
        operator_types(node);
      }
      chain = node;
    }
  }
  operator_types(n);
}

// verify$operator_types: settles takes and gives and converts the operands.
void operator_types(EXPR_NODE*& n) {
  EXPR_NODE* l = expr_first_child(n);
  if (!l) return;
  EXPR_NODE* r = n->optype == kExprInfix ? expr_next_child(n, l) : l;
  if (!r) r = l;
  int op = n->od_int(0);
  if (op == kOpAdd && l->gives == kString && r->gives == kString) {
    op = kOpConcat;
    n->set_od_int(op, 0);
  }
  const int c = kCheckRows[op].operand_class;
  int index = c;
  if (c == 0 && (l->gives == kDynamic || r->gives == kDynamic)) {
    n->takes = kDynamic;
    if (is_comparison(op)) n->gives = kInteger;
    else if (l->gives == kReal || r->gives == kReal) n->gives = kReal;
    else if (l->gives == kString || r->gives == kString) n->gives = kString;
    else n->gives = kDynamic;
    return;
  }
  if (c == 0) {
    const bool ls = l->gives == kString, rs = r->gives == kString;
    if (ls != rs) {
      check_error(status::DTPMISMATCH, r, "Cannot mix numbers and strings");
      return;
    }
    index = ls ? kString : (l->gives == kReal || r->gives == kReal) ? kReal : kInteger;
  }
  const int result = result_type(op, index);
  if (result == 0) {
    if (op == kOpConcat) note("Expected a string expression, but got a numeric expression");
    check_error(status::DTPMISMATCH, l);
    return;
  }
  n->takes = index;
  n->gives = result;
  coerce_children(n, index);
}

void verify$operator(EXPR_NODE*& n) {
  constant_rule(n);
  const int errors = expr$error_count();
  operator_types(n);
  if (expr$error_count() != errors) return;
  switch (kCheckRows[n->od_int(0)].hook) {
    case Hook::NONE: break;
    case Hook::UPLUS: {
      EXPR_NODE* operand = expr_list_remove_first(&n->children);
      expr$free_tree(n);
      n = operand;
      break;
    }
    case Hook::UMINUS: {
      EXPR_NODE* operand = expr_list_remove_first(&n->children);
      expr$free_tree(n);
      operand->flags ^= kExprUminus;
      n = operand;
      break;
    }
    case Hook::MINUS: {
      EXPR_NODE* l = expr_first_child(n);
      EXPR_NODE* r = l ? expr_next_child(n, l) : nullptr;
      if (!r) {
        note("VERIFY$MINUS called with <> 2 children?");
        break;
      }
      r->flags ^= kExprUminus;
      n->set_od_int(kOpAdd, 0);
      break;
    }
    case Hook::NOT: {
      EXPR_NODE* operand = expr_first_child(n);
      if (!operand || (operand->flags & kExprUminus)) break;
      // NOT gives 1 for 0 and 0 for anything else, so NOT NOT y is y only
      // when y is itself a truth value (a NOT or a comparison); NOT NOT 5 is 1.
      EXPR_NODE* inner_operand = operand->optype == kExprUnary && operand->od_int(0) == kOpNot
                                     ? expr_first_child(operand)
                                     : nullptr;
      const bool truth_value =
          inner_operand && !(inner_operand->flags & kExprUminus) &&
          ((inner_operand->optype == kExprUnary && inner_operand->od_int(0) == kOpNot) ||
           (inner_operand->optype == kExprInfix && is_comparison(inner_operand->od_int(0))));
      if (truth_value) {
        expr_list_remove_first(&n->children);
        EXPR_NODE* inner = expr_list_remove_first(&operand->children);
        expr$free_tree(operand);
        expr$free_tree(n);
        n = inner;
      } else if (operand->optype == kExprInfix && is_comparison(operand->od_int(0))) {
        static constexpr int kInverse[6] = {kOpNotEqual, kOpGreaterEqual, kOpLessEqual,
                                            kOpGreater, kOpLess, kOpEqual};
        operand->set_od_int(kInverse[operand->od_int(0) - kOpEqual], 0);
        expr_list_remove_first(&n->children);
        expr$free_tree(n);
        n = operand;
      } else if (operand->optype > kExprTemporary) {
        compiler_sys_fail("VERIFY$NOT unknown optype");
      }
      break;
    }
    case Hook::COMMOP:
      commop(n);
      break;
  }
}

}  // namespace

int32_t& verify$last_reference() { return g_last_reference; }

void verify$expression(EXPR_NODE*& tree) {
  if (tree) verify$tree(tree);
}

namespace {

// The two halves of verify$tree around its recursion, kept out of line so that
// each level of a deep tree costs the stack only verify$tree's small frame.
// verify_before_children: names that take their children themselves (table
// fields, user and array-argument functions); true when n is done.
[[gnu::noinline]] bool verify_before_children(EXPR_NODE*& n) {
  if (n->optype == kExprSymbol) {
    SYMBOL_REC* s = symbol$record(n->symref);
    if (!s) compiler_sys_fail("verify$tree: symbol without a record");
    if (s->storage_kind == kStorageTable && !(n->flags & kExprFieldExpr)) {
      verify$structure_field(n, s);
      return true;
    }
    if (s->storage_kind == 5) {
      verify$user_function(n, s);
      return true;
    }
    if ((s->storage_kind == kStorageNone || s->storage_kind == kStorageScalar ||
         s->storage_kind == kStorageDeclared) && !expr_list_empty(&n->children)) {
      const KEYWORD_REC* kw = function_word(s);
      if (kw && ifunc$descrip[kw->expr_code].result < 0) {
        if (s->storage_kind == kStorageNone) s->storage_kind = kStorageDeclared;
        verify$array_arg_function(n, kw->expr_code);
        return true;
      }
    }
  }
  if (n->optype > kExprTemporary) {
    note("Verify$tree: Out of range optype!");
    compiler_sys_fail("verify$tree: out of range optype");
  }
  return false;
}

// verify_after_children: the node itself, its children already checked.
[[gnu::noinline]] void verify_after_children(EXPR_NODE*& n) {
  switch (n->optype) {
    case kExprLiteral:
      if (!expr_list_empty(&n->children)) check_error(status::NOSUBSCRIPTS, n);
      n->flags |= kExprConstant;
      break;
    case kExprSymbol: {
      SYMBOL_REC* s = symbol$record(n->symref);
      if (expr_list_empty(&n->children)) verify$scalar(n, s);
      else verify$subscripted(n, s);
      break;
    }
    case kExprInfix:
    case kExprUnary:
      verify$operator(n);
      break;
    case kExprSubstring:
      coerce_child(n, 0, kString);
      coerce_child(n, 1, kInteger);
      coerce_child(n, 2, kInteger);
      n->gives = kString;
      constant_rule(n);
      break;
    case kExprSpecialVar: {
      const auto* kw = static_cast<const KEYWORD_REC*>(n->od_pointer());
      verify$intrinsic(n, kw ? kw->expr_code : 0, true);
      break;
    }
    default:
      note("verify$tree:  Unexpected optype!");
      compiler_sys_fail("verify$tree: unexpected optype");
  }
}

}  // namespace

void verify$tree(EXPR_NODE*& n) {
  if (verify_before_children(n)) return;
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE*& c : kids) verify$tree(c);
  put_back(n, kids);
  verify_after_children(n);
}

void COERCE(int type, EXPR_NODE*& n) {
  const int t = n->gives;
  if (t == type) return;
  if (n->optype == kExprTemporary) note("COERCE:  Called to coerce a temporary?");
  if (t == kDynamic) {
    n->gives = type;
    return;
  }
  if (t == kString) {
    check_error(status::DTPMISMATCH, n, "Expected a numeric expression, but got a string expression");
    return;
  }
  if (type == kString) {
    note("Expected a string expression, but got a numeric expression");
    check_error(status::DTPMISMATCH, n);
    return;
  }
  // INTEGER <-> REAL: unwrap the opposite conversion, or wrap in a new one.
  const int undo = type == kInteger ? kOpIntToReal : kOpRealToInt;
  if ((n->flags & kExprCoercion) && n->optype == kExprUnary && n->od_int(0) == undo) {
    EXPR_NODE* operand = expr_list_remove_first(&n->children);
    if ((n->flags & kExprUminus) && operand) operand->flags ^= kExprUminus;
    expr$free_tree(n);
    n = operand;
    return;
  }
  EXPR_NODE* c = expr$new_node(0);
  c->optype = kExprUnary;
  c->set_od_int(type == kInteger ? kOpRealToInt : kOpIntToReal, 0);
  c->takes = t;
  c->gives = type;
  c->column = n->column;
  c->flags = static_cast<uint8_t>((n->flags & (kExprConstant | kExprVariable)) | kExprCoercion);
  expr_list_append(&c->children, n);
  n = c;
  constant_rule(n);
}

void verify$negation_node(EXPR_NODE*& n) {
  EXPR_NODE* neg = expr$new_node(0);
  neg->optype = kExprUnary;
  neg->set_od_int(kOpNegate, 0);
  neg->column = n->column;
  neg->gives = n->gives;
  neg->takes = n->gives;
  n->flags &= static_cast<uint8_t>(~kExprUminus);
  if (n->flags & kExprConstant) neg->flags |= kExprConstant;
  expr_list_append(&neg->children, n);
  n = neg;
}

}  // namespace tv::compiler
