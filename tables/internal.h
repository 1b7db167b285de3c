// Shared inside the table layer only.
#pragma once

#include <string>
#include <string_view>

namespace tv::tables {

// Reads the next record or line of an internal channel into `line` (at most
// `room` bytes). 0, 245 at the end, or the channel's status.
int internal$read_line(int lun, std::string& line, int room);
// The text without trailing blanks, tabs, line feeds and NULs.
std::string_view trim_trailing(std::string_view text);
// An ODBC NAME as it may be shown before its channel has cut it: up to its
// first '?', so that a "?user=...&password=..." part never shows.
std::string_view odbc_name_shown(std::string_view name);
// ASCII case-insensitive equality.
bool equal_nocase(std::string_view a, std::string_view b);

}  // namespace tv::tables
