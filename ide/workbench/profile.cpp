// TVDEV's profile keys and their reading (see profile.h).
#include "ide/workbench/profile.h"

#include <cstdlib>
#include <ctime>

#include "common/rcutl_text.h"
#include "common/settings_file.h"

namespace tv::ide {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int to_number(std::string_view text) {
  std::string s(text);
  return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));
}

}  // namespace

const std::vector<ProfileKey>& profile_keys() {
  using R = ProfileRule;
  static const std::vector<ProfileKey> keys = {
      {"files", "clean up temps", "yes", R::kOnUnlessN, true},
      {"files", "create versions", "yes", R::kOnUnlessN, false},
      {"files", "show versions", "yes", R::kOnUnlessN, false},
      {"settings", "suppress program headers", "no", R::kOnIfY, false},
      {"files", "open path", "", R::kText, false},
      {"files", "open file type", "1", R::kNumber, false},
      {"identification", "name", "", R::kText, false},
      {"identification", "initials", "", R::kText, false},
      {"identification", "company", "", R::kText, false},
      {"settings", "replace from", "cursor", R::kStartIfStart, true},
      {"settings", "caret", "block", R::kBlockIfB, true},
      {"settings", "autowrap", "on", R::kOnIfOn, true},
      {"settings", "fillstop", "on", R::kOnIfOn, true},
      {"files", "auto update check", "on", R::kOnIfOn, true},
      {"settings", "shift insert", "off", R::kOnIfOn, true},
      {"settings", "autosave", "off", R::kOnIfOn, true},
      {"settings", "allow_ascii_binary", "off", R::kOnIfOn, true},
      {"settings", "right margin", "78", R::kNumber, true},
      {"files", "backup count", "3", R::kNumber, false},
      {"settings", "mark finds", "on", R::kOnIfOn, true},
      {"settings", "disable keypad editing", "no", R::kOnIfYes, true},
      {"settings", "smartselect", "on", R::kOnIfOn, true},
      {"settings", "organize routine order", "call", R::kCallIfCall, true},
      {"settings", "on open do", "no action", R::kText, true},
      {"settings", "disable keyword coloring", "no", R::kOnIfNo, true},
      {"settings", "ignore caps lock", "on", R::kOnIfOn, true},
  };
  return keys;
}

const ProfileKey* find_profile_key(std::string_view section, std::string_view key) {
  for (const ProfileKey& k : profile_keys())
    if (common::equal_nocase(section, k.section) && common::equal_nocase(key, k.key)) return &k;
  return nullptr;
}

bool profile_flag(ProfileRule rule, std::string_view text) {
  const char first = text.empty() ? '\0' : lower(text.front());
  switch (rule) {
    case ProfileRule::kOnUnlessN: return first != 'n';
    case ProfileRule::kOnIfY: return first == 'y';
    case ProfileRule::kOnIfOn: return common::equal_nocase(text, "on");
    case ProfileRule::kOnIfYes: return common::equal_nocase(text, "yes");
    case ProfileRule::kOnIfNo: return common::equal_nocase(text, "no");
    case ProfileRule::kBlockIfB: return first == 'b';
    case ProfileRule::kStartIfStart: return common::equal_nocase(text, "start");
    case ProfileRule::kCallIfCall: return common::equal_nocase(text, "call");
    case ProfileRule::kNumber:
    case ProfileRule::kText: return !text.empty();
  }
  return false;
}

std::string Profile::read(std::string_view section, std::string_view key, std::string_view fallback) const {
  return common::profile_read(path_, section, key, fallback);
}

int Profile::write(std::string_view section, std::string_view key, std::string_view value) const {
  return common::profile_write(path_, section, key, value);
}

int Profile::read_int(std::string_view section, std::string_view key, int fallback) const {
  const std::string text = read(section, key, "");
  return text.empty() ? fallback : to_number(text);
}

int load_profile_settings(const Profile& profile, IdeSettings* s, std::string_view last_run) {
  // The file is read once and written at most once.
  std::vector<std::pair<std::string, std::vector<common::ProfileEntry>>> sections;
  for (const char* name : {"files", "settings", "identification"}) {
    sections.emplace_back(name, std::vector<common::ProfileEntry>{});
    (void)common::profile_read_section(profile.path(), name, &sections.back().second);
  }
  auto lookup = [&](std::string_view section, std::string_view key, std::string_view fallback) {
    for (const auto& [name, entries] : sections) {
      if (name != section) continue;
      for (const auto& [k, v] : entries)
        if (common::equal_nocase(k, key)) return v;
    }
    return std::string(fallback);
  };
  std::vector<common::ProfileValue> written;
  for (const ProfileKey& k : profile_keys()) {
    std::string text = lookup(k.section, k.key, k.default_text);
    if (text.size() > 255) text.resize(255);
    const std::string_view key = k.key;
    const bool on = profile_flag(k.rule, text);
    if (key == "clean up temps") s->clean_up_temps = on;
    else if (key == "create versions") s->create_versions = on;
    else if (key == "show versions") s->show_versions = on;
    else if (key == "suppress program headers") s->suppress_program_headers = on;
    else if (key == "open path") s->open_path = text;
    else if (key == "open file type") s->open_file_type = to_number(text);
    else if (key == "name") s->name = text;
    else if (key == "initials") s->initials = text;
    else if (key == "company") s->company = text;
    else if (key == "replace from") s->replace_from_start = on;
    else if (key == "caret") s->block_caret = on;
    else if (key == "autowrap") s->autowrap = on;
    else if (key == "fillstop") s->fillstop = on;
    else if (key == "auto update check") s->auto_update_check = on;
    else if (key == "shift insert") s->shift_insert = on;
    else if (key == "autosave") s->autosave = on;
    else if (key == "allow_ascii_binary") s->allow_ascii_binary = on;
    else if (key == "right margin") s->right_margin = to_number(text);
    else if (key == "backup count") s->backup_count = to_number(text);
    else if (key == "mark finds") s->mark_finds = on;
    else if (key == "disable keypad editing") s->disable_keypad_editing = on;
    else if (key == "smartselect") s->smartselect = on;
    else if (key == "organize routine order") s->organize_call_order = on;
    else if (key == "on open do") s->on_open_do = text;
    else if (key == "disable keyword coloring") s->keyword_coloring = on;
    else if (key == "ignore caps lock") s->ignore_caps_lock = on;
    if (k.written_at_start) written.push_back({k.section, k.key, text});
  }
  // Keys other Parts act on, read here so the window side finds them.
  s->default_project = lookup("files", "default project", "");
  s->startup_help = common::equal_nocase(lookup("settings", "startup help", "yes"), "yes");
  if (!last_run.empty()) {
    written.push_back({"files", "last run", std::string(last_run)});
    s->last_run = last_run;
  }
  return common::profile_write_values(profile.path(), written);
}

std::string last_run_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[64];
  std::strftime(today, sizeof today, "%B %d, %Y", &local);
  return today;
}

}  // namespace tv::ide
