// The expression code generator: streams (the instruction under construction),
// operator rows with their literal forms, node generation, constant folding and
// assignment targets.
#include "compiler/codegen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/expr_check.h"
#include "compiler/expr_code.h"
#include "compiler/intrinsic_descrip.h"
#include "compiler/expr_parser.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "compiler/symbol_table.h"
#include "compiler/temporaries.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

// ---- streams -------------------------------------------------------------
// A stream is one instruction under construction: the 48-byte header and the
// code appended so far. The main stream becomes an expression instruction of
// the pending line; the folding stream is run at once and dropped.

struct Stream {
  std::vector<unsigned char> bytes;
  bool has_code = false;
  bool open = false;
};

Stream g_main;
Stream g_fold;
Stream* g_current = &g_main;
std::vector<Stream*> g_stack;  // stream$push / stream$pop
FoldEvaluator g_fold_evaluator = nullptr;
bool g_folding = false;
bool g_debug = false;
int64_t g_literal_count = 0;
RvalueInfo g_field;  // remembered structure field reference

void stream$init(Stream& s) {
  s.bytes.assign(sizeof(PCODE_INSTR), 0);
  template_begin(s.bytes.data(), 37);
  s.has_code = false;
  s.open = true;
}

void stream$append(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  g_current->bytes.insert(g_current->bytes.end(), b, b + n);
  g_current->has_code = true;
}
void put16(int v) { int16_t x = static_cast<int16_t>(v); stream$append(&x, 2); }
void put32(int32_t v) { stream$append(&v, 4); }
void put8(int v) { uint8_t x = static_cast<uint8_t>(v); stream$append(&x, 1); }

// Appends the finished main stream to the pending line and empties it.
PCODE_INSTR* stream$finish(Stream& s) {
  PCODE_INSTR* instr = nullptr;
  if (s.open && s.has_code) {
    auto* block = static_cast<PCODE_INSTR*>(block_get(kPoolPcode, s.bytes.size()));
    std::memcpy(block, s.bytes.data(), s.bytes.size());
    block->next = block->prev = 0;
    PENDING_LINE& p = pending_line();
    queue_append(&p.instructions, block);
    block->flags = static_cast<uint8_t>((block->flags & ~kInstrFirstOfStatement) | (p.flags & 1));
    p.flags &= static_cast<uint8_t>(~1);
    instr = block;
  }
  s.bytes.clear();
  s.has_code = false;
  s.open = false;
  return instr;
}

void stream$push() { g_stack.push_back(g_current); }
void stream$pop() {
  g_current = g_stack.back();
  g_stack.pop_back();
}

// Internal inconsistencies that a program cannot cause: the text goes to the
// standard error stream and generation goes on.
void note(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

// A compile error at a node: counted, reported, and the stream under
// construction dropped so that nothing half-built stays pending.
void cg$error(int code, const EXPR_NODE* node, std::string_view text = {}) {
  ++expr$error_count();
  g_main.bytes.clear();
  g_main.has_code = false;
  g_main.open = false;
  if (text.empty()) compile$error(code, static_cast<int>(node->column));
  else compile$error_text(code, static_cast<int>(node->column), text);
}

// ---- operator rows ---------------------------------------------------------

enum class Routine : uint8_t { PLUS, TWOLIT, NORMAL_URY, ONELIT, TIMES };

struct OperatorRow {
  Routine routine;
  int16_t plain[4];     // by takes: dynamic, INTEGER, REAL, STRING; -1 none
  int16_t lit_left[4];  // literal forms by literal type (index 1..3); -1 none
  int16_t lit_right[4];
};

constexpr int16_t N = -1;
// Operation numbers: compiler/expr_ops.inc. For commutative operators the
// single literal form stands in both columns.
constexpr OperatorRow kRows[kExprOperatorCount] = {
    /* 0 +   */ {Routine::PLUS, {6, 4, 5, N}, {N, 76, 77, N}, {N, 76, 77, N}},
    /* 1 &   */ {Routine::TWOLIT, {N, N, N, 7}, {N, N, N, 130}, {N, N, N, 131}},
    /* 2 u+  */ {Routine::NORMAL_URY, {10, 8, 9, N}, {N, N, N, N}, {N, N, N, N}},
    /* 3 u-  */ {Routine::NORMAL_URY, {13, 11, 12, N}, {N, N, N, N}, {N, N, N, N}},
    /* 4 -   */ {Routine::TWOLIT, {16, 14, 15, N}, {N, 126, 128, N}, {N, 127, 129, N}},
    /* 5 *   */ {Routine::TIMES, {19, 17, 18, N}, {N, 78, 79, N}, {N, 78, 79, N}},
    /* 6 /   */ {Routine::TWOLIT, {22, 20, 21, N}, {N, 102, 104, N}, {N, 103, 105, N}},
    /* 7 /0  */ {Routine::TWOLIT, {25, 23, 24, N}, {N, 106, 108, N}, {N, 107, 109, N}},
    /* 8 ^   */ {Routine::TWOLIT, {28, 26, 27, N}, {N, 110, 112, N}, {N, 111, 113, N}},
    /* 9 =   */ {Routine::ONELIT, {32, 29, 30, 31}, {N, 80, 81, 82}, {N, 80, 81, 82}},
    /* 10 <  */ {Routine::TWOLIT, {36, 33, 34, 35}, {N, 90, 92, 94}, {N, 91, 93, 95}},
    /* 11 >  */ {Routine::TWOLIT, {40, 37, 38, 39}, {N, 96, 98, 100}, {N, 97, 99, 101}},
    /* 12 <= */ {Routine::TWOLIT, {44, 41, 42, 43}, {N, 114, 116, 118}, {N, 115, 117, 119}},
    /* 13 >= */ {Routine::TWOLIT, {48, 45, 46, 47}, {N, 120, 122, 124}, {N, 121, 123, 125}},
    /* 14 <> */ {Routine::ONELIT, {52, 49, 50, 51}, {N, 83, 84, 85}, {N, 83, 84, 85}},
    /* 15 AND*/ {Routine::ONELIT, {N, 53, N, N}, {N, 87, N, N}, {N, 87, N, N}},
    /* 16 OR */ {Routine::ONELIT, {N, 54, N, N}, {N, 88, N, N}, {N, 88, N, N}},
    /* 17 NOT*/ {Routine::NORMAL_URY, {N, 55, N, N}, {N, N, N, N}, {N, N, N, N}},
    /* 18 XOR*/ {Routine::ONELIT, {N, 56, N, N}, {N, 89, N, N}, {N, 89, N, N}},
    /* 19 EQV*/ {Routine::ONELIT, {N, 57, N, N}, {N, 86, N, N}, {N, 86, N, N}},
    /* 20 IMP*/ {Routine::TWOLIT, {N, 58, N, N}, {N, 132, N, N}, {N, 133, N, N}},
    /* 21 i>f*/ {Routine::NORMAL_URY, {N, 60, N, N}, {N, N, N, N}, {N, N, N, N}},
    /* 22 f>i*/ {Routine::NORMAL_URY, {N, N, 61, N}, {N, N, N, N}, {N, N, N, N}},
};

// Element fetches by type: dynamic, INTEGER, REAL, STRING.
constexpr int16_t kFetch[4] = {EX_getudf, EX_getint, EX_getflt, EX_getstr};
constexpr int16_t kLoad[4] = {N, EX_getliti, EX_getlitf, EX_getlits};

bool is_literal(const EXPR_NODE* n) { return n->optype == kExprLiteral; }
bool is_temp_of(const EXPR_NODE* n, int type) {
  return n->optype == kExprTemporary && n->gives == type;
}
int32_t ref_of(const EXPR_NODE* n) { return n->od_int(0); }

void become_temporary(EXPR_NODE* n, int32_t ref) {
  n->optype = kExprTemporary;
  n->set_od_int(ref, 0);
}

// The generated children, taken off the node (first to last).
std::vector<EXPR_NODE*> take_children(EXPR_NODE* n) {
  std::vector<EXPR_NODE*> kids;
  while (EXPR_NODE* c = expr_list_remove_first(&n->children)) kids.push_back(c);
  return kids;
}
void put_back(EXPR_NODE* n, const std::vector<EXPR_NODE*>& kids) {
  for (EXPR_NODE* c : kids) expr_list_append(&n->children, c);
}

// CODE$GEN$CHILDREN: each child generated with `flags`, strictly left to right.
void gen_children(EXPR_NODE* n, int flags) {
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE*& c : kids) cg$node(c, flags);
  put_back(n, kids);
}

// CG$INLINE$LIT: the literal's value as an inline operand.
void inline_literal(const EXPR_NODE* n) {
  if (!is_literal(n)) {
    note("CG$INLINE$LIT called w/o lit block");
    return;
  }
  switch (n->gives) {
    case kInteger: put32(n->od_int(0)); break;
    case kReal: { numeric::REAL r = n->od_real(); stream$append(&r, 16); break; }
    case kString: put32(n->od_int(0)); stream$append(n->text(), static_cast<size_t>(n->od_int(0))); break;
    case kDynamic: compiler_sys_fail("CG$INLINE$LIT called w/ undefined type");
    default: compiler_sys_fail("CG$INLINE$LIT called w/ unknown lit type");
  }
}

// cg$literal: keeps the literal inline when allowed, else loads it into a
// fresh temporary (a STRING temporary receives its text at once).
[[gnu::noinline]] void cg$literal(EXPR_NODE* n, int flags) {
  ++g_literal_count;
  if ((flags & kGenLiteralsInline) && !(n->flags & kExprUminus)) return;
  const int type = n->gives;
  if (type < kInteger || type > kString) compiler_sys_fail("CG$INLINE$LIT called w/ undefined type");
  put16(kLoad[type]);
  const int32_t r = GET$TEMP(type);
  put32(r);
  if (type == kString) {
    auto* d = static_cast<runtime::DESC_S*>(symbol$record(r)->value);
    (void)runtime::str$copy_text(d, n->od_int(0), n->text());
    int64_t sid = runtime::descriptor_serial(d);
    stream$append(&sid, 8);
    put32(12345);
  }
  inline_literal(n);
  become_temporary(n, r);
}

// Loads a child that is still a Literal into a temporary.
void load_literal(EXPR_NODE* n) {
  if (is_literal(n)) cg$literal(n, 0);
}

// The result temporary of an operation: the last child that is a Temporary of
// the result type (never for STRING), else a fresh one.
int32_t result_temp(EXPR_NODE* n, const std::vector<EXPR_NODE*>& kids) {
  if (n->gives != kString) {
    for (size_t i = kids.size(); i-- > 0;)
      if (is_temp_of(kids[i], n->gives)) return ref_of(kids[i]);
  }
  return GET$TEMP(n->gives);
}

// cg$emit: the plain form of an operator node whose children are generated.
[[gnu::noinline]] void cg$emit(EXPR_NODE* n) {
  const int code = n->od_int(0);
  const int takes = n->takes;
  if (code < 0 || code >= kExprOperatorCount || takes < 0 || takes > 3 || kRows[code].plain[takes] < 0)
    compiler_sys_fail("cg$emit: no operation for operator " + std::to_string(code) + " type " +
                      std::to_string(takes));
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE* c : kids) load_literal(c);
  put16(kRows[code].plain[takes]);
  for (EXPR_NODE* c : kids) put32(ref_of(c));
  const int32_t r = result_temp(n, kids);
  put32(r);
  for (EXPR_NODE* c : kids) expr$free_tree(c);
  become_temporary(n, r);
}

// Generates both children with literals kept inline; true when the literal
// form applies (a Literal child and no dynamic operand).
bool literal_children(EXPR_NODE* n, EXPR_NODE*& left, EXPR_NODE*& right) {
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE*& c : kids) cg$node(c, kGenLiteralsInline);
  put_back(n, kids);
  if (kids.size() != 2) return false;
  left = kids[0];
  right = kids[1];
  bool dynamic = false, literal = false;
  for (EXPR_NODE* c : kids) {
    if (c->gives == kDynamic) dynamic = true;
    if (is_literal(c)) literal = true;
  }
  return literal && !dynamic;
}

// Emits a literal form: op, then the operands in the family's order.
[[gnu::noinline]] void emit_literal_form(EXPR_NODE* n, int op, EXPR_NODE* lit, EXPR_NODE* var, bool lit_left) {
  const int32_t r = is_temp_of(var, n->gives) && n->gives != kString ? ref_of(var) : GET$TEMP(n->gives);
  put16(op);
  if (lit->gives == kString) {
    put32(ref_of(var));
    put32(r);
    inline_literal(lit);
  } else if (lit_left) {
    inline_literal(lit);
    put32(ref_of(var));
    put32(r);
  } else {
    put32(ref_of(var));
    inline_literal(lit);
    put32(r);
  }
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE* c : kids) expr$free_tree(c);
  become_temporary(n, r);
}

// Out of line: its text would otherwise sit in the frame of every level of
// a deep tree's recursion.
[[gnu::noinline]] void not_infix_note(bool commutative) {
  note((std::string(commutative ? "CG$ONELIT" : "CG$TWOLIT") + " called w/o infix operator?").c_str());
}

// CG$ONELIT (commutative) and CG$TWOLIT (ordered) operators.
void cg$lit_operator(EXPR_NODE* n, bool commutative) {
  if (n->optype != kExprInfix) {
    not_infix_note(commutative);
    gen_children(n, 0);
    cg$emit(n);
    return;
  }
  EXPR_NODE* left = nullptr;
  EXPR_NODE* right = nullptr;
  if (!literal_children(n, left, right)) {
    cg$emit(n);
    return;
  }
  const OperatorRow& row = kRows[n->od_int(0)];
  if (is_literal(left) && is_literal(right)) load_literal(right);
  const bool lit_left = is_literal(left);
  EXPR_NODE* lit = lit_left ? left : right;
  EXPR_NODE* var = lit_left ? right : left;
  const int type = lit->gives;
  const int op = type >= 1 && type <= 3 ? (lit_left ? row.lit_left[type] : row.lit_right[type]) : -1;
  if (op < 0) {
    cg$emit(n);  // loads the literal
    return;
  }
  // Commutative literal forms always take the variable first.
  emit_literal_form(n, op, lit, var, lit_left && !commutative);
}

void cg$plus(EXPR_NODE* n) {
  EXPR_NODE* a = expr_first_child(n);
  EXPR_NODE* b = a ? expr_next_child(n, a) : nullptr;
  if (a && b && ((a->flags | b->flags) & kExprUminus) && !((a->flags & b->flags) & kExprUminus)) {
    // x + (-y) is x - y; (-x) + y is y - x.
    if (a->flags & kExprUminus) {
      expr_list_remove_first(&n->children);
      expr_list_append(&n->children, a);
      a->flags &= static_cast<uint8_t>(~kExprUminus);
    } else {
      b->flags &= static_cast<uint8_t>(~kExprUminus);
    }
    n->set_od_int(kOpSubtract, 0);
    cg$lit_operator(n, false);
    return;
  }
  cg$lit_operator(n, true);
}

void cg$times(EXPR_NODE* n) {
  EXPR_NODE* a = expr_first_child(n);
  EXPR_NODE* b = a ? expr_next_child(n, a) : nullptr;
  if (a && b) {
    const uint8_t u = kExprUminus;
    int marks = ((n->flags & u) ? 1 : 0) + ((a->flags & u) ? 1 : 0) + ((b->flags & u) ? 1 : 0);
    if (marks == 2) {
      n->flags &= static_cast<uint8_t>(~u);
      a->flags &= static_cast<uint8_t>(~u);
      b->flags &= static_cast<uint8_t>(~u);
    } else if (marks == 3) {
      n->flags &= static_cast<uint8_t>(~u);
      b->flags &= static_cast<uint8_t>(~u);
    } else if (marks > 3) {
      compiler_sys_fail("cg$times got > 3 uminus'");
    }
  }
  cg$lit_operator(n, true);
}

void touch_symbol(SYMBOL_REC* s, bool array) {
  if (!array) s->usage |= kUsageDeclared;
  s->usage &= static_cast<uint8_t>(~kUsageMentioned);
  if (s->first_appearance == nullptr) {
    s->first_appearance = compile_position().source_line;
    if (s->first_appearance) s->line = s->first_appearance->line_number;
  }
}

[[gnu::noinline]] void cg$symbol(EXPR_NODE* n) {
  SYMBOL_REC* s = symbol$record(n->symref);
  n->set_od_int(n->symref, 0);
  if (!s) return;
  touch_symbol(s, s->storage_kind == kStorageArray);
  s->report_marks |= kReportUsed;
  if (s->usage & kUsageNotVariable) {  // a dynamic value
    if (n->gives == kDynamic) {
      put16(EX_getdyntyp);
      put32(n->symref);
      return;
    }
    const int32_t r = GET$TEMP(n->gives);
    put16(EX_getdyn);
    put32(r);
    put32(n->symref);
    put8(n->gives);
    become_temporary(n, r);
  }
}

// The remembered designator and the 51-byte (or named) field request block.
void field_block(std::vector<unsigned char>& block, int op, int32_t structure, int32_t result,
                 int32_t type, EXPR_NODE* field, int32_t opt1, int32_t opt2, bool& ok) {
  block.assign(kFieldBlockBytes, 0);
  int16_t op16 = static_cast<int16_t>(op);
  std::memcpy(&block[0], &op16, 2);
  std::memcpy(&block[kFieldBlockStructure], &structure, 4);
  std::memcpy(&block[kFieldBlockResult], &result, 4);
  std::memcpy(&block[kFieldBlockType], &type, 4);
  std::memcpy(&block[kFieldBlockOption1], &opt1, 4);
  std::memcpy(&block[kFieldBlockOption2], &opt2, 4);
  ok = true;
  g_field.field_type = field->gives;
  g_field.field_ref = -1;
  if (!is_literal(field)) {
    int32_t ref = ref_of(field);
    std::memcpy(&block[kFieldBlockField], &ref, 4);
    g_field.field_ref = ref;
    return;
  }
  switch (field->gives) {
    case kInteger: { int32_t v = field->od_int(0); std::memcpy(&block[kFieldBlockField], &v, 4); break; }
    case kReal: {
      numeric::REAL r = field->od_real();
      int64_t w = r.whole;
      if (r.fraction >= 5000000000000000LL) ++w;
      if (r.fraction <= -5000000000000000LL) --w;
      int32_t v = static_cast<int32_t>(w);
      std::memcpy(&block[kFieldBlockField], &v, 4);
      break;
    }
    case kString: {
      int len = field->od_int(0);
      if (len > 255) len = 255;
      block.resize(48 + static_cast<size_t>(len));
      block[kFieldBlockField] = static_cast<unsigned char>(len);
      std::memcpy(&block[48], field->text(), static_cast<size_t>(len));
      break;
    }
    default:
      ok = false;
      cg$error(status::DTPMISMATCH, field);
  }
}

// Operation number of a field request by designator: by reference, number or name.
int field_op(const EXPR_NODE* field, int by_ref, int by_number, int by_name) {
  if (!is_literal(field)) return by_ref;
  return field->gives == kString ? by_name : by_number;
}

[[gnu::noinline]] void cg$structure_field(EXPR_NODE* n) {
  std::vector<EXPR_NODE*> kids = take_children(n);
  if (kids.empty()) compiler_sys_fail("cg$structure_field without a designator");
  const int32_t opt1 = kids.size() > 1 ? ref_of(kids[1]) : -1;
  const int32_t opt2 = kids.size() > 2 ? ref_of(kids[2]) : -1;
  const int32_t structure = n->symref;
  const int32_t r = GET$TEMP(kDynamic);
  std::vector<unsigned char> block;
  bool ok = false;
  field_block(block, field_op(kids[0], EX_getstruct, EX_getstructlitn, EX_getstructlits), structure, r,
              n->gives, kids[0], opt1, opt2, ok);
  if (ok) stream$append(block.data(), block.size());
  g_field.structure_ref = structure;
  g_field.option_refs[0] = opt1;
  g_field.option_refs[1] = opt2;
  for (EXPR_NODE* c : kids) expr$free_tree(c);
  n->optype = kExprSymbol;
  n->set_od_int(r, 0);
}

[[gnu::noinline]] void cg$array_element(EXPR_NODE* n, int flags) {
  if (expr_list_empty(&n->children)) {
    n->set_od_int(n->symref, 0);
    return;
  }
  if (SYMBOL_REC* s = symbol$record(n->symref)) touch_symbol(s, false);
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE* c : kids) load_literal(c);
  put16(EX_setaryadr);
  put32(n->symref);
  put8(static_cast<int>(kids.size()));
  for (EXPR_NODE* c : kids) {
    put32(ref_of(c));
    expr$free_tree(c);
  }
  const int type = n->gives;
  // An address needs 8 bytes: a REAL temporary carries it (expr_code.h).
  const int32_t r = GET$TEMP((flags & kGenAddress) ? kAddressTempType : type);
  put16((flags & kGenAddress) ? int{EX_getset} : int{kFetch[type & 3]});
  put32(r);
  become_temporary(n, r);
}

[[gnu::noinline]] void cg$builtin_call(EXPR_NODE* n) {
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE* c : kids) load_literal(c);
  put16(kExprFirstBuiltinOp + n->od_int(0));
  put8(static_cast<int>(kids.size()));
  for (EXPR_NODE* c : kids) put32(ref_of(c));
  const int32_t r = result_temp(n, kids);
  put32(r);
  for (EXPR_NODE* c : kids) expr$free_tree(c);
  become_temporary(n, r);
}

[[gnu::noinline]] void cg$user_function(EXPR_NODE* n) {
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE* c : kids) load_literal(c);
  // Plain variables travel as copies, so the function cannot change them.
  for (EXPR_NODE* c : kids) {
    if (c->optype == kExprSymbol && c->gives >= kInteger && c->gives <= kString) {
      const int32_t t = GET$TEMP(c->gives);
      put16(EX_setsctadr);
      put32(ref_of(c));
      put16(kFetch[c->gives]);
      put32(t);
      become_temporary(c, t);
    }
  }
  const int32_t r = GET$TEMP(n->gives);
  put16(EX_ufunc);
  put32(n->symref);
  put8(static_cast<int>(kids.size()));
  put32(r);
  for (EXPR_NODE* c : kids) {
    put32(ref_of(c));
    expr$free_tree(c);
  }
  become_temporary(n, r);
}

// cg$fold_constant: runs the folding stream's code now and makes the node a
// Literal holding the value. False when the run raised an error (reported as
// a compile error of the line); the node is then left as generated.
[[gnu::noinline]] bool cg$fold_constant(EXPR_NODE*& n, Stream& fold) {
  if (n->optype != kExprTemporary && n->optype != kExprSymbol) note("** Doing Constant folding, got non sym/tmp");
  auto* instr = static_cast<PCODE_INSTR*>(block_get(kPoolPcode, fold.bytes.size()));
  std::memcpy(instr, fold.bytes.data(), fold.bytes.size());
  fold.bytes.clear();
  fold.has_code = false;
  fold.open = false;
  g_folding = true;
  try {
    g_fold_evaluator(instr);
  } catch (const runtime::RunError& e) {
    g_folding = false;
    block_free(instr);
    cg$error(e.status(), n);
    return false;
  }
  g_folding = false;
  block_free(instr);
  SYMBOL_REC* s = symbol$record(ref_of(n));
  if (!s || s->value == nullptr || s->value == kNoStorage) return false;
  switch (n->gives) {
    case kInteger: { int32_t v; std::memcpy(&v, s->value, 4); n->optype = kExprLiteral; n->set_od_int(v, 0); break; }
    case kReal: { numeric::REAL v; std::memcpy(&v, s->value, 16); n->optype = kExprLiteral; n->set_od_real(v); break; }
    case kString: {
      auto* d = static_cast<runtime::DESC_S*>(s->value);
      int32_t len = 0;
      char* text = nullptr;
      runtime::str$text(d, &len, &text);
      EXPR_NODE* lit = expr$new_node(static_cast<size_t>(len) + 1);
      lit->optype = kExprLiteral;
      lit->gives = kString;
      lit->column = n->column;
      lit->flags = kExprConstant;
      lit->set_od_int(len, 0);
      if (len) std::memcpy(lit->text(), text, static_cast<size_t>(len));
      lit->text()[len] = '\0';
      expr$free_tree(n);
      n = lit;
      break;
    }
    default: return false;
  }
  n->flags &= static_cast<uint8_t>(~(kExprCoercion | kExprUminus));
  return true;
}

// A Substring node whose children are generated: getsub into a STRING temporary.
[[gnu::noinline]] void cg$substring(EXPR_NODE* n) {
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE* c : kids) load_literal(c);
  put16(EX_getsub);
  for (EXPR_NODE* c : kids) put32(ref_of(c));
  const int32_t r = GET$TEMP(kString);
  put32(r);
  for (EXPR_NODE* c : kids) expr$free_tree(c);
  become_temporary(n, r);
}

[[noreturn, gnu::noinline]] void unknown_kind(const EXPR_NODE* n) {
  compiler_sys_fail("cg$node: unknown node kind " + std::to_string(n->optype));
}

// The end of a constant subtree generated into the folding stream: the
// stream is run now and the node becomes its value.
[[gnu::noinline]] void fold_node(EXPR_NODE*& n, int flags) {
  put16(EX_exprdone);
  Stream& f = g_fold;
  stream$pop();
  if (g_debug) std::fprintf(stderr, "\n\nConstant folding:\n%s\n", expr_dump(n).c_str());
  if (cg$fold_constant(n, f)) {
    if (g_debug) std::fprintf(stderr, "\nRoot folded expr:\n%s\n", expr_dump(n).c_str());
    cg$literal(n, flags);
  }
}

}  // namespace

// ---- node generation -------------------------------------------------------

void cg$node(EXPR_NODE*& n, int flags) {
  const bool plain_literal = n->optype == kExprLiteral && !(n->flags & kExprUminus);
  const bool fold = (n->flags & kExprConstant) && g_current != &g_fold && !plain_literal &&
                    g_fold_evaluator != nullptr;
  if (fold) {
    stream$push();
    stream$init(g_fold);
    g_current = &g_fold;
  }
  switch (n->optype) {
    case kExprLiteral:
      gen_children(n, 0);
      cg$literal(n, fold ? 0 : flags);
      break;
    case kExprSymbol:
      gen_children(n, 0);
      cg$symbol(n);
      break;
    case kExprInfix:
    case kExprUnary: {
      const int code = n->od_int(0);
      if (code < 0 || code >= kExprOperatorCount) compiler_sys_fail("cg$node: unknown operator");
      switch (kRows[code].routine) {
        case Routine::PLUS: cg$plus(n); break;
        case Routine::TIMES: cg$times(n); break;
        case Routine::ONELIT: cg$lit_operator(n, true); break;
        case Routine::TWOLIT: cg$lit_operator(n, false); break;
        case Routine::NORMAL_URY:
          gen_children(n, 0);
          cg$emit(n);
          break;
      }
      break;
    }
    case kExprSubstring:
      gen_children(n, 0);
      cg$substring(n);
      break;
    case kExprStructure:
      gen_children(n, 0);
      cg$structure_field(n);
      break;
    case kExprArray:
      gen_children(n, 0);
      cg$array_element(n, flags);
      break;
    case kExprSpecialVar:
    case kExprInternalFunction:
      gen_children(n, 0);
      cg$builtin_call(n);
      break;
    case kExprUserFunction:
      gen_children(n, 0);
      cg$user_function(n);
      break;
    case kExprTemporary:
      break;
    default:
      unknown_kind(n);
  }
  if (n->flags & kExprUminus) {
    verify$negation_node(n);
    cg$emit(n);
  }
  if (fold) fold_node(n, flags);
}

PCODE_INSTR* gen_rvalue(EXPR_NODE* tree, int& out_type, int32_t& out_ref, RvalueInfo* info) {
  g_field = RvalueInfo{};
  const uint32_t source_kind = tree->optype;
  if (g_debug) std::fprintf(stderr, "Generating RVALUE code for expression tree:\n%s\n", expr_dump(tree).c_str());
  stream$init(g_main);
  g_current = &g_main;
  const int errors_before = expr$error_count();
  cg$node(tree, 0);
  out_type = tree->gives;
  out_ref = tree->optype == kExprLiteral ? tree->od_int(0) : ref_of(tree);
  if (info) {
    *info = g_field;
    info->optype = tree->optype;
    info->source_kind = source_kind;
  }
  PCODE_INSTR* instr = nullptr;
  if (expr$error_count() == errors_before && g_main.open && g_main.has_code) {
    put16(EX_exprdone);
    instr = stream$finish(g_main);
  } else {
    g_main.bytes.clear();
    g_main.open = false;
    g_main.has_code = false;
  }
  expr$free_tree(tree);
  if (!g_stack.empty()) {
    note("** Stream stack nonempty after codegen");
    g_stack.clear();
  }
  g_current = &g_main;
  return instr;
}

// ---- assignment targets -------------------------------------------------------

namespace {

struct TargetWriter {
  uint8_t* buffer;
  int capacity;
  int used = 0;
  bool overflow = false;
  void byte(int v) {
    if (used + 1 > capacity) { overflow = true; return; }
    buffer[used++] = static_cast<uint8_t>(v);
  }
  void ref(int32_t v) {
    if (used + 4 > capacity) { overflow = true; return; }
    std::memcpy(buffer + used, &v, 4);
    used += 4;
  }
  void bytes(const std::vector<unsigned char>& b) {
    if (used + static_cast<int>(b.size()) > capacity) { overflow = true; return; }
    std::memcpy(buffer + used, b.data(), b.size());
    used += static_cast<int>(b.size());
  }
};

// Generates a target's children (subscripts, designators, positions) into
// the main stream, which is finished ahead of the caller's instruction.
std::vector<EXPR_NODE*> target_children(EXPR_NODE* n) {
  std::vector<EXPR_NODE*> kids = take_children(n);
  for (EXPR_NODE*& c : kids) {
    cg$node(c, 0);
    load_literal(c);
  }
  return kids;
}

void mark_assigned(SYMBOL_REC* s) {
  if (!s) return;
  s->report_marks |= kReportAssigned;
  s->usage |= kUsageDeclaredScalar;
  s->usage &= static_cast<uint8_t>(~kUsageMentioned);
}

// The base of a substring target: its selection code. A structure-field base
// also gets the store block that writes the changed text back into the same
// field (*store). False after a reported error.
bool lvalue$base(EXPR_NODE* base, TargetWriter& w, std::vector<unsigned char>* store) {
  switch (base->optype) {
    case kExprSymbol: {
      SYMBOL_REC* s = symbol$record(base->symref);
      mark_assigned(s);
      if (s && (s->usage & kUsageNotVariable)) {
        w.byte(TC_DYN_CHECK);
        w.ref(base->symref);
        w.byte(kString);
        w.byte(1);
      }
      w.byte(TC_SELECT_STRING);
      w.ref(base->symref);
      return true;
    }
    case kExprArray: {
      mark_assigned(symbol$record(base->symref));
      std::vector<EXPR_NODE*> kids = target_children(base);
      w.byte(TC_SELECT_ELEMENT);
      w.ref(base->symref);
      w.byte(static_cast<int>(kids.size()));
      for (EXPR_NODE* c : kids) {
        w.ref(ref_of(c));
        expr$free_tree(c);
      }
      return true;
    }
    case kExprStructure: {
      std::vector<EXPR_NODE*> kids = target_children(base);
      std::vector<unsigned char> block;
      bool ok = false;
      if (!kids.empty()) {
        const int32_t o1 = kids.size() > 1 ? ref_of(kids[1]) : -1;
        const int32_t o2 = kids.size() > 2 ? ref_of(kids[2]) : -1;
        field_block(block, field_op(kids[0], TC_FIELD_FETCH, TC_FIELD_FETCH, TC_FIELD_FETCH_NAME),
                    base->symref, base->symref, kString, kids[0], o1, o2, ok);
        if (ok)
          field_block(*store, field_op(kids[0], TC_FIELD_STORE, TC_FIELD_STORE, TC_FIELD_STORE_NAME),
                      base->symref, base->symref, kString, kids[0], o1, o2, ok);
      }
      for (EXPR_NODE* c : kids) expr$free_tree(c);
      if (!ok) return false;
      w.bytes(block);
      w.byte(TC_SELECT_STRING);
      w.ref(base->symref);
      return true;
    }
    default:
      cg$error(status::SUBNOTVAR, base);
      return false;
  }
}

}  // namespace

int gen_lvalue(EXPR_NODE* tree, int mode, int& length, uint8_t* buffer, int& out_type, int dynamic_type) {
  TargetWriter w{buffer, length};
  const int errors_before = expr$error_count();
  if (g_debug) std::fprintf(stderr, "Generating LVALUE code for expression tree:\n%s\n", expr_dump(tree).c_str());
  stream$init(g_main);
  g_current = &g_main;
  int type = tree->gives != kDynamic ? tree->gives : dynamic_type;
  out_type = type;
  auto fail = [&](int code, EXPR_NODE* at) {
    cg$error(code, at);
    expr$free_tree(tree);
    g_current = &g_main;
    return -1;
  };
  if (mode < 0 || mode > 3) compiler_sys_fail("gen_lvalue: mode out of range");
  if (tree->optype == kExprSubstring) {
    // Substring levels from the outside in; the window codes go inside out.
    std::vector<EXPR_NODE*> levels;
    EXPR_NODE* base = tree;
    while (base->optype == kExprSubstring) {
      levels.push_back(base);
      base = expr_first_child(base);
      if (!base) return fail(status::SUBNOTVAR, tree);
    }
    // Positions of every level, left to right by level from the inside out.
    std::vector<std::pair<int32_t, int32_t>> windows;
    for (size_t i = levels.size(); i-- > 0;) {
      EXPR_NODE* lvl = levels[i];
      EXPR_NODE* first = expr_first_child(lvl);
      EXPR_NODE* start = expr_next_child(lvl, first);
      EXPR_NODE* end = start ? expr_next_child(lvl, start) : nullptr;
      if (!start || !end) return fail(status::SUBNOTVAR, lvl);
      expr_list_remove_last(&lvl->children);
      expr_list_remove_last(&lvl->children);
      cg$node(start, 0);
      load_literal(start);
      cg$node(end, 0);
      load_literal(end);
      windows.emplace_back(ref_of(start), ref_of(end));
      expr$free_tree(start);
      expr$free_tree(end);
    }
    std::vector<unsigned char> store;
    if (!lvalue$base(base, w, &store)) {
      expr$free_tree(tree);
      return -1;
    }
    for (auto& [s, e] : windows) {
      w.byte(TC_NARROW);
      w.ref(s);
      w.ref(e);
    }
    w.byte(TC_WINDOW_STORE + mode);
    // A structure field's store block writes the changed text back.
    if (base->optype == kExprStructure) w.bytes(store);
    out_type = kString;
  } else {
    if (mode != 0 && type != kString) return fail(status::NEEDSTRING, tree);
    switch (tree->optype) {
      case kExprSymbol: {
        if (!expr_list_empty(&tree->children)) return fail(status::CANTSTORE, tree);
        SYMBOL_REC* s = symbol$record(tree->symref);
        mark_assigned(s);
        const bool dynamic = tree->gives == kDynamic || (s && (s->usage & kUsageNotVariable));
        if (dynamic && s && (s->usage & kUsageNotVariable)) {
          w.byte(TC_DYN_PREPARE);
          w.ref(tree->symref);
          w.byte(type);
          w.byte(1);
        }
        if (tree->gives == kDynamic) w.byte(TC_REF_DYNAMIC);
        else if (type == kInteger) w.byte(TC_REF_INTEGER);
        else if (type == kReal) w.byte(TC_REF_REAL);
        else if (type == kString) w.byte(TC_REF_STRING + mode);
        else return fail(status::CANTSTORE, tree);
        w.ref(tree->symref);
        break;
      }
      case kExprArray: {
        if (type < kInteger || type > kString) return fail(status::CANTSTORE, tree);
        mark_assigned(symbol$record(tree->symref));
        std::vector<EXPR_NODE*> kids = target_children(tree);
        w.byte(TC_SELECT_ELEMENT);
        w.ref(tree->symref);
        w.byte(static_cast<int>(kids.size()));
        for (EXPR_NODE* c : kids) {
          w.ref(ref_of(c));
          expr$free_tree(c);
        }
        w.byte(type == kString ? TC_STORE_STRING + mode : type);
        break;
      }
      case kExprStructure: {
        std::vector<EXPR_NODE*> kids = target_children(tree);
        if (kids.empty()) return fail(status::CANTSTORE, tree);
        const int32_t o1 = kids.size() > 1 ? ref_of(kids[1]) : -1;
        const int32_t o2 = kids.size() > 2 ? ref_of(kids[2]) : -1;
        bool ok = true;
        std::vector<unsigned char> fetch, store;
        if (mode == 0) {
          w.byte(TC_DYN_PREPARE);
          w.ref(tree->symref);
          w.byte(type);
          w.byte(3);
        } else {
          field_block(fetch, field_op(kids[0], TC_FIELD_FETCH, TC_FIELD_FETCH, TC_FIELD_FETCH_NAME),
                      tree->symref, tree->symref, type, kids[0], o1, o2, ok);
          w.bytes(fetch);
        }
        if (ok) field_block(store, field_op(kids[0], TC_FIELD_STORE, TC_FIELD_STORE, TC_FIELD_STORE_NAME),
                            tree->symref, tree->symref, type, kids[0], o1, o2, ok);
        for (EXPR_NODE* c : kids) expr$free_tree(c);
        if (!ok) {
          expr$free_tree(tree);
          return -1;
        }
        w.byte(mode == 0 ? TC_REF_DYNAMIC : TC_REF_STRING + mode);
        w.ref(tree->symref);
        w.bytes(store);
        break;
      }
      case kExprInternalFunction:
      case kExprSpecialVar: {
        // A target spelt like a built-in function or system variable (DATE$,
        // _STATUS): say so, as "Syntax error" alone does not.
        const int fn = tree->od_int(0);
        const std::string name =
            fn >= 0 && fn < kIntrinsicCount ? std::string(intrinsic_name(fn)) : std::string("The target");
        cg$error(status::SYNERR, tree, name + " is the name of a built-in function and cannot be assigned");
        expr$free_tree(tree);
        g_current = &g_main;
        return -1;
      }
      default:
        return fail(status::SYNERR, tree);
    }
  }
  w.byte(TC_END);
  if (expr$error_count() != errors_before) {
    expr$free_tree(tree);
    g_main.bytes.clear();
    g_main.open = false;
    return -1;
  }
  if (g_main.has_code) {
    put16(EX_exprdone);
    stream$finish(g_main);
  } else {
    g_main.bytes.clear();
    g_main.open = false;
  }
  EXPR_NODE* at = tree;
  const uint32_t column = at->column;
  expr$free_tree(tree);
  if (!g_stack.empty()) {
    note("** LVAL: Stream stack nonempty after codegen");
    g_stack.clear();
  }
  if (w.overflow) {
    ++expr$error_count();
    compile$error(status::LVALTOOCOMPLX, static_cast<int>(column));
    return status::LVALTOOCOMPLX;
  }
  length = w.used;
  return 0;
}

void set_fold_evaluator(FoldEvaluator evaluator) { g_fold_evaluator = evaluator; }
bool cg$folding() { return g_folding; }

void codegen$reset() {
  g_main.bytes.clear();
  g_main.open = false;
  g_main.has_code = false;
  g_fold.bytes.clear();
  g_fold.open = false;
  g_stack.clear();
  g_current = &g_main;
}

bool& codegen$debug() { return g_debug; }

int compile_expression_typed(int type, int32_t& out_ref, int& out_type, RvalueInfo* info) {
  expr$error_count() = 0;
  EXPR_NODE* tree = expr$parse(current_token(), kParseNormal);
  if (!tree) return 0;
  verify$expression(tree);
  if (type >= kInteger && type <= kString && expr$error_count() == 0) COERCE(type, tree);
  if (expr$error_count() != 0) {
    expr$free_tree(tree);
    codegen$reset();
    return 0;
  }
  gen_rvalue(tree, out_type, out_ref, info);
  return expr$error_count() == 0 ? 1 : 0;
}

namespace {
int expression_compiler(int type, int32_t& out) {
  int out_type = 0;
  return compile_expression_typed(type, out, out_type);
}
}  // namespace

void install_expression_compiler() { set_expression_compiler(&expression_compiler); }
int64_t& codegen$literal_count() { return g_literal_count; }

}  // namespace tv::compiler
