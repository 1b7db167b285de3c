// Instruction records (PCODE_INSTR), source-line records (SOURCE_LINE), the
// pending code of the line under compilation (PENDING_LINE) and emission.
// Statement parsers and the code generator emit through here; the line
// drivers commit or discard; the interpreter and debugger read the header.
// Interpreter thread only.
//
// Self-relative queues: a head and its elements are linked by signed 64-bit
// distances (next, prev) between their addresses; the head counts as an
// element. An empty head has both links 0. Invariants:
//  (1) for every element E in a queue, (E + E.next).prev == E - (E + E.next).
//  (2) an element that belongs to no queue has next == prev == 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tv::compiler {

// Opcodes the compiler front end emits itself; the interpreter's opcode table
// gives every opcode a handler. Stored in run files -- never renumber.
enum Opcode : int16_t {
  OP_IMM_END = 0,         // end of an immediate statement
  OP_END = 1,             // END (the sentinel line)
  OP_CONSOLE_COMMAND = 6, // a "$" command line
  OP_CMPERR = 11,         // a statement that failed to compile
  OP_NOP = 12,
  OP_LABEL = 184,
  OP_MAX = 216,
};

// A queue head and the first 16 bytes of every queued record.
struct QueueLinks {
  int64_t next = 0;  // bytes from this element to the next
  int64_t prev = 0;  // bytes from this element to the previous
};
static_assert(sizeof(QueueLinks) == 16);

struct SOURCE_LINE;

// One compiled instruction: this 48-byte header, then the opcode's operands
// packed without padding. Allocated at exactly its emitted size.
struct __attribute__((packed)) PCODE_INSTR {
  int64_t next;              // self-relative link (0: in no list)
  int64_t prev;              // self-relative link
  SOURCE_LINE* source_line;  // the physical line being compiled at emission
  int32_t line_ref;          // routine-and-label record offset; 0 none, -1 prompt, -2 EXECUTE
  int16_t group_line_count;  // physical lines since the last label/routine header
  int16_t line_count;        // physical lines since the last numbered line/label/header
  int32_t profile_time;      // hundredths of a second, kept by the stepping loop
  int32_t profile_count;     // times run by the stepping loop
  uint8_t reserved[4];       // zero
  uint8_t flags;             // bit 0 first of statement, bit 4 breakpoint
  uint8_t spare;             // zero
  int16_t opcode;            // 0..216
  unsigned char operands[];  // per-opcode layout
};
static_assert(sizeof(PCODE_INSTR) == 48);
static_assert(offsetof(PCODE_INSTR, source_line) == 16);
static_assert(offsetof(PCODE_INSTR, line_ref) == 24);
static_assert(offsetof(PCODE_INSTR, group_line_count) == 28);
static_assert(offsetof(PCODE_INSTR, line_count) == 30);
static_assert(offsetof(PCODE_INSTR, profile_time) == 32);
static_assert(offsetof(PCODE_INSTR, profile_count) == 36);
static_assert(offsetof(PCODE_INSTR, flags) == 44);
static_assert(offsetof(PCODE_INSTR, opcode) == 46);

inline constexpr uint8_t kInstrFirstOfStatement = 0x01;
inline constexpr uint8_t kInstrBreakpoint = 0x10;

// Operand layouts of the opcodes emitted here; one layout per opcode.
struct __attribute__((packed)) CmperrOperands {
  int32_t status;  // the compile error, raised when the instruction runs
};
static_assert(sizeof(CmperrOperands) == 4);

struct __attribute__((packed)) ConsoleCommandOperands {
  int32_t length;     // text length
  uint8_t unused[8];  // zero
  char text[];        // the line from the "$"
};
static_assert(sizeof(ConsoleCommandOperands) == 12);

// A jump target operand: always 64 bits, filled by the post-compile passes.
using JumpTarget = int64_t;
static_assert(sizeof(JumpTarget) == 8);

// SOURCE_LINE flag bits.
inline constexpr uint8_t kLineFailed = 0x01;         // its statement failed to compile
inline constexpr uint8_t kLineSentinel = 0x02;       // the sentinel line ending every program
inline constexpr uint8_t kLineIncludeFirst = 0x04;   // first of a run of include lines
inline constexpr uint8_t kLineIncludeMore = 0x08;    // further include line (or nested >= 2)

// One physical source line, kept beside the code. A block of text length +
// 51 bytes; the text is NUL-terminated.
struct __attribute__((packed)) SOURCE_LINE {
  int64_t next;             // self-relative link
  int64_t prev;             // self-relative link
  int32_t line_ref;         // copied from the statement's position at commit
  int16_t group_line_count; // idem
  int16_t line_count;       // idem
  uint8_t flags;            // kLine* bits; bits 4-7 kept
  uint8_t spare[3];
  int32_t line_number;      // physical line number within its file
  const char* file_name;    // entry of the file-name list (outlives the include)
  int32_t text_length;      // bytes of text, without the NUL
  uint8_t spare2[6];
  char text[];              // text_length bytes and a NUL
};
static_assert(sizeof(SOURCE_LINE) == 50);
static_assert(offsetof(SOURCE_LINE, line_number) == 28);
static_assert(offsetof(SOURCE_LINE, file_name) == 32);
static_assert(offsetof(SOURCE_LINE, text_length) == 40);

// The pending code of the line under compilation.
struct PENDING_LINE {
  QueueLinks instructions;  // queue of PCODE_INSTR
  QueueLinks sources;       // queue of SOURCE_LINE
  uint8_t flags = 0;        // bit 0: the next instruction emitted starts a statement
};

// ---- self-relative queues ------------------------------------------------

// Appends `element` (whose first 16 bytes are QueueLinks) at the tail of `head`.
void queue_append(QueueLinks* head, void* element);
// Inserts `element` in front of `before`, which is in some queue (or is a head).
void queue_insert_before(void* before, void* element);
// Unlinks `element` from its queue and clears its links.
void queue_remove(void* element);
// First element, or null when empty; next element after `e`, or null at the head.
void* queue_first(QueueLinks* head);
void* queue_next(QueueLinks* head, void* element);
bool queue_empty(const QueueLinks* head);

// ---- the current position and the pending line ---------------------------

// The compiler's current position: what every emitter writes into the header.
struct CompilePosition {
  SOURCE_LINE* source_line = nullptr;  // current SOURCE_LINE
  int32_t line_ref = 0;                // current line reference
  int16_t group_line_count = 0;        // grows for every physical line read
  int16_t line_count = 0;              // idem
};
CompilePosition& compile_position();
PENDING_LINE& pending_line();

// The instruction templates: the first for statement parsers, the second for
// the compile-error and watch instructions. Each holds the longest instruction
// (header, 16384 bytes of text and its fixed operands).
inline constexpr size_t kTemplateBytes = 48 + 16384 + 256;
unsigned char* instruction_template();
unsigned char* instruction_template2();

// Clears a template's header and stores the opcode and position fields.
PCODE_INSTR* template_begin(unsigned char* tmpl, int16_t opcode);

// A statement's place kept for a report made after the compile (a cluster or
// group named but never declared): an instruction header with the position
// of the statement that was being compiled when it was taken, so
// compile$post_error names that file, line and routine line.
struct CompilePlace {
  alignas(8) unsigned char header[sizeof(PCODE_INSTR)] = {};
  bool taken = false;
  void take_current() {
    template_begin(header, OP_IMM_END);
    taken = true;
  }
  // The header to report at; null when no place was taken.
  const PCODE_INSTR* instruction() const {
    return taken ? reinterpret_cast<const PCODE_INSTR*>(header) : nullptr;
  }
};

// emit$instruction: copies the template's first (end - template) bytes into a
// new instruction, appends it to the pending queue and moves the pending
// first-of-statement bit into it. REQUIRES: template <= end <= template +
// kTemplateBytes (a negative size is an internal failure). Returns 1.
int emit$instruction(unsigned char* tmpl, unsigned char* end);

// emit$operands: an instruction of the opcode whose operands are the bytes of
// ops (a packed operand struct), built in the first template. Returns 1.
template <class Operands>
int emit$operands(int16_t opcode, const Operands& ops) {
  unsigned char* t = instruction_template();
  template_begin(t, opcode);
  std::memcpy(t + sizeof(PCODE_INSTR), &ops, sizeof ops);
  return emit$instruction(t, t + sizeof(PCODE_INSTR) + sizeof ops);
}

// emit$opcode: a header-only instruction followed by n zeroed operand bytes.
PCODE_INSTR* emit$opcode(int opcode, int n);

// The last instruction emitted into the pending queue (null when empty).
PCODE_INSTR* pending_last_instruction();

// compile$commit_line: moves the pending code in front of the insertion
// points; kind 6 marks the line's source records as failed.
void compile$commit_line(int kind);
// compile$discard_line: frees every pending instruction and source record.
void compile$discard_line();
// Frees only the pending instructions (compile errors keep the source lines).
void pending$free_instructions();

// pending$save / pending$restore: take the pending queues out (leaving them
// empty) and put them back.
struct SavedPending {
  void* first_instr = nullptr;
  void* first_source = nullptr;
};
SavedPending pending$save();
void pending$restore(const SavedPending& saved);

// The insertion points of compile$commit_line (set by the line drivers);
// null means the tail of the program's lists.
struct InsertionPoints {
  PCODE_INSTR* instruction = nullptr;
  SOURCE_LINE* source = nullptr;
};
InsertionPoints& insertion_points();

// Whether the previously committed line came from an include (cleared by the
// include directive each time it opens a file).
void commit$clear_include_run();

// compile$expression: compiles the expression at the current token (parse,
// checks, optional coercion to `type` 1..3, code generation into the pending
// queue) and stores its value reference in `out`; 1, or 0 after a compile
// error. The expression layer installs the compiler; until then every call is
// compile error 270 at the current token.
using ExpressionCompiler = int (*)(int type, int32_t& out);
void set_expression_compiler(ExpressionCompiler compiler);
int compile$expression(int type, int32_t& out);

// Frees an instruction or source record block (pool 3 / pool 7).
void pcode_free(void* block);
// A SOURCE_LINE for a text; the caller links it.
SOURCE_LINE* source_line_new(const char* text, int32_t length, int32_t line_number,
                             const char* file_name);

}  // namespace tv::compiler
