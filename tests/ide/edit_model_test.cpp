// The edit model: text operations, line ends, attribute slots, long lines,
// columns and tabs, files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "ide/editor/editor.h"
#include "test_support.h"

namespace tv::ide {
namespace {

class EditModel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::register_shipped_languages();
    ASSERT_EQ(model.InitModel("Tarvex"), 1);
    model.set_prompts(&prompts);
  }
  void set(std::string_view text) {
    model.SetText(text);
  }
  void slots_follow_lines() {
    EXPECT_EQ(model.attribute_slot_count(), static_cast<size_t>(model.GetLineCount()));
    EXPECT_EQ(model.color_slot_count(), static_cast<size_t>(model.GetLineCount()));
  }
  TVDevEdit model;
  testing::RecordingPrompts prompts;
};

TEST_F(EditModel, InsertAndDeleteAcrossLines) {
  set("abc\r\ndef");
  SECEditLineColPair r{{0, 1}, {0, 1}, 0};
  ASSERT_EQ(model.InsertText(r, "X\r\nY"), 1);
  EXPECT_EQ(r.end, (SECEditLineCol{1, 1}));
  EXPECT_EQ(model.GetAllText(), "aX\r\nYbc\r\ndef");
  EXPECT_EQ(model.GetLineCount(), 3);
  slots_follow_lines();
  ASSERT_EQ(model.DeleteText(0, 1, 2, 1), 1);
  EXPECT_EQ(model.GetAllText(), "aef");
  slots_follow_lines();
  // Positions outside the text change nothing.
  EXPECT_EQ(model.InsertTextAt(5, 0, "z"), 0);
  EXPECT_EQ(model.InsertTextAt(0, 4, "z"), 0);
  EXPECT_EQ(model.DeleteText(0, 2, 0, 9), 0);
  EXPECT_EQ(model.GetAllText(), "aef");
  // Column -1: the rest of the line with its line end.
  set("ab\r\ncd");
  ASSERT_EQ(model.DeleteText(0, 1, 0, -1), 1);
  EXPECT_EQ(model.GetAllText(), "acd");
}

TEST_F(EditModel, LineLengthsAndLineEnds) {
  set("ab\r\ncd\nef\r");
  EXPECT_EQ(model.GetLineLength(0), 2);
  EXPECT_EQ(model.GetLineRawLength(0), 4);
  EXPECT_EQ(model.GetLineLength(1), 2);
  EXPECT_EQ(model.GetLineRawLength(1), 3);
  EXPECT_EQ(model.GetLineLength(2), 2);   // a trailing lone CR is not text
  EXPECT_EQ(model.GetLineLength(3), -1);
  EXPECT_EQ(model.GetNewlineString(), "\n");
  EXPECT_EQ(model.GetNewlineLeadString(), "\r");
  std::string_view text;
  EXPECT_EQ(model.GetLineText(0, &text), 2);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(model.PositionToOffset(1, 1), 5);
  int32_t line = 0, col = 0;
  model.OffsetToPosition(5, &line, &col);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(col, 1);
  const char* p = nullptr;
  EXPECT_EQ(model.GetTextPointer(&p, 0, 1, 0, 2), 1);
  EXPECT_EQ(*p, 'b');
  EXPECT_EQ(model.GetTextPointer(&p, 0, 1, 1, 1), -1);
}

TEST_F(EditModel, BookmarkFollowsItsText) {
  // Inserting a letter, a line break and a letter at column 0 keeps the
  // bookmark with the old text; in the middle of the line, on the first line.
  const struct {
    int32_t col;
    int32_t bookmarked;
  } cases[] = {{0, 2}, {3, 1}, {2, 2}};   // column 2: within the indent of "  print"
  for (const auto& c : cases) {
    SCOPED_TRACE(c.col);
    set("first\r\n  print x\r\nlast");
    model.SetLineAttribute(1, kAttrBookmark, true);
    ASSERT_EQ(model.InsertTextAt(1, c.col, "a\r\nb"), 1);
    EXPECT_EQ(model.FindLineWithAttribute(0, kAttrBookmark, true), c.bookmarked);
    EXPECT_EQ(model.CountLinesWithAttribute(kAttrBookmark), 1);
    slots_follow_lines();
    // Undo puts the bookmark back on its line.
    ASSERT_TRUE(model.Undo());
    EXPECT_TRUE(model.TestLineAttribute(1, kAttrBookmark));
    slots_follow_lines();
  }
}

TEST_F(EditModel, MultiLineDeleteKeepsOneSlotPerLine) {
  set("a\r\nb\r\nc\r\nd\r\ne");
  model.SetLineAttribute(1, kAttrBookmark, true);
  model.SetLineAttribute(3, kAttrSearchMark, true);
  model.SetLineAttribute(4, kAttrBookmark, true);
  ASSERT_EQ(model.DeleteText(1, 1, 3, 1), 1);   // "b" + "" : joins lines 1..3
  EXPECT_EQ(model.GetAllText(), "a\r\nb\r\ne");
  slots_follow_lines();
  // The joined line keeps its marks; the last line's bookmark is still its own.
  EXPECT_TRUE(model.TestLineAttribute(1, kAttrBookmark));
  EXPECT_TRUE(model.TestLineAttribute(2, kAttrBookmark));
  EXPECT_EQ(model.CountLinesWithAttribute(kAttrBookmark), 2);
  // Deleting every line leaves one line and one slot.
  ASSERT_EQ(model.DeleteText(0, 0, 2, 1), 1);
  EXPECT_EQ(model.GetLineCount(), 1);
  slots_follow_lines();
}

TEST_F(EditModel, AttributeOperations) {
  set("0\r\n1\r\n2\r\n3");
  model.SetLineAttribute(1, kAttrBookmark, true);
  model.SetLineAttribute(3, kAttrBookmark, true);
  EXPECT_EQ(model.FindLineWithAttribute(1, kAttrBookmark, true), 3);
  EXPECT_EQ(model.FindLineWithAttribute(3, kAttrBookmark, true), 1);   // wraps
  EXPECT_EQ(model.FindLineWithAttribute(1, kAttrBookmark, false), 3);
  EXPECT_EQ(model.FindLineWithAttribute(2, kAttrSearchMark, true), -1);
  EXPECT_EQ(model.FindLineWithAttribute(9, kAttrBookmark, true), -1);
  model.SetLineAttribute(3, kAttrBookmark, false);
  EXPECT_EQ(model.FindLineWithAttribute(1, kAttrBookmark, true), 1);   // itself last
  EXPECT_EQ(model.SetLineData(2, 77), 0u);
  EXPECT_EQ(model.GetLineData(2), 77u);
  EXPECT_EQ(model.GetLineData(9), 0u);
  model.ClearLineAttribute(kAttrBookmark);
  EXPECT_EQ(model.CountLinesWithAttribute(kAttrBookmark), 0);
  // Every edit marks the lines it touched as changed.
  model.ClearLineAttribute(kAttrChanged);
  EXPECT_FALSE(model.TestLineAttribute(0, kAttrChanged));
  ASSERT_EQ(model.InsertTextAt(0, 1, "x"), 1);
  EXPECT_TRUE(model.TestLineAttribute(0, kAttrChanged));
}

TEST_F(EditModel, TypingPastTheWidthCutsTheLine) {
  set(std::string(2047, 'a'));
  ASSERT_EQ(model.InsertTextAt(0, 2047, "b"), 1);
  EXPECT_EQ(model.GetLineCount(), 1);
  ASSERT_EQ(model.InsertTextAt(0, 2048, "c"), 1);
  ASSERT_EQ(model.GetLineCount(), 2);
  EXPECT_EQ(model.GetLineLength(0), 2048);
  EXPECT_EQ(model.line_text(1), "c");
  slots_follow_lines();
  // Typed in the middle of a full line, the cut comes at the insertion's end.
  set(std::string(2048, 'a'));
  ASSERT_EQ(model.InsertTextAt(0, 100, "X"), 1);
  ASSERT_EQ(model.GetLineCount(), 2);
  EXPECT_EQ(model.GetLineLength(0), 101);
  EXPECT_EQ(model.line_text(0).back(), 'X');
  // One undo takes back the character and its cut.
  ASSERT_TRUE(model.Undo());
  EXPECT_EQ(model.GetAllText(), std::string(2048, 'a'));
  // Display columns count characters: 2000 accented letters are no cut.
  set("");
  std::string accents;
  for (int i = 0; i < 2000; ++i) accents += "\xC3\xA9";
  ASSERT_EQ(model.InsertTextAt(0, 0, accents), 1);
  EXPECT_EQ(model.GetLineCount(), 1);
}

TEST_F(EditModel, AJoinTooWideSplitsBackAndOneUndoRestoresBoth) {
  const std::string a(1500, 'a'), b(1500, 'b');
  set(a + "\r\n" + b);
  model.ClearHistory();
  ASSERT_EQ(model.DeleteText(0, 1500, 1, 0), 1);
  ASSERT_EQ(model.GetLineCount(), 2);
  EXPECT_EQ(model.line_text(0), a);
  EXPECT_EQ(model.line_text(1), b);
  EXPECT_EQ(model.undo_count(), 1u);
  ASSERT_TRUE(model.Undo());
  EXPECT_EQ(model.GetAllText(), a + "\r\n" + b);
  EXPECT_EQ(model.undo_count(), 0u);
  slots_follow_lines();
}

TEST_F(EditModel, ConvertColumnAroundATab) {
  set("\tab");
  EXPECT_EQ(model.ConvertColumn(1, false, 0), 4);
  for (int32_t d = 1; d <= 3; ++d) {
    SCOPED_TRACE(d);
    int32_t tab_start = -9;
    EXPECT_EQ(model.ConvertColumn(d, true, 0, &tab_start), 0);
    EXPECT_EQ(tab_start, 0);
  }
  EXPECT_EQ(model.ConvertColumn(4, true, 0), 1);
  EXPECT_EQ(model.ConvertColumn(99, true, 0), 3);   // clamped to the end
  // A UTF-8 character is one display column and never split.
  set("\xC3\xA9x");
  EXPECT_EQ(model.ConvertColumn(2, false, 0), 1);
  EXPECT_EQ(model.ConvertColumn(1, false, 0), 0);   // inside the character: its start
  EXPECT_EQ(model.ConvertColumn(1, true, 0), 2);
  EXPECT_EQ(model.AlignColumn(0, 1), 0);
}

TEST_F(EditModel, IndentsAndTabs) {
  set("    x\r\n\t \r\n");
  EXPECT_EQ(model.GetIndentLength(0), 4);
  EXPECT_FALSE(model.IsLineBlank(0));
  EXPECT_TRUE(model.IsLineBlank(1));
  EXPECT_TRUE(model.IsLineBlank(2));
  EXPECT_EQ(model.BuildIndent(0, {0, 0}, false), "");
  EXPECT_EQ(model.BuildIndent(3, {0, 0}, false), "   ");
  EXPECT_EQ(model.BuildIndent(9, {0, 0}, false), "\t\t ");
  EXPECT_EQ(model.BuildIndent(9, {0, 0}, true), std::string(9, ' '));   // the language replaces tabs
  EXPECT_EQ(model.BuildIndent(5, {0, 2}, false), "\t   ");
}

TEST_F(EditModel, CharClassesAndTokens) {
  EXPECT_EQ(model.GetCharClass(' ', true), 0);
  EXPECT_EQ(model.GetCharClass(' ', false), 1);
  EXPECT_EQ(model.GetCharClass('(', true), 1);
  EXPECT_EQ(model.GetCharClass(0xC3, true), 1);
  EXPECT_EQ(model.GetCharClass('$', true), 2);
  EXPECT_EQ(model.FindTokenEnd("name$ = 1"), 5u);
  EXPECT_EQ(model.FindTokenEnd("   x"), 3u);
  EXPECT_EQ(model.FindTokenEnd("(x"), 0u);
  EXPECT_EQ(model.FindTokenEnd("%x+"), 2u);
}

TEST_F(EditModel, ObserversHearEveryChange) {
  struct Log final : IObserver {
    void OnUpdate(SECEdit*, const IMessage* m) override { codes.push_back(m ? m->GetTypeID() : 0); }
    std::vector<uint32_t> codes;
  } log;
  model.AddObserver(&log);
  ASSERT_EQ(model.InsertTextAt(0, 0, "x"), 1);
  model.SetLineAttribute(0, kAttrBookmark, true);
  model.SetReadOnly(true);
  ASSERT_TRUE(model.Undo());
  model.ResetModel();
  model.RemoveObserver(&log);
  EXPECT_EQ(log.codes, (std::vector<uint32_t>{kEditCommand, kInvalidateGutter, 0, kEditCommand, kInitController}));
  EXPECT_EQ(SECEditPaintMsg(3, 7).description(), "Invalidate Lines 3 to 7");
  EXPECT_EQ(SECEditMsg(kFontUpdate).description(), "Font Update Message");
  EXPECT_EQ(SECEditMsg(kInvalidateGutter).description(), "Invalidate the Gutter Area");
}

TEST_F(EditModel, SavingOverAReadOnlyFileWarnsAndKeepsTheTextModified) {
  testing::ScratchDir dir;
  const std::string path = dir.file("ro.tvsrc");
  testing::write_bytes(path, "old\r\n");
  ::chmod(path.c_str(), 0444);
  set("new\r\n");
  EXPECT_EQ(model.WriteFile(path), 0);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0], "The file '" + path + "' exists and is read-only. Please save to a different filename.");
  EXPECT_TRUE(model.IsModified());
  EXPECT_EQ(testing::read_bytes(path), "old\r\n");
}

TEST_F(EditModel, SavingKeepsTheModeAndWritesThroughALink) {
  testing::ScratchDir dir;
  const std::string real = dir.file("real.tvsrc"), link = dir.file("link.tvsrc");
  testing::write_bytes(real, "old\n");
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, link);
  ASSERT_EQ(model.ReadFile(link), 1);
  ASSERT_EQ(model.InsertTextAt(0, 0, "x"), 1);
  ASSERT_EQ(model.WriteFile(link), 1);
  EXPECT_FALSE(model.IsModified());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::read_bytes(real), "xold\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A folder that does not exist: the file error, nothing else.
  EXPECT_EQ(model.WriteFile(dir.file("no/such/folder.tvsrc")), 0);
  EXPECT_EQ(prompts.errors.size(), 1u);
  EXPECT_TRUE(model.IsModified() == false);
}

TEST_F(EditModel, FilesKeepTheirOwnLineEnds) {
  testing::ScratchDir dir;
  const struct {
    const char* name;
    std::string bytes;
    int32_t lines;
    std::string typed_break;
  } cases[] = {
      {"crlf", "a\r\nb\r\n", 3, "\r\n"},
      {"lf", "a\nb\n", 3, "\n"},
      {"cr", "a\rb\r", 3, "\r"},
      {"mixed", "a\nb\r\nc", 3, "\n"},
      {"none", "abc", 1, "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    testing::write_bytes(path, c.bytes);
    ASSERT_EQ(model.ReadFile(path), 1);
    EXPECT_EQ(model.GetLineCount(), c.lines);
    EXPECT_EQ(model.GetLineLength(0), c.bytes == "abc" ? 3 : 1);
    EXPECT_EQ(model.line_break(), c.typed_break);
    EXPECT_FALSE(model.IsModified());
    ASSERT_EQ(model.WriteFile(path + ".out"), 1);
    EXPECT_EQ(testing::read_bytes(path + ".out"), c.bytes);
  }
  EXPECT_EQ(model.ReadFile(dir.file("missing")), 0);
  EXPECT_EQ(prompts.errors.size(), 1u);
}

}  // namespace
}  // namespace tv::ide

namespace tv::ide {
namespace {

TEST(FontChoice, AProportionalAnswerIsReplacedByAFixedPitchFace) {
  // fontconfig answers a fixed-pitch request for "DejaVu Sans" with the
  // proportional face itself.
  const FaceChoice prop = choose_monospace_face("DejaVu Sans");
  EXPECT_EQ(prop.family, "DejaVu Sans Mono");
  EXPECT_TRUE(prop.substituted);
  const FaceChoice mono = choose_monospace_face("DejaVu Sans Mono");
  EXPECT_EQ(mono.family, "DejaVu Sans Mono");
  EXPECT_FALSE(mono.substituted);
  // The configurations' "Courier New": whatever stands in is fixed pitch.
  testing::register_shipped_languages();
  TVDevEdit model;
  ASSERT_EQ(model.InitModel("Tarvex"), 1);
  const std::string face = model.GetPresentationState().face_name;
  EXPECT_FALSE(face.empty());
  EXPECT_EQ(choose_monospace_face(face).family, face);
  EXPECT_EQ(model.GetPresentationState().point_size, 12);
}

}  // namespace
}  // namespace tv::ide
