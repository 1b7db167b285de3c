// The console's colour table (console::color_table(), 36 entries of 0x00BBGGRR)
// from section "colors" of the per-user settings file, and back.
// Thread safety: window thread (start-up before the interpreter thread, and
// the colour dialog).
#pragma once

#include <string>
#include <string_view>

namespace tv::gui {

// LoadColors: each key's "RRGGBB" text, or the default; an absent colour whose
// source is present takes the source (or its inverse) as the table says.
void load_colors(const std::string& settings_file);
// SaveColors: every colour written back as "RRGGBB".
bool save_colors(const std::string& settings_file);

// A value of a settings file (an ini file: "[section]" lines, "key=value"
// lines, keys compared without regard to case); fallback when absent.
std::string read_setting(const std::string& file, std::string_view section, std::string_view key,
                         std::string_view fallback);
// Sets a value in a settings file (the file and the section are made when missing).
bool write_setting(const std::string& file, std::string_view section, std::string_view key, std::string_view value);

}  // namespace tv::gui
