// The record and extract statement parsers over structures (ADD, DELETE, LOCK,
// EXTRACT and its block statements, SORT BY, FOR EACH).
#include "compiler/record_parser.h"

#include <cstring>
#include <string_view>

#include "compiler/cluster_parser.h"
#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/expr_tree.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "compiler/record_operands.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

// Reserved-word ids.
constexpr int kWordAdd = 208, kWordCancel = 215, kWordCluster = 221, kWordDelete = 232, kWordEnd = 240,
              kWordExclude = 243, kWordExit = 245, kWordExtract = 249, kWordInclude = 264, kWordKey = 267,
              kWordLock = 275, kWordReextract = 300, kWordSort = 323;
constexpr int kWordAppend = 3, kWordAscending = 8, kWordBy = 24, kWordCacheSize = 25, kWordChart = 31,
              kWordDesc = 51, kWordDescending = 52, kWordExpression = 66, kWordField = 69, kWordFields = 70,
              kWordFrom = 75, kWordLength = 97, kWordPartial = 131, kWordTable = 174, kWordTo = 185,
              kWordUsing = 196;

constexpr int16_t kOpForEachStart = 110, kOpForEach = 111, kOpAdd = 113, kOpCancelAdd = 114, kOpExitAdd = 115,
                  kOpEndAdd = 116, kOpDelete = 117, kOpLock = 118, kOpExitExtract = 123,
                  kOpCancelExtract = 124, kOpEndExtractLoop = 126, kOpInclude = 127, kOpExclude = 128,
                  kOpSort = 129, kOpCollect = 131, kOpRecordLoop = 150, kOpFinishExtract = 194;

// One instruction in a template: header, then operands appended by put().
class Builder {
 public:
  Builder(int opcode, bool second = false)
      : t_(second ? instruction_template2() : instruction_template()), end_(t_ + sizeof(PCODE_INSTR)) {
    template_begin(t_, static_cast<int16_t>(opcode));
  }
  template <class T>
  void put(const T& value) {
    std::memcpy(end_, &value, sizeof value);
    end_ += sizeof value;
  }
  void bytes(const void* p, size_t n) {
    std::memcpy(end_, p, n);
    end_ += n;
  }
  PCODE_INSTR* header() { return reinterpret_cast<PCODE_INSTR*>(t_); }
  int emit() { return emit$instruction(t_, end_); }

 private:
  unsigned char* t_;
  unsigned char* end_;
};

// The table name behind a statement word: its symbol reference, or 151.
int table_name(int32_t& ref) {
  if (!token$is_name(current_token())) return compile_error_here(status::NEEDTABLE);
  int r = 0;
  if (table$declare_name(r) != 0) return compile_error_here(status::NEEDTABLE);
  ref = r;
  return 1;
}

int emit_table_statement(int opcode, int32_t table) {
  Builder b(opcode);
  b.put(TableOperands{table, {0, 0}});
  return b.emit();
}

// ---- ADD, DELETE, LOCK ---------------------------------------------------------

int add_statement() {
  TOKEN_REC& t = current_token();
  if (keyword$accept(kWordCluster)) return cluster$add_statement();
  if (keyword$is(kWordChart, t)) return compile_error_here(status::NOTYETSUP);
  if (!keyword$accept(kWordTable)) return compile_error_here(status::EXPTABLE);
  int32_t table = 0;
  if (!table_name(table)) return 0;
  Builder b(kOpAdd);
  b.put(AddOperands{table, 0, 0});
  return b.emit();
}

int end_add() {
  Builder b(kOpEndAdd);
  b.put(TableOperands{0, {0, 0}});
  return b.emit();
}

// CANCEL and EXIT of ADD and EXTRACT: the second template, so that an
// instruction half-built in the first one survives.
int block_exit(int opcode) {
  Builder b(opcode, true);
  b.put(BlockExitOperands{0, 0});
  return b.emit();
}
int cancel_add() { return block_exit(kOpCancelAdd); }
int exit_add() { return block_exit(kOpExitAdd); }
int cancel_extract() { return block_exit(kOpCancelExtract); }
int exit_extract() { return block_exit(kOpExitExtract); }

int delete_statement() {
  if (keyword$accept(kWordFrom)) {
    if (keyword$accept(kWordCluster)) return cluster$delete_statement();
  } else if (!keyword$accept(kWordTable)) {
    return compile_error_here(status::EXPTABLE, "Expected from xxx or from cluster xxx");
  }
  int32_t table = 0;
  if (!table_name(table)) return 0;
  return emit_table_statement(kOpDelete, table);
}

int lock_statement() {
  if (!keyword$accept(kWordTable)) return compile_error_here(status::EXPTABLE);
  int32_t table = 0;
  if (!table_name(table)) return 0;
  return emit_table_statement(kOpLock, table);
}

// compile$expression into a packed operand.
int expression_into(int type, void* operand) {
  int32_t ref = -1;
  if (!compile$expression(type, ref)) return 0;
  std::memcpy(operand, &ref, sizeof ref);
  return 1;
}

// ---- EXTRACT -------------------------------------------------------------------

struct ExtractState {
  ExtractOperands ops{};
  char key_name[kExtractKeyNameMax]{};
  bool field_given = false;
  bool key_given = false;
};

// A KEY value and its optional TO bound. PARTIAL compiles both as STRING.
int key_values(ExtractState& s, bool partial) {
  ExtractOperands& o = s.ops;
  int type = 0;
  int32_t ref = -1;
  if (!compile_expression_typed(partial ? kString : 0, ref, type)) return 0;
  o.key = o.upper = ref;
  o.key_type = o.upper_type = partial ? kString : type;
  if (!partial) o.flags |= kExtractExactKey;
  if (keyword$accept(kWordTo)) {
    if (!compile_expression_typed(partial ? kString : 0, ref, type)) return 0;
    o.upper = ref;
    o.upper_type = partial ? kString : type;
    o.flags = static_cast<uint8_t>((o.flags & ~kExtractExactKey) | kExtractKeyRange);
  }
  return 1;
}

// extract$key_clause: KEY or PARTIAL KEY (the word KEY consumed); a key name
// first when no FIELD clause was given.
int key_clause(ExtractState& s, bool partial, int opcode) {
  if (s.key_given) return compile_error_here(status::SYNERR);
  s.key_given = true;
  s.ops.key_kind = partial ? kKeyKindPartial : kKeyKindKey;
  if (!s.field_given && !partial) {
    if (opcode == 125) return compile_error_here(status::SYNERR);
    TOKEN_REC& t = current_token();
    if (!token$is_name(t) && token_keyword_id(t) < 0) return compile_error_here(status::SYNERR);
    std::string_view name = t.view();
    if (name.size() > static_cast<size_t>(kExtractKeyNameMax)) name = name.substr(0, kExtractKeyNameMax);
    std::memcpy(s.key_name, name.data(), name.size());
    s.ops.key_name_length = static_cast<uint8_t>(name.size());
    next_token();
    if (!token$accept_class(TK_EQ)) return compile_error_here(status::EXPEQUAL);
  } else {
    token$accept_class(TK_EQ);
  }
  return key_values(s, partial);
}

// Clauses after ",": FIELD, SET, USING.
int comma_clause(ExtractState& s, int opcode) {
  ExtractOperands& o = s.ops;
  if (keyword$accept(kWordField)) {
    if (s.field_given || opcode == 125) return compile_error_here(status::SYNERR);
    s.field_given = true;
    int32_t first = -1, second = -1, third = -1;
    if (!field$operand(first, second, third)) return 0;
    o.field = first;
    o.field_part = second;
    return 1;
  }
  if (keyword$accept(320 /*SET*/)) return expression_into(kString, &o.set);
  if (keyword$accept(kWordUsing)) {
    int r = 0;
    if (!token$is_name(current_token()) || table$declare_name(r) != 0) return compile_error_here(status::NEEDTABLE);
    o.using_table = r;
    o.flags |= kExtractUsing;
    return 1;
  }
  return compile_error_here(status::EXPFIELD);
}

// Clauses after ":", separated by ",".
int colon_clause(ExtractState& s, int opcode) {
  ExtractOperands& o = s.ops;
  if (keyword$accept(kWordAppend)) {
    o.flags |= kExtractAppend;
    return 1;
  }
  if (keyword$accept(kWordCacheSize)) return expression_into(kInteger, &o.cache_size);
  if (keyword$accept(kWordExpression)) return expression_into(kString, &o.expression);
  if (keyword$accept(kWordFields)) return expression_into(kString, &o.fields);
  if (keyword$accept(kWordPartial)) {
    if (!keyword$accept(kWordKey)) return compile_error_here(status::UNRECMOD);
    return key_clause(s, true, opcode);
  }
  if (keyword$accept(kWordKey)) return key_clause(s, false, opcode);
  return compile_error_here(status::UNRECMOD);
}

}  // namespace

int compile$extract(int opcode) {
  if (keyword$accept(kWordCluster)) return cluster$collect(opcode);
  if (!keyword$accept(kWordTable)) return compile_error_here(status::EXPTABLE);
  ExtractState s;
  ExtractOperands& o = s.ops;
  o.field = o.field_part = -1;
  o.key = o.upper = -1;
  o.expression = o.fields = o.set = -1;
  o.unique_column = -1;
  o.cache_size = -1;
  int32_t table = 0;
  if (!table_name(table)) return 0;
  o.table = table;
  while (current_token().cls == TK_COMMA) {
    next_token();
    if (!comma_clause(s, opcode)) return 0;
  }
  if (current_token().cls == TK_COLON) {
    next_token();
    for (;;) {
      if (!colon_clause(s, opcode)) return 0;
      if (current_token().cls != TK_COMMA) break;
      next_token();
    }
  }
  if (s.field_given && !s.key_given) return compile_error_here(status::EXPFIELD);
  if (!stmt$is_end()) return compile_error_here(status::SYNERR);
  Builder b(opcode);
  b.put(o);
  b.bytes(s.key_name, o.key_name_length);
  if (!b.emit()) return 0;
  Builder loop(kOpRecordLoop);
  loop.put(RecordLoopOperands{table, 0, 0, {}, 0});
  return loop.emit();
}

namespace {

int extract_statement() { return compile$extract(122); }
int reextract_statement() { return compile$extract(125); }

// INCLUDE / EXCLUDE condition.
int include_exclude(int opcode) {
  IncludeOperands ops{0, -1};
  if (!expression_into(kInteger, &ops.condition)) return 0;
  Builder b(opcode);
  b.put(ops);
  return b.emit();
}
int include_statement() { return include_exclude(kOpInclude); }
int exclude_statement() { return include_exclude(kOpExclude); }

// SORT [ASCENDING | DESCENDING] BY key [, LENGTH n].
int sort_statement() {
  SortOperands ops{};
  ops.length = -1;
  ops.field = -1;
  ops.flags = kSortAscending;
  if (keyword$accept(kWordDescending) || keyword$accept(kWordDesc)) ops.flags = 0;
  else keyword$accept(kWordAscending);
  if (!keyword$accept(kWordBy)) return compile_error_here(status::UNRECMOD);
  int type = 0;
  RvalueInfo info;
  int32_t key = -1;
  if (!compile_expression_typed(0, key, type, &info)) return 0;
  ops.key = key;
  ops.key_type = static_cast<uint8_t>(type);
  bool field_key = false;
  if (type == 0 && info.source_kind == kExprStructure) {
    field_key = true;
    ops.field = info.field_ref;
  }
  if (current_token().cls == TK_COMMA) {
    next_token();
    if (!keyword$accept(kWordLength)) return compile_error_here(status::UNRECMOD);
    if (!expression_into(kInteger, &ops.length)) return 0;
  }
  Builder b(kOpSort);
  if (field_key) b.header()->flags |= kSortFieldKey;
  b.put(ops);
  return b.emit();
}

// END EXTRACT: collect (131), loop back (126), finish (194).
int end_extract() {
  for (int16_t op : {kOpCollect, kOpEndExtractLoop, kOpFinishExtract}) {
    if (op != kOpCollect) pending_line().flags |= 1;
    Builder b(op);
    b.put(ExtractEndOperands{0, 0, 0});
    if (!b.emit()) return 0;
  }
  return 1;
}

}  // namespace

int compile$for_each() {
  if (cluster$at_cluster_name()) return cluster$for_each();
  int32_t table = 0;
  if (!table_name(table)) return 0;
  Builder start(kOpForEachStart);
  start.put(ForEachStartOperands{table, 0});
  if (!start.emit()) return 0;
  Builder test(kOpForEach);
  test.put(ForEachOperands{table, 0, 0});
  return test.emit();
}

void install_record_parsers() {
  register_statement_parser(kWordAdd, &add_statement);
  register_statement_parser(kWordDelete, &delete_statement);
  register_statement_parser(kWordLock, &lock_statement);
  register_statement_parser(kWordExtract, &extract_statement);
  register_statement_parser(kWordReextract, &reextract_statement);
  register_statement_parser(kWordInclude, &include_statement);
  register_statement_parser(kWordExclude, &exclude_statement);
  register_statement_parser(kWordSort, &sort_statement);
  register_statement_form(kWordEnd, kWordAdd, &end_add);
  register_statement_form(kWordEnd, kWordExtract, &end_extract);
  register_statement_form(kWordExit, kWordAdd, &exit_add);
  register_statement_form(kWordExit, kWordExtract, &exit_extract);
  register_statement_form(kWordCancel, kWordAdd, &cancel_add);
  register_statement_form(kWordCancel, kWordExtract, &cancel_extract);
}

}  // namespace tv::compiler
