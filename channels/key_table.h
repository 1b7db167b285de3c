// The key table: for each key code 0..511 the code it stands for and its roles
// (terminator, back, exit, help, the colour keys, ignored, refused), the names
// of key codes, the record of the last key read and the terminator key code,
// and the decoding of a terminal's escape sequences into key codes. Read by the
// console key read, the line editor, INPUT, immediate mode, menus and DELAY;
// _TERMINATOR$ names keys through key$format_name. Interpreter thread only
// (the table and last-key words are process-wide and unlocked).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv::channels {

// Flag bits of a key-table entry; a key-role word's 1-based position p in
// kKeyRoleWords is the bit 1 << (p - 1). Stored in saved tables -- never renumber.
inline constexpr uint16_t kKeyInvalid = 0x0001;     // the line editor beeps
inline constexpr uint16_t kKeyBack = 0x0002;        // ends an INPUT field with the back flag
inline constexpr uint16_t kKeyExit = 0x0004;        // ends with the exit flag
inline constexpr uint16_t kKeyHelp = 0x0008;        // ends with the help flag
inline constexpr uint16_t kKeyGold = 0x0010;
inline constexpr uint16_t kKeyRed = 0x0020;
inline constexpr uint16_t kKeyGreen = 0x0040;
inline constexpr uint16_t kKeyBlue = 0x0080;        // shows the program's key menu
inline constexpr uint16_t kKeyIgnore = 0x0100;      // the line editor ignores the key
inline constexpr uint16_t kKeyTerminator = 0x0200;  // ends an input; becomes the terminator key code
inline constexpr uint16_t kKeyPrint = 0x0400;
inline constexpr uint16_t kKeySession = 0x0800;
inline constexpr uint16_t kKeyParent = 0x1000;
inline constexpr uint16_t kKeyChild = 0x2000;
inline constexpr std::string_view kKeyRoleWords =
    "_invalid,_back,_exit,_help,_gold,_red,_green,_blue,_ignore,_terminator,_print,_session,_parent,_child";

inline constexpr int kKeyCodes = 512;             // entries of the key table
inline constexpr size_t kSavedKeyTableSize = 4108;  // bytes of keys$save_table's text
inline constexpr uint32_t kSavedKeyTableMagic = 0xBADDC0DEu;
inline constexpr int32_t kUnknownKey = 255;       // code of an unknown key name or sequence

// Named key codes the console reads.
inline constexpr int32_t kKeyReturn = 13, kKeyEscape = 27, kKeyDelete = 127, kKeyBacktab = 139;
inline constexpr int32_t kKeyPf1 = 150, kKeyKp0 = 154, kKeyUp = 168, kKeyDown = 169, kKeyLeft = 170,
                         kKeyRight = 171, kKeyF1 = 172, kKeyFind = 192, kKeyHome = 198, kKeyEnd = 199,
                         kKeyMouse = 250;

// One entry: a flag word, then the mapped code (the saved layout, little-endian).
struct KeyEntry {
  uint16_t flags;  // kKey* bits
  uint16_t code;   // the code the key stands for, 0..511
};
static_assert(sizeof(KeyEntry) == 4);

// Builds the default table and clears the last-key word.
void keys$init_table();

// The table entry of a code; a code outside 0..511 has no roles: {0, 255}.
[[nodiscard]] KeyEntry key$entry(int32_t code);

// The key code of a key name or a one-character literal ("'x'", "\"x\""): 0 for
// an empty text, 255 for an unknown name. Names are compared as ORD compares
// character names (first four characters, any case); the names key$format_name
// gives are all known.
[[nodiscard]] int32_t key$lookup(int32_t length, const char* text);

// Records the key `name` as the last key read; a key with the terminator role
// makes its mapped code the terminator key code.
void key$set_last(const char* name, int32_t length);
// As key$set_last for a key code read from the keyboard.
void key$set_last_code(int32_t code);
[[nodiscard]] int32_t key$last_code();    // mapped code of the last key
[[nodiscard]] uint32_t key$last_entry();  // flag word low, mapped code high
void key$set_terminator(int32_t code);
[[nodiscard]] int32_t key$terminator();

// The name of a key code (at most 16 bytes): "NULL", "CTRL/A", "TAB", "RETURN",
// "ESC", "DELETE", "BACKTAB", "PF1", "KP0", "UP", "F1", "HELP", "FIND", "HOME",
// "MOUSE" ...; any other code is the single character with that code (its low byte).
[[nodiscard]] std::string key$format_name(int32_t code);
// The name of the terminator key code (_TERMINATOR$).
[[nodiscard]] std::string key$name();

// Redefines the keys of the comma list `keys` by `definition` (empty: back to
// the default). Returns 0 or 293 UNK_KS_VALUE.
[[nodiscard]] int keys$define(std::string_view keys, std::string_view definition);

// The saved form of the table (4108 bytes, refilled by every call).
[[nodiscard]] const std::array<uint8_t, kSavedKeyTableSize>& keys$save_table();
// Loads a saved table (empty text: the defaults). Returns 0 or 294 BADKEYMAP.
[[nodiscard]] int keys$load_table(std::string_view saved);

// The key of a VT220 sequence CSI n "~" given as its text (ESC "[" n "~"): the
// digits start at the third character and the last character is left out;
// n = 1..6 FIND..NEXT, 11..15 F1..F5, 17..21 F6..F10, 23..26 F11..F14, 28, 29
// HELP, DO, 31..34 F17..F20; anything else 255.
[[nodiscard]] int32_t key$from_escape_sequence(std::string_view sequence);

// One key decoded from the bytes a terminal sent.
struct TerminalKey {
  int32_t code = 0;   // key code; 255 for a well-formed sequence no key has
  size_t length = 0;  // bytes taken; 0 when `bytes` holds only the start of a sequence
};
// Decodes the first key of `bytes` (REQUIRES: not empty). A plain byte is its own
// code. An escape sequence (xterm, VT220, rxvt and Linux console forms; CSI
// modifier parameters are ignored) gives its key; an unknown but complete
// sequence gives 255 and is taken whole, so its bytes are never typed as text.
// When `bytes` may still grow (`more_may_follow`), an unfinished sequence gives
// length 0; otherwise its ESC is taken as the ESC key.
[[nodiscard]] TerminalKey decode_terminal_key(std::string_view bytes, bool more_may_follow);

// Installs key$format_name as the key-name service of _TERMINATOR$ and builds
// the default table.
void install_key_services();

}  // namespace tv::channels
