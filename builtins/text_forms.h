// Readable forms of texts: character and key names (ord$from_name,
// ord$name_of), the visible form of control characters (str$pretty), word
// wrapping (str$wrap). Used by ORD, ORDNAME$, PRETTY$ and WRAP$, by the
// console's key-name look-up and by the AI chat assistant. Pure functions;
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::builtins {

// The code of a one-character text (as a signed byte), of "^X" (X AND 31), of
// a control name ("ESC", "SP"), a key name ("PF1", "RIGH"), "NULL", "RETU...",
// "BACK...", "TAB", "CTRLx", "CTRL_x", "CTRL/x", "LBR", "VLN", "RBR", "TIL",
// "DEL", "DELETE". Names are compared by their first four characters, a..z
// folded. Returns 0, or 233 ILLARGORD.
int ord$from_name(int32_t& code, std::string_view s);

// The name of a code: 0..32 control names, 33..122 the character, 123..127
// LBR VBR RBR TIL DEL, 150..199 key names. Returns 0, or 234 ILLARGORDNAME$.
int ord$name_of(int32_t code, std::string& name);

// s with control characters shown as {bel}, {tab}, {ff}, {csi}, {esc}, {^X} or
// {XX}; backspace and DEL remove the last output character, a lone CR starts
// the line over, telnet negotiation (255 ...) is dropped. Returns 0, or 217
// for a text over 13,106 characters.
int str$pretty(std::string_view s, std::string& out);

// s wrapped into lines of right - left + 1 characters (at least 1) after a
// margin of left - 1 blanks, lines ended by CR LF; an LF in s forces a line
// end. Returns 0, or 217 for a margin or width above 255 or a text over
// 65,535 characters.
int str$wrap(std::string_view s, int32_t left, int32_t right, std::string& out);

}  // namespace tv::builtins
