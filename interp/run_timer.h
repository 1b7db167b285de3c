// The run timer: a thread that ticks every 100 ms, keeps the run time in
// tenths and hundredths, enforces the program's maximum run time (SET PROGRAM
// TIMEOUT), asks the run loops to pause (run$stop 0 -> 1) and reads the "$"
// command mailbox "cmd_%08d" of the key/value store. The work that touches the
// program -- publishing the running place under "label_%08d" and "stack_%08d",
// running a "$" command -- is done by the interpreter thread at that pause
// (run_timer_pause_work), so the timer never reads the program while it
// changes and the run loops' common path gains nothing.
// Also START TIMER (opcode 51) and elapsed$seconds, the clock of _ELAPSED.
//
// Protocol between the two threads (invariants):
//  (1) The timer writes run$stop only through run$request_pause (0 -> 1).
//  (2) A "$" command is handed over through g_pending_command: the timer sets it
//      (0 -> command) and reads no mailbox while it is set; the interpreter
//      writes the answer into the store first and then clears it (release), so
//      the timer never reads its own answered command as a new one.
//  (3) The maximum run time: at the first tick past the deadline the timer
//      writes "Program exceeded its maximum runtime" to standard error, sets
//      the deadline flag and asks for a pause; the interpreter ends the
//      process with 258 at that pause (on its own thread). A program that
//      does not pause within 500 ms (blocked in one statement) is ended by
//      the timer with 258. The program gets no error and no handler runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "numeric/real.h"

namespace tv::interp {

// The maximum run time when none is set (milliseconds of the elapsed clock).
inline constexpr int64_t kNoMaximumRunTime = 999'999'999'999'999;

// What the timer needs of later layers (the key/value store, the console's
// status switches, the dump and the profile file). A null member is skipped;
// a command whose work has no hook is answered "failure".
struct RunTimerHooks {
  // The store: set a key (false when refused or closed); copy a key's value
  // under the store's lock (false when missing or closed); purge stale entries.
  bool (*store_set)(const char* key, const char* value) = nullptr;
  bool (*store_get)(const char* key, std::string* value) = nullptr;
  void (*store_purge)() = nullptr;
  // Removes a key: the process's own keys at its end.
  void (*store_delete)(const char* key) = nullptr;
  // Removes the "label_", "stack_" and "cmd_" keys of processes that no
  // longer run (killed before they could remove their own).
  void (*store_sweep)() = nullptr;
  // The status line's debug and statistics switches (after debug$mode and
  // stats$mode have changed).
  void (*status_debug)(int32_t on) = nullptr;
  void (*status_stats)(int32_t on) = nullptr;
  // Resets the per-routine statistics of the program ("$stats on").
  void (*clear_statistics)() = nullptr;
  // Writes the profile statistics file without the progress line ("$list
  // stats"); 0 or a status.
  int (*write_profile)() = nullptr;
};
RunTimerHooks& run_timer_hooks();

// ---- the timer thread --------------------------------------------------------

// Starts the 100 ms timer thread (once; later calls return true). False when no
// thread can be started: the program then runs without maximum run time,
// publishing and "$" commands.
bool run_timer_start();
// Stops the thread and waits for it (not when called on the timer thread
// itself, an exit the timer started), then removes this process's "label_",
// "stack_" and "cmd_" keys, so that ended processes do not fill the store.
void run_timer_stop();
// run$timer_tick: one tick at the elapsed clock's current reading.
void run$timer_tick();
// The same at a given reading in milliseconds (tests drive the timer with it).
void run_timer_tick_at(int64_t ms);
// The run time of the last tick: hundredths and tenths of a second.
[[nodiscard]] int64_t run_timer_hundredths();
[[nodiscard]] int32_t run_timer_tenths();

// ---- maximum run time ----------------------------------------------------------

// SET PROGRAM TIMEOUT: the deadline becomes the elapsed clock's reading plus
// seconds x 1000 (a value of 0 or below has passed at once).
void set_max_runtime(int32_t seconds);
// The deadline in elapsed-clock milliseconds (kNoMaximumRunTime when none).
[[nodiscard]] int64_t max_runtime();

// end_if_past_deadline (interpreter thread): ends the process with 258 when
// the maximum run time has passed (invariant (3)); returns otherwise.
void end_if_past_deadline();
// Waits n hundredths of a second as runtime::wait_centiseconds does (a break
// ends it early), and also ends when the maximum run time has passed, so a
// DELAY ends the process at once instead of after its wait.
void wait_centiseconds_or_deadline(int64_t n);

// ---- position publishing and "$" commands ----------------------------------

// The published stack depth (set by the DEBUG statement): how many return
// points "stack_" lists; 0 publishes the empty text.
extern std::atomic<int32_t> published_stack_depth;

// This process's key names, "label_", "stack_" and "cmd_" with the process id
// as eight digits (at least; NUL-terminated). Plain arrays: the timer thread
// may read them while the process ends.
struct RunKeyNames {
  char label[32];
  char stack[32];
  char command[32];
};
const RunKeyNames& run_key_names();

// The "$" commands in the order they are matched; 0 is none.
enum class DollarCommand : int32_t {
  kNone = 0,
  kShowAll = 1,    // "$show all"
  kDebugOn = 2,    // "$debug on"
  kDebugOff = 3,   // "$debug off"
  kStatsOn = 4,    // "$stats on"
  kStatsOff = 5,   // "$stats off"
  kListStats = 6,  // "$list stats"
};
// dollar_command_match: the first command that the value begins with, ignoring case
// ("$SHOW ALL now" is "$show all"); kNone for anything else.
[[nodiscard]] DollarCommand dollar_command_match(std::string_view value);

// run$check_command (timer thread): reads this process's mailbox; a known
// command is handed to the interpreter (invariant (2)), any other value that
// begins with "$" is answered "failure", a value without "$" is left alone.
void run$check_command();

// run_timer_pause_work (interpreter thread, at every pause of the run loops):
// publishes the running place when the program ran since the last time, runs
// a handed-over command and writes its answer, and ends the process with 258
// when the maximum run time has passed (invariant (3); never returns then).
void run_timer_pause_work();
// run$publish_position: "label_" gets the current instruction's place (at most
// 255 characters); "stack_" gets the call depth as two digits and, for the
// published depth's most recent return points, innermost first, ";" and the
// place (the text kept under 2048 characters), or the empty text.
void run$publish_position();
// The "stack_" text for a call depth and a published depth (exposed for tests).
[[nodiscard]] std::string published_stack_text(int32_t published_depth);

// ---- START TIMER and elapsed time ------------------------------------------

// elapsed$seconds: the seconds from the START TIMER reference to now, to the
// millisecond, into out; with reset, the reference becomes now. The reference
// is the clock's start until the first START TIMER or run start.
void elapsed$seconds(numeric::REAL* out, int reset);
void start_timer();  // 51 START TIMER

// Clears the timer's state (tests).
void run_timer_reset();

}  // namespace tv::interp
