// TVDEV's start-up without the toolkit: the command line, the settings
// folder and the files found in it (profile, tools files, language files),
// the loading of the settings, the create-or-cancel question for a missing
// command-line file, edit mode and its status file, and what is saved at
// exit. The window side (ide/shell) runs these steps in start-up order around
// making its frame. Window thread only.
//
// The settings files live in the per-user work folder
// ($XDG_CONFIG_HOME/tarvex, common/app_support.h find_work_folder), never in
// the program's folder: an installed program's folder is shared or read-only.
// The profile seed and the system tools file may also come from the
// installation's folders (read-only there); what TVDEV writes goes to the
// work folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/key_map.h"
#include "ide/editor/lang_config.h"
#include "ide/workbench/key_map_file.h"
#include "ide/workbench/profile.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

// ---- texts -------------------------------------------------------------------
inline constexpr const char* kBadSwitchText = "Bad command line switch detected! - %s";
inline constexpr const char* kCreateFileText = "%s does not exist. Do you want to create it?";
inline constexpr const char* kCreateFailedText = "%s could not be created: error code %d";
inline constexpr const char* kOutbarFailedText = "Unable to generate tvdev_outbar file - can't continue!";
inline constexpr const char* kLanguageSettingsText = "%s language settings are in %s";

// ---- command line --------------------------------------------------------------
struct CommandLineInfo {
  bool help = false;         // "/?" or "/help": no further effect
  bool edit = false;         // "/edit": edit mode
  std::string file;          // the first plain argument ("" for none)
  std::string status_file;   // every further plain argument (the last wins)
  std::vector<std::string> bad_switches;   // each warned about as it came
};

// Parses the arguments (argv[1..]): "-" or "/" marks a switch, except that a
// "/" argument that holds another "/" or a ".", or names an existing path,
// is a file (full paths begin with "/" here: tv4gl's EDIT passes two). A bad
// switch is shown in a warning box (kBadSwitchText) and parsing goes on.
CommandLineInfo parse_command_line(const std::vector<std::string>& args, MessageBoxes& boxes);

// ConfirmCommandLineFile: when `path` does not exist, asks kCreateFileText
// (OK/Cancel); OK creates it empty (kCreateFailedText with the errno when
// that fails). True when the file may be opened.
bool confirm_command_line_file(const std::string& path, MessageBoxes& boxes);

// ---- the settings folder and its files -------------------------------------------
struct SettingsFolders {
  std::string work;                    // ends in "/": where every file is written
  std::vector<std::string> install;    // each ends in "/": read-only seeds
  std::string user;                    // lower case; "" when unknown
};

// The process's folders: the work folder of find_work_folder, the
// installation's "<program folder>/../share/tarvex/" and "/etc/tarvex/", and
// the user name (left out when it reads "unknown").
[[nodiscard]] SettingsFolders process_settings_folders();

// make_user_ini_path: work + name + ("_" + user when per_user) + ".ini". A
// missing per-user file is seeded (copied, 0600) from the same name without
// the user part in the work folder, else in the installation's folders.
// True when the file exists afterwards; *path is set in both cases.
bool make_user_ini_path(const SettingsFolders& folders, std::string_view name, bool per_user, std::string* path);
// The first existing "name.ini" of the work folder, then the installation's
// folders; "" when none.
[[nodiscard]] std::string find_shared_ini(const SettingsFolders& folders, std::string_view name);

// The paths start-up settles on.
struct IdePaths {
  std::string profile;          // tvdev_profile_<user>.ini
  std::string journal;          // tvdev.jnl
  std::string user_tools;       // tvdev_tools_<user>.ini
  std::string system_tools;     // the tvdev_tools.ini read (or written in the work folder)
  std::string tarvex_language;  // tvdev_tv4gl_<user>.ini or tvdev_tv4glnocolor_<user>.ini
  std::string nontv_language;   // tvdev_nontv_<user>.ini
  std::string outbar_language;  // the output panes' temporary file
  std::string system_info;      // tvdev_system_info.txt
};

// ---- the application's state ----------------------------------------------------
// What CTVDevApp holds of start-up, files and edit mode; the window side's
// application object owns one.
struct AppState {
  SettingsFolders folders;
  IdePaths paths;
  Profile profile;
  IdeSettings settings;
  CommandLineInfo command_line;
  // The current source folder: always ends in "/"; at start the process's
  // current folder. source_folder_from: the document path it came from.
  std::string source_folder;
  std::string source_folder_from;
  // Edit mode's status file was written (clear -> set once).
  bool status_written = false;
  // The language configurations registered at start, and whether the user
  // saved their files in the editor during this run (then exit leaves them).
  std::shared_ptr<SECEditLangConfig> tarvex_language, nontv_language, outbar_language;
  bool tarvex_file_saved = false, nontv_file_saved = false;
  // The targets saved so far, each between commas (the first save of a
  // target makes its versions).
  std::string saved_paths = ",";
  // The keyword colouring this run started with (its language
  // configuration was chosen by it), and whether a new tvdev is to start
  // when this one ends (the Settings dialog's restart).
  bool keyword_coloring_at_start = true;
  bool restart_at_exit = false;
  // The key map every editor window looks keys up in, the stored macros
  // ("Get Macro Key"), and the keystrokes of "on open do" ("" for "no
  // action"), played after a file is opened.
  KeyMap key_map;
  MacroMap macros;
  std::string on_open_macro;
  // load_settings had to make the user's or the system tools file (the
  // source tools then write their defaults into it).
  bool user_tools_made = false, system_tools_made = false;
  bool edit_mode() const { return command_line.edit; }
};

// LoadSettings: the profile (found and seeded), its keys read and written
// back, "last run" recorded, the on-open macro decoded (FileOpenMacro), the
// language configurations registered (from the user's files or the shipped
// tables), the output panes' temporary language file, the tools files (the
// user's written with the defaults when missing, the system's read or
// written into the work folder), the key map ([keymap] of the user tools
// file through LoadKeyMap, whose question goes to `boxes`; the defaults
// when that file had to be written) and the macros ([macros] of the
// profile). False only when the output-bar file cannot be made
// (kOutbarFailedText shown). The debug log gets kLanguageSettingsText per
// language.
bool load_settings(AppState* app, MessageBoxes& boxes);

// The logical names of file names: the registry's translator installed for
// the file-name resolution (file_access.h) and "tv4gl.ini"'s [logicals]
// copied into the registry when it changed (a failure is not reported). Run
// once at start, after load_settings.
void install_logical_names();

// The tools files' defaults written when they are missing: the template and
// abbreviation sections their owners fill in later packages (empty here);
// the user's file also gets the default key map, installed in `key_map`
// (LoadDefaultKeyMap) and saved as its [keymap] (SaveKeyMap). The system
// file leaves `key_map` alone (it may be null then). 0 or an errno value.
int write_default_tools(const std::string& path, bool system_file, MessageBoxes& boxes, KeyMap* key_map);

// ---- edit mode ------------------------------------------------------------------------
// WriteEditStatus: the status file of the command line, made anew with
// O_NOFOLLOW and mode 0600 (a symbolic link planted under its name is
// refused), four lines each ending CR LF: "!file status as of %H:%M, %B %d,
// %Y", "!", "$file =  " and the command-line file, "$status = " and the
// status. Sets status_written. 0 or the errno (nothing written, flag clear).
int write_edit_status(AppState* app, std::string_view status);
// The four lines' text for a time (local time of `when`).
[[nodiscard]] std::string edit_status_text(const std::string& file, std::string_view status, int64_t when);

// ExitInstance's file steps: the language files written unless saved in the
// editor, "CANCEL" in edit mode when no status was written, the output-bar
// file removed.
void save_at_exit(AppState* app);

}  // namespace tv::ide
