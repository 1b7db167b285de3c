// Console, screen and message statements. DELAY waits on the monotonic clock
// in 10 ms steps and ends early at a break.
#include "interp/console_handlers.h"

#include <cstring>
#include <string>
#include <string_view>

#include "compiler/console_statements.h"
#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "compiler/print_parser.h"
#include "interp/ask_set_hooks.h"
#include "interp/command_line.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/program_control.h"
#include "interp/routine_calls.h"
#include "interp/run_timer.h"
#include "numeric/real.h"
#include "platform/std_stream.h"
#include "runtime/clock_dates.h"
#include "runtime/descriptor.h"
#include "runtime/dynamic_value.h"
#include "runtime/pass_process.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::interp {

namespace {

constexpr int64_t kUnlockAbove = 299;        // hundredths: longer waits release records first
constexpr int64_t kLongWaitAbove = 359'999;  // an hour or more: the PASS child is ended too
constexpr int64_t kMessageHold = 300;        // hundredths a DELAY message is held

template <typename Ops>
Ops read_operands(const compiler::PCODE_INSTR* instr) {
  Ops ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  return ops;
}

int32_t integer_of(int32_t ref) {
  int32_t v = 0;
  std::memcpy(&v, symbol_value(ref), sizeof v);
  return v;
}

ChannelServiceHooks& hooks() { return channel_service_hooks(); }

void check(int st) {
  if (st != 0) runtime::signal_error(st);
}

// The message being built and its flags.
std::string g_buffer;
uint8_t g_flags = 0;
MessageLineOut g_message_out = nullptr;

// A value as the message shows it: an INTEGER, a REAL with 16 digits, a STRING.
std::string value_text(int32_t ref, int dtype) {
  void* value = symbol_value(ref);
  if (dtype == 0) {
    auto* d = static_cast<runtime::DESC_S*>(value);
    dtype = d->dynamic_type;
    if (dtype == 1) return std::to_string(runtime::dynamic_integer(d));
    if (dtype != 3) return std::string();
  }
  if (dtype == 3) return std::string(string$value(ref));
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  runtime::str$value_view(&d, dtype, value);
  int32_t n = 0;
  char* text = nullptr;
  runtime::str$text(&d, &n, &text);
  std::string out(text ? text : "", static_cast<size_t>(n > 0 ? n : 0));
  runtime::str$free(&d);
  return out;
}

}  // namespace

void set_message_line_out(MessageLineOut out) { g_message_out = out; }

MessageLine& message$line() {
  static MessageLine line;
  return line;
}

int64_t delay$hundredths(int64_t whole, int64_t fraction) {
  // seconds x 100, rounded half away from zero: the fraction's 1e-16 units
  // give hundredths at 1e14 each.
  constexpr int64_t kUnit = 100'000'000'000'000;  // 1e14
  if (whole < 0 || (whole == 0 && fraction < 0)) return 0;
  if (whole > INT64_MAX / 100 - 1) return INT64_MAX;
  int64_t h = whole * 100 + fraction / kUnit;
  if (fraction % kUnit >= kUnit / 2) ++h;
  return h;
}

void console$wait_pending_delay() {
  MessageLine& line = message$line();
  const int64_t deadline = line.hold_until;
  line.hold_until = 0;
  // Only a window's message line holds the screen; headless the line went
  // to standard error and nothing waits.
  if (deadline == 0 || g_message_out == nullptr) return;
  const int64_t left = deadline - runtime::elapsed_centiseconds();
  if (left <= 0) return;
  if (hooks().refresh) hooks().refresh();  // what was printed shows while the message stands
  runtime::wait_centiseconds(left > kMessageHold ? kMessageHold : left);
}

// REFRESH: the whole console is drawn again (without a window: its output
// is flushed).
void pcode$refresh() {
  console$wait_pending_delay();
  if (hooks().refresh) hooks().refresh();
  pcode$current = next_instruction(pcode$current);
}

void pcode$frame() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::FrameOperands>(instr);
  console$wait_pending_delay();
  if (ops.on) {
    if (hooks().redraw_frame) hooks().redraw_frame();
  } else if (hooks().clear_region) {
    hooks().clear_region(-1, -1, -1, -1, -1);
  }
  pcode$current = next_instruction(instr);
}

void pcode$clear() {
  console$wait_pending_delay();
  if (hooks().clear_region) hooks().clear_region(-1, -1, -1, -1, -1);
  pcode$current = next_instruction(pcode$current);
}

void pcode$clear_area() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::ClearAreaOperands>(instr);
  int32_t a[4];
  for (int i = 0; i < 4; ++i) a[i] = integer_of(ops.area[i]);
  console$wait_pending_delay();
  if (ops.box) {
    if (hooks().box_region) hooks().box_region(a[0], a[1], a[2], a[3], ops.attributes);
  } else if (hooks().clear_region) {
    hooks().clear_region(a[0], a[1], a[2], a[3], ops.attributes);
  }
  pcode$current = next_instruction(instr);
}

void pcode$cursor_at() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::CursorAtOperands>(instr);
  if (!hooks().at_position) runtime::signal_error(status::NOTYETSUP);
  check(hooks().at_position(integer_of(ops.row), integer_of(ops.column)));
  pcode$current = next_instruction(instr);
}

void pcode$message_start() {
  const auto ops = read_operands<compiler::MessageStartOperands>(pcode$current);
  g_buffer.clear();
  g_flags = ops.flags;
  pcode$current = next_instruction(pcode$current);
}

void pcode$message_item() {
  const auto ops = read_operands<compiler::MessageItemOperands>(pcode$current);
  if (ops.value >= 0 && ops.dtype != compiler::kPrintNoItem && g_buffer.size() < kMessageMax) {
    const std::string text = value_text(ops.value, ops.dtype);
    g_buffer.append(text, 0, kMessageMax - g_buffer.size());
    if (ops.separator == compiler::kSepComma && !text.empty() && g_buffer.back() != ' ' &&
        g_buffer.size() < kMessageMax)
      g_buffer.push_back(' ');
  }
  pcode$current = next_instruction(pcode$current);
}

void pcode$message_end() {
  MessageLine& line = message$line();
  line.text = g_buffer;
  line.error = (g_flags & compiler::kMessageError) != 0;
  line.hold_until = (g_flags & compiler::kMessageDelay) ? runtime::elapsed_centiseconds() + kMessageHold : 0;
  if (g_message_out != nullptr) {
    g_message_out(g_buffer, line.error, (g_flags & compiler::kMessageDelay) != 0);
  } else {
    // No window shows a message line: the line goes to standard error.
    const std::string out = g_buffer + "\n";
    (void)platform::std_write(platform::kStdErr, out.data(), out.size());
  }
  if (line.error) call_stack().routine_result = 1;
  pcode$current = next_instruction(pcode$current);
}

void pcode$close() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::CloseOperands>(instr);
  if (ops.channel == compiler::kCloseAll || ops.channel == compiler::kCloseAllTables) {
    if (ops.channel == compiler::kCloseAll && hooks().close_all) check(hooks().close_all());
    if (end_hooks().close_all_structures) end_hooks().close_all_structures();
  } else {
    if (!hooks().close_channel) runtime::signal_error(status::NOTYETSUP);
    check(hooks().close_channel(integer_of(ops.channel)));
  }
  pcode$current = next_instruction(instr);
}

void pcode$delay() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::DelayOperands>(instr);
  if (hooks().refresh) hooks().refresh();
  if (hooks().flush_text_files) hooks().flush_text_files();
  if (ops.seconds < 0) {
    // DELAY alone waits for Enter at a window; without one it returns at once.
    if (hooks().wait_for_enter) hooks().wait_for_enter();
    pcode$current = next_instruction(instr);
    return;
  }
  numeric::REAL seconds{};
  std::memcpy(&seconds, symbol_value(ops.seconds), sizeof seconds);
  const int64_t hundredths = delay$hundredths(seconds.whole, seconds.fraction);
  if (hundredths > kUnlockAbove && structure_ask_hooks().unlock_all_structures)
    structure_ask_hooks().unlock_all_structures();
  if (hundredths > kLongWaitAbove) runtime::kill_pass_process();
  wait_centiseconds_or_deadline(hundredths);  // a break ends it early
  end_if_past_deadline();
  pcode$current = next_instruction(instr);
}

}  // namespace tv::interp
