// The toolkit's keys as the virtual-key codes the key map and the keystroke
// macros are written in (ide/editor/key_map.h), and back again: the gray
// navigation keys and the keypad Enter come with the extended bit, the
// keypad's keys without it, read by their NumLock-off meaning (KP4 is Left
// without the extended bit whatever NumLock says; with NumLock on the
// keypad digits keep their codes 96-105, which the key map matches as the
// keys' keypad codes). Letters and digits follow the layout's key codes,
// the punctuation keys their position on the keyboard (the X key code), so
// "equal" is the key right of "0" on every layout. Characters of a replayed
// key come from the display's keyboard layout (GDK's keymap), not from a
// fixed table. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ide/editor/tvdev_controller.h"

namespace tv::ide::shell {

// A key message's virtual key and whether it has the extended bit.
struct VirtualKey {
  int32_t key = 0;        // 0: a key the key map cannot name
  bool extended = false;
};

// The virtual key of toolkit key code `wx_key`; `hardware_code` is the X key
// code of the event (0 when unknown) and decides the punctuation keys.
[[nodiscard]] VirtualKey virtual_key_of(int wx_key, uint32_t hardware_code);

// The X key code of a punctuation key's virtual key (186-192, 219-222,
// 226), or 0.
[[nodiscard]] uint32_t hardware_code_of_punctuation(int32_t key);

// The characters `key` types with `state` under the display's keyboard
// layout (GDK), as UTF-8; "" for a key without characters (navigation,
// function keys, controls below 32 other than none) or without a display.
[[nodiscard]] std::string translate_virtual_key(int32_t key, bool extended, const KeyboardState& state);

// The virtual key that types the one character `utf8` under the display's
// layout (its first group) and whether it needs Shift; false when no key of
// the first two levels types it (a character of the third level, AltGr,
// would not come back through translate_virtual_key, which types nothing
// with Control held).
[[nodiscard]] bool virtual_key_of_character(std::string_view utf8, int32_t* key, bool* shift);

}  // namespace tv::ide::shell
