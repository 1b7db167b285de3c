// Name tables, symbols and their qualification, labels, and the program
// contexts.
#include "compiler/symbol_table.h"

#include "compiler/compile_options.h"

#include <cstdio>
#include <cstring>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "compiler/reserved_words.h"
#include "compiler/source_input.h"
#include "compiler/temporaries.h"
#include "compiler/variable_storage.h"
#include "runtime/fda.h"
#include "runtime/report_list.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

struct SymbolState {
  std::vector<std::unique_ptr<PROGRAM_CTX>> contexts;
  bool counting = false;
  int64_t new_names = 0;
  bool fallback = false;
  int64_t lookups = 0;
  bool listing_scoped = false;
  std::vector<int32_t> scoped;
  bool option_bit = false;
  int default_numeric = kReal;
  // Qualification state.
  std::string routine_prefix;
  std::string private_prefix;
  std::string private_list;  // names each followed by ","
  std::string module_prefix;
  std::string structure_prefix;
  bool structure_on = false;
  std::string cluster_prefix;
  std::string saved_text;
  int32_t last_line_number = 0;
  int for_block_counter = 0;
  std::vector<UnusedEntry> unused;
  // The process-wide predefined table: 86-byte records (one-character names).
  std::vector<unsigned char> predefined;
};

SymbolState& ss() {
  static SymbolState s;
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equal_nocase(s.substr(0, prefix.size()), prefix);
}

// A "$" that is not the last character: the name is qualified already.
bool inner_char(std::string_view s, char c) {
  size_t p = s.find(c);
  while (p != std::string_view::npos) {
    if (p + 1 != s.size()) return true;
    p = s.find(c, p + 1);
  }
  return false;
}

bool is_builtin(std::string_view name) {
  const KEYWORD_REC* rec = nullptr;
  return keyword$find(name, &rec) && rec->word_class == kFunction;
}

bool in_private_list(std::string_view name) {
  const std::string& list = ss().private_list;
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (equal_nocase(std::string_view(list).substr(start, comma - start), name)) return true;
    start = comma + 1;
  }
  return false;
}

bool names_main(std::string_view n) { return n.size() > 5 && (starts_with_nocase(n, "MAIN.") || starts_with_nocase(n, "MAIN$")); }

// A structure of the program that a routine keeping its names private still
// reaches by its bare name: structures are program-wide, as channels are. The
// routine's own symbol of that name, when it has one, wins.
bool names_program_table(const std::string& bare, const std::string& qualified) {
  PROGRAM_CTX& ctx = current_program();
  int32_t index = 0;
  if (symtab$search(ctx.symbols, qualified, index)) return false;
  if (!symtab$search(ctx.symbols, bare, index)) return false;
  const SYMBOL_REC* sym = ctx.symbols.symbol(ctx.symbols.index[static_cast<size_t>(index)]);
  return sym != nullptr && sym->storage_kind == kStorageTable;
}

bool is_temp_name(std::string_view n) {
  if (n.size() >= 2 && (n.substr(0, 2) == "t@" || n.substr(0, 2) == "p@")) return true;
  return n.size() > 4 && n[0] == 't' && n[4] == '@';
}

}  // namespace

// ---- name tables --------------------------------------------------------------

int symtab$compare(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<signed char>(a[i]);
    auto y = static_cast<signed char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int symtab$search(const NameTable& table, std::string_view name, int32_t& index) {
  int32_t lo = 0, hi = table.count() - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const auto* rec = reinterpret_cast<const SYMBOL_REC*>(table.area.data() + table.index[static_cast<size_t>(mid)]);
    int c = symtab$compare(rec->view(), name);
    if (c == 0) {
      index = mid;
      return 1;
    }
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  index = lo;
  return 0;
}

int symtab$insert(NameTable& table, std::string_view name, int32_t& out_ref, int32_t& out_index) {
  if (name.size() > static_cast<size_t>(kNameMax)) compiler_sys_fail("symtab$insert: name too long");
  int32_t pos = table.count();
  if (!name.empty()) {
    if (symtab$search(table, name, pos)) {
      out_ref = table.index[static_cast<size_t>(pos)];
      out_index = pos;
      return 0;
    }
  }
  auto& s = ss();
  if (s.counting && !is_temp_name(name)) ++s.new_names;
  auto offset = table.used();
  table.index.insert(table.index.begin() + pos, offset);
  table.area.resize(table.area.size() + sizeof(SYMBOL_REC) + name.size(), 0);
  SYMBOL_REC* rec = table.symbol(offset);
  rec->name_length = static_cast<uint8_t>(name.size());
  if (!name.empty()) std::memcpy(rec->name, name.data(), name.size());
  if (s.counting) rec->name_flags |= kNameNew;
  rec->own_ref = offset;
  out_ref = offset;
  out_index = pos;
  return 1;
}

bool& symtab$counting() { return ss().counting; }
int64_t& symtab$new_name_count() { return ss().new_names; }

// ---- symbols -------------------------------------------------------------------

SYMBOL_REC* symbol$find_or_add(std::string_view name, int dtype, int32_t& out_ref, bool private_flag,
                               bool mark_flag, int mode) {
  auto& s = ss();
  std::string n(name);
  bool qualified = false;
  if (mode == kModeSource) {
    auto apply_structure = [&] {
      if (s.structure_on && !s.structure_prefix.empty()) n = s.structure_prefix + n;
    };
    auto apply_routine = [&] {
      if (!s.routine_prefix.empty() && !inner_char(n, '$') && !(n.size() > 2 && starts_with_nocase(n, "C.")) &&
          !names_main(n) && !is_builtin(n)) {
        std::string routine_name = s.routine_prefix + n;
        if (names_program_table(n, routine_name)) return;
        n = std::move(routine_name);
        qualified = true;
      }
    };
    auto apply_private = [&] {
      if (!s.private_list.empty() && in_private_list(n) && !inner_char(n, '$') && !is_builtin(n)) {
        n = s.private_prefix + n;
        qualified = true;
      }
    };
    if (s.cluster_prefix.empty()) {
      apply_structure();
      apply_routine();
      if (private_flag) symbol$add_private_name(n);
      apply_private();
    } else {
      std::string arrow = s.cluster_prefix + "->";
      if (!starts_with_nocase(n, arrow)) n = arrow + n;
      if (private_flag) symbol$add_private_name(n);
      apply_private();
      apply_structure();
      apply_routine();
    }
    if (!s.module_prefix.empty() && !inner_char(n, '.') && !is_builtin(n)) n = s.module_prefix + n;
  }
  if (n.size() > 5 && starts_with_nocase(n, "MAIN.")) n.erase(0, 5);
  if (n.size() > 5 && starts_with_nocase(n, "MAIN$")) n.erase(0, 5);
  PROGRAM_CTX& ctx = current_program();
  if (mode != kModeInternal && s.fallback) {
    int32_t idx = 0;
    if (!symtab$search(ctx.symbols, n, idx)) {
      n.assign(name);
      if (n.size() >= 6 && starts_with_nocase(n, "MAIN$")) n.erase(0, 5);
    }
  }
  if (n.size() > static_cast<size_t>(kNameMax)) {
    // Prefixes made the name longer than a record holds: reported and counted
    // (the build fails), the record keeps the first 255 characters.
    compile$error_line(status::NAMETOOLONG, current_token().column, "Qualified name longer than 255 characters");
    ++compile$error_count();
    n.resize(kNameMax);
  }
  int32_t ref = 0, index = 0;
  int inserted = symtab$insert(ctx.symbols, n, ref, index);
  SYMBOL_REC* rec = ctx.symbols.symbol(ref);
  out_ref = ref;
  if (!inserted) {
    rec->name_flags |= kNameSource;
    ++s.lookups;
    return rec;
  }
  rec->usage = kUsageMentioned;
  rec->first_appearance = compile_position().source_line;
  if (mode != kModeInternal) rec->name_flags |= kNameSource;
  if (s.option_bit) rec->option_bits |= 0x02;
  rec->storage_kind = kStorageNone;
  rec->value = kNoStorage;
  rec->dtype = static_cast<uint8_t>(dtype);
  if (mark_flag) rec->sym_flags |= kSymMarked;
  if (qualified) {
    rec->name_flags |= kNameQualified;
    if (s.listing_scoped) {
      rec->sym_flags |= kSymRoutineScoped;
      s.scoped.push_back(ref);
    }
  }
  if (rec->name_flags & kNameSource) ++s.lookups;
  return rec;
}

SYMBOL_REC* symbol$record(int32_t ref) {
  NameTable* t = symbol_current_table;
  if (t != nullptr && ref >= 0 && ref < t->used()) return t->symbol(ref);
  if (ref > kPredefinedBase) {
    auto& p = ss().predefined;
    size_t off = static_cast<size_t>(ref - kPredefinedBase) * 86;
    if (off + 86 > p.size()) compiler_sys_fail("symbol$record: predefined entry out of range");
    return reinterpret_cast<SYMBOL_REC*>(p.data() + off);
  }
  PROGRAM_CTX& ctx = current_program();
  if (ref < 0 || ref >= ctx.symbols.used()) compiler_sys_fail("symbol$record: reference out of range");
  return ctx.symbols.symbol(ref);
}

int symbol$data_type(int32_t ref) {
  SYMBOL_REC* rec = symbol_record_fast(ref);
  if (rec->dtype != kDynamic) return rec->dtype;
  if (rec->value == kNoStorage || rec->value == nullptr) return kString;
  int t = static_cast<unsigned char*>(rec->value)[kDynamicTypeOffset];
  return t == 0 ? kString : t;
}

int token$data_type(int cls) {
  switch (cls) {
    case TK_STRING: case TK_STRING_NAME: return kString;
    case TK_INT_LITERAL: case TK_INT_NAME: case TK_QUERY_NAME: return kInteger;
    case TK_REAL_LITERAL: return kReal;
    case TK_NUMBER: case TK_NAME: return ss().default_numeric;
    default:
      if (cls >= kTokenClassCount) compiler_sys_fail("token$data_type: token class out of range");
      return kDynamic;
  }
}

int& program$default_numeric_type() { return ss().default_numeric; }
bool& symbol$option_bit() { return ss().option_bit; }
bool& symbol$fallback_lookup() { return ss().fallback; }
int64_t& symbol$lookup_count() { return ss().lookups; }
bool& symbol$listing_scoped() { return ss().listing_scoped; }
std::vector<int32_t>& symbol$scoped_list() { return ss().scoped; }

// Declares a scalar: by storage kind (see symbol$declare_from_token).
static int declare_scalar(SYMBOL_REC* sym, bool from_token) {
  if (sym->usage & kUsageNotVariable) return 0;
  switch (sym->storage_kind) {
    case kStorageNone:
    case kStorageDeclared:
      sym->storage_kind = kStorageScalar;
      sym->name_flags &= static_cast<uint8_t>(~kNameNew);
      sym->usage = static_cast<uint8_t>(sym->usage & ~kUsageMentioned);
      if (from_token) sym->usage |= kUsageDeclaredScalar | kUsageDeclared;
      else sym->usage = static_cast<uint8_t>((sym->usage | kUsageDeclared) & ~kUsageDeclaredScalar);
      alloc$variable(sym);
      return 1;
    case kStorageScalar:
      sym->name_flags &= static_cast<uint8_t>(~kNameNew);
      sym->usage = static_cast<uint8_t>((sym->usage | kUsageDeclaredScalar | kUsageDeclared) & ~kUsageMentioned);
      return 1;
    default:
      if (sym->storage_kind > kStorageMax) compiler_sys_fail("storage kind out of range");
      return 0;
  }
}

int symbol$declare_from_token(int32_t& out_ref, int& out_dtype) {
  TOKEN_REC& t = current_token();
  if (!(t.cls == TK_NAME || t.cls == TK_STRING_NAME || t.cls == TK_INT_NAME || t.cls == TK_QUERY_NAME)) return 0;
  int dtype = token$data_type(t.cls);
  SYMBOL_REC* sym = symbol$find_or_add(t.view(), dtype, out_ref, false, false, kModeSource);
  if (!declare_scalar(sym, true)) return 0;
  sym = symbol$record(out_ref);
  if (t.cls == TK_QUERY_NAME) sym->name_flags |= kNameQuery;
  sym->report_marks |= kReportAssigned;  // a loop's control variable: FOR stores to it
  out_dtype = sym->dtype;
  next_token();
  return 1;
}

int symbol$declare_name(std::string_view name, int32_t& out_ref, int& out_dtype) {
  int cls = TK_NAME;
  if (!name.empty()) {
    char last = name.back();
    cls = last == '$' ? TK_STRING_NAME : last == '%' ? TK_INT_NAME : last == '?' ? TK_QUERY_NAME : TK_NAME;
  }
  SYMBOL_REC* sym = symbol$find_or_add(name, token$data_type(cls), out_ref, false, false, kModeSource);
  if (!declare_scalar(sym, false)) return 0;
  sym = symbol$record(out_ref);
  if (cls == TK_QUERY_NAME) sym->name_flags |= kNameQuery;
  out_dtype = sym->dtype;
  return 1;
}

void* symbol$new_for_block(size_t size) {
  char name[16];
  std::snprintf(name, sizeof name, "for@%05d", ss().for_block_counter++ % 100000);
  int32_t ref = 0;
  SYMBOL_REC* sym = symbol$find_or_add(name, kDynamic, ref, false, false, kModeInternal);
  sym->storage_kind = kStorageForBlock;
  int64_t usable = 0;
  void* block = runtime::fda$allocate(static_cast<int64_t>(size ? size : 1), &usable);
  if (!block) compiler_sys_fail("symbol$new_for_block: no string-heap memory");
  std::memset(block, 0, size);
  sym->value = block;
  symbol$storage_changed();
  return block;
}

int symbol$entry_by_index(std::string& name, int kind, int& dtype, int index) {
  PROGRAM_CTX& ctx = current_program();
  bool labels = kind == 8 || kind == 9;
  NameTable& table = labels ? ctx.labels : ctx.symbols;
  if (index < 0 || index >= table.count()) return -1;
  SYMBOL_REC* sym = table.symbol(table.index[static_cast<size_t>(index)]);
  bool kind_ok = sym->storage_kind == kind || (kind == 1 && sym->storage_kind == 3);
  if (!kind_ok) return 0;
  if (sym->name_length == 0 || static_cast<unsigned char>(sym->name[0]) > 'Z') return 0;
  if (!labels) {
    if (sym->usage & kUsageMentioned) return 0;
    if (!(sym->usage & (kUsageDeclaredScalar | kUsageDeclared))) return 0;
  }
  name.assign(sym->view());
  dtype = labels ? 0 : sym->dtype;
  return 1;
}

// ---- prefixes -------------------------------------------------------------------

void symbol$set_routine_prefix(std::string_view routine) {
  ss().routine_prefix = routine.empty() ? std::string() : upper_copy(routine).substr(0, 255) + "$";
}

void symbol$set_private_prefix(std::string_view routine) {
  ss().private_prefix = routine.empty() ? std::string() : upper_copy(routine).substr(0, 254) + "$";
  ss().private_list.clear();
}

void symbol$add_private_name(std::string_view name) {
  auto& list = ss().private_list;
  if (list.size() + name.size() + 1 > 499999) return;
  list.append(name);
  list.push_back(',');
}

void symbol$set_module_prefix() { symbol$set_module_prefix_text(current_token().view()); }
void symbol$set_module_prefix_text(std::string_view module) {
  ss().module_prefix = module.empty() ? std::string() : upper_copy(module) + ".";
}
void symbol$set_structure_prefix(std::string_view name) {
  ss().structure_prefix = name.empty() ? std::string() : upper_copy(name) + "$";
  ss().structure_on = false;
}
void symbol$structure_prefix_on(bool on) { ss().structure_on = on; }
void symbol$set_cluster_prefix(std::string_view cluster) { ss().cluster_prefix = upper_copy(cluster); }
void symbol$clear_routine_prefixes() {
  ss().routine_prefix.clear();
  ss().private_prefix.clear();
  ss().private_list.clear();
}
const std::string& symbol$routine_prefix() { return ss().routine_prefix; }
const std::string& symbol$private_prefix() { return ss().private_prefix; }
const std::string& symbol$module_prefix() { return ss().module_prefix; }
const std::string& symbol$cluster_prefix() { return ss().cluster_prefix; }

int routine$save_text(std::string_view text) {
  if (text.size() > 511) return status::BAD_ROUTINE_NAME;
  ss().saved_text.assign(text);
  return 0;
}
const std::string& routine$saved_text() { return ss().saved_text; }

// ---- labels -----------------------------------------------------------------------

std::string label$line_name(int32_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", number < 0 ? -number : number);
  return buf;
}

int32_t& label$last_number() { return ss().last_line_number; }

int label$define(bool& is_new, int32_t& index, int32_t& out_ref) {
  TOKEN_REC& t = current_token();
  std::string name;
  if (t.cls == TK_NUMBER) {
    int64_t value = 0;
    bool negative = false;
    bool digits = false;
    for (int i = 0; i < t.length; ++i) {
      char c = t.text[i];
      if (c == ' ') continue;
      if (!digits && (c == '+' || c == '-')) {
        negative = c == '-';
        continue;
      }
      if (c < '0' || c > '9') return compile$error(status::INVLINENUM, t.column);
      digits = true;
      value = value * 10 + (c - '0');
      if (value > 999999) return compile$error(status::INVLINENUM, t.column);
    }
    if (!digits) return compile$error(status::INVLINENUM, t.column);
    ss().last_line_number = static_cast<int32_t>(negative ? -value : value);
    name = label$line_name(static_cast<int32_t>(value));
  } else if (t.cls == TK_NAME) {
    name = ss().module_prefix + std::string(t.view());
    if (name.size() > static_cast<size_t>(kNameMax)) return compile$error(status::NAMETOOLONG, t.column);
  } else {
    return compile$error(status::EXPLABEL, t.column);
  }
  PROGRAM_CTX& ctx = current_program();
  is_new = symtab$insert(ctx.labels, name, out_ref, index) == 1;
  if (is_new) {
    LABEL_REC* rec = ctx.labels.label(out_ref);
    rec->kind = kLabelUndefined;
    rec->line_number = source$current_line_number();
    rec->use_count = 0;
    rec->file_name = source$current_file();
  }
  return 1;
}

void routine$collect_unused() {
  PROGRAM_CTX& ctx = current_program();
  for (int32_t off : ctx.labels.index) {
    LABEL_REC* rec = ctx.labels.label(off);
    if (rec->name_length == 0 || (rec->name[0] >= '0' && rec->name[0] <= '9')) continue;
    if (rec->use_count >= 1) continue;
    UnusedEntry e;
    e.name = lower_copy(rec->view());
    for (char& c : e.name) if (c == '\'' || c == '"') c = '`';
    e.kind = 2;
    e.file = rec->file_name ? rec->file_name : "";
    e.line = rec->line_number;
    runtime::unused_list$add(rec->name, rec->name_length, 2, rec->file_name, rec->line_number);
    ss().unused.push_back(std::move(e));
  }
}

std::vector<UnusedEntry>& unused$list() { return ss().unused; }

static std::string label_display_name(PROGRAM_CTX& ctx, int32_t ref) {
  if (ref < 0 || ref >= ctx.labels.used()) return "Immediate";
  std::string n(ctx.labels.label(ref)->view());
  size_t z = 0;
  while (z + 1 < n.size() && n[z] == '0' && n[z + 1] >= '0' && n[z + 1] <= '9') ++z;
  n.erase(0, z);
  return n == "1" ? "MAIN" : n;
}

std::string routine$line_text(PROGRAM_CTX& ctx, const PCODE_INSTR* instr) {
  if (!instr) return "Compiletime-errors";
  if (instr->line_ref == 0) return "console";
  if (instr->line_ref < 0) return "Immediate";
  std::string text = label_display_name(ctx, instr->line_ref);
  if (instr->group_line_count != 0) {
    int n = instr->group_line_count % 100000;
    text += "." + std::to_string(n);
  }
  return text;
}

std::string routine$name_of(const PCODE_INSTR* instr) {
  if (!instr || instr->line_ref < 0 || !program$exists()) return "Immediate";
  if (instr->line_ref == 0) return "console";
  return label_display_name(current_program(), instr->line_ref);
}

// ---- program contexts ----------------------------------------------------------------

NameTable* symbol_current_table = nullptr;
uint64_t symbol_storage_epoch = 0;

PROGRAM_CTX& current_program() {
  auto& c = ss().contexts;
  if (c.empty()) compiler_sys_fail("no program context");
  return *c.back();
}

bool program$exists() { return !ss().contexts.empty(); }

void program$ctx_table_new() {
  // Compile-time state of the program before (options, macros) goes with it.
  program$run_new_hooks();
  symbol$storage_changed();
  ss().contexts.clear();
  symbol_current_table = nullptr;
  ss().contexts.reserve(4);
  program$new_ctx();
}

void program$new_ctx() {
  ss().contexts.push_back(std::make_unique<PROGRAM_CTX>());
  symbol$storage_changed();
  symbol_current_table = &ss().contexts.back()->symbols;
  program$init_ctx(*ss().contexts.back());
}

void program$init_ctx(PROGRAM_CTX& ctx) {
  ctx.symbols.area.clear();
  ctx.symbols.index.clear();
  ctx.labels.area.clear();
  ctx.labels.index.clear();
  ctx.instructions = QueueLinks{};
  ctx.sources = QueueLinks{};
  temp$initialize(ctx);
  ctx.flags = 1;
  ctx.storage_size = 0;
  ctx.changed = false;
  ctx.needs_fresh_start = false;
  ctx.entry = nullptr;
  int32_t ref = 0, index = 0;
  symtab$insert(ctx.labels, "9999999", ref, index);
  ctx.sentinel_ref = ref;
  SOURCE_LINE* line = source_line_new("", 0, 0, nullptr);
  line->line_ref = ref;
  line->group_line_count = 1;
  line->line_count = 1;
  line->flags = kLineSentinel;
  auto* end = static_cast<PCODE_INSTR*>(block_get(kPoolPcode, sizeof(PCODE_INSTR)));
  end->opcode = OP_END;
  end->flags = kInstrFirstOfStatement;
  end->line_ref = ref;
  end->line_count = 1;
  end->source_line = line;
  LABEL_REC* rec = ctx.labels.label(ref);
  rec->code = end;
  rec->source = line;
  rec->kind = kLabelLine;
  queue_append(&ctx.instructions, end);
  queue_append(&ctx.sources, line);
}

static void free_program_queue(QueueLinks* head) {
  while (void* e = queue_first(head)) {
    queue_remove(e);
    block_free(e);
  }
  *head = QueueLinks{};
}

void deallocate$mcb(PROGRAM_CTX& ctx) {
  auto& c = ss().contexts;
  if (c.empty() || c.back().get() != &ctx) compiler_sys_fail("deallocate$mcb: got non cur$mcb");
  symbol$storage_changed();
  temp$deallocate(ctx);
  variable$release_blocks(ctx);
  for (int32_t off : ctx.labels.index) {
    LABEL_REC* rec = ctx.labels.label(off);
    block_free(rec->caller);
    block_free(rec->private_prefix);
    block_free(rec->routine_locals);
    rec->caller = rec->private_prefix = nullptr;
    rec->routine_locals = nullptr;
  }
  ctx.symbols = NameTable{};
  ctx.labels = NameTable{};
  free_program_queue(&ctx.instructions);
  free_program_queue(&ctx.sources);
}

void program$ctx_table_free() {
  auto& c = ss().contexts;
  while (!c.empty()) {
    deallocate$mcb(*c.back());
    c.pop_back();
    symbol_current_table = c.empty() ? nullptr : &c.back()->symbols;
    symbol$storage_changed();
  }
}

}  // namespace tv::compiler
