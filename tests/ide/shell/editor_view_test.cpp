// The editor view's rules that need no window: which gutter marks a line
// shows, in which order, and the key table from toolkit key codes to the
// edit controller's.
#include <gtest/gtest.h>

#include <wx/defs.h>

#include "ide/shell/editor_view.h"

namespace tv::ide::shell {
namespace {

constexpr uint32_t bit(int n) { return 1u << n; }

TEST(GutterMarks, OrderAndTheJumpOriginsPlace) {
  using M = GutterMark;
  struct Case {
    const char* what;
    uint32_t bits;
    bool mark_finds, origin_here;
    std::vector<M> want;
  };
  const Case cases[] = {
      {"nothing", 0, true, false, {}},
      {"a bookmark", bit(kAttrBookmark), true, false, {M::kBookmark}},
      {"bookmark then search mark", bit(kAttrBookmark) | bit(kAttrSearchMark), true, false,
       {M::kBookmark, M::kSearchMark}},
      {"search marks kept but not drawn without mark finds", bit(kAttrSearchMark), false, false, {}},
      {"the jump origin alone on its line", bit(kAttrBookmark) | bit(kAttrSearchMark) | bit(kAttrJumpOrigin), true,
       true, {M::kJumpOrigin}},
      {"attribute 14 of a model that is not the origin's", bit(kAttrBookmark) | bit(kAttrJumpOrigin), true, false,
       {M::kBookmark}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GutterMark out[3];
    const int n = gutter_marks(c.bits, c.mark_finds, c.origin_here, out);
    EXPECT_EQ(std::vector<M>(out, out + n), c.want);
  }
}

TEST(EditKeys, ToolkitKeysToTheControllersCodes) {
  const std::pair<int, int32_t> cases[] = {
      {'a', 'A'}, {'C', 'C'}, {'7', '7'}, {WXK_F2, kKeyF2}, {WXK_F12, kKeyF12},
      {WXK_BACK, kKeyBack}, {WXK_RETURN, kKeyReturn}, {WXK_NUMPAD_ENTER, kKeyReturn},
      {WXK_NUMPAD_HOME, kKeyHome}, {WXK_PAGEDOWN, kKeyPageDown}, {WXK_NUMPAD_DELETE, kKeyDelete},
      {WXK_INSERT, kKeyInsert}, {WXK_SHIFT, 0}, {WXK_CONTROL, 0},
  };
  for (const auto& [wx, want] : cases) {
    SCOPED_TRACE(wx);
    EXPECT_EQ(edit_key_of(wx), want);
  }
}

}  // namespace
}  // namespace tv::ide::shell
