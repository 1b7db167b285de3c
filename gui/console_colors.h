// The console's colour table (channels::color_table(), 36 colours as
// 0x00BBGGRR words) read from and written to section "colors" of the
// settings file: each colour under its key as six hexadecimal digits
// "RRGGBB". A colour the file does not hold takes its default, or, when the
// colour it derives from is in the file, that colour or its inverse. Read at
// start-up, written by the colour dialog. Window thread (before the
// interpreter runs, for the load).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::gui {

inline constexpr int kConsoleColours = 36;

// The key of colour `index` in section "colors" ("active title" ...).
std::string_view colors$key(int index);
// The colour's default (0x00BBGGRR).
uint32_t colors$default(int index);

// LoadColors: the table from `path` (the per-user settings file).
void colors$load(const std::string& path);
// SaveColors: every colour to `path` (the settings file). 0 or an errno value.
int colors$save(const std::string& path);

}  // namespace tv::gui
