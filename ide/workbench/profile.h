// TVDEV's profile: the table of every key with its default, the rule it is
// read by and whether start-up writes it back, the settings held in memory,
// and the reading and writing of them. The profile is one settings file
// (common/settings_file.h) per user in the settings folder; the window side
// reads and writes the keys it owns (placement, bar state, recent lists)
// through the same file. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

// How a key's text is read. Every comparison ignores case.
enum class ProfileRule : uint8_t {
  kOnUnlessN,      // on unless the first letter is N
  kOnIfY,          // on when the first letter is Y
  kOnIfOn,         // on when the text is "on"
  kOnIfYes,        // on when the text is "yes"
  kOnIfNo,         // on when the text is "no" ("disable keyword coloring": colouring on)
  kBlockIfB,       // block when the first letter is B, else line
  kStartIfStart,   // from the start when "start", else from the cursor
  kCallIfCall,     // calling order when "call", else alphabetical
  kNumber,         // a decimal number
  kText,           // the text as it is
};

// One key of the table.
struct ProfileKey {
  const char* section;
  const char* key;
  const char* default_text;
  ProfileRule rule;
  bool written_at_start;   // start-up writes the value it read back
};

// The keys start-up reads (LoadSettings' order), then "ignore caps lock",
// which the main frame reads when it is made and start-up writes back too.
[[nodiscard]] const std::vector<ProfileKey>& profile_keys();
// The table entry of a key, or null.
[[nodiscard]] const ProfileKey* find_profile_key(std::string_view section, std::string_view key);
// A text read by its rule (kNumber and kText: true when not empty).
[[nodiscard]] bool profile_flag(ProfileRule rule, std::string_view text);

// The settings in memory, read by load_profile_settings. Each flag is the
// meaning its rule gives; the texts are kept as read.
struct IdeSettings {
  bool clean_up_temps = true;
  bool create_versions = true;
  bool show_versions = true;
  bool suppress_program_headers = false;
  std::string open_path;
  int32_t open_file_type = 1;
  std::string name, initials, company;
  bool replace_from_start = false;
  bool block_caret = true;
  bool autowrap = true;
  bool fillstop = true;
  bool auto_update_check = true;
  bool shift_insert = false;
  bool autosave = false;
  bool allow_ascii_binary = false;
  int32_t right_margin = 78;
  int32_t backup_count = 3;
  bool mark_finds = true;
  bool disable_keypad_editing = false;
  bool smartselect = true;
  bool organize_call_order = true;
  std::string on_open_do = "no action";   // "no action": no macro
  bool keyword_coloring = true;           // "disable keyword coloring" is "no"
  bool ignore_caps_lock = true;
  std::string default_project;
  bool startup_help = true;
  std::string last_run;
};

// The profile file: every read and write of the program's settings goes to
// this one path.
class Profile {
 public:
  Profile() = default;
  explicit Profile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  void set_path(std::string path) { path_ = std::move(path); }

  [[nodiscard]] std::string read(std::string_view section, std::string_view key, std::string_view fallback) const;
  // 0 or an errno value.
  [[nodiscard]] int write(std::string_view section, std::string_view key, std::string_view value) const;
  [[nodiscard]] int read_int(std::string_view section, std::string_view key, int fallback) const;

 private:
  std::string path_;
};

// Reads every key of the table in order into `settings` (each value cut to
// 255 bytes, as a 256-byte buffer holds it) and writes back the keys marked
// written_at_start, so that every such key is in the file after the first
// run. With `last_run` not empty, [files] "last run" is set to it in the same
// write, so a start replaces the file once at most. 0 or the
// errno of the failed write (reading never fails: a missing file, section or
// key gives the default).
int load_profile_settings(const Profile& profile, IdeSettings* settings, std::string_view last_run = {});

// Today's date as "last run" holds it: "%B %d, %Y", local time.
[[nodiscard]] std::string last_run_text();

}  // namespace tv::ide
