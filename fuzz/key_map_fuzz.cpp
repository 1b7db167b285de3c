// The [keymap] and [macros] readers (ide/editor/key_map.h, macro_keys.h) on
// any section text: every line read as an entry is written in the writer's
// form and reads back to the same entry; escaped texts come back byte for
// byte; decoded macros are stable once encoded again; the lookups on the
// read map never read past it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_file.h"
#include "fuzz/fuzz_target.h"
#include "ide/editor/editor.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "key map: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv::ide;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (UnescapeKeyText(EscapeKeyText(bytes)) != bytes) fail("escaped text does not come back");
  std::vector<tv::common::ProfileEntry> lines;
  (void)tv::common::profile_parse_section("[keymap]\n" + std::string(bytes), "keymap", &lines);
  KeyMap map;
  for (const auto& [key, value] : lines) {
    KeyMapEntry entry;
    ParseKeyMapLine(&entry, value, key);
    KeyMapEntry again;
    ParseKeyMapLine(&again, FormatKeyMapValue(entry), FormatKeyName(entry));
    if (!SameKey(entry, again) || entry.command != again.command || entry.text != again.text)
      fail("a written line reads back to another entry");
    const std::string macro = DecodeMacroKeys(value);
    if (DecodeMacroKeys(EncodeMacroKeys(macro)) != macro) fail("a decoded macro is not stable");
    for (const MacroKeystroke& k : MacroKeystrokes(FileOpenMacro(value)))
      if (k.key < 0 || k.key > 255) fail("a keystroke's key out of range");
    map.push_back(std::move(entry));
  }
  for (int32_t key : {0, 13, 27, 37, 100, 115})
    for (uint32_t ext : {0u, kExtendedKeyBit}) {
      (void)FindKeyMapEntry(map, key, ext, {true, false, true, false});
      (void)IsGoldKey(map, key, ext, false);
      (void)FindGoldAltCommand(map, key, ext, {true, true, false, false});
    }
  return 0;
}
