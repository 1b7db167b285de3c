// The language controller's find and replace, headless: Find next with its
// direction, question and search marks, Mark All, Replace and Replace All
// with Preserve Case and the scopes, the dialogs' requests, and the toolbar's
// find box with "Define find". The frame is a fake FindHost over the
// workbench's real search-mark list.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ide/workbench/frame_state.h"
#include "ide/workbench/result_walk.h"
#include "tests/ide/tvdev_controller_fixture.h"

namespace tv::ide {
namespace {

using testing::FakeTVDevHost;
using testing::ScriptKey;
using testing::TVDevRig;
using testing::kGold;

class FakeDialog final : public FindDialogWindow {
 public:
  explicit FakeDialog(bool find_only) : findOnly(find_only) {}
  void activate() override { ++activations; }
  bool find_only() const override { return findOnly; }
  void owner_gone() override { gone = true; }
  bool findOnly;
  int activations = 0;
  bool gone = false;
};

class FakeFindHost final : public FindHost, public FindDialogFactory {
 public:
  bool search_down() const override { return down; }
  bool can_record_location(SECEdit* model, int32_t line) override {
    return tv::ide::can_record_location(frame, model, line);
  }
  bool ask_yes_no(const std::string& text) override {
    questions.push_back(text);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void show_message(const std::string& text) override { messages.push_back(text); }
  void show_warning(const std::string& text) override { warnings.push_back(text); }
  void beep() override { ++beeps; }
  void set_status_text(const std::string& text) override { status = text; }
  void debug_log(const std::string& line) override { log.push_back(line); }
  void focus_find_box() override { ++box_focus; }
  void focus_editor() override { ++editor_focus; }
  FindDialogFactory* dialogs() override { return this; }
  FindDialogWindow* create_find_dialog(bool find_only, FindReplaceNotify* owner, const FindDialogSeed& s,
                                       bool /*modal*/) override {
    seed = s;
    notify = owner;
    made.push_back(std::make_unique<FakeDialog>(find_only));
    return made.back().get();
  }

  FrameState frame;
  bool down = true;
  std::deque<bool> answers;
  std::vector<std::string> questions, messages, warnings, log;
  int beeps = 0, box_focus = 0, editor_focus = 0;
  std::string status;
  FindDialogSeed seed;
  FindReplaceNotify* notify = nullptr;
  std::vector<std::unique_ptr<FakeDialog>> made;
};

class FindHostOfRig final : public FakeTVDevHost {
 public:
  FindHost* find_host() override { return &find; }
  FakeFindHost find;
};

class ControllerFind : public ::testing::Test {
 protected:
  void SetUp() override { shared_find_state() = FindReplaceState{}; }
  void TearDown() override { shared_find_state() = FindReplaceState{}; }
  std::unique_ptr<TVDevRig> rig(std::string_view text) {
    auto r = std::make_unique<TVDevRig>(text, &host);
    r->model.set_bookmark_lists(&host.find.frame);
    return r;
  }
  static std::vector<int32_t> marked(TVDevRig& r) {
    std::vector<int32_t> out;
    for (int32_t l = 0; l < r.model.GetLineCount(); ++l)
      if (r.model.TestLineAttribute(l, kAttrSearchMark)) out.push_back(l);
    return out;
  }
  static FindDialogValues values(std::string find, std::string replace = {}) {
    FindDialogValues v;
    v.find_text = std::move(find);
    v.replace_text = std::move(replace);
    return v;
  }
  FindHostOfRig host;
  FakeFindHost& f = host.find;
};

TEST_F(ControllerFind, FindingForwardATextOnlyAboveAsksToGoThere) {
  auto r = rig("target\none\ntwo\nthree");
  r->c().MoveCaretTo(2, 0, false);
  shared_find_state().find_text = "target";
  f.answers = {false};
  EXPECT_FALSE(r->c().FindNextMatch(true));
  ASSERT_EQ(f.questions, std::vector<std::string>{"target found above us. Go there?"});
  EXPECT_FALSE(r->c().HasSelection());
  EXPECT_EQ(f.beeps, 0);
  f.answers = {true};
  EXPECT_TRUE(r->c().FindNextMatch(true));
  EXPECT_EQ(f.questions.back(), "target found above us. Go there?");
  EXPECT_EQ(r->c().GetSelectedText(), "target");
  // Backward the other way round: "below".
  f.down = false;
  r->c().ClearSelection(false);
  r->c().MoveCaretTo(0, 0, false);
  shared_find_state().find_text = "three";
  f.answers = {true};
  EXPECT_TRUE(r->c().FindNextMatch(true));
  EXPECT_EQ(f.questions.back(), "three found below us. Go there?");
  EXPECT_EQ(r->caret(), (SECEditLineCol{3, 5}));
  // Nowhere: a beep and "%s not found".
  shared_find_state().find_text = "absent";
  EXPECT_FALSE(r->c().FindNextMatch(true));
  EXPECT_EQ(f.beeps, 1);
  EXPECT_EQ(f.messages.back(), "absent not found");
}

TEST_F(ControllerFind, EachFindNextMarksItsStartAndFoundLinesTenAtMost) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "x" + std::to_string(i) + " hit\n";
  auto r = rig(text);
  shared_find_state().find_text = "hit";
  EXPECT_TRUE(r->c().FindNextMatch(true));
  EXPECT_EQ(marked(*r), (std::vector<int32_t>{0}));   // start and found line are one
  EXPECT_TRUE(f.log.empty());
  EXPECT_TRUE(r->c().FindNextMatch(true));
  EXPECT_EQ(marked(*r), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(f.log, std::vector<std::string>{"Adding BM at line 2"});
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(r->c().FindNextMatch(true));
  // Thirteen finds down the lines, one mark each; the oldest went.
  const std::vector<int32_t> m = marked(*r);
  ASSERT_EQ(m.size(), 10u);
  EXPECT_EQ(m.front(), 3);
  EXPECT_EQ(m.back(), 12);
  EXPECT_EQ(f.frame.search_marks.size(), 10u);
}

TEST_F(ControllerFind, FindNextThatFindsNothingInAPlayingMacroAbortsIt) {
  auto r = rig("alpha\nbeta");
  shared_find_state().find_text = "zzz";
  std::string macro;
  AppendMacroKeystroke(&macro, kMacroPress, vk::kF1 + 2);   // F3: "Find next"
  for (const ScriptKey& k : testing::keys_of("x")) AppendMacroKeystroke(&macro, kMacroPress, k.key);
  host.macros["1"] = macro;
  r->script({kGold, {'1'}});
  EXPECT_EQ(r->text(), "alpha\nbeta");   // the "x" after it never typed
  EXPECT_EQ(host.aborted, 1);
  EXPECT_TRUE(r->c().stop_flag());
}

TEST_F(ControllerFind, FindNextWithoutATextTakesTheWordAtTheCursor) {
  auto r = rig("one total\ntotal two");
  r->c().MoveCaretTo(0, 5, false);
  r->press({vk::kF1 + 2});   // F3
  EXPECT_EQ(shared_find_state().find_text, "total");
  EXPECT_EQ(r->c().GetSelectedText(), "total");
  EXPECT_EQ(r->caret(), (SECEditLineCol{1, 5}));
  EXPECT_FALSE(r->c().stop_flag());
}

TEST_F(ControllerFind, ReplaceAllWithPreserveCaseWritesCountForTotalInOneUndoStep) {
  auto r = rig("Total = total + TOTAL\nsubtotal");
  const size_t undo = r->model.undo_count();
  FindDialogValues v = values("total", "count");
  v.find_only = false;
  v.preserve_case = true;
  v.scope = ReplaceScope::kWholeFile;
  r->c().MoveCaretTo(1, 3, false);
  r->c().OnFindReplace(FindRequest::kReplaceAll, v);
  EXPECT_EQ(r->text(), "Count = count + COUNT\nsubcount");
  EXPECT_EQ(f.messages.back(), "The document has been searched and 4 replacements were made.");
  EXPECT_EQ(r->model.undo_count(), undo + 1);
  r->c().ExecuteCommand(57643);   // Undo
  EXPECT_EQ(r->text(), "Total = total + TOTAL\nsubtotal");
  // From the cursor to the end of the file: only what follows the cursor.
  v.scope = ReplaceScope::kFromCursor;
  v.preserve_case = false;
  r->c().MoveCaretTo(0, 10, false);
  r->c().OnFindReplace(FindRequest::kReplaceAll, v);
  EXPECT_EQ(r->text(), "Total = total + count\nsubcount");
  // Nothing to replace: "Finished searching".
  r->c().OnFindReplace(FindRequest::kReplaceAll, values("absent"));
  EXPECT_EQ(f.warnings.back(), "Finished searching for 'absent'.");
}

TEST_F(ControllerFind, ReplaceAllOfZeroLengthMatchesThroughTheDialogEnds) {
  auto r = rig("a\nb\nc");
  FindDialogValues v = values("^", "// ");
  v.find_only = false;
  v.regular_expression = true;
  v.scope = ReplaceScope::kWholeFile;
  r->c().OnFindReplace(FindRequest::kReplaceAll, v);
  EXPECT_EQ(r->text(), "// a\n// b\n// c");
  EXPECT_EQ(f.messages.back(), "The document has been searched and 3 replacements were made.");
  r->model.SetReadOnly(true);
  r->c().OnFindReplace(FindRequest::kReplaceAll, v);
  EXPECT_EQ(f.warnings.back(), "Text is read-only. Cannot perform replace.");
}

TEST_F(ControllerFind, ReplaceReplacesTheCurrentMatchAndSelectsTheNext) {
  auto r = rig("total total\ntotal");
  FindDialogValues v = values("total", "count");
  v.find_only = false;
  v.preserve_case = true;
  v.scope = ReplaceScope::kWholeFile;
  r->c().OnFindReplace(FindRequest::kReplace, v);   // no current match: found first
  EXPECT_EQ(r->c().GetSelectedText(), "total");
  EXPECT_EQ(r->text(), "total total\ntotal");
  r->c().OnFindReplace(FindRequest::kReplace, v);
  EXPECT_EQ(r->text(), "count total\ntotal");
  EXPECT_EQ(r->c().GetSelectedText(), "total");
  EXPECT_EQ(r->caret(), (SECEditLineCol{0, 11}));
  // A line that would grow past the limit is refused.
  auto r2 = rig(std::string(2040, 'y') + " total");
  FindDialogValues big = values("total", std::string(20, 'z'));
  big.find_only = false;
  big.scope = ReplaceScope::kWholeFile;
  r2->c().OnFindReplace(FindRequest::kReplace, big);
  r2->c().OnFindReplace(FindRequest::kReplace, big);
  EXPECT_EQ(f.warnings.back(), "Cannot replace text. Line would exceed 2048 characters.");
  EXPECT_EQ(r2->model.GetLineLength(0), 2046);
}

TEST_F(ControllerFind, ReplaceTakesTheSelectedMatchNotTheFirstOfTheFile) {
  auto r = rig("total a total b total");
  r->c().ExecuteCommand(57641);   // "Replace": the dialog, the whole file's start pending
  r->c().SelectRange({0, 8}, {0, 13}, kSelStream);
  FindDialogValues v = values("total", "count");
  v.find_only = false;
  v.scope = ReplaceScope::kWholeFile;
  r->c().OnFindReplace(FindRequest::kReplace, v);
  EXPECT_EQ(r->text(), "total a count b total");
  EXPECT_EQ(r->c().GetSelectedText(), "total");
  EXPECT_EQ(r->caret(), (SECEditLineCol{0, 21}));
}

TEST_F(ControllerFind, MarkAllMarksEveryLineWithAMatchOnce) {
  auto r = rig("a hit\nnone\nhit hit\nnone\nhit");
  r->c().MoveCaretTo(3, 0, false);
  r->c().OnFindReplace(FindRequest::kMarkAll, values("hit"));
  EXPECT_EQ(marked(*r), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(r->caret(), (SECEditLineCol{4, 0}));   // the first marked line, from the cursor on
  r->c().OnFindReplace(FindRequest::kMarkAll, values("zzz"));
  EXPECT_EQ(f.warnings.back(), "Cannot find the string 'zzz'.");
}

TEST_F(ControllerFind, CtrlFOpensTheFindDialogOnceAndItClosesWithItsOwner) {
  auto r = rig("one\ntwo\nthree");
  r->c().SelectRange({0, 1}, {2, 2}, kSelStream);
  r->press({'F', false, kModCtrl});
  ASSERT_EQ(f.made.size(), 1u);
  EXPECT_TRUE(f.made[0]->findOnly);
  EXPECT_EQ(f.made[0]->activations, 1);
  EXPECT_TRUE(f.seed.selection_multi_line);
  EXPECT_EQ(f.seed.selection_first_line, "ne");
  // With a three-line selection and the answer No there is no initial text.
  EXPECT_EQ(initial_find_text(f.seed, [] { return false; }), std::nullopt);
  r->press({'F', false, kModCtrl});
  EXPECT_EQ(f.made.size(), 1u);
  EXPECT_EQ(f.made[0]->activations, 2);
  // Find next while the dialog is open brings it forward.
  r->c().ExecuteCommand(1131);
  EXPECT_EQ(f.made[0]->activations, 3);
  r.reset();
  EXPECT_TRUE(f.made[0]->gone);
  EXPECT_EQ(shared_find_state().dialog, nullptr);
}

TEST_F(ControllerFind, DefineFindTypesIntoTheBoxAndEnterCommitsItUnescaped) {
  auto r = rig("a\tb and more");
  r->script({kGold, {'F', false, kModCtrl}});
  EXPECT_TRUE(r->c().define_find_mode());
  EXPECT_EQ(f.status, "Press the enter key to exit define-find mode");
  EXPECT_EQ(f.box_focus, 1);
  EXPECT_EQ(r->c().CommitComboEntry("a\\tb"), "a\tb");
  EXPECT_FALSE(r->c().define_find_mode());
  EXPECT_EQ(f.status, "Ready");
  EXPECT_EQ(shared_find_state().find_history.front(), "a\tb");
  // Enter in the box outside the mode searches with the options off.
  shared_find_state().match_case = true;
  EXPECT_TRUE(r->c().FindFromBox("MORE", false));
  EXPECT_EQ(r->c().GetSelectedText(), "more");
  EXPECT_TRUE(shared_find_state().match_case);
  for (int i = 0; i < 31; ++i) (void)r->c().FindFromBox("t" + std::to_string(i), false);
  EXPECT_EQ(shared_find_state().find_history.size(), 30u);
  EXPECT_EQ(shared_find_state().find_history.front(), "t30");
}

TEST_F(ControllerFind, AMacroRecordsTheDefinedFindTextAndPlaysItIntoTheBox) {
  auto r = rig("x\nsay Tw o\n");
  r->script({kGold, {'L'}});
  r->script({kGold, {'F', false, kModCtrl}});
  ASSERT_TRUE(r->c().define_find_mode());
  EXPECT_EQ(r->c().CommitComboEntry("Tw o"), "Tw o");
  r->press({vk::kF1 + 2});   // F3: "Find next"
  host.answers = {3};
  r->script({kGold, {'L'}});
  ASSERT_EQ(host.stored, std::vector<std::string>{"3"});
  // The box's text as the keys that type it (Shift around the capital), the
  // Enter that ended it, then F3.
  std::string typed;
  AppendMacroKeystroke(&typed, kMacroPress, vk::kShift);
  AppendMacroKeystroke(&typed, kMacroPress, 'T');
  AppendMacroKeystroke(&typed, kMacroRelease, vk::kShift);
  for (const int32_t key : {int32_t{'W'}, vk::kSpace, int32_t{'O'}, vk::kReturn, vk::kF1 + 2})
    AppendMacroKeystroke(&typed, kMacroPress, key);
  const std::string& macro = host.macros["3"];
  ASSERT_GE(macro.size(), typed.size());
  EXPECT_EQ(macro.substr(macro.size() - typed.size()), typed);

  // Played: define-find pauses the macro; the frame types its next keys
  // into the box up to the Enter, commits the box, and the macro goes on.
  auto p = rig("x\nsay Tw o\n");
  shared_find_state().find_text = "nothing";
  const int focused = f.box_focus;
  p->script({kGold, {'3'}});
  EXPECT_TRUE(p->c().define_find_mode());
  EXPECT_TRUE(p->c().playing());
  EXPECT_EQ(f.box_focus, focused + 1);
  p->c().OnSetFocus();   // a focus back while the box is being defined does not go on
  EXPECT_TRUE(p->c().define_find_mode());
  std::string box;
  bool enter = false;
  while (p->c().MacroPlaybackActive()) {
    std::string t;
    if (p->c().TypeIntoFindCombo(&t) == 0) {
      enter = true;
      break;
    }
    box += t;
  }
  EXPECT_TRUE(enter);
  EXPECT_EQ(box, "Tw o");
  EXPECT_EQ(p->c().CommitComboEntry(box), "Tw o");
  p->c().ResumePlayback();
  EXPECT_EQ(p->c().GetSelectedText(), "Tw o");
  EXPECT_EQ(p->caret(), (SECEditLineCol{1, 8}));
  EXPECT_FALSE(p->c().playing());
  EXPECT_EQ(p->text(), "x\nsay Tw o\n");   // nothing typed into the text
}

}  // namespace
}  // namespace tv::ide
