// The toolkit's keys as the key map's virtual keys: the gray keys extended,
// the keypad's NumLock-off keys not, the keypad digits by their NumLock-on
// codes, punctuation by its place on the keyboard, letters and digits by
// the layout.
#include <gtest/gtest.h>

#include <wx/defs.h>

#include "ide/shell/virtual_keys.h"

namespace tv::ide::shell {
namespace {

TEST(VirtualKeys, ToolkitKeysAsTheKeyMapsCodes) {
  struct Case {
    int wx;
    uint32_t hardware;
    int32_t key;
    bool extended;
  };
  const Case cases[] = {
      {WXK_LEFT, 113, 37, true},           {WXK_NUMPAD_LEFT, 83, 37, false},  // KP4, NumLock off
      {WXK_NUMPAD4, 83, 100, false},       {WXK_NUMPAD_ENTER, 104, 13, true}, {WXK_RETURN, 36, 13, false},
      {WXK_NUMPAD_BEGIN, 84, 12, false},   {WXK_NUMPAD_DELETE, 91, 46, false}, {WXK_DELETE, 119, 46, true},
      {WXK_NUMPAD_DECIMAL, 91, 110, false}, {WXK_NUMPAD_ADD, 86, 107, false},  {WXK_ESCAPE, 9, 27, false},
      {'a', 38, 'A', false},               {'Q', 24, 'Q', false},             {WXK_F1 + 4, 71, 116, false},
      {'=', 21, 187, false},               {'+', 21, 187, false},  // the "=" key with Shift
      {'.', 60, 190, false},               {'/', 61, 191, false},             {'&', 10, '1', false},  // a French "1"
      {'=', 0, 187, false},                // no key code came: the US character
      {0x0444, 38, 'A', false},            // a Cyrillic letter on the A key
      {WXK_SHIFT, 50, 16, false},          {WXK_CONTROL, 37, 17, false},      {WXK_ALT, 64, 18, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.wx) + " @" + std::to_string(k.hardware));
    const VirtualKey v = virtual_key_of(k.wx, k.hardware);
    EXPECT_EQ(v.key, k.key);
    EXPECT_EQ(v.extended, k.extended);
  }
  EXPECT_EQ(virtual_key_of(WXK_MENU, 135).key, 0);   // a key the key map cannot name
}

TEST(VirtualKeys, NoDisplayTypesNothing) {
  // Without a display (these tests run without one) the translation answers
  // nothing rather than guessing a layout; the gray keys never type.
  KeyboardState state{};
  EXPECT_EQ(translate_virtual_key(vk::kLeft, true, state), "");
}

}  // namespace
}  // namespace tv::ide::shell
