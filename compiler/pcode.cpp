// Instruction emission, the pending line, self-relative queues and the commit
// of a compiled line into the program.
#include "compiler/pcode.h"

#include <cstring>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "compiler/source_input.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

CompilePosition g_position;
PENDING_LINE g_pending;
InsertionPoints g_insertion;
bool g_last_from_include = false;
alignas(8) unsigned char g_template[kTemplateBytes];
alignas(8) unsigned char g_template2[kTemplateBytes];

char* addr(void* p) { return static_cast<char*>(p); }
// The element at a self-relative distance. Computed through an integer: the
// elements are separate blocks, so the result must not be taken as derived
// from `base` (its object bounds would not cover it).
char* at_distance(void* base, int64_t distance) {
  return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(distance));
}
QueueLinks* links(void* p) { return static_cast<QueueLinks*>(p); }

}  // namespace

// ---- queues -------------------------------------------------------------------

void queue_append(QueueLinks* head, void* element) {
  char* h = addr(head);
  char* t = at_distance(head, head->prev);  // tail (the head itself when empty)
  QueueLinks* e = links(element);
  e->next = h - addr(element);
  links(t)->next = addr(element) - t;
  e->prev = t - addr(element);
  head->prev = addr(element) - h;
}

void queue_insert_before(void* before, void* element) {
  char* b = addr(before);
  char* p = at_distance(before, links(before)->prev);
  QueueLinks* e = links(element);
  e->next = b - addr(element);
  e->prev = p - addr(element);
  links(p)->next = addr(element) - p;
  links(before)->prev = addr(element) - b;
}

void queue_remove(void* element) {
  QueueLinks* e = links(element);
  if (e->next == 0 && e->prev == 0) return;
  char* n = at_distance(element, e->next);
  char* p = at_distance(element, e->prev);
  links(p)->next = n - p;
  links(n)->prev = p - n;
  e->next = e->prev = 0;
}

void* queue_first(QueueLinks* head) {
  return head->next == 0 ? nullptr : at_distance(head, head->next);
}

void* queue_next(QueueLinks* head, void* element) {
  char* n = at_distance(element, links(element)->next);
  return n == addr(head) ? nullptr : n;
}

bool queue_empty(const QueueLinks* head) { return head->next == 0; }

// Moves every element of `from` (in order) in front of `before`, or to the
// tail of `tail_head` when `before` is null; `from` ends empty.
static void queue_move_all(QueueLinks* from, void* before, QueueLinks* tail_head) {
  while (void* e = queue_first(from)) {
    queue_remove(e);
    if (queue_empty(from)) from->next = from->prev = 0;
    if (before) queue_insert_before(before, e);
    else queue_append(tail_head, e);
  }
}

// After removals an emptied head must read as empty: its links point at itself.
static void normalize_head(QueueLinks* head) {
  if (head->next == 0 || head->prev == 0) head->next = head->prev = 0;
}

// ---- position and pending line -------------------------------------------------

CompilePosition& compile_position() { return g_position; }
PENDING_LINE& pending_line() { return g_pending; }
InsertionPoints& insertion_points() { return g_insertion; }
unsigned char* instruction_template() { return g_template; }
unsigned char* instruction_template2() { return g_template2; }
void commit$clear_include_run() { g_last_from_include = false; }

PCODE_INSTR* template_begin(unsigned char* tmpl, int16_t opcode) {
  std::memset(tmpl, 0, sizeof(PCODE_INSTR));
  auto* h = reinterpret_cast<PCODE_INSTR*>(tmpl);
  h->opcode = opcode;
  h->source_line = g_position.source_line;
  h->line_ref = g_position.line_ref;
  h->group_line_count = g_position.group_line_count;
  h->line_count = g_position.line_count;
  return h;
}

static PCODE_INSTR* emit_bytes(const unsigned char* bytes, size_t size) {
  auto* instr = static_cast<PCODE_INSTR*>(block_get(kPoolPcode, size));
  std::memcpy(instr, bytes, size);
  instr->next = instr->prev = 0;
  queue_append(&g_pending.instructions, instr);
  instr->flags = static_cast<uint8_t>((instr->flags & ~kInstrFirstOfStatement) |
                                      (g_pending.flags & 1));
  g_pending.flags &= static_cast<uint8_t>(~1);
  return instr;
}

int emit$instruction(unsigned char* tmpl, unsigned char* end) {
  ptrdiff_t size = end - tmpl;
  if (size < static_cast<ptrdiff_t>(sizeof(PCODE_INSTR)) ||
      size > static_cast<ptrdiff_t>(kTemplateBytes)) {
    compiler_sys_fail("copy() length unreasonable: " + std::to_string(size));
  }
  emit_bytes(tmpl, static_cast<size_t>(size));
  return 1;
}

PCODE_INSTR* emit$opcode(int opcode, int n) {
  if (n < 0 || n > static_cast<int>(kTemplateBytes - sizeof(PCODE_INSTR)))
    compiler_sys_fail("copy() length unreasonable: " + std::to_string(n));
  // Built on a local header: both templates may hold half-built instructions.
  unsigned char header[sizeof(PCODE_INSTR)];
  template_begin(header, static_cast<int16_t>(opcode & 0xFF));
  size_t size = sizeof(PCODE_INSTR) + static_cast<size_t>(n);
  auto* instr = static_cast<PCODE_INSTR*>(block_get(kPoolPcode, size));
  std::memcpy(instr, header, sizeof header);
  queue_append(&g_pending.instructions, instr);
  instr->flags = static_cast<uint8_t>(g_pending.flags & 1);
  g_pending.flags &= static_cast<uint8_t>(~1);
  return instr;
}

PCODE_INSTR* pending_last_instruction() {
  if (queue_empty(&g_pending.instructions)) return nullptr;
  return reinterpret_cast<PCODE_INSTR*>(at_distance(&g_pending.instructions, g_pending.instructions.prev));
}

static void free_queue(QueueLinks* head) {
  while (void* e = queue_first(head)) {
    queue_remove(e);
    normalize_head(head);
    block_free(e);
  }
  head->next = head->prev = 0;
}

void pending$free_instructions() { free_queue(&g_pending.instructions); }

void compile$discard_line() {
  free_queue(&g_pending.instructions);
  free_queue(&g_pending.sources);
}

void pcode_free(void* block) { block_free(block); }

namespace {
ExpressionCompiler g_expression_compiler = nullptr;
}

void set_expression_compiler(ExpressionCompiler compiler) { g_expression_compiler = compiler; }

int compile$expression(int type, int32_t& out) {
  if (g_expression_compiler) return g_expression_compiler(type, out);
  return compile_error_here(status::NOTYETSUP);
}

SOURCE_LINE* source_line_new(const char* text, int32_t length, int32_t line_number,
                             const char* file_name) {
  if (length < 0) compiler_sys_fail("copy() length unreasonable: " + std::to_string(length));
  auto* s = static_cast<SOURCE_LINE*>(block_get(kPoolSource, static_cast<size_t>(length) + 51));
  s->line_number = line_number;
  s->file_name = file_name;
  s->text_length = length;
  if (length) std::memcpy(s->text, text, static_cast<size_t>(length));
  s->text[length] = '\0';
  return s;
}

void compile$commit_line(int kind) {
  PROGRAM_CTX& ctx = current_program();
  const int depth = include$depth();
  for (void* e = queue_first(&g_pending.sources); e; e = queue_next(&g_pending.sources, e)) {
    auto* s = static_cast<SOURCE_LINE*>(e);
    s->line_ref = g_position.line_ref;
    s->group_line_count = g_position.group_line_count;
    s->line_count = g_position.line_count;
    s->flags &= static_cast<uint8_t>(~(kLineFailed | kLineSentinel | kLineIncludeFirst | kLineIncludeMore));
    if (kind == 6) s->flags |= kLineFailed;
    if (depth != 0) {
      if (!g_last_from_include) {
        s->flags |= kLineIncludeFirst;
        if (depth > 1) s->flags |= kLineIncludeMore;
      } else {
        s->flags |= kLineIncludeMore;
      }
    }
    g_last_from_include = depth != 0;
  }
  queue_move_all(&g_pending.sources, g_insertion.source, &ctx.sources);
  queue_move_all(&g_pending.instructions, g_insertion.instruction, &ctx.instructions);
  g_pending.sources.next = g_pending.sources.prev = 0;
  g_pending.instructions.next = g_pending.instructions.prev = 0;
}

SavedPending pending$save() {
  SavedPending saved;
  // Detach the queues: the first element becomes a free-standing ring.
  auto detach = [](QueueLinks* head) -> void* {
    void* first = queue_first(head);
    if (!first) return nullptr;
    // Make a ring of the elements without the head: link tail to first.
    char* f = static_cast<char*>(first);
    char* t = at_distance(head, head->prev);
    reinterpret_cast<QueueLinks*>(t)->next = f - t;
    reinterpret_cast<QueueLinks*>(f)->prev = t - f;
    head->next = head->prev = 0;
    return first;
  };
  saved.first_instr = detach(&g_pending.instructions);
  saved.first_source = detach(&g_pending.sources);
  return saved;
}

void pending$restore(const SavedPending& saved) {
  compile$discard_line();
  auto attach = [](QueueLinks* head, void* first) {
    if (!first) return;
    char* h = reinterpret_cast<char*>(head);
    char* f = static_cast<char*>(first);
    char* t = at_distance(f, reinterpret_cast<QueueLinks*>(f)->prev);
    head->next = f - h;
    head->prev = t - h;
    reinterpret_cast<QueueLinks*>(f)->prev = h - f;
    reinterpret_cast<QueueLinks*>(t)->next = h - t;
  };
  attach(&g_pending.instructions, saved.first_instr);
  attach(&g_pending.sources, saved.first_source);
}

}  // namespace tv::compiler
