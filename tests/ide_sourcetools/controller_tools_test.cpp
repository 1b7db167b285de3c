// The source tools through the language controller: commands by their ids,
// Tab and typing at the margin.
#include "ide/sourcetools/controller_tools.h"

#include <gtest/gtest.h>

#include <utility>

#include "ide/controller_fixture.h"
#include "ide/editor/find_replace.h"
#include "support.h"

namespace tv::ide {
namespace {

struct Host final : TVDevHost {
  KeyMap map;
  SourceToolsHooks* tools = nullptr;
  std::vector<std::string> sounds;
  const KeyMap& key_map() const override { return map; }
  bool gold() const override { return false; }
  void set_gold(bool) override {}
  TVDevControllerSettings settings() const override { return {}; }
  const std::string* find_macro(std::string_view) const override { return nullptr; }
  void store_macro(const std::string&, const std::string&) override {}
  void play_sound(std::string_view name) override { sounds.emplace_back(name); }
  std::optional<int32_t> ask_number(const std::string&, const std::string&, int32_t, int32_t, int32_t) override {
    return std::nullopt;
  }
  SourceToolsHooks* source_tools() override { return tools; }
};

struct Ui final : SourceToolsUi {
  RoutineNameFields fields;
  bool cancel = false;
  std::vector<std::string> messages;
  std::string initials;
  bool program_info(std::string* program, std::string* name, std::string* company) override {
    if (cancel) return false;
    if (program->empty()) *program = "prog";
    *name = "Ann";
    *company = "Acme";
    return true;
  }
  bool routine_name(RoutineNameFields* f, std::string* statement) override {
    if (cancel) return false;
    *f = fields;
    std::string error;
    return BuildRoutineStatement(f, statement, &error);
  }
  bool organize_order(bool* calling) override {
    *calling = false;
    return !cancel;
  }
  void message(const std::string& text) override { messages.push_back(text); }
  void show_definition(TVDevController&) override {}
  bool ask(IdentityKind, std::string* value) override {
    *value = initials;
    return !cancel;
  }
  void warning(const std::string& text) override { messages.push_back(text); }
  bool edit_variables(std::vector<DocVariable>*) override { return !cancel; }
};

struct SoundLog final : Sounds {
  std::vector<std::string> played;
  void play(std::string_view name) override { played.emplace_back(name); }
};

class ControllerToolsTest : public ::testing::Test {
 protected:
  void open(const std::string& text) {
    controller_.reset();
    model_ = std::make_unique<testing::SourceModel>(text);
    controller_ = std::make_unique<TVDevController>(&model_->model, EditServices{&viewport_, nullptr, nullptr}, &host_);
  }
  void SetUp() override {
    tools_state_ = testing::default_tools();
    profile_.set_path(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tvct_" +
                      std::to_string(::getpid()) + ".ini");
    tools_ = std::make_unique<ControllerSourceTools>(tools_state_, settings_, profile_, ui_, sounds_);
    host_.tools = tools_.get();
  }
  void TearDown() override {
    controller_.reset();
    std::remove(profile_.path().c_str());
  }
  std::string text() const { return model_->text(); }
  // The selection's start and end ({-1, -1} twice: none).
  std::pair<SECEditLineCol, SECEditLineCol> selected() const {
    SECEditLineColPair p;
    if (!controller_->GetSelectionPair(&p)) return {{-1, -1}, {-1, -1}};
    return {p.start, p.end};
  }

  testing::FakeViewport viewport_;
  Host host_;
  Ui ui_;
  SoundLog sounds_;
  IdeSettings settings_;
  Profile profile_;
  SourceToolsState tools_state_;
  std::unique_ptr<ControllerSourceTools> tools_;
  std::unique_ptr<testing::SourceModel> model_;
  std::unique_ptr<TVDevController> controller_;
};

TEST_F(ControllerToolsTest, RoutineTemplateOnThreeSelectedLines) {
  open("a = 1\nprint a\nb = a\nc = b\nstop\nend");
  ui_.fields = {"show_it", "a", "", "b"};
  controller_->SelectRange({1, 0}, {4, 0}, kSelStream);
  ASSERT_TRUE(controller_->ExecuteCommand(1121));
  EXPECT_TRUE(text().starts_with("a = 1\nshow_it\nstop\nend\n")) << text();
  EXPECT_NE(text().find("routine show_it with a,  private b\n    print a\n  b = a\n  c = b\nend routine\n"), std::string::npos)
      << text();
  EXPECT_EQ(model_->model.line_text(controller_->GetCaretPos().line), "!    ");
  EXPECT_TRUE(host_.sounds.empty());
}

TEST_F(ControllerToolsTest, TabCompletesAndOtherwiseInsertsATab) {
  // Tab completes in a source file of the language only.
  open("x-");
  controller_->MoveCaretTo(0, 2, false);
  ASSERT_TRUE(controller_->ExecuteCommand(kCmdTab));
  EXPECT_TRUE(text().starts_with("x-") && text().size() > 2) << text();   // only the tab
  open("x-");
  model_->model.SetFileKind("prog.tvsrc");
  controller_->MoveCaretTo(0, 2, false);
  ASSERT_TRUE(controller_->ExecuteCommand(kCmdTab));
  EXPECT_EQ(text(), "x = x - ");
  EXPECT_EQ(controller_->GetCaretPos(), (SECEditLineCol{0, 8}));
  open("zq");
  model_->model.SetFileKind("prog.tvsrc");
  controller_->MoveCaretTo(0, 2, false);
  ASSERT_TRUE(controller_->ExecuteCommand(kCmdTab));
  EXPECT_NE(text(), "zq");
  EXPECT_TRUE(text().starts_with("zq"));
}

TEST_F(ControllerToolsTest, PlaceMarkerBecomesTheFindTextForTheNextOne) {
  // Tab selects the value's first "{?}"; Find Next goes on to the second.
  FindReplaceState& find = shared_find_state();
  const FindReplaceState saved = find;
  find.find_text = "other";
  tools_state_.abbreviations["fx"] = "call.{?}(.{?}.)";
  open("fx.");
  model_->model.SetFileKind("prog.tvsrc");
  controller_->MoveCaretTo(0, 3, false);
  ASSERT_TRUE(controller_->ExecuteCommand(kCmdTab));
  EXPECT_EQ(text(), "call {?}( {?} )");
  EXPECT_EQ(selected(), (std::pair<SECEditLineCol, SECEditLineCol>{{0, 5}, {0, 8}}));
  EXPECT_EQ(find.find_text, "{?}");
  ASSERT_TRUE(controller_->FindNextMatch(true));
  EXPECT_EQ(selected(), (std::pair<SECEditLineCol, SECEditLineCol>{{0, 10}, {0, 13}}));
  find.find_text = saved.find_text;
}

TEST_F(ControllerToolsTest, ProgramTemplateAndDebugTrace) {
  open("");
  tools_->insert_program_template(*controller_, "sales");
  EXPECT_TRUE(text().find("! Program: sales\n") != std::string::npos);
  EXPECT_EQ(model_->model.line_text(controller_->GetCaretPos().line), "! Purpose: ");
  EXPECT_EQ(profile_.read("identification", "company", ""), "Acme");
  open("abc");
  controller_->MoveCaretTo(0, 1, false);
  ui_.initials = std::string(1500, 'J');   // (a line holds 2048 bytes)
  ASSERT_TRUE(controller_->ExecuteCommand(1124));
  EXPECT_TRUE(text().starts_with("a!++ debug " + ui_.initials + " ")) << text().substr(0, 40);
  EXPECT_TRUE(text().ends_with("bc"));
}

TEST_F(ControllerToolsTest, WithoutSourceToolsTheCommandsSound) {
  host_.tools = nullptr;
  open("x");
  ASSERT_TRUE(controller_->ExecuteCommand(1121));
  EXPECT_EQ(host_.sounds, std::vector<std::string>{"BADGOLDSOUND"});
}

TEST_F(ControllerToolsTest, OrganizeMessageAndSubstitute) {
  open("x = 1");
  ASSERT_TRUE(controller_->ExecuteCommand(1013));
  EXPECT_EQ(ui_.messages, std::vector<std::string>{"Unable to organize code because there are no \"routine\" statements"});
  EXPECT_EQ(profile_.read("settings", "organize routine order", ""), "alpha");
  open("x nope");
  controller_->MoveCaretTo(0, 6, false);
  ASSERT_TRUE(controller_->ExecuteCommand(1129));
  EXPECT_EQ(sounds_.played, std::vector<std::string>{"BADGOLDSOUND"});
}

TEST_F(ControllerToolsTest, EnterAfterARoutineStatementWrapTakesOffItsAlignment) {
  struct Case {
    const char* statement;
    int32_t margin;
    std::string continued;   // the wrapped statement's second line
    std::string indents;     // the indentation of the lines two Enters make
  } const cases[] = {
      // A declaration: the column of "with" off, 2 added (22 blanks and the tab: 1 + 2).
      {"private routine do_it with alpha, beta, gamma", 40, std::string(22, ' ') + "\tgamma", "   |   "},
      {"routine do_it with alpha, beta, gamma", 30, std::string(14, ' ') + "\tgamma", "   |   "},
      // A call: the column of "with" off, nothing added.
      {"do_it with alpha, beta, gamma", 20, std::string(6, ' ') + "\tgamma", " | "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    open(c.statement);
    model_->model.SetFileKind("prog.tvsrc");
    settings_.right_margin = c.margin;
    ASSERT_TRUE(controller_->ExecuteCommand(1023));   // Fixup Right Margin, one line
    ASSERT_EQ(model_->model.GetLastLine(), 1) << text();
    EXPECT_EQ(model_->model.line_text(1), c.continued);
    controller_->MoveCaretTo(1, model_->model.GetLineLength(1), false);
    // Enter twice, as keys: the alignment is used by the first new line only.
    for (int i = 0; i < 2; ++i) (void)controller_->OnKeyMessage({KeyMessage::kKeyDown, vk::kReturn, 0u, false}, 0);
    ASSERT_EQ(model_->model.GetLastLine(), 3) << text();
    EXPECT_EQ(std::string(model_->model.line_text(2)) + "|" + std::string(model_->model.line_text(3)), c.indents);
  }
  // Without a wrap before it, Enter indents as the ended line.
  open("private routine do_it with alpha");
  model_->model.SetFileKind("prog.tvsrc");
  controller_->MoveCaretTo(0, model_->model.GetLineLength(0), false);
  (void)controller_->OnKeyMessage({KeyMessage::kKeyDown, vk::kReturn, 0u, false}, 0);
  EXPECT_EQ(model_->model.line_text(1), "  ");
}

}  // namespace
}  // namespace tv::ide
