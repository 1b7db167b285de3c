// The Settings, start-up and deployment dialogs' rules (see settings_form.h).
#include "ide/workbench/settings_form.h"

#include <vector>

#include "common/rcutl_text.h"
#include "common/settings_file.h"
#include "ide/editor/macro_keys.h"
#include "ide/workbench/startup.h"

namespace tv::ide {

namespace {

std::string range_message(int lo, int hi) {
  std::string out(kIntegerRangeText);
  out.replace(out.find("%d"), 2, std::to_string(lo));
  out.replace(out.find("%d"), 2, std::to_string(hi));
  return out;
}

const char* yes_no(bool on) { return on ? "yes" : "no"; }
const char* on_off(bool on) { return on ? "on" : "off"; }

}  // namespace

bool parse_setting_number(std::string_view text, int lo, int hi, int* value, std::string* message) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool ok = !text.empty() && text.size() <= 9;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    n = n * 10 + (c - '0');
  }
  if (negative) n = -n;
  if (!ok || n < lo || n > hi) {
    *message = range_message(lo, hi);
    return false;
  }
  *value = static_cast<int>(n);
  return true;
}

bool initials_fit(std::string_view initials) {
  int characters = 0;
  for (char c : initials)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  return characters <= kMaxInitials;
}

int store_settings(const IdeSettings& edited, AppState* app) {
  IdeSettings& s = app->settings;
  s = edited;
  // A new "on open do" plays from the next open on, not only after a restart.
  app->on_open_macro = FileOpenMacro(s.on_open_do);
  const std::vector<common::ProfileValue> values = {
      {"files", "clean up temps", yes_no(s.clean_up_temps)},
      {"files", "create versions", yes_no(s.create_versions)},
      {"files", "show versions", yes_no(s.show_versions)},
      {"settings", "suppress program headers", yes_no(s.suppress_program_headers)},
      {"identification", "company", s.company},
      {"identification", "initials", s.initials},
      {"identification", "name", s.name},
      {"settings", "autowrap", on_off(s.autowrap)},
      {"settings", "fillstop", on_off(s.fillstop)},
      {"files", "auto update check", on_off(s.auto_update_check)},
      {"settings", "shift insert", on_off(s.shift_insert)},
      {"settings", "autosave", on_off(s.autosave)},
      {"settings", "allow_ascii_binary", on_off(s.allow_ascii_binary)},
      {"settings", "right margin", std::to_string(s.right_margin)},
      {"files", "backup count", std::to_string(s.backup_count)},
      {"settings", "mark finds", on_off(s.mark_finds)},
      {"settings", "caret", s.block_caret ? "block" : "line"},
      {"settings", "smartselect", on_off(s.smartselect)},
      {"settings", "ignore caps lock", on_off(s.ignore_caps_lock)},
      {"settings", "disable keypad editing", yes_no(s.disable_keypad_editing)},
      {"settings", "on open do", s.on_open_do},
      {"settings", "disable keyword coloring", yes_no(!s.keyword_coloring)},
  };
  return common::profile_write_values(app->profile.path(), values);
}

bool coloring_restart_asked(const AppState& app, const IdeSettings& edited) {
  return edited.keyword_coloring != app.keyword_coloring_at_start;
}

bool startup_dialog_wanted(const AppState& app) { return !app.edit_mode() && app.settings.startup_help; }

int remember_startup_choice(AppState* app, bool dont_show_again) {
  if (!dont_show_again) return 0;
  app->settings.startup_help = false;
  return app->profile.write("settings", "startup help", "no");
}

std::string deployment_noshow_text(const Profile& profile) {
  std::string text = profile.read("deployment", "noshow", "no");
  if (text.size() > 9) text.resize(9);
  return text;
}

bool deployment_password_asked(const Profile& profile) { return common::equal_nocase(deployment_noshow_text(profile), "no"); }

bool deployment_noshow_checked(const Profile& profile) {
  return common::equal_nocase(deployment_noshow_text(profile), "yes");
}

int set_deployment_noshow(const Profile& profile, bool noshow) {
  return profile.write("deployment", "noshow", yes_no(noshow));
}

}  // namespace tv::ide
