// Settings files (tv4gl's per-user "tv4gl_<user>.ini" that common/app_support
// names, TVDEV's profile and tools files): "[section]" headers and
// "key=value" lines, read and written a value or a whole section at a time. Section and key names match without regard to
// case; the value is the text after the first "=", blanks at both ends
// removed. A write keeps every other line as it was and replaces the file
// whole (a reader sees the old file or the new one); a file it makes is 0600.
// Callers: the console colours, the main frame's font settings, the options
// dialog, TVDEV's profile and tools files (ide/workbench). No state; any thread (concurrent writers of one file: the last wins).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::common {

// profile_read: the value of `key` in `section` of the file, or `fallback`
// when the file, the section or the key is missing.
[[nodiscard]] std::string profile_read(const std::string& path, std::string_view section, std::string_view key,
                                       std::string_view fallback);
// profile_write: sets `key` in `section` (appending the key at the section's
// end, or the section at the file's end, when missing). 0 or an errno value.
[[nodiscard]] int profile_write(const std::string& path, std::string_view section, std::string_view key,
                                std::string_view value);

// One "key=value" entry of a section, as profile_read_section answers it.
using ProfileEntry = std::pair<std::string, std::string>;

// profile_read_section: the entries of `section` in file order (key and
// value trimmed as profile_read trims them; lines without "=" are left out).
// False when the file cannot be read or has no such section.
bool profile_read_section(const std::string& path, std::string_view section, std::vector<ProfileEntry>* entries);
// profile_list_keys: the keys of `section` in file order (empty when none).
[[nodiscard]] std::vector<std::string> profile_list_keys(const std::string& path, std::string_view section);
// profile_write_section: replaces every line of `section` by `entries` (the
// section appended at the file's end when missing; with no entries the
// section and its header are removed). 0 or an errno value.
[[nodiscard]] int profile_write_section(const std::string& path, std::string_view section,
                                        const std::vector<ProfileEntry>& entries);
// One value to write.
struct ProfileValue {
  std::string section, key, value;
};
// profile_write_values: every value set as profile_write sets it, in one
// replacement of the file; a file that would not change is not written.
// 0 or an errno value.
[[nodiscard]] int profile_write_values(const std::string& path, const std::vector<ProfileValue>& values);
// profile_read_section_lines: every non-empty line of `section` in file order
// with blanks at both ends removed, whether or not it holds "=" (the tools
// files' template sections store one text line per line). False when the file
// cannot be read or has no such section.
bool profile_read_section_lines(const std::string& path, std::string_view section, std::vector<std::string>* lines);
// profile_write_section_lines: replaces every line of `section` by `lines` as
// they stand (as profile_write_section places them). 0 or an errno value.
[[nodiscard]] int profile_write_section_lines(const std::string& path, std::string_view section,
                                              const std::vector<std::string>& lines);
// profile_parse_section: profile_read_section over a text already read.
bool profile_parse_section(std::string_view text, std::string_view section, std::vector<ProfileEntry>* entries);

}  // namespace tv::common
