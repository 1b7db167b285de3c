// The block linker: the stack of open blocks and link$blocks, the walk that
// pairs closing statements with their blocks and fills the jump targets.
#include "compiler/cluster_operands.h"
#include "compiler/block_link.h"

#include "compiler/routine_link.h"

#include <bitset>
#include <cstring>
#include <vector>

#include "compiler/compiler_host.h"
#include "compiler/label_resolve.h"
#include "compiler/pcode_operands.h"
#include "compiler/post_compile.h"
#include "compiler/record_operands.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kSentinelOpcode = 217;

// The stack: one buffer of 512 entries, grown by 512 at a time.
std::vector<BlockEntry> g_stack;
LinkWalk g_walk;
DataChains g_chains;
StopFlagReader g_stop_reader = nullptr;
ListRangeHook g_list_range_hook = nullptr;
std::vector<PCODE_INSTR*> g_list_statements;  // LIST, LISTNH, EDIT met by the walk (at most 128)

const std::bitset<256>& openers() {
  static const std::bitset<256> set = [] {
    std::bitset<256> s;
    for (int op : {38, 39, 41, 42, 53, 54, 55, 63, 83, 84, 86, 87, 95, 96, 97, 98, 99, 100, 101, 104,
                   111, 113, 122, 125, 157, 179, 211})
      s.set(static_cast<size_t>(op));
    return s;
  }();
  return set;
}

// The error an unclosed block of this opcode is reported with; 0 removed
// silently; -1 not an opener (an internal error).
int unclosed_error(int opcode) {
  switch (opcode) {
    case 38: return status::SELNOEND;
    case 41: return status::WHENNOUSE;
    case 42: return status::USENOEND;
    case 53: case 54: case 55: case 111: return status::FORNONEXT;
    case 63: return status::DONOLOOP;
    case 83: case 99: return status::IFNOENDIF;
    case 84: return status::ELSENOIF;
    case 86: return status::WHENNOEND;
    case 87: return status::HANDNOEHAND;
    case 96: case 97: case 98: return status::SELCASENOEND;
    case 104: return status::PROGNOEND;
    case 113: return status::ADDNOEND;
    case 122: case 125: return status::EXTNOEND;
    case 179: return status::RTNNOERTN;
    case 39: case 95: case 100: case 101: case 157: case 211: return 0;
    default: return -1;
  }
}

template <class Operands>
Operands* ops(PCODE_INSTR* instr) {
  return operands_of<Operands>(instr);
}

int32_t read_i32_at(PCODE_INSTR* instr, size_t offset) {
  int32_t v;
  std::memcpy(&v, instr->operands + offset, 4);
  return v;
}

void post(int code, std::string_view argument = {}) { compile$post_error(code, g_walk.current, argument); }

// Resolves the label operand of a GotoOperands instruction into its target.
void resolve_label_operand(PCODE_INSTR* instr) {
  auto* g = ops<GotoOperands>(instr);
  PCODE_INSTR* target = nullptr;
  if (g->label < 0) return;
  if (label$resolve(g->label, target)) g->target = link_address(target);
}

// ---- rows of the walk ----------------------------------------------------------

void link_select(PCODE_INSTR* x, int opcode) {
  auto* s = ops<SelectOperands>(x);
  s->end = 0;
  s->first_case = 0;
  ++g_walk.sel;
  if (opcode == OP_SELECT) block$push(x, g_walk.sel, OP_SELECT, OP_CASE_OF);
  else block$push(x, g_walk.sel, OP_SELECT_INTEGER, OP_CASE, s->dtype);
}

// The previous CASE record (or the SELECT) gets `x` as its next record.
void set_next_case(PCODE_INSTR* previous, PCODE_INSTR* x) {
  const int op = previous->opcode;
  if (op == OP_SELECT || op == OP_SELECT_INTEGER || op == OP_SELECT_REAL || op == OP_SELECT_STRING)
    ops<SelectOperands>(previous)->first_case = link_address(x);
  else
    ops<CaseOperands>(previous)->next_case = link_address(x);
}

// The case-test marker in front of a CASE record jumps to it.
void take_marker(PCODE_INSTR* x) {
  const int top = block_top();
  if (top > 0 && block_entry(top).opcode == OP_CASE_MARKER) {
    ops<JumpOperands>(block_entry(top).instr)->target = link_address(x);
    block$remove(top);
  }
}

// A STRING selector takes only STRING values. A numeric selector takes a
// STRING value too: the run time converts it and raises 255 when the text is
// not a number.
bool case_types_clash(int selector, int value) {
  if (selector == 0 || value == 0) return false;
  return selector == 3 && value != 3;
}

void link_case_of(PCODE_INSTR* x) {
  take_marker(x);
  auto* c = ops<CaseOperands>(x);
  c->otherwise = 0;
  c->next_case = 0;
  const int m = block$match_kind(OP_CASE_OF, g_walk.sel);
  if (m == 0) return post(status::CASENOSEL);
  set_next_case(block_entry(m).instr, x);
  block$push(x, g_walk.sel, OP_CASE_OF, OP_CASE_OF);
}

void link_case(PCODE_INSTR* x) {
  take_marker(x);
  auto* c = ops<CaseOperands>(x);
  c->otherwise = 0;
  c->next_case = 0;
  if ((c->flags & 0x0F) == kCaseElse) {
    const int inner = block_innermost();
    const int kind = inner ? block_entry(inner).kind : 0;
    if (kind == OP_CASE || kind == OP_CASE_OF) {
      BlockEntry& e = block_entry(inner);
      set_next_case(e.instr, x);
      c->value_type = static_cast<uint8_t>(e.extra);
      block$push(x, g_walk.sel, kind, kind, e.extra);
      return;
    }
    int n = block_nearest_kind(OP_CASE, g_walk.sel);
    if (n == 0) n = block_nearest_kind(OP_CASE_OF, g_walk.sel);
    if (n == 0) return post(status::CASENOSELCASE);
    block$close_to(n, false);
    BlockEntry& e = block_entry(n);
    set_next_case(e.instr, x);
    c->value_type = static_cast<uint8_t>(e.extra);
    block$push(x, g_walk.sel, e.kind, e.kind, e.extra);
    return;
  }
  const int m = block$match_kind(OP_CASE, g_walk.sel);
  if (m == 0 && block$match_kind(OP_CASE_OF, g_walk.sel) != 0) {
    // Under a SELECT without a selector a CASE line is a condition, as CASE OF
    // writes it: one numeric value, no TO and no IS.
    CaseValueFields f;
    std::memcpy(&f, x->operands + sizeof(CaseOperands), sizeof f);
    if ((c->flags & 0x0F) != kCaseValue || f.high_code != 0) return post(status::CASENOSELCASE);
    if (c->value_type != kInteger && c->value_type != kReal) return post(status::CASEBADTYPE);
    c->flags = static_cast<uint8_t>((c->flags & ~0x0F) | kCaseCondition);
    x->opcode = OP_CASE_OF;
    return link_case_of(x);
  }
  if (m == 0) return post(status::CASENOSELCASE);
  const int32_t selector_type = block_entry(m).extra;
  set_next_case(block_entry(m).instr, x);
  if (case_types_clash(selector_type, c->value_type)) post(status::CASEBADTYPE);
  block$push(x, g_walk.sel, OP_CASE, OP_CASE, selector_type);
}

void link_end_select(PCODE_INSTR* x) {
  std::memset(x->operands, 0, 8);
  int inner = block_innermost();
  int kind = inner ? block_entry(inner).kind : 0;
  if (kind != OP_CASE_OF && kind != OP_CASE) {
    // A block left open inside the SELECT: close down to the SELECT's cases.
    int n = block_nearest_kind(OP_CASE, g_walk.sel);
    const int n39 = block_nearest_kind(OP_CASE_OF, g_walk.sel);
    if (n39 > n) n = n39;
    if (n == 0) return post(status::ENDSELNOSEL);
    block$close_to(n, false);
    kind = block_entry(n).kind;
  }
  PCODE_INSTR* after = block$next_statement(x);
  const int case_op = kind == OP_CASE_OF ? OP_CASE_OF : OP_CASE;
  const int select_op = kind == OP_CASE_OF ? OP_SELECT : OP_SELECT_INTEGER;
  for (int i = block_top(); i > 0; --i) {
    BlockEntry& e = block_entry(i);
    if (e.opcode == case_op && e.number == g_walk.sel) {
      ops<CaseOperands>(e.instr)->otherwise = link_address(after);
      block$remove(i);
    }
  }
  const int s = block_nearest_opcode(select_op, g_walk.sel);
  if (s) {
    ops<SelectOperands>(block_entry(s).instr)->end = link_address(after);
    block$remove(s);
  }
  --g_walk.sel;
}

void link_for(PCODE_INSTR* x, int opcode) {
  const int32_t var = ops<ForOperands>(x)->index;
  if (block_nearest_opcode(opcode, var)) post(status::BADFORNEST);
  block$push(x, var, opcode, OP_FOR_INTEGER);
}

void link_for_jump(PCODE_INSTR* x, int opcode) {
  const int n = block_nearest_kind(OP_FOR_INTEGER);
  if (n == 0) return post(status::NOTINFOR);
  if (opcode == OP_REPEAT_FOR) {
    ops<JumpOperands>(x)->target = link_address(block_next_instruction(block_entry(n).instr));
    return;
  }
  block$push(x, block_entry(n).number, opcode, opcode);
}

// The ITERATE FOR and EXIT FOR statements waiting on loop `number` jump to
// `iterate_to` (the loop's end statement) and `exit_to` (the statement after it).
void link_loop_exits(int32_t number, PCODE_INSTR* iterate_to, PCODE_INSTR* exit_to) {
  for (int i = block_top(); i > 0; --i) {
    BlockEntry& e = block_entry(i);
    if (e.number != number) continue;
    if (e.opcode == OP_ITERATE_FOR) {
      ops<JumpOperands>(e.instr)->target = link_address(iterate_to);
      block$remove(i);
    } else if (e.opcode == OP_EXIT_FOR) {
      ops<JumpOperands>(e.instr)->target = link_address(exit_to);
      block$remove(i);
    }
  }
}

void link_next(PCODE_INSTR* x) {
  auto* nx = ops<NextOperands>(x);
  const int32_t var = nx->variable;
  PCODE_INSTR* after = block_next_instruction(x);
  link_loop_exits(var, x, after);
  const int m = block$match_kind(OP_FOR_INTEGER, var);
  if (m == 0) return post(status::NEXTNOFOR);
  PCODE_INSTR* for_instr = block_entry(m).instr;
  auto* f = ops<ForOperands>(for_instr);
  nx->target = link_address(block_next_instruction(for_instr));
  nx->unit_step = f->no_step;
  nx->loop_record = f->loop_area;
  f->exit = link_address(after);
  block$remove(m);
}

// The block number of a FOR EACH: a cluster's number (from 1) when one is
// named, negated so it never meets a table's symbol reference; else the
// table's reference, which may be 0 (the program's first name).
int32_t for_each_number(PCODE_INSTR* x) {
  auto* fe = ops<ForEachOperands>(x);
  return fe->cluster != 0 ? -fe->cluster : fe->table;
}

void link_for_each(PCODE_INSTR* x) {
  const int32_t n = for_each_number(x);
  if (block_nearest_kind(122, 0)) post(status::BADFORSTRNEST);
  else if (block_nearest_opcode(OP_FOR_EACH, n)) post(status::BADFORNEST);
  block$push(x, n, OP_FOR_EACH, OP_FOR_EACH);
}

void link_next_each(PCODE_INSTR* x) {
  const int32_t n = for_each_number(x);
  PCODE_INSTR* after = block$next_statement(x);
  link_loop_exits(n, x, after);
  const int m = block$match_opcode(OP_FOR_EACH, n);
  if (m == 0) return post(status::NEXTNOFOR);
  ops<ForEachOperands>(block_entry(m).instr)->target = link_address(after);
  ops<ForEachOperands>(x)->target = link_address(block_entry(m).instr);
  block$remove(m);
}

void link_do_jump(PCODE_INSTR* x, int opcode) {
  if (opcode == OP_EXIT_DO) {
    const int use = block_nearest_opcode(OP_USE, g_walk.whn);
    if (use) post(status::BADEXITDO);
  }
  if (opcode == OP_WHILE || opcode == OP_UNTIL)
    ops<ConditionJumpOperands>(x)->target = 0;
  else
    ops<JumpOperands>(x)->target = 0;
  const int n = block_nearest_kind(OP_DO);
  if (n == 0) return post(opcode == OP_ITERATE_DO || opcode == OP_REPEAT_DO ? status::NOTINDO : status::WHILENOTINDO);
  if (opcode == OP_REPEAT_DO) {
    ops<JumpOperands>(x)->target = link_address(block$next_statement(block_entry(n).instr));
    return;
  }
  block$push(x, g_walk.don, opcode, opcode == OP_ITERATE_DO ? OP_ITERATE_DO : OP_EXIT_DO);
}

void link_loop(PCODE_INSTR* x) {
  PCODE_INSTR* start = block$statement_start();
  PCODE_INSTR* after = block$next_statement(x);
  for (int i = block_top(); i > 0; --i) {
    BlockEntry& e = block_entry(i);
    if (e.number != g_walk.don) continue;
    if (e.kind == OP_ITERATE_DO) {
      ops<JumpOperands>(e.instr)->target = link_address(start);
      block$remove(i);
    } else if (e.kind == OP_EXIT_DO) {
      if (e.opcode == OP_WHILE || e.opcode == OP_UNTIL)
        ops<ConditionJumpOperands>(e.instr)->target = link_address(after);
      else
        ops<JumpOperands>(e.instr)->target = link_address(after);
      block$remove(i);
    }
  }
  const int m = block$match_kind(OP_DO, g_walk.don);
  if (m == 0) return post(status::LOOPNODO);
  PCODE_INSTR* do_instr = block_entry(m).instr;
  ops<JumpOperands>(do_instr)->target = link_address(after);
  ops<JumpOperands>(x)->target = link_address(block$next_statement(do_instr));
  block$remove(m);
  --g_walk.don;
}

void link_if(PCODE_INSTR* x, int opcode) {
  auto* f = ops<IfOperands>(x);
  f->end = 0;
  f->otherwise = 0;
  if (opcode == OP_IF) ++g_walk.ifn;
  block$push(x, g_walk.ifn, opcode, OP_IF);
}

void link_else(PCODE_INSTR* x) {
  const int m = block$match_kind(OP_IF, g_walk.ifn);
  if (m == 0) return post(status::ELSENOIF);
  ops<JumpOperands>(x)->target = 0;
  block$push(x, g_walk.ifn, OP_ELSE, OP_ELSE);
}

void link_end_if(PCODE_INSTR* x) {
  PCODE_INSTR* after = block$next_statement(x);
  for (;;) {
    PCODE_INSTR* else_start = after;
    const int inner = block_innermost();
    if (inner && block_entry(inner).opcode == OP_ELSE) {
      PCODE_INSTR* e = block_entry(inner).instr;
      ops<JumpOperands>(e)->target = link_address(after);
      else_start = block$next_statement(e);
      block$remove(inner);
    }
    const int m = block$match_kind(OP_IF, g_walk.ifn);
    if (m == 0) return post(status::ENDIFNOIF);
    PCODE_INSTR* branch = block_entry(m).instr;
    const int op = block_entry(m).opcode;
    ops<IfOperands>(branch)->end = link_address(after);
    ops<IfOperands>(branch)->otherwise = link_address(else_start);
    block$remove(m);
    if (op == OP_IF) {
      --g_walk.ifn;
      return;
    }
  }
}

void link_on(PCODE_INSTR* x, int opcode) {
  auto* on = ops<OnOperands>(x);
  OnEntry* entries = on_entries(on);
  for (int32_t i = 0; i < on->count; ++i) {
    PCODE_INSTR* target = nullptr;
    if (label$resolve(entries[i].label, target)) entries[i].target = link_address(target);
  }
  ++g_walk.onn;
  on->return_point = 0;
  block$push(x, g_walk.onn, opcode, OP_ON_GOTO);
}

void link_on_end(PCODE_INSTR* x) {
  const int m = block$match_kind(OP_ON_GOTO, g_walk.onn);
  if (m == 0) return post(status::ENDONNOON);
  ops<OnOperands>(block_entry(m).instr)->return_point = link_address(block$next_statement(x));
  block$remove(m);
}

void link_program(PCODE_INSTR* x) {
  if (block_nearest_opcode(OP_PROGRAM)) return post(status::NONESTPROGRAM);
  PCODE_INSTR* first = block$program_first(g_walk.head);
  if (x == first) {
    block$push(x, 0, OP_PROGRAM, OP_PROGRAM);
    return;
  }
  PCODE_INSTR* before = reinterpret_cast<PCODE_INSTR*>(reinterpret_cast<char*>(x) + x->prev);
  if (before == first && before->opcode == OP_NOP) block$push(x, 0, OP_PROGRAM, OP_PROGRAM);
  else post(status::PROGRAMNOT1ST);
}

void link_chain(PCODE_INSTR* x, PCODE_INSTR*& last, PCODE_INSTR* DataChains::*head) {
  ops<JumpOperands>(x)->target = 0;
  if (last) ops<JumpOperands>(last)->target = link_address(x);
  else if (g_walk.head == &current_program().instructions) g_chains.*head = x;
  last = x;
}

void link_restore(PCODE_INSTR* x) {
  auto* g = ops<GotoOperands>(x);
  if (g->label < 0) return;
  PCODE_INSTR* target = nullptr;
  if (!label$resolve(g->label, target)) return;
  // A label on a line of its own names the DATA statement that follows it.
  QueueLinks* list = &current_program().instructions;
  while (target && (target->opcode == OP_LABEL_MARKER || target->opcode == OP_COMMENT))
    target = static_cast<PCODE_INSTR*>(queue_next(list, target));
  if (!target || target->opcode != OP_DATA) {
    LABEL_REC* rec = current_program().labels.label(g->label);
    return post(status::RESTNOTDATA, rec->view());
  }
  g->target = link_address(target);
}

// ---- ADD and EXTRACT blocks over structures -------------------------------------

constexpr int kOpAdd = 113, kOpCancelAdd = 114, kOpExitAdd = 115, kOpEndAdd = 116, kOpExtract = 122,
              kOpExitExtract = 123, kOpCancelExtract = 124, kOpReextract = 125, kOpEndExtractLoop = 126,
              kOpInclude = 127, kOpExclude = 128, kOpSort = 129, kOpCollect = 131, kOpRecordLoop = 150,
              kOpFinishExtract = 194, kOpAddCluster = 157;

void link_add(PCODE_INSTR* x) {
  auto* a = ops<AddOperands>(x);
  if (block_nearest_opcode(kOpAdd, a->table)) post(status::BADADDNEST);
  a->end = 0;
  block$push(x, a->table, kOpAdd, kOpAdd);
}

void link_add_exit(PCODE_INSTR* x, int opcode) {
  const int n = block_nearest_opcode(kOpAdd);
  if (n == 0) return post(opcode == kOpCancelAdd ? status::CANADDNOADD : status::EXITADDNOADD);
  auto* e = ops<BlockExitOperands>(x);
  e->table = block_entry(n).number;
  e->target = 0;
  block$push(x, e->table, opcode, opcode);
}

void link_end_add(PCODE_INSTR* x) {
  auto* end = ops<TableOperands>(x);
  int m = block$match_kind(kOpAdd, -1);
  if (m == 0) {
    m = block$match_kind(kOpAddCluster, -1);
    if (m == 0) return post(status::ENDADDNOADD);
    end->table = -1;
    block$remove(m);
    return;
  }
  const int32_t table = block_entry(m).number;
  for (int i = block_top(); i > 0; --i) {
    BlockEntry& e = block_entry(i);
    if (e.number != table || (e.opcode != kOpCancelAdd && e.opcode != kOpExitAdd)) continue;
    ops<BlockExitOperands>(e.instr)->target =
        link_address(e.opcode == kOpCancelAdd ? block_next_instruction(x) : x);
    block$remove(i);
    if (i < m) --m;
  }
  ops<AddOperands>(block_entry(m).instr)->end = link_address(block$next_statement(x));
  end->table = table;
  block$remove(m);
}

// The table and cluster operands of the EXTRACT instruction of an entry.
// The table and cluster operands of the EXTRACT instruction of an entry,
// copied into the first 8 operand bytes of x.
void copy_extract_tables(const BlockEntry& e, PCODE_INSTR* x) {
  std::memcpy(x->operands, e.instr->operands, 8);
}

void link_extract(PCODE_INSTR* x, int opcode) {
  auto* ex = ops<ExtractOperands>(x);
  ex->end = 0;
  bool bad = block_nearest_kind(kOpExtract, 0) != 0;
  // Reference 0 is a table too (the program's first name); the USING table
  // is there only when its flag says so.
  if (block_nearest_opcode(OP_FOR_EACH, ex->table)) bad = true;
  const bool using_given = (ex->flags & kExtractUsing) != 0;
  if (using_given && block_nearest_opcode(OP_FOR_EACH, ex->using_table)) bad = true;
  if (bad) post(status::BADEXTRACTNEST);
  block$push(x, 0, opcode, kOpExtract);
}

void link_extract_exit(PCODE_INSTR* x, int opcode) {
  const int n = block_nearest_kind(kOpExtract, 0);
  if (n == 0) return post(opcode == kOpExitExtract ? status::EXITEXTNOEXT : status::CANEXTNOEXT);
  auto* e = ops<BlockExitOperands>(x);
  const auto* ex = ops<ExtractOperands>(block_entry(n).instr);
  e->table = ex->cluster > 0 ? -ex->cluster : ex->table;  // below 0: the extract is over that cluster
  e->target = 0;
  block$push(x, e->table, opcode, opcode);
}

void link_include(PCODE_INSTR* x, int opcode) {
  if (block_nearest_kind(kOpExtract, 0) == 0) return post(status::NOTINEXTRACT);
  ops<IncludeOperands>(x)->target = 0;
  block$push(x, 0, opcode, kOpInclude);
}

void link_sort(PCODE_INSTR* x) {
  const int n = block_nearest_kind(kOpExtract, 0);
  if (n == 0) return post(status::NOTINEXTRACT);
  copy_extract_tables(block_entry(n), x);
}

void link_record_loop(PCODE_INSTR* x) {
  const int m = block$match_kind(kOpExtract, 0);
  if (m == 0) return post(status::NOTINEXTRACT);
  ops<RecordLoopOperands>(x)->end = 0;
  block$push(x, 0, kOpRecordLoop, kOpRecordLoop);
}

void link_collect(PCODE_INSTR* x) {
  const int n = block_nearest_kind(kOpExtract, 0);
  if (n == 0) return;
  copy_extract_tables(block_entry(n), x);
}

void link_end_extract_loop(PCODE_INSTR* x) {
  for (int i = block_top(); i > 0; --i) {
    BlockEntry& e = block_entry(i);
    if (e.kind != kOpInclude || e.number != 0) continue;
    ops<IncludeOperands>(e.instr)->target = link_address(x);
    block$remove(i);
  }
  const int m = block$match_kind(kOpExtract, 0);
  if (m == 0) return post(status::ENDEXNOEX);
  copy_extract_tables(block_entry(m), x);
  ops<ExtractEndOperands>(x)->target = link_address(block_next_instruction(block_entry(m).instr));
}

void link_finish_extract(PCODE_INSTR* x) {
  auto* e = ops<ExtractEndOperands>(x);
  for (int i = block_top(); i > 0; --i) {
    BlockEntry& b = block_entry(i);
    if (b.opcode != kOpRecordLoop || b.number != 0) continue;
    auto* loop = ops<RecordLoopOperands>(b.instr);
    loop->end = link_address(x);
    e->cluster = loop->cluster;
    block$remove(i);
    break;
  }
  for (int i = block_top(); i > 0; --i) {
    BlockEntry& b = block_entry(i);
    if (b.opcode == kOpExitExtract) {
      ops<BlockExitOperands>(b.instr)->target = link_address(x);
      block$remove(i);
    } else if (b.opcode == kOpCancelExtract) {
      ops<BlockExitOperands>(b.instr)->target = link_address(block$next_statement(x));
      block$remove(i);
    }
  }
  const int m = block$match_kind(kOpExtract, 0);
  if (m == 0) return post(status::ENDEXNOEX);
  auto* ex = ops<ExtractOperands>(block_entry(m).instr);
  ex->end = link_address(block$next_statement(x));
  e->table = ex->table;
  block$remove(m);
}

void link_one(PCODE_INSTR* x) {
  const int op = x->opcode;
  switch (op) {
    case OP_SELECT: case OP_SELECT_INTEGER: case OP_SELECT_REAL: case OP_SELECT_STRING:
      return link_select(x, op);
    case OP_CASE_MARKER:
      block$push(x, g_walk.sel, OP_CASE_MARKER, OP_CASE_MARKER);
      return;
    case OP_CASE_OF: return link_case_of(x);
    case OP_CASE: return link_case(x);
    case OP_END_SELECT: return link_end_select(x);
    case OP_FOR_INTEGER: case OP_FOR_REAL: case OP_FOR_REAL_UNIT: return link_for(x, op);
    case OP_FOR_EACH: return link_for_each(x);
    case OP_EXIT_FOR: case OP_ITERATE_FOR: case OP_REPEAT_FOR: return link_for_jump(x, op);
    case OP_NEXT_REAL: case OP_NEXT_REAL_UNIT: case OP_NEXT_INTEGER: case OP_NEXT_INTEGER_UNIT:
      return link_next(x);
    case OP_NEXT_EACH: return link_next_each(x);
    case kOpAdd: return link_add(x);
    case kOpAddCluster:
      // ADD CLUSTER opens a block; SET CLUSTER ... NEW (the same opcode) does not.
      if (ops<NewRowOperands>(x)->add_block) block$push(x, -1, kOpAddCluster, kOpAddCluster);
      return;
    case kOpCancelAdd: case kOpExitAdd: return link_add_exit(x, op);
    case kOpEndAdd: return link_end_add(x);
    case kOpExtract: case kOpReextract: return link_extract(x, op);
    case kOpExitExtract: case kOpCancelExtract: return link_extract_exit(x, op);
    case kOpInclude: case kOpExclude: return link_include(x, op);
    case kOpSort: return link_sort(x);
    case kOpRecordLoop: return link_record_loop(x);
    case kOpCollect: return link_collect(x);
    case kOpEndExtractLoop: return link_end_extract_loop(x);
    case kOpFinishExtract: return link_finish_extract(x);
    case OP_DO:
      ++g_walk.don;
      block$push(x, g_walk.don, OP_DO, OP_DO);
      return;
    case OP_REPEAT_DO: case OP_ITERATE_DO: case OP_WHILE: case OP_UNTIL: case OP_EXIT_DO:
      return link_do_jump(x, op);
    case OP_LOOP: case OP_END_DO: return link_loop(x);
    case OP_IF: case OP_ELSEIF: return link_if(x, op);
    case OP_ELSE: return link_else(x);
    case OP_END_IF: return link_end_if(x);
    case OP_ON_GOTO: case OP_ON_GOSUB: return link_on(x, op);
    case OP_ON_END: return link_on_end(x);
    case OP_PROGRAM: return link_program(x);
    case 1: {  // END closes a PROGRAM block
      const int p = block_nearest_opcode(OP_PROGRAM);
      if (p) block$remove(p);
      return;
    }
    case OP_DATA: return link_chain(x, g_walk.last_data, &DataChains::data_head);
    case OP_LIBRARY: return link_chain(x, g_walk.last_library, &DataChains::library_head);
    case OP_RESTORE: return link_restore(x);
    case OP_CMPERR:
      // The error was reported when its line compiled. A build has its
      // result line already; a headless run loads and checks the program in
      // one go, so it only counts the error to refuse the run. At the console
      // the program is checked later (RUN after OLD), so the error is shown
      // again with its place.
      if (compile_modes().build) return;
      if (compile_modes().headless) {
        ++post_compile_state().error_count;
        return;
      }
      post(read_i32_at(x, 0));
      return;
    case OP_GOTO: case OP_GOSUB: case OP_CALL_WITH: case OP_CONTINUE_LABEL: case OP_START:
      return resolve_label_operand(x);
    case OP_LIST: case OP_LISTNH: case OP_EDIT:
      if (g_list_statements.size() < 128) g_list_statements.push_back(x);
      return;
    case OP_RESUME:
      if (!block_nearest_kind(OP_HANDLER)) return post(status::NOTINHANDLER);
      return resolve_label_operand(x);
    default:
      (void)link_routine_statement(x);  // routines and exception handlers
      return;
  }
}

}  // namespace

LinkWalk& link_walk() { return g_walk; }
DataChains& link_chains() { return g_chains; }

void set_link_stop_reader(StopFlagReader reader) { g_stop_reader = reader; }
void set_link_list_range_hook(ListRangeHook hook) { g_list_range_hook = hook; }
bool link_stopped() { return g_stop_reader && g_stop_reader(); }

bool block$is_opener(int opcode) { return opcode >= 0 && opcode < 256 && openers().test(static_cast<size_t>(opcode)); }

int block$push(PCODE_INSTR* instr, int32_t number, int opcode, int kind, int32_t extra) {
  if (g_stack.size() == g_stack.capacity()) g_stack.reserve(g_stack.capacity() + 512);
  g_stack.push_back(BlockEntry{instr, number, extra, static_cast<uint8_t>(opcode), static_cast<uint8_t>(kind)});
  return static_cast<int>(g_stack.size()) - 1;
}

void block$remove(int entry) {
  if (entry <= 0 || entry >= static_cast<int>(g_stack.size())) return;  // invariant (1)
  g_stack.erase(g_stack.begin() + entry);
}

BlockEntry& block_entry(int entry) { return g_stack[static_cast<size_t>(entry)]; }
int block_top() { return static_cast<int>(g_stack.size()) - 1; }

int block_innermost() {
  for (int i = block_top(); i > 0; --i)
    if (block$is_opener(g_stack[static_cast<size_t>(i)].opcode)) return i;
  return 0;
}

void block$close_to(int entry, bool remove_target) {
  for (int i = block_top(); i > entry; --i) {
    BlockEntry e = g_stack[static_cast<size_t>(i)];
    if (block$is_opener(e.opcode) && !link_stopped()) {
      const int code = unclosed_error(e.opcode);
      if (code < 0) compiler_sys_fail("link$blocks: an open block of an unknown kind");
      if (code > 0) compile$post_error(code, e.instr);  // invariant (3)
    }
    block$remove(i);
  }
  if (remove_target) block$remove(entry);
}

namespace {
int match(bool by_kind, int wanted, int32_t number) {
  auto fits = [&](const BlockEntry& e) {
    return (by_kind ? e.kind : e.opcode) == wanted && (number == -1 || e.number == number);
  };
  const int inner = block_innermost();
  if (inner && fits(g_stack[static_cast<size_t>(inner)])) return inner;
  for (int i = block_top(); i > 0; --i) {
    if (!fits(g_stack[static_cast<size_t>(i)])) continue;
    block$close_to(i, false);
    return i;
  }
  return 0;
}
int nearest(bool by_kind, int wanted, int32_t number) {
  for (int i = block_top(); i > 0; --i) {
    const BlockEntry& e = g_stack[static_cast<size_t>(i)];
    if ((by_kind ? e.kind : e.opcode) == wanted && (number == -1 || e.number == number)) return i;
  }
  return 0;
}
}  // namespace

int block$match_kind(int kind, int32_t number) { return match(true, kind, number); }
int block$match_opcode(int opcode, int32_t number) { return match(false, opcode, number); }
int block_nearest_kind(int kind, int32_t number) { return nearest(true, kind, number); }
int block_nearest_opcode(int opcode, int32_t number) { return nearest(false, opcode, number); }

PCODE_INSTR* block_next_instruction(PCODE_INSTR* x) {
  return static_cast<PCODE_INSTR*>(queue_next(g_walk.head, x));
}

PCODE_INSTR* block$next_statement(PCODE_INSTR* x) {
  for (PCODE_INSTR* p = block_next_instruction(x); p; p = block_next_instruction(p))
    if (p->flags & kInstrFirstOfStatement) return p;
  return nullptr;
}

PCODE_INSTR* block$statement_start() {
  PCODE_INSTR* p = g_walk.current;
  PCODE_INSTR* first = block$program_first(g_walk.head);
  while (p && !(p->flags & kInstrFirstOfStatement) && p != first)
    p = reinterpret_cast<PCODE_INSTR*>(reinterpret_cast<char*>(p) + p->prev);
  return p;
}

PCODE_INSTR* block$program_first(QueueLinks* head) { return static_cast<PCODE_INSTR*>(queue_first(head)); }

void link$blocks(QueueLinks* head, PCODE_INSTR* first, PCODE_INSTR* end) {
  g_walk = LinkWalk{};
  g_walk.head = head;
  g_walk.end = end;
  g_stack.clear();
  g_stack.reserve(512);
  g_stack.push_back(BlockEntry{nullptr, -1, 0, static_cast<uint8_t>(kSentinelOpcode), 0});
  g_list_statements.clear();
  for (PCODE_INSTR* x = first; x && x != end && !link_stopped(); x = block_next_instruction(x)) {
    g_walk.current = x;
    link_one(x);
  }
  // Only the first 127 LIST, LISTNH and EDIT statements get their line range.
  if (g_list_range_hook)
    for (size_t i = 0; i < g_list_statements.size() && i < 127; ++i) {
      g_walk.current = g_list_statements[i];
      g_list_range_hook(g_list_statements[i]);
    }
  g_list_statements.clear();
  block$close_to(0, false);
  g_stack.clear();
}

}  // namespace tv::compiler
