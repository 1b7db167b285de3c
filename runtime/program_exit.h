// The two ends of a program besides SYS$FAIL: sys$fail_status, the failure end
// for a failure that has a status-table code, and program$exit, the orderly end
// of a run, with the runtime's shutdown (runtime$shutdown / runtime$close_down)
// as a list of steps that later layers register. Callers: the compiler, the run
// control, the channel layer and the window shell.
// Thread safety: any thread may call either end; the first caller wins (atomic
// flags) and later callers take the short paths. Hooks and shutdown steps are
// installed at start-up, before other threads run.
#pragma once

#include <cstdint>

namespace tv::runtime {

struct DESC_S;

// What the ends need of later subsystems. A null hook skips its step (a null
// status_text gives a plain "Fatal status N" text).
struct ExitHooks {
  // status$text_by_number: fills out with the status's message text.
  void (*status_text)(DESC_S* out, int status) = nullptr;
  // message_line_out: shows text on the message line; kind 4 with the error flag
  // for a failure. Null: the text goes to the standard error stream.
  void (*message_line_out)(const DESC_S* text, int kind, bool error) = nullptr;
  // screen$refresh: flushes pending console output to the window.
  void (*screen_refresh)() = nullptr;
  // True in script mode (the standard streams are flushed before the end).
  bool (*script_mode)() = nullptr;
  // Closes the output file that a program option opened, when it is open.
  void (*close_program_output_file)() = nullptr;
  // True once the main frame has reported itself.
  bool (*main_frame_exists)() = nullptr;
  // Sends WM_CLOSE to the main frame through the window bridge and waits up to
  // 500 ms for the interpreter thread (a plain pause on that thread itself).
  void (*close_main_frame)() = nullptr;
};
void set_exit_hooks(const ExitHooks& hooks);
// The hooks in place (a later layer adds its own to them).
ExitHooks exit_hooks();

// Failure end with a status: shows the status's message (message line, as an
// error, and the debug window) unless status is 0, flushes console output, then
// SYS$FAIL. A second call (a failure during the failure) goes straight to
// SYS$FAIL. Never returns.
[[noreturn]] void sys$fail_status(int status);

// Orderly end: records code as the exit status, flushes the standard streams in
// script mode, closes the program's output file, shuts the runtime down, closes
// the main frame and exits the process through the C library's exit (exit
// handlers run). Returns to its caller only when an exit is already under way
// (another thread, or code running during the shutdown); the first code stands.
void program$exit(int code);

// The code given to the first program$exit (0 before any); the application's own
// end returns it as the process's exit code. The shell sees its low 8 bits.
[[nodiscard]] int32_t program_exit_status();

// ---- Shutdown steps ----------------------------------------------------------------------
// The stages of the shutdown, in the order they run. runtime$shutdown runs the
// stages up to kDebuggerLink, then runtime$close_down (kKillPass .. kStopMongo),
// then kEndOfRun. Steps of one stage run in the order they were added.
enum class ShutdownStage : int {
  kDrainWindow = 0,      // wait while the window thread reports pending work
  kCloseAuxWindow = 1,   // minimize the main window, destroy the auxiliary child
  kWaitMail = 2,         // wait while e-mail channels still have messages queued
  kDebuggerLink = 3,     // TERMINATE to a connected debugger, stop the pipe
  kKillPass = 4,         // runtime$close_down: end a running PASS child
  kUpdateElapsed = 5,    // bring the console's elapsed time up to date
  kCloseChannels = 6,    // close every user channel
  kCloseStructures = 7,  // close every open structure
  kCloseRunLog = 8,      // "** End of log **" to the run's log file, close it
  kStopMongo = 9,        // shut the MongoDB connection library down
  kEndOfRun = 10,        // the window side's end-of-run clean-up (request 7115)
};
inline constexpr int kShutdownStageCount = 11;
inline constexpr int kMaxShutdownSteps = 64;

// Adds a step; false when the list is full (kMaxShutdownSteps).
bool add_shutdown_step(ShutdownStage stage, void (*step)());

// Orderly end of the interpreter side; returns when done. Steps report no failure.
void runtime$shutdown();

// The last part of the shutdown: ends run-time activity that holds outside
// resources (PASS child, channels, structures, run log, MongoDB).
void runtime$close_down();

}  // namespace tv::runtime
