// The key table, key names, the last-key and terminator words, saving and
// loading the table, and the decoding of terminal escape sequences.
#include "channels/key_table.h"

#include <cstring>

#include "builtins/program_state.h"
#include "builtins/text_forms.h"
#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

std::array<KeyEntry, kKeyCodes> g_table{};
std::array<uint16_t, kKeyCodes> g_default_flags{};
uint32_t g_last_entry = 0;
int32_t g_terminator = kKeyReturn;
bool g_initialised = false;

void ensure_table() {
  if (!g_initialised) keys$init_table();
}

// The names of 181..191 and 192..197: 6-character cells whose first character
// is the name's length.
constexpr std::string_view kCells181 = "3F10  3F11  3F12  3F13  3F14  4HELP 2DO   3F17  3F18  3F19  3F20  ";
constexpr std::string_view kCells192 = "4FIND 3INS  3REM  3SEL  4PREV 4NEXT ";
constexpr std::string_view kPfCells = "PF1 PF2 PF3 PF4 ";
constexpr std::string_view kKpCells = "KP0 KP1 KP2 KP3 KP4 KP5 KP6 KP7 KP8 KP9 ENT MIN COM PER ";
constexpr std::string_view kFCells = "F1 F2 F3 F4 F5 F6 F7 F8 F9 ";

std::string length_cell(std::string_view cells, int index) {
  const std::string_view cell = cells.substr(size_t(index) * 6, 6);
  return std::string(cell.substr(1, size_t(cell[0] - '0')));
}

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

void keys$init_table() {
  g_last_entry = 0;
  for (int c = 0; c < kKeyCodes; ++c) g_table[size_t(c)] = KeyEntry{0, uint16_t(c)};
  // Codes 150 and up end an input, except the extra characters the line
  // editor enters as text.
  for (int c = 150; c < kKeyCodes; ++c) {
    const bool character = c == 181 || (c >= 186 && c <= 192) || (c >= 219 && c <= 245) || c == 249;
    if (!character) g_table[size_t(c)].flags = kKeyTerminator;
  }
  g_table[kKeyReturn].flags |= kKeyTerminator;
  g_table[kKeyUp].flags |= kKeyBack;
  g_table[kKeyEscape].flags |= kKeyBack;
  g_table[26].flags |= kKeyExit;   // CTRL/Z
  g_table[181].flags |= kKeyExit;  // F10
  g_table[kKeyKp0].flags |= kKeyExit;
  g_table[186].flags |= kKeyHelp;  // HELP
  g_table[kKeyF1].flags |= kKeyHelp;
  g_table[kKeyPf1].flags |= kKeyGold;
  g_table[kKeyPf1 + 1].flags |= kKeyRed;
  g_table[kKeyPf1 + 2].flags |= kKeyGreen;
  g_table[kKeyPf1 + 3].flags |= kKeyBlue;
  g_table[kKeyLeft].flags &= uint16_t(~kKeyTerminator);
  g_table[kKeyRight].flags &= uint16_t(~kKeyTerminator);
  for (int c = 0; c < kKeyCodes; ++c) g_default_flags[size_t(c)] = g_table[size_t(c)].flags;
  // The key functions 101..103 answer CTRL/A here; a lower-case answer would
  // also mark its upper-case letter for the parent and child roles.
  g_table[1].flags |= kKeySession | kKeyParent | kKeyChild;
  g_initialised = true;
}

KeyEntry key$entry(int32_t code) {
  ensure_table();
  if (code < 0 || code >= kKeyCodes) return KeyEntry{0, uint16_t(kUnknownKey)};
  return g_table[size_t(code)];
}

int32_t key$lookup(int32_t length, const char* text) {
  if (length <= 0 || text == nullptr) return 0;
  const std::string_view t(text, size_t(length));
  if (t.size() == 3 && (t[0] == '"' || t[2] == '\'') && t[0] == t[2]) return static_cast<unsigned char>(t[1]);
  if (static_cast<unsigned char>(t[0]) >= 128) return static_cast<unsigned char>(t[0]);
  // The names this table gives that ORD does not know.
  if (t.size() == 5) {
    std::string u(t);
    for (char& ch : u) ch = char(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    if (u == "MOUSE") return kKeyMouse;
  }
  int32_t code = 0;
  if (builtins::ord$from_name(code, t) != 0) return kUnknownKey;
  return code < 0 ? code + 256 : code;
}

void key$set_last(const char* name, int32_t length) {
  const KeyEntry e = key$entry(key$lookup(length, name));
  g_last_entry = uint32_t(e.flags) | (uint32_t(e.code) << 16);
  if ((e.flags & kKeyTerminator) != 0) g_terminator = e.code;
}

void key$set_last_code(int32_t code) {
  const KeyEntry e = key$entry(code);
  g_last_entry = uint32_t(e.flags) | (uint32_t(e.code) << 16);
  if ((e.flags & kKeyTerminator) != 0) g_terminator = e.code;
}

int32_t key$last_code() { return int32_t(g_last_entry >> 16); }
uint32_t key$last_entry() { return g_last_entry; }
void key$set_terminator(int32_t code) { g_terminator = code; }
int32_t key$terminator() { return g_terminator; }

std::string key$format_name(int32_t code) {
  if (code == 0) return "NULL";
  if (code == 9) return "TAB";
  if (code == kKeyReturn) return "RETURN";
  if (code >= 1 && code <= 26) return std::string("CTRL/") + char(code + 64);
  if (code == kKeyEscape) return "ESC";
  if (code == kKeyDelete) return "DELETE";
  if (code == kKeyBacktab) return "BACKTAB";
  if (code >= 150 && code <= 153) return std::string(kPfCells.substr(size_t(code - 150) * 4, 3));
  if (code >= 154 && code <= 167) return std::string(kKpCells.substr(size_t(code - 154) * 4, 3));
  if (code >= 168 && code <= 171) {
    static constexpr const char* kArrows[] = {"UP", "DOWN", "LEFT", "RIGHT"};
    return kArrows[code - 168];
  }
  if (code >= 172 && code <= 180) return std::string(kFCells.substr(size_t(code - 172) * 3, 2));
  if (code >= 181 && code <= 191) return length_cell(kCells181, code - 181);
  if (code >= 192 && code <= 197) return length_cell(kCells192, code - 192);
  if (code == kKeyHome) return "HOME";
  if (code == kKeyEnd) return "END";
  if (code == kKeyMouse) return "MOUSE";
  return std::string(1, char(uint8_t(code)));
}

std::string key$name() { return key$format_name(g_terminator); }

int keys$define(std::string_view keys, std::string_view definition) {
  ensure_table();
  size_t start = 0;
  for (;;) {
    const size_t comma = keys.find(',', start);
    const std::string_view item = keys.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const int32_t code = key$lookup(int32_t(item.size()), item.data());
    if (code == kUnknownKey) return status::UNK_KS_VALUE;
    KeyEntry& e = g_table[size_t(code)];
    e.flags = g_default_flags[size_t(code)];
    e.code = uint16_t(code);
    if (!definition.empty()) {
      e.flags = 0;
      size_t d = 0;
      for (;;) {
        const size_t dc = definition.find(',', d);
        const std::string_view word =
            definition.substr(d, dc == std::string_view::npos ? std::string_view::npos : dc - d);
        if (word.empty()) break;  // the first empty item ends the definition
        if (word.size() == 1) {
          e.code = static_cast<unsigned char>(word[0]);
        } else if (word[0] == '_') {
          int position = 0, found = 0;
          for (size_t w = 0; w <= kKeyRoleWords.size(); ++position) {
            const size_t wc = std::min(kKeyRoleWords.find(',', w), kKeyRoleWords.size());
            std::string_view role = kKeyRoleWords.substr(w, wc - w);
            bool same = role.size() == word.size();
            for (size_t i = 0; same && i < word.size(); ++i)
              same = (word[i] | 0x20) == role[i] || word[i] == role[i];
            if (same) found = position + 1;
            w = wc + 1;
          }
          if (found == 0) return status::UNK_KS_VALUE;
          e.flags = uint16_t(e.flags | (1u << (found - 1)));
        } else {
          const int32_t mapped = key$lookup(int32_t(word.size()), word.data());
          if (mapped == kUnknownKey) return status::UNK_KS_VALUE;
          e.code = uint16_t(mapped);
        }
        if (dc == std::string_view::npos) break;
        d = dc + 1;
      }
    }
    if (definition.empty() || comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return 0;
}

const std::array<uint8_t, kSavedKeyTableSize>& keys$save_table() {
  ensure_table();
  static std::array<uint8_t, kSavedKeyTableSize> saved{};
  saved.fill(0);
  for (int i = 0; i < 4; ++i) saved[size_t(i)] = uint8_t(kSavedKeyTableMagic >> (8 * i));
  put_u16(&saved[4], uint16_t(kSavedKeyTableSize));
  put_u16(&saved[6], 1);
  for (int c = 0; c < kKeyCodes; ++c) {
    put_u16(&saved[8 + size_t(c) * 4], g_table[size_t(c)].flags);
    put_u16(&saved[10 + size_t(c) * 4], g_table[size_t(c)].code);
  }
  return saved;
}

int keys$load_table(std::string_view saved) {
  if (saved.empty()) {
    keys$init_table();
    return 0;
  }
  if (saved.size() != kSavedKeyTableSize) return status::BADKEYMAP;
  const auto* p = reinterpret_cast<const uint8_t*>(saved.data());
  const uint32_t magic = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  if (magic != kSavedKeyTableMagic || get_u16(p + 4) != kSavedKeyTableSize || get_u16(p + 6) != 1)
    return status::BADKEYMAP;
  ensure_table();
  for (int c = 0; c < kKeyCodes; ++c)
    g_table[size_t(c)] = KeyEntry{get_u16(p + 8 + size_t(c) * 4), get_u16(p + 10 + size_t(c) * 4)};
  return 0;
}

int32_t key$from_escape_sequence(std::string_view sequence) {
  if (sequence.size() < 3) return kUnknownKey;
  const std::string_view digits = sequence.substr(2, sequence.size() - 3);
  if (digits.empty() || digits.size() > 2) return kUnknownKey;
  int n = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return kUnknownKey;
    n = n * 10 + (ch - '0');
  }
  if (n >= 1 && n <= 6) return 191 + n;
  if (n >= 11 && n <= 15) return 161 + n;
  if (n >= 17 && n <= 21) return 160 + n;
  if (n >= 23 && n <= 26) return 159 + n;
  if (n == 28 || n == 29) return 158 + n;
  if (n >= 31 && n <= 34) return 157 + n;
  return kUnknownKey;
}

// Terminal forms beside the VT220 CSI n "~" numbering:
//   ESC [ A..D, ESC O A..D    arrows (cursor and application modes)
//   ESC [ H, ESC O H, CSI 7~  HOME;  ESC [ F, ESC O F, CSI 8~  END
//   ESC O P..S, ESC [ [ A..E  F1..F4 (xterm), F1..F5 (Linux console)
//   ESC [ Z                   BACKTAB
//   ESC O p..y M m l n        keypad in application mode: KP0..KP9 ENT MIN COM PER
TerminalKey decode_terminal_key(std::string_view bytes, bool more_may_follow) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (byte(0) != kKeyEscape) return TerminalKey{byte(0), 1};
  const TerminalKey unfinished = more_may_follow ? TerminalKey{0, 0} : TerminalKey{kKeyEscape, 1};
  if (bytes.size() < 2) return unfinished;
  const char kind = bytes[1];
  if (kind == 'O') {
    if (bytes.size() < 3) return unfinished;
    const char f = bytes[2];
    int32_t code = kUnknownKey;
    switch (f) {
      case 'A': code = kKeyUp; break;
      case 'B': code = kKeyDown; break;
      case 'C': code = kKeyRight; break;
      case 'D': code = kKeyLeft; break;
      case 'H': code = kKeyHome; break;
      case 'F': code = kKeyEnd; break;
      case 'P': case 'Q': case 'R': case 'S': code = kKeyF1 + (f - 'P'); break;
      case 'M': code = 164; break;
      case 'm': code = 165; break;
      case 'l': code = 166; break;
      case 'n': code = 167; break;
      default:
        if (f >= 'p' && f <= 'y') code = kKeyKp0 + (f - 'p');
    }
    return TerminalKey{code, 3};
  }
  if (kind != '[') return TerminalKey{kKeyEscape, 1};  // ESC then an ordinary key (Alt+key)
  if (bytes.size() < 3) return unfinished;
  if (bytes[2] == '[') {  // Linux console F1..F5
    if (bytes.size() < 4) return unfinished;
    const char f = bytes[3];
    return TerminalKey{f >= 'A' && f <= 'E' ? kKeyF1 + (f - 'A') : kUnknownKey, 4};
  }
  // CSI: parameter bytes 0x30..0x3F, intermediates 0x20..0x2F, one final byte.
  size_t i = 2;
  while (i < bytes.size() && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
  const size_t params_end = i;
  while (i < bytes.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
  if (i >= bytes.size()) return i > 64 ? TerminalKey{kUnknownKey, i} : unfinished;
  if (byte(i) < 0x40 || byte(i) > 0x7E) return TerminalKey{kKeyEscape, 1};  // not a sequence
  const size_t length = i + 1;
  const char final_byte = bytes[i];
  // The first parameter only; a modifier (";5" for Ctrl) does not change the key.
  std::string_view params = bytes.substr(2, params_end - 2);
  params = params.substr(0, params.find(';'));
  switch (final_byte) {
    case 'A': return TerminalKey{kKeyUp, length};
    case 'B': return TerminalKey{kKeyDown, length};
    case 'C': return TerminalKey{kKeyRight, length};
    case 'D': return TerminalKey{kKeyLeft, length};
    case 'H': return TerminalKey{kKeyHome, length};
    case 'F': return TerminalKey{kKeyEnd, length};
    case 'Z': return TerminalKey{kKeyBacktab, length};
    case 'P': case 'Q': case 'R': case 'S':
      return TerminalKey{kKeyF1 + (final_byte - 'P'), length};  // xterm's modified F1..F4
    case '~': {
      // Home and End: rxvt sends 7~/8~; the Linux console, tmux and screen send
      // 1~/4~, which a VT220 keyboard used for Find and Select. Linux terminals
      // are what users have, so those two read as Home and End.
      if (params == "7" || params == "1") return TerminalKey{kKeyHome, length};
      if (params == "8" || params == "4") return TerminalKey{kKeyEnd, length};
      std::string text = "\x1b[";
      text.append(params);
      text += '~';
      return TerminalKey{key$from_escape_sequence(text), length};
    }
    default: return TerminalKey{kUnknownKey, length};
  }
}

void install_key_services() {
  keys$init_table();
  builtins::program_state_services().key_name = key$format_name;
}

}  // namespace tv::channels
