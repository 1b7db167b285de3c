// DIM, REDIM, SORT ARRAY and TYPE: the type words, the bounds syntax shared
// by the array statements, and user types.
#include "compiler/array_parser.h"

#include <cstring>
#include <string>
#include <vector>

#include "compiler/array_operands.h"
#include "compiler/coding_insights.h"
#include "compiler/compile_error.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/reserved_words.h"
#include "compiler/statement_dispatch.h"
#include "compiler/token.h"
#include "compiler/variable_storage.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kWordArray = 7, kWordExpandable = 65, kWordTo = 185, kWordSorted = 469;
constexpr int kWordDynamic = 56, kWordInteger = 407, kWordInt = 406, kWordReal = 444, kWordString = 173;
constexpr int kWordDump = 236, kWordNoDump = 113, kWordFormat = 74;
constexpr int kWordDim = 233, kWordRedim = 299, kWordSort = 323;

constexpr uint8_t kOptionExpandable = 0x20;  // option bit 5: copied into the header's auto-extend bit
constexpr uint8_t kOptionNoDump = 0x01;
constexpr size_t kFormatMax = 511;
constexpr size_t kTypeNameMax = 8190;

// Where a user type keeps its FORMAT text: the first 10 reserved bytes of its
// symbol (a pool-3 copy and its length).
struct __attribute__((packed)) TypeFormat {
  char* text;
  uint16_t length;
};
static_assert(sizeof(TypeFormat) <= sizeof(SYMBOL_REC::reserved));

struct Messages {
  const char* name;
  const char* open;
  const char* close;
};
constexpr Messages kDimMessages{"DIM name() expects an array name", "DIM name() expects a '(' after the array name",
                                "DIM name() expects a closing ')'"};
constexpr Messages kSortMessages{"SORT ARRAY expects an array name",
                                 "SORT ARRAY name() expects a '(' after the array name",
                                 "SORT ARRAY name() expects a closing ')'"};

// One array item after its type word: the name, the bounds and the options,
// then its instruction.
struct Item {
  int32_t ref = 0;
  std::vector<DimBoundOperands> bounds;
  int32_t element_length = 0;
  uint8_t sorted = 0;
};

// The name of an item: found or made, typed, made an array.
int item_symbol(const Messages& m, int type, bool expandable, Item& item, int& dimensions_out) {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::SYNERR, m.name);
  const int cls = t.cls;
  const int dtype = type == 4 ? token$data_type(cls) : type;
  std::string name(t.view());
  SYMBOL_REC* sym = symbol$find_or_add(name, dtype, item.ref, false, false, kModeSource);
  if (sym->dtype != dtype) return compile_error_here(status::VARDECLARED);
  if (sym->storage_kind != kStorageNone && sym->storage_kind != kStorageArray)
    return compile_error_here(status::MUSTBEARRAY);
  if (cls == TK_QUERY_NAME) sym->name_flags |= kNameQuery;
  if (expandable) {
    sym->usage |= kUsageExpandable;
    sym->option_bits |= kOptionExpandable;
  }
  dimensions_out = sym->storage_kind == kStorageArray ? sym->dimensions : -1;
  next_token();
  return 1;
}

// "(" bounds ")": each bound `upper` or `lower TO upper`, compiled INTEGER.
int item_bounds(const Messages& m, Item& item) {
  if (current_token().cls != TK_LPAREN) return compile_error_here(status::SYNERR, m.open);
  next_token();
  for (;;) {
    if (item.bounds.size() == size_t(kMaxDimensions)) return compile_error_here(status::TOOMANYDIMS);
    int32_t first = -1, second = -1;
    if (!compile$expression(kInteger, first)) return 0;
    if (keyword$accept(kWordTo)) {
      if (!compile$expression(kInteger, second)) return 0;
      item.bounds.push_back({first, second});
    } else {
      item.bounds.push_back({-1, first});
    }
    if (current_token().cls == TK_COMMA) {
      comma$accept();
      continue;
    }
    break;
  }
  if (current_token().cls != TK_RPAREN) return compile_error_here(status::SYNERR, m.close);
  next_token();
  return 1;
}

// The symbol becomes an array of `dims` dimensions (when it is not one yet);
// the count must match one it already has.
int make_array(Item& item, int dims, int existing) {
  SYMBOL_REC* sym = symbol$record(item.ref);
  if (sym->storage_kind == kStorageNone) {
    sym->storage_kind = kStorageArray;
    sym->dimensions = static_cast<uint16_t>(dims);
    sym->value = kNoStorage;
    symbol$storage_changed();
    alloc$variable(sym);
    existing = dims;
    insights$item(kInsightArray, sym->view());
  }
  if (existing != dims) return compile_error_here(status::INVALIDDIMS);
  sym->usage &= static_cast<uint8_t>(~kUsageMentioned);
  sym->usage |= kUsageDeclared;
  return 1;
}

void emit_item(int opcode, const Item& item) {
  unsigned char* t = instruction_template();
  template_begin(t, static_cast<int16_t>(opcode));
  unsigned char* p = t + sizeof(PCODE_INSTR);
  const DimOperands head{item.ref, static_cast<uint8_t>(item.bounds.size()), item.sorted, item.element_length};
  std::memcpy(p, &head, sizeof head);
  p += sizeof head;
  for (const DimBoundOperands& b : item.bounds) {
    std::memcpy(p, &b, sizeof b);
    p += sizeof b;
  }
  emit$instruction(t, p);
}

bool statement_ended() { return stmt$is_end(); }

int dim_statement() { return compile$dim(93); }
int redim_statement() { return compile$dim(94); }
int type_statement() { return compile$type(); }

TypeFormat* format_of(SYMBOL_REC* sym) { return reinterpret_cast<TypeFormat*>(sym->reserved); }

}  // namespace

int declare$type_word_or_current(int& current) {
  if (keyword$accept(kWordDynamic)) current = kDynamic;
  else if (keyword$accept(kWordInteger)) current = kInteger;
  else if (keyword$accept(kWordReal)) current = kReal;
  else if (keyword$accept(kWordString)) current = kString;
  return current;
}

int compile$dim(int opcode) {
  const bool expandable = opcode == 93 && keyword$accept(kWordExpandable);
  int current = 4;
  for (;;) {
    const int type = declare$type_word_or_current(current);
    if (type == kDynamic) return compile_error_here(status::NOTCOMPYET);
    Item item;
    int existing = -1;
    if (!item_symbol(kDimMessages, type, expandable, item, existing)) return 0;
    if (!expandable && !item_bounds(kDimMessages, item)) return 0;
    if (symbol$record(item.ref)->dtype == kString && current_token().cls == TK_STAR) {
      next_token();
      if (!compile$expression(kInteger, item.element_length)) return 0;
    }
    const int dims = expandable ? 1 : static_cast<int>(item.bounds.size());
    if (!make_array(item, dims, existing)) return 0;
    if (keyword$accept(kWordSorted)) item.sorted = 1;
    emit_item(opcode, item);
    if (current_token().cls != TK_COMMA) break;
    comma$accept();
  }
  return 1;
}

int compile$sort_array() {
  int current = 4;
  for (;;) {
    const int type = declare$type_word_or_current(current);
    if (type == kDynamic) return compile_error_here(status::NOTCOMPYET);
    Item item;
    int existing = -1;
    if (!item_symbol(kSortMessages, type, false, item, existing)) return 0;
    if (!item_bounds(kSortMessages, item)) return 0;
    if (!make_array(item, static_cast<int>(item.bounds.size()), existing)) return 0;
    item.sorted = 0;
    // SORT ARRAY carries one pair: the first dimension's bounds.
    item.bounds.resize(1);
    emit_item(200, item);
    if (!comma$accept()) break;
  }
  return 1;
}

int compile$type() {
  next_token();  // TYPE
  int dtype = -1;
  bool nodump = false;
  bool named = false;
  std::string format;
  bool has_format = false;
  int32_t ref = 0;
  while (!statement_ended()) {
    TOKEN_REC& t = current_token();
    if (keyword$accept(kWordDump)) nodump = false;
    else if (keyword$accept(kWordNoDump)) nodump = true;
    else if (keyword$accept(kWordInteger) || keyword$accept(kWordInt)) dtype = kInteger;
    else if (keyword$accept(kWordString)) dtype = kString;
    else if (keyword$accept(kWordReal)) dtype = kReal;
    else if (keyword$accept(kWordDynamic)) dtype = kDynamic;
    else if (named && keyword$accept(kWordFormat)) {
      TOKEN_REC& q = current_token();
      if (q.cls != TK_STRING) return compile_error_here(status::EXPQSTRING);
      if (size_t(q.length) > kFormatMax) return compile_error_here(status::SPRINTF_FORMAT);
      format.assign(q.view());
      has_format = true;
      next_token();
    } else if (!named && token$is_name(t)) {
      std::string name(t.view());
      if (name.size() > kTypeNameMax) name.resize(kTypeNameMax);
      symbol$find_or_add("TYPE@" + name, kReal, ref, false, false, kModeInternal);
      named = true;
      next_token();
    } else {
      return compile_error_here(status::SYNERR, "TYPE expected a type name, but got " + std::string(t.view()));
    }
  }
  if (!named) return compile_error_here(status::SYNERR, "TYPE expected a type name");
  if (dtype < 0) dtype = kReal;
  // A type's FORMAT text is kept as written (any mask, "###.##" too); the
  // print handler checks it against the value's type before it reaches the
  // printf core, and a text that does not fit raises 272 there.
  SYMBOL_REC* sym = symbol$record(ref);
  sym->storage_kind = kStorageUserType;
  sym->dtype = static_cast<uint8_t>(dtype);
  sym->option_bits = static_cast<uint8_t>((sym->option_bits & ~kOptionNoDump) | (nodump ? kOptionNoDump : 0));
  sym->usage |= kUsageDeclared;
  if (const SOURCE_LINE* line = compile_position().source_line) sym->line = line->line_number;
  TypeFormat* f = format_of(sym);
  block_free(f->text);
  f->text = has_format ? block_strdup(kPoolPcode, format) : nullptr;
  f->length = static_cast<uint16_t>(has_format ? format.size() : 0);
  return 1;
}

SYMBOL_REC* type$lookup(std::string_view name) {
  if (!program$exists()) return nullptr;
  std::string full = "TYPE@" + upper_copy(name);
  int32_t index = 0;
  PROGRAM_CTX& ctx = current_program();
  if (!symtab$search(ctx.symbols, full, index)) return nullptr;
  SYMBOL_REC* sym = ctx.symbols.symbol(ctx.symbols.index[size_t(index)]);
  return sym->storage_kind == kStorageUserType ? sym : nullptr;
}

std::string_view type$format(const SYMBOL_REC* type) {
  const auto* f = reinterpret_cast<const TypeFormat*>(type->reserved);
  return f->text ? std::string_view(f->text, f->length) : std::string_view{};
}

void install_array_parsers() {
  register_statement_parser(kWordDim, &dim_statement);
  register_statement_parser(kWordRedim, &redim_statement);
  register_statement_form(kWordSort, kWordArray, &compile$sort_array);
  name_path_parsers().type_declaration = &type_statement;
}

}  // namespace tv::compiler
