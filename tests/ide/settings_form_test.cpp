// The Settings, start-up and deployment dialogs' rules without the toolkit,
// and the desktop launches of the Help and launch commands (a fake opener
// and terminal in PATH record their arguments).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "common/settings_file.h"
#include "ide/editor/key_map_dialogs.h"
#include "ide/editor/macro_keys.h"
#include "ide/workbench/desktop.h"
#include "ide/workbench/settings_form.h"
#include "ide/workbench/update_check.h"
#include "platform/environment.h"
#include "workbench_support.h"

namespace tv::ide {
namespace {

using testing::read_bytes;
using testing::ScratchApp;
using testing::write_bytes;

// The profile's keys in file order, as "section/key=value".
std::vector<std::string> profile_lines(const std::string& path) {
  std::vector<std::string> out;
  std::string section;
  for (const std::string& line : [&] {
         std::vector<std::string> lines;
         std::string text = read_bytes(path), cur;
         for (char c : text) {
           if (c == '\n') {
             lines.push_back(cur);
             cur.clear();
           } else if (c != '\r') {
             cur += c;
           }
         }
         return lines;
       }()) {
    if (!line.empty() && line.front() == '[') section = line.substr(1, line.size() - 2);
    else if (line.find('=') != std::string::npos) out.push_back(section + "/" + line);
  }
  return out;
}

TEST(SettingsDialog, AnAssignedFileOpenMacroPlaysWithoutARestart) {
  ScratchApp s;
  s.app.profile.set_path(s.work("profile.ini"));
  ASSERT_EQ(load_profile_settings(s.app.profile, &s.app.settings), 0);
  std::string ab;
  AppendMacroKeystroke(&ab, kMacroPress, 'A');
  AppendMacroKeystroke(&ab, kMacroPress, 'B');
  const std::map<std::string, std::string> macros = {{"2", ab}};
  // "Look Up" in "Specify File Open Instructions", then OK of the settings.
  IdeSettings edited = s.app.settings;
  edited.on_open_do = LookUpFileOpenMacro(2, macros);
  EXPECT_EQ(edited.on_open_do, "\\00641\\00642");
  ASSERT_EQ(store_settings(edited, &s.app), 0);
  EXPECT_EQ(s.app.on_open_macro, ab);
  EXPECT_EQ(s.app.profile.read("settings", "on open do", ""), "\\00641\\00642");
  for (const int32_t n : {0, 5}) EXPECT_EQ(LookUpFileOpenMacro(n, macros), "no action");
  edited.on_open_do = LookUpFileOpenMacro(0, macros);
  ASSERT_EQ(store_settings(edited, &s.app), 0);
  EXPECT_EQ(s.app.on_open_macro, "");
}

TEST(SettingsDialog, OkWritesEveryKeyEvenWhenOnlyTheWordWrapChanged) {
  ScratchApp s;
  s.app.profile.set_path(s.work("profile.ini"));
  ASSERT_EQ(load_profile_settings(s.app.profile, &s.app.settings), 0);
  IdeSettings edited = s.app.settings;
  edited.autowrap = false;
  ASSERT_EQ(store_settings(edited, &s.app), 0);
  EXPECT_FALSE(s.app.settings.autowrap);
  Profile& p = s.app.profile;
  struct Key {
    const char *section, *key, *value;
  };
  const Key keys[] = {
      {"files", "clean up temps", "yes"},         {"files", "create versions", "yes"},
      {"files", "show versions", "yes"},          {"settings", "suppress program headers", "no"},
      {"identification", "company", ""},          {"identification", "initials", ""},
      {"identification", "name", ""},             {"settings", "autowrap", "off"},
      {"settings", "fillstop", "on"},             {"files", "auto update check", "on"},
      {"settings", "shift insert", "off"},        {"settings", "autosave", "off"},
      {"settings", "allow_ascii_binary", "off"},  {"settings", "right margin", "78"},
      {"files", "backup count", "3"},             {"settings", "mark finds", "on"},
      {"settings", "caret", "block"},             {"settings", "smartselect", "on"},
      {"settings", "ignore caps lock", "on"},     {"settings", "disable keypad editing", "no"},
      {"settings", "on open do", "no action"},    {"settings", "disable keyword coloring", "no"},
  };
  for (const Key& k : keys) EXPECT_EQ(p.read(k.section, k.key, "(missing)"), k.value) << k.key;
  // The three identification keys are not written back at start, so they
  // are in the file only because OK wrote them.
  const auto lines = profile_lines(p.path());
  for (const char* key : {"identification/company=", "identification/initials=", "identification/name=",
                          "files/create versions=yes", "files/backup count=3"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), key), lines.end()) << key;
}

TEST(SettingsDialog, ValuesAreWrittenByTheirRulesAndReadBackTheSame) {
  ScratchApp s;
  s.app.profile.set_path(s.work("profile.ini"));
  (void)load_profile_settings(s.app.profile, &s.app.settings);
  IdeSettings e = s.app.settings;
  e.name = "Ada Lovelace";
  e.initials = "AL";
  e.company = "Analytical";
  e.block_caret = false;
  e.clean_up_temps = false;
  e.suppress_program_headers = true;
  e.right_margin = 256;
  e.backup_count = 0;
  e.disable_keypad_editing = true;
  e.ignore_caps_lock = false;
  e.on_open_do = "gold l";
  ASSERT_EQ(store_settings(e, &s.app), 0);
  EXPECT_EQ(s.app.profile.read("settings", "caret", ""), "line");
  EXPECT_EQ(s.app.profile.read("files", "clean up temps", ""), "no");
  EXPECT_EQ(s.app.profile.read("settings", "disable keypad editing", ""), "yes");
  IdeSettings back;
  ASSERT_EQ(load_profile_settings(s.app.profile, &back), 0);
  EXPECT_EQ(back.name, "Ada Lovelace");
  EXPECT_EQ(back.initials, "AL");
  EXPECT_EQ(back.company, "Analytical");
  EXPECT_FALSE(back.block_caret);
  EXPECT_FALSE(back.clean_up_temps);
  EXPECT_TRUE(back.suppress_program_headers);
  EXPECT_EQ(back.right_margin, 256);
  EXPECT_EQ(back.backup_count, 0);
  EXPECT_TRUE(back.disable_keypad_editing);
  EXPECT_FALSE(back.ignore_caps_lock);
  EXPECT_EQ(back.on_open_do, "gold l");
}

TEST(SettingsDialog, NumberFieldsAndInitialsAreChecked) {
  struct Case {
    const char* text;
    int lo, hi;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"78", 1, 256, true, 78},   {" 256 ", 1, 256, true, 256}, {"1", 1, 256, true, 1},
      {"0", 1, 256, false, 0},    {"257", 1, 256, false, 0},    {"", 1, 256, false, 0},
      {"7x", 1, 256, false, 0},   {"-1", 0, 10, false, 0},      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},    {"11", 0, 10, false, 0},      {"99999999999", 0, 10, false, 0},
  };
  for (const Case& c : cases) {
    int value = -99;
    std::string message;
    EXPECT_EQ(parse_setting_number(c.text, c.lo, c.hi, &value, &message), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(value, c.value) << c.text;
    else EXPECT_EQ(message, "Please enter an integer between " + std::to_string(c.lo) + " and " +
                                std::to_string(c.hi) + ".");
  }
  EXPECT_TRUE(initials_fit("ABC"));
  EXPECT_TRUE(initials_fit("ÄÖÜ"));   // three characters of two bytes each
  EXPECT_FALSE(initials_fit("ABCD"));
}

TEST(SettingsDialog, TheColoringQuestionComparesWithTheColoringOfThisRun) {
  ScratchApp s;
  ASSERT_TRUE(load_settings(&s.app, silent_message_boxes()));
  ASSERT_TRUE(s.app.keyword_coloring_at_start);
  IdeSettings e = s.app.settings;
  EXPECT_FALSE(coloring_restart_asked(s.app, e));   // on and off again in one dialog: the same
  e.keyword_coloring = false;
  EXPECT_TRUE(coloring_restart_asked(s.app, e));
  ASSERT_EQ(store_settings(e, &s.app), 0);
  EXPECT_EQ(s.app.profile.read("settings", "disable keyword coloring", ""), "yes");
  // Answered No: the run keeps its colouring; a second dialog switching it
  // back on asks nothing, switching it off again asks again.
  e.keyword_coloring = true;
  EXPECT_FALSE(coloring_restart_asked(s.app, e));
  e.keyword_coloring = false;
  EXPECT_TRUE(coloring_restart_asked(s.app, e));
  // The next start reads it and runs without colouring.
  ScratchApp next;
  next.app.folders = s.app.folders;
  ASSERT_TRUE(load_settings(&next.app, silent_message_boxes()));
  EXPECT_FALSE(next.app.keyword_coloring_at_start);
  EXPECT_NE(next.app.paths.tarvex_language.find("tvdev_tv4glnocolor_"), std::string::npos);
  save_at_exit(&s.app);
  save_at_exit(&next.app);
}

TEST(StartupDialog, AnsweredWithTheBoxCheckedItDoesNotComeAgain) {
  ScratchApp s;
  ASSERT_TRUE(load_settings(&s.app, silent_message_boxes()));
  EXPECT_TRUE(startup_dialog_wanted(s.app));
  ASSERT_EQ(remember_startup_choice(&s.app, false), 0);   // box clear: nothing changes
  EXPECT_TRUE(startup_dialog_wanted(s.app));
  EXPECT_EQ(s.app.profile.read("settings", "startup help", "(none)"), "(none)");
  ASSERT_EQ(remember_startup_choice(&s.app, true), 0);
  EXPECT_FALSE(startup_dialog_wanted(s.app));
  EXPECT_EQ(s.app.profile.read("settings", "startup help", ""), "no");
  ScratchApp next;
  next.app.folders = s.app.folders;
  ASSERT_TRUE(load_settings(&next.app, silent_message_boxes()));
  EXPECT_FALSE(startup_dialog_wanted(next.app));
  // Edit mode never shows it.
  ScratchApp edit;
  edit.app.command_line.edit = true;
  ASSERT_TRUE(load_settings(&edit.app, silent_message_boxes()));
  EXPECT_FALSE(startup_dialog_wanted(edit.app));
  for (ScratchApp* a : {&s, &next, &edit}) save_at_exit(&a->app);
}

TEST(DeploymentDialogs, NoShowDecidesTheQuestionAndTheCheckBox) {
  testing::ScratchDir dir;
  Profile p(dir.file("profile.ini"));
  struct Case {
    const char* noshow;   // null: no key
    bool asked, checked;
  };
  const Case cases[] = {{nullptr, true, false}, {"no", true, false},  {"NO", true, false},
                        {"yes", false, true},   {"Yes", false, true}, {"maybe", false, false},
                        {"no thanks", false, false}, {"yesyesyesyes", false, false}};
  for (const Case& c : cases) {
    if (c.noshow != nullptr) {
      ASSERT_EQ(p.write("deployment", "noshow", c.noshow), 0);
    }
    EXPECT_EQ(deployment_password_asked(p), c.asked) << (c.noshow ? c.noshow : "(none)");
    EXPECT_EQ(deployment_noshow_checked(p), c.checked) << (c.noshow ? c.noshow : "(none)");
  }
  ASSERT_EQ(set_deployment_noshow(p, true), 0);
  EXPECT_EQ(p.read("deployment", "noshow", ""), "yes");
  EXPECT_FALSE(deployment_password_asked(p));
  ASSERT_EQ(set_deployment_noshow(p, false), 0);
  EXPECT_EQ(p.read("deployment", "noshow", ""), "no");
  EXPECT_TRUE(deployment_password_asked(p));
}

// A PATH whose first folder holds fake programs that write their arguments
// (one a line) into a file, and the environment restored afterwards.
class FakeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    const char* terminal = std::getenv("TERMINAL");
    had_terminal_ = terminal != nullptr;
    if (had_terminal_) old_terminal_ = terminal;
    std::filesystem::create_directories(dir_.file("bin"));
    for (const char* name : {"xdg-open", "x-terminal-emulator", "my-terminal"}) fake(name);
    ASSERT_EQ(platform::environment_set("PATH", dir_.file("bin") + ":" + old_path_), 0);
    ::unsetenv("TERMINAL");
  }
  void TearDown() override {
    (void)platform::environment_set("PATH", old_path_);
    if (had_terminal_) (void)platform::environment_set("TERMINAL", old_terminal_);
    else ::unsetenv("TERMINAL");
  }
  void fake(const std::string& name) {
    const std::string script = dir_.file("bin/" + name);
    write_bytes(script, "#!/bin/sh\n{ echo \"" + name + "\"; pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                            dir_.file(name + ".args.tmp") + "' && mv '" + dir_.file(name + ".args.tmp") + "' '" +
                            dir_.file(name + ".args") + "'\n");
    ::chmod(script.c_str(), 0755);
  }
  // The lines the fake `name` wrote, once it has run.
  std::string ran(const std::string& name) {
    const std::string file = dir_.file(name + ".args");
    for (int i = 0; i < 600 && !std::filesystem::exists(file); ++i) ::usleep(10000);
    return read_bytes(file);
  }
  testing::ScratchDir dir_;
  std::string old_path_, old_terminal_;
  bool had_terminal_ = false;
};

TEST_F(FakeDesktop, DocumentsAndAddressesGoToTheOpenerAsOneArgument) {
  const std::string page = dir_.file("help page; rm -rf x.html");
  write_bytes(page, "<html></html>");
  ASSERT_EQ(open_document(page), 0);
  EXPECT_EQ(ran("xdg-open"), "xdg-open\n" + std::filesystem::current_path().string() + "\n" + page + "\n");
  // A page that does not exist is not handed over: the error is the look-up's.
  EXPECT_EQ(open_document(dir_.file("missing.html")), ENOENT);
  std::filesystem::remove(dir_.file("xdg-open.args"));
  ASSERT_EQ(open_address("mailto:help@maker.co.uk"), 0);
  EXPECT_EQ(ran("xdg-open"), "xdg-open\n" + std::filesystem::current_path().string() + "\nmailto:help@maker.co.uk\n");
  EXPECT_EQ(open_address("file:///etc/passwd"), EINVAL);
  EXPECT_EQ(open_address("http://x y"), EINVAL);
  EXPECT_EQ(ordering_page_address(), std::string(kMakerSite) + "/purchaseinfo.html");
  EXPECT_EQ(ordering_page_address().rfind("https://", 0), 0u);
}

TEST_F(FakeDesktop, TheTerminalIsTerminalElseTheDebianChoiceInTheGivenFolder) {
  std::filesystem::create_directories(dir_.file("src"));
  ASSERT_EQ(launch_terminal(dir_.file("src")), 0);
  EXPECT_EQ(ran("x-terminal-emulator"), "x-terminal-emulator\n" + dir_.file("src") + "\n");
  ASSERT_EQ(platform::environment_set("TERMINAL", "my-terminal"), 0);
  EXPECT_EQ(terminal_program(), "my-terminal");
  ASSERT_EQ(launch_terminal(dir_.file("src")), 0);
  EXPECT_EQ(ran("my-terminal"), "my-terminal\n" + dir_.file("src") + "\n");
  ASSERT_EQ(platform::environment_set("TERMINAL", "no-such-terminal-here"), 0);
  EXPECT_EQ(launch_terminal(dir_.file("src")), ENOENT);
  EXPECT_EQ(fill_message(kLaunchFailedText, terminal_program(), ENOENT),
            "Unable to launch no-such-terminal-here - error code 2");
}

}  // namespace
}  // namespace tv::ide
