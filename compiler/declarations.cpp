// Declaration lists and groups.
#include "compiler/declarations.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/array_parser.h"
#include "compiler/assign_parser.h"
#include "compiler/cluster_parser.h"
#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/compile_options.h"
#include "compiler/format_check.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "compiler/post_compile.h"
#include "compiler/relation_table.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "runtime/status_codes.h"
#include "runtime/view.h"

namespace tv::compiler {

namespace {

using Group = DeclaredGroup;

struct DeclarationState {
  std::string prefix;                          // "NAME$" or empty
  std::map<int32_t, std::string> formats;      // FORMAT masks by symbol reference
  std::vector<Group> groups;                   // numbered from 1
  size_t group_text = 0;                       // length of the comma-separated name list
};

DeclarationState& dcl() {
  static DeclarationState s;
  return s;
}

constexpr int kDeclare = 230, kStatic = 325, kEnum = 242, kGroup = 257, kMeta = 282, kReset = 307;
constexpr int16_t kOpResetGroup = 152;
constexpr size_t kGroupMembersMax = 256;
constexpr size_t kGroupTextMax = 32767;
constexpr size_t kFormatMax = 254;
constexpr size_t kTypeNameMax = 8192;

bool word_is(const TOKEN_REC& t, const char* word) { return t.cls == TK_NAME && equal_nocase(t.view(), word); }

bool at_prompt() { return compile_position().line_ref == -1; }

// The type symbol "TYPE@name", or -1.
int32_t type_symbol(std::string_view name) {
  if (name.size() + 5 > kTypeNameMax) return -1;
  const std::string key = "TYPE@" + upper_copy(name);
  int32_t index = 0;
  NameTable& table = current_program().symbols;
  if (!symtab$search(table, key, index)) return -1;
  return table.index[static_cast<size_t>(index)];
}

// What a declaration gives the names that follow it.
struct DeclType {
  int dtype = -1;          // -1: by the name's own form
  bool table = false;      // TABLE or STRUCTURE
  int32_t user_type = -1;  // the "TYPE@" symbol
  std::string format;      // FORMAT mask
  bool has_format = false;
  bool boolean = false;    // the word was BOOLEAN (an INTEGER)
};

// A type word, FORMAT "mask", TABLE or a user type name at the current token:
// 1 taken, 0 none there, -1 after a reported error.
int read_type(DeclType& type) {
  TOKEN_REC& t = current_token();
  const int word = declare$type_word();
  if (word >= 0) {
    type.dtype = word;
    type.boolean = word_is(t, "BOOLEAN");
    type.table = false;
    type.user_type = -1;
    next_token();
    return 1;
  }
  if (word_is(t, "TABLE") || word_is(t, "STRUCTURE")) {
    type.table = true;
    type.boolean = false;
    type.user_type = -1;
    next_token();
    return 1;
  }
  if (word_is(t, "FORMAT")) {
    next_token();
    if (t.cls != TK_STRING) return compile_error_here(status::EXPQSTRING), -1;
    if (t.length > static_cast<int32_t>(kFormatMax))
      return compile_error_here(status::SPRINTF_FORMAT, "FORMAT masks are limited to 254 characters"), -1;
    type.format.assign(t.view());
    type.has_format = true;
    next_token();
    return 1;
  }
  if (t.cls == TK_NAME) {
    // A user type: its name followed by the name being declared.
    const int32_t ref = type_symbol(t.view());
    if (ref >= 0) {
      TOKEN_REC& next = preview();
      if (token$is_name(next)) {
        type.user_type = ref;
        type.table = false;
        type.boolean = false;
        type.dtype = symbol$record(ref)->dtype;
        next_token();
        return 1;
      }
    }
  }
  return 0;
}

// The type a name of this token class must have (-1: any).
int form_type(int cls) {
  switch (cls) {
    case TK_STRING_NAME: return kString;
    case TK_INT_NAME: case TK_QUERY_NAME: return kInteger;
    default: return -1;
  }
}

// Declares one variable; its reference, or -1 after a reported error.
int32_t declare_variable(const TOKEN_REC& name_token, const DeclType& type, bool private_flag, bool enum_flag,
                         int column) {
  std::string name(name_token.view());
  const DeclarationState& s = dcl();
  if (!s.prefix.empty()) name = s.prefix + name;
  const int forced = form_type(name_token.cls);
  int dtype = enum_flag ? kInteger : type.dtype;
  if (dtype < 0) dtype = token$data_type(name_token.cls);
  if (forced >= 0 && dtype != forced) return compile$error(status::VARDECLARED, column), -1;
  int32_t ref = 0;
  SYMBOL_REC* sym = symbol$find_or_add(name, dtype, ref, private_flag, false, kModeSource);
  if (sym->usage & kUsageNotVariable) return compile$error(status::NEEDPLAINVAR, column), -1;
  const bool fresh = sym->storage_kind == kStorageNone || sym->storage_kind == kStorageDeclared;
  if (!fresh && (sym->storage_kind != kStorageScalar || sym->dtype != dtype))
    return compile$error(status::VARDECLARED, column), -1;
  if (type.table) {
    if (!fresh && sym->storage_kind != kStorageTable) return compile$error(status::VARDECLARED, column), -1;
    sym->storage_kind = kStorageTable;
    sym->dtype = kDynamic;  // the holder of field values, as table$declare_name makes it
  } else if (type.user_type >= 0) {
    // The new symbol takes the type symbol's kind, data type and dimensions.
    const SYMBOL_REC* ts = symbol$record(type.user_type);
    const uint8_t kind = ts->storage_kind == kStorageMax ? kStorageScalar : ts->storage_kind;
    const uint8_t tdtype = ts->dtype;
    const uint16_t dims = ts->dimensions;
    const uint16_t attribute = ts->array_attribute;
    const uint8_t options = ts->option_bits;
    sym = symbol$record(ref);
    if (fresh) {
      sym->storage_kind = kind;
      sym->dtype = tdtype;
      sym->dimensions = dims;
      sym->array_attribute = attribute;
      sym->option_bits = options;
    }
  } else if (fresh) {
    sym->storage_kind = kStorageScalar;
  }
  sym = symbol$record(ref);
  sym->name_flags &= static_cast<uint8_t>(~kNameNew);
  sym->usage = static_cast<uint8_t>((sym->usage | kUsageDeclared | kUsageDeclaredScalar) & ~kUsageMentioned);
  sym->declared = 1;
  if (name_token.cls == TK_QUERY_NAME) sym->name_flags |= kNameQuery;
  if (type.boolean && sym->storage_kind == kStorageScalar && sym->dtype == kInteger) sym->sym_flags |= kSymBoolean;
  if (at_prompt()) sym->report_marks |= kReportAssigned | kReportUsed;
  if (fresh && sym->value == kNoStorage) alloc$variable(sym);
  return ref;
}

void emit_simple_let(int32_t value, int32_t target, bool constant) {
  SimpleLetOperands ops{};
  ops.value = value;
  ops.target = target;
  ops.constant_flag = constant ? 1 : 0;
  ops.store_constant = constant ? 1 : 0;
  emit$operands(static_cast<int16_t>(kOpSimpleLet), ops);
}

// Reads an optionally signed integer for an ENUM value.
bool enum_value(int32_t& out) {
  TOKEN_REC& t = current_token();
  bool negative = false;
  if (t.cls == TK_MINUS || t.cls == TK_PLUS) {
    negative = t.cls == TK_MINUS;
    next_token();
  }
  if (t.cls != TK_NUMBER && t.cls != TK_INT_LITERAL) return false;
  const std::string digits(t.view());
  if (digits.empty() || digits.size() > 10) return false;
  const long long v = std::strtoll(digits.c_str(), nullptr, 10) * (negative ? -1 : 1);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  next_token();
  return true;
}

int group_number(std::string_view name) {
  auto& g = dcl().groups;
  for (size_t i = 0; i < g.size(); ++i)
    if (equal_nocase(g[i].name, name)) return static_cast<int>(i + 1);
  return 0;
}

// A group by name, made when new; 0 after a reported error.
int group_define(std::string_view name, int column) {
  if (int n = group_number(name)) return n;
  auto& s = dcl();
  if (s.group_text + name.size() + 1 > kGroupTextMax) return compile$error(status::GROUPSPACEEXCEEDED, column);
  s.group_text += name.size() + 1;
  Group g;
  g.name.assign(name);
  g.first_named.take_current();
  s.groups.push_back(g);
  return static_cast<int>(s.groups.size());
}

}  // namespace

const DeclaredGroup* declare$group(int n) {
  const auto& g = dcl().groups;
  if (n < 1 || static_cast<size_t>(n) > g.size()) return nullptr;
  return &g[static_cast<size_t>(n - 1)];
}

int declare$group_name(std::string_view name, int column) { return group_define(name, column); }

void declare$report_undefined_groups() {
  for (const Group& g : dcl().groups)
    if (!g.defined) compile$post_error(status::GROUPNAME_NOT_USED, g.first_named.instruction(), g.name);
}

int declare$type_word() {
  TOKEN_REC& t = current_token();
  if (t.cls != TK_NAME) return -1;
  const std::string w = upper_copy(t.view());
  if (w == "INTEGER" || w == "BOOLEAN" || w == "INT") return kInteger;
  if (w == "REAL" || w == "DECIMAL") return kReal;
  if (w == "STRING") return kString;
  if (w == "DYNAMIC" || w == "OBJECT") return kDynamic;
  return -1;
}

std::string_view declare$format_of(int32_t reference) {
  const auto& f = dcl().formats;
  auto it = f.find(reference);
  return it == f.end() ? std::string_view{} : std::string_view(it->second);
}

const std::string& declare$prefix() { return dcl().prefix; }

int declare$list(bool private_flag, bool static_flag, int group, int cluster, bool enum_flag) {
  auto& s = dcl();
  TOKEN_REC& t = current_token();
  DeclType type;
  int32_t enum_next = 1;
  bool view_list = false;  // VIEW before a name holds for the rest of the list, as a type word does
  bool nodump_list = false;  // NODUMP before a name holds for the rest of the list
  for (;;) {
    // Leading words.
    if (word_is(t, "NODUMP")) {
      next_token();
      nodump_list = keyword$accept(236 /*DUMP*/) == 0;  // NODUMP DUMP clears it again
    }
    if (keyword$is(336 /*VIEW*/, t)) {
      next_token();
      type.dtype = kString;
      view_list = true;
    }
    if (word_is(t, "PREFIX")) {
      next_token();
      if (word_is(t, "NONE")) {
        s.prefix.clear();
        next_token();
      } else if (token$is_name(t)) {
        if (t.length > 255) return compile_error_here(status::NAMETOOLONG);
        s.prefix = upper_copy(t.view()) + "$";
        next_token();
      } else {
        return compile_error_here(status::NEEDPLAINVAR);
      }
      if (!stmt$is_end(t)) return compile_error_here(status::UNRECMOD);
      return 1;
    }
    if (keyword$is(151 /*RELATION*/, t) && [] {
          TOKEN_REC& next = preview();
          return token$is_name(next) || next.cls == TK_COLON;
        }()) {
      // DECLARE RELATION name: tables -- the tables take the rest of the
      // statement. (A variable may still be called RELATION: neither a name
      // nor a colon follows it.)
      next_token();
      return relation$declare();
    }
    if (keyword$is(221 /*CLUSTER*/, t)) {
      // DECLARE CLUSTER name: a plain variable for each of the cluster's fields.
      next_token();
      if (!cluster$declare_fields()) return 0;
      if (stmt$is_end(t) || token$is_else(t)) return 1;
      if (!comma$accept()) return compile_error_here(status::EXPCOMMA);
      continue;
    }
    // Types in force from here on.
    for (;;) {
      const int r = read_type(type);
      if (r < 0) return 0;
      if (r == 0) break;
    }
    if (!token$is_name(t)) return compile_error_here(status::EXPNAME);
    const TOKEN_REC name_token = t;
    const int column = t.column;
    next_token();
    // Words after the name apply to this name only.
    DeclType own = type;
    bool own_view = view_list;
    bool own_nodump = nodump_list;
    for (;;) {
      if (word_is(t, "NODUMP")) {
        own_nodump = true;
        next_token();
        continue;
      }
      if (keyword$is(336 /*VIEW*/, t)) {
        own.dtype = kString;
        own_view = true;
        next_token();
        continue;
      }
      const int r = read_type(own);
      if (r < 0) return 0;
      if (r == 0) break;
    }
    const int32_t ref = declare_variable(name_token, own, private_flag, enum_flag, column);
    if (ref < 0) return 0;
    if (own_view) symbol$record(ref)->sym_flags |= kSymView;
    // The debug dump and DEBUG SHOW never show the value of a NODUMP variable.
    if (own_nodump) symbol$record(ref)->debug_marks |= kDebugNoDump;
    // The static mark: a SCOPED routine's entry gives its variables their
    // initial values again, except these, which keep theirs between calls.
    if (static_flag) symbol$record(ref)->sym_flags |= kSymMarked;
    if (!own.has_format && own.user_type >= 0) {
      // A variable of a user type prints with the type's FORMAT.
      const std::string_view type_format = type$format(symbol$record(own.user_type));
      if (!type_format.empty()) s.formats[ref] = std::string(type_format);
    }
    if (own.has_format) {
      const int dtype = symbol$record(ref)->dtype;
      if (printf_format_check(own.format, dtype) != 0)
        return compile$error_text(status::SPRINTF_FORMAT, column, "FORMAT does not fit the variable's type");
      s.formats[ref] = own.format;
    }
    if (cluster > 0 && !cluster$add_field(cluster, ref, column)) return 0;
    if (group > 0) {
      Group& g = s.groups[static_cast<size_t>(group - 1)];
      if (g.members.size() >= kGroupMembersMax) return compile$error(status::TOOMANYGROUPVARS, column);
      g.members.push_back(ref);
      g.defined = true;
    }
    if (enum_flag) {
      int32_t value = enum_next;
      if (t.cls == TK_EQ) {
        next_token();
        if (!enum_value(value)) return compile_error_here(status::INVENUM);
      }
      enum_next = value + 1;
      emit_simple_let(value, ref, true);
      symbol$record(ref)->report_marks |= kReportAssigned;
    } else if (t.cls == TK_EQ) {
      next_token();
      const int dtype = symbol$record(ref)->dtype;
      int32_t value = -1;
      int value_type = 0;
      if (!compile_expression_typed(dtype, value, value_type)) return 0;
      emit_simple_let(value, ref, false);
      symbol$record(ref)->report_marks |= kReportAssigned;
    }
    if (stmt$is_end(t) || token$is_else(t)) return 1;
    if (!comma$accept()) return compile_error_here(status::EXPCOMMA);
  }
}

namespace {

int declare_statement() { return declare$list(false, false, 0, 0, false); }
int static_statement() { return declare$list(false, true, 0, 0, false); }

// ENUM [name :] member [= n] {, member [= n]}
int enum_statement() {
  TOKEN_REC& t = current_token();
  if (token$is_name(t)) {
    TOKEN_REC& next = preview();
    if (next.cls == TK_COLON) {
      next_token();
      next_token();
    }
  }
  return declare$list(false, false, 0, 0, true);
}

// GROUP name : declaration list
int group_statement() {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::EXPGROUPNAME);
  const int column = t.column;
  const int n = group_define(t.view(), column);
  if (n == 0) return 0;
  if (dcl().groups[static_cast<size_t>(n - 1)].meta) return compile$error(status::NO_METAGROUP_EXPECTED, column);
  next_token();
  if (!token$accept_class(TK_COLON)) return compile_error_here(status::EXPCOLON);
  dcl().groups[static_cast<size_t>(n - 1)].defined = true;
  return declare$list(false, false, n, 0, false);
}

// META GROUP name : group {, group}
int meta_group_statement() {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::EXPGROUPNAME);
  const int column = t.column;
  const bool existed = group_number(t.view()) != 0;
  const int n = group_define(t.view(), column);
  if (n == 0) return 0;
  auto& groups = dcl().groups;
  if (existed && !groups[static_cast<size_t>(n - 1)].meta && !groups[static_cast<size_t>(n - 1)].members.empty())
    return compile$error(status::METAGROUP_EXPECTED, column);
  groups[static_cast<size_t>(n - 1)].meta = true;
  groups[static_cast<size_t>(n - 1)].defined = true;
  next_token();
  if (!token$accept_class(TK_COLON)) return compile_error_here(status::EXPCOLON);
  for (;;) {
    if (!token$is_name(t)) return compile_error_here(status::EXPGROUPNAME);
    const int member = group_define(t.view(), t.column);
    if (member == 0) return 0;
    if (dcl().groups[static_cast<size_t>(member - 1)].meta) return compile_error_here(status::NO_METAGROUP_EXPECTED);
    Group& g = dcl().groups[static_cast<size_t>(n - 1)];
    if (g.members.size() >= kGroupMembersMax) return compile_error_here(status::TOOMANYGROUPVARS);
    g.members.push_back(member);
    next_token();
    if (stmt$is_end(t)) return 1;
    if (!comma$accept()) return compile_error_here(status::EXPCOMMA);
  }
}

// RESET GROUP name
int reset_group_statement() {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::EXPGROUPNAME);
  const int n = group_define(t.view(), t.column);
  if (n == 0) return 0;
  next_token();
  unsigned char* tmpl = instruction_template();
  template_begin(tmpl, kOpResetGroup);
  unsigned char* at = tmpl + sizeof(PCODE_INSTR);
  const int32_t number = n;
  std::memcpy(at, &number, 4);
  emit$instruction(tmpl, at + 4);
  return 1;
}

}  // namespace

void install_declaration_parsers() {
  // Views reach their variables' records through these (SPEC binds a
  // variable declared VIEW to another).
  runtime::SymbolAccess access;
  access.value = [](const void* symbol) {
    return static_cast<runtime::DESC_S*>(static_cast<const SYMBOL_REC*>(symbol)->value);
  };
  access.is_view = [](const void* symbol) { return (static_cast<const SYMBOL_REC*>(symbol)->sym_flags & kSymView) != 0; };
  access.mark_view = [](void* symbol) { static_cast<SYMBOL_REC*>(symbol)->sym_flags |= kSymView; };
  access.counted_name = [](const void* symbol) { return &static_cast<const SYMBOL_REC*>(symbol)->name_length; };
  runtime::set_symbol_access(access);
  register_statement_parser(kDeclare, &declare_statement);
  register_statement_parser(kStatic, &static_statement);
  register_statement_parser(kEnum, &enum_statement);
  register_statement_parser(kGroup, &group_statement);
  register_statement_form(kMeta, kGroup, &meta_group_statement);
  register_statement_form(kReset, kGroup, &reset_group_statement);
  program$add_new_hook([] { dcl() = DeclarationState{}; });
}

}  // namespace tv::compiler
