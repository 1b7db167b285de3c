// ASK and SET: the subject (channel, table, cluster, window, system), a colon
// and a comma-separated item list; every item becomes one instruction whose
// operands repeat the subject's. An ASK item's target is generated as
// assignment code behind the operands; its type must suit the item (83).
#include "compiler/cluster_parser.h"
#include "compiler/ask_set_parser.h"

#include <cstring>
#include <string_view>

#include "compiler/ask_set_operands.h"
#include "compiler/assign_parser.h"
#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/expr_check.h"
#include "compiler/expr_parser.h"
#include "compiler/expr_tree.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/relation_table.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/token.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

// Statement and subject words.
constexpr int kWordJson = 89, kWordAsk = 209, kWordSet = 320, kWordCancel = 215, kWordNoBreak = 286, kWordWatch = 200,
              kWordBreak = 213, kWordCluster = 221, kWordChart = 31, kWordTable = 174, kWordWindow = 202,
              kWordSystem = 177, kWordScroll = 164, kWordSymbol = 176, kWordLogical = 98, kWordGlobal = 76,
              kWordPass = 291, kWordFile = 71, kWordField = 69, kWordUsing = 196, kWordArea = 5,
              kWordKeystroke = 93, kWordValue = 197, kWordSuccess = 175, kWordIncrement = 85,
              kWordDecrement = 47, kWordPartial = 131, kWordKey = 267, kWordOn = 288, kWordOff = 117,
              kWordPaint = 129, kWordRelation = 151;
constexpr int kOpSet = 107, kOpAsk = 108, kOpWatch = 172, kOpAskStr = 176, kOpSetStr = 177, kOpAskWin = 185,
              kOpSetWin = 186, kOpAskSys = 187, kOpSetSys = 188, kOpSetScroll = 189, kOpSetSysFun = 190,
              kOpAskSysFun = 191, kOpAskStrFld = 192, kOpSetRelation = 195, kOpAskRelation = 196,
              kOpAskCluster = 202;

constexpr int kNumeric = 1, kAny = 0;  // item value types: 1 numeric, 3 STRING, 0 any

// One item word: its reserved id, code and value type.
struct Item {
  int word;
  int code;
  int type;
};

// The index of the item at the current token (consumed), or -1.
int choose_item(const Item* items, size_t n) {
  TOKEN_REC& t = current_token();
  const int id = token$is_name(t) ? token_keyword_id(t) : -1;
  if (id < 0) return -1;
  for (size_t i = 0; i < n; ++i) {
    if (items[i].word == id) {
      next_token();
      return static_cast<int>(i);
    }
  }
  return -1;
}

// One instruction from the second template: the header, n operand bytes from
// p and m more (the target code) from q.
void emit_item(int opcode, const void* p, size_t n, const void* q = nullptr, size_t m = 0) {
  unsigned char* t = instruction_template2();
  template_begin(t, static_cast<int16_t>(opcode));
  unsigned char* at = t + sizeof(PCODE_INSTR);
  std::memcpy(at, p, n);
  at += n;
  if (m) std::memcpy(at, q, m);
  emit$instruction(t, at + m);
}

// An ASK target: parsed as an assignment target, checked against the item's
// value type and generated as target code. 1, or 0 after a reported error.
struct Target {
  uint8_t type = 0;
  int length = 0;
  uint8_t code[kTargetCodeMax] = {};
};
int ask_target(int item_type, Target& out) {
  TOKEN_REC& token = current_token();
  const int column = token.column;
  expr$error_count() = 0;
  EXPR_NODE* target = expr$parse(token, kParseTarget);
  if (!target) return 0;
  verify$expression(target);
  if (expr$error_count() != 0) {
    expr$free_tree(target);
    return 0;
  }
  const int gives = target->gives;
  const bool fits = item_type == 0 ? gives != kDynamic
                    : item_type == kNumeric ? (gives == kInteger || gives == kReal)
                                            : gives == kString;
  if (!fits) {
    expr$free_tree(target);
    return compile$error(status::DTPMISMATCH, column);
  }
  if (target->optype == kExprSymbol || target->optype == kExprArray) {
    if (SYMBOL_REC* sym = symbol$record(target->symref)) {
      sym->name_flags |= 0x80;
      sym->report_marks |= kReportAssigned;
    }
  }
  out.length = kTargetCodeMax;
  int out_type = 0;
  if (gen_lvalue(target, 0, out.length, out.code, out_type, gives) != 0) return 0;
  out.type = static_cast<uint8_t>(gives);
  return 1;
}

// Operand fields are packed: a value is compiled into a local, then stored.
template <typename Store>
int value_of(int type, Store store) {
  int32_t ref = -1;
  if (!compile$expression(type, ref)) return 0;
  store(ref);
  return 1;
}

// The colon that ends a subject (70 without it).
int expect_colon() {
  if (!colon$accept()) return compile_error_here(status::EXPCOLON);
  return 1;
}

// ---- ASK ------------------------------------------------------------------------------

constexpr Item kChannelAskItems[] = {
    {101 /*MARGIN*/, 15, kNumeric},      {206 /*ZONEWIDTH*/, 16, kNumeric}, {105 /*MESSAGELINE*/, 55, kNumeric},
    {128 /*PAGESIZE*/, 53, kNumeric},    {12 /*AUTOEXIT*/, 24, kNumeric},   {94 /*KEYSTROKES*/, 42, kNumeric},
    {165 /*SEED*/, 59, kNumeric},        {153 /*RESPONSES*/, 43, kNumeric}, {63 /*ERRORS*/, 44, kNumeric},
    {154 /*RESPONSETIME*/, 45, kNumeric}, {126 /*OVERSTRIKE*/, 63, kNumeric}, {43 /*CURRENT*/, 17, kString},
    {228 /*DATA*/, 79, kString},         {197 /*VALUE*/, 73, kString},      {129 /*PAINT*/, 18, kString},
    {107 /*NAME*/, 20, kString},
};

// ASK [#channel [, SYMBOL expr] :] item target, ...
int ask_channel() {
  AskChannelOperands ops{-1, 0, -1, 0};
  if (token$accept_class(TK_HASH)) {
    if (!value_of(kInteger, [o = &ops](int32_t v) { o->channel = v; })) return 0;
    if (comma$accept()) {
      if (!keyword$accept(kWordSymbol)) return compile_error_here(status::BADSETKEYWORD);
      if (!value_of(kString, [o = &ops](int32_t v) { o->symbol = v; })) return 0;
    }
    if (!expect_colon()) return 0;
  }
  for (;;) {
    const int k = choose_item(kChannelAskItems, std::size(kChannelAskItems));
    if (k < 0) return compile_error_here(status::BADSETKEYWORD);
    Target target;
    if (!ask_target(kChannelAskItems[k].type, target)) return 0;
    ops.item = kChannelAskItems[k].code;
    ops.target_type = target.type;
    emit_item(kOpAsk, &ops, sizeof ops, target.code, static_cast<size_t>(target.length));
    if (!comma$accept()) return 1;
  }
}

// A cluster's items go into a target of any type: a number into a STRING as
// its digits, the names text into a number when it reads as one (the
// handler converts).
constexpr Item kClusterItems[] = {
    {70 /*FIELDS*/, 0, kAny}, {159 /*ROW*/, 1, kAny},  {78 /*HEADER(S)*/, 2, kAny},
    {67 /*EXTRACTED*/, 3, kAny}, {136 /*POINTER*/, 4, kAny}, {41 /*COUNT*/, 5, kAny},
};

int ask_cluster() {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::NEEDSTRUCT);
  int number = 0;
  if (const int st = cluster$define_name(t.view(), number); st != 0) return compile_error_here(st);
  const int ref = cluster$info(number)->symbol;
  next_token();
  if (!expect_colon()) return 0;
  AskClusterOperands ops{ref, 0, 0, 0};
  for (;;) {
    const int k = choose_item(kClusterItems, std::size(kClusterItems));
    if (k < 0) return compile_error_here(status::BADSETKEYWORD);
    Target target;
    if (!ask_target(kClusterItems[k].type, target)) return 0;
    ops.item = kClusterItems[k].code;
    ops.target_type = target.type;
    emit_item(kOpAskCluster, &ops, sizeof ops, target.code, static_cast<size_t>(target.length));
    if (!comma$accept()) return 1;
  }
}

constexpr Item kTableItems[] = {
    {43 /*CURRENT*/, 0, kString},   {70 /*FIELDS*/, 1, kNumeric},      {92 /*KEYS*/, 2, kNumeric},
    {82 /*ID*/, 3, kString},        {148 /*RECORDSIZE*/, 4, kNumeric}, {136 /*POINTER*/, 5, kNumeric},
    {67 /*EXTRACTED*/, 6, kNumeric}, {41 /*COUNT*/, 7, kNumeric},      {59 /*ENGINE*/, 9, kString},
    {147 /*RECORD*/, 12, kNumeric}, {26 /*CAPABILITY*/, 13, kString},  {45 /*DATAFILE*/, 14, kString},
    {159 /*ROW*/, 15, kNumeric},    {35 /*COLUMN*/, 16, kNumeric},     {0 /*ACCESS*/, 17, kString},
    {228 /*DATA*/, 18, kString},    {182 /*TIMEOUT*/, 19, kNumeric},
};
constexpr Item kFieldItems[] = {
    {115 /*NUMBER*/, 0, kNumeric},      {107 /*NAME*/, 1, kString},        {53 /*DESCRIPTION*/, 2, kString},
    {46 /*DATATYPE*/, 3, kString},      {11 /*ATTRIBUTES*/, 4, kString},   {145 /*PROMPT*/, 5, kString},
    {79 /*HEADING*/, 6, kString},       {141 /*PRINTMASK*/, 7, kString},   {162 /*SCREENMASK*/, 8, kString},
    {261 /*HELP*/, 9, kString},         {138 /*POSITION*/, 10, kNumeric},  {97 /*LENGTH*/, 11, kNumeric},
    {90 /*INDEXED, KEYED*/, 12, kNumeric}, {29 /*CHANGEABLE*/, 13, kNumeric}, {0 /*ACCESS*/, 17, kString},
    {114 /*NULL*/, 18, kNumeric},       {120 /*OPTIMIZED*/, 19, kNumeric}, {199 /*VRULES*/, 20, kString},
    {4 /*APPLICATION*/, 21, kString},   {32 /*CLASSIFICATION*/, 22, kString}, {228 /*DATA*/, 23, kString},
    {49 /*DEFAULT*/, 24, kNumeric},
};

// The table of ASK TABLE and SET TABLE: a name, or "#" and a STRING
// expression naming it. 1, or 0 after a reported error.
int table_subject(int32_t& ref, bool& named) {
  named = false;
  if (token$accept_class(TK_HASH)) {
    named = true;
    return value_of(kString, [&](int32_t v) { ref = v; });
  }
  int r = 0;
  if (!token$is_name(current_token()) || table$declare_name(r) != 0) return compile_error_here(status::NEEDTABLE);
  ref = r;
  return 1;
}

int ask_table() {
  int32_t table = -1;
  bool named = false;
  if (!table_subject(table, named)) return 0;
  if (comma$accept()) {
    if (!keyword$accept(kWordField)) return compile_error_here(status::EXPFIELD);
    AskFieldOperands ops{};
    ops.structure = table;
    ops.flags = named ? 1 : 0;
    int32_t f[3] = {-1, -1, -1};
    if (!field$operand(f[0], f[1], f[2])) return 0;
    ops.field = f[0];
    ops.field_second = f[1];
    ops.field_third = f[2];
    if (!expect_colon()) return 0;
    for (;;) {
      const int k = choose_item(kFieldItems, std::size(kFieldItems));
      if (k < 0) return compile_error_here(status::BADSETKEYWORD);
      Target target;
      if (!ask_target(kFieldItems[k].type, target)) return 0;
      ops.item = kFieldItems[k].code;
      ops.target_type = target.type;
      emit_item(kOpAskStrFld, &ops, sizeof ops, target.code, static_cast<size_t>(target.length));
      if (!comma$accept()) return 1;
    }
  }
  if (!expect_colon()) return 0;
  AskStructureOperands ops{};
  ops.structure = table;
  ops.named = named ? 1 : 0;
  for (;;) {
    const int k = choose_item(kTableItems, std::size(kTableItems));
    if (k < 0) return compile_error_here(status::BADSETKEYWORD);
    Target target;
    if (!ask_target(kTableItems[k].type, target)) return 0;
    ops.item = kTableItems[k].code;
    ops.target_type = target.type;
    emit_item(kOpAskStr, &ops, sizeof ops, target.code, static_cast<size_t>(target.length));
    if (!comma$accept()) return 1;
  }
}

constexpr Item kRelationAskItems[] = {
    {67 /*EXTRACTED*/, kRelationEntries, 0}, {136 /*POINTER*/, kRelationCurrent, 0},
};

// ASK RELATION name: EXTRACTED n, POINTER p (numbers; a STRING target gets the digits)
int ask_relation() {
  int32_t relation = 0;
  if (!relation$name_operand(relation)) return 0;
  if (!expect_colon()) return 0;
  for (;;) {
    const int k = choose_item(kRelationAskItems, std::size(kRelationAskItems));
    if (k < 0) return compile_error_here(status::BADSETKEYWORD, "Choices are: extracted, pointer");
    Target target;
    if (!ask_target(kRelationAskItems[k].type, target)) return 0;
    AskRelationOperands ops{static_cast<uint8_t>(kRelationAskItems[k].code), relation, target.type};
    emit_item(kOpAskRelation, &ops, sizeof ops, target.code, static_cast<size_t>(target.length));
    if (!comma$accept()) return 1;
  }
}

constexpr Item kWindowAskItems[] = {
    {43 /*CURRENT*/, 0, kString}, {189 /*TYPEAHEAD*/, 1, kString}, {159 /*ROW*/, 2, kNumeric},
    {35 /*COLUMN*/, 3, kNumeric}, {228 /*DATA*/, 4, kString},      {104 /*MENU*/, 5, kString},
    {91 /*KEYMAP*/, 6, kString},
};

// Four INTEGER coordinates separated by commas.
int area_values(unsigned char* refs) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && !comma$expect()) return 0;
    if (!value_of(kInteger, [&](int32_t v) { std::memcpy(refs + 4 * i, &v, 4); })) return 0;
  }
  return 1;
}

// ASK WINDOW [AREA r1, c1, r2, c2]: item target, ...
int ask_window() {
  AskWindowOperands ops{0, 0, 0, {-1, -1, -1, -1}};
  if (keyword$accept(kWordArea)) {
    if (!area_values(reinterpret_cast<unsigned char*>(&ops.area_refs))) return 0;
    ops.area = 1;
  }
  if (!expect_colon()) return 0;
  for (;;) {
    const int k = choose_item(kWindowAskItems, std::size(kWindowAskItems));
    if (k < 0) return compile_error_here(status::BADSETKEYWORD);
    Target target;
    if (!ask_target(kWindowAskItems[k].type, target)) return 0;
    ops.item = static_cast<uint8_t>(kWindowAskItems[k].code);
    ops.target_type = target.type;
    emit_item(kOpAskWin, &ops, sizeof ops, target.code, static_cast<size_t>(target.length));
    if (!comma$accept()) return 1;
  }
}

constexpr Item kSystemAskItems[] = {
    {130 /*PARAMETER*/, 0, kString}, {195 /*USER*/, 1, kString},     {106 /*MODE*/, 2, kString},
    {55 /*DIRECTORY*/, 3, kString},  {143 /*PRIVILEGES*/, 4, kString}, {157 /*RIGHTS*/, 5, kString},
    {37 /*COMMENT*/, 6, kString},    {144 /*PROCESS*/, 7, kString},  {171 /*TVVERSION*/, 8, kString},
    {134 /*PID*/, 9, kString},       {295 /*PROGRAM*/, 12, kString}, {34 /*CLIPBOARD*/, 13, kString},
};
constexpr Item kAskFunctions[] = {
    {kWordSymbol, kAskSymbol, 0}, {kWordLogical, kAskLogical, 0}, {kWordGlobal, kAskGlobal, 0},
    {kWordPass, kAskPass, 0},
};

// ASK SYSTEM [, SYMBOL|LOGICAL|GLOBAL name [, INCREMENT|DECREMENT] | , PASS]: items
int ask_system() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  if (comma$accept()) {
    const int f = choose_item(kAskFunctions, std::size(kAskFunctions));
    if (f < 0) return compile_error_here(status::BADSETKEYWORD, "Choices are:symbol, logical, global, pass");
    AskSystemFunctionOperands ops{kAskFunctions[f].code, 0, -1, 0, 0};
    if (ops.function != kAskPass && !value_of(kString, [o = &ops](int32_t v) { o->name = v; })) return 0;
    if (ops.function == kAskGlobal && comma$accept()) {
      if (keyword$accept(kWordIncrement)) ops.options = kAskIncrement;
      else if (keyword$accept(kWordDecrement)) ops.options = kAskDecrement;
      else return compile_error_here(status::BADSETKEYWORD, "Choices are: increment, decrement");
    }
    if (!expect_colon()) return 0;
    for (;;) {
      int type = 0;
      if (keyword$accept(kWordValue)) {
        ops.subfunction = 0;
        type = kString;
      } else if (keyword$accept(kWordSuccess)) {
        ops.subfunction = 1;
        type = kNumeric;
      } else {
        return compile_error_here(status::BADSETKEYWORD, "choices are:  value, success");
      }
      Target target;
      if (!ask_target(type, target)) return 0;
      ops.target_type = target.type;
      emit_item(kOpAskSysFun, &ops, sizeof ops, target.code, static_cast<size_t>(target.length));
      if (!comma$accept()) return 1;
    }
  }
  if (!expect_colon()) return 0;
  for (;;) {
    const int k = choose_item(kSystemAskItems, std::size(kSystemAskItems));
    if (k < 0) return compile_error_here(status::BADSETKEYWORD);
    Target target;
    if (!ask_target(kSystemAskItems[k].type, target)) return 0;
    AskSystemOperands ops{static_cast<uint8_t>(kSystemAskItems[k].code), target.type};
    emit_item(kOpAskSys, &ops, sizeof ops, target.code, static_cast<size_t>(target.length));
    if (!comma$accept()) return 1;
  }
}

// ---- SET ------------------------------------------------------------------------------

constexpr Item kChannelSetValues[] = {
    {101 /*MARGIN*/, 0, kInteger},    {206 /*ZONEWIDTH*/, 1, kInteger}, {105 /*MESSAGELINE*/, 56, kInteger},
    {165 /*SEED*/, 60, kInteger},     {182 /*TIMEOUT*/, 5, kInteger},   {12 /*AUTOEXIT*/, 23, kInteger},
    {43 /*CURRENT*/, 2, kString},     {228 /*DATA*/, 80, kString},      {146 /*QUERYSTRING*/, 81, kString},
    {81 /*ICON*/, 76, kString},
};
constexpr Item kChannelSetSwitches[] = {
    {137 /*PORT*/, 25, 0}, {62 /*ERROR*/, 27, 0}, {245 /*EXIT*/, 47, 0},
    {13 /*BACK*/, 49, 0},  {261 /*HELP*/, 51, 0}, {126 /*OVERSTRIKE*/, 64, 0},
};
constexpr int kOpProgramTimeout = 77, kOpSetSymbolValue = 75, kOpPaintAttribute = 38, kOpPaint = 3;
constexpr int kWordProgram = 295;

// SET [#channel [, SYMBOL expr] :] item, ...
int set_channel() {
  SetChannelOperands ops{-1, 0, -1, -1, 0, 0};
  if (token$accept_class(TK_HASH)) {
    if (!value_of(kInteger, [&](int32_t v) { ops.channel = v; })) return 0;
    if (comma$accept()) {
      if (!keyword$accept(kWordSymbol)) return compile_error_here(status::BADSETKEYWORD);
      if (!value_of(kString, [&](int32_t v) { ops.second = v; })) return 0;
    }
    if (!expect_colon()) return 0;
  }
  const int32_t symbol = ops.second;
  for (;;) {
    SetChannelOperands item = ops;
    item.second = -1;
    TOKEN_REC& t = current_token();
    const int id = token$is_name(t) ? token_keyword_id(t) : -1;
    if (id == kWordSymbol) {
      // SYMBOL expr : VALUE expr
      next_token();
      if (!value_of(kString, [&](int32_t v) { item.second = v; })) return 0;
      if (!expect_colon()) return 0;
      if (!keyword$accept(kWordValue)) return compile_error_here(status::BADSETKEYWORD);
      if (!value_of(kString, [&](int32_t v) { item.value = v; })) return 0;
      item.operation = kOpSetSymbolValue;
      emit_item(kOpSet, &item, sizeof item);
    } else if (id == kWordValue && symbol >= 0) {
      // SET #n, SYMBOL name: VALUE expr
      next_token();
      item.second = symbol;
      if (!value_of(kString, [&](int32_t v) { item.value = v; })) return 0;
      item.operation = kOpSetSymbolValue;
      emit_item(kOpSet, &item, sizeof item);
    } else if (id == kWordProgram) {
      next_token();
      if (!keyword$accept(182 /*TIMEOUT*/)) return compile_error_here(status::BADSETKEYWORD);
      if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
      if (!value_of(kInteger, [&](int32_t v) { item.value = v; })) return 0;
      item.operation = kOpProgramTimeout;
      emit_item(kOpSet, &item, sizeof item);
    } else if (id == kWordPaint) {
      next_token();
      // PAINT [attribute list :] text
      int mask = 0;
      if (attributes$parse(mask) == 0) {
        if (!expect_colon()) return 0;
        SetChannelOperands attr = item;
        attr.operation = kOpPaintAttribute;
        attr.attributes = mask;
        emit_item(kOpSet, &attr, sizeof attr);
      }
      if (!value_of(kString, [&](int32_t v) { item.value = v; })) return 0;
      item.operation = kOpPaint;
      emit_item(kOpSet, &item, sizeof item);
    } else if (const int s = choose_item(kChannelSetSwitches, std::size(kChannelSetSwitches)); s >= 0) {
      if (keyword$accept(kWordOn)) item.on_off = 1;
      else if (keyword$accept(kWordOff)) item.on_off = 0;
      else return compile_error_here(status::NOONOFF);
      item.operation = kChannelSetSwitches[s].code;
      emit_item(kOpSet, &item, sizeof item);
    } else if (const int k = choose_item(kChannelSetValues, std::size(kChannelSetValues)); k >= 0) {
      if (!value_of(kChannelSetValues[k].type, [&](int32_t v) { item.value = v; })) return 0;
      item.operation = kChannelSetValues[k].code;
      emit_item(kOpSet, &item, sizeof item);
    } else {
      return compile_error_here(status::BADSETKEYWORD);
    }
    if (!comma$accept()) return 1;
  }
}

constexpr Item kWindowSetItems[] = {
    {43 /*CURRENT*/, 0, kString}, {189 /*TYPEAHEAD*/, 1, kString}, {159 /*ROW*/, 2, kInteger},
    {35 /*COLUMN*/, 3, kInteger}, {228 /*DATA*/, 5, kString},      {104 /*MENU*/, 6, kString},
    {91 /*KEYMAP*/, 7, kString},
};

// SET WINDOW [, KEYSTROKE expr] : items. ROW and COLUMN only record the
// position; one cursor move (function 4) follows the list.
int set_window() {
  SetWindowOperands ops{0, -1, 0, kSetWinPlain, {-1, -1, -1, -1}};
  if (comma$accept()) {
    if (!keyword$accept(kWordKeystroke)) return compile_error_here(status::BADSETKEYWORD);
    if (!value_of(kString, [&](int32_t v) { ops.refs[0] = v; })) return 0;
    ops.form = kSetWinKeystroke;
  }
  if (!expect_colon()) return 0;
  uint8_t cursor = 0;
  for (;;) {
    if (ops.form == kSetWinKeystroke) {
      if (!keyword$accept(kWordValue)) return compile_error_here(status::BADSETKEYWORD);
      if (!value_of(kString, [&](int32_t v) { ops.value = v; })) return 0;
      emit_item(kOpSetWin, &ops, sizeof ops);
    } else if (keyword$accept(kWordArea)) {
      if (!area_values(reinterpret_cast<unsigned char*>(&ops.refs))) return 0;
      ops.form = kSetWinArea;
    } else {
      const int k = choose_item(kWindowSetItems, std::size(kWindowSetItems));
      if (k < 0) return compile_error_here(status::BADSETKEYWORD);
      SetWindowOperands item = ops;
      item.function = static_cast<uint8_t>(kWindowSetItems[k].code);
      if (!value_of(kWindowSetItems[k].type, [&](int32_t v) { item.value = v; })) return 0;
      if (item.function == 2) cursor |= kSetWinRowGiven;
      if (item.function == 3) cursor |= kSetWinColumnGiven;
      emit_item(kOpSetWin, &item, sizeof item);
    }
    if (!comma$accept()) break;
  }
  if (cursor != 0) {
    SetWindowOperands move{kSetWinCursorMove, -1, cursor, kSetWinPlain, {-1, -1, -1, -1}};
    emit_item(kOpSetWin, &move, sizeof move);
  }
  return 1;
}

constexpr Item kSystemSetItems[] = {
    {55 /*DIRECTORY*/, 0, kString}, {37 /*COMMENT*/, 1, kString}, {144 /*PROCESS*/, 2, kString},
    {157 /*RIGHTS*/, 4, kString},   {34 /*CLIPBOARD*/, 5, kString},
};
constexpr Item kSetFunctions[] = {
    {kWordSymbol, kSetSymbol, 0}, {kWordLogical, kSetLogical, 0}, {kWordGlobal, kSetGlobal, 0},
    {kWordFile, -1, 0},
};
constexpr Item kSetFunctionItems[] = {
    {kWordValue, 0, kString}, {42 /*CREATION*/, kSetFileCreation, kString},
    {156 /*REVISION*/, kSetFileRevision, kString}, {0 /*ACCESS*/, kSetFileAccess, kString},
};

// SET SYSTEM [, SYMBOL|LOGICAL|GLOBAL|FILE name]: items
int set_system() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  if (comma$accept()) {
    const int f = choose_item(kSetFunctions, std::size(kSetFunctions));
    if (f < 0) return compile_error_here(status::BADSETKEYWORD, "Choices are:symbol, logical, global, file");
    const bool file = kSetFunctions[f].code < 0;
    SetSystemFunctionOperands ops{file ? kSetSymbol : kSetFunctions[f].code, -1, -1};
    if (!value_of(kString, [&](int32_t v) { ops.name = v; })) return 0;
    if (!expect_colon()) return 0;
    for (;;) {
      const int k = choose_item(kSetFunctionItems, std::size(kSetFunctionItems));
      // Only a file has time stamps.
      if (k < 0 || (!file && k > 0))
        return compile_error_here(status::BADSETKEYWORD, "Choices are: value, creation, revision, access");
      SetSystemFunctionOperands item = ops;
      if (k > 0) item.kind = kSetFunctionItems[k].code;
      if (!value_of(kString, [&](int32_t v) { item.value = v; })) return 0;
      emit_item(kOpSetSysFun, &item, sizeof item);
      if (!comma$accept()) return 1;
    }
  }
  if (!expect_colon()) return 0;
  for (;;) {
    const int k = choose_item(kSystemSetItems, std::size(kSystemSetItems));
    if (k < 0) return compile_error_here(status::BADSETKEYWORD);
    SetSystemOperands ops{static_cast<uint8_t>(kSystemSetItems[k].code), -1};
    if (!value_of(kString, [&](int32_t v) { ops.value = v; })) return 0;
    emit_item(kOpSetSys, &ops, sizeof ops);
    if (!comma$accept()) return 1;
  }
}

// SET SCROLL top, bottom
int set_scroll() {
  SetScrollOperands ops{-1, -1};
  if (!value_of(kInteger, [&](int32_t v) { ops.first = v; })) return 0;
  if (!comma$expect()) return 0;
  if (!value_of(kInteger, [&](int32_t v) { ops.last = v; })) return 0;
  emit_item(kOpSetScroll, &ops, sizeof ops);
  return 1;
}

// SET TABLE options: word, code, value type, and where it may stand.
enum FieldRule { kNotWithField, kNeedsField, kAnyForm };
struct TableOption {
  int word;
  int code;
  int type;
  FieldRule rule;
};
constexpr TableOption kTableOptions[] = {
    {43 /*CURRENT*/, 0, kString, kNotWithField},   {kWordKey, 1, kString, kNeedsField},
    {82 /*ID*/, 2, kString, kNotWithField},        {136 /*POINTER*/, 3, kInteger, kNotWithField},
    {147 /*RECORD*/, 4, kInteger, kNotWithField},  {159 /*ROW*/, 5, kInteger, kNotWithField},
    {35 /*COLUMN*/, 6, kInteger, kNotWithField},   {127 /*OWNEROF*/, 7, kString, kNotWithField},
    {182 /*TIMEOUT*/, 9, kInteger, kNotWithField}, {66 /*EXPRESSION*/, 10, kString, kNotWithField},
    {67 /*EXTRACTED*/, 12, kInteger, kNotWithField}, {228 /*DATA*/, 8, kString, kAnyForm},
};
constexpr int kTableNoOption = 11;
constexpr const char* kTableChoices =
    "Choices are: current, key, id, pointer, record, key, row, column, ownerof, data, timeout, expression, "
    "extracted";

// SET TABLE name (or # expr) [, FIELD field | , SET expr | , USING table] [: options]
int set_table() {
  SetStructureOperands ops{};
  ops.field = ops.value = ops.field_second = ops.field_third = ops.set_value = ops.second = -1;
  TOKEN_REC& name = current_token();
  // ID needs a table declared before this statement (DECLARE TABLE).
  bool declared = false;
  if (token$is_name(name)) {
    int32_t index = 0;
    if (symtab$search(current_program().symbols, name.view(), index)) {
      const int32_t ref = current_program().symbols.index[static_cast<size_t>(index)];
      const SYMBOL_REC* sym = symbol$record(ref);
      declared = sym && sym->storage_kind == kStorageTable;
    }
  }
  bool named = false;
  int32_t structure = -1;
  if (!table_subject(structure, named)) return 0;
  ops.structure = structure;
  if (named) ops.flags |= kSetStrNamed;
  bool field_form = false;
  while (comma$accept()) {
    if (keyword$accept(kWordField)) {
      int32_t f[3] = {-1, -1, -1};
      if (!field$operand(f[0], f[1], f[2])) return 0;
      ops.field = f[0];
      ops.field_second = f[1];
      ops.field_third = f[2];
      field_form = true;
      ops.flags |= kSetStrFieldForm;
    } else if (keyword$accept(kWordSet)) {
      if (!value_of(kString, [&](int32_t v) { ops.set_value = v; })) return 0;
    } else if (keyword$accept(kWordUsing)) {
      bool using_named = false;
      int32_t second = -1;
      if (!table_subject(second, using_named)) return 0;
      ops.second = second;
      if (using_named) ops.flags |= kSetStrUsingNamed;
    } else {
      return compile_error_here(status::EXPFIELD);
    }
  }
  if (current_token().cls != TK_COLON) {
    if (field_form) return compile_error_here(status::EXPCOLON);
    ops.option = kTableNoOption;
    emit_item(kOpSetStr, &ops, sizeof ops);
    return 1;
  }
  colon$accept();
  for (;;) {
    SetStructureOperands item = ops;
    const int column = current_token().column;
    if (keyword$accept(kWordPartial)) {
      if (!keyword$accept(kWordKey)) return compile_error_here(status::EXPKEY);
      item.flags |= kSetStrPartial;
      if (!field_form) return compile$error(status::NEEDSPECFIELD, column);
      item.option = 1;
      if (!value_of(kString, [&](int32_t v) { item.value = v; })) return 0;
    } else {
      TOKEN_REC& t = current_token();
      const int id = token$is_name(t) ? token_keyword_id(t) : -1;
      const TableOption* option = nullptr;
      for (const TableOption& o : kTableOptions)
        if (o.word == id) option = &o;
      if (!option) return compile_error_here(status::BADSETKEYWORD, kTableChoices);
      if (option->rule == kNotWithField && field_form) return compile_error_here(status::NOSPECFIELD);
      if (option->rule == kNeedsField && !field_form) return compile_error_here(status::NEEDSPECFIELD);
      if (option->code == 2 && !declared) return compile_error_here(status::NEEDDECLAREDSTR);
      next_token();
      item.option = static_cast<uint8_t>(option->code);
      // DATA JSON text: the text is a JSON document (or, with FIELD, the field's JSON value).
      if (option->code == 8 && keyword$accept(kWordJson)) item.flags |= kSetStrJson;
      if (!value_of(option->type, [&](int32_t v) { item.value = v; })) return 0;
    }
    emit_item(kOpSetStr, &item, sizeof item);
    if (!comma$accept()) return 1;
  }
}

constexpr Item kRelationSetItems[] = {
    {66 /*EXPRESSION*/, kRelationOpen, kString}, {136 /*POINTER*/, kRelationStep, kInteger},
};

// SET RELATION name: EXPRESSION condition$ (join), POINTER n (step; 0 the next entry)
int set_relation() {
  int32_t relation = 0;
  if (!relation$name_operand(relation)) return 0;
  if (!expect_colon()) return 0;
  for (;;) {
    const int k = choose_item(kRelationSetItems, std::size(kRelationSetItems));
    if (k < 0) return compile_error_here(status::BADSETKEYWORD, "Choices are: expression, pointer");
    SetRelationOperands ops{static_cast<uint8_t>(kRelationSetItems[k].code), relation, -1};
    if (!value_of(kRelationSetItems[k].type, [&](int32_t v) { ops.value = v; })) return 0;
    emit_item(kOpSetRelation, &ops, sizeof ops);
    if (!comma$accept()) return 1;
  }
}

// ---- Statements -----------------------------------------------------------------------

int ask_statement() {
  if (keyword$accept(kWordCluster)) return ask_cluster();
  if (keyword$accept(kWordTable)) return ask_table();
  if (keyword$accept(kWordRelation)) return ask_relation();
  if (keyword$accept(kWordWindow)) return ask_window();
  if (keyword$accept(kWordSystem)) return ask_system();
  return ask_channel();
}

int set_statement() {
  TOKEN_REC& t = current_token();
  const int id = token$is_name(t) ? token_keyword_id(t) : -1;
  if (id == kWordChart) return compile_error_here(status::NOTYETSUP);
  if (keyword$accept(kWordCluster)) return cluster$set_statement();
  if (keyword$accept(kWordTable)) return set_table();
  if (keyword$accept(kWordRelation)) return set_relation();
  if (keyword$accept(kWordWindow)) return set_window();
  if (keyword$accept(kWordSystem)) return set_system();
  if (keyword$accept(kWordWatch)) return compile$watch_list(1);
  if (keyword$accept(kWordScroll)) return set_scroll();
  return set_channel();
}

int cancel_watch() { return compile$watch_list(0); }
int nobreak_statement() { return compile$watch_list(0); }

}  // namespace

int compile$ask() { return ask_statement(); }
int compile$set() { return set_statement(); }

int compile$watch_list(int on) {
  int32_t break_flag = 0;
  if (keyword$is(kWordBreak, current_token()) && preview().cls == TK_COLON) {
    next_token();
    next_token();
    if (on == 1) break_flag = 1;
  } else if (keyword$accept(kWordBreak)) {
    return compile_error_here(status::EXPCOLON);
  }
  for (;;) {
    TOKEN_REC& t = current_token();
    if (!token$is_name(t) && t.cls != TK_STRING_NAME && t.cls != TK_INT_NAME && t.cls != TK_QUERY_NAME)
      return compile_error_here(status::EXPECTEDSIMPLEVAR);
    int32_t ref = -1;
    int dtype = 0;
    if (!symbol$declare_from_token(ref, dtype)) return compile_error_here(status::EXPECTEDSIMPLEVAR);
    if (SYMBOL_REC* sym = symbol$record(ref)) sym->report_marks |= kReportUsed;
    WatchOperands ops{};
    ops.variable = ref;
    ops.on = on;
    ops.break_flag = break_flag;
    emit_item(kOpWatch, &ops, sizeof ops);
    if (!comma$accept()) return 1;
  }
}

void install_ask_set_parsers() {
  register_statement_parser(kWordAsk, &ask_statement);
  register_statement_parser(kWordSet, &set_statement);
  register_statement_parser(kWordNoBreak, &nobreak_statement);
  register_statement_form(kWordCancel, kWordWatch, &cancel_watch);
}

}  // namespace tv::compiler
