// The source language model: reading source files, tab stops, the word
// under the cursor, file kinds, line marks.
#include <gtest/gtest.h>

#include "ide/editor/editor.h"
#include "test_support.h"

namespace tv::ide {
namespace {

class SourceModel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::register_shipped_languages();
    ASSERT_EQ(model.InitModel("Tarvex"), 1);
    model.set_prompts(&prompts);
  }
  int read(const std::string& bytes) {
    path = dir.file("f.tvsrc");
    testing::write_bytes(path, bytes);
    return model.ReadFile(path);
  }
  testing::ScratchDir dir;
  std::string path;
  TVDevEdit model;
  testing::RecordingPrompts prompts;
};

TEST_F(SourceModel, AUtf16FileIsRefusedAndTheModelKept) {
  model.SetText("kept");
  EXPECT_EQ(read(std::string("\xFF\xFE" "a\0b\0", 6)), 0);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0], path + " is a Unicode file; we cannot read Unicode files at this time");
  EXPECT_EQ(model.GetAllText(), "kept");
}

TEST_F(SourceModel, AOneByteFileLoadsAsThatByte) {
  ASSERT_EQ(read("x"), 1);
  EXPECT_EQ(model.GetAllText(), "x");
  EXPECT_FALSE(model.IsModified());
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(SourceModel, BytesThatAreNotUtf8AreReplacedOnce) {
  ASSERT_EQ(read("a \x93quote\x94 \xE9\r\nmore \x92\r\n"), 1);
  EXPECT_EQ(model.GetAllText(), "a \"quote\" `\r\nmore '\r\n");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0],
            "This file has been modified by TVDEV.\nNon-standard text was changed or highlighted with a ` mark.");
  // With "allow_ascii_binary" on, the bytes stay.
  prompts.messages.clear();
  model.set_allow_ascii_binary(true);
  ASSERT_EQ(read("\x93"), 1);
  EXPECT_EQ(model.GetAllText(), "\x93");
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(SourceModel, Utf8SourcesKeepTheirAccentsThroughASave) {
  const std::string source = "10 print \"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"  ! \xC3\xBC" "ber\r\n";
  ASSERT_EQ(read(source), 1);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(model.GetAllText(), source);
  ASSERT_EQ(model.InsertTextAt(0, 0, " "), 1);
  ASSERT_EQ(model.DeleteText(0, 0, 0, 1), 1);
  ASSERT_EQ(model.WriteFile(path), 1);
  EXPECT_EQ(testing::read_bytes(path), source);
}

TEST_F(SourceModel, ALongLineIsSplit2048And2048And904) {
  ASSERT_EQ(read(std::string(5000, 'a') + "\r\nnext\r\n"), 1);
  ASSERT_EQ(model.GetLineCount(), 5);
  EXPECT_EQ(model.GetLineLength(0), 2048);
  EXPECT_EQ(model.GetLineLength(1), 2048);
  EXPECT_EQ(model.GetLineLength(2), 904);
  EXPECT_EQ(model.line_text(3), "next");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0],
            "This file has been modified by TVDEV.\nSome lines were longer than 2048 characters and were split up.");
  EXPECT_TRUE(model.IsModified());
  EXPECT_EQ(model.undo_count(), 0u);
  EXPECT_EQ(model.attribute_slot_count(), 5u);
  EXPECT_EQ(model.color_slot_count(), 5u);
  // 3,000 bytes of two-byte characters are 1,500 columns: not split, no notice.
  prompts.messages.clear();
  std::string accents;
  for (int i = 0; i < 1500; ++i) accents += "\xC3\xA9";
  ASSERT_EQ(read(accents), 1);
  EXPECT_EQ(model.GetLineCount(), 1);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_FALSE(model.IsModified());
}

TEST_F(SourceModel, TabStops) {
  // Tab stops 2, 4, 6, 8, 10, 18, 26: the blanks a tab inserts.
  const struct {
    int32_t col;
    int32_t blanks;
  } cases[] = {{0, 2}, {1, 1}, {3, 1}, {8, 2}, {9, 9}, {10, 8}, {12, 6}, {17, 1}, {18, 8}, {20, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.col);
    model.SetText(std::string(static_cast<size_t>(c.col), 'x'));
    EXPECT_EQ(model.GetTabWidthAt({0, c.col}), c.blanks);
    ASSERT_EQ(model.InsertTab(0, c.col), 1);
    EXPECT_EQ(model.GetLineLength(0), c.col + c.blanks);
    EXPECT_EQ(model.line_text(0).substr(static_cast<size_t>(c.col)), std::string(static_cast<size_t>(c.blanks), ' '));
  }
  // A UTF-8 character counts as one column.
  model.SetText("\xC3\xA9");
  EXPECT_EQ(model.GetTabWidthAt({0, 2}), 1);
  // An indent step: two blanks, or a tab where tabs are kept.
  model.SetText("x");
  ASSERT_EQ(model.InsertIndentStep(0, 0), 1);
  EXPECT_EQ(model.GetAllText(), "  x");
  TVDevEdit pane;
  ASSERT_EQ(pane.InitModel("outbar"), 1);
  ASSERT_EQ(pane.InsertIndentStep(0, 0), 1);
  EXPECT_EQ(pane.GetAllText(), "\t");
}

TEST_F(SourceModel, WordSpan) {
  const struct {
    const char* text;
    int32_t col;
    bool found;
    int32_t start, end;
  } cases[] = {
      {"x = name$ + 1", 6, true, 4, 9},    // inside a word ending in "$"
      {"x = name$ + 1", 4, true, 4, 9},    // at its start
      {"x = name$ + 1", 9, true, 4, 9},    // at its end
      {"a+b", 1, true, 1, 2},              // between a name and a plus sign: the plus
      {"a + b", 2, true, 2, 3},
      {"a  b", 2, false, 0, 0},            // among blanks
      {"", 0, false, 0, 0},
      {"abc", 3, true, 0, 3},
      {"(x)", 0, true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.col));
    model.SetText(c.text);
    int32_t s = -1, e = -1;
    EXPECT_EQ(model.GetWordSpan(0, c.col, &s, &e), c.found);
    if (c.found) {
      EXPECT_EQ(s, c.start);
      EXPECT_EQ(e, c.end);
    }
  }
  model.SetText("ab\r\ncd");
  std::string w;
  int32_t l = 0, col = 0;
  ASSERT_TRUE(model.GetWordAt(&w, 1, 0, false, &l, &col));
  EXPECT_EQ(w, "\r\n");
  EXPECT_EQ(l, 0);
  EXPECT_EQ(col, 2);
  ASSERT_TRUE(model.GetWordAt(&w, 0, 2, true, &l, &col));
  EXPECT_EQ(w, "\r\n");
  EXPECT_EQ(l, 1);
  EXPECT_EQ(col, 0);
  ASSERT_TRUE(model.GetWordAt(&w, 1, 2, true, &l, &col));
  EXPECT_EQ(w, "");
  EXPECT_FALSE(model.GetWordAt(&w, 1, 3, true, &l, &col));
}

TEST_F(SourceModel, FileKinds) {
  const struct {
    const char* path;
    bool edit_mode;
    bool source, html;
  } cases[] = {
      {"a.tvsrc", false, true, false}, {"b.TVINC", false, true, false}, {"c.int", false, true, false},
      {"d.inc", false, true, false},   {"e.tmp", false, false, false},  {"e.tmp", true, true, false},
      {"f.html", false, false, true},  {"g.SHTML", false, false, true}, {"h.include", false, false, true},
      {"noext", false, false, false},  {"i.txt", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    model.set_edit_mode(c.edit_mode);
    model.SetFileKind(c.path);
    EXPECT_EQ(model.is_source_file(), c.source);
    EXPECT_EQ(model.is_html_file(), c.html);
  }
}

TEST_F(SourceModel, BookmarksAndSearchMarksReachTheMainWindowLists) {
  struct Lists final : BookmarkLists {
    void line_mark_changed(SECEdit*, int32_t line, int bit, bool adding) override {
      log.push_back(std::to_string(line) + ":" + std::to_string(bit) + (adding ? "+" : "-"));
    }
    void model_destroyed(SECEdit*) override { log.push_back("gone"); }
    std::vector<std::string> log;
  } lists;
  {
    TVDevEdit m;
    ASSERT_EQ(m.InitModel("Tarvex"), 1);
    m.set_bookmark_lists(&lists);
    m.SetText("a\r\nb");
    m.ToggleLineAttribute(1, kAttrBookmark);
    m.ToggleLineAttribute(0, kAttrSearchMark);
    m.ToggleLineAttribute(1, kAttrBookmark);
    m.ToggleLineAttribute(0, kAttrChanged);
    m.ToggleLineAttribute(7, kAttrBookmark);
    EXPECT_FALSE(m.TestLineAttribute(1, kAttrBookmark));
    EXPECT_TRUE(m.TestLineAttribute(0, kAttrSearchMark));
  }
  EXPECT_EQ(lists.log, (std::vector<std::string>{"1:17+", "0:15+", "1:17-", "gone"}));
}

}  // namespace
}  // namespace tv::ide
