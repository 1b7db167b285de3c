// Pre-decoded expression instructions: decoding EXPR_CODE into small
// operations with resolved operands, the side table that keeps the lists, and
// the loop that runs them. Invariants (1)-(3) are in interp/decoded_expr.h.
#include "interp/decoded_expr.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "compiler/assign_parser.h"
#include "compiler/expr_code.h"
#include "compiler/pcode_operands.h"
#include "compiler/symbol_table.h"
#include "interp/assign.h"
#include "interp/convert.h"
#include "interp/counted_vector.h"
#include "interp/eval_ops.h"
#include "interp/evaluator.h"
#include "interp/intrinsic_call.h"
#include "interp/program_symbols.h"
#include "interp/run_state.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"
#include "runtime/string_ops.h"

namespace tv::interp {

namespace {

using numeric::REAL;
using namespace eval_ops;

// The decoded operations. Operands a and b are value addresses (a literal
// operand points into the operation's own `lit`); r is the result's.
enum Code : uint8_t {
  kEnd,          // exprdone
  kGeneral,      // the evaluator runs the bytes at `at` (one operation)
  kGeneralRest,  // the evaluator runs the bytes at `at` to exprdone
  kIntAdd, kIntSub, kIntMul,  // wrapping INTEGER arithmetic
  kIntOp,        // any other INTEGER operator (kind)
  kRealAdd, kRealSub, kRealMul,
  kRealOp,       // REAL /, DIV0, ^ (kind)
  kRealCmp,      // REAL comparison (kind), INTEGER 1 or 0
  kCopy4,        // INTEGER copy (literal, unary +)
  kCopy16,       // REAL copy
  kIntToReal, kRealToInt, kNegInt, kNegReal, kNotInt,
  kReal1, kReal2,  // value-style built-ins, f1(a) / f2(a, b)
  kRealMod,        // MOD (f2), whole numbers of 32 bits with a positive divisor done in place
  kRealModConst,   // the same with b a literal whole divisor (ModConstant in lit)
  kLetCopy4,       // the simple_let after the list: INTEGER a into r, and the list ends (Decoded::let_ops)
  kLetCopy16,      // the same for a REAL
  kLetFinish,      // the same after a list of the general handling: finish_let (a: the list's Decoded)
  // The last operation of a quick list's let_ops when the simple_let copies
  // its result: the operation, its result stored into r and into let_to as
  // well, and the list ends as after kLetCopy4 / kLetCopy16 (fold_let_copy).
  kIntAddLet, kIntSubLet, kRealAddLet, kRealSubLet, kRealMulLet,
};

struct MicroOp {
  Code code = kEnd;
  Kind kind = kAdd;
  uint8_t literal_operand = 0;     // 1: a is `lit`, 2: b is `lit` (fixed up once the list is final)
  const void* a = nullptr;
  const void* b = nullptr;
  void* r = nullptr;
  const uint8_t* at = nullptr;     // kGeneral*: the operation's bytes
  const uint8_t* next = nullptr;   // kGeneral: the position after them
  void* let_to = nullptr;          // the *Let codes: the simple_let's target
  RealFunction1 f1 = nullptr;
  RealFunction2 f2 = nullptr;
  alignas(8) unsigned char lit[16] = {};  // a literal operand, as the code holds it
};

// A MOD whose divisor is a whole literal 1 .. 2^31 - 1, kept in the
// operation's `lit` (which a MOD never uses otherwise): the remainder of a
// 32-bit magnitude comes from two multiplications instead of a division
// (a = q * d + r: the low 64 bits of a * magic are the fraction a / d in 64-bit
// fixed point, and that fraction times d, high word, is r; exact for every
// 32-bit a and every d, magic = floor((2^64 - 1) / d) + 1, 0 for d = 1).
struct ModConstant {
  uint64_t magic;
  uint32_t divisor;
};
static_assert(sizeof(ModConstant) <= 16);

uint32_t remainder_by(uint32_t a, const ModConstant& k) {
  __extension__ using Wide = unsigned __int128;
  const uint64_t low = k.magic * a;
  return static_cast<uint32_t>((static_cast<Wide>(low) * k.divisor) >> 64);
}

// One step of an append chain: the target takes a descriptor's text or a
// literal's bytes (the bytes of the instruction's own code).
struct AppendStep {
  runtime::DESC_S* right = nullptr;  // null: the literal
  const char* literal = nullptr;
  int32_t literal_length = 0;
};

// X$ = X$ + A + B ...: an expression ending in a chain of concatenations whose
// leftmost operand is the target of the simple_let that follows and stores
// the chain's result. Run together with that simple_let, the chain appends to
// the target's own text (its buffer grows geometrically, so n appends copy
// O(n) bytes) instead of building the whole text in a temporary and copying
// it back each time. Matched by find_append; the conditions it checks are
// what make the two ways give the same text:
//  - the chain is the last operations, and only the first one's right
//    operand has code of its own (it runs, in the prefix, before any append,
//    so it sees the old target, and an error there leaves it unchanged);
//  - no later right operand is the target itself (it must read the old text).
struct AppendInto {
  compiler::PCODE_INSTR* let = nullptr;  // the simple_let performed as well
  int32_t target_ref = 0;
  runtime::DESC_S* target = nullptr;     // its descriptor
  size_t chain_start = 0;                // index in Decoded::ops of the first concatenation
  std::unique_ptr<MicroOp[]> prefix;     // ops before the chain, then kEnd
  std::vector<AppendStep> steps;         // in order
};

// A decoded instruction. Its two lists live in the same block, right after
// the record (make_decoded): let_ops first, so that the runner finds them
// from the record's address without another load.
struct Decoded {
  compiler::PCODE_INSTR* instr = nullptr;  // the instruction decoded (slot ownership)
  compiler::NameTable* table = nullptr;    // the symbol table its addresses come from
  MicroOp* ops = nullptr;                  // `count` operations ending with kEnd or kGeneralRest, after let_ops
  uint32_t count = 0;                      // operations in each of the two lists
  std::unique_ptr<AppendInto> append;      // null: no append chain (or none to run here)
  bool append_sought = false;              // find_append has been asked (by decoded$run_and_let)
  // The simple_let after the instruction when it copies an INTEGER or REAL
  // into a variable of its own type (found with append_sought; null: none):
  // decoded$run_and_let makes that copy itself, with the addresses of the
  // list's own table and epoch.
  const compiler::PCODE_INSTR* let = nullptr;
  NumericCopy let_copy;
  bool general = false;  // the list has operations of the general handling (which may move the epoch)
  // The list has no operation of the general handling and `let` is set: the
  // common case of decoded$run_and_let (set once append_sought is).
  bool quick_let = false;
  // With `let` and a list that ends in kEnd: the list's operations, then the
  // simple_let's copy as an operation of its own (kLetCopy4 or kLetCopy16
  // for a quick list, kLetFinish for one of the general handling, which
  // ends the run), so the run loop's commonest statement pair runs in one
  // pass of the runner. `count` places, the first ones used once
  // let_ops_of is set: to `let`, so that the runner's one test of it says
  // both that there are let_ops and that they belong to its simple_let.
  const compiler::PCODE_INSTR* let_ops_of = nullptr;
  MicroOp* let_ops() { return reinterpret_cast<MicroOp*>(this + 1); }
  const MicroOp* let_ops() const { return reinterpret_cast<const MicroOp*>(this + 1); }
};
static_assert(alignof(MicroOp) <= alignof(Decoded) && sizeof(Decoded) % alignof(MicroOp) == 0);
static_assert(std::is_trivially_destructible_v<MicroOp>);

struct DecodedDelete {
  void operator()(Decoded* d) const {
    d->~Decoded();
    ::operator delete(d);
  }
};
using DecodedPtr = std::unique_ptr<Decoded, DecodedDelete>;

// Slot words kept in PCODE_INSTR::reserved.
constexpr uint32_t kNeverRun = 0;
constexpr uint32_t kRunOnce = 0xFFFFFFFFu;
// Past this many lists the table starts again (slot numbers stay small and a
// program that keeps making instructions, EXECUTE in a loop, stays bounded).
constexpr size_t kMaxLists = 1u << 20;

struct Cache {
  CountedVector<DecodedPtr> lists;
  uint64_t epoch = ~uint64_t{0};  // symbol_storage_epoch of every list held
  int depth = 0;                  // decoded runs in progress (nesting through EVAL)
};
Cache g_cache;

uint32_t slot_of(const compiler::PCODE_INSTR* instr) {
  uint32_t v;
  std::memcpy(&v, instr->reserved, 4);
  return v;
}
void set_slot(compiler::PCODE_INSTR* instr, uint32_t v) { std::memcpy(instr->reserved, &v, 4); }

// The value address of a reference into the current program's table, or null
// when it has none to keep (another table, no storage yet).
void* resolve(int32_t ref) {
  compiler::NameTable* t = compiler::symbol_current_table;
  if (t == nullptr || ref < 0 || ref >= t->used()) return nullptr;
  void* v = t->symbol(ref)->value;
  if (v == nullptr || v == compiler::kNoStorage) return nullptr;
  return v;
}

// ---- decoding -------------------------------------------------------------------

MicroOp general(const uint8_t* at, const uint8_t* next) {
  MicroOp m;
  m.code = kGeneral;
  m.at = at;
  m.next = next;
  return m;
}

// Operand refs a (or a literal) and b (or a literal) and result r, all resolved.
bool binary(MicroOp& m, const uint8_t* ra, const uint8_t* rb, const uint8_t* rr) {
  if (ra != nullptr && (m.a = resolve(read_i32(ra))) == nullptr) return false;
  if (rb != nullptr && (m.b = resolve(read_i32(rb))) == nullptr) return false;
  return (m.r = resolve(read_i32(rr))) != nullptr;
}

// Decodes one typed INTEGER or REAL operation of the table's families (the
// operands start at p); false leaves it to the general handling.
bool decode_family(MicroOp& m, const OpInfo& info, const uint8_t* p) {
  m.kind = info.kind;
  const bool is_int = info.form == kIntBin || info.form == kIntLitC || info.form == kIntLitL ||
                      info.form == kIntLitR;
  const bool is_real = info.form == kRealBin || info.form == kRealLitC || info.form == kRealLitL ||
                       info.form == kRealLitR;
  if (is_int) {
    m.code = info.kind == kAdd ? kIntAdd : info.kind == kSub ? kIntSub : info.kind == kMul ? kIntMul : kIntOp;
  } else if (is_real) {
    if (is_comparison(info.kind)) m.code = kRealCmp;
    else m.code = info.kind == kAdd ? kRealAdd : info.kind == kSub ? kRealSub : info.kind == kMul ? kRealMul : kRealOp;
  } else {
    return false;
  }
  switch (info.form) {
    case kIntBin:
    case kRealBin:
      return binary(m, p, p + 4, p + 8);
    case kIntLitC:
    case kIntLitR:
      std::memcpy(m.lit, p + 4, 4);
      m.literal_operand = 2;
      return binary(m, p, nullptr, p + 8);
    case kIntLitL:
      std::memcpy(m.lit, p, 4);
      m.literal_operand = 1;
      return binary(m, nullptr, p + 4, p + 8);
    case kRealLitC:
    case kRealLitR:
      std::memcpy(m.lit, p + 4, 16);
      m.literal_operand = 2;
      return binary(m, p, nullptr, p + 20);
    case kRealLitL:
      std::memcpy(m.lit, p, 16);
      m.literal_operand = 1;
      return binary(m, nullptr, p + 16, p + 20);
    default:
      return false;
  }
}

// One operand a, result r.
bool unary(MicroOp& m, Code code, const uint8_t* p) {
  m.code = code;
  return binary(m, p, nullptr, p + 4);
}

// Decodes the operation at p (its number read); false: general handling.
bool decode_one(MicroOp& m, int op, const uint8_t* p) {
  using namespace eval_op;
  if (op > kLastInlineOp) {
    const IntrinsicValueFunctions* values = intrinsic_value_functions();
    if (values == nullptr) return false;
    const int n = p[0];
    if (n == 1 && values->real1[op] != nullptr) {
      m.code = kReal1;
      m.f1 = values->real1[op];
      return binary(m, p + 1, nullptr, p + 5);
    }
    if (n == 2 && values->real2[op] != nullptr) {
      m.code = values->real2[op] == values->mod ? kRealMod : kReal2;
      m.f2 = values->real2[op];
      return binary(m, p + 1, p + 5, p + 9);
    }
    return false;
  }
  const OpInfo& info = kOps.info[op];
  if (info.form != kNone) return decode_family(m, info, p);
  switch (op) {
    case getliti:
      m.code = kCopy4;
      std::memcpy(m.lit, p + 4, 4);
      m.literal_operand = 1;
      return (m.r = resolve(read_i32(p))) != nullptr;
    case getlitf:
      m.code = kCopy16;
      std::memcpy(m.lit, p + 4, 16);
      m.literal_operand = 1;
      return (m.r = resolve(read_i32(p))) != nullptr;
    case uplusi: return unary(m, kCopy4, p);
    case uplusf: return unary(m, kCopy16, p);
    case uminusi: return unary(m, kNegInt, p);
    case uminusf: return unary(m, kNegReal, p);
    case noti: return unary(m, kNotInt, p);
    case itof: return unary(m, kIntToReal, p);
    case ftoi: return unary(m, kRealToInt, p);
    default: return false;
  }
}

// A MOD whose divisor is the temporary that an earlier operation of the same
// list loads with a whole literal (MOD(I%, 7%) loads 7 into a temporary
// first), with no operation between them that could write it: the divisor is
// that literal on every run, so the MOD keeps it (kRealModConst). Operations
// of the general handling may write anything, so none may stand between.
void fold_mod_divisors(std::vector<MicroOp>& ops) {
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].code != kRealMod) continue;
    for (size_t j = i; j-- > 0;) {
      const MicroOp& load = ops[j];
      if (load.code == kGeneral || load.code == kGeneralRest) break;
      if (load.r != ops[i].b) continue;
      if (load.code != kCopy16 || load.literal_operand != 1) break;
      REAL d;
      std::memcpy(&d, load.lit, sizeof d);
      if (d.fraction != 0 || d.whole < 1 || d.whole > INT32_MAX) break;
      ModConstant k;
      k.divisor = static_cast<uint32_t>(d.whole);
      k.magic = UINT64_MAX / k.divisor + 1;
      std::memcpy(ops[i].lit, &k, sizeof k);
      ops[i].code = kRealModConst;
      break;
    }
  }
}

// Copies `n` ops from `ops` into `list`, with the literal operands pointed
// at their own copies.
void fill_list(MicroOp* list, const MicroOp* ops, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    list[i] = ops[i];
    if (list[i].literal_operand == 1) list[i].a = list[i].lit;
    if (list[i].literal_operand == 2) list[i].b = list[i].lit;
  }
}

// A list of `n` ops taken from `ops` (fill_list).
std::unique_ptr<MicroOp[]> to_list(const MicroOp* ops, size_t n) {
  auto list = std::make_unique<MicroOp[]>(n);
  fill_list(list.get(), ops, n);
  return list;
}

// A record for the list `ops`, with the room for its let_ops before it.
DecodedPtr make_decoded(const std::vector<MicroOp>& ops) {
  const size_t n = ops.size();
  void* block = ::operator new(sizeof(Decoded) + 2 * n * sizeof(MicroOp));
  DecodedPtr d(new (block) Decoded);
  d->count = static_cast<uint32_t>(n);
  for (size_t i = 0; i < 2 * n; ++i) new (d->let_ops() + i) MicroOp;
  d->ops = d->let_ops() + n;
  fill_list(d->ops, ops.data(), n);
  return d;
}

// A quick list's let_ops ending in the copy of its last operation's result
// (the usual S = S + X): that operation stores into the simple_let's target
// as well and ends the list (its *Let code), so the result is not read back
// from the temporary; the temporary still receives it. The copy stays in
// place, never reached.
void fold_let_copy(std::vector<MicroOp>& v) {
  if (v.size() < 2) return;
  MicroOp& copy = v.back();
  MicroOp& last = v[v.size() - 2];
  if ((copy.code != kLetCopy4 && copy.code != kLetCopy16) || last.r != copy.a) return;
  const bool integer = copy.code == kLetCopy4;
  Code folded;
  switch (last.code) {
    case kIntAdd: folded = kIntAddLet; break;
    case kIntSub: folded = kIntSubLet; break;
    case kRealAdd: folded = kRealAddLet; break;
    case kRealSub: folded = kRealSubLet; break;
    case kRealMul: folded = kRealMulLet; break;
    default: return;
  }
  if (integer != (folded == kIntAddLet || folded == kIntSubLet)) return;
  last.code = folded;
  last.let_to = copy.r;
}

// Fills d's let_ops (Decoded::let_ops): its operations up to the kEnd, then
// the simple_let's copy (as many as the list's own); none when the list ends
// in kGeneralRest.
void fill_let_ops(Decoded& d) {
  std::vector<MicroOp> v;
  const MicroOp* m = d.ops;
  for (; m->code != kEnd; ++m) {
    if (m->code == kGeneralRest) return;
    v.push_back(*m);
  }
  MicroOp copy;
  if (d.general) {
    copy.code = kLetFinish;
    copy.a = &d;
  } else {
    copy.code = d.let_copy.type == compiler::kInteger ? kLetCopy4 : kLetCopy16;
    copy.a = d.let_copy.from;
    copy.r = d.let_copy.to;
  }
  v.push_back(copy);
  fold_let_copy(v);
  fill_list(d.let_ops(), v.data(), v.size());
  d.let_ops_of = d.let;
}

// The operations of the code from `code` to exprdone (see decode).
std::vector<MicroOp> decode_ops(const uint8_t* code, std::vector<const uint8_t*>& starts) {
  std::vector<MicroOp> ops;
  const uint8_t* p = code;
  for (;;) {
    const int op = read_i16(p);
    if (op == eval_op::exprdone) {
      ops.emplace_back();  // kEnd
      break;
    }
    const size_t size = compiler::expr_op_size(p);
    if (size == 0 || op < 0 || op > eval_op::kLastBuiltinOp) {
      MicroOp m;
      m.code = kGeneralRest;
      m.at = p;
      ops.push_back(m);
      starts.clear();
      break;
    }
    MicroOp m;
    if (!decode_one(m, op, p + 2)) m = general(p, p + size);
    ops.push_back(m);
    starts.push_back(p);
    p += size;
  }
  return ops;
}

// Decodes the code from `code` to exprdone into a list ending in kEnd; an
// operation whose size the layout table does not know ends the list with
// kGeneralRest. `starts` gets the position of each operation of a list that
// ends in kEnd (it is left empty otherwise).
std::vector<MicroOp> decode(const uint8_t* code, std::vector<const uint8_t*>& starts) {
  std::vector<MicroOp> ops = decode_ops(code, starts);
  fold_mod_divisors(ops);
  return ops;
}

// The append chain of AppendInto, when `instr`'s code ends in one and `let`,
// the instruction after it, is the simple_let that stores its result into its
// leftmost operand; else null. Only the run loop knows that an instruction
// follows (EVAL's code stands alone), so it is asked from there.
std::unique_ptr<AppendInto> find_append(compiler::PCODE_INSTR* instr, compiler::PCODE_INSTR* let) {
  std::vector<const uint8_t*> starts;
  const std::vector<MicroOp> ops = decode(instr->operands, starts);
  if (starts.empty() || let->opcode != compiler::kOpSimpleLet) return nullptr;
  compiler::SimpleLetOperands lo;
  std::memcpy(&lo, let->operands, sizeof lo);
  if (lo.store_constant != 0 || lo.target == lo.value) return nullptr;
  compiler::NameTable* t = compiler::symbol_current_table;
  if (t == nullptr || lo.target < 0 || lo.target >= t->used() || lo.value < 0 || lo.value >= t->used())
    return nullptr;
  if (t->symbol(lo.target)->dtype != compiler::kString || t->symbol(lo.value)->dtype != compiler::kString)
    return nullptr;
  auto* target = static_cast<runtime::DESC_S*>(resolve(lo.target));
  if (target == nullptr) return nullptr;
  auto a = std::make_unique<AppendInto>();
  // From the last operation back to the one whose left operand is the target.
  int32_t result = lo.value;  // what the operation at i must store
  for (size_t i = starts.size(); i-- > 0;) {
    const uint8_t* p = starts[i];
    const int op = read_i16(p);
    p += 2;
    if (op < 0 || op > eval_op::kLastInlineOp) return nullptr;
    const OpInfo& info = kOps.info[op];
    if (info.kind != kConcat || (info.form != kStrBin && info.form != kStrLit2)) return nullptr;
    const bool literal = info.form == kStrLit2;
    if (read_i32(p + (literal ? 4 : 8)) != result) return nullptr;
    const int32_t left = read_i32(p);
    AppendStep step;
    if (literal) {
      step.literal_length = read_i32(p + 8);
      if (step.literal_length < 0) return nullptr;
      step.literal = reinterpret_cast<const char*>(p + 12);
    } else {
      const int32_t right = read_i32(p + 4);
      if (right == lo.target && left != lo.target) return nullptr;  // a later step reading the target
      step.right = static_cast<runtime::DESC_S*>(resolve(right));
      if (step.right == nullptr) return nullptr;
    }
    a->steps.insert(a->steps.begin(), step);
    if (left == lo.target) {
      a->let = let;
      a->target_ref = lo.target;
      a->target = target;
      a->chain_start = i;
      std::vector<MicroOp> prefix(ops.begin(), ops.begin() + std::ptrdiff_t(i));
      prefix.emplace_back();  // kEnd
      a->prefix = to_list(prefix.data(), prefix.size());
      return a;
    }
    result = left;
  }
  return nullptr;
}

// ---- running ---------------------------------------------------------------------

int32_t load_int(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// REAL values are read and written as their two 8-byte words: the processor
// forwards a stored value to a read of the same width or narrower, so a
// 16-byte read of a value just written as two 8-byte words (as a REAL
// returned in two registers is) would wait a dozen cycles or more for the
// stores. (This file is compiled without the vectoriser that would merge the
// two reads into one.)
REAL load_real(const void* p) {
  REAL v;
  std::memcpy(&v.whole, p, 8);
  std::memcpy(&v.fraction, static_cast<const char*>(p) + 8, 8);
  return v;
}
void store_int(void* p, int32_t v) { std::memcpy(p, &v, 4); }
void store_real(void* p, const REAL& v) {
  std::memcpy(p, &v.whole, 8);
  std::memcpy(static_cast<char*>(p) + 8, &v.fraction, 8);
}

// A value-style built-in of two operands, out of line with the operands as
// values (in registers), so that MOD's quick paths need not store them to
// memory for the call they seldom make.
[[gnu::noinline]] REAL call_f2(RealFunction2 f, REAL x, REAL y) { return f(x, y); }

bool run_slow_and_let(compiler::PCODE_INSTR* instr, compiler::PCODE_INSTR* let);
bool run_found_and_let(Decoded& d, compiler::PCODE_INSTR* let);
void run_slow_alone(compiler::PCODE_INSTR* instr);
bool finish_let(const Decoded& d, compiler::PCODE_INSTR* let);

struct Depth {
  Depth() { ++g_cache.depth; }
  ~Depth() { --g_cache.depth; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
};

// Runs a list. Every case reads its operands into locals before it stores
// (the evaluator's invariant (2)). Each case jumps straight to the next one's
// code through a table of label addresses (threaded dispatch: one indirect
// jump per operation, none of a switch's range test).
//
// With m null it first finds `instr`'s own list, as decoded$run and
// decoded$run_and_let do, so that the run loop's commonest statements cost
// one call (the label table keeps this function from being inlined into its
// callers): with `let` null, the list; with `let` its simple_let, the list's
// let_ops when no watch is set and no stop is pending. A quick list's let_ops
// end in the copy itself (its operations cannot set a stop, so one that comes
// while it runs is one that came just after it); a list of the general
// handling ends in finish_let, which tests again what its operations may
// have changed. Anything else goes the longer way (run_found_and_let,
// run_slow_alone, run_slow_and_let). Returns true when the simple_let was
// done as well (pcode$current then after it).
bool run(compiler::PCODE_INSTR* instr, compiler::PCODE_INSTR* let, const MicroOp* m) {
  static const void* const kLabels[] = {
      &&end,      &&general,    &&general_rest, &&int_add,     &&int_sub,     &&int_mul,  &&int_op,
      &&real_add, &&real_sub,   &&real_mul,     &&real_op,     &&real_cmp,    &&copy4,    &&copy16,
      &&int_to_real, &&real_to_int, &&neg_int,  &&neg_real,    &&not_int,     &&real1,    &&real2,
      &&real_mod, &&real_mod_const, &&let_copy4, &&let_copy16, &&let_finish,
      &&int_add_let, &&int_sub_let, &&real_add_let, &&real_sub_let, &&real_mul_let,
  };
  static_assert(std::size(kLabels) == kRealMulLet + 1, "one label per Code, in order");
#define TV_NEXT_OP()           \
  do {                         \
    ++m;                       \
    goto* kLabels[m->code];    \
  } while (0)
  if (m == nullptr) {
    const Cache& c = g_cache;
    const uint32_t slot = slot_of(instr);
    if (slot - 1 >= c.lists.size()) goto elsewhere;  // slot 0 wraps round to the largest number
    Decoded& d = *c.lists[slot - 1];
    if (d.instr != instr || d.table != compiler::symbol_current_table || c.epoch != compiler::symbol_storage_epoch)
      goto elsewhere;
    // Each way in has a jump of its own, so that the processor predicts
    // each from its own history.
    if (let == nullptr) {
      m = d.ops;
      goto* kLabels[m->code];
    }
    if (d.let_ops_of == let && g_assign_hooks.watch_report == nullptr &&
        run$stop.load(std::memory_order_relaxed) == 0) [[likely]] {
      m = d.let_ops();
      goto* kLabels[m->code];
    }
    return run_found_and_let(d, let);
  }
  goto* kLabels[m->code];
elsewhere:
  if (let == nullptr) {
    run_slow_alone(instr);
    return false;
  }
  return run_slow_and_let(instr, let);
end:
  return false;
let_copy4:
  store_int(m->r, load_int(m->a));
  pcode$current = next_instruction(let);
  return true;
let_copy16:
  store_real(m->r, load_real(m->a));
  pcode$current = next_instruction(let);
  return true;
let_finish:
  return finish_let(*static_cast<const Decoded*>(m->a), let);
int_add_let: {
  const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(load_int(m->a)) + static_cast<uint32_t>(load_int(m->b)));
  store_int(m->r, v);
  store_int(m->let_to, v);
  pcode$current = next_instruction(let);
  return true;
}
int_sub_let: {
  const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(load_int(m->a)) - static_cast<uint32_t>(load_int(m->b)));
  store_int(m->r, v);
  store_int(m->let_to, v);
  pcode$current = next_instruction(let);
  return true;
}
real_add_let: {
  const REAL v = numeric::real_plus(load_real(m->a), load_real(m->b));
  store_real(m->r, v);
  store_real(m->let_to, v);
  pcode$current = next_instruction(let);
  return true;
}
real_sub_let: {
  const REAL v = numeric::real_minus(load_real(m->a), load_real(m->b));
  store_real(m->r, v);
  store_real(m->let_to, v);
  pcode$current = next_instruction(let);
  return true;
}
real_mul_let: {
  const REAL v = real_times(load_real(m->a), load_real(m->b));
  store_real(m->r, v);
  store_real(m->let_to, v);
  pcode$current = next_instruction(let);
  return true;
}
general: {
  // Counted as a decoded run in progress while it runs (it may start
  // another expression: EVAL), so that the lists are not dropped under the
  // list that runs it.
  const uint8_t* after;
  {
    const Depth depth;
    after = eval$run_op(m->at);
  }
  if (after != m->next) runtime::fail_with_message("decoded expression out of step");
  TV_NEXT_OP();
}
general_rest: {
  const Depth depth;
  (void)eval$run_code(m->at);
  return false;
}
int_add:
  store_int(m->r, static_cast<int32_t>(static_cast<uint32_t>(load_int(m->a)) + static_cast<uint32_t>(load_int(m->b))));
  TV_NEXT_OP();
int_sub:
  store_int(m->r, static_cast<int32_t>(static_cast<uint32_t>(load_int(m->a)) - static_cast<uint32_t>(load_int(m->b))));
  TV_NEXT_OP();
int_mul:
  store_int(m->r, static_cast<int32_t>(static_cast<uint32_t>(load_int(m->a)) * static_cast<uint32_t>(load_int(m->b))));
  TV_NEXT_OP();
int_op:
  store_int(m->r, int_op(m->kind, load_int(m->a), load_int(m->b)));
  TV_NEXT_OP();
real_add:
  store_real(m->r, numeric::real_plus(load_real(m->a), load_real(m->b)));
  TV_NEXT_OP();
real_sub:
  store_real(m->r, numeric::real_minus(load_real(m->a), load_real(m->b)));
  TV_NEXT_OP();
real_mul:
  store_real(m->r, real_times(load_real(m->a), load_real(m->b)));
  TV_NEXT_OP();
real_op:
  store_real(m->r, real_op(m->kind, load_real(m->a), load_real(m->b)));
  TV_NEXT_OP();
real_cmp:
  store_int(m->r, compare_result(m->kind, numeric::real_compare(load_real(m->a), load_real(m->b))));
  TV_NEXT_OP();
copy4:
  store_int(m->r, load_int(m->a));
  TV_NEXT_OP();
copy16:
  store_real(m->r, load_real(m->a));
  TV_NEXT_OP();
int_to_real:
  store_real(m->r, numeric::real_from_integer(load_int(m->a)));
  TV_NEXT_OP();
real_to_int:
  store_int(m->r, real_to_int32_checked(load_real(m->a)));
  TV_NEXT_OP();
neg_int:
  store_int(m->r, static_cast<int32_t>(0u - static_cast<uint32_t>(load_int(m->a))));
  TV_NEXT_OP();
neg_real:
  store_real(m->r, numeric::real_minus(REAL{0, 0}, load_real(m->a)));
  TV_NEXT_OP();
not_int:
  store_int(m->r, truth(load_int(m->a) == 0));
  TV_NEXT_OP();
real1:
  store_real(m->r, m->f1(load_real(m->a)));
  TV_NEXT_OP();
real2:
  store_real(m->r, m->f2(load_real(m->a), load_real(m->b)));
  TV_NEXT_OP();
real_mod: {
  // MOD's value for whole x and a whole y > 0 of 32 bits: x's remainder
  // moved into 0 .. y - 1 (the sign of y). Anything else: the function.
  const REAL x = load_real(m->a);
  const REAL y = load_real(m->b);
  if ((x.fraction | y.fraction) == 0 && x.whole == static_cast<int32_t>(x.whole) && y.whole > 0 &&
      y.whole <= INT32_MAX) {
    int32_t r = static_cast<int32_t>(x.whole) % static_cast<int32_t>(y.whole);
    if (r < 0) r += static_cast<int32_t>(y.whole);
    store_real(m->r, REAL{r, 0});
  } else {
    store_real(m->r, call_f2(m->f2, x, y));
  }
  TV_NEXT_OP();
}
real_mod_const: {
  // As real_mod, the divisor d being the literal kept in `lit`: the remainder
  // of |x| by d, moved into 0 .. d - 1 for a negative x.
  const REAL x = load_real(m->a);
  if (x.fraction == 0 && x.whole == static_cast<int32_t>(x.whole)) {
    ModConstant k;
    std::memcpy(&k, m->lit, sizeof k);
    const uint32_t magnitude = x.whole < 0 ? static_cast<uint32_t>(-x.whole) : static_cast<uint32_t>(x.whole);
    const uint32_t r = remainder_by(magnitude, k);
    store_real(m->r, REAL{x.whole < 0 && r != 0 ? int64_t{k.divisor} - r : int64_t{r}, 0});
  } else {
    store_real(m->r, call_f2(m->f2, x, load_real(m->b)));
  }
  TV_NEXT_OP();
}
#undef TV_NEXT_OP
}

void run_ops(const MicroOp* m) {
  const Depth depth;
  (void)run(nullptr, nullptr, m);
}
// Runs d's list (its operations of the general handling count themselves
// as nested runs, in run).
void run_list(const Decoded& d) { (void)run(nullptr, nullptr, d.ops); }

bool is_view(const runtime::DESC_S* d) { return d->class_ == runtime::kClassView || d->is_view != 0; }

// Runs an expression with an append chain together with its simple_let
// (AppendInto): the prefix, then each step appended to the target. True when
// the simple_let was done as well; false when the chain ran as usual into its
// temporaries (a view target or a view in a later step, a text over the
// length limit, whose error the usual way raises where it always has) and the
// simple_let is still to run. A failed append (no memory) leaves the target's
// text as it was before the first step.
bool run_append(const Decoded& d) {
  const Depth depth;
  const AppendInto& a = *d.append;
  run_ops(a.prefix.get());
  runtime::DESC_S* const x = a.target;
  bool direct = !is_view(x);
  int32_t n = 0;
  char* text = nullptr;
  runtime::str$text(x, &n, &text);
  int64_t total = n;
  for (size_t i = 0; direct && i < a.steps.size(); ++i) {
    const AppendStep& s = a.steps[i];
    if (s.right == nullptr) {
      total += s.literal_length;
      continue;
    }
    if (i > 0 && is_view(s.right)) direct = false;  // it might show the target's text
    int32_t m = 0;
    char* t = nullptr;
    runtime::str$text(s.right, &m, &t);
    total += m;
  }
  if (!direct || total > runtime::kMaxStringLength) {
    run_ops(d.ops + a.chain_start);
    return false;
  }
  const int64_t old_length = x->length;
  const int64_t old_sid = x->SID;
  const uint8_t old_dtype = x->dtype;
  for (const AppendStep& s : a.steps) {
    int st;
    if (s.right != nullptr) {
      st = runtime::str$concat(x, s.right, x);
    } else {
      runtime::DESC_S l;  // as the evaluator's literal operand: a fresh SID, 0 when empty
      runtime::descriptor_init(&l);
      runtime::str$set_text(&l, s.literal_length, s.literal);
      st = runtime::str$concat(x, &l, x);
    }
    if (st != 0) {
      // Every step only adds to the end, so the old text is still the start.
      if (x->text != nullptr) {
        x->length = old_length;
        x->text[old_length] = '\0';
      }
      x->SID = old_sid;
      x->dtype = old_dtype;
      runtime::signal_error(st);
    }
  }
  pcode$current = a.let;  // the simple_let's own check, reported as it
  let$memlimit_check(a.target_ref);
  pcode$current = next_instruction(a.let);
  return true;
}

// After a list has run: the simple_let's copy, as simple_let$fast makes it,
// when the run loop would make it now: no watch, no stop pending, and the
// list's addresses still good (an EVAL in a general operation may have moved
// the epoch; the table changes only between statements). True when done.
bool finish_let(const Decoded& d, compiler::PCODE_INSTR* let) {
  if (d.let == let && g_assign_hooks.watch_report == nullptr && run$stop.load(std::memory_order_relaxed) == 0 &&
      (!d.general ||
       (g_cache.epoch == compiler::symbol_storage_epoch && d.table == compiler::symbol_current_table))) {
    run_copy(d.let_copy);
    pcode$current = next_instruction(let);
    return true;
  }
  return false;
}

// decoded$run_and_let past its common case: seeks the chain (or the plain
// copy) on the list's first run from the run loop, then runs it.
[[gnu::noinline]] bool run_with_append(Decoded& d, compiler::PCODE_INSTR* let) {
  if (!d.append_sought) {
    d.append = find_append(d.instr, let);
    d.append_sought = true;
    if (d.append == nullptr && let->opcode == compiler::kOpSimpleLet &&
        let->operands[offsetof(compiler::SimpleLetOperands, store_constant)] == 0) {
      int32_t target;
      int32_t value;
      std::memcpy(&target, let->operands + offsetof(compiler::SimpleLetOperands, target), 4);
      std::memcpy(&value, let->operands + offsetof(compiler::SimpleLetOperands, value), 4);
      if (find_same_numeric(ProgramSymbols(), target, value, d.let_copy)) d.let = let;
    }
    d.quick_let = d.let != nullptr && !d.general;
    if (d.let != nullptr) fill_let_ops(d);
  }
  // A watch on the target sees the old value before the store: the usual way.
  if (d.append != nullptr && g_assign_hooks.watch_report == nullptr) return run_append(d);
  run_list(d);
  return finish_let(d, let);
}

[[gnu::noinline]] void run_slow(compiler::PCODE_INSTR* instr, uint32_t slot) {
  Cache& c = g_cache;
  if (c.epoch != compiler::symbol_storage_epoch) {
    // Invariant (2): the addresses held may be stale. A nested run leaves the
    // lists to the outermost one, whose own list is still in use.
    if (c.depth != 0) {
      (void)eval$run_code(instr->operands);
      return;
    }
    c.lists.clear();
    c.epoch = compiler::symbol_storage_epoch;
  }
  if (slot == kNeverRun) {
    set_slot(instr, kRunOnce);
    (void)eval$run_code(instr->operands);
    return;
  }
  std::vector<const uint8_t*> starts;
  const std::vector<MicroOp> ops = decode(instr->operands, starts);
  DecodedPtr d = make_decoded(ops);
  d->instr = instr;
  d->table = compiler::symbol_current_table;
  for (const MicroOp& m : ops) d->general = d->general || m.code == kGeneral || m.code == kGeneralRest;
  if (c.depth == 0 && slot != kRunOnce && slot - 1 < c.lists.size() && c.lists[slot - 1]->instr == instr) {
    c.lists[slot - 1] = std::move(d);  // the instruction's own slot (another table)
  } else {
    if (c.lists.size() >= kMaxLists) {
      if (c.depth != 0) {
        (void)eval$run_code(instr->operands);
        return;
      }
      c.lists.clear();
    }
    c.lists.push_back(std::move(d));
    slot = static_cast<uint32_t>(c.lists.size());
    set_slot(instr, slot);
  }
  run_list(*c.lists[slot - 1]);
}

// decoded$run past the runner's own look-up (a first or second run, a list
// of the general handling, another table or epoch).
void run_slow_alone(compiler::PCODE_INSTR* instr) {
  const Cache& c = g_cache;
  const uint32_t slot = slot_of(instr);
  if (slot - 1 < c.lists.size()) {  // slot 0 wraps round to the largest number
    const Decoded& d = *c.lists[slot - 1];
    if (d.instr == instr && d.table == compiler::symbol_current_table && c.epoch == compiler::symbol_storage_epoch) {
      run_list(d);
      return;
    }
  }
  run_slow(instr, slot);
}

// decoded$run_and_let past the runner's own look-up (the first runs, an
// append chain, a watch, a stop pending).
bool run_slow_and_let(compiler::PCODE_INSTR* instr, compiler::PCODE_INSTR* let) {
  const Cache& c = g_cache;
  const uint32_t slot = slot_of(instr);
  if (slot - 1 < c.lists.size()) {
    Decoded& d = *c.lists[slot - 1];
    if (d.instr == instr && d.table == compiler::symbol_current_table && c.epoch == compiler::symbol_storage_epoch)
      return run_found_and_let(d, let);
  }
  run_slow(instr, slot);
  return false;
}

// decoded$run_and_let for the instruction's own list `d` (its table and
// epoch), past the runner's quick case.
[[gnu::noinline]] bool run_found_and_let(Decoded& d, compiler::PCODE_INSTR* let) {
  // A quick list with a stop pending (the runner took every other case):
  // the list runs and the simple_let is left to run.
  if (d.quick_let && d.let == let && g_assign_hooks.watch_report == nullptr) {
    (void)run(nullptr, nullptr, d.ops);
    if (run$stop.load(std::memory_order_relaxed) != 0) return false;
    run_copy(d.let_copy);
    pcode$current = next_instruction(let);
    return true;
  }
  if (d.append == nullptr && d.append_sought) {
    run_list(d);
    return finish_let(d, let);
  }
  return run_with_append(d, let);
}

}  // namespace

void decoded$run(compiler::PCODE_INSTR* instr) { (void)run(instr, nullptr, nullptr); }

bool decoded$run_and_let(compiler::PCODE_INSTR* instr, compiler::PCODE_INSTR* let) { return run(instr, let, nullptr); }

int decoded$literal_loads(const compiler::PCODE_INSTR* instr, NumericCopy* loads, int max) {
  const ProgramSymbols symbols;
  const uint8_t* p = instr->operands;
  int k = 0;
  for (;;) {
    const int op = read_i16(p);
    if (op == eval_op::exprdone) return k;
    if ((op != eval_op::getliti && op != eval_op::getlitf) || k == max) return -1;
    // The temporary's reference, then the literal (as decode_one reads them).
    const uint8_t type = op == eval_op::getliti ? compiler::kInteger : compiler::kReal;
    const compiler::SYMBOL_REC* r = symbols.find(read_i32(p + 2));
    if (r == nullptr || r->dtype != type || r->value == nullptr || r->value == compiler::kNoStorage) return -1;
    const size_t size = compiler::expr_op_size(p);
    if (size != 2 + 4 + (type == compiler::kInteger ? 4u : 16u)) return -1;
    loads[k++] = NumericCopy{r->value, p + 6, type};
    p += size;
  }
}

size_t decoded$count() { return g_cache.lists.size(); }

void decoded$clear() {
  if (g_cache.depth == 0) g_cache.lists.clear();
}

}  // namespace tv::interp
