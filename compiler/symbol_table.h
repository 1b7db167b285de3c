// The symbol table and the program context: name tables (a packed record area
// addressed by offsets plus an index of offsets in name order), SYMBOL_REC and
// the routine-and-label records, 32-bit symbol references, name qualification
// (routine, private, module, structure and cluster prefixes), labels, and the
// life of PROGRAM_CTX. Interpreter thread only.
//
// Invariants:
//  (1) a name table's index holds every record's offset exactly once, in
//      ascending name order (bytes compared as signed chars, a prefix first).
//  (2) records are addressed by offset: any insertion may move the area, so a
//      SYMBOL_REC pointer is valid only until the next insertion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/pcode.h"

namespace tv::compiler {

// Storage kinds used by the front end.
inline constexpr uint8_t kStorageNone = 0;
inline constexpr uint8_t kStorageScalar = 1;
inline constexpr uint8_t kStorageArray = 2;
inline constexpr uint8_t kStorageTable = 3;
inline constexpr uint8_t kStorageDeclared = 4;
inline constexpr uint8_t kStorageForBlock = 10;
inline constexpr uint8_t kStorageCluster = 12;
inline constexpr uint8_t kStorageMax = 13;

// Data types (dtype).
inline constexpr uint8_t kDynamic = 0;
inline constexpr uint8_t kInteger = 1;
inline constexpr uint8_t kReal = 2;
inline constexpr uint8_t kString = 3;

// Usage flags.
inline constexpr uint8_t kUsageDeclaredScalar = 0x01;
inline constexpr uint8_t kUsageDeclared = 0x02;
inline constexpr uint8_t kUsageMentioned = 0x04;
inline constexpr uint8_t kUsageNotVariable = 0x08;
inline constexpr uint8_t kUsageExpandable = 0x10;            // an array declared EXPANDABLE
inline constexpr uint8_t kUsageReportedClusterField = 0x20;  // listed as an undefined cluster variable
// 0x80 is the routine parser's own (a WITH or INPUT parameter).
// Report marks (SYMBOL_REC::report_marks), set by the parsers and read by the
// variable reports after a compile.
inline constexpr uint8_t kReportUsed = 0x01;          // read by an expression
inline constexpr uint8_t kReportAssigned = 0x02;      // stored to by a statement
inline constexpr uint8_t kReportedUnassigned = 0x04;  // listed as used but never assigned
inline constexpr uint8_t kReported = 0x08;            // listed by a report: not again
inline constexpr uint8_t kReportExempt = 0x10;        // never listed as unassigned
inline constexpr uint8_t kReportWithParameter = 0x20; // a routine's WITH parameter
inline constexpr uint8_t kReportConstant = 0x40;      // given its value by CONST
inline constexpr uint8_t kReportViolation = 0x80;     // a constant assigned again, or an input-only parameter modified
// Debug marks (SYMBOL_REC::debug_marks): the no-dump mark set by the
// declarations, the watch flags set by SET WATCH / CANCEL WATCH at run time.
inline constexpr uint8_t kDebugNoDump = 0x01;      // never shown by a dump
inline constexpr uint8_t kDebugWatch = 0x02;       // assignments are reported
inline constexpr uint8_t kDebugWatchBreak = 0x04;  // an assignment breaks the run
inline constexpr uint8_t kDebugWatchShown = 0x08;  // its watch window is open
// Passing marks of a routine parameter ("ROUTINE$NAME"): how its routine's
// header declares it and how the calls pass it; report$routine_params lists a
// parameter whose call marks are not among its header marks.
inline constexpr uint8_t kPassHeaderWith = 0x01;       // the header has it after WITH or INPUT
inline constexpr uint8_t kPassHeaderReturning = 0x02;  // the header has it after RETURNING
inline constexpr uint8_t kPassCallWith = 0x04;         // a call passes it after WITH or INPUT
inline constexpr uint8_t kPassCallReturning = 0x08;    // a call takes it back after RETURNING
// Symbol flags.
inline constexpr uint8_t kSymResultParameter = 0x01;  // a RETURNING parameter of a routine
inline constexpr uint8_t kSymInputOnly = 0x02;  // a WITH (without OPTION PERMISSIVE) or INPUT parameter: read only
inline constexpr uint8_t kSymView = 0x04;       // declared VIEW: SPEC may bind it
inline constexpr uint8_t kSymTemporary = 0x08;
inline constexpr uint8_t kSymMarked = 0x10;     // declared STATIC: a SCOPED routine keeps its value
inline constexpr uint8_t kSymBoolean = 0x20;    // declared BOOLEAN: an INTEGER that JSON writes as true or false
inline constexpr uint8_t kSymRoutineScoped = 0x80;
// Name flags.
inline constexpr uint8_t kNameQualified = 0x04;
inline constexpr uint8_t kNameQuery = 0x08;
inline constexpr uint8_t kNameNew = 0x10;
inline constexpr uint8_t kNameSource = 0x40;

inline void* const kNoStorage = reinterpret_cast<void*>(~uintptr_t{0});

// A symbol record: 84-byte header, then the counted name.
struct __attribute__((packed)) SYMBOL_REC {
  void* value;                   // storage; kNoStorage when none yet
  uint64_t window;               // window bound to the variable; 0 none
  SOURCE_LINE* first_appearance; // line where the name first occurred
  uint8_t storage_kind;          // 0..13
  uint8_t dtype;                 // 0 dynamic, 1 integer, 2 REAL, 3 string
  uint16_t dimensions;           // array dimension count (structures: slot)
  uint8_t usage;                 // kUsage* bits
  uint8_t sym_flags;             // kSym* bits
  uint8_t name_flags;            // kName* bits
  uint8_t option_bits;           // bit 1 compile option, bit 5 array attribute bit
  int32_t line;                  // temporaries: line number where made
  uint16_t array_attribute;      // copied into the array header
  uint8_t declared;              // 1 once a declaration (DECLARE, a routine header, CLUSTER) names it
  uint8_t spare;
  int32_t own_ref;               // the record's offset
  int32_t temp_mark;             // -1 for temporaries
  uint8_t report_marks;          // kReport* bits of the variable reports
  uint8_t debug_marks;           // kDebug* bits: no-dump mark, watch flags
  uint8_t passing_marks;         // kPass* bits: how a routine parameter is declared and passed
  uint8_t reserved[33];          // zero, but the last: a parameter's first passed type + 1
  uint8_t name_length;
  char name[];                   // upper case, no terminator

  std::string_view view() const { return {name, name_length}; }
};
static_assert(sizeof(SYMBOL_REC) == 85);
static_assert(offsetof(SYMBOL_REC, storage_kind) == 24);
static_assert(offsetof(SYMBOL_REC, line) == 32);
static_assert(offsetof(SYMBOL_REC, declared) == 38);
static_assert(offsetof(SYMBOL_REC, own_ref) == 40);
static_assert(offsetof(SYMBOL_REC, name_length) == 84);

// Kinds of routine-and-label records.
inline constexpr uint8_t kLabelUndefined = 0;
inline constexpr uint8_t kLabelHandler = 7;
inline constexpr uint8_t kLabelLine = 8;
inline constexpr uint8_t kLabelName = 9;
inline constexpr uint8_t kLabelRoutine = 10;  // a ROUTINE's name (not a label: no GOTO, DISPATCH only)

// Routine flag bits of a routine-and-label record.
inline constexpr uint8_t kRoutineOnce = 0x02;     // declared ONCE
inline constexpr uint8_t kRoutineHasRun = 0x04;   // a ONCE routine has run

// A routine-and-label record: the same make-up (the own reference and the name
// flags sit where a SYMBOL_REC has them, so symtab$insert serves both).
struct __attribute__((packed)) LABEL_REC {
  PCODE_INSTR* code;          // first instruction, or null
  SOURCE_LINE* source;        // first source line, or null
  const char* file_name;      // source file name (file-name list entry)
  uint8_t kind;               // kLabel*
  uint8_t local_state;        // 0 not yet referenced, 1 referenced, 2 referenced as local
  uint8_t routine_kind;       // routines: 1 ROUTINE, 2 PRIVATE, 3 SCOPED, 4 LOCAL
  uint8_t routine_flags;      // kRoutineOnce | kRoutineHasRun
  uint8_t spare[2];
  uint8_t name_flags;         // as SYMBOL_REC::name_flags
  uint8_t spare2;
  int32_t line_number;        // line within its file
  int32_t use_count;          // references
  int32_t own_ref;            // the record's offset
  char* caller;               // first calling routine of a local routine (owned)
  char* private_prefix;       // private prefix active at the first call (owned)
  int32_t* routine_locals;    // routines: the scoped variables END ROUTINE lists (owned), or null
  uint8_t reserved[16];
  uint8_t name_length;
  char name[];

  std::string_view view() const { return {name, name_length}; }
};
static_assert(sizeof(LABEL_REC) == 85);
static_assert(offsetof(LABEL_REC, kind) == offsetof(SYMBOL_REC, storage_kind));
static_assert(offsetof(LABEL_REC, name_flags) == offsetof(SYMBOL_REC, name_flags));
static_assert(offsetof(LABEL_REC, own_ref) == offsetof(SYMBOL_REC, own_ref));

// A name table: record area (bytes), index of offsets in name order.
struct NameTable {
  std::vector<unsigned char> area;  // records back to back
  std::vector<int32_t> index;       // offsets, ascending name order

  int32_t used() const { return static_cast<int32_t>(area.size()); }
  int32_t count() const { return static_cast<int32_t>(index.size()); }
  SYMBOL_REC* symbol(int32_t offset) { return reinterpret_cast<SYMBOL_REC*>(area.data() + offset); }
  LABEL_REC* label(int32_t offset) { return reinterpret_cast<LABEL_REC*>(area.data() + offset); }
};

// One list of reusable temporaries (set + data type).
struct TempList {
  std::vector<int32_t> refs;  // symbol references
  int32_t in_use = 0;         // how many the current stretch of code holds
};

// The compiled program.
struct PROGRAM_CTX {
  NameTable symbols;            // SCT and OCT
  NameTable labels;             // routine-and-label table
  QueueLinks instructions;      // the program's instructions (self-relative)
  QueueLinks sources;           // the program's SOURCE_LINE records
  uint32_t flags = 0;           // bit 0 set at creation
  uint64_t storage_size = 0;    // bytes to reserve for variables; 0: 8 MiB
  TempList temps[8];            // set (0 or 4) + data type
  bool changed = false;         // program-changed mark
  bool needs_fresh_start = false;
  PCODE_INSTR* entry = nullptr; // the program's entry instruction
  int32_t sentinel_ref = 0;     // the "9999999" line record
  void* handler_chain = nullptr;
  void* handler_chain_prev = nullptr;
  int32_t handler_depth = 0;

  PROGRAM_CTX() = default;
  PROGRAM_CTX(const PROGRAM_CTX&) = delete;
  PROGRAM_CTX& operator=(const PROGRAM_CTX&) = delete;
};

// The current program context (the last one made). REQUIRES: the table exists.
PROGRAM_CTX& current_program();
bool program$exists();

// Symbol references above this select the process-wide predefined table.
inline constexpr int32_t kPredefinedBase = 100000000;

// ---- name tables -----------------------------------------------------------

// Compares names as the index orders them.
int symtab$compare(std::string_view a, std::string_view b);
// symtab$search: 1 and the index position when found, else 0 and the insert position.
int symtab$search(const NameTable& table, std::string_view name, int32_t& index);
// symtab$insert: finds or inserts; 0 found, 1 inserted; the record's offset in out_ref.
int symtab$insert(NameTable& table, std::string_view name, int32_t& out_ref, int32_t& out_index);
// Counting of new names (new names get name-flag bit 4).
bool& symtab$counting();
int64_t& symtab$new_name_count();

// ---- symbols ----------------------------------------------------------------

// symbol$find_or_add: qualifies (mode 0) and finds or makes the symbol.
inline constexpr int kModeSource = 0;
inline constexpr int kModeInternal = 1;
SYMBOL_REC* symbol$find_or_add(std::string_view name, int dtype, int32_t& out_ref,
                               bool private_flag, bool mark_flag, int mode);
// symbol$record: resolves a reference (program offset or predefined entry).
SYMBOL_REC* symbol$record(int32_t ref);
// The current program's symbol table (null when there is none), kept by the
// program-context functions below. Records move when a name is inserted, so
// callers read the area through it each time and never keep a record.
extern NameTable* symbol_current_table;
// Changes whenever a value pointer (SYMBOL_REC::value) kept from before may
// no longer be the symbol's storage: storage given to a symbol that had
// none, a program's storage released, a program context made or freed.
// Whoever keeps value pointers across statements (the evaluator's decoded
// expressions) drops them when it changes.
extern uint64_t symbol_storage_epoch;
inline void symbol$storage_changed() { ++symbol_storage_epoch; }
// symbol$record for the interpreter's hot paths: a program reference inside
// the current table is found without the context and range checks' calls;
// every other reference takes symbol$record (and its failures).
inline SYMBOL_REC* symbol_record_fast(int32_t ref) {
  NameTable* t = symbol_current_table;
  if (t != nullptr && ref >= 0 && ref < t->used()) return t->symbol(ref);
  return symbol$record(ref);
}
// symbol$data_type: the record's type, or for dynamic the current value's type
// (3 when unset).
int symbol$data_type(int32_t ref);
// token$data_type: the data type a token class implies.
int token$data_type(int cls);
// The default numeric type of classes 30 and 31 (REAL unless an option set another).
int& program$default_numeric_type();
// symbol$declare_from_token / symbol$declare_name: declare a scalar variable.
int symbol$declare_from_token(int32_t& out_ref, int& out_dtype);
int symbol$declare_name(std::string_view name, int32_t& out_ref, int& out_dtype);
// symbol$new_for_block: a "for@nnnnn" symbol with a block of `size` bytes.
void* symbol$new_for_block(size_t size);
// symbol$entry_by_index: name and type of a listable symbol at an index
// position: 1 listed, 0 not, -1 beyond the end.
int symbol$entry_by_index(std::string& name, int kind, int& dtype, int index);
// The compile option whose state new symbols record in option bit 1.
bool& symbol$option_bit();
// Debugger fallback: an unknown qualified name is looked up unqualified.
bool& symbol$fallback_lookup();
// Source-name lookups counted for the compile statistics.
int64_t& symbol$lookup_count();
// References of routine-scoped names, listed while `listing` is on.
bool& symbol$listing_scoped();
std::vector<int32_t>& symbol$scoped_list();

// ---- prefixes ----------------------------------------------------------------

void symbol$set_routine_prefix(std::string_view routine);
void symbol$set_private_prefix(std::string_view routine);
void symbol$add_private_name(std::string_view name);
void symbol$set_module_prefix();  // from the current token
void symbol$set_module_prefix_text(std::string_view module);
void symbol$set_structure_prefix(std::string_view name);
void symbol$structure_prefix_on(bool on);
void symbol$set_cluster_prefix(std::string_view cluster);  // empty: none
void symbol$clear_routine_prefixes();
const std::string& symbol$routine_prefix();
const std::string& symbol$private_prefix();
const std::string& symbol$module_prefix();
const std::string& symbol$cluster_prefix();

// routine$save_text / routine$saved_text: one text of at most 511 characters;
// 14 when longer, else 0.
int routine$save_text(std::string_view text);
const std::string& routine$saved_text();

// ---- labels ------------------------------------------------------------------

// label$define: enters the current token as a label (line number or name).
// 1 on success (new flag, index position, record offset), 0 after a compile error.
int label$define(bool& is_new, int32_t& index, int32_t& out_ref);
// The last line-number value read by label$define.
int32_t& label$last_number();
// Formats a line number as its six-digit label name.
std::string label$line_name(int32_t number);
// routine$collect_unused: every routine never used, into the unused list.
struct UnusedEntry {
  std::string name;        // lower-cased, quotes as "`"
  int kind = 2;
  std::string file;
  int32_t line = 0;
};
void routine$collect_unused();
std::vector<UnusedEntry>& unused$list();
// routine$line_text: where an instruction is ("MAIN.3", "Immediate" ...).
std::string routine$line_text(PROGRAM_CTX& ctx, const PCODE_INSTR* instr);
// routine$name_of: the routine name of an instruction.
std::string routine$name_of(const PCODE_INSTR* instr);

// ---- program contexts ---------------------------------------------------------

void program$ctx_table_new();
void program$new_ctx();
void program$init_ctx(PROGRAM_CTX& ctx);
void deallocate$mcb(PROGRAM_CTX& ctx);
void program$ctx_table_free();

}  // namespace tv::compiler
