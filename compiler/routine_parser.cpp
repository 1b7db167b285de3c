// Routine headers, routine calls, RETURN/YIELD/DISPATCH and the exception
// handler statements.
#include "compiler/routine_parser.h"

#include <cstring>
#include <string>
#include <vector>

#include "compiler/cluster_parser.h"
#include "compiler/codegen.h"
#include "compiler/coding_insights.h"
#include "compiler/compile_error.h"
#include "compiler/compile_options.h"
#include "compiler/declarations.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "compiler/program_lines.h"
#include "compiler/routine_operands.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

// Statement words.
constexpr int kCause = 217, kDispatch = 234, kEnd = 240, kExit = 245, kExternal = 248;
constexpr int kGosub = 255, kHandler = 260, kLocal = 274, kPrivate = 293, kPublic = 296;
constexpr int kRepeat = 305, kRetry = 310, kReturn = 311, kRoutine = 314, kScoped = 318;
constexpr int kStep = 327, kOpStep = 52, kOut = 122, kOver = 125;
constexpr int kUse = 335, kWhen = 337, kInputWord = 265, kReturning = 312;
// Option words and type words.
constexpr int kWith = 204, kOnce = 118, kException = 64, kError = 62, kIn = 84, kSub = 178;
constexpr int kDynamicWord = 56, kStringWord = 173, kIntegerWord = 407, kIntWord = 406, kRealWord = 444;

// Usage and symbol bits of parameters.
constexpr uint8_t kUsageParameter = 0x80;   // a WITH/INPUT parameter of a routine

constexpr int kMaxHeaderParameters = 32;
constexpr int kMaxCallItems = 16;

struct SavedPosition {
  int32_t line_ref;
  int16_t group_line_count;
  int16_t line_count;
};

RoutineCompileState g_state;
std::vector<SavedPosition> g_routine_stack;

template <class Operands>
PCODE_INSTR* emit_with(int opcode, const Operands& ops, size_t size = sizeof(Operands)) {
  unsigned char* t = instruction_template();
  template_begin(t, static_cast<int16_t>(opcode));
  std::memcpy(t + sizeof(PCODE_INSTR), &ops, size);
  emit$instruction(t, t + sizeof(PCODE_INSTR) + size);
  return pending_last_instruction();
}

bool is_variable_name(const TOKEN_REC& t) {
  return t.cls == TK_NAME || t.cls == TK_STRING_NAME || t.cls == TK_INT_NAME || t.cls == TK_QUERY_NAME;
}

// The data type a name's own spelling gives it (suffix "$", "%", "?").
int name_type(std::string_view name) {
  if (name.empty()) return program$default_numeric_type();
  switch (name.back()) {
    case '$': return kString;
    case '%': case '?': return kInteger;
    default: return program$default_numeric_type();
  }
}

const char* type_name(int dtype) {
  switch (dtype) {
    case kInteger: return "Integer";
    case kReal: return "Real";
    case kString: return "String";
    default: return "Dynamic";
  }
}

// A type word before a header parameter: its type, or -1 when the token is none.
int type_word(TOKEN_REC& t) {
  if (t.cls != TK_NAME) return -1;
  switch (token_keyword_id(t)) {
    case kIntegerWord: case kIntWord: return kInteger;
    case kRealWord: return kReal;
    case kStringWord: return kString;
    case kDynamicWord: return kDynamic;
    default: return -1;
  }
}

std::string upper_name(std::string_view text) { return upper_copy(text); }

// ---- headers ---------------------------------------------------------------------

// Declares one header parameter: a variable of the routine's scope (its name
// joins the private-name list, so the body's references find it).
int header_parameter(bool returning, bool input_only, int dtype_word) {
  TOKEN_REC& t = current_token();
  if (!is_variable_name(t))
    return compile_error_here(status::SYNERR,
                              "Routines expect a declared TYPE or variable name after a WITH or RETURNING clause");
  if (g_state.parameters >= kMaxHeaderParameters) return compile_error_here(status::LVALTOOCOMPLX);
  // A parameter named as a cluster is a whole cluster (passed by reference).
  if (!returning && dtype_word < 0 && cluster$at_cluster_name()) {
    if (!cluster$declare_parameter()) return 0;
    ++g_state.parameters;
    return 1;
  }
  const int column = t.column;
  std::string name(t.view());
  const int spelled = name_type(name);
  int32_t ref = 0;
  SYMBOL_REC* sym = symbol$find_or_add(name, dtype_word >= 0 ? dtype_word : spelled, ref, true, false, kModeSource);
  if (sym->storage_kind != kStorageNone && sym->storage_kind != kStorageScalar && sym->storage_kind != kStorageDeclared)
    return compile$error(status::VARDECLARED, column);
  // A call compiled before the header passed another type.
  const int declared = dtype_word >= 0 ? dtype_word : sym->dtype;
  const uint8_t passed = sym->reserved[sizeof sym->reserved - 1];
  if (passed != 0 && passed - 1 != kDynamic && declared != kDynamic && passed - 1 != declared)
    return compile$error_text(status::INCONSISTENT_ARGUMENTS, column,
                              "Argument \"" + std::string(sym->view()) + "\": Referenced as " + type_name(passed - 1) +
                                  ", but declared in routine as " + type_name(declared) + " ");
  if (dtype_word >= 0 && sym->dtype != dtype_word) {
    if (sym->storage_kind == kStorageNone || sym->dtype == kDynamic) sym->dtype = static_cast<uint8_t>(dtype_word);
    else return compile$error(status::VARDECLARED, column);
  }
  if (sym->storage_kind != kStorageScalar) {
    sym->storage_kind = kStorageScalar;
    alloc$variable(sym);
  }
  sym->usage = static_cast<uint8_t>((sym->usage | kUsageDeclaredScalar | kUsageDeclared) & ~kUsageMentioned);
  sym->declared = 1;
  sym->name_flags &= static_cast<uint8_t>(~kNameNew);
  sym->passing_marks |= returning ? kPassHeaderReturning : kPassHeaderWith;
  if (returning) {
    sym->sym_flags |= kSymResultParameter;
  } else {
    sym->usage |= kUsageParameter;
    sym->report_marks |= kReportWithParameter | kReportAssigned;  // the call stores it
    // Parameters are bound by value (the routine never writes the caller's
    // variable); without OPTION PERMISSIVE, and always for INPUT, the
    // routine may not change them either (report$bad_assignment).
    if (input_only || !compile_options().permissive) sym->sym_flags |= kSymInputOnly;
  }
  ++g_state.parameters;
  next_token();
  return 1;
}

int compile$routine_params() {
  bool returning = false;
  bool input_only = false;
  for (;;) {
    TOKEN_REC& t = current_token();
    if (stmt$is_end()) return 1;
    if (keyword$accept(kWith)) {
      returning = false;
      input_only = false;
      continue;
    }
    if (keyword$accept(kReturning)) {
      returning = true;
      continue;
    }
    if (keyword$accept(kInputWord)) {
      returning = false;
      input_only = true;
      continue;
    }
    if (keyword$accept(kOnce)) {
      LABEL_REC* rec = current_program().labels.label(g_state.ref);
      rec->routine_flags = static_cast<uint8_t>((rec->routine_flags | kRoutineOnce) & ~kRoutineHasRun);
      if (current_token().cls == TK_COMMA) (void)comma$accept();
      continue;
    }
    // PRIVATE hands the rest of the header to the declaration list.
    if (keyword$accept(kPrivate)) return declare$list(true, false, 0, 0, false);
    int dtype = type_word(t);
    if (dtype >= 0) {
      next_token();
      if (!is_variable_name(current_token()))
        return compile_error_here(status::SYNERR,
                                  "ROUTINE expects a variable name or declared TYPE after a WITH, or RETURNING clause");
    }
    if (!header_parameter(returning, input_only, dtype)) return 0;
    if (stmt$is_end()) return 1;
    TOKEN_REC& behind = current_token();
    if (keyword$is(kWith, behind) || keyword$is(kInputWord, behind) || keyword$is(kReturning, behind)) continue;
    if (!comma$accept()) return compile_error_here(status::EXPCOMMA);
  }
}

void push_position() {
  CompilePosition& pos = compile_position();
  g_routine_stack.push_back({pos.line_ref, pos.group_line_count, pos.line_count});
}

int header_statement(int kind) {
  if (!keyword$accept(kRoutine)) return compile_error_here(status::SYNERR, "Expected ROUTINE");
  return compile$routine_header(kind);
}

int routine_statement() { return compile$routine_header(kRoutinePublic); }
int public_statement() { return header_statement(kRoutinePublic); }
int private_statement() { return header_statement(kRoutinePrivate); }
int scoped_statement() { return header_statement(kRoutineScoped); }
int local_statement() { return header_statement(kRoutineLocal); }

// END ROUTINE: the routine ends; the routine's scoped variables (its
// parameters excepted, which carry values in and out) are listed for the
// run time, which gives them their initial values again.
int end_routine_statement() {
  PROGRAM_CTX& ctx = current_program();
  RoutineOperands ops{};
  ops.kind = g_state.kind;
  if (g_state.kind != 0) {
    ops.record = g_state.ref;
    std::vector<int32_t> locals;
    if (g_state.scoped) {
      for (int32_t ref : symbol$scoped_list()) {
        SYMBOL_REC* sym = symbol$record(ref);
        if ((sym->usage & kUsageParameter) || (sym->sym_flags & kSymResultParameter)) continue;
        if (sym->storage_kind != kStorageScalar) continue;
        // A cluster's columns show its rows: they are never reset here.
        int cluster = 0, column = 0;
        if (cluster$column_of(ref, cluster, column)) continue;
        locals.push_back(ref);
      }
    }
    LABEL_REC* rec = ctx.labels.label(g_state.ref);
    block_free(rec->routine_locals);
    rec->routine_locals = nullptr;
    if (!locals.empty()) {
      rec->routine_locals = static_cast<int32_t*>(block_get(kPoolPcode, locals.size() * sizeof(int32_t)));
      std::memcpy(rec->routine_locals, locals.data(), locals.size() * sizeof(int32_t));
    }
    ops.count = static_cast<int32_t>(locals.size());
    ops.locals = rec->routine_locals;
  }
  emit_with(kOpEndRoutine, ops);
  if (!g_routine_stack.empty()) {
    const SavedPosition p = g_routine_stack.back();
    g_routine_stack.pop_back();
    CompilePosition& pos = compile_position();
    pos.line_ref = p.line_ref;
    pos.group_line_count = p.group_line_count;
    pos.line_count = p.line_count;
  }
  routine_compile_reset();
  insights$end_routine();
  return 1;
}

int exit_routine_statement() {
  emit_with(kOpExitRoutine, JumpOperands{0});
  return 1;
}

int repeat_routine_statement() {
  emit_with(kOpRepeatRoutine, JumpOperands{0});
  return 1;
}

// ---- calls -----------------------------------------------------------------------

// A call with parameters; the routine's name has been read past.
int call_with(const std::string& routine, int32_t label) {
  const std::string prefix = upper_name(routine).substr(0, 510) + "$";
  std::vector<InputItem> inputs;
  std::vector<OutputItem> outputs;
  std::vector<OutputItem> cluster_backs;  // after the results: each cluster passed in
  bool output = false;
  if (current_token().cls == TK_COMMA) next_token();
  for (;;) {
    if (keyword$accept(kWith) || keyword$accept(kInputWord)) {
      output = false;
    } else if (keyword$accept(kReturning)) {
      output = true;
    }
    TOKEN_REC& name_token = current_token();
    if (!is_variable_name(name_token))
      return compile_error_here(status::SYNERR, "Referenced routines expect a variable name after a WITH or RETURNING clause");
    const int column = name_token.column;
    const std::string param(name_token.view());
    const std::string formal_name = prefix + param;
    // WITH C passes the cluster C to the routine's cluster parameter C;
    // WITH C = D passes the caller's cluster D to it.
    bool at_value = false;  // the name and "=" were read: the actual starts here
    if (!output) {
      int formal_cluster = 0, caller_cluster = 0;
      bool cluster_item = false;
      const bool names_cluster = cluster$at_cluster_name();
      TOKEN_REC& behind_name = preview();
      const bool bare_name = stmt$is_end(behind_name) || behind_name.cls == TK_COMMA ||
                             keyword$is(kWith, behind_name) || keyword$is(kInputWord, behind_name) ||
                             keyword$is(kReturning, behind_name);
      const bool equals = behind_name.cls == TK_EQ;
      if (names_cluster && bare_name) {
        if (!cluster$call_argument(formal_name, formal_cluster, caller_cluster)) return 0;
        cluster_item = true;
      } else if (equals) {
        next_token();
        next_token();
        at_value = true;
        if (cluster$at_cluster_name()) {
          if (!cluster$call_argument(formal_name, formal_cluster, caller_cluster)) return 0;
          cluster_item = true;
        }
      }
      if (cluster_item) {
        if (static_cast<int>(inputs.size()) >= kMaxCallItems) return compile$error(status::LVALTOOCOMPLX, column);
        inputs.push_back({0, 0, cluster$info(formal_cluster)->symbol, formal_cluster, 0, caller_cluster});
        cluster_backs.push_back({kOutputClusterItem, 0, caller_cluster, formal_cluster});
        if (stmt$is_end()) break;
        TOKEN_REC& next_item = current_token();
        if (keyword$is(kWith, next_item) || keyword$is(kInputWord, next_item) || keyword$is(kReturning, next_item))
          continue;
        if (next_item.cls != TK_COMMA || !comma$accept()) return compile_error_here(status::EXPCOMMA);
        continue;
      }
    }
    int32_t formal = 0;
    int formal_type = 0;
    if (!symbol$declare_name(formal_name, formal, formal_type)) return compile$error(status::VARDECLARED, column);
    if (!at_value) next_token();
    // WITH A alone passes A to A.
    TOKEN_REC& after = current_token();
    const bool bare = !at_value && (after.cls == TK_COMMA || stmt$is_end() || keyword$is(kWith, after) ||
                                    keyword$is(kInputWord, after) || keyword$is(kReturning, after));
    if (!output) {
      if (static_cast<int>(inputs.size()) >= kMaxCallItems) return compile$error(status::LVALTOOCOMPLX, column);
      int32_t actual = 0;
      int actual_type = 0;
      if (bare) {
        int32_t ref = 0;
        int dtype = 0;
        SYMBOL_REC* existing = symbol$find_or_add(param, name_type(param), ref, false, false, kModeSource);
        if (existing->storage_kind == kStorageNone || existing->storage_kind == kStorageDeclared) {
          if (!symbol$declare_name(param, ref, dtype)) return compile$error(status::VARDECLARED, column);
        } else if (existing->storage_kind != kStorageScalar) {
          return compile$error(status::NEEDPLAINVAR, column);
        }
        actual = ref;
        actual_type = symbol$record(ref)->dtype;
      } else {
        if (current_token().cls == TK_EQ) next_token();
        if (!compile_expression_typed(0, actual, actual_type)) return 0;
      }
      SYMBOL_REC* f = symbol$record(formal);
      // The first actual's type is remembered; a later call passing another
      // (not dynamic) type is inconsistent.
      uint8_t& remembered = f->reserved[sizeof f->reserved - 1];
      if (remembered == 0) {
        remembered = static_cast<uint8_t>(actual_type + 1);
      } else if (actual_type != kDynamic && remembered - 1 != kDynamic && remembered - 1 != actual_type) {
        return compile$error_text(status::INCONSISTENT_ARGUMENTS, column,
                                  "Argument \"" + formal_name + "\": Expected " + type_name(remembered - 1) +
                                      ", got " + type_name(actual_type));
      }
      f->usage = static_cast<uint8_t>(f->usage | kUsageDeclaredScalar | kUsageParameter);
      f->passing_marks |= kPassCallWith;
      f->report_marks |= kReportAssigned;
      f->name_flags &= static_cast<uint8_t>(~kNameNew);
      inputs.push_back({formal, 0, actual, actual_type, 0, 0});
    } else {
      if (static_cast<int>(outputs.size()) >= kMaxCallItems) return compile$error(status::LVALTOOCOMPLX, column);
      int32_t target = 0;
      int target_type = 0;
      if (!bare) return compile_error_here(status::UNRECSTAT);
      int32_t ref = 0;
      SYMBOL_REC* existing = symbol$find_or_add(param, name_type(param), ref, false, false, kModeSource);
      if (existing->storage_kind != kStorageNone && existing->storage_kind != kStorageDeclared &&
          existing->storage_kind != kStorageScalar)
        return compile$error(status::UNRECSTAT, column);
      if (existing->usage & kUsageNotVariable) return compile$error(status::UNRECSTAT, column);
      if (!symbol$declare_name(param, target, target_type)) return compile$error(status::UNRECSTAT, column);
      SYMBOL_REC* f = symbol$record(formal);
      f->usage |= kUsageDeclared;
      f->sym_flags |= kSymResultParameter;
      f->passing_marks |= kPassCallReturning;
      f->report_marks |= kReportUsed;
      symbol$record(target)->report_marks |= kReportAssigned;
      const int32_t previous = outputs.empty() ? 0 : outputs.back().target_type;
      outputs.push_back({formal, previous, target, symbol$record(target)->dtype});
    }
    if (stmt$is_end()) break;
    TOKEN_REC& behind = current_token();
    // A mode word starts the next item without a comma: WITH A = 1 RETURNING C.
    if (keyword$is(kWith, behind) || keyword$is(kInputWord, behind) || keyword$is(kReturning, behind)) continue;
    if (behind.cls != TK_COMMA) return compile_error_here(status::EXPCOMMA);
    if (!comma$accept()) return compile_error_here(status::EXPCOMMA);
  }
  // Parameters in, the call, results out.
  auto emit_list = [](int opcode, const void* items, size_t bytes, size_t words) {
    unsigned char* tmpl = instruction_template();
    template_begin(tmpl, static_cast<int16_t>(opcode));
    ParamListOperands head{0, static_cast<int32_t>(words), 0};
    unsigned char* p = tmpl + sizeof(PCODE_INSTR);
    std::memcpy(p, &head, sizeof head);
    if (bytes) std::memcpy(p + sizeof head, items, bytes);
    emit$instruction(tmpl, p + sizeof head + bytes);
  };
  emit_list(kOpParamsIn, inputs.data(), inputs.size() * sizeof(InputItem), inputs.size() * 6);
  emit_with(kOpCallWith, GotoOperands{label, 0});
  outputs.insert(outputs.end(), cluster_backs.begin(), cluster_backs.end());
  emit_list(kOpResultsOut, outputs.data(), outputs.size() * sizeof(OutputItem), outputs.size() * 4);
  return 1;
}

int gosub_statement() { return compile_routine_call(false); }

int return_statement() {
  emit$opcode(kOpReturn, 0);
  return 1;
}

int dispatch_statement() {
  int32_t ref = 0;
  if (!compile$expression(kString, ref)) return 0;
  emit_with(kOpDispatch, ValueOperands{ref, 0});
  return 1;
}

// EXTERNAL ROUTINE name, ...: user functions that expressions may call.
int external_statement() {
  if (!keyword$accept(kRoutine) && !keyword$accept(kSub)) return compile_error_here(status::UNRECMOD);
  for (;;) {
    TOKEN_REC& t = current_token();
    if (!is_variable_name(t)) return compile_error_here(status::SYNERR, "EXTERNAL expects a symbol or label name");
    int32_t ref = 0;
    SYMBOL_REC* sym = symbol$find_or_add(t.view(), token$data_type(t.cls), ref, false, false, kModeSource);
    // A name already used for something else (a variable, an array) keeps it.
    if (sym->storage_kind != kStorageNone && sym->storage_kind != 5) return compile_error_here(status::VARDECLARED);
    sym->storage_kind = 5;
    sym->usage = static_cast<uint8_t>((sym->usage | kUsageDeclared) & ~kUsageMentioned);
    next_token();
    if (stmt$is_end()) return 1;
    if (!comma$accept()) return compile_error_here(status::SYNERR);
  }
}

// ---- exception handlers -------------------------------------------------------------

int cause_statement() {
  if (!keyword$accept(kException) && !keyword$accept(kError)) return compile_error_here(status::EXPEXCEPT);
  int32_t ref = 0;
  if (!compile$expression(kInteger, ref)) return 0;
  emit_with(kOpCause, ValueOperands{ref, 0});
  return 1;
}

// A handler name: a label record of kind 7 (made so when still undefined).
int handler_name(int32_t& out_ref, bool defining) {
  TOKEN_REC& t = current_token();
  const int column = t.column;
  if (t.cls != TK_NAME) return compile_error_here(status::EXPLABEL);
  bool is_new = false;
  int32_t index = 0;
  if (!label$define(is_new, index, out_ref)) return 0;
  LABEL_REC* rec = current_program().labels.label(out_ref);
  if (rec->kind == kLabelUndefined) rec->kind = kLabelHandler;
  else if (rec->kind != kLabelHandler) return compile$error(status::NOTHANDLER, column);
  if (defining && rec->code) return compile$error(status::MULDEFHAND, column);
  ++rec->use_count;
  next_token();
  return 1;
}

int when_statement() {
  if (!keyword$accept(kException) && !keyword$accept(kError)) return compile_error_here(status::EXPEXCEPT);
  if (keyword$accept(kIn)) {
    emit_with(kOpWhenIn, WhenOperands{}, kWhenInSize);
    return 1;
  }
  if (keyword$accept(kUse)) {
    int32_t ref = 0;
    if (!handler_name(ref, false)) return 0;
    WhenOperands ops{};
    ops.handler_label = ref;
    emit_with(kOpWhenUse, ops);
    return 1;
  }
  return compile_error_here(status::EXPINUSE);
}

int use_statement() {
  emit_with(kOpUse, JumpOperands{0});
  return 1;
}

int end_when_statement() {
  emit_with(kOpEndWhen, JumpOperands{0});
  return 1;
}

int end_handler_statement() {
  emit$opcode(kOpEndHandler, 0);
  return 1;
}

int handler_statement() {
  int32_t ref = 0;
  if (!handler_name(ref, true)) return 0;
  struct __attribute__((packed)) {
    JumpTarget target;
    int32_t spare;
  } ops{0, 0};
  PCODE_INSTR* instr = emit_with(kOpHandler, ops);
  LABEL_REC* rec = current_program().labels.label(ref);
  rec->code = instr;
  rec->source = static_cast<SOURCE_LINE*>(queue_first(&pending_line().sources));
  --rec->use_count;  // a definition is not a use
  return 1;
}

int exit_handler_statement() {
  emit_with(kOpExitHandler, JumpOperands{0});
  return 1;
}

// STEP [OUT | OVER] [count]: continues a stopped run.
int step_statement() {
  int32_t ref = -1;
  if (keyword$accept(kOut)) ref = -2;
  else if (keyword$accept(kOver)) ref = -3;
  if (!stmt$is_end()) {
    int32_t count = 0;
    if (!compile$expression(kInteger, count)) return 0;
    if (ref == -1) ref = count;
  }
  struct __attribute__((packed)) {
    int32_t count;
    uint8_t reserved[8];
  } ops{ref, {}};
  emit_with(kOpStep, ops);
  return 1;
}

int retry_statement() {
  emit$opcode(kOpRetry, 0);
  return 1;
}

}  // namespace

RoutineCompileState& routine_compile_state() { return g_state; }

void routine_compile_reset() {
  g_state = RoutineCompileState{};
  symbol$clear_routine_prefixes();
  symbol$listing_scoped() = false;
  symbol$scoped_list().clear();
  label$current_routine().clear();
}

int compile$routine_header(int kind) {
  TOKEN_REC& t = current_token();
  const int column = t.column;
  if (t.cls != TK_NAME) return compile_error_here(status::EXPLABEL);
  const std::string name(t.view());
  if (name.size() > 511) return compile$error(status::BAD_ROUTINE_NAME, column);
  bool is_new = false;
  int32_t index = 0, ref = 0;
  if (!label$define(is_new, index, ref)) return 0;
  PROGRAM_CTX& ctx = current_program();
  LABEL_REC* rec = ctx.labels.label(ref);
  if (rec->code) return compile$error_text(status::MULDEFLABEL, column, name);
  if (rec->local_state != 0) {
    if ((kind == kRoutineLocal) != (rec->local_state == 2))
      return compile$error(status::LOCAL_ROUTINE_CALLED_IMPROPERLY, column);
  } else if (kind == kRoutineLocal) {
    return compile$error(status::LOCAL_ROUTINE_DEFINED_BEFORE_USE, column);
  }
  if (rec->kind == kLabelUndefined) rec->kind = kLabelRoutine;
  else if (rec->kind != kLabelRoutine) return compile$error(status::SYMNOTLAB, column);
  rec->routine_kind = static_cast<uint8_t>(kind);
  rec->routine_flags = 0;
  const std::string local_prefix = rec->private_prefix ? rec->private_prefix : "";

  // A header inside an unfinished routine: that routine is left as it is
  // (the linker reports it); the new one starts afresh.
  g_routine_stack.clear();
  push_position();
  CompilePosition& pos = compile_position();
  pos.line_ref = ref;
  pos.group_line_count = 0;
  pos.line_count = 0;

  routine_compile_reset();
  insights$routine(name);
  g_state.name = name;
  g_state.ref = ref;
  g_state.kind = kind;
  label$current_routine() = name;
  symbol$set_private_prefix(name);
  if (kind == kRoutinePrivate || kind == kRoutineScoped) symbol$set_routine_prefix(name);
  if (kind == kRoutineScoped) {
    g_state.scoped = true;
    symbol$listing_scoped() = true;
  }
  if (kind == kRoutineLocal && local_prefix.size() > 1)
    symbol$set_private_prefix(std::string_view(local_prefix).substr(0, local_prefix.size() - 1));

  emit_with(kOpSkipRoutine, SkipRoutineOperands{});
  pending_line().flags |= 1;
  RoutineOperands ops{};
  ops.kind = kind;
  ops.record = ref;
  PCODE_INSTR* entry = emit_with(kOpRoutine, ops);
  next_token();  // the name
  rec = ctx.labels.label(ref);
  if (keyword$accept(kOnce)) rec->routine_flags = kRoutineOnce;
  TOKEN_REC& behind = current_token();
  if (behind.cls == TK_COLON) {
    next_token();
    // ROUTINE name: PRIVATE v, w -- the routine's own variables.
    if (!keyword$accept(kPrivate)) return compile_error_here(status::UNRECMOD);
    if (!declare$list(true, false, 0, 0, false)) return 0;
  } else {
    if (current_token().cls == TK_COMMA) next_token();
    TOKEN_REC& word = current_token();
    if (keyword$is(kWith, word) || keyword$is(kReturning, word) || keyword$is(kPrivate, word) ||
        keyword$is(kInputWord, word) || keyword$is(kOnce, word)) {
      if (!compile$routine_params()) return 0;
    }
  }
  // Only a header that compiled gives the routine its code (a failed one
  // leaves no instructions behind).
  rec = ctx.labels.label(ref);
  if (rec->routine_flags & kRoutineOnce) entry->flags |= kInstrRoutineOnce;
  rec->code = entry;
  rec->source = static_cast<SOURCE_LINE*>(queue_first(&pending_line().sources));
  return 1;
}

int compile_routine_call(bool local) {
  TOKEN_REC& t = current_token();
  const bool line_number = t.cls == TK_NUMBER;  // GOSUB 1000
  if (!is_variable_name(t) && !line_number) return compile_error_here(status::ILLRTNNAME);
  const std::string name(t.view());
  int32_t label = 0;
  if (!label$reference(label, local)) return 0;
  TOKEN_REC& behind = current_token();
  if (!line_number && (behind.cls == TK_COMMA || keyword$is(kWith, behind) || keyword$is(kInputWord, behind) ||
      keyword$is(kReturning, behind))) {
    if (local) return compile_error_here(status::LOCAL_WITH_PARAMS);
    return call_with(name, label);
  }
  emit_with(kOpGosub, GosubOperands{label, 0, label});
  emit$opcode(OP_NOP, 0);
  return 1;
}

void install_routine_parsers() {
  register_statement_parser(kRoutine, &routine_statement);
  register_statement_parser(kPublic, &public_statement);
  register_statement_parser(kPrivate, &private_statement);
  register_statement_parser(kScoped, &scoped_statement);
  register_statement_parser(kLocal, &local_statement);
  register_statement_parser(kGosub, &gosub_statement);
  register_statement_parser(kReturn, &return_statement);
  register_statement_parser(kDispatch, &dispatch_statement);
  register_statement_parser(kExternal, &external_statement);
  register_statement_parser(kCause, &cause_statement);
  register_statement_parser(kWhen, &when_statement);
  register_statement_parser(kUse, &use_statement);
  register_statement_parser(kHandler, &handler_statement);
  register_statement_parser(kRetry, &retry_statement);
  register_statement_parser(kStep, &step_statement);
  register_statement_form(kEnd, kRoutine, &end_routine_statement);
  register_statement_form(kEnd, kWhen, &end_when_statement);
  register_statement_form(kEnd, kHandler, &end_handler_statement);
  register_statement_form(kExit, kRoutine, &exit_routine_statement);
  register_statement_form(kExit, kHandler, &exit_handler_statement);
  register_statement_form(kRepeat, kRoutine, &repeat_routine_statement);
  name_path_parsers().routine_call = &compile_routine_call;
}

}  // namespace tv::compiler
