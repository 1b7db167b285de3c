// TVDEV's start-up steps without the toolkit (see startup.h).
#include "ide/workbench/startup.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "common/app_support.h"
#include "common/debug_log.h"
#include "console/registry.h"
#include "ide/editor/lang_config_file.h"
#include "ide/editor/macro_keys.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/private_file.h"
#include "platform/std_stream.h"
#include "platform/textfile.h"

namespace tv::ide {

namespace {

std::string lower_text(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string with_slash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

bool exists(const std::string& path) {
  platform::PathInfo info;
  return platform::path_stat(path.c_str(), &info) == 0;
}

// Makes `path` with `text` when it does not exist (0600). 0 or an errno.
int create_with(const std::string& path, std::string_view text) {
  int fd = -1;
  const int rc = platform::private_file_create(path.c_str(), &fd);
  if (rc != 0) return rc;
  const int wr = platform::private_file_write(fd, text.data(), text.size());
  platform::private_file_close(fd);
  return wr;
}

}  // namespace

// ---- command line ----------------------------------------------------------

namespace {

// Whether an argument is a switch: "-word", or "/word" that cannot be a
// path. Full paths begin with "/" here, so a "/" argument holding another
// "/" or a "." (switch words hold neither), or naming something that
// exists, is a file.
bool is_switch(const std::string& arg) {
  if (arg.size() < 2) return false;
  if (arg[0] == '-') return true;
  if (arg[0] != '/') return false;
  if (arg.find_first_of("/.", 1) != std::string::npos) return false;
  return !exists(arg);
}

}  // namespace

CommandLineInfo parse_command_line(const std::vector<std::string>& args, MessageBoxes& boxes) {
  CommandLineInfo info;
  bool have_file = false;
  for (const std::string& arg : args) {
    if (is_switch(arg)) {
      const std::string word = lower_text(std::string_view(arg).substr(1));
      if (word == "?" || word == "help") {
        info.help = true;
      } else if (word == "edit") {
        info.edit = true;
      } else {
        info.bad_switches.push_back(arg.substr(1));
        (void)boxes.message_box(fill_message(kBadSwitchText, arg.substr(1)), MessageButtons::kOk, MessageIcon::kWarning);
      }
    } else if (!have_file) {
      info.file = arg;
      have_file = true;
    } else {
      info.status_file = arg;
    }
  }
  return info;
}

bool confirm_command_line_file(const std::string& path, MessageBoxes& boxes) {
  if (exists(path)) return true;
  if (boxes.message_box(fill_message(kCreateFileText, path), MessageButtons::kOkCancel, MessageIcon::kQuestion) != kIdOk)
    return false;
  int fd = -1;
  const int rc = platform::file_open(path.c_str(), platform::kFileWrite | platform::kFileCreate, &fd);
  if (rc != 0) {
    (void)boxes.message_box(fill_message(kCreateFailedText, path, rc), MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  platform::file_close(fd);
  return true;
}

// ---- folders and files -----------------------------------------------------

SettingsFolders process_settings_folders() {
  SettingsFolders f;
  std::string work;
  (void)common::find_work_folder(work);
  f.work = with_slash(work);
  const std::string exe = platform::executable_path();
  const size_t slash = exe.find_last_of('/');
  if (slash != std::string::npos) f.install.push_back(exe.substr(0, slash + 1) + "../share/tarvex/");
  f.install.push_back("/etc/tarvex/");
  common::get_user_name();
  const std::string& user = common::app_texts().current_user_name;
  if (lower_text(user) != "unknown") f.user = user;
  return f;
}

std::string find_shared_ini(const SettingsFolders& folders, std::string_view name) {
  const std::string file = std::string(name) + ".ini";
  if (!folders.work.empty() && platform::file_readable((folders.work + file).c_str())) return folders.work + file;
  for (const std::string& folder : folders.install)
    if (platform::file_readable((folder + file).c_str())) return folder + file;
  return std::string();
}

bool make_user_ini_path(const SettingsFolders& folders, std::string_view name, bool per_user, std::string* path) {
  *path = folders.work + std::string(name) + (per_user ? "_" + folders.user : std::string()) + ".ini";
  if (platform::file_readable(path->c_str())) return true;
  if (!per_user) return false;
  const std::string seed = find_shared_ini(folders, name);
  if (seed.empty()) return false;
  // The user's copy is the user's alone; a failed copy leaves the defaults.
  return platform::private_file_copy(seed.c_str(), path->c_str()) == 0;
}

int write_default_tools(const std::string& path, bool system_file, MessageBoxes& boxes, KeyMap* key_map) {
  // The sections the tools files hold; their owners (templates,
  // abbreviations and expansions) fill them. The user's file gets the
  // default key map at once.
  const char* text = system_file ? "[program template]\n[routine template]\n[c_routine template]\n"
                                   "[routine subheads]\n[standard abbreviations]\n[standard expansions]\n"
                                 : "[user abbreviations]\n[user expansions]\n[keymap]\n";
  const int rc = create_with(path, text);
  if (system_file) return rc;
  LoadDefaultKeyMap(key_map);
  if (rc != 0) return rc;
  return SaveKeyMap(path, boxes, *key_map);
}

// ---- settings --------------------------------------------------------------

namespace {

// RegisterLanguage: the shipped configuration, read over from the user's
// file when there is one (or one could be seeded); the file is where its
// changes go in every case.
std::shared_ptr<SECEditLangConfig> register_language(const SettingsFolders& folders, int resource,
                                                     std::string_view file_base, std::string* path) {
  std::shared_ptr<SECEditLangConfig> config(MakeShippedLanguage(resource).release());
  const char* name = shipped_language_name(resource);
  if (make_user_ini_path(folders, file_base, true, path)) (void)LoadLanguageFile(*path, *config);
  LanguageRegistry::instance().Register(name, config);
  common::debug_log_printf("%s language settings are in %s", name, path->c_str());
  return config;
}

}  // namespace

bool load_settings(AppState* app, MessageBoxes& boxes) {
  SettingsFolders& folders = app->folders;
  IdePaths& paths = app->paths;
  (void)make_user_ini_path(folders, "tvdev_profile", true, &paths.profile);
  app->profile.set_path(paths.profile);
  paths.journal = folders.work + "tvdev.jnl";
  paths.system_info = folders.work + "tvdev_system_info.txt";
  if (app->source_folder.empty()) {
    char cwd[4096];
    if (platform::current_directory(cwd, sizeof cwd) == 0) app->source_folder = with_slash(cwd);
  }

  // The keys read and written back, and "last run", in one write.
  (void)load_profile_settings(app->profile, &app->settings, last_run_text());
  app->on_open_macro = FileOpenMacro(app->settings.on_open_do);

  // The language configurations.
  app->keyword_coloring_at_start = app->settings.keyword_coloring;
  if (app->settings.keyword_coloring)
    app->tarvex_language = register_language(folders, 130, "tvdev_tv4gl", &paths.tarvex_language);
  else
    app->tarvex_language = register_language(folders, 152, "tvdev_tv4glnocolor", &paths.tarvex_language);
  app->nontv_language = register_language(folders, 151, "tvdev_nontv", &paths.nontv_language);
  static int outbar_counter = 0;
  if (common::make_numbered_temp_file("outbar", paths.outbar_language, ++outbar_counter, "tvdev") != 1) {
    (void)boxes.message_box(kOutbarFailedText, MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  app->outbar_language = std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(173).release());
  LanguageRegistry::instance().Register(shipped_language_name(173), app->outbar_language);

  // The tools files: the user's seeded from the system file, else written
  // with the defaults; the system file read where it is, else its defaults
  // written into the work folder (never into the installation).
  // The key map comes from the user's file (LoadKeyMap falls back to the
  // defaults itself), or is the default one written into the new file.
  if (make_user_ini_path(folders, "tvdev_tools", true, &paths.user_tools))
    (void)LoadKeyMap(paths.user_tools, boxes, &app->key_map);
  else {
    (void)write_default_tools(paths.user_tools, false, boxes, &app->key_map);
    app->user_tools_made = true;
  }
  // The macros live in the profile, which exists whether or not the tools
  // file did: a seeded profile's macros are there on the first start too.
  LoadMacros(paths.profile, &app->macros);
  paths.system_tools = find_shared_ini(folders, "tvdev_tools");
  if (paths.system_tools.empty()) {
    paths.system_tools = folders.work + "tvdev_tools.ini";
    (void)write_default_tools(paths.system_tools, true, boxes, nullptr);
    app->system_tools_made = true;
  }
  return true;
}

void install_logical_names() {
  console::install_registry_services();
  (void)console::logicals$sync_ini();
}

// ---- edit mode -------------------------------------------------------------

std::string edit_status_text(const std::string& file, std::string_view status, int64_t when) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm local{};
  localtime_r(&t, &local);
  char first[128];
  std::strftime(first, sizeof first, "!file status as of %H:%M, %B %d, %Y", &local);
  std::string text = first;
  text += "\r\n!\r\n$file =  " + file + "\r\n$status = " + std::string(status) + "\r\n";
  return text;
}

int write_edit_status(AppState* app, std::string_view status) {
  const std::string& path = app->command_line.status_file;
  if (path.empty()) return ENOENT;
  // The name comes from the command line: a link planted under it is not
  // followed, and the file is the user's alone.
  int fd = -1;
  const int rc = platform::private_file_open(path.c_str(), true, &fd);
  if (rc != 0) return rc;
  const std::string text = edit_status_text(app->command_line.file, status, std::time(nullptr));
  const int wr = platform::private_file_write(fd, text.data(), text.size());
  platform::private_file_close(fd);
  if (wr == 0) app->status_written = true;
  return wr;
}

void save_at_exit(AppState* app) {
  if (app->tarvex_language && !app->tarvex_file_saved && !app->paths.tarvex_language.empty())
    (void)SaveLanguageFile(app->paths.tarvex_language, *app->tarvex_language);
  if (app->nontv_language && !app->nontv_file_saved && !app->paths.nontv_language.empty())
    (void)SaveLanguageFile(app->paths.nontv_language, *app->nontv_language);
  if (app->edit_mode() && !app->status_written) (void)write_edit_status(app, "CANCEL");
  if (!app->paths.outbar_language.empty()) {
    (void)platform::file_remove(app->paths.outbar_language.c_str());
    app->paths.outbar_language.clear();
  }
}

}  // namespace tv::ide
