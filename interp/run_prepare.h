// Run preparation: run$prepare starts a compiled program from its first
// instruction with every piece of run-time state reset (run$reset), so that
// nothing of an earlier run (channels, handlers, error counts, EXECUTE code,
// the random sequence) reaches the next one. Interpreter thread only.
#pragma once

#include <cstdint>

namespace tv::interp {

// run$prepare: start kind 14 (RUN) prints the program name first; then
// run$reset, the step state cleared, the variables created afresh, the first
// instruction current. Returns 7, or 4 when there is no program to run.
int run$prepare(int kind);

// run$reset: the run-time state back to its initial values (the random
// generator's state to its run start value 19640520, the EXECUTE cache
// emptied, the user channels closed, the counts cleared ...).
void run$reset();

// What run$reset needs of other layers; a null member is skipped.
struct RunResetHooks {
  void (*reset_calls)() = nullptr;          // the call stack, pending routine and handlers
  void (*close_all_channels)() = nullptr;   // user channels 1..239
  void (*close_all_structures)() = nullptr;
  void (*free_clusters)() = nullptr;
};
RunResetHooks& run_reset_hooks();

// Installs run$prepare as the run state machine's run preparation.
void install_run_prepare();

}  // namespace tv::interp
