// The run timer thread, the maximum run time, position publishing, the "$"
// commands and START TIMER. The protocol between the timer and the
// interpreter thread is numbered in run_timer.h.
#include "interp/run_timer.h"

#include <cstdio>
#include <cstring>

#include "compiler/symbol_table.h"
#include "interp/dispatch.h"
#include "interp/routine_calls.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "platform/clock.h"
#include "platform/futex.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/std_stream.h"
#include "platform/thread.h"
#include "runtime/clock_dates.h"
#include "runtime/message_output.h"
#include "runtime/program_exit.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

std::atomic<int32_t> published_stack_depth{0};

namespace {

constexpr int64_t kTickMs = 100;
constexpr int64_t kPurgeEveryMs = 3'600'000;
constexpr size_t kLabelMax = 255;
constexpr size_t kStackTextMax = 2048;
constexpr int32_t kStackEntriesMax = 255;

RunTimerHooks g_hooks;

// Written by the timer thread, read by anyone.
std::atomic<int64_t> g_hundredths{0};
std::atomic<int32_t> g_tenths{0};
int32_t g_last_tenths = -1;       // timer thread only
int64_t g_last_purge_ms = 0;      // timer thread only
bool g_swept = false;             // timer thread only: the first sweep is done

// Maximum run time, invariant (3).
std::atomic<int64_t> g_max_runtime{kNoMaximumRunTime};
std::atomic<int32_t> g_deadline_passed{0};  // 1 once the timer has announced the end

// The handed-over command, invariant (2).
std::atomic<int32_t> g_pending_command{0};

// Interpreter thread only.
int64_t g_published_pauses = -1;

// The START TIMER reference, in milliseconds of the elapsed clock.
int64_t g_timer_reference = 0;

// The thread.
platform::ThreadHandle g_thread{};
bool g_running = false;
uint32_t g_stop_word = 0;         // 1 asks the thread to end (futex word)
thread_local bool g_on_timer_thread = false;

struct CommandName {
  const char* text;
  DollarCommand command;
};
constexpr CommandName kCommands[] = {
    {"$show all", DollarCommand::kShowAll},   {"$debug on", DollarCommand::kDebugOn},
    {"$debug off", DollarCommand::kDebugOff}, {"$stats on", DollarCommand::kStatsOn},
    {"$stats off", DollarCommand::kStatsOff}, {"$list stats", DollarCommand::kListStats},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool begins_with_nocase(std::string_view value, std::string_view word) {
  if (value.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lower(value[i]) != word[i]) return false;
  return true;
}

// The end of a program past its maximum run time, invariant (3): no handler
// of the program runs. The message goes straight to standard error (the
// console belongs to the interpreter thread); the interpreter ends the
// process at its next pause (end_if_past_deadline), on its own thread, so
// nothing it still uses is torn down under it. One blocked in a statement
// (waiting for input) does not pause: after 500 ms the timer ends the process
// itself. Returns only when an exit is under way (which then stops and joins
// this thread).
void end_program_past_deadline() {
  if (g_deadline_passed.exchange(1, std::memory_order_acq_rel) != 0) return;
  static constexpr char kText[] = "Program exceeded its maximum runtime\n";
  (void)platform::std_write(platform::kStdErr, kText, sizeof kText - 1);
  run$request_pause();  // invariant (1)
  platform::sleep_ms(500);
  runtime::program$exit(258);
}

void answer(const char* text) {
  if (g_hooks.store_set) (void)g_hooks.store_set(run_key_names().command, text);
}

// Debug mode and its statistics bit, as the status line shows them.
void set_debug(int32_t on) {
  debug$mode = on;
  if (g_hooks.status_debug) g_hooks.status_debug(on);
}
void set_stats(bool on) {
  if (stats$mode != on && g_hooks.status_stats) g_hooks.status_stats(on ? 1 : 0);
  stats$mode = on;
}

// The run leaves its loop and goes on in the go state, where the debug mode
// chooses the loop.
void leave_to_go_state() { stop_run(3); }

// Runs a handed-over command (interpreter thread); true when it was done.
bool run_command(DollarCommand c) {
  switch (c) {
    case DollarCommand::kShowAll: {
      RunLoopHooks& loop = run_loop_hooks();
      if (loop.dump_all == nullptr) return false;
      loop.dump_all("show_all");
      return true;
    }
    case DollarCommand::kDebugOn:
      set_debug(1);
      leave_to_go_state();
      return true;
    case DollarCommand::kDebugOff:
      set_debug(0);
      leave_to_go_state();
      return true;
    case DollarCommand::kStatsOn:
      set_debug(1);
      set_stats((debug$mode & 1) != 0);
      leave_to_go_state();
      if (g_hooks.clear_statistics) g_hooks.clear_statistics();
      return true;
    case DollarCommand::kListStats:
      if (g_hooks.write_profile == nullptr) return false;
      (void)g_hooks.write_profile();
      [[fallthrough]];
    case DollarCommand::kStatsOff:
      set_debug(0);
      set_stats(false);
      leave_to_go_state();
      return true;
    case DollarCommand::kNone:
      break;
  }
  return false;
}

void timer_thread_main(void*) {
  g_on_timer_thread = true;
  // The break key belongs to the interpreter thread, which may wait in a
  // console read that only a signal delivered to it ends.
  platform::block_interrupt_in_calling_thread();
  int64_t due = runtime::elapsed_milliseconds() + kTickMs;
  for (;;) {
    const int64_t now = runtime::elapsed_milliseconds();
    if (now < due) {
      (void)platform::futex_wait(&g_stop_word, 0, due - now);
    }
    if (std::atomic_ref<uint32_t>(g_stop_word).load(std::memory_order_acquire) != 0) return;
    if (runtime::elapsed_milliseconds() < due) continue;  // woken early
    run$timer_tick();
    due += kTickMs;
    // After a stall (a suspended process) the ticks go on from now, not in a burst.
    const int64_t after = runtime::elapsed_milliseconds();
    if (due <= after) due = after + kTickMs;
  }
}

}  // namespace

RunTimerHooks& run_timer_hooks() { return g_hooks; }

const RunKeyNames& run_key_names() {
  static const RunKeyNames names = [] {
    RunKeyNames n{};
    const int pid = static_cast<int>(platform::current_pid());
    std::snprintf(n.label, sizeof n.label, "label_%08d", pid);
    std::snprintf(n.stack, sizeof n.stack, "stack_%08d", pid);
    std::snprintf(n.command, sizeof n.command, "cmd_%08d", pid);
    return n;
  }();
  return names;
}

// ---- the timer -------------------------------------------------------------------

bool run_timer_start() {
  if (g_running) return true;
  (void)run_key_names();
  std::atomic_ref<uint32_t>(g_stop_word).store(0, std::memory_order_release);
  g_last_tenths = -1;
  if (platform::thread_start(timer_thread_main, nullptr, &g_thread) != 0) return false;
  g_running = true;
  return true;
}

void run_timer_stop() {
  if (!g_running) return;
  if (!g_on_timer_thread) {
    std::atomic_ref<uint32_t>(g_stop_word).store(1, std::memory_order_release);
    (void)platform::futex_wake(&g_stop_word, 1);
    (void)platform::thread_join(&g_thread);
    g_running = false;
  }
  if (g_hooks.store_delete) {
    const RunKeyNames& keys = run_key_names();
    g_hooks.store_delete(keys.label);
    g_hooks.store_delete(keys.stack);
    g_hooks.store_delete(keys.command);
  }
}

void run$timer_tick() { run_timer_tick_at(runtime::elapsed_milliseconds()); }

void run_timer_tick_at(int64_t ms) {
  g_hundredths.store((ms + 5) / 10, std::memory_order_relaxed);
  const int32_t tenths = static_cast<int32_t>((ms + 50) / 100);
  g_tenths.store(tenths, std::memory_order_relaxed);
  if (tenths == g_last_tenths) return;
  // invariant (3): past the deadline the process ends, wherever the program is.
  if (ms > g_max_runtime.load(std::memory_order_acquire)) end_program_past_deadline();
  run$request_pause();  // invariant (1)
  g_last_tenths = tenths;
  run$check_command();
  // The keys of killed processes are swept at the first tick; then, hourly,
  // swept again with the purge of the store's stale entries.
  if (!g_swept) {
    if (g_hooks.store_sweep) g_hooks.store_sweep();
    g_swept = true;
  } else if (ms - g_last_purge_ms > kPurgeEveryMs) {
    if (g_hooks.store_sweep) g_hooks.store_sweep();
    if (g_hooks.store_purge) g_hooks.store_purge();
    g_last_purge_ms = ms;
  }
}

int64_t run_timer_hundredths() { return g_hundredths.load(std::memory_order_relaxed); }
int32_t run_timer_tenths() { return g_tenths.load(std::memory_order_relaxed); }

// ---- maximum run time ---------------------------------------------------------------

void set_max_runtime(int32_t seconds) {
  g_max_runtime.store(runtime::elapsed_milliseconds() + int64_t{seconds} * 1000, std::memory_order_release);
}

int64_t max_runtime() { return g_max_runtime.load(std::memory_order_acquire); }


// ---- "$" commands and publishing ----------------------------------------------------

DollarCommand dollar_command_match(std::string_view value) {
  for (const CommandName& c : kCommands)
    if (begins_with_nocase(value, c.text)) return c.command;
  return DollarCommand::kNone;
}

void run$check_command() {
  if (g_hooks.store_get == nullptr) return;
  if (g_pending_command.load(std::memory_order_acquire) != 0) return;  // invariant (2)
  std::string value;
  if (!g_hooks.store_get(run_key_names().command, &value) || value.empty()) return;
  if (value.size() > 1023) value.resize(1023);
  if (value[0] != '$') return;  // an answer, or not a command
  const DollarCommand c = dollar_command_match(value);
  if (c == DollarCommand::kNone) {
    answer("failure");
    return;
  }
  g_pending_command.store(static_cast<int32_t>(c), std::memory_order_release);
  run$request_pause();
}

std::string published_stack_text(int32_t published_depth) {
  if (published_depth <= 0) return std::string();
  const CallStack& stack = call_stack();
  const int32_t depth = stack.depth;
  int32_t k = depth < kStackEntriesMax ? depth : kStackEntriesMax;
  if (published_depth < k) k = published_depth;
  char head[16];
  std::snprintf(head, sizeof head, "%02d", depth < 99 ? depth : 99);
  std::string text = head;
  const bool named = compiler::program$exists();
  for (int32_t i = 0; i < k && text.size() < kStackTextMax; ++i) {
    const compiler::PCODE_INSTR* point = stack.levels[depth - i].return_point;
    text += ';';
    if (named) text += compiler::routine$line_text(compiler::current_program(), point);
  }
  if (text.size() > kStackTextMax - 1) text.resize(kStackTextMax - 1);
  return text;
}

void run$publish_position() {
  if (run$pause_count == g_published_pauses) return;  // the program did not run since
  g_published_pauses = run$pause_count;
  if (g_hooks.store_set == nullptr) return;
  const RunKeyNames& keys = run_key_names();
  std::string place;
  if (compiler::program$exists()) place = compiler::routine$line_text(compiler::current_program(), pcode$current);
  if (place.size() > kLabelMax) place.resize(kLabelMax);
  (void)g_hooks.store_set(keys.label, place.c_str());
  const std::string stack = published_stack_text(published_stack_depth.load(std::memory_order_relaxed));
  (void)g_hooks.store_set(keys.stack, stack.c_str());
}

void run_timer_pause_work() {
  run$publish_position();
  const int32_t pending = g_pending_command.load(std::memory_order_acquire);
  if (pending != 0) {
    const bool done = run_command(static_cast<DollarCommand>(pending));
    answer(done ? "success" : "failure");
    g_pending_command.store(0, std::memory_order_release);  // invariant (2): after the answer
  }
  end_if_past_deadline();
}

void end_if_past_deadline() {
  if (g_deadline_passed.load(std::memory_order_acquire) != 0) runtime::program$exit(258);
}

void wait_centiseconds_or_deadline(int64_t n) {
  const int64_t until = runtime::elapsed_milliseconds() + n * 10;
  for (;;) {
    const int64_t left = (until - runtime::elapsed_milliseconds() + 9) / 10;
    if (left <= 0 || g_deadline_passed.load(std::memory_order_acquire) != 0 || runtime::break_pending()) return;
    runtime::wait_centiseconds(left < 10 ? left : 10);
  }
}

// ---- START TIMER ----------------------------------------------------------------------

void elapsed$seconds(numeric::REAL* out, int reset) {
  const int64_t now = runtime::elapsed_milliseconds();
  const int64_t ms = now - g_timer_reference;
  // Both parts carry the value's sign.
  out->whole = ms / 1000;
  out->fraction = (ms % 1000) * 10'000'000'000'000;
  if (reset != 0) g_timer_reference = now;
}

void start_timer() {
  g_timer_reference = runtime::elapsed_milliseconds();
  pcode$current = next_instruction(pcode$current);
}

void run_timer_reset() {
  g_hundredths.store(0);
  g_tenths.store(0);
  g_last_tenths = -1;
  g_last_purge_ms = 0;
  g_swept = false;
  g_max_runtime.store(kNoMaximumRunTime);
  g_deadline_passed.store(0);
  g_pending_command.store(0);
  g_published_pauses = -1;
  g_timer_reference = 0;
  published_stack_depth.store(0);
}

}  // namespace tv::interp
