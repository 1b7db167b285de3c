// The language controller's clipboard and delete commands over a fake
// window: Paste with the leading-blanks rule, Trim paste, Cut, Delete,
// Backspace and the accelerator table's line and word deletes keeping the
// bookmarks in step with their lines, Copy and Cut ending select mode, the
// clipboard data's line-end repair, and Shift+Tab reaching BackTab.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ide/workbench/frame_state.h"
#include "tests/ide/tvdev_controller_fixture.h"

namespace tv::ide::testing {
namespace {

enum : int32_t { kCut = 1104, kDelete = 1099, kPaste = 1103, kTrimPaste = 1166, kCopy = 57634, kSelectMode = 1014 };

std::string lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::vector<int32_t> listed(const std::vector<LineMark>& marks) {
  std::vector<int32_t> out;
  for (const LineMark& m : marks) out.push_back(m.line);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int32_t> marked(const SECEdit& model, int bit) {
  std::vector<int32_t> out;
  for (int32_t l = 0; l < model.GetLineCount(); ++l)
    if (model.TestLineAttribute(l, bit)) out.push_back(l);
  return out;
}

TEST(TVDevClipboard, PasteLetsAnIndentedTextReplaceTheBlanksBeforeTheCursor) {
  struct Case {
    const char* name;
    const char* text;
    int32_t line, col;
    const char* clip;
    const char* want;
  } const cases[] = {
      {"blank line", "    \nnext\n", 0, 4, "  print a", "  print a\nnext\n"},
      {"indentation of a line", "\t  end\n", 0, 3, "\tx\n", "\tx\nend\n"},
      {"two lines", "  \n", 0, 2, "  a\n  b", "  a\n  b\n"},
      {"text not indented", "    \n", 0, 4, "x", "    x\n"},
      {"words before the cursor", "ab  \n", 0, 4, "  c", "ab    c\n"},
      {"cursor at column 0", "\n", 0, 0, "  c", "  c\n"},
      {"CR LF from another program", "  \n", 0, 2, "  a\r\n  b", "  a\n  b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVDevRig rig(c.text);
    rig.c().MoveCaretTo(c.line, c.col, false);
    rig.clip.data = {c.clip, false};
    ASSERT_TRUE(rig.c().ExecuteCommand(kPaste));
    EXPECT_EQ(rig.text(), c.want);
    // One undo step takes the whole paste back.
    ASSERT_TRUE(rig.c().ExecuteCommand(kCmdUndo));
    EXPECT_EQ(rig.text(), c.text);
  }
}

TEST(TVDevClipboard, TrimPasteInsertsTheLinesWithoutTheirIndentation) {
  struct Case {
    const char* name;
    const char* clip;
    const char* want;
  } const cases[] = {
      {"two indented lines", "    one\n\t  two\n", "one\ntwo\nend\n"},
      {"blank lines go, the last line loses its trailing blanks", "  a  \n   \n\n\tb \t", "a  \nbend\n"},
      {"CR LF", "  a\r\n \r\n  b\r\n", "a\nb\nend\n"},
      {"only blanks", "   \n \t", "end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVDevRig rig("end\n");
    rig.clip.data = {c.clip, false};
    ASSERT_TRUE(rig.c().ExecuteCommand(kTrimPaste));
    EXPECT_EQ(rig.text(), c.want);
    EXPECT_TRUE(rig.host->sounds.empty());
  }
  EXPECT_EQ(TrimPastedText("  x\n  y  "), "x\ny");
}

// Each case: bookmarks set, a selection (or none) and the cursor, one
// command; the text, the bookmarks' lines (bits and list entries) and the
// clipboard after it.
TEST(TVDevClipboard, CutAndDeleteKeepTheBookmarksWithTheirLines) {
  struct Case {
    const char* name;
    std::vector<int32_t> marks;
    SECEditLineCol from, to;   // from == to: no selection, the cursor at `to`
    int32_t command;
    const char* want;
    std::vector<int32_t> kept;
    const char* clip;   // nullptr: not looked at
  } const cases[] = {
      {"cut across lines", {3, 4, 7}, {2, 2}, {4, 3}, kCut,
       "line 0\nline 1\nlie 4\nline 5\nline 6\nline 7\n", {5}, "ne 2\nline 3\nlin"},
      {"cut of whole lines", {2, 4, 7}, {2, 0}, {4, 0}, kCut,
       "line 0\nline 1\nline 4\nline 5\nline 6\nline 7\n", {2, 5}, "line 2\nline 3\n"},
      {"delete of a selection", {3, 6}, {2, 5}, {3, 5}, kDelete,
       "line 0\nline 1\nline 3\nline 4\nline 5\nline 6\nline 7\n", {5}, nullptr},
      {"backspace of a selection", {3}, {3, 0}, {4, 2}, kCmdBackspace,
       "line 0\nline 1\nline 2\nne 4\nline 5\nline 6\nline 7\n", {}, nullptr},
      {"delete at a line's end joins and keeps both lines' marks", {3, 4, 7}, {3, 6}, {3, 6}, kDelete,
       "line 0\nline 1\nline 2\nline 3line 4\nline 5\nline 6\nline 7\n", {3, 6}, nullptr},
      {"backspace at a line's start", {4, 6}, {4, 0}, {4, 0}, kCmdBackspace,
       "line 0\nline 1\nline 2\nline 3line 4\nline 5\nline 6\nline 7\n", {3, 5}, nullptr},
      {"Ctrl+Shift+L deletes the line and its mark", {3}, {3, 2}, {3, 2}, kCmdDeleteLine,
       "line 0\nline 1\nline 2\nline 4\nline 5\nline 6\nline 7\n", {}, nullptr},
      {"Ctrl+L cuts the line and its mark, the next moves up", {3, 4}, {3, 2}, {3, 2}, kCmdCutLine,
       "line 0\nline 1\nline 2\nline 4\nline 5\nline 6\nline 7\n", {3}, "line 3\n"},
      {"Ctrl+Delete over a line's end", {3, 4}, {3, 6}, {3, 6}, kCmdDeleteWordRight,
       "line 0\nline 1\nline 2\nline 3line 4\nline 5\nline 6\nline 7\n", {3}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVDevRig rig(lines(8));
    FrameState frame;
    rig.model.set_bookmark_lists(&frame);
    for (int32_t l : c.marks) rig.model.ToggleLineAttribute(l, kAttrBookmark);
    if (c.from == c.to) rig.c().MoveCaretTo(c.to.line, c.to.col, false);
    else rig.c().SelectRange(c.from, c.to, kSelStream);
    ASSERT_TRUE(rig.c().ExecuteCommand(c.command));
    EXPECT_EQ(rig.text(), c.want);
    EXPECT_EQ(listed(frame.bookmarks), c.kept);
    EXPECT_EQ(marked(rig.model, kAttrBookmark), c.kept);
    if (c.clip != nullptr) {
      EXPECT_EQ(rig.clip.data.text, c.clip);
    }
    rig.model.set_bookmark_lists(nullptr);
  }
}

TEST(TVDevClipboard, CopyAndCutEndSelectMode) {
  for (const int32_t command : {kCopy, kCut}) {
    SCOPED_TRACE(command);
    TVDevRig rig("alpha beta\n");
    ASSERT_TRUE(rig.c().ExecuteCommand(kSelectMode));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(rig.c().ExecuteCommand(1138));   // Move char right
    ASSERT_TRUE(rig.c().select_mode());
    ASSERT_TRUE(rig.c().ExecuteCommand(command));
    EXPECT_FALSE(rig.c().select_mode());
    EXPECT_FALSE(rig.c().HasSelection());
    EXPECT_EQ(rig.clip.data.text, "alpha");
    EXPECT_EQ(rig.text(), command == kCut ? " beta\n" : "alpha beta\n");
    // The cursor moves on without selecting.
    ASSERT_TRUE(rig.c().ExecuteCommand(1138));
    EXPECT_FALSE(rig.c().HasSelection());
  }
}

TEST(TVDevClipboard, DeleteInSelectModeDeletesAtTheCursorAndSelectsAgain) {
  TVDevRig rig("abcdef\n");
  ASSERT_TRUE(rig.c().ExecuteCommand(kSelectMode));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.c().ExecuteCommand(1138));
  ASSERT_TRUE(rig.c().ExecuteCommand(kDelete));
  EXPECT_EQ(rig.text(), "abcef\n");
  EXPECT_TRUE(rig.c().select_mode());
  EXPECT_EQ(rig.c().GetSelectedText(), "abc");
  // A read-only document keeps its text.
  rig.model.SetReadOnly(true);
  const int32_t changing[] = {kDelete, kCut, kCmdBackspace, kPaste};
  for (const int32_t command : changing) ASSERT_TRUE(rig.c().ExecuteCommand(command));
  EXPECT_EQ(rig.text(), "abcef\n");
}

TEST(TVDevClipboard, ClipboardDataRepairsBareLineFeedsWhenAsked) {
  struct Case {
    const char* name;
    const char* text;
    const char* brk;
    SECEditLineCol from, to;   // from == to: no selection, the cursor at `to`
    bool repair;
    const char* want;
  } const cases[] = {
      {"LF text repaired", "ab\ncd\n", "\n", {0, 1}, {1, 1}, true, "b\r\nc"},
      {"LF text as it is", "ab\ncd\n", "\n", {0, 1}, {1, 1}, false, "b\nc"},
      {"CR LF text kept", "ab\r\ncd\r\n", "\r\n", {0, 1}, {1, 1}, true, "b\r\nc"},
      {"the cursor line with its break", "ab\ncd\n", "\n", {0, 1}, {0, 1}, true, "ab\r\n"},
      {"the last line without one", "ab\ncd", "\n", {1, 1}, {1, 1}, true, "cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVDevRig rig(c.text);
    rig.model.set_line_ends(c.brk[std::string_view(c.brk).size() - 1], c.brk[1] != 0 ? c.brk[0] : 0);
    if (c.from == c.to) rig.c().MoveCaretTo(c.to.line, c.to.col, false);
    else rig.c().SelectRange(c.from, c.to, kSelStream);
    EditClipData data;
    ASSERT_TRUE(rig.c().CreateClipboardData(&data, c.repair));
    EXPECT_EQ(data.text, c.want);
    EXPECT_FALSE(data.column);
  }
  EXPECT_EQ(RepairLineEnds("a\r\nb\nc\n"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(RepairLineEnds("\n"), "\r\n");
}

TEST(TVDevClipboard, ShiftTabIsBackTab) {
  // Without a selection BackTab steps 2 columns below column 13, where the
  // base's outdent would go to the previous tab stop (8 with tab size 4).
  TVDevRig rig("            x\n      a\n      b\n");
  rig.c().MoveCaretTo(0, 12, false);
  rig.press({vk::kTab, false, kModShift});
  EXPECT_EQ(rig.caret(), (SECEditLineCol{0, 10}));
  EXPECT_EQ(rig.text(), "            x\n      a\n      b\n");
  // Over whole lines each loses 2 columns of indentation (the base: a tab
  // stop's worth).
  rig.c().SelectRange({1, 0}, {2, 7}, kSelStream);
  rig.press({vk::kTab, false, kModShift});
  EXPECT_EQ(rig.text(), "            x\n    a\n    b\n");
}

}  // namespace
}  // namespace tv::ide::testing
