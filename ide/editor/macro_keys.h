// Keystroke macros as data: the three-byte keystroke of a macro in memory,
// the six-character encoded form of the profile's [macros] section and of
// "Macro:" key-map entries, and the file-open macro of "on open do".
// Recording and playback are the controller's. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

// The flag byte of a keystroke: bit 0 the extended-key bit, bit 1 set for
// every keystroke that is not extended (so the byte is never 0), bit 2 a
// press (clear: a release). Releases are recorded only for Shift, Control
// and Alt.
inline constexpr uint8_t kMacroPress = 6;           // a press of a key without the extended bit
inline constexpr uint8_t kMacroPressExtended = 5;   // a press of an extended key
inline constexpr uint8_t kMacroRelease = 2;         // a release
inline constexpr uint8_t kMacroExtendedBit = 1;
inline constexpr uint8_t kMacroPressBit = 4;

// One keystroke as it is played.
struct MacroKeystroke {
  uint8_t flags = 0;
  int32_t key = 0;   // the virtual key; 0 when its two characters are not hexadecimal
  bool extended() const { return (flags & kMacroExtendedBit) != 0; }
  bool press() const { return (flags & kMacroPressBit) != 0; }
};

// A macro in memory is a string of triples: the flag byte and the key as two
// upper-case hexadecimal digits ("%2X": a blank before a single digit).
// AppendMacroKeystroke adds one (key taken modulo 256).
void AppendMacroKeystroke(std::string* macro, uint8_t flags, int32_t key);
// The keystrokes of a macro in order (a trailing part shorter than three
// bytes is ignored).
[[nodiscard]] std::vector<MacroKeystroke> MacroKeystrokes(std::string_view macro);

// EncodeMacroKeys: six characters per keystroke: a backslash, the flag byte
// as three decimal digits and the two key characters as they stand.
[[nodiscard]] std::string EncodeMacroKeys(std::string_view macro);
// DecodeMacroKeys: the reverse; a blank among the key characters becomes
// "0"; a trailing group shorter than six characters is ignored.
[[nodiscard]] std::string DecodeMacroKeys(std::string_view encoded);

// The file-open macro of the setting "on open do": none for "no action",
// else the text with the key-map escapes resolved (its three-digit escapes
// give back the flag bytes).
[[nodiscard]] std::string FileOpenMacro(std::string_view on_open_do);

}  // namespace tv::ide
