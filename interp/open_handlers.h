// The OPEN handler (`open`, opcode 142): OPEN #n and OPEN FILE var, with the
// SAFE-mode rules, handing the request to the channel layer through hooks
// (interp cannot include channels/). OPEN STRUCTURE (`openstr`, 121) waits
// for the structure layer. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::interp {

// What `open` hands the channel layer beside the channel number and name.
struct OpenArgs {
  int access = 0;          // 0 input, 1 outin, 2 output, 11 unique
  int lock = 0;            // LOCK given
  int flags = 0;           // bit 0 UNFORMATTED, bit 1 OPTIMIZE, bit 2 DEFAULT READ, bit 4 SHARE
  int timeout = 0;         // seconds
  std::string_view data, header, verb, password, reference;
};

// Filled by the channel layer at start-up (apps/tv4gl.cpp).
struct OpenHooks {
  // channel$open_user: 0 or a status (305, 306, the open's own).
  int (*open_user)(int channel, std::string_view name, const OpenArgs& args) = nullptr;
  // temp$open_file: 0 or a status.
  int (*open_temporary)(int channel, std::string_view name, const OpenArgs& args) = nullptr;
  // The lowest user channel 0..238 that is not open; -1 when none.
  int (*next_free_channel)() = nullptr;
};
OpenHooks& open_hooks();

// The access code of an OPEN: the instruction's code, or the ACCESS text
// ("input" 0, "output" 2, "outin" 1, any case); -1 for any other text (298).
int open$access(int code, bool has_text, std::string_view text);
// The SAFE-mode refusal of an OPEN: true when the access is not input or LOCK
// is given (319, "Only read or input access is allowed in SAFE mode").
bool open$refused_in_safe_mode(int access, bool lock);

void pcode$open();  // 142

}  // namespace tv::interp
