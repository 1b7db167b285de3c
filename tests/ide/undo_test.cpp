// Undo and redo: the 256-command histories, groups, merged commands and the
// modified flag that follows the saved marker.
#include <gtest/gtest.h>

#include "ide/editor/editor.h"
#include "test_support.h"

namespace tv::ide {
namespace {

class Undo : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::register_shipped_languages();
    ASSERT_EQ(model.InitModel("Tarvex"), 1);
  }
  void type(const std::string& s) {
    const int32_t line = model.GetLastLine();
    ASSERT_EQ(model.InsertTextAt(line, model.GetLineLength(line), s), 1);
  }
  TVDevEdit model;
};

TEST_F(Undo, TheHistoryHolds256Commands) {
  for (int i = 0; i < 300; ++i) type("x");
  int undone = 0;
  while (model.Undo()) ++undone;
  EXPECT_EQ(undone, 256);
  EXPECT_EQ(model.GetAllText(), std::string(44, 'x'));   // the first 44 are gone
  EXPECT_EQ(model.Undo(), nullptr);
  // The text differs from its saved (empty) state: it stays modified.
  EXPECT_TRUE(model.IsModified());
  int redone = 0;
  while (model.Redo()) ++redone;
  EXPECT_EQ(redone, 256);
  EXPECT_EQ(model.GetAllText(), std::string(300, 'x'));
}

TEST_F(Undo, ASavedStateThatLeftTheHistoryIsNeverReachedAgain) {
  testing::ScratchDir dir;
  type("s");
  ASSERT_EQ(model.WriteFile(dir.file("a.tvsrc")), 1);
  for (int i = 0; i < 300; ++i) type("x");
  while (model.Undo()) {
  }
  EXPECT_TRUE(model.IsModified());
  // Saved at the bottom of a full history: undoing all of it comes back.
  for (int i = 0; i < 10; ++i) type("y");
  ASSERT_EQ(model.WriteFile(dir.file("a.tvsrc")), 1);
  for (int i = 0; i < 256; ++i) type("z");   // the save's command is evicted
  while (model.Undo()) {
  }
  EXPECT_FALSE(model.IsModified());
  EXPECT_EQ(model.GetAllText(), testing::read_bytes(dir.file("a.tvsrc")));
}

TEST_F(Undo, TypingAfterAnUndoEmptiesTheRedoHistory) {
  type("a");
  type("b");
  ASSERT_TRUE(model.Undo());
  EXPECT_EQ(model.redo_count(), 1u);
  type("c");
  EXPECT_EQ(model.redo_count(), 0u);
  EXPECT_EQ(model.Redo(), nullptr);
  EXPECT_EQ(model.GetAllText(), "ac");
}

TEST_F(Undo, UndoToTheSavedMarkerClearsTheModifiedFlag) {
  testing::ScratchDir dir;
  type("10 print");
  ASSERT_EQ(model.WriteFile(dir.file("p.tvsrc")), 1);
  EXPECT_FALSE(model.IsModified());
  type("x");
  EXPECT_TRUE(model.IsModified());
  ASSERT_TRUE(model.Undo());
  EXPECT_FALSE(model.IsModified());
  ASSERT_TRUE(model.Redo());
  EXPECT_TRUE(model.IsModified());
  ASSERT_TRUE(model.Undo());
  ASSERT_TRUE(model.Undo());
  EXPECT_TRUE(model.IsModified());   // before the save
}

TEST_F(Undo, AFileWhoseLongLinesWereCutStaysModified) {
  testing::ScratchDir dir;
  testing::write_bytes(dir.file("long.tvsrc"), std::string(3000, 'a') + "\r\n");
  ASSERT_EQ(model.ReadFile(dir.file("long.tvsrc")), 1);
  EXPECT_TRUE(model.IsModified());
  EXPECT_EQ(model.undo_count(), 0u);
  type("x");
  ASSERT_TRUE(model.Undo());
  EXPECT_TRUE(model.IsModified());
  EXPECT_EQ(model.Undo(), nullptr);
  EXPECT_TRUE(model.IsModified());
  // SetText alike.
  model.SetText("abc");
  type("x");
  ASSERT_TRUE(model.Undo());
  EXPECT_TRUE(model.IsModified());
}

TEST_F(Undo, GroupsAreOneStep) {
  model.GroupCommands(true);
  model.GroupCommands(false);   // collected nothing: logs nothing
  EXPECT_EQ(model.undo_count(), 0u);
  type("ab");
  model.GroupCommands(true);
  type("\r\ncd");
  ASSERT_EQ(model.DeleteText(0, 0, 0, 1), 1);
  type("e");
  model.GroupCommands(false);
  EXPECT_EQ(model.GetAllText(), "b\r\ncde");
  EXPECT_EQ(model.undo_count(), 2u);
  const Command* c = model.Undo();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetTypeID(), kCompositeCommand);
  EXPECT_EQ(model.GetAllText(), "ab");
  ASSERT_TRUE(model.Redo());
  EXPECT_EQ(model.GetAllText(), "b\r\ncde");
  // Undo closes an open group first.
  model.GroupCommands(true);
  type("z");
  ASSERT_TRUE(model.Undo());
  EXPECT_FALSE(model.grouping());
  EXPECT_EQ(model.GetAllText(), "b\r\ncde");
}

TEST_F(Undo, MergedCommands) {
  type("a");
  auto extra = std::make_unique<EditCommand>(EditCommand::kInsert, SECEditLineColPair{{0, 1}, {0, 2}, 0}, "b");
  ASSERT_TRUE(extra->Do(model));
  model.LogMergedCommand(std::move(extra), false);
  EXPECT_EQ(model.GetAllText(), "ab");
  EXPECT_EQ(model.undo_count(), 1u);
  ASSERT_TRUE(model.Undo());
  EXPECT_EQ(model.GetAllText(), "");
}

TEST_F(Undo, CommandDescriptions) {
  type("hello");
  ASSERT_EQ(model.DeleteText(0, 1, 0, 3), 1);
  const Command* del = model.Undo();
  ASSERT_TRUE(del);
  EXPECT_EQ(del->description(), "Delete text from line 0, column 1 to line 0, column 3");
  const Command* ins = model.Undo();
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->description(), "Insert text having length 5 at line 0, column 0");
}

}  // namespace
}  // namespace tv::ide
