// The edit controller over a fake 8 x 16 viewport: cursor placement and the
// pixel mapping, the selection model, the line-change command, typing and
// its undo merging, Enter, Tab and Shift+Tab, the clipboard with column
// blocks, drag and drop, the mouse and double-click selection, scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ide/controller_fixture.h"

namespace tv::ide::testing {
namespace {

// ---- cursor placement and mapping ------------------------------------------

TEST(EditControllerCaret, MoveCaretToClampsAndKeepsVirtualSpaceOnlyWhenAsked) {
  struct Case {
    int32_t line, col;
    bool allow;
    SECEditLineCol want;
    bool beyond;
  };
  const Case cases[] = {
      {0, 2, false, {0, 2}, false},  {0, 9, false, {0, 5}, false}, {0, 9, true, {0, 9}, true},
      {7, 1, false, {2, 1}, false},  {-3, -1, false, {0, 0}, false}, {2, 40, true, {2, 40}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.line) + "," + std::to_string(k.col));
    ControllerRig r("hello\nab\nlast");
    r.c().MoveCaretTo(k.line, k.col, k.allow);
    EXPECT_EQ(r.c().GetCaretPos(), k.want);
    EXPECT_EQ(r.c().beyond_end(), k.beyond);
    // EnsureCaretVisible ends with a placement that may not stay beyond the end.
    r.c().EnsureCaretVisible();
    EXPECT_LE(r.c().GetCaretPos().col, r.model.GetLineLength(r.c().GetCaretPos().line));
  }
}

TEST(EditControllerCaret, PointToLineColMapsGutterTabsUtf8AndBelowTheText) {
  ControllerRig r("abc\n\tx\nh\xC3\xA9llo");
  struct Case {
    EditPoint logical;
    SECEditLineCol want;
  };
  const Case cases[] = {
      {{5, 3}, {0, 0}},          // the gutter is column 0
      {{20 + 8 + 3, 3}, {0, 1}},  // nearer to the left boundary
      {{20 + 8 + 4, 3}, {0, 2}},  // half way: the right one
      {{400, 3}, {0, 3}},         // beyond the text: its end
      {{20 + 8, 9999}, {2, 1}},   // below the last line: the last line
      {{20 + 16, 16}, {1, 0}},    // inside a tab, far from its end: before it
      {{20 + 29, 16}, {1, 1}},    // within 4 pixels of the tab's end: after it
      {{20 + 11, 32}, {2, 1}},    // before the two-byte character
      {{20 + 13, 32}, {2, 3}},    // after it: never between its bytes
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.logical.x) + "," + std::to_string(k.logical.y));
    EXPECT_EQ(r.c().PointToLineCol(k.logical), k.want);
  }
  EXPECT_EQ(r.c().LineColToPoint({2, 3}), (EditPoint{20 + 16, 32}));
  EXPECT_EQ(r.c().LineColToPoint({0, 5}), (EditPoint{20 + 40, 0}));   // virtual space
  EXPECT_EQ(r.c().LineColToPoint({9, 0}), (EditPoint{0, 0}));         // no such line
}

TEST(EditControllerCaret, StatusShowsOneBasedLineAndCharacterColumn) {
  ControllerRig r("h\xC3\xA9llo\nx");
  EXPECT_EQ(r.view.status, "Ln 1, Col 1");
  r.c().MoveCaretTo(0, 3, false);   // after "hé": two characters, three bytes
  EXPECT_EQ(r.view.status, "Ln 1, Col 3");
  r.c().MoveCaretTo(1, 1, false);
  EXPECT_EQ(r.view.status, "Ln 2, Col 2");
}

TEST(EditControllerCaret, LineChangeCommandIsPostedOncePerLineChange) {
  ControllerRig r("a\nb\nc");
  r.view.posted.clear();
  r.c().MoveCaretTo(0, 1, false);
  EXPECT_TRUE(r.view.posted.empty());
  r.c().MoveCaretTo(1, 0, false);
  r.c().MoveCaretTo(1, 1, false);
  r.c().MoveCaretTo(2, 0, false);
  EXPECT_EQ(r.view.posted, std::vector<int32_t>{kCmdLineChanged});
  r.run_posted();
  r.c().MoveCaretTo(2, 1, false);
  EXPECT_TRUE(r.view.posted.empty());   // handling it posts nothing for the same line
  r.c().MoveCaretTo(0, 0, false);
  EXPECT_EQ(r.view.posted, std::vector<int32_t>{kCmdLineChanged});
}

TEST(EditControllerCaret, LeavingAChangedLineClearsItsChangeMark) {
  ControllerRig r("abc\ndef");
  r.type("x");
  ASSERT_TRUE(r.model.TestLineAttribute(0, kAttrChanged));
  r.run_posted();
  r.key(kKeyDown);
  r.run_posted();
  EXPECT_FALSE(r.model.TestLineAttribute(0, kAttrChanged));
}

TEST(EditControllerCaret, ScrollingRightOvershootsByEightAndDownStopsOnTheLastFullLine) {
  ControllerRig r(std::string(300, 'x') + "\n" + std::string(30, '\n'));
  r.c().MoveCaretTo(0, 100, false);
  r.c().EnsureCaretVisible();
  // 98 columns fit; column 100 needs 3 more, plus 8.
  EXPECT_EQ(r.view.left, 10);
  r.c().MoveCaretTo(12, 0, false);
  r.c().EnsureCaretVisible();
  EXPECT_EQ(r.view.top, 3);   // line 12 on the tenth (last full) row
  r.c().MoveCaretTo(1, 0, false);
  r.c().EnsureCaretVisible();
  EXPECT_EQ(r.view.top, 1);
}

// ---- selection ---------------------------------------------------------------

TEST(EditControllerSelection, LineModeBoundsAndHasSelection) {
  struct Case {
    std::string text;
    SECEditLineCol a, b;
    bool has;
    SECEditLineCol start, end;
  };
  const Case cases[] = {
      {"one\ntwo\nthree", {0, 2}, {1, 1}, true, {0, 0}, {2, 0}},
      {"one\ntwo\nthree", {2, 1}, {2, 1}, true, {2, 0}, {2, 5}},   // the last line ends at its end
      {"one\ntwo\n", {2, 0}, {2, 0}, false, {}, {}},               // an empty last line counts not
      {"one\ntwo", {0, 0}, {0, 0}, true, {0, 0}, {1, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ControllerRig r(k.text);
    r.c().SelectRange(k.a, k.b, kSelLine);
    EXPECT_EQ(r.c().HasSelection(), k.has);
    SECEditLineColPair p;
    EXPECT_EQ(r.c().GetSelectionPair(&p), k.has);
    if (k.has) {
      EXPECT_EQ(p.start, k.start);
      EXPECT_EQ(p.end, k.end);
    }
  }
}

// ---- typing ----------------------------------------------------------------

TEST(EditControllerTyping, RunsOfOneCharacterClassAreOneUndoStep) {
  struct Case {
    std::string typed;
    std::string after_one_undo;
  };
  const Case cases[] = {
      {"abc", ""}, {"ab+", "ab"}, {"ab  cd", "ab  "}, {"x(y", "x("}, {"h\xC3\xA9\xC3\xA9", "h"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    ControllerRig r("", "Tarvex");
    r.type(k.typed);
    EXPECT_EQ(r.text(), k.typed);
    r.key('Z', kModCtrl);
    EXPECT_EQ(r.text(), k.after_one_undo);
    r.key('Y', kModCtrl);
    EXPECT_EQ(r.text(), k.typed);
  }
}

TEST(EditControllerTyping, TypingElsewhereStartsANewUndoStep) {
  ControllerRig r("zz");
  r.type("ab");
  r.key(kKeyHome);
  r.type("cd");
  EXPECT_EQ(r.text(), "cdabzz");
  r.key('Z', kModCtrl);
  EXPECT_EQ(r.text(), "abzz");
}

TEST(EditControllerTyping, OverstrikeReplacesAndAppendsAtTheEnd) {
  ControllerRig r("abc");
  r.key(kKeyInsert);
  r.type("XY");
  EXPECT_EQ(r.text(), "XYc");
  r.type("ZW");   // at the end it appends
  EXPECT_EQ(r.text(), "XYZW");
  r.c().MoveCaretTo(0, 0, false);
  r.model.SetText("\xC3\xA9x");
  r.c().MoveCaretTo(0, 0, false);
  r.type("a");   // a two-byte character is replaced whole
  EXPECT_EQ(r.text(), "ax");
}

TEST(EditControllerTyping, EnterAtTheEndOfAnIndentedLineThenTypingFillsTheIndent) {
  ControllerRig r("    abc");
  r.key(kKeyEnd);
  r.key(kKeyReturn);
  EXPECT_EQ(r.text(), "    abc\n");
  EXPECT_EQ(r.c().GetCaretPos(), (SECEditLineCol{1, 4}));   // virtual space, nothing inserted
  r.type("x");
  EXPECT_EQ(r.text(), "    abc\n\tx");   // tab size 4: the gap becomes one tab
}

TEST(EditControllerTyping, Utf8CharactersAreMovedOverAndDeletedWhole) {
  ControllerRig r("a\xC3\xA9\xE2\x82\xAC" "b");
  r.key(kKeyRight);
  r.key(kKeyRight);
  EXPECT_EQ(r.c().GetCaretPos().col, 3);
  r.key(kKeyRight);
  EXPECT_EQ(r.c().GetCaretPos().col, 6);
  r.key(kKeyLeft);
  EXPECT_EQ(r.c().GetCaretPos().col, 3);
  r.key(kKeyDelete);
  EXPECT_EQ(r.text(), "a\xC3\xA9" "b");
  r.key(kKeyBack);
  EXPECT_EQ(r.text(), "ab");
}

TEST(EditControllerTyping, ReadOnlyAndMouseSelectingIgnoreEdits) {
  ControllerRig r("abc");
  r.model.SetReadOnly(true);
  r.type("x");
  r.key(kKeyReturn);
  EXPECT_EQ(r.text(), "abc");
  r.model.SetReadOnly(false);
  r.c().OnLButtonDown(r.at(0, 1), 0);
  r.type("x");
  EXPECT_EQ(r.text(), "abc");
}

// ---- Tab and Shift+Tab -------------------------------------------------------

TEST(EditControllerTab, OvertypeTabMovesToTheNextStop) {
  ControllerRig r("abcdefghij");
  r.key(kKeyInsert);
  r.c().MoveCaretTo(0, 5, false);
  r.key(kKeyTab);
  EXPECT_EQ(r.c().GetCaretPos().col, 8);
  EXPECT_EQ(r.text(), "abcdefghij");
}

TEST(EditControllerTab, TabInsertsAndBlockIndentsSelectedLines) {
  ControllerRig r("ab\n\ncd\nef");
  r.c().MoveCaretTo(0, 1, false);
  r.key(kKeyTab);
  EXPECT_EQ(r.text(), "a\tb\n\ncd\nef");
  r.key('Z', kModCtrl);
  // A stream selection over lines 0-2 ending at column 0 of line 3: line 3
  // is left out, the blank line gets nothing.
  r.c().SelectRange({0, 1}, {3, 0}, kSelStream);
  r.key(kKeyTab);
  EXPECT_EQ(r.text(), "\tab\n\n\tcd\nef");
  EXPECT_EQ(r.c().GetSelectionMode(), kSelLine);
  r.key('Z', kModCtrl);
  EXPECT_EQ(r.text(), "ab\n\ncd\nef");
}

TEST(EditControllerTab, ShiftTabRemovesLeadingSpacesOrATab) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"   abc\nx", "abc\nx"},
      {"      abc\nx", "  abc\nx"},
      {"\t  abc\nx", "  abc\nx"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ControllerRig r(k.text);
    r.c().SelectRange({0, 0}, {0, 0}, kSelLine);
    r.key(kKeyTab, kModShift);
    EXPECT_EQ(r.text(), k.want);
  }
  // Without a selection Shift+Tab only moves the cursor back a stop.
  ControllerRig r("abcdefghij");
  r.c().MoveCaretTo(0, 6, false);
  r.key(kKeyTab, kModShift);
  EXPECT_EQ(r.c().GetCaretPos().col, 4);
  EXPECT_EQ(r.text(), "abcdefghij");
}

// ---- clipboard -----------------------------------------------------------------

TEST(EditControllerClipboard, CopiesStreamLineAndColumnSelections) {
  struct Case {
    SECEditLineCol a, b;
    uint32_t mode;
    EditClipData want;
  };
  const Case cases[] = {
      {{0, 1}, {1, 2}, kSelStream, {"ello\nwo", false}},
      {{1, 0}, {1, 3}, kSelLine, {"world\n", false}},
      {{0, 1}, {2, 3}, kSelColumn, {"el\nor\nhr\n", true}},
      {{0, 3}, {0, 3}, kSelStream, {"hello\n", false}},   // nothing selected: the line
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.want.text);
    ControllerRig r("hello\nworld\nthree");
    r.c().SelectRange(k.a, k.b, k.mode);
    r.key('C', kModCtrl);
    EXPECT_EQ(r.clip.data, k.want);
    EXPECT_EQ(r.text(), "hello\nworld\nthree");
  }
}

TEST(EditControllerClipboard, CutWithoutSelectionCopiesTheLineAndKeepsTheText) {
  ControllerRig r("one\ntwo\nthree");
  r.c().MoveCaretTo(1, 1, false);
  r.key('X', kModCtrl);
  EXPECT_EQ(r.clip.data, (EditClipData{"two\n", false}));
  EXPECT_EQ(r.text(), "one\ntwo\nthree");
  r.c().SelectRange({0, 1}, {0, 3}, kSelStream);
  r.key('X', kModCtrl);
  EXPECT_EQ(r.clip.data.text, "ne");
  EXPECT_EQ(r.text(), "o\ntwo\nthree");
}

TEST(EditControllerClipboard, TextThatIsNotUtf8IsOfferedAsLatin1) {
  ControllerRig r("caf\xE9 ok");
  r.c().SelectRange({0, 0}, {0, 4}, kSelStream);
  r.key('C', kModCtrl);
  EXPECT_EQ(r.clip.data.text, "caf\xC3\xA9");
  EXPECT_EQ(SECEditController::ClipboardTextFromBytes("h\xC3\xA9"), "h\xC3\xA9");
}

TEST(EditControllerClipboard, PasteReplacesTheSelectionWithTheTextsLineBreaks) {
  ControllerRig r("abc");
  r.clip.data = {"x\r\ny", false};
  r.c().SelectRange({0, 1}, {0, 2}, kSelStream);
  r.key('V', kModCtrl);
  EXPECT_EQ(r.text(), "ax\nyc");
  r.key('Z', kModCtrl);
  EXPECT_EQ(r.text(), "abc");
}

TEST(EditControllerClipboard, ColumnPasteAtTheLastLineAddsTheLinesNeeded) {
  ControllerRig r("ab\ncd");
  r.clip.data = {"11\n22\n33\n", true};
  r.c().MoveCaretTo(1, 1, false);
  r.key('V', kModCtrl);
  EXPECT_EQ(r.text(), "ab\nc11d\n 22\n 33");
  r.key('Z', kModCtrl);
  EXPECT_EQ(r.text(), "ab\ncd");
}

TEST(EditControllerClipboard, ColumnPasteInsertsAtOneScreenColumn) {
  ControllerRig r("abcdef\nx\nabcdef");
  r.clip.data = {"1\n2\n3\n", true};
  r.c().MoveCaretTo(0, 3, false);
  r.key('V', kModCtrl);
  EXPECT_EQ(r.text(), "abc1def\nx  2\nabc3def");
}

TEST(EditControllerClipboard, SelectAllLeavesTheCursorAtTheStart) {
  ControllerRig r("ab\ncd");
  r.key('A', kModCtrl);
  EXPECT_EQ(r.c().GetCaretPos(), (SECEditLineCol{0, 0}));
  r.key('C', kModCtrl);
  EXPECT_EQ(r.clip.data.text, "ab\ncd");
}

// ---- mouse ---------------------------------------------------------------------

TEST(EditControllerMouse, GutterClickOnTheLastLineSelectsItWhole) {
  ControllerRig r("one\nlast");
  r.c().OnLButtonDown({5, 16 + 3}, 0);
  EXPECT_TRUE(r.view.capture);
  r.c().OnLButtonUp({5, 16 + 3}, 0);
  EXPECT_FALSE(r.view.capture);
  SECEditLineColPair p;
  ASSERT_TRUE(r.c().GetSelectionPair(&p));
  EXPECT_EQ(p.start, (SECEditLineCol{1, 0}));
  EXPECT_EQ(p.end, (SECEditLineCol{1, 4}));
  EXPECT_EQ(r.c().GetCaretPos(), (SECEditLineCol{1, 0}));
}

TEST(EditControllerMouse, GutterDragIntoTheTextBecomesAStreamSelection) {
  ControllerRig r("one\ntwo\nthree", "NonTV");
  r.c().OnLButtonDown({5, 3}, 0);
  r.c().OnMouseMove(r.at(1, 2), 0);
  EXPECT_EQ(r.c().GetSelectionMode(), kSelStream);
  r.c().OnLButtonUp(r.at(1, 2), 0);
  r.key('C', kModCtrl);
  EXPECT_EQ(r.clip.data.text, "one\ntw");
}

TEST(EditControllerMouse, AltDragMakesAColumnSelectionUnlessItEndsInItsColumn) {
  ControllerRig r("abcdef\nabcdef\nabcdef", "Tarvex");
  r.c().OnLButtonDown(r.at(0, 1), kModAlt);
  r.c().OnMouseMove(r.at(0, 1), kModAlt);   // the first move is skipped
  r.c().OnMouseMove(r.at(2, 3), kModAlt);
  EXPECT_EQ(r.c().GetSelectionMode(), kSelColumnDrag);
  EditRect rect;
  EXPECT_TRUE(r.c().GetColumnDragRect(&rect));
  r.c().OnLButtonUp(r.at(2, 3), kModAlt);
  EXPECT_EQ(r.c().GetSelectionMode(), kSelColumn);
  r.key('C', kModCtrl);
  EXPECT_EQ(r.clip.data, (EditClipData{"bc\nbc\nbc\n", true}));

  // Over a shorter line the block keeps its right edge.
  ControllerRig s("abcdef\nab\nabcdef");
  s.c().OnLButtonDown(s.at(0, 1), kModAlt);
  s.c().OnMouseMove(s.at(0, 1), kModAlt);
  s.c().OnMouseMove(s.at(1, 4), kModAlt);
  s.c().OnLButtonUp(s.at(1, 4), kModAlt);
  s.key('C', kModCtrl);
  EXPECT_EQ(s.clip.data, (EditClipData{"bcd\nb\n", true}));

  r.c().OnLButtonDown(r.at(0, 2), kModAlt);
  r.c().OnMouseMove(r.at(0, 2), kModAlt);
  r.c().OnMouseMove(r.at(2, 2), kModAlt);
  r.c().OnLButtonUp(r.at(2, 2), kModAlt);
  EXPECT_FALSE(r.c().HasSelection());
}

TEST(EditControllerMouse, LostCaptureRunsTheButtonUpHandling) {
  ControllerRig r("abcdef\nabcdef\nabcdef");
  r.c().OnLButtonDown(r.at(0, 1), kModAlt);
  r.c().OnMouseMove(r.at(0, 1), kModAlt);
  r.c().OnMouseMove(r.at(2, 3), kModAlt);
  ASSERT_TRUE(r.c().IsMouseSelecting());
  ASSERT_FALSE(r.view.timers.empty());
  r.view.capture = false;   // taken by a dialog
  r.c().OnCaptureLost();
  EXPECT_FALSE(r.c().IsMouseSelecting());
  EXPECT_TRUE(r.view.timers.empty());
  EXPECT_EQ(r.c().GetSelectionMode(), kSelColumn);
  r.type("x");   // editing works again
  EXPECT_NE(r.text(), "abcdef\nabcdef\nabcdef");
}

TEST(EditControllerMouse, KillFocusWhileDraggingEndsTheDrag) {
  ControllerRig r("abc\ndef");
  r.c().OnLButtonDown(r.at(0, 1), 0);
  r.c().OnMouseMove(r.at(0, 1), 0);
  r.c().OnMouseMove(r.at(1, 2), 0);
  r.c().OnKillFocus();
  EXPECT_FALSE(r.c().IsMouseSelecting());
  EXPECT_FALSE(r.view.capture);
  EXPECT_FALSE(r.view.caret);
}

TEST(EditControllerMouse, SourceDragsDownwardsTakeWholeLinesUpwardsKeepColumns) {
  ControllerRig r("abcdef\nghijkl\nmnopqr", "Tarvex");
  r.c().OnLButtonDown(r.at(0, 2), 0);
  r.c().OnMouseMove(r.at(0, 2), 0);
  r.c().OnMouseMove(r.at(1, 3), 0);
  r.c().OnLButtonUp(r.at(1, 3), 0);
  r.key('C', kModCtrl);
  EXPECT_EQ(r.clip.data.text, "abcdef\nghijkl");

  r.c().OnLButtonDown(r.at(1, 3), 0);   // inside the selection: a drag, cancelled
  EXPECT_EQ(r.drag.drags, 1);
  r.c().OnLButtonDown(r.at(2, 4), 0);
  r.c().OnMouseMove(r.at(2, 4), 0);
  r.c().OnMouseMove(r.at(1, 2), 0);
  r.c().OnLButtonUp(r.at(1, 2), 0);
  r.key('C', kModCtrl);
  EXPECT_EQ(r.clip.data.text, "ijkl\nmnop");
}

TEST(EditControllerMouse, DoubleClickSelectsArgumentsQuotesWordsAndLines) {
  struct Case {
    std::string line;
    int32_t col;   // the cursor column the click maps to
    std::string want;
  };
  const Case cases[] = {
      {"x = f(a, g(b, c), d)", 6, "a, g(b, c), d"},   // just after "(": the whole argument list
      {"x = f(a, g(b, c), d)", 17, " d"},             // just after the last comma
      {"x = f(a, g(b, c), d)", 8, " g(b, c)"},        // an argument with a nested call
      {"print \"hello there\"", 7, "hello there"},     // just after the opening quote
      {"print value + 1", 9, "value"},                 // a word
      {"    print x", 2, "    print x"},               // in the leading blanks: the line
      {"print x", 0, "print x"},                       // column 0: the line
      {"print  x", 6, " x"},                           // after a blank: the rest of the line
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line + " @" + std::to_string(k.col));
    ControllerRig r(k.line, "Tarvex");
    r.c().OnLButtonDown(r.at(0, k.col), 0);
    r.c().OnLButtonUp(r.at(0, k.col), 0);
    r.c().OnLButtonDblClk(r.at(0, k.col), 0);
    r.key('C', kModCtrl);
    EXPECT_EQ(r.clip.data.text, k.want);
  }
}

TEST(EditControllerMouse, WheelScrollsWithoutMovingTheCursor) {
  ControllerRig r(std::string(40, '\n'));
  r.c().OnMouseWheel(3);
  EXPECT_EQ(r.view.top, 3);
  EXPECT_EQ(r.c().GetCaretPos(), (SECEditLineCol{0, 0}));
  r.key(kKeyDown, kModCtrl);
  EXPECT_EQ(r.view.top, 4);
}

TEST(EditControllerMouse, ContextMenuHasTheItemsWithTheirState) {
  ControllerRig r("abc");
  r.c().OnContextMenu({-1, -1});
  EXPECT_EQ(r.view.menu_at, (EditPoint{5, 5}));
  ASSERT_EQ(r.view.menu.size(), 8u);
  EXPECT_EQ(r.view.menu[0], (EditMenuItem{kCmdUndo, "&Undo", false}));
  EXPECT_EQ(r.view.menu[2].command, 0);
  EXPECT_EQ(r.view.menu[3], (EditMenuItem{kCmdCut, "Cu&t", false}));
  EXPECT_EQ(r.view.menu[4], (EditMenuItem{kCmdCopy, "&Copy", true}));
  EXPECT_EQ(r.view.menu[7], (EditMenuItem{kCmdSelectAll, "Select &All", true}));
}

// ---- drag and drop -----------------------------------------------------------------

TEST(EditControllerDrop, MovesAndCopiesWithinTheView) {
  struct Case {
    uint32_t mods;
    std::string want;
  };
  const Case cases[] = {{0, "cdab ef"}, {kModCtrl, "abcdab ef"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.want);
    ControllerRig r("abcd ef");
    r.c().SelectRange({0, 0}, {0, 2}, kSelStream);
    r.drag.target = r.controller.get();
    r.drag.point = r.at(0, 4);
    r.drag.modifiers = k.mods;
    r.c().OnLButtonDown(r.at(0, 1), 0);
    EXPECT_EQ(r.text(), k.want);
    EXPECT_EQ(r.c().GetSelectedText(), "ab");
    EXPECT_TRUE(r.view.caret);
    r.key('Z', kModCtrl);
    EXPECT_EQ(r.text(), "abcd ef");   // one undo step
  }
}

TEST(EditControllerDrop, DroppingOntoItsOwnSelectionChangesNothing) {
  ControllerRig r("abcdef");
  r.c().SelectRange({0, 1}, {0, 5}, kSelStream);
  r.drag.target = r.controller.get();
  r.drag.point = r.at(0, 3);
  r.c().OnLButtonDown(r.at(0, 2), 0);
  EXPECT_EQ(r.text(), "abcdef");
  EXPECT_EQ(r.model.undo_count(), 0u);
}

TEST(EditControllerDrop, MoveToAnotherProgramDeletesHereCancelKeepsAll) {
  ControllerRig r("abcdef");
  r.c().SelectRange({0, 1}, {0, 3}, kSelStream);
  r.c().OnLButtonDown(r.at(0, 2), 0);   // cancelled
  EXPECT_EQ(r.text(), "abcdef");
  EXPECT_EQ(r.drag.dragged.text, "bc");
  r.c().SelectRange({0, 1}, {0, 3}, kSelStream);
  r.drag.outside = DropEffect::kMove;
  r.c().OnLButtonDown(r.at(0, 2), 0);
  EXPECT_EQ(r.text(), "adef");
}

TEST(EditControllerDrop, DropFromAnotherViewOfTheModelMovesTheText) {
  ControllerRig r("abcd ef");
  FakeViewport view2;
  SECEditController second(&r.model, EditServices{&view2, &r.clip, nullptr});
  r.c().SelectRange({0, 0}, {0, 2}, kSelStream);
  r.drag.target = &second;
  r.drag.point = r.at(0, 7);
  r.c().OnLButtonDown(r.at(0, 1), 0);
  EXPECT_EQ(r.text(), "cd efab");
  EXPECT_EQ(second.GetSelectedText(), "ab");
}

}  // namespace
}  // namespace tv::ide::testing
