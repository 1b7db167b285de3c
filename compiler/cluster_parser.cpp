// The cluster table of the program being compiled and the cluster statements.
#include "compiler/cluster_parser.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "compiler/cluster_operands.h"
#include "compiler/codegen.h"
#include "compiler/coding_insights.h"
#include "compiler/compile_error.h"
#include "compiler/compile_options.h"
#include "compiler/compiler_host.h"
#include "compiler/declarations.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "compiler/post_compile.h"
#include "compiler/record_operands.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kWordAll = 1, kWordAppend = 3, kWordCacheSize = 25, kWordPreallocate = 139, kWordReverse = 155,
              kWordRow = 159, kWordTo = 185, kWordUnique = 192, kWordUsing = 196, kWordCluster = 221,
              kWordCopy = 225, kWordNew = 284, kWordReset = 307;
constexpr int16_t kOpResetStruct = 154, kOpResetStructAll = 155, kOpDeleteFromCluster = 156, kOpNewRow = 157,
                  kOpSetRow = 158, kOpPreallocate = 159, kOpCopyCluster = 203, kOpForEachStart = 110,
                  kOpForEach = 111, kOpRecordLoop = 150;
constexpr size_t kNamesTextMax = 32767;

// A call's cluster argument whose routine had no header yet: the two
// clusters' columns are compared after the compile.
struct PendingArgument {
  int formal = 0;
  int caller = 0;
};

struct ClusterTable {
  std::vector<ClusterInfo> clusters;                   // number n at index n - 1
  std::vector<PendingArgument> pending;                // see PendingArgument
  std::unordered_map<int32_t, int> by_symbol;          // cluster-name symbol -> number
  std::unordered_map<int32_t, int64_t> columns;        // column symbol -> cluster << 32 | column
  size_t names_text = 0;                               // length of "NAME," for every name
};

ClusterTable& table() {
  static ClusterTable t;
  return t;
}

ClusterInfo& info(int n) { return table().clusters[static_cast<size_t>(n - 1)]; }

// The cluster named by the current token (consumed): its number, or 0
// after a reported error.
int cluster_name() {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::EXPSTRUCTNAME);
  if (t.length >= 256) return compile_error_here(status::NAMETOOLONG);
  int n = 0;
  if (const int st = cluster$define_name(t.view(), n); st != 0) return compile_error_here(st);
  next_token();
  return n;
}

// The field's own name: the part after the last '>'.
std::string_view field_part(std::string_view name) {
  const size_t at = name.rfind('>');
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

// A scalar variable of the given type made for a cluster's field (USING and
// DECLARE CLUSTER), BOOLEAN when the field it copies is; its reference, or -1
// after a reported error.
int32_t declare_scalar(std::string_view name, int dtype, bool boolean) {
  int32_t ref = 0;
  SYMBOL_REC* sym = symbol$find_or_add(name, dtype, ref, false, false, kModeSource);
  const bool fresh = sym->storage_kind == kStorageNone || sym->storage_kind == kStorageDeclared;
  if (!fresh && (sym->storage_kind != kStorageScalar || sym->dtype != dtype))
    return compile_error_here(status::VARDECLARED), -1;
  sym = symbol$record(ref);
  sym->storage_kind = kStorageScalar;
  sym->dtype = static_cast<uint8_t>(dtype);
  sym->name_flags &= static_cast<uint8_t>(~kNameNew);
  sym->usage = static_cast<uint8_t>((sym->usage | kUsageDeclared | kUsageDeclaredScalar) & ~kUsageMentioned);
  sym->declared = 1;
  sym->report_marks |= kReportAssigned | kReportUsed;
  if (boolean && dtype == kInteger) sym->sym_flags |= kSymBoolean;
  if (sym->value == kNoStorage) alloc$variable(sym);
  return ref;
}

}  // namespace

// CLUSTER name [, PREALLOCATE n] : fields  |  CLUSTER name USING other
int cluster$declare_statement() {
  const int n = cluster_name();
  if (n == 0) return 0;
  if (info(n).defined) return compile_error_here(status::DUPLICATE_STRUCTNAME);
  info(n).defined = true;
  insights$item(kInsightCluster, info(n).name);
  TOKEN_REC& t = current_token();
  int32_t count = -1;
  if (token$accept_class(TK_COMMA)) {
    if (!keyword$accept(kWordPreallocate))
      return compile_error_here(status::SYNERR, "CLUSTER clustername expects PREALLOCATE after the ','");
    if (!compile$expression(kInteger, count)) return 0;
  }
  if (token$accept_class(TK_COLON)) {
    info(n).layout = n;
    const std::string prefix = info(n).name;
    symbol$set_cluster_prefix(prefix);
    const int ok = declare$list(false, false, 0, n, false);
    symbol$set_cluster_prefix("");
    if (!ok) return 0;
  } else {
    if (!keyword$accept(kWordUsing)) return compile_error_here(status::EXPUSING);
    if (!cluster$at_cluster_name()) return compile_error_here(status::NEEDSTRUCT);
    const int from = cluster_name();
    if (from == 0) return 0;
    info(n).layout = info(from).layout;
    const std::vector<int32_t> fields = info(from).fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      const SYMBOL_REC* f = symbol$record(fields[i]);
      const std::string name = info(n).name + "->" + std::string(field_part(f->view()));
      const int dtype = f->dtype;
      const bool boolean = (f->sym_flags & kSymBoolean) != 0;
      const int32_t ref = declare_scalar(name, dtype, boolean);
      if (ref < 0) return 0;
      if (!cluster$add_field(n, ref, t.column)) return 0;
    }
  }
  if (count >= 0) return emit$operands(kOpPreallocate, ClusterRowOperands{n, count});
  return 1;
}

namespace {

// COPY CLUSTER a TO b [: ALL | APPEND | RESET]
int copy_statement() {
  const int from = cluster_name();
  if (from == 0) return 0;
  if (!keyword$accept(kWordTo)) return compile_error_here(status::EXPTO);
  const int to = cluster_name();
  if (to == 0) return 0;
  if (info(from).layout != info(to).layout) return compile_error_here(status::MISMATCHED_STRUCTS);
  CopyClusterOperands ops{from, to, 0, 0, 0};
  if (token$accept_class(TK_COLON)) {
    TOKEN_REC& t = current_token();
    if (keyword$accept(kWordAll)) ops.all = 1;
    else if (keyword$accept(kWordAppend)) ops.append = 1;
    else if (keyword$accept(kWordReset)) ops.reset = 1;
    else
      return compile_error_here(status::SYNERR,
                                "COPY CLUSTER had a missing or incorrect option " + std::string(t.view()));
  }
  return emit$operands(kOpCopyCluster, ops);
}

// RESET CLUSTER name [: ALL]
int reset_statement() {
  const int n = cluster_name();
  if (n == 0) return 0;
  if (token$accept_class(TK_COLON)) {
    if (!keyword$accept(kWordAll)) return compile_error_here(status::SYNERR, "RESET CLUSTER expects ALL after the ':'");
    return emit$operands(kOpResetStructAll, ClusterOperands{n});
  }
  return emit$operands(kOpResetStruct, ClusterOperands{n});
}

void show(const std::string& text) {
  if (post_compile_output().show) post_compile_output().show(text);
  else std::fwrite(text.data(), 1, text.size(), stderr);
}

// After a compile: clusters named by statements but never declared (error 57
// for each), and variables named cluster->field that no cluster declares
// (listed, and counted as errors in build mode).
void report_undefined() {
  for (const ClusterInfo& c : table().clusters)
    if (!c.defined) compile$post_error(status::STRUCTNAME_NOT_FOUND, c.first_named.instruction(), c.name);
  for (const PendingArgument& p : table().pending) {
    const ClusterInfo& f = info(p.formal);
    if (f.defined && f.layout != info(p.caller).layout)
      compile$post_error(status::MISMATCHED_STRUCTS, nullptr, f.name + " / " + info(p.caller).name);
  }
  table().pending.clear();
  declare$report_undefined_groups();
  if (!program$exists()) return;
  const bool build = compile_modes().build;
  bool first = true;
  const std::vector<int32_t> index = current_program().symbols.index;
  for (int32_t ref : index) {
    SYMBOL_REC* sym = symbol$record(ref);
    // A mark of this report's own: a name the other reports listed (used but
    // never assigned, say) is still an undefined cluster variable.
    if (sym == nullptr || (sym->sym_flags & kSymTemporary) || (sym->usage & kUsageReportedClusterField)) continue;
    if (sym->storage_kind != kStorageScalar && sym->storage_kind != kStorageNone) continue;
    if (sym->view().find('>') == std::string_view::npos || table().columns.count(ref) != 0) continue;
    sym->usage |= kUsageReportedClusterField;
    const std::string name(sym->view());
    const SOURCE_LINE* line = sym->first_appearance;
    if (build) {
      if (first && compiler_host().result_line_write)
        (void)compiler_host().result_line_write("$project_error | Cluster variables not defined:\n");
      const std::string file = line && line->file_name ? line->file_name : "";
      if (compiler_host().result_line_write)
        (void)compiler_host().result_line_write("$error |" + file + " |" + std::to_string(line ? line->line_number : 0) +
                                                " |1 | Cluster variable: " + name + "\n");
      if (post_compile_output().count_build_error) post_compile_output().count_build_error();
    } else {
      if (first) show("Undefined cluster variables:\n");
      if (line != nullptr && line->line_number > 0)
        show("?? " + std::string(line->text, static_cast<size_t>(line->text_length)) + "  (" + name + ") at line " +
             std::to_string(line->line_number) + " \n");
      else
        show("?? Immediate  (" + name + ")\n");
    }
    first = false;
  }
}

}  // namespace

int parse_cluster_name() { return cluster_name(); }

int cluster$count() { return static_cast<int>(table().clusters.size()); }

const ClusterInfo* cluster$info(int number) {
  if (number < 1 || number > cluster$count()) return nullptr;
  return &info(number);
}

int cluster$define_name(std::string_view name, int& number) {
  int ref = 0;
  if (const int st = cluster$declare_name(ref, name); st != 0) return st;
  ClusterTable& ct = table();
  if (auto it = ct.by_symbol.find(ref); it != ct.by_symbol.end()) {
    number = it->second;
    return 0;
  }
  SYMBOL_REC* sym = symbol$record(ref);
  const std::string qualified(sym->view());
  if (ct.clusters.size() >= static_cast<size_t>(kClusterMax)) return status::TOOMANYSTRUCTS;
  if (ct.names_text + qualified.size() + 1 > kNamesTextMax) return status::STRUCTSPACEEXCEEDED;
  ct.names_text += qualified.size() + 1;
  ClusterInfo c;
  c.name = qualified;
  c.symbol = ref;
  c.first_named.take_current();
  ct.clusters.push_back(std::move(c));
  number = static_cast<int>(ct.clusters.size());
  ct.by_symbol[ref] = number;
  sym->dtype = kInteger;
  sym->dimensions = static_cast<uint16_t>(number);
  sym->report_marks |= kReportAssigned | kReportUsed;
  return 0;
}

bool cluster$column_of(int32_t symbol_ref, int& cluster, int& column) {
  const auto& m = table().columns;
  auto it = m.find(symbol_ref);
  if (it == m.end()) return false;
  cluster = static_cast<int>(it->second >> 32);
  column = static_cast<int>(it->second & 0xffffffff);
  return true;
}

int cluster$add_field(int cluster, int32_t ref, int column) {
  ClusterInfo& c = info(cluster);
  int other = 0, at = 0;
  if (cluster$column_of(ref, other, at)) return 1;  // declared again: the same column
  if (c.fields.size() >= kClusterColumnsMax) return compile$error(status::TOOMANYSTRUCTVARS, column);
  SYMBOL_REC* sym = symbol$record(ref);
  if (sym->dtype != kInteger && sym->dtype != kReal && sym->dtype != kString)
    return compile$error(status::NEEDPLAINVAR, column);
  sym->report_marks |= kReportAssigned | kReportUsed;
  c.fields.push_back(ref);
  table().columns[ref] = (int64_t{cluster} << 32) | static_cast<int64_t>(c.fields.size());
  return 1;
}

bool cluster$at_cluster_name() {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t) || table().clusters.empty() || !program$exists()) return false;
  // Looked up without adding a symbol: the name as written, and inside a
  // routine also with the routine's prefix, as the symbol table qualifies it.
  const std::string name = upper_copy(t.view());
  const NameTable& symbols = current_program().symbols;
  for (const std::string& candidate : {symbol$routine_prefix() + name, name}) {
    int32_t index = 0;
    if (candidate.empty() || !symtab$search(symbols, candidate, index)) continue;
    if (table().by_symbol.count(symbols.index[static_cast<size_t>(index)]) != 0) return true;
  }
  return false;
}

int cluster$set_statement() {
  const int n = cluster_name();
  if (n == 0) return 0;
  if (!token$accept_class(TK_COLON)) return compile_error_here(status::EXPCOLON);
  if (keyword$accept(kWordNew)) return emit$operands(kOpNewRow, NewRowOperands{n, 0});
  if (keyword$accept(kWordRow)) {
    int32_t row = -1;
    if (!compile$expression(kInteger, row)) return 0;
    return emit$operands(kOpSetRow, ClusterRowOperands{n, row});
  }
  return compile_error_here(status::SYNERR, "SET CLUSTER expects NEW or ROW after the ':'");
}

int cluster$delete_statement() {
  const int n = cluster_name();
  if (n == 0) return 0;
  DeleteClusterOperands ops{n, 0};
  if (token$accept_class(TK_COLON)) {
    if (!keyword$accept(kWordAll))
      return compile_error_here(status::SYNERR, "DELETE FROM CLUSTER expects ALL after the ':'");
    ops.all = 1;
  }
  return emit$operands(kOpDeleteFromCluster, ops);
}

int cluster$add_statement() {
  const int n = cluster_name();
  if (n == 0) return 0;
  if (!emit$operands(kOpNewRow, NewRowOperands{n, 1})) return 0;
  if (!token$accept_class(TK_COLON)) return 1;
  if (info(n).layout == 0) info(n).layout = n;
  info(n).defined = true;
  symbol$set_cluster_prefix(info(n).name);
  const int ok = declare$list(false, false, 0, n, false);
  symbol$set_cluster_prefix("");
  return ok;
}

int cluster$for_each() {
  const int n = cluster_name();
  if (n == 0) return 0;
  if (!emit$operands(kOpForEachStart, ForEachStartOperands{0, n})) return 0;
  return emit$operands(kOpForEach, ForEachOperands{0, n, 0});
}

// EXTRACT/COLLECT CLUSTER name [REVERSE] [: [CACHESIZE n] [REVERSE] [UNIQUE column]]
// RECOLLECT/REEXTRACT CLUSTER name [REVERSE] [: [CACHESIZE n] [REVERSE]]
int cluster$collect(int opcode) {
  if (opcode != 122 && opcode != 125) return compile_error_here(status::SYNERR);
  const int n = cluster_name();
  if (n == 0) return 0;
  ExtractOperands o{};
  o.table = 0;
  o.cluster = n;
  o.field = o.field_part = -1;
  o.key = o.upper = -1;
  o.expression = o.fields = o.set = -1;
  o.unique_column = -1;
  o.cache_size = -1;
  uint8_t loop_flags = 0;
  if (keyword$accept(kWordReverse)) {
    o.flags |= kExtractReverse;
    loop_flags = 1;
  }
  if (token$accept_class(TK_COLON)) {
    if (keyword$accept(kWordCacheSize)) {
      int32_t size = -1;
      if (!compile$expression(kInteger, size)) return 0;
      o.cache_size = size;
    }
    if (keyword$accept(kWordReverse)) o.flags |= kExtractReverse;
    // A second pass walks the rows the first kept: UNIQUE belongs to the first.
    if (opcode == 122 && keyword$accept(kWordUnique)) {
      TOKEN_REC& t = current_token();
      if (!token$is_name(t))
        return compile_error_here(status::SYNERR, "COLLECT CLUSTER clustername: UNIQUE expects a cluster variable");
      // A name written c->x is found as written (inside a routine c may be
      // the routine's own cluster); a bare x is a column of this cluster.
      const bool written_whole = t.view().find("->") != std::string_view::npos;
      if (!written_whole) symbol$set_cluster_prefix(info(n).name);
      int32_t ref = 0;
      symbol$find_or_add(t.view(), token$data_type(t.cls), ref, false, false, kModeSource);
      symbol$set_cluster_prefix("");
      int cluster = 0, column = 0;
      if (!cluster$column_of(ref, cluster, column) || cluster != n)
        return compile_error_here(status::EXPSTRUCTVAR);
      o.unique_column = column;
      next_token();
    }
  }
  if (!stmt$is_end()) return compile_error_here(status::SYNERR);
  if (!emit$operands(static_cast<int16_t>(opcode), o)) return 0;
  return emit$operands(kOpRecordLoop, RecordLoopOperands{0, n, loop_flags, {}, 0});
}

int cluster$declare_fields() {
  // DECLARE CLUSTER name: fields (or USING other) declares the cluster.
  TOKEN_REC& behind = preview();
  if (behind.cls == TK_COLON || keyword$is(kWordUsing, behind)) return cluster$declare_statement();
  if (!cluster$at_cluster_name()) return compile_error_here(status::NEEDSTRUCT);
  const int n = cluster_name();
  if (n == 0) return 0;
  const std::vector<int32_t> fields = info(n).fields;
  for (int32_t f : fields) {
    const SYMBOL_REC* sym = symbol$record(f);
    std::string name(field_part(sym->view()));
    if (!declare$prefix().empty()) name = declare$prefix() + name;
    const int dtype = sym->dtype;
    const bool boolean = (sym->sym_flags & kSymBoolean) != 0;
    if (declare_scalar(name, dtype, boolean) < 0) return 0;
  }
  return 1;
}

namespace {

// The number of the cluster whose symbol is named exactly `name` (upper
// case, no prefix applied), or 0.
int number_named(const std::string& name) {
  if (!program$exists()) return 0;
  const NameTable& symbols = current_program().symbols;
  int32_t index = 0;
  if (name.empty() || !symtab$search(symbols, name, index)) return 0;
  auto it = table().by_symbol.find(symbols.index[static_cast<size_t>(index)]);
  return it == table().by_symbol.end() ? 0 : it->second;
}

}  // namespace

int cluster$declare_parameter() {
  TOKEN_REC& t = current_token();
  if (t.length >= 256) return compile_error_here(status::NAMETOOLONG);
  const std::string name = upper_copy(t.view());
  // The parameter takes the columns of the program's cluster of that name.
  const int source = number_named(name);
  if (source == 0) return compile_error_here(status::NEEDSTRUCT);
  // From here on the bare name, and each column's name, mean the routine's
  // own (the names join the routine's private names).
  symbol$add_private_name(name);
  const int formal = cluster_name();
  if (formal == 0) return 0;
  if (formal == source) return compile_error_here(status::NEEDSTRUCT);
  if (info(formal).defined) return compile_error_here(status::DUPLICATE_STRUCTNAME);
  info(formal).defined = true;
  info(formal).layout = info(source).layout;
  const std::vector<int32_t> fields = info(source).fields;
  for (int32_t field : fields) {
    const SYMBOL_REC* f = symbol$record(field);
    const std::string column = name + "->" + std::string(field_part(f->view()));
    const int dtype = f->dtype;
    const bool boolean = (f->sym_flags & kSymBoolean) != 0;
    symbol$add_private_name(column);
    const int32_t ref = declare_scalar(column, dtype, boolean);
    if (ref < 0) return 0;
    if (!cluster$add_field(formal, ref, t.column)) return 0;
  }
  return 1;
}

int cluster$call_argument(std::string_view formal_name, int& formal, int& caller) {
  caller = cluster_name();
  if (caller == 0) return 0;
  if (const int st = cluster$define_name(formal_name, formal); st != 0) return compile_error_here(st);
  if (!info(formal).defined) table().pending.push_back({formal, caller});
  else if (info(formal).layout != info(caller).layout) return compile_error_here(status::MISMATCHED_STRUCTS);
  return 1;
}

void install_cluster_parsers() {
  register_statement_parser(kWordCluster, &cluster$declare_statement);
  register_statement_form(kWordCopy, kWordCluster, &copy_statement);
  register_statement_form(kWordReset, kWordCluster, &reset_statement);
  install_cluster_io_parsers();
  post_compile_reports().undefined_clusters = &report_undefined;
  program$add_new_hook([] { table() = ClusterTable{}; });
}

}  // namespace tv::compiler
