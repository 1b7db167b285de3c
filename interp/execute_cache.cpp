// The EXECUTE code cache.
#include "interp/execute_cache.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "compiler/immediate_text.h"
#include "interp/dispatch.h"
#include "interp/routine_calls.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {

struct Slot {
  int64_t serial = 0;                          // SID of the compiled text; 0 free
  std::unique_ptr<compiler::QueueLinks> code;  // the compiled list (head at a fixed address)
  compiler::PCODE_INSTR* first = nullptr;      // its first instruction
  bool keep = false;                           // the text declared a routine: never evicted
};

// The EXECUTE statement that entered a call level, with the level's return
// point: a later call at the same depth has another return point, so a record
// left behind by a level that has ended is never taken for the new one.
struct EnteredBy {
  const compiler::PCODE_INSTR* return_point = nullptr;
  const compiler::PCODE_INSTR* statement = nullptr;
};

struct Cache {
  std::array<Slot, kExecuteSlots + 1> slots;  // 1..199; 0 unused
  int current = 0;
  ExecuteCounters counters;
  ExecuteHooks hooks;
  std::array<EnteredBy, kMaxCallDepth + 1> entered_by;  // by call depth
};

Cache& cache() {
  static Cache c;
  return c;
}

std::string_view text_of(runtime::DESC_S* d) {
  char* text = nullptr;
  int32_t length = 0;
  runtime::str$text(d, &length, &text);
  return text != nullptr ? std::string_view(text, static_cast<size_t>(length)) : std::string_view();
}

}  // namespace

ExecuteCounters& execute$counters() { return cache().counters; }
int execute$current_slot() { return cache().current; }
int64_t execute$slot_serial(int slot) {
  return slot >= 1 && slot <= kExecuteSlots ? cache().slots[static_cast<size_t>(slot)].serial : 0;
}
ExecuteHooks& execute_hooks() { return cache().hooks; }

void execute$free_slot(int slot) {
  Slot& s = cache().slots[static_cast<size_t>(slot)];
  if (s.code) compiler::immediate_code$free(*s.code);
  s.code.reset();
  s.first = nullptr;
  s.serial = 0;
  s.keep = false;
}

void execute$free_all() {
  for (int i = 1; i <= kExecuteSlots; ++i)
    if (cache().slots[static_cast<size_t>(i)].code) execute$free_slot(i);
  cache().current = 0;
  cache().entered_by.fill({});
}

int execute$cache_slot() {
  Cache& c = cache();
  for (int i = 1; i <= kExecuteSlots; ++i)
    if (!c.slots[static_cast<size_t>(i)].code) return i;
  for (int n = 1; n <= kExecuteSlots; ++n) {
    const int i = (c.current + n - 1) % kExecuteSlots + 1;
    if (c.slots[static_cast<size_t>(i)].keep) continue;
    execute$free_slot(i);
    return i;
  }
  runtime::signal_error(status::MANYGOSUBS);
}

void execute$call(int slot) {
  Cache& c = cache();
  if (c.hooks.enter_call == nullptr) runtime::signal_error_text(status::NOTYETSUP, "EXECUTE");
  compiler::PCODE_INSTR* first = c.slots[static_cast<size_t>(slot)].first;
  compiler::PCODE_INSTR* back = next_instruction(pcode$current);
  // An EXECUTE inside EXECUTE text stands for the statement that runs that
  // text: the one with a source line.
  const compiler::PCODE_INSTR* statement = pcode$current;
  if (statement->line_ref < 0)
    if (const compiler::PCODE_INSTR* outer = execute$statement_running()) statement = outer;
  c.hooks.enter_call(first, back);
  const CallStack& stack = call_stack();
  if (stack.depth >= 1 && stack.depth <= kMaxCallDepth && stack.levels[stack.depth].return_point == back)
    c.entered_by[static_cast<size_t>(stack.depth)] = {back, statement};
  pcode$current = first;
}

const compiler::PCODE_INSTR* execute$statement_running() {
  const Cache& c = cache();
  const CallStack& stack = call_stack();
  for (int32_t level = std::min(stack.depth, kMaxCallDepth); level >= 1; --level) {
    const EnteredBy& e = c.entered_by[static_cast<size_t>(level)];
    if (e.statement != nullptr && e.return_point == stack.levels[level].return_point) return e.statement;
  }
  return nullptr;
}

int execute$statement(runtime::DESC_S* text, int32_t& remembered_slot, bool check_only) {
  Cache& c = cache();
  ++c.counters.executions;
  const int64_t serial = runtime::descriptor_serial(text);
  int found = 0;
  if (remembered_slot >= 1 && remembered_slot <= kExecuteSlots && remembered_slot == c.current &&
      c.slots[static_cast<size_t>(remembered_slot)].code && c.slots[static_cast<size_t>(remembered_slot)].serial == serial) {
    found = remembered_slot;
  } else {
    for (int i = 1; i <= kExecuteSlots; ++i) {
      const Slot& s = c.slots[static_cast<size_t>(i)];
      if (s.code && s.serial == serial) {
        found = i;
        break;
      }
    }
  }
  if (found == 0) {
    auto head = std::make_unique<compiler::QueueLinks>();
    compiler::PCODE_INSTR* first = nullptr;
    bool declares = false;
    const int st = compiler::compile$immediate_text(*head, first, declares, text_of(text));
    if (st == kExecuteNothing) return kExecuteNothing;
    if (st != 0) {
      if (check_only) return st;
      runtime::signal_error_text(status::EXPRINVALID, text_of(text));
    }
    ++c.counters.compilations;
    // The new code is freed if no slot can take it (197 raised).
    struct Release {
      compiler::QueueLinks* list;
      ~Release() {
        if (list) compiler::immediate_code$free(*list);
      }
    } release{head.get()};
    found = execute$cache_slot();
    release.list = nullptr;
    Slot& s = c.slots[static_cast<size_t>(found)];
    s.code = std::move(head);
    s.first = first;
    s.serial = serial;
    s.keep = declares;
    remembered_slot = found;
  }
  c.current = found;
  if (!check_only) execute$call(found);
  return 0;
}

}  // namespace tv::interp
