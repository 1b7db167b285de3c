// assign$value's target-code machine, simple_let and the LET handler.
#include "interp/assign.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "compiler/expr_code.h"
#include "compiler/pcode_operands.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/run_loop.h"
#include "numeric/real_add.h"
#include "runtime/dynamic_value.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/sys_fail.h"

namespace tv::interp {

using runtime::DESC_S;

namespace {

void raise_if(int status) {
  if (status != 0) runtime::signal_error(status);
}

bool is_view(const DESC_S* d) { return d->class_ == runtime::kClassView || d->is_view != 0; }

// The one-blank fill string of the justifying codes.
DESC_S* blank_fill() {
  static DESC_S fill = [] {
    DESC_S d;
    runtime::descriptor_init(&d);
    static const char kBlank[] = " ";
    runtime::str$set_text(&d, 1, kBlank);
    return d;
  }();
  return &fill;
}

std::string symbol_name(int32_t ref) { return std::string(compiler::symbol_record_fast(ref)->view()); }

// The stores by type shared by several codes.
void store_by_type(int type, void* target, void* value) {
  switch (type) {
    case 1: std::memcpy(target, value, 4); return;
    case 2: std::memmove(target, value, 16); return;
    case 3: raise_if(runtime::str$copy(static_cast<DESC_S*>(target), static_cast<DESC_S*>(value), 0)); return;
    default: runtime::fail_with_message("assign$value: value of an unknown type");
  }
}

// LSET/CSET/RSET (kind 0/1/2) into the whole of target's present text.
void justify_whole(DESC_S* target, DESC_S* value, DESC_S* fill, int kind) {
  if (!is_view(target)) runtime::desc$unshare(target);
  int32_t n = 0;
  char* text = nullptr;
  runtime::str$text(target, &n, &text);
  if (n > 0) runtime::str$justify(value, n, text, fill, kind);
  runtime::desc$new_sid(target);
}

// LSET/CSET/RSET into positions start..end of target, clipped to its text.
void justify_window(DESC_S* target, DESC_S* value, DESC_S* fill, int kind, int32_t start, int32_t end) {
  runtime::desc$new_sid(target);
  if (!is_view(target)) runtime::desc$unshare(target);
  int32_t n = 0;
  char* text = nullptr;
  runtime::str$text(target, &n, &text);
  const int32_t fs = std::min(std::max(start, 1), n + 1);
  const int32_t fe = std::min(end, n);
  if (fe < fs) return;
  const int32_t width = fe - fs + 1;
  int32_t vn = 0;
  char* vt = nullptr;
  runtime::str$text(value, &vn, &vt);
  if (vn == width) std::memmove(text + fs - 1, vt, size_t(width));
  else runtime::str$justify(value, width, text + fs - 1, fill, kind);
}

int type_byte(uint8_t b) { return static_cast<int8_t>(b); }

}  // namespace

static_assert(kTargetEnd == compiler::TC_END);

AssignHooks g_assign_hooks;

const uint8_t* assign$value(const uint8_t* p, void* value) {
  void* current = nullptr;  // the current target's storage
  int32_t start = 1, end = kWindowEndDefault;
  DESC_S* fill = blank_fill();
  auto need_current = [&]() -> DESC_S* {
    if (current == nullptr) runtime::fail_with_message("assign$value: no current target");
    return static_cast<DESC_S*>(current);
  };
  auto* v = static_cast<DESC_S*>(value);
  for (;;) {
    const uint8_t code = *p++;
    switch (code) {
      case compiler::TC_STORE_DYNAMIC:
        store_by_type(eval$dynamic_type, need_current(), value);
        break;
      case compiler::TC_STORE_INTEGER:
        std::memcpy(need_current(), value, 4);
        break;
      case compiler::TC_STORE_REAL:
        std::memmove(need_current(), value, 16);
        break;
      case compiler::TC_STORE_STRING:
        raise_if(runtime::str$copy(need_current(), v, 0));
        break;
      case compiler::TC_LSET: case compiler::TC_CSET: case compiler::TC_RSET:
        justify_whole(need_current(), v, fill, code - compiler::TC_LSET);
        break;
      case compiler::TC_REF_INTEGER:
        std::memcpy(symbol_value(read_i32(p)), value, 4);
        p += 4;
        break;
      case compiler::TC_REF_REAL:
        std::memmove(symbol_value(read_i32(p)), value, 16);
        p += 4;
        break;
      case compiler::TC_REF_STRING: {
        const int32_t ref = read_i32(p);
        auto* t = static_cast<DESC_S*>(symbol_value(ref));
        if (is_view(t))
          runtime::signal_error_text(status::BADATTR, symbol_name(ref) +
              " is a view; it can\x92t be assigned. Use LSET or OVERLAY().");
        raise_if(runtime::str$copy(t, v, 0));
        p += 4;
        break;
      }
      case compiler::TC_REF_LSET: case compiler::TC_REF_CSET: case compiler::TC_REF_RSET:
        justify_whole(static_cast<DESC_S*>(symbol_value(read_i32(p))), v, fill, code - compiler::TC_REF_LSET);
        p += 4;
        break;
      case compiler::TC_WINDOW_STORE: {
        DESC_S* t = need_current();
        if (is_view(t))
          runtime::signal_error_text(status::BADATTR, "Views can\x92t be assigned. Use LSET or OVERLAY().");
        int32_t n = 0;
        char* text = nullptr;
        runtime::str$text(t, &n, &text);
        // The window is clipped to the text; past its end the value is appended.
        const int32_t e = std::max(std::min(end, n), start - 1);
        raise_if(runtime::str$replace_seg(v, start, e, t));
        break;
      }
      case compiler::TC_WINDOW_LSET: case compiler::TC_WINDOW_CSET: case compiler::TC_WINDOW_RSET:
        justify_window(need_current(), v, fill, code - compiler::TC_WINDOW_LSET, start, end);
        break;
      case compiler::TC_DYN_PREPARE: {
        const int32_t ref = read_i32(p);
        int type = type_byte(p[4]);
        compiler::SYMBOL_REC* s = compiler::symbol_record_fast(ref);
        if (s->value == nullptr || s->value == compiler::kNoStorage) compiler::alloc$variable(s);
        if (type == 0) type = eval$dynamic_type != 0 ? eval$dynamic_type : 3;
        runtime::CVTDYN(static_cast<DESC_S*>(compiler::symbol_record_fast(ref)->value), type);
        p += 6;
        break;
      }
      case compiler::TC_DYN_CHECK: {
        const int32_t ref = read_i32(p);
        if (compiler::symbol$data_type(ref) != type_byte(p[4])) runtime::signal_error(status::DYNDTPMISMATCH);
        p += 6;
        break;
      }
      case compiler::TC_REF_DYNAMIC: {
        // A dynamic variable takes the stored value's type first, so its
        // type byte always describes its bytes.
        const int32_t ref = read_i32(p);
        compiler::SYMBOL_REC* s = compiler::symbol_record_fast(ref);
        if (s->dtype == compiler::kDynamic && s->storage_kind == compiler::kStorageScalar &&
            eval$dynamic_type >= 1 && eval$dynamic_type <= 3 && s->value != nullptr &&
            s->value != compiler::kNoStorage)
          runtime::CVTDYN(static_cast<DESC_S*>(s->value), eval$dynamic_type);
        store_by_type(eval$dynamic_type, symbol_value(ref), value);
        p += 4;
        break;
      }
      case compiler::TC_SELECT_STRING: {
        auto* t = static_cast<DESC_S*>(symbol_value(read_i32(p)));
        runtime::desc$new_sid(t);
        if (!is_view(t)) runtime::desc$unshare(t);
        current = t;
        start = 1;
        end = kWindowEndDefault;
        p += 4;
        break;
      }
      case compiler::TC_NARROW: {
        const int32_t s = *static_cast<int32_t*>(symbol_value(read_i32(p)));
        const int32_t e = *static_cast<int32_t*>(symbol_value(read_i32(p + 4)));
        // Both from the old start; 64-bit so huge positions cannot wrap.
        const int64_t new_end = int64_t(start) + e - 1;
        const int64_t new_start = int64_t(start) + s - 1;
        if (new_end < end) end = static_cast<int32_t>(std::max<int64_t>(new_end, INT32_MIN));
        if (new_start > start) start = static_cast<int32_t>(std::min<int64_t>(new_start, INT32_MAX));
        p += 8;
        break;
      }
      case compiler::TC_SELECT_ELEMENT: {
        const int32_t array = read_i32(p);
        const int n = type_byte(p[4]);
        if (n < 0) runtime::fail_with_message("assign$value: negative subscript count");
        auto* hook = evaluator_hooks().array_element_address;
        if (hook == nullptr) runtime::signal_error(status::NOTYETSUP);
        int32_t subs[255];
        for (int i = 0; i < n; ++i) subs[i] = read_i32(p + 5 + 4 * i);
        void* addr = nullptr;
        raise_if(hook(array, n, subs, true, &addr));
        current = addr;
        start = 1;
        end = kWindowEndDefault;
        p += 5 + 4 * n;
        break;
      }
      case compiler::TC_FIELD_FETCH: case compiler::TC_FIELD_FETCH_NAME:
      case compiler::TC_FIELD_STORE: case compiler::TC_FIELD_STORE_NAME: {
        // The field request block begins at the code byte.
        const uint8_t* block = p - 1;
        const size_t total = (code == compiler::TC_FIELD_FETCH_NAME || code == compiler::TC_FIELD_STORE_NAME)
                                 ? 48 + size_t(block[compiler::kFieldBlockField])
                                 : compiler::kFieldBlockBytes;
        auto& h = evaluator_hooks();
        if (code <= compiler::TC_FIELD_FETCH_NAME) {
          if (h.field_request == nullptr) runtime::signal_error(status::NOTYETSUP);
          int32_t type = 0;
          raise_if(h.field_request(const_cast<uint8_t*>(block), &type));
          eval$dynamic_type = type;
          current = symbol_value(read_i32(block + compiler::kFieldBlockResult));
          start = 1;
          end = kWindowEndDefault;
        } else {
          if (h.field_access == nullptr) runtime::signal_error(status::NOTYETSUP);
          raise_if(h.field_access(const_cast<uint8_t*>(block)));
        }
        p = block + total;
        break;
      }
      case compiler::TC_FILL:
        fill = static_cast<DESC_S*>(symbol_value(read_i32(p)));
        p += 4;
        break;
      case compiler::TC_END:
        return p;
      default:
        runtime::fail_with_message("assign$value: unknown target code");
    }
  }
}

void let$string(int32_t target, int32_t source) {
  auto* t = static_cast<DESC_S*>(symbol_value(target));
  auto* s = static_cast<DESC_S*>(symbol_value(source));
  if (runtime::descriptor_serial(t) == runtime::descriptor_serial(s)) return;
  // Copy into the target's own buffer when it is big enough; views and
  // constants go through str$copy, which resolves and reallocates.
  if (!is_view(t) && !is_view(s) && (t->state == runtime::kStateAllocated || t->state == runtime::kStateInline)) {
    runtime::desc$unshare(t);
    runtime::desc$unshare(s);
    int32_t n = 0;
    char* text = nullptr;
    runtime::str$text(s, &n, &text);
    if (n < t->capacity && t->text != nullptr && t->text != text) {
      if (n > 0) std::memcpy(t->text, text, size_t(n));
      t->text[n] = '\0';
      t->length = n;
      t->SID = s->SID;
      return;
    }
  }
  raise_if(runtime::str$copy(t, s, 0));
}

void let$memlimit_check(int32_t target) {
  memlimit$check(
      [](int64_t mb, const void* target) {
        return "MEMLIMIT of " + std::to_string(mb) + " MB exceeded when assigning into " +
               symbol_name(*static_cast<const int32_t*>(target)) + "\n";
      },
      &target);
}

void pcode$let() {
  compiler::PCODE_INSTR* instr = pcode$current;
  auto* ops = compiler::operands_of<compiler::LetOperands>(instr);
  int32_t value_ref;
  std::memcpy(&value_ref, &ops->value, 4);
  // A dynamic target stores by the value's own type.
  eval$dynamic_type = compiler::symbol$data_type(value_ref);
  (void)assign$value(ops->target_code, symbol_value(value_ref));
  pcode$current = next_instruction(instr);
}

namespace {

// simple_let's general case: strings, dynamics, mixed types, a watch to
// report, a constant, and the errors. Kept out of line so the common case
// below needs no stack frame.
[[gnu::noinline]] void simple_let_general(compiler::PCODE_INSTR* instr) {
  compiler::SimpleLetOperands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  // Records are read once: nothing here inserts a name, so they stay put.
  compiler::SYMBOL_REC* target = compiler::symbol_record_fast(ops.target);
  void* target_value = target->value;
  if (target_value == nullptr || target_value == compiler::kNoStorage)
    runtime::signal_error_text(status::EXPECTEDSIMPLEVAR,
                               symbol_name(ops.target) + " is a function; it can't be assigned.");
  if (ops.store_constant != 0) {
    std::memcpy(target_value, &ops.value, 4);
    pcode$current = next_instruction(instr);
    return;
  }
  const int target_type = target->dtype;
  if (target_type == compiler::kString && is_view(static_cast<DESC_S*>(target_value)))
    runtime::signal_error_text(status::BADATTR, symbol_name(ops.target) +
        " is a view; it can\x92t be assigned. Use LSET or OVERLAY().");
  if (g_assign_hooks.watch_report != nullptr) g_assign_hooks.watch_report(ops.target, ops.value);
  const compiler::SYMBOL_REC* source = compiler::symbol_record_fast(ops.value);
  int type = source->dtype;
  if (type == 0) type = target_type;
  // A dynamic target takes the value's type first, so its type byte never
  // disagrees with the bytes stored into it.
  if (target_type == compiler::kDynamic && type >= 1 && type <= 3) {
    runtime::CVTDYN(static_cast<DESC_S*>(target_value), type);
    target_value = compiler::symbol_record_fast(ops.target)->value;
  }
  switch (type) {
    case 1: std::memcpy(target_value, source->value, 4); break;
    case 2: std::memmove(target_value, source->value, 16); break;
    case 3:
      let$string(ops.target, ops.value);
      let$memlimit_check(ops.target);
      break;
    default: runtime::fail_with_message("perform$simple_let got out of range dtype");
  }
  pcode$current = next_instruction(instr);
}

}  // namespace

bool simple_let$resolve(compiler::PCODE_INSTR* instr) {
  const unsigned char* ops = instr->operands;
  if (ops[offsetof(compiler::SimpleLetOperands, store_constant)] != 0) return false;
  int32_t target_ref;
  int32_t value_ref;
  std::memcpy(&target_ref, ops + offsetof(compiler::SimpleLetOperands, target), 4);
  std::memcpy(&value_ref, ops + offsetof(compiler::SimpleLetOperands, value), 4);
  NumericCopy copy;
  if (!find_same_numeric(ProgramSymbols(), target_ref, value_ref, copy)) return false;
  run_copy(copy);
  resolved$stores.add(instr, copy);  // resolved-store invariant (3)
  pcode$current = next_instruction(instr);
  return true;
}

void perform$simple_let() {
  compiler::PCODE_INSTR* instr = pcode$current;
  if (!simple_let$fast(instr)) simple_let_general(instr);
}

void perform$plusplus() {
  compiler::PCODE_INSTR* instr = pcode$current;
  compiler::IncrementOperands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  void* storage = symbol_value(ops.variable);
  switch (ops.dtype) {
    case 1: {
      uint32_t v;
      std::memcpy(&v, storage, 4);
      v += 1u;
      std::memcpy(storage, &v, 4);
      break;
    }
    case 2: {
      // The full REAL addition rather than whole part + 1, which would leave
      // -0.5 as the non-normal (1, -0.5) instead of 0.5.
      numeric::REAL v;
      std::memcpy(&v, storage, sizeof v);
      v = numeric::real_plus(v, numeric::REAL{1, 0});
      std::memcpy(storage, &v, sizeof v);
      break;
    }
    default: runtime::signal_error(status::NOTYETSUP);
  }
  pcode$current = next_instruction(instr);
}

}  // namespace tv::interp
