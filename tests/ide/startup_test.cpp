// TVDEV's start-up: the command line and its texts, the profile written on
// the first start and read back, the reading rules, seeds, the tools and
// language files, and edit mode's status file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <deque>

#include "common/settings_file.h"
#include "runtime/filespec.h"
#include "workbench_support.h"

namespace tv::ide {
namespace {

using testing::read_bytes;
using testing::ScratchApp;
using testing::ScriptedBoxes;
using testing::write_bytes;

mode_t mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(CommandLine, SwitchesFilesAndStatusFiles) {
  struct Case {
    std::vector<std::string> args;
    bool help, edit;
    std::string file, status;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {{}, false, false, "", "", {}},
      {{"prog.tvsrc"}, false, false, "prog.tvsrc", "", {}},
      {{"/EDIT", "prog", "answer"}, false, true, "prog", "answer", {}},
      {{"-edit", "prog", "first", "second"}, false, true, "prog", "second", {}},   // the last one wins
      {{"/?"}, true, false, "", "", {}},
      {{"-Help", "x"}, true, false, "x", "", {}},
      // An absolute path is a file, not a switch: a switch word holds no "/".
      {{"/edit", "/tmp/prog.tvsrc", "/tmp/answer"}, false, true, "/tmp/prog.tvsrc", "/tmp/answer", {}},
      {{"/bogus", "x", "-q"}, false, false, "x", "",
       {"Bad command line switch detected! - bogus", "Bad command line switch detected! - q"}},
      // Full paths are files, not switches: what tv4gl's EDIT passes.
      {{"/edit", "/tmp/tarvex-0/tv4gl_program_1.tmp", "/tmp/tarvex-0/tv4gl_file_status_1.tmp"}, false, true,
       "/tmp/tarvex-0/tv4gl_program_1.tmp", "/tmp/tarvex-0/tv4gl_file_status_1.tmp", {}},
      {{"/etc", "/new.tvsrc", "-edit"}, false, true, "/etc", "/new.tvsrc", {}},
  };
  for (const Case& c : cases) {
    ScriptedBoxes boxes;
    const CommandLineInfo info = parse_command_line(c.args, boxes);
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
    EXPECT_EQ(info.help, c.help);
    EXPECT_EQ(info.edit, c.edit);
    EXPECT_EQ(info.file, c.file);
    EXPECT_EQ(info.status_file, c.status);
    EXPECT_EQ(boxes.shown, c.boxes);
  }
}

TEST(CommandLine, MissingFileIsCreatedOnlyWhenWanted) {
  testing::ScratchDir dir;
  const std::string path = dir.file("new.tvsrc");
  ScriptedBoxes boxes;
  boxes.answers = {kIdCancel};
  EXPECT_FALSE(confirm_command_line_file(path, boxes));
  EXPECT_EQ(boxes.shown, std::vector<std::string>{path + " does not exist. Do you want to create it?"});
  EXPECT_FALSE(std::filesystem::exists(path));

  boxes.answers = {kIdOk};
  EXPECT_TRUE(confirm_command_line_file(path, boxes));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // An existing file asks nothing.
  boxes.shown.clear();
  EXPECT_TRUE(confirm_command_line_file(path, boxes));
  EXPECT_TRUE(boxes.shown.empty());

  const std::string nowhere = dir.file("no/such/folder/x.tvsrc");
  boxes.answers = {kIdOk};
  EXPECT_FALSE(confirm_command_line_file(nowhere, boxes));
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[1], nowhere + " could not be created: error code 2");
}

TEST(Profile, ReadingRules) {
  struct Case {
    ProfileRule rule;
    const char* text;
    bool on;
  };
  const Case cases[] = {
      {ProfileRule::kOnUnlessN, "yes", true},   {ProfileRule::kOnUnlessN, "Nope", false},
      {ProfileRule::kOnUnlessN, "n", false},    {ProfileRule::kOnUnlessN, "", true},
      {ProfileRule::kOnUnlessN, "off", true},   {ProfileRule::kOnIfY, "Yes", true},
      {ProfileRule::kOnIfY, "no", false},       {ProfileRule::kOnIfOn, "ON", true},
      {ProfileRule::kOnIfOn, "yes", false},     {ProfileRule::kOnIfOn, "onx", false},
      {ProfileRule::kOnIfYes, "YES", true},     {ProfileRule::kOnIfYes, "y", false},
      {ProfileRule::kOnIfNo, "No", true},       {ProfileRule::kOnIfNo, "off", false},
      {ProfileRule::kBlockIfB, "Bar", true},    {ProfileRule::kBlockIfB, "block", true},
      {ProfileRule::kBlockIfB, "line", false},  {ProfileRule::kBlockIfB, "underline", false},
      {ProfileRule::kStartIfStart, "START", true}, {ProfileRule::kStartIfStart, "cursor", false},
      {ProfileRule::kCallIfCall, "call", true}, {ProfileRule::kCallIfCall, "alpha", false},
  };
  for (const Case& c : cases) EXPECT_EQ(profile_flag(c.rule, c.text), c.on) << c.text;
}

// The keys start-up writes back, with their defaults.
const std::vector<std::pair<std::string, std::string>>& written_defaults() {
  static const std::vector<std::pair<std::string, std::string>> keys = {
      {"files", "clean up temps=yes"},          {"files", "auto update check=on"},
      {"settings", "replace from=cursor"},      {"settings", "caret=block"},
      {"settings", "autowrap=on"},              {"settings", "fillstop=on"},
      {"settings", "shift insert=off"},         {"settings", "autosave=off"},
      {"settings", "allow_ascii_binary=off"},   {"settings", "right margin=78"},
      {"settings", "mark finds=on"},            {"settings", "disable keypad editing=no"},
      {"settings", "smartselect=on"},           {"settings", "organize routine order=call"},
      {"settings", "on open do=no action"},     {"settings", "disable keyword coloring=no"},
      {"settings", "ignore caps lock=on"},
  };
  return keys;
}

// The key map equals DefaultKeyMap entry by entry, in order.
void expect_default_key_map(const KeyMap& map) {
  KeyMap defaults;
  LoadDefaultKeyMap(&defaults);
  ASSERT_EQ(map.size(), defaults.size());
  for (size_t i = 0; i < map.size(); ++i) {
    EXPECT_TRUE(SameKey(map[i], defaults[i])) << i;
    EXPECT_EQ(map[i].command, defaults[i].command) << i;
    EXPECT_EQ(map[i].text, defaults[i].text) << i;
  }
}

TEST(Startup, FirstStartWritesTheProfileToolsAndLanguageFiles) {
  ScratchApp s;
  ScriptedBoxes boxes;
  ASSERT_TRUE(load_settings(&s.app, boxes));
  EXPECT_TRUE(boxes.shown.empty());
  const std::string profile = s.work("tvdev_profile_tester.ini");
  EXPECT_EQ(s.app.paths.profile, profile);
  ASSERT_TRUE(std::filesystem::exists(profile));
  EXPECT_EQ(mode_of(profile), 0600u);

  // Every written-back key at its default, and nothing the user did not get
  // written at start (a key written only by its dialog is absent).
  for (const auto& [section, entry] : written_defaults()) {
    const std::string key = entry.substr(0, entry.find('='));
    EXPECT_EQ(key + "=" + common::profile_read(profile, section, key, "(missing)"), entry);
  }
  EXPECT_EQ(common::profile_read(profile, "files", "create versions", "(missing)"), "(missing)");
  EXPECT_EQ(common::profile_read(profile, "files", "backup count", "(missing)"), "(missing)");
  char today[64];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(today, sizeof today, "%B %d, %Y", &local);
  EXPECT_EQ(common::profile_read(profile, "files", "last run", ""), today);

  // The defaults in memory.
  const IdeSettings& st = s.app.settings;
  EXPECT_TRUE(st.clean_up_temps && st.create_versions && st.show_versions && st.block_caret && st.autowrap);
  EXPECT_FALSE(st.suppress_program_headers || st.replace_from_start || st.shift_insert || st.autosave);
  EXPECT_EQ(st.right_margin, 78);
  EXPECT_EQ(st.backup_count, 3);
  EXPECT_EQ(st.open_file_type, 1);
  EXPECT_EQ(st.on_open_do, "no action");
  EXPECT_TRUE(st.keyword_coloring);

  // The tools files, both in the work folder; the languages registered.
  EXPECT_EQ(s.app.paths.user_tools, s.work("tvdev_tools_tester.ini"));
  EXPECT_EQ(s.app.paths.system_tools, s.work("tvdev_tools.ini"));
  EXPECT_TRUE(std::filesystem::exists(s.app.paths.user_tools));
  EXPECT_TRUE(std::filesystem::exists(s.app.paths.system_tools));
  // The new user tools file holds the default key map, which is the one in
  // memory.
  std::vector<common::ProfileEntry> keymap;
  ASSERT_TRUE(common::profile_read_section(s.app.paths.user_tools, "keymap", &keymap));
  ASSERT_EQ(keymap.size(), kDefaultKeyMapCount);
  for (size_t i = 0; i < keymap.size(); ++i)
    EXPECT_EQ(keymap[i], common::ProfileEntry(DefaultKeyMap[i].key_text, DefaultKeyMap[i].command)) << i;
  expect_default_key_map(s.app.key_map);
  EXPECT_NE(read_bytes(s.app.paths.user_tools).find("[user expansions]"), std::string::npos);
  EXPECT_TRUE(s.app.macros.empty());
  EXPECT_EQ(s.app.on_open_macro, "");
  EXPECT_NE(read_bytes(s.app.paths.system_tools).find("[standard abbreviations]"), std::string::npos);
  EXPECT_NE(LanguageRegistry::instance().Find("Tarvex"), nullptr);
  EXPECT_NE(LanguageRegistry::instance().Find("outbar"), nullptr);
  ASSERT_FALSE(s.app.paths.outbar_language.empty());
  EXPECT_TRUE(std::filesystem::exists(s.app.paths.outbar_language));
  EXPECT_NE(s.app.paths.outbar_language.find("tvdev_outbar"), std::string::npos);

  // The language files come at exit; the output-bar file goes.
  EXPECT_EQ(s.app.paths.tarvex_language, s.work("tvdev_tv4gl_tester.ini"));
  EXPECT_FALSE(std::filesystem::exists(s.app.paths.tarvex_language));
  const std::string outbar = s.app.paths.outbar_language;
  save_at_exit(&s.app);
  EXPECT_TRUE(std::filesystem::exists(s.work("tvdev_tv4gl_tester.ini")));
  EXPECT_TRUE(std::filesystem::exists(s.work("tvdev_nontv_tester.ini")));
  EXPECT_FALSE(std::filesystem::exists(outbar));
  // Nothing was written into the installation's folder.
  EXPECT_TRUE(std::filesystem::is_empty(s.dir.file("install")));

  // The second start reads the same values back and changes nothing.
  const std::string before = read_bytes(profile);
  ScratchApp again;
  again.app.folders = s.app.folders;
  ASSERT_TRUE(load_settings(&again.app, boxes));
  EXPECT_EQ(read_bytes(profile), before);
  EXPECT_EQ(again.app.settings.right_margin, 78);
  save_at_exit(&again.app);
}

TEST(Startup, SeedProfileIsCopiedAndItsValuesReadAsTheRulesSay) {
  ScratchApp s;
  write_bytes(s.dir.file("install/tvdev_profile.ini"),
              "[settings]\ncaret=Bar\nright margin=100\ndisable keyword coloring=yes\n[files]\n"
              "clean up temps=Never\n");
  ScriptedBoxes boxes;
  ASSERT_TRUE(load_settings(&s.app, boxes));
  const std::string profile = s.work("tvdev_profile_tester.ini");
  EXPECT_TRUE(s.app.settings.block_caret);
  EXPECT_FALSE(s.app.settings.clean_up_temps);
  EXPECT_EQ(s.app.settings.right_margin, 100);
  EXPECT_FALSE(s.app.settings.keyword_coloring);
  // Colouring off takes the no-colour language file.
  EXPECT_EQ(s.app.paths.tarvex_language, s.work("tvdev_tv4glnocolor_tester.ini"));
  // The value read is what is written back, as it was.
  EXPECT_EQ(common::profile_read(profile, "settings", "caret", ""), "Bar");
  EXPECT_EQ(common::profile_read(profile, "files", "clean up temps", ""), "Never");
  // The seed itself is left alone.
  EXPECT_EQ(read_bytes(s.dir.file("install/tvdev_profile.ini")).find("last run"), std::string::npos);
  save_at_exit(&s.app);
}

TEST(Startup, SystemToolsFileIsReadFromTheInstallationAndSeedsTheUsersCopy) {
  ScratchApp s;
  write_bytes(s.dir.file("install/tvdev_tools.ini"), "[standard abbreviations]\npr=print\n");
  ScriptedBoxes boxes;
  ASSERT_TRUE(load_settings(&s.app, boxes));
  EXPECT_EQ(s.app.paths.system_tools, s.dir.file("install/tvdev_tools.ini"));
  EXPECT_FALSE(std::filesystem::exists(s.work("tvdev_tools.ini")));
  EXPECT_EQ(common::profile_read(s.app.paths.user_tools, "standard abbreviations", "pr", ""), "print");
  EXPECT_EQ(mode_of(s.app.paths.user_tools), 0600u);
  save_at_exit(&s.app);
}

TEST(Startup, KeyMapOfAnExistingUserToolsFileIsLoaded) {
  // [keymap] lines F1+gold .. F<n>+gold, each "Cut".
  const auto tools_text = [](int lines) {
    std::string text = "[user abbreviations]\n[keymap]\n// mine=1\n";
    for (int i = 1; i <= lines; ++i) text += "F" + std::to_string(i) + "+gold=Cut\n";
    return text;
  };
  const std::string few =
      "There are only 10 entries in the key map! Should I use the defaults instead?";
  struct Case {
    const char* name;
    std::string text;        // the user tools file ("" for none: seeded from the system file)
    std::deque<int> answers;
    std::vector<std::string> questions;
    size_t entries;          // 0: the defaults, saved into the file
  };
  const Case cases[] = {
      {"eleven hand lines", tools_text(11), {}, {}, 11},
      {"ten lines, kept", tools_text(10), {kIdNo}, {few}, 10},
      {"ten lines, defaults wanted", tools_text(10), {kIdYes}, {few}, 0},
      {"seeded without a key map", "", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchApp s;
    if (c.text.empty())
      write_bytes(s.dir.file("install/tvdev_tools.ini"), "[standard abbreviations]\npr=print\n");
    else
      write_bytes(s.work("tvdev_tools_tester.ini"), c.text);
    ScriptedBoxes boxes;
    boxes.answers = c.answers;
    ASSERT_TRUE(load_settings(&s.app, boxes));
    EXPECT_EQ(boxes.shown, c.questions);
    std::vector<common::ProfileEntry> lines;
    ASSERT_TRUE(common::profile_read_section(s.app.paths.user_tools, "keymap", &lines));
    if (c.entries == 0) {
      expect_default_key_map(s.app.key_map);
      EXPECT_EQ(lines.size(), kDefaultKeyMapCount);
    } else {
      // The user's lines, in file order; the file is left as it was.
      ASSERT_EQ(s.app.key_map.size(), c.entries);
      for (size_t i = 0; i < c.entries; ++i) {
        EXPECT_EQ(FormatKeyName(s.app.key_map[i]), "F" + std::to_string(i + 1) + "+gold");
        EXPECT_EQ(FormatKeyMapValue(s.app.key_map[i]), "Cut");
      }
      EXPECT_EQ(read_bytes(s.app.paths.user_tools), c.text);
    }
    save_at_exit(&s.app);
  }
}

TEST(Startup, OnOpenMacroAndStoredMacrosAreDecoded) {
  // In memory: the flag byte and the key as two hexadecimal digits.
  const std::string gold_l = std::string("\x06") + "1B" + "\x06" + "4C";
  struct Case {
    const char* on_open_do;
    std::string macro;
    bool tools_file;   // the user tools file exists before the start
  };
  const Case cases[] = {
      {"no action", "", true},
      {"\\0061B\\0064C", gold_l, true},
      {"\\0061B\\0064C", gold_l, false},   // the seeded profile's macros on the first start too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.on_open_do) + (c.tools_file ? " with tools file" : " first start"));
    ScratchApp s;
    write_bytes(s.dir.file("install/tvdev_profile.ini"),
                std::string("[settings]\non open do=") + c.on_open_do +
                    "\n[macros]\n3=\\0061B\\0064C\nnamed=\\00641\n3=\\00642\\00643\n");
    if (c.tools_file) write_bytes(s.work("tvdev_tools_tester.ini"), "[keymap]\n");
    ScriptedBoxes boxes;
    ASSERT_TRUE(load_settings(&s.app, boxes));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(s.app.settings.on_open_do, c.on_open_do);
    EXPECT_EQ(s.app.on_open_macro, c.macro);
    // The later line of a name replaces the earlier one.
    const MacroMap expected = {{"3", std::string("\x06") + "42" + "\x06" + "43"}, {"named", std::string("\x06") + "41"}};
    EXPECT_EQ(s.app.macros, expected);
    expect_default_key_map(s.app.key_map);
    save_at_exit(&s.app);
  }
}

TEST(Startup, LanguageFileOfTheUserIsReadAndKeptWhenSavedInTheEditor) {
  ScratchApp s;
  ScriptedBoxes boxes;
  ASSERT_TRUE(load_settings(&s.app, boxes));
  save_at_exit(&s.app);
  // The user changes the tab size in the file; the next start reads it.
  const std::string file = s.work("tvdev_nontv_tester.ini");
  std::string text = read_bytes(file);
  const size_t at = text.find("TabSize=");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find('\n', at) - at, "TabSize=7");
  write_bytes(file, text);
  ScratchApp again;
  again.app.folders = s.app.folders;
  ASSERT_TRUE(load_settings(&again.app, boxes));
  EXPECT_EQ(again.app.nontv_language->GetTabSize(), 7);
  // Saved in the editor during the run: exit does not overwrite it.
  again.app.nontv_file_saved = true;
  write_bytes(file, "[Editor]\nTabSize=5\n");
  save_at_exit(&again.app);
  EXPECT_EQ(read_bytes(file), "[Editor]\nTabSize=5\n");
}

TEST(Startup, SettingsFolderIsThePerUserConfigurationFolder) {
  testing::ScratchDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  const SettingsFolders f = process_settings_folders();
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(f.work, dir.path() + "/tarvex/");
  EXPECT_EQ(mode_of(dir.path() + "/tarvex") & 0077, 0u);
  ASSERT_FALSE(f.install.empty());
  EXPECT_EQ(f.install.back(), "/etc/tarvex/");
}

TEST(Startup, LogicalNamesResolveFileNames) {
  testing::ScratchDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  install_logical_names();
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string folder = exe.substr(0, exe.rfind('/') + 1);
  EXPECT_EQ(resolve_file_name("tarvex:x.tvsrc", "/work/src/"), folder + "x.tvsrc");
  EXPECT_EQ(resolve_file_name("x.tvsrc", "/work/src/"), "/work/src/x.tvsrc");
  runtime::set_logical_translator(nullptr);
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

// ---- edit mode -------------------------------------------------------------------

TEST(EditStatus, FourLinesEachEndingInCrLf) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2026-03-05 14:07:00 UTC
  const std::string text = edit_status_text("/tmp/prog.tvsrc", "CANCEL", 1772719620);
  EXPECT_EQ(text,
            "!file status as of 14:07, March 05, 2026\r\n!\r\n$file =  /tmp/prog.tvsrc\r\n$status = CANCEL\r\n");
}

TEST(EditStatus, WrittenPrivatelyAndCancelAtExit) {
  ScratchApp s;
  s.app.command_line.edit = true;
  s.app.command_line.file = "/tmp/tv4gl_program_1.tmp";
  s.app.command_line.status_file = s.dir.file("answer");
  save_at_exit(&s.app);
  EXPECT_TRUE(s.app.status_written);
  const std::string text = read_bytes(s.dir.file("answer"));
  EXPECT_EQ(text.substr(0, 19), "!file status as of ");
  EXPECT_NE(text.find("\r\n!\r\n$file =  /tmp/tv4gl_program_1.tmp\r\n$status = CANCEL\r\n"), std::string::npos);
  EXPECT_EQ(mode_of(s.dir.file("answer")), 0600u);

  // A status written by a run is not followed by CANCEL at exit.
  ScratchApp r;
  r.app.command_line = s.app.command_line;
  r.app.command_line.status_file = r.dir.file("answer");
  ASSERT_EQ(write_edit_status(&r.app, "RUN"), 0);
  save_at_exit(&r.app);
  const std::string run = read_bytes(r.dir.file("answer"));
  EXPECT_EQ(run.substr(run.size() - 15), "$status = RUN\r\n");
}

TEST(EditStatus, PlantedLinkIsNotFollowed) {
  ScratchApp s;
  const std::string victim = s.dir.file("victim");
  write_bytes(victim, "precious\n");
  const std::string link = s.dir.file("answer");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  s.app.command_line.edit = true;
  s.app.command_line.file = "prog";
  s.app.command_line.status_file = link;
  EXPECT_EQ(write_edit_status(&s.app, "CANCEL"), ELOOP);
  EXPECT_FALSE(s.app.status_written);
  EXPECT_EQ(read_bytes(victim), "precious\n");
}

}  // namespace
}  // namespace tv::ide
