// The row format of the device option tables, and the two tables the runtime
// keeps: the serial device's options with the serial settings they fill, and the
// handler device's options. Read by the option parser of the channel layer
// (channels/device_options.h). The tables are constants; the serial settings
// are written only on the interpreter thread during an OPEN.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::runtime {

// One word of a choice option and the number it stands for. A choice's text is
// compared with the option's value without regard to case.
#pragma pack(push, 4)
struct OPTION_CHOICE {
  const char* text;   // NUL-terminated word
  int32_t value;      // stored when the word matches
};

// One option of a device.
// What each kind delivers to its target (the block field at block_offset when
// the parser is given a block, else `variable`):
//   0 text: a std::string (or, with `choices`, the matching choice's int32_t;
//     no match stores nothing); 1 integer: int32_t, the default when the value
//     does not parse or is not in `allowed`; 2 presence: the bare name stores
//     the default (int32_t into `variable`, int64_t into a block field), a
//     value given to it is skipped; 3 switch: int32_t 1 for "on"/"true" (any
//     case), else 0; 4 text list: a std::string, a new value joined after ";".
struct OPTION_ENTRY {
  const char* name;               // lower case, NUL-terminated
  int32_t kind;                   // kOption*
  int32_t block_offset;           // offset into the caller's block, -1: `variable`
  int64_t default_value;          // integers and presence options
  const OPTION_CHOICE* choices;   // `count` entries, or null
  void* variable;                 // target when no block offset applies
  const int32_t* allowed;         // `count` allowed integers, or null
  int32_t count;                  // entries in choices or allowed
};
#pragma pack(pop)
static_assert(sizeof(OPTION_CHOICE) == 12);
static_assert(sizeof(OPTION_ENTRY) == 52);
static_assert(offsetof(OPTION_ENTRY, kind) == 8);
static_assert(offsetof(OPTION_ENTRY, block_offset) == 12);
static_assert(offsetof(OPTION_ENTRY, default_value) == 16);
static_assert(offsetof(OPTION_ENTRY, choices) == 24);
static_assert(offsetof(OPTION_ENTRY, variable) == 32);
static_assert(offsetof(OPTION_ENTRY, allowed) == 40);
static_assert(offsetof(OPTION_ENTRY, count) == 48);

enum : int32_t { kOptionText = 0, kOptionInteger = 1, kOptionPresence = 2, kOptionSwitch = 3, kOptionTextList = 4 };

// The serial settings an OPEN of "com://" fills from its options. Parity codes:
// 0 none, 1 odd, 2 even, 3 mark, 4 space; stop-bit codes: 0 one, 1 one and a
// half, 2 two. Process-wide; interpreter thread only.
struct SerialSettings {
  int32_t speed;      // bits per second
  int32_t parity;     // parity code
  int32_t bits;       // data bits, 5..8
  int32_t stopbits;   // stop-bit code
  int32_t dsrdtr;     // DSR/DTR handshake switch, 0 or 1
  int32_t rtscts;     // RTS/CTS handshake switch, 0 or 1
  int32_t xonxoff;    // XON/XOFF flow-control switch, 0 or 1
  // Filled by serial$build_settings from the switches:
  int32_t xon_char;         // 17
  int32_t xoff_char;        // 19
  int32_t xon_limit;        // 0
  int32_t xoff_limit;       // 0
  int32_t dsr_sensitivity;  // 0
  int32_t cts_out_flow;     // 0 or 1
  int32_t dsr_out_flow;     // 0 or 1
  int32_t dtr_control;      // 0 disabled, 1 enabled, 2 handshake
  int32_t rts_control;      // 0 disabled, 1 enabled, 2 handshake
  int32_t xonxoff_out;      // 0 or 1
  int32_t xonxoff_in;       // 0 or 1
};
extern SerialSettings serial$settings;

// The options of "com://": 7 rows, every one into a field of serial$settings.
inline constexpr int kSerialOptionCount = 7;
extern const OPTION_ENTRY serial$options[kSerialOptionCount];

// Sets every serial$settings field to its row's default (choice rows to 0), so
// an option the name leaves out takes its default.
void serial$reset_settings();

// The options of "cgi://" in the handler device's own row format: the target is
// a 32-bit field at block_offset in the handler device's block.
#pragma pack(push, 4)
struct CgiOption {
  const char* name;       // lower case
  int32_t kind;           // kOptionInteger or kOptionPresence
  int32_t block_offset;   // into the handler device's block
  int32_t default_value;
};
#pragma pack(pop)
static_assert(sizeof(CgiOption) == 20);
inline constexpr int kCgiOptionCount = 3;
extern const CgiOption cgi$options[kCgiOptionCount];
// A cgi:// name without "timeout" gets this (the row's default, 5, is for a
// value that does not parse).
inline constexpr int32_t kCgiTimeoutUnset = 20;

}  // namespace tv::runtime
