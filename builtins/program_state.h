// The run-state words the system variables read that later layers keep: the
// input flags and reply of the last console input (console runtime), the
// extract counters (structures), and
// what the channel layer and the console answer through hooks they install at
// start-up (the first free user channel, a key's name). Until a layer sets its
// words they read 0 or empty. Interpreter thread only, except the input flags,
// which the window thread writes before it wakes the interpreter.
#pragma once

#include <cstdint>
#include <string>

namespace tv::builtins {

// What the last input left behind (_BACK, _EXIT, _HELP, _TERMINATOR, _REPLY).
struct InputFlags {
  int32_t back = 0;        // the input ended by the user's back request
  int32_t exit = 0;        // ... by the exit request
  int32_t help = 0;        // ... by the help request
  int32_t terminator = 0;  // key code that ended it
  std::string reply;       // the reply text of the last console line input
};
InputFlags& input_flags();

// The current extract collection (_EXTRACTED / _COLLECTED, _POINTER).
struct ExtractCounters {
  int32_t collected = 0;  // records in the collection
  int32_t pointer = 0;    // position in it
};
ExtractCounters& extract_counters();

struct ProgramStateServices {
  // The lowest user channel 0..238 that is not open; -1 when none.
  int (*free_user_channel)() = nullptr;
  // key$name: the name of a key code ("" when it has none).
  std::string (*key_name)(int32_t code) = nullptr;
};
ProgramStateServices& program_state_services();

}  // namespace tv::builtins
