// The run state machine of tv4gl's interpreter thread.
//
//   0 start-up ──7──▶ 8 after build ──7──▶ 16 prompt ──3──▶ 32 go ──7──▶ 40 run
//   0 (sets 40) ──0──▶ 72 source line ──0/6──▶ 80 routine lines ──4──▶ 88 end of build
//   88 ──4/6──▶ 8 (exit or prompt)     88 ──7──▶ 32 (run what was built)
//   any step ──(break request writes 56)──▶ 56 break ──(sets 0) 7──▶ 8
//
// The loop runs the step of run$state, takes the event it returns and moves to
// kRunTransitions[run$state + event]. Steps (and other threads' break requests)
// may write run$state before the step returns; the table is applied to whatever
// run$state then holds.
//
// Cross-thread words (invariants):
//  (1) run$state, run$stop, break$state, break$pending and run$exit_on_stop are
//      atomics: the window thread and the console break path write them while
//      the interpreter thread runs a step.
//  (2) The timer's pause request moves run$stop from 0 to 1 only by a
//      compare-exchange, so a pending 2 (leave) is never overwritten.
//
// state -> step: 0 run$startup, 8 run$after_build, 16 compile$immediate_line,
// 24 compile$program_entry_line, 32 inline go, 40 run loop, 48 step loop,
// 56 run$break_handler, 72 announcement + compile$source_line,
// 80 compile$routine_line, 88 end of build; 64 and anything else: SYS$FAIL.
#pragma once

#include <atomic>
#include <cstdint>

namespace tv::interp {

inline constexpr int kStateStartup = 0;
inline constexpr int kStateAfterBuild = 8;
inline constexpr int kStateImmediate = 16;
inline constexpr int kStateProgramEntry = 24;
inline constexpr int kStateGo = 32;
inline constexpr int kStateRun = 40;
inline constexpr int kStateStep = 48;
inline constexpr int kStateBreak = 56;
inline constexpr int kStateInvalid = 64;
inline constexpr int kStateSourceLine = 72;
inline constexpr int kStateRoutineLine = 80;
inline constexpr int kStateEndOfBuild = 88;
inline constexpr int kStateCount = 12;
inline constexpr int kEventCount = 8;

// The constant transition table: 12 rows of 8 next states.
extern const uint8_t kRunTransitions[kStateCount * kEventCount];

// The next state for a state and an event; 64 (invalid) for a state that is not
// a multiple of 8 up to 88 or an event outside 0..7.
[[nodiscard]] int next_state(int state, int event);

// ---- the machine's words ---------------------------------------------------

extern std::atomic<int32_t> run$state;      // invariant (1)
extern int32_t returned$event;               // event of the last step, 0..7
extern int32_t last$event;                   // event that produced the current state
extern int32_t exception$event;              // 6 or 7 after an accepted exception
extern int32_t error$report_mode;            // 0, 1 immediate, 2 program
extern std::atomic<int32_t> started$flag;    // 0, -1 during start-up, 1 after
extern int32_t announced$flag;               // a build was announced
extern int32_t start$kind;                   // 0, 13 run silently, 14 print name and run
extern int32_t start$mode;                   // how the process was started
extern int32_t run$from_command_line;        // a program from the command line, no "run"
extern int32_t debug$mode;                   // the console's debug mode

// Run-loop words shared with the window thread (invariant (1)).
extern std::atomic<int32_t> run$stop;         // 0 run, 1 pause, 2 leave
extern std::atomic<int32_t> break$state;      // state a break interrupted
extern std::atomic<int32_t> break$pending;    // a break waits for the break step
extern std::atomic<int32_t> run$exit_on_stop; // the main window closed during a run

// The timer's pause request: run$stop 0 -> 1, never over a pending 2 (invariant (2)).
void run$request_pause();

// ---- steps of later layers ---------------------------------------------------

// The run loops (state 40 and 48) and run preparation belong to the run-loop
// layer; until it installs them, a run ends at once with event 4.
struct RunHooks {
  int (*run_loop)() = nullptr;        // run$loop
  int (*step_loop)() = nullptr;       // run$step_loop
  int (*run_prepare)(int kind) = nullptr;  // run$prepare, returns 7
  // tvrun$write_program: writes the run file; the bytes written, or -1 after
  // a reported failure. Null until the run-file writer exists.
  int64_t (*write_run_file)() = nullptr;
};
RunHooks& run_hooks();

// ---- the loop ------------------------------------------------------------------

// Runs the step of run$state and stores its event in returned$event.
void run_state_step();

// One transition: the step, then the table (under the exception guard). Exposed
// so tests can drive the machine one step at a time.
void run_state_once();

// The interpreter thread's body; never returns.
[[noreturn]] void run_state_loop();

// The end-of-build step (state 88); returns the event.
int run$end_of_build();

// Resets every word of the machine to its start value (tests).
void run_state$reset();

}  // namespace tv::interp
