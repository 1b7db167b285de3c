// The Project menu's commands over a scratch folder with answered dialogs: a
// project opens its members, the dialog's OK writes the file (kept when the
// write fails), the recent projects and the default project.
#include "ide/workbench/project_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "platform/file.h"
#include "workbench_support.h"

namespace tv::ide {
namespace {

using testing::read_bytes;
using testing::ScratchApp;
using testing::ScratchDir;
using testing::ScriptedBoxes;
using testing::ScriptedDialogs;
using testing::write_bytes;

struct OpenedDocuments final : DocumentHost {
  SourceDocument* open_document(const std::string& path) override {
    opened.push_back(path);
    return nullptr;
  }
  std::vector<std::string> opened;
};

struct AnsweredProjectDialogs final : ProjectDialogs {
  bool edit(ProjectEditor* editor) override {
    seen = *editor;
    if (change) change(editor);
    return ok;
  }
  int choose_default(const std::string& title, const std::string&, std::string* chosen) override {
    default_title = title;
    *chosen = default_choice;
    return default_answer;
  }
  bool ok = true;
  std::function<void(ProjectEditor*)> change;
  ProjectEditor seen;
  std::string default_title, default_choice;
  int default_answer = 0;
};

TEST(ProjectCommands, OpenProjectOpensItsMembers) {
  ScratchApp app;
  app.app.profile.set_path(app.work("tvdev_profile_tester.ini"));
  ScriptedBoxes boxes;
  ScriptedDialogs files;
  AnsweredProjectDialogs dialogs;
  OpenedDocuments host;
  ProjectCommands commands(app.app, boxes, files, dialogs, host);
  const std::string prj = app.dir.file("shop.tvprj");
  write_bytes(prj, "// made by hand\r\n[name]\r\nShop\r\n[open]\r\n" + app.dir.file("a.tvsrc") + "\r\n// skipped\r\n" +
                       app.dir.file("b.tvsrc") + "\r\n");
  ASSERT_TRUE(commands.open_project(prj));
  EXPECT_EQ(host.opened, (std::vector<std::string>{app.dir.file("a.tvsrc"), app.dir.file("b.tvsrc")}));
  EXPECT_EQ(commands.recent().entries(), std::vector<std::string>{prj});
  EXPECT_FALSE(commands.open_project(app.dir.file("missing.tvprj")));
  // The default project opens at start, but not in edit mode.
  app.app.settings.default_project = prj;
  app.app.command_line.edit = true;
  host.opened.clear();
  commands.open_default_project();
  EXPECT_TRUE(host.opened.empty());
  app.app.command_line.edit = false;
  commands.open_default_project();
  EXPECT_EQ(host.opened.size(), 2u);
  // A recent project that is gone is dropped from the list.
  ProjectCommands again(app.app, boxes, files, dialogs, host);
  ASSERT_EQ(again.recent().entries(), std::vector<std::string>{prj});   // read back from the profile
  std::remove(prj.c_str());
  again.open_recent(0);
  EXPECT_TRUE(again.recent().entries().empty());
}

TEST(ProjectCommands, DialogOkWritesTheFile) {
  ScratchApp app;
  app.app.profile.set_path(app.work("tvdev_profile_tester.ini"));
  ScriptedBoxes boxes;
  ScriptedDialogs files;
  AnsweredProjectDialogs dialogs;
  OpenedDocuments host;
  ProjectCommands commands(app.app, boxes, files, dialogs, host);
  const std::string prj = app.dir.file("new.tvprj");
  dialogs.change = [](ProjectEditor* e) {
    e->contents.title = "New";
    e->add_members({"/s/b.tvsrc", "/s/a.tvsrc", "/s/c.tvsrc", "/s/a.tvsrc"});
    e->remove_members({2});
    e->set_default = true;
    e->open_now = true;
  };
  ASSERT_TRUE(commands.edit_project(prj));
  EXPECT_TRUE(dialogs.seen.creating);
  EXPECT_EQ(dialogs.seen.caption(), "Creating project");
  EXPECT_EQ(read_bytes(prj), "[name]\r\nNew\r\n[open]\r\n/s/a.tvsrc\r\n/s/b.tvsrc\r\n");
  EXPECT_EQ(app.app.settings.default_project, prj);
  EXPECT_EQ(host.opened, (std::vector<std::string>{"/s/a.tvsrc", "/s/b.tvsrc"}));
  EXPECT_EQ(app.app.profile.read("files", "default project", ""), prj);

  // Editing reads it back; Cancel writes nothing.
  dialogs.change = nullptr;
  dialogs.ok = false;
  EXPECT_FALSE(commands.edit_project(prj));
  EXPECT_FALSE(dialogs.seen.creating);
  EXPECT_EQ(dialogs.seen.caption(), "Editing project");
  EXPECT_EQ(dialogs.seen.contents.members.size(), 2u);

  // A write that fails says so and leaves the old file whole.
  dialogs.ok = true;
  dialogs.change = [](ProjectEditor* e) {
    e->contents.title = "Changed";
    platform::file_fault_fail_nth(1);   // the write's first step fails
  };
  boxes.answers = {kIdOk};
  EXPECT_TRUE(commands.edit_project(prj));
  platform::file_fault_fail_nth(0);
  EXPECT_EQ(read_bytes(prj), "[name]\r\nNew\r\n[open]\r\n/s/a.tvsrc\r\n/s/b.tvsrc\r\n");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], "Unable to create " + prj);
}

TEST(ProjectCommands, SetDefaultProject) {
  ScratchApp app;
  app.app.profile.set_path(app.work("tvdev_profile_tester.ini"));
  ScriptedBoxes boxes;
  ScriptedDialogs files;
  AnsweredProjectDialogs dialogs;
  OpenedDocuments host;
  ProjectCommands commands(app.app, boxes, files, dialogs, host);
  dialogs.default_answer = 1;
  dialogs.default_choice = "/p/shop.tvprj";
  commands.set_default_project();
  EXPECT_EQ(dialogs.default_title, "no default project - choose a default");
  EXPECT_EQ(app.app.settings.default_project, "/p/shop.tvprj");
  dialogs.default_answer = 0;
  commands.set_default_project();
  EXPECT_EQ(dialogs.default_title, "default is shop; set new default");
  EXPECT_EQ(app.app.settings.default_project, "/p/shop.tvprj");
  dialogs.default_answer = 2;   // "No Default"
  commands.set_default_project();
  EXPECT_EQ(app.app.settings.default_project, "");
}

}  // namespace
}  // namespace tv::ide
