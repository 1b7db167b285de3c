// EVAL at run time.
#include "interp/eval_run.h"

#include <cstring>

#include "compiler/eval_cache.h"
#include "compiler/symbol_table.h"
#include "interp/convert.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "runtime/dynamic_value.h"

namespace tv::interp {

namespace {
int64_t g_count = 0;

// The quiet mark of the compile: set while EVAL compiles and runs.
struct QuietMark {
  bool& flag;
  bool was;
  explicit QuietMark(bool& f) : flag(f), was(f) { flag = true; }
  ~QuietMark() { flag = was; }
};
bool g_quiet = false;
}  // namespace

int64_t& eval$count() { return g_count; }

void eval$store_result(int32_t target, int32_t source) {
  const compiler::SYMBOL_REC* ts = compiler::symbol$record(target);
  const compiler::SYMBOL_REC* ss = compiler::symbol$record(source);
  const int t = ts ? ts->dtype : 0;
  const int s = ss ? ss->dtype : 0;
  void* tv = symbol_value(target);
  void* sv = symbol_value(source);
  if (t == s) {
    runtime::let_by_dtype(t, sv, tv);
    return;
  }
  // A dynamic source converts from the type of the value it holds.
  const int from = s == compiler::kDynamic ? static_cast<runtime::DESC_S*>(sv)->dynamic_type : s;
  if (t != compiler::kDynamic) {
    cvt$numeric(from, sv, t, tv);
    return;
  }
  auto* d = static_cast<runtime::DESC_S*>(tv);
  runtime::CVTDYN(d, from);
  eval$dynamic_type = from;
  cvt$numeric(from, sv, from, d);
}

int eval$run(int32_t result, runtime::DESC_S* text) {
  const QuietMark quiet(g_quiet);
  ++g_count;
  compiler::EvalEntry* entry = nullptr;
  const int st = compiler::eval$cache_find(entry, text);
  if (st != 0) return st;
  // The instructions are expression code: run each in turn; an error reports
  // the statement that called EVAL.
  compiler::PCODE_INSTR* caller = pcode$current;
  for (void* e = compiler::queue_first(entry->code.get()); e; e = compiler::queue_next(entry->code.get(), e)) {
    eval$expr_code(static_cast<compiler::PCODE_INSTR*>(e));
  }
  pcode$current = caller;
  eval$store_result(result, entry->result);
  return 0;
}

int eval$condition(runtime::DESC_S* text, int64_t* value) {
  const QuietMark quiet(g_quiet);
  compiler::EvalEntry* entry = nullptr;
  if (const int st = compiler::eval$cache_find(entry, text); st != 0) return st;
  compiler::PCODE_INSTR* caller = pcode$current;
  for (void* e = compiler::queue_first(entry->code.get()); e; e = compiler::queue_next(entry->code.get(), e)) {
    eval$expr_code(static_cast<compiler::PCODE_INSTR*>(e));
  }
  pcode$current = caller;
  const compiler::SYMBOL_REC* rs = compiler::symbol$record(entry->result);
  const int type = rs ? rs->dtype : compiler::kInteger;
  void* sv = symbol_value(entry->result);
  if (type == compiler::kInteger) {
    int32_t v = 0;
    std::memcpy(&v, sv, sizeof v);
    *value = v;
    return 0;
  }
  // Every other value is read as a REAL (a dynamic one by the type it holds).
  const int from = type == compiler::kDynamic ? static_cast<runtime::DESC_S*>(sv)->dynamic_type : type;
  numeric::REAL r{};
  cvt$numeric(from, sv, compiler::kReal, &r);
  *value = r.fraction != 0 ? 2 : r.whole;
  return 0;
}

}  // namespace tv::interp
