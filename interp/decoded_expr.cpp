// Pre-decoded expression instructions: decoding EXPR_CODE into small
// operations with resolved operands, the side table that keeps the lists, and
// the loop that runs them. Invariants (1)-(3) are in interp/decoded_expr.h.
#include "interp/decoded_expr.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "compiler/expr_code.h"
#include "compiler/symbol_table.h"
#include "interp/convert.h"
#include "interp/eval_ops.h"
#include "interp/evaluator.h"
#include "interp/intrinsic_call.h"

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
  RealFunction1 f1 = nullptr;
  RealFunction2 f2 = nullptr;
  alignas(8) unsigned char lit[16] = {};  // a literal operand, as the code holds it
};

struct Decoded {
  compiler::PCODE_INSTR* instr = nullptr;  // the instruction decoded (slot ownership)
  compiler::NameTable* table = nullptr;    // the symbol table its addresses come from
  std::unique_ptr<MicroOp[]> ops;          // ends with kEnd or kGeneralRest
};

// Slot words kept in PCODE_INSTR::reserved.
constexpr uint32_t kNeverRun = 0;
constexpr uint32_t kRunOnce = 0xFFFFFFFFu;
// Past this many lists the table starts again (slot numbers stay small and a
// program that keeps making instructions, EXECUTE in a loop, stays bounded).
constexpr size_t kMaxLists = 1u << 20;

struct Cache {
  std::vector<std::unique_ptr<Decoded>> lists;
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
      m.code = kReal2;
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

// Decodes the code from `code` to exprdone into a list ending in kEnd; an
// operation whose size the layout table does not know ends the list with
// kGeneralRest.
std::unique_ptr<MicroOp[]> decode(const uint8_t* code) {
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
      break;
    }
    MicroOp m;
    if (!decode_one(m, op, p + 2)) m = general(p, p + size);
    ops.push_back(m);
    p += size;
  }
  auto list = std::make_unique<MicroOp[]>(ops.size());
  for (size_t i = 0; i < ops.size(); ++i) {
    list[i] = ops[i];
    if (list[i].literal_operand == 1) list[i].a = list[i].lit;
    if (list[i].literal_operand == 2) list[i].b = list[i].lit;
  }
  return list;
}

// ---- running ---------------------------------------------------------------------

int32_t load_int(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
REAL load_real(const void* p) {
  REAL v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store_int(void* p, int32_t v) { std::memcpy(p, &v, 4); }
void store_real(void* p, const REAL& v) { std::memcpy(p, &v, sizeof v); }

// Runs a list. Every case reads its operands into locals before it stores
// (the evaluator's invariant (2)). Each case jumps straight to the next one's
// code through a table of label addresses (threaded dispatch: one indirect
// jump per operation, none of a switch's range test).
void run(const MicroOp* m) {
  static const void* const kLabels[] = {
      &&end,      &&general,    &&general_rest, &&int_add,     &&int_sub,     &&int_mul,  &&int_op,
      &&real_add, &&real_sub,   &&real_mul,     &&real_op,     &&real_cmp,    &&copy4,    &&copy16,
      &&int_to_real, &&real_to_int, &&neg_int,  &&neg_real,    &&not_int,     &&real1,    &&real2,
  };
  static_assert(std::size(kLabels) == kReal2 + 1, "one label per Code, in order");
#define TV_NEXT_OP()           \
  do {                         \
    ++m;                       \
    goto* kLabels[m->code];    \
  } while (0)
  goto* kLabels[m->code];
end:
  return;
general:
  if (eval$run_op(m->at) != m->next) runtime::fail_with_message("decoded expression out of step");
  TV_NEXT_OP();
general_rest:
  (void)eval$run_code(m->at);
  return;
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
#undef TV_NEXT_OP
}

struct Depth {
  Depth() { ++g_cache.depth; }
  ~Depth() { --g_cache.depth; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
};

void run_list(const Decoded& d) {
  const Depth depth;
  run(d.ops.get());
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
  auto d = std::make_unique<Decoded>();
  d->instr = instr;
  d->table = compiler::symbol_current_table;
  d->ops = decode(instr->operands);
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

}  // namespace

void decoded$run(compiler::PCODE_INSTR* instr) {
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

size_t decoded$count() { return g_cache.lists.size(); }

void decoded$clear() {
  if (g_cache.depth == 0) g_cache.lists.clear();
}

}  // namespace tv::interp
