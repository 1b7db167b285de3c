// The toolkit's keys as virtual keys, and a virtual key's characters under
// the display's keyboard layout (virtual_keys.h).
#include "ide/shell/virtual_keys.h"

#include <gdk/gdk.h>
#include <wx/defs.h>

#include <array>

namespace tv::ide::shell {

namespace {

// The punctuation keys by their X key code (evdev code + 8) and the
// virtual key of that position.
struct PunctuationKey {
  uint32_t hardware;
  int32_t key;
  int ascii;   // the character of the key on a US layout (when no key code came)
};
constexpr std::array<PunctuationKey, 12> kPunctuation = {{
    {47, 186, ';'}, {21, 187, '='}, {59, 188, ','}, {20, 189, '-'}, {60, 190, '.'}, {61, 191, '/'},
    {49, 192, '`'}, {34, 219, '['}, {51, 220, '\\'}, {35, 221, ']'}, {48, 222, '\''}, {94, 226, '<'},
}};
// The shifted characters of the same keys on a US layout.
constexpr std::array<int, 12> kPunctuationShifted = {':', '+', '<', '_', '>', '?', '~', '{', '|', '}', '"', '>'};

// The digit row's X key codes ("1" to "9", then "0") and the letters' on a
// QWERTY keyboard (used when the layout's key code is not a Latin letter).
constexpr uint32_t kDigitRowFirst = 10;
constexpr const char* kLetterRows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
constexpr uint32_t kLetterRowFirst[3] = {24, 38, 52};

int32_t letter_of_position(uint32_t hardware) {
  for (int row = 0; row < 3; ++row) {
    const std::string_view letters = kLetterRows[row];
    if (hardware >= kLetterRowFirst[row] && hardware < kLetterRowFirst[row] + letters.size())
      return letters[hardware - kLetterRowFirst[row]];
  }
  return 0;
}

// The keypad's X key codes for the virtual keys 96-111 (0 where none).
constexpr std::array<uint32_t, 16> kKeypadHardware = {90, 87, 88, 89, 83, 84, 85, 79, 80, 81,   // KP0-KP9
                                                      63, 86, 0, 82, 91, 106};                // * + sep - . /

}  // namespace

VirtualKey virtual_key_of(int k, uint32_t hardware) {
  for (const PunctuationKey& p : kPunctuation)
    if (hardware != 0 && hardware == p.hardware) return {p.key, false};
  if (hardware >= kDigitRowFirst && hardware < kDigitRowFirst + 10)
    return {hardware == kDigitRowFirst + 9 ? '0' : static_cast<int32_t>('1' + (hardware - kDigitRowFirst)), false};
  if (k >= 'a' && k <= 'z') return {k - 'a' + 'A', false};
  if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9')) return {k, false};
  if (k >= WXK_F1 && k <= WXK_F24) return {vk::kF1 + (k - WXK_F1), false};
  if (k >= WXK_NUMPAD0 && k <= WXK_NUMPAD9) return {vk::kNumpad0 + (k - WXK_NUMPAD0), false};
  switch (k) {
    case WXK_BACK: return {vk::kBack, false};
    case WXK_TAB: case WXK_NUMPAD_TAB: return {vk::kTab, false};
    case WXK_RETURN: return {vk::kReturn, false};
    case WXK_NUMPAD_ENTER: return {vk::kReturn, true};
    case WXK_SHIFT: return {vk::kShift, false};
    case WXK_CONTROL: return {vk::kControl, false};
    case WXK_ALT: return {vk::kMenu, false};
    case WXK_PAUSE: return {19, false};
    case WXK_CAPITAL: return {20, false};
    case WXK_ESCAPE: return {vk::kEscape, false};
    case WXK_SPACE: case WXK_NUMPAD_SPACE: return {vk::kSpace, false};
    // The gray keys: extended.
    case WXK_PAGEUP: return {vk::kPrior, true};
    case WXK_PAGEDOWN: return {vk::kNext, true};
    case WXK_END: return {vk::kEnd, true};
    case WXK_HOME: return {vk::kHome, true};
    case WXK_LEFT: return {vk::kLeft, true};
    case WXK_UP: return {vk::kUp, true};
    case WXK_RIGHT: return {vk::kRight, true};
    case WXK_DOWN: return {vk::kDown, true};
    case WXK_INSERT: return {vk::kInsert, true};
    case WXK_DELETE: return {vk::kDelete, true};
    // The keypad with NumLock off: the same keys without the extended bit.
    case WXK_NUMPAD_PAGEUP: return {vk::kPrior, false};
    case WXK_NUMPAD_PAGEDOWN: return {vk::kNext, false};
    case WXK_NUMPAD_END: return {vk::kEnd, false};
    case WXK_NUMPAD_HOME: return {vk::kHome, false};
    case WXK_NUMPAD_LEFT: return {vk::kLeft, false};
    case WXK_NUMPAD_UP: return {vk::kUp, false};
    case WXK_NUMPAD_RIGHT: return {vk::kRight, false};
    case WXK_NUMPAD_DOWN: return {vk::kDown, false};
    case WXK_NUMPAD_INSERT: return {vk::kInsert, false};
    case WXK_NUMPAD_DELETE: return {vk::kDelete, false};
    case WXK_NUMPAD_BEGIN: case WXK_CLEAR: return {vk::kClear, false};
    case WXK_NUMPAD_MULTIPLY: case WXK_MULTIPLY: return {106, false};
    case WXK_NUMPAD_ADD: case WXK_ADD: return {107, false};
    case WXK_NUMPAD_SEPARATOR: case WXK_SEPARATOR: return {108, false};
    case WXK_NUMPAD_SUBTRACT: case WXK_SUBTRACT: return {109, false};
    case WXK_NUMPAD_DECIMAL: case WXK_DECIMAL: return {vk::kDecimal, false};
    case WXK_NUMPAD_DIVIDE: case WXK_DIVIDE: return {vk::kDivide, false};
    case WXK_NUMLOCK: return {vk::kNumLock, false};
    case WXK_SCROLL: return {145, false};
    default: break;
  }
  if (const int32_t letter = letter_of_position(hardware)) return {letter, false};
  for (size_t i = 0; i < kPunctuation.size(); ++i)
    if (k == kPunctuation[i].ascii || k == kPunctuationShifted[i]) return {kPunctuation[i].key, false};
  return {};
}

uint32_t hardware_code_of_punctuation(int32_t key) {
  for (const PunctuationKey& p : kPunctuation)
    if (p.key == key) return p.hardware;
  return 0;
}

namespace {

// The X key code that types virtual key `key` on the display's layout, or 0.
uint32_t hardware_code_of(GdkKeymap* keymap, int32_t key) {
  if (key >= 'A' && key <= 'Z') {
    // The key of the layout that types the letter (unshifted, first group).
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    uint32_t found = 0;
    if (gdk_keymap_get_entries_for_keyval(keymap, gdk_unicode_to_keyval(static_cast<guint32>(key - 'A' + 'a')), &keys,
                                          &count)) {
      for (gint i = 0; i < count && found == 0; ++i)
        if (keys[i].group == 0 && keys[i].level == 0) found = keys[i].keycode;
      if (found == 0 && count > 0) found = keys[0].keycode;
      g_free(keys);
    }
    if (found != 0) return found;
    for (int row = 0; row < 3; ++row) {
      const std::string_view letters = kLetterRows[row];
      const size_t at = letters.find(static_cast<char>(key));
      if (at != std::string_view::npos) return kLetterRowFirst[row] + static_cast<uint32_t>(at);
    }
    return 0;
  }
  if (key >= '1' && key <= '9') return kDigitRowFirst + static_cast<uint32_t>(key - '1');
  if (key == '0') return kDigitRowFirst + 9;
  if (key == vk::kSpace) return 65;
  if (key >= vk::kNumpad0 && key <= vk::kDivide) return kKeypadHardware[static_cast<size_t>(key - vk::kNumpad0)];
  return hardware_code_of_punctuation(key);
}

}  // namespace

bool virtual_key_of_character(std::string_view utf8, int32_t* key, bool* shift) {
  const gunichar c = g_utf8_get_char_validated(utf8.data(), static_cast<gssize>(utf8.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || c < 32 || c == 127) return false;
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymap* keymap = display != nullptr ? gdk_keymap_get_for_display(display) : nullptr;
  if (keymap == nullptr) return false;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (!gdk_keymap_get_entries_for_keyval(keymap, gdk_unicode_to_keyval(c), &keys, &count)) return false;
  int best = -1;
  for (gint i = 0; i < count; ++i)
    if (keys[i].group == 0 && keys[i].level <= 1 && (best < 0 || keys[i].level < keys[best].level)) best = i;
  uint32_t hardware = 0;
  bool shifted = false;
  if (best >= 0) {
    hardware = keys[best].keycode;
    shifted = keys[best].level == 1;
  }
  g_free(keys);
  if (hardware == 0) return false;
  // The letters are named by the letter the layout types (as a key event
  // of them is), the other keys by their position.
  const gunichar lower = g_unichar_tolower(c);
  const VirtualKey v = virtual_key_of(static_cast<int>(lower < 128 ? lower : c), hardware);
  if (v.key == 0 || v.extended) return false;
  *key = v.key;
  *shift = shifted;
  return true;
}

std::string translate_virtual_key(int32_t key, bool extended, const KeyboardState& state) {
  if (extended) return {};   // the gray keys type nothing
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  if (keymap == nullptr) return {};
  const uint32_t hardware = hardware_code_of(keymap, key);
  if (hardware == 0) return {};
  unsigned mask = 0;
  if ((state[vk::kShift] & kKeyStateDown) != 0) mask |= GDK_SHIFT_MASK;
  if ((state[vk::kControl] & kKeyStateDown) != 0) mask |= GDK_CONTROL_MASK;
  if ((state[vk::kMenu] & kKeyStateDown) != 0) mask |= GDK_MOD1_MASK;
  // The keypad's digit codes are the keys with NumLock on.
  if (key >= vk::kNumpad0 && key <= vk::kDivide) mask |= GDK_MOD2_MASK;
  guint keyval = 0;
  if (!gdk_keymap_translate_keyboard_state(keymap, hardware, static_cast<GdkModifierType>(mask), 0, &keyval, nullptr,
                                           nullptr, nullptr))
    return {};
  const guint32 c = gdk_keyval_to_unicode(keyval);
  if (c < 32 || c == 127) return {};
  if ((mask & GDK_CONTROL_MASK) != 0) return {};   // a control key types nothing
  char utf8[8] = {};
  const gint n = g_unichar_to_utf8(c, utf8);
  return std::string(utf8, static_cast<size_t>(n));
}

}  // namespace tv::ide::shell
