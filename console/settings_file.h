// The settings files of tv4gl (the per-user "tv4gl_<user>.ini" that
// common/app_support names): "[section]" headers and "key=value" lines, read
// and written a value at a time. Section and key names match without regard to
// case; the value is the text after the first "=", blanks at both ends
// removed. A write keeps every other line as it was and replaces the file
// whole (a reader sees the old file or the new one); a file it makes is 0600.
// Callers: the console colours, the main frame's font settings, the options
// dialog. No state; any thread (concurrent writers of one file: the last wins).
#pragma once

#include <string>
#include <string_view>

namespace tv::console {

// profile_read: the value of `key` in `section` of the file, or `fallback`
// when the file, the section or the key is missing.
[[nodiscard]] std::string profile_read(const std::string& path, std::string_view section, std::string_view key,
                                       std::string_view fallback);
// profile_write: sets `key` in `section` (appending the key at the section's
// end, or the section at the file's end, when missing). 0 or an errno value.
[[nodiscard]] int profile_write(const std::string& path, std::string_view section, std::string_view key,
                                std::string_view value);

}  // namespace tv::console
