// Keystroke macros' in-memory and encoded forms (macro_keys.h).
#include "ide/editor/macro_keys.h"

#include <cstdio>

#include "ide/editor/key_map.h"

namespace tv::ide {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c == ' ') return 0;
  return -1;
}

}  // namespace

void AppendMacroKeystroke(std::string* macro, uint8_t flags, int32_t key) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "%2X", unsigned(key) & 0xFFu);
  *macro += char(flags);
  macro->append(digits, 2);
}

std::vector<MacroKeystroke> MacroKeystrokes(std::string_view macro) {
  std::vector<MacroKeystroke> keys;
  for (size_t i = 0; i + 3 <= macro.size(); i += 3) {
    MacroKeystroke k;
    k.flags = static_cast<uint8_t>(macro[i]);
    const int high = hex_value(macro[i + 1]), low = hex_value(macro[i + 2]);
    k.key = high < 0 || low < 0 ? 0 : high * 16 + low;
    keys.push_back(k);
  }
  return keys;
}

std::string EncodeMacroKeys(std::string_view macro) {
  std::string out;
  out.reserve(macro.size() * 2);
  for (size_t i = 0; i + 3 <= macro.size(); i += 3) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "\\%03d", int(static_cast<uint8_t>(macro[i])));
    out += digits;
    out.append(macro.substr(i + 1, 2));
  }
  return out;
}

std::string DecodeMacroKeys(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size() / 2);
  for (size_t i = 0; i + 6 <= encoded.size(); i += 6) {
    int flags = 0;
    for (size_t d = 1; d <= 3; ++d) {
      const char c = encoded[i + d];
      if (c < '0' || c > '9') break;
      flags = flags * 10 + (c - '0');
    }
    out += char(flags & 0xFF);
    for (size_t k = 4; k <= 5; ++k) out += encoded[i + k] == ' ' ? '0' : encoded[i + k];
  }
  return out;
}

std::string FileOpenMacro(std::string_view on_open_do) {
  if (on_open_do == "no action") return {};
  return UnescapeKeyText(on_open_do);
}

}  // namespace tv::ide
