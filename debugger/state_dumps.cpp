// State dumps: a statement's place with its source text, the call-stack
// listing that HALT, BREAK and the debug facility's "calls" print, and
// DUMP's dump of one string.
#include <string>

#include "channels/channel_table.h"
#include "channels/print_path.h"
#include "compiler/symbol_table.h"
#include "debugger/debugger.h"
#include "interp/dispatch.h"
#include "interp/exception_handlers.h"
#include "interp/routine_calls.h"
#include "interp/run_loop.h"
#include "runtime/console_output.h"
#include "runtime/descriptor.h"
#include "runtime/message_output.h"

namespace tv::debugger {

namespace {

std::string place_text(const compiler::PCODE_INSTR* i) {
  if (!compiler::program$exists()) return "Immediate";
  return compiler::routine$line_text(compiler::current_program(), i);
}

// One listing line: a place with its source text.
std::string place_line(const compiler::PCODE_INSTR* i) { return dump$statement_place(i, 0) + "\n"; }

}  // namespace

std::string dump$statement_place(const compiler::PCODE_INSTR* i, int indent) {
  std::string out(indent > 0 ? size_t(indent) : 0, ':');
  out += place_text(i);
  out += ":  ";
  if (i == nullptr || i->line_ref < 0 || i->source_line == nullptr) {
    out += "Immediate";
    return out;
  }
  const compiler::SOURCE_LINE* line = i->source_line;
  std::string_view text(line->text, line->text_length > 0 ? size_t(line->text_length) : 0);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  out += text;
  return out;
}

std::string dump$call_stack(int32_t depth) {
  const compiler::PCODE_INSTR* current = interp::pcode$current;
  if (current == nullptr) return {};
  const interp::CallStack& stack = interp::call_stack();
  std::string out = "\n------ Call Stack Depth: " + std::to_string(stack.depth) + " ------\n";
  if (current->line_ref >= 0) out += "Current: " + place_line(current);
  if (const compiler::PCODE_INSTR* stopped = interp::step$controls().break_position;
      stopped != nullptr && stopped != current)
    out += place_line(stopped);
  if (const compiler::PCODE_INSTR* handler = interp::handler_chain())
    out += "Exception handler: " + place_line(handler);
  const interp::PendingException& pending = interp::pending_exception();
  if ((pending.flags & interp::kHandlerActive) && pending.chain != nullptr && pending.chain != interp::handler_chain())
    out += "Prior Exception handler: " + place_line(pending.chain);
  const int32_t last = depth > 0 && stack.depth - depth > 0 ? stack.depth - depth + 1 : 1;
  for (int32_t level = stack.depth; level >= last; --level) {
    const compiler::PCODE_INSTR* point = stack.levels[level].return_point;
    out += "Level " + std::to_string(level) + ": " + (point ? place_line(point) : std::string("\n"));
  }
  out += "------  End of Call Stack  ------\n\n";
  return out;
}

void dump$call_stack_to(int lun, int32_t depth) {
  const std::string text = dump$call_stack(depth);
  if (text.empty()) return;
  if (lun == 0) {
    (void)runtime::console_write(text);
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    (void)channels::lun$print_text(lun, std::string_view(text).substr(start, stop - start), 2);
    start = stop + 1;
  }
}

int dump$string(int32_t channel, std::string_view name, const runtime::DESC_S* d) {
  int lun = runtime::current_output_lun();
  if (channel >= 0) {
    if (const int st = channels::user_channel_lun(channel, &lun); st != 0) return st;
  }
  char* text = nullptr;
  int32_t length = 0;
  runtime::str$text(const_cast<runtime::DESC_S*>(d), &length, &text);
  const auto address = reinterpret_cast<uintptr_t>(text);
  const int saved = runtime::current_output_lun();
  runtime::set_current_output_lun(lun);
  runtime::fao$print(
      runtime::literal_descriptor("!/!AD Len:!SL Alloc:!SL SID:(!SL,!SL) BASE_SID:!SL Loc '!AD' memptr:(!XL,!XL)!/"),
      int32_t(name.size()), name.data(), length, int32_t(d->capacity), int32_t(d->SID >> 32),
      int32_t(d->SID & 0xFFFFFFFF), int32_t(d->base_sid), int32_t(1), &d->state, uint32_t(uint64_t(address) >> 32),
      uint32_t(address & 0xFFFFFFFF));
  (void)runtime::hex_dump(length, text);
  runtime::set_current_output_lun(saved);
  return 0;
}

}  // namespace tv::debugger
