// The OPEN handlers: `open` (opcode 142), OPEN #n and OPEN FILE var, and
// `openstr` (121), OPEN STRUCTURE, with the SAFE-mode rules, and `closestr`
// (120), CLOSE TABLE name. They hand the request to the channel and table
// layers through hooks (interp cannot include channels/ or tables/).
// Interpreter thread only.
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

// What `openstr` hands the table layer.
struct StructureOpenArgs {
  std::string_view name;            // NAME: the structure file (or "table in source")
  std::string_view data_file;       // DATAFILE, empty when not given
  int access = 3;                   // 3 input, 4 outin
  bool lock = false;                // LOCK
  bool optimize = true;             // unless OPTIMIZE OFF
  std::string_view structure_name;  // the structure symbol's name
};

// Filled by the table layer at start-up (tables' install_structures).
struct StructureOpenHooks {
  // struct$open: 0 with *slot set, or a status; *error_text receives the text
  // the error is raised with.
  int (*open)(int* slot, const StructureOpenArgs& args, std::string* error_text) = nullptr;
  // struct$close of a slot: 0 or a status (error text as above).
  int (*close)(int slot, std::string* error_text) = nullptr;
};
StructureOpenHooks& structure_open_hooks();

// The access code of OPEN STRUCTURE: the instruction's code (3 or 4), or the
// ACCESS text ("input" 3, "outin" 4, any case); -1 for any other text (298).
int openstr$access(int code, bool has_text, std::string_view text);

// The access code of an OPEN: the instruction's code, or the ACCESS text
// ("input" 0, "output" 2, "outin" 1, any case); -1 for any other text (298).
int open$access(int code, bool has_text, std::string_view text);
// The SAFE-mode refusal of an OPEN: true when the access is not input or LOCK
// is given (319, "Only read or input access is allowed in SAFE mode").
bool open$refused_in_safe_mode(int access, bool lock);

void pcode$open();             // 142
void pcode$open_structure();   // 121
void pcode$close_structure();  // 120

}  // namespace tv::interp
