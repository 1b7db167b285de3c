// The record and extract statement handlers over structures.
#include "interp/record_handlers.h"

#include <algorithm>
#include <cstring>

#include "compiler/pcode_operands.h"
#include "compiler/record_operands.h"
#include "compiler/array_operands.h"
#include "compiler/expr_code.h"
#include "compiler/symbol_table.h"
#include "interp/cluster_handlers.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/program_control.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::interp {

namespace {

using compiler::PCODE_INSTR;

RecordHooks g_hooks;

constexpr int32_t kSortKeyLimit = 1024;     // SORT ... LENGTH must stay below
constexpr int32_t kSortTextDefault = 100;   // a STRING key without LENGTH is padded to this

PCODE_INSTR* at(compiler::JumpTarget target) {
  return reinterpret_cast<PCODE_INSTR*>(static_cast<intptr_t>(target));
}

void next() { pcode$current = next_instruction(pcode$current); }

// Raises a non-zero status with the structure layer's error text.
void raise_if(int st) {
  if (st == 0) return;
  std::string_view text = g_hooks.error_text != nullptr ? g_hooks.error_text() : std::string_view();
  if (text.empty()) runtime::signal_error(st);
  runtime::signal_error_text(st, text);
}

int32_t integer_of(int32_t ref) {
  int32_t v;
  std::memcpy(&v, symbol_value(ref), sizeof v);
  return v;
}

// The value of a reference as a key value into k (its text's buffer reused);
// type 0 takes a dynamic value's current type (none: 256).
void key_value_into(KeyValue& k, int32_t ref, int type) {
  k.cls = 0;
  k.integer = 0;
  k.real = numeric::REAL{};
  k.text.clear();
  if (ref < 0) return;
  void* v = symbol_value(ref);
  if (type == compiler::kDynamic) {
    auto* d = static_cast<runtime::DESC_S*>(v);
    type = d->dynamic_type;
    if (type == compiler::kInteger || type == compiler::kReal) {
      k.cls = type;
      if (type == compiler::kInteger) std::memcpy(&k.integer, d, 4);
      else std::memcpy(&k.real, d, sizeof k.real);
      return;
    }
    if (type != compiler::kString) runtime::signal_error(status::DYNVARUNDEF);
  }
  k.cls = type;
  if (type == compiler::kInteger) k.integer = integer_of(ref);
  else if (type == compiler::kReal) std::memcpy(&k.real, v, sizeof k.real);
  else k.text.assign(string$value(ref));
}

KeyValue key_value_of(int32_t ref, int type) {
  KeyValue k;
  key_value_into(k, ref, type);
  return k;
}

std::string text_or_empty(int32_t ref) { return ref < 0 ? std::string() : std::string(string$value(ref)); }

// The body of EXTRACT (122) and REEXTRACT (125).
void extract_start(bool reextract) {
  const auto ops = operands_here<compiler::ExtractOperands>();
  if (ops.cluster > 0) {
    const bool reverse = (ops.flags & compiler::kExtractReverse) != 0;
    const int st = reextract ? cluster$reextract_begin(ops.cluster, reverse)
                             : cluster$extract_begin(ops.cluster, reverse, ops.unique_column);
    if (st == 0) return next();
    cluster$extract_end(ops.cluster);
    pcode$current = at(ops.end);
    return;
  }
  ExtractRequest r;
  r.reextract = reextract;
  if (ops.cache_size != -1) r.size = std::clamp(integer_of(ops.cache_size), 0, 2000);
  r.keep_collected = (ops.flags & compiler::kExtractAppend) != 0;
  r.query = text_or_empty(ops.expression);
  r.field_list = text_or_empty(ops.fields);
  r.set_text = text_or_empty(ops.set);
  // Code compiled before the USING flag existed names its table by a
  // positive reference alone.
  const bool linked = (ops.flags & compiler::kExtractUsing) != 0 || ops.using_table > 0;
  r.linked_slot = linked ? structure_slot(ops.using_table) : 0;
  r.key_kind = ops.key_kind;
  if (r.key_kind != compiler::kKeyKindNone) {
    if (ops.field >= 0) {
      r.field_reference = ops.field;
      // The field operand is a name's text or a number, typed as compiled (a
      // dynamic operand takes its value's type).
      const KeyValue f = key_value_of(ops.field, compiler::symbol_record_fast(ops.field)->dtype);
      r.key_field = f.cls == compiler::kString ? f.text : std::to_string(f.integer);
    } else {
      const char* name = reinterpret_cast<const char*>(pcode$current->operands) + sizeof ops;
      r.key_field.assign(name, ops.key_name_length);
    }
    r.equality = (ops.flags & compiler::kExtractExactKey) != 0;
    r.key = key_value_of(ops.key, ops.key_type);
    r.range_end = key_value_of(ops.upper, ops.upper_type);
  }
  const int32_t slot = structure_slot(ops.table);
  const int st = need_hook(g_hooks.extract_start)(slot, r);
  if (st == 0) return next();
  if (st != status::NORECORD) raise_if(st);
  raise_if(need_hook(g_hooks.extract_end)(slot));
  pcode$current = at(ops.end);
}

}  // namespace

RecordHooks& record_hooks() { return g_hooks; }

int32_t structure_slot(int32_t table_reference) {
  // Reference 0 is a real symbol (the program's first name, as a table opened
  // by the first statement is); only a negative reference means none.
  if (table_reference < 0) return 0;
  const compiler::SYMBOL_REC* sym = compiler::symbol_record_fast(table_reference);
  return sym != nullptr ? sym->dimensions : 0;
}

void pcode$for_each_start() {
  const auto ops = operands_here<compiler::ForEachStartOperands>();
  if (ops.cluster > 0) return cluster$for_each_begin(ops.cluster), next();
  raise_if(need_hook(g_hooks.for_each_begin)(structure_slot(ops.table)));
  next();
}

void pcode$for_each_test() {
  const auto ops = operands_here<compiler::ForEachOperands>();
  const int st = ops.cluster > 0 ? cluster$for_each_next(ops.cluster)
                                 : need_hook(g_hooks.for_each_next)(structure_slot(ops.table));
  if (st == 0) return next();
  if (st != status::EOFINP) raise_if(st);
  pcode$current = at(ops.target);
}

void pcode$cancel_add() {
  const auto ops = operands_here<compiler::BlockExitOperands>();
  raise_if(need_hook(g_hooks.cancel_add)(structure_slot(ops.table)));
  pcode$current = at(ops.target);
}

void pcode$end_add() {
  const auto ops = operands_here<compiler::TableOperands>();
  if (ops.table != -1) raise_if(need_hook(g_hooks.end_add)(structure_slot(ops.table)));
  next();
}

void pcode$delete_record() {
  const auto ops = operands_here<compiler::TableOperands>();
  raise_if(need_hook(g_hooks.delete_record)(structure_slot(ops.table)));
  next();
}

void pcode$lock_record() {
  const auto ops = operands_here<compiler::TableOperands>();
  const int st = need_hook(g_hooks.lock_current)(structure_slot(ops.table), 1);
  if (st == status::NOCURREC) raise_if(st);  // other lock failures are passed over
  next();
}

void unlockstr() {
  const auto ops = operands_here<compiler::UnlockOperands>();
  if (ops.table == -1) raise_if(need_hook(g_hooks.unlock_all)(ops.flags & 1));
  else raise_if(need_hook(g_hooks.unlock)(structure_slot(ops.table), ops.flags & 1, ops.flags));
  next();
}

void pcode$extract() { extract_start(false); }
void pcode$reextract() { extract_start(true); }

void pcode$cancel_extract() {
  const auto ops = operands_here<compiler::BlockExitOperands>();
  // Below 0 the block is a COLLECT over cluster number -table.
  if (ops.table < 0) cluster$extract_cancel(-ops.table);
  else raise_if(need_hook(g_hooks.reset_access)(structure_slot(ops.table)));
  pcode$current = at(ops.target);
}

void pcode$include() {
  const auto ops = operands_here<compiler::IncludeOperands>();
  if (integer_of(ops.condition) != 0) return next();
  pcode$current = at(ops.target);
}

void pcode$exclude() {
  const auto ops = operands_here<compiler::IncludeOperands>();
  if (integer_of(ops.condition) == 0) return next();
  pcode$current = at(ops.target);
}

namespace {

// The LENGTH of a SORT instruction, -1 without one.
int32_t sort_length(const compiler::SortOperands& ops) {
  if (ops.length == -1) return -1;
  const int32_t length = integer_of(ops.length);
  if (length >= kSortKeyLimit) runtime::signal_error(status::ILLNUM);
  return length;
}

// A field's text as a key: it compares as the record holds it: NULs read as
// blanks, cut or blank-padded to the LENGTH when one is given.
void field_key_text(std::string& text, int32_t length) {
  if (std::memchr(text.data(), 0, text.size()) != nullptr) std::replace(text.begin(), text.end(), '\0', ' ');
  if (length >= 0) text.resize(static_cast<size_t>(length), ' ');
}

}  // namespace

void pcode$sort_key() {
  const auto ops = operands_here<compiler::SortOperands>();
  const int32_t length = sort_length(ops);
  const bool field_key = (pcode$current->flags & compiler::kSortFieldKey) != 0;
  // Kept from row to row: its text's buffer serves every row of the pass.
  static KeyValue key;
  key_value_into(key, ops.key, field_key ? 0 : ops.key_type);
  if (key.cls == compiler::kString) {
    if (field_key) {
      field_key_text(key.text, length);
    } else {
      // A variable's text is NUL-padded so that a shorter text sorts first.
      const size_t want = static_cast<size_t>(length >= 0 ? length : kSortTextDefault);
      if (key.text.size() < want) key.text.resize(want, '\0');
    }
  }
  const bool ascending = (ops.flags & compiler::kSortAscending) != 0;
  if (ops.cluster > 0) {
    std::string_view bytes = key.text;
    if (key.cls == compiler::kInteger) bytes = std::string_view(reinterpret_cast<const char*>(&key.integer), 4);
    else if (key.cls == compiler::kReal) bytes = std::string_view(reinterpret_cast<const char*>(&key.real), 16);
    cluster$extract_sort_by(ops.cluster, ascending, key.cls, bytes);
    return next();
  }
  raise_if(need_hook(g_hooks.extract_sort_by)(structure_slot(ops.table), ascending, key));
  next();
}

bool sort_key_at_once(PCODE_INSTR* expr, PCODE_INSTR* sort) {
  if (g_hooks.sort_field_text == nullptr || (sort->flags & compiler::kSortFieldKey) == 0) return false;
  compiler::SortOperands ops;
  std::memcpy(&ops, sort->operands, sizeof ops);
  if (ops.cluster > 0) return false;
  // The expression's code: the field's name into its temporary (getlits),
  // when the field is named by a literal, then the field request by
  // reference into the key's temporary, then exprdone.
  uint8_t* code = expr->operands;
  auto i16 = [](const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  };
  auto i32 = [](const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  const uint8_t* literal = nullptr;
  if (i16(code) == compiler::EX_getlits) {
    if (i32(code + 18) < 0) return false;
    literal = code;
    code += compiler::expr_op_size(code);
  }
  if (i16(code) != compiler::EX_getstruct || i16(code + compiler::kFieldBlockBytes) != compiler::EX_exprdone ||
      i32(code + compiler::kFieldBlockResult) != ops.key || i32(code + compiler::kFieldBlockField) != ops.field)
    return false;
  if (literal != nullptr) {
    // As the evaluator's getlits: the temporary keeps the literal while it
    // carries the literal's SID.
    if (i32(literal + 2) != ops.field) return false;
    auto* d = static_cast<runtime::DESC_S*>(symbol_value(ops.field));
    int64_t sid;
    std::memcpy(&sid, literal + 6, 8);
    if (runtime::descriptor_serial(d) != sid) {
      raise_if(runtime::str$copy_text(d, i32(literal + 18), reinterpret_cast<const char*>(literal + 22)));
      d->SID = sid;
    }
  }
  static KeyValue key;
  if (g_hooks.sort_field_text(code, &key.text) == 0) return false;
  // From here on the SORT instruction runs: its errors report its line.
  pcode$current = sort;
  key.cls = compiler::kString;
  field_key_text(key.text, sort_length(ops));
  raise_if(need_hook(g_hooks.extract_sort_by)(structure_slot(ops.table), (ops.flags & compiler::kSortAscending) != 0,
                                              key));
  return true;
}

void pcode$collect() {
  const auto ops = operands_here<compiler::ExtractEndOperands>();
  if (ops.cluster > 0) return cluster$extract_collect(ops.cluster), next();
  raise_if(need_hook(g_hooks.extract_collect)(structure_slot(ops.table)));
  next();
}

void pcode$next_record() {
  const auto ops = operands_here<compiler::RecordLoopOperands>();
  const int st = ops.cluster > 0 ? cluster$extract_next(ops.cluster, (ops.flags & 1) != 0)
                                 : need_hook(g_hooks.extract_next)(structure_slot(ops.table));
  if (st == 0) return next();
  if (st != status::EOFINP) raise_if(st);
  pcode$current = at(ops.end);
}

void pcode$extract_start() {
  const auto ops = operands_here<compiler::ExtractEndOperands>();
  if (ops.cluster > 0) return cluster$extract_end(ops.cluster), next();
  raise_if(need_hook(g_hooks.extract_end)(structure_slot(ops.table)));
  next();
}

void pcode$block_jump() {
  const int op = pcode$current->opcode;
  if (op == 126) return void(pcode$current = at(operands_here<compiler::ExtractEndOperands>().target));
  pcode$current = at(operands_here<compiler::BlockExitOperands>().target);
}

}  // namespace tv::interp
